// The binary message of `export_capture`: its JSON header, the split of the
// image bytes after it, and the JSON answers of the export commands.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/capture/capture_geometry.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::capture {

inline constexpr i18n::TextId kInvalidBinary = 205;
inline constexpr i18n::TextId kInvalidImageData = 206;
inline constexpr i18n::TextId kImageTooLarge = 207;
inline constexpr std::uint32_t kMaxExportHeader = 16'777'216;
inline constexpr std::uint64_t kMaxExportImage = 280'000'000;

enum class SaveTarget { folder, ask, clipboard };

struct CaptureExportMeta {
    std::string action;
    std::string capture_id;
    Draft draft;
    std::uint64_t flattened_length = 0;
    std::uint64_t source_length = 0;
    bool source_same_as_flattened = false;
    std::optional<std::vector<json::Value>> annotations;
    std::optional<std::vector<double>> center;
    std::optional<bool> automatic;
    std::optional<SaveTarget> target;
    std::optional<std::string> destination_id;
    std::optional<std::string> confirmed_target;
    std::optional<Rect> region;
    std::optional<std::vector<std::uint32_t>> styled;
};

const json::Record<CaptureExportMeta>& json_record(json::For<CaptureExportMeta>);
const json::Enumeration<SaveTarget>& json_enum(json::For<SaveTarget>);

// The annotations of an editable capture and its unannotated source PNG.
struct EditableData {
    std::vector<json::Value> annotations;
    std::vector<std::uint8_t> source_png;
};

struct ExportRequest {
    CaptureExportMeta meta;
    std::vector<std::uint8_t> flattened;
    std::optional<EditableData> editable;
};

// Checks the framing and the header and splits the image bytes; the first
// failing check gives its message.
std::expected<ExportRequest, std::string> parse_export_message(std::string_view body);

// A PDF written from a capture: where, and the names of the writer's
// warnings in its order. Written {"path","warnings"}.
struct CapturePdfResult {
    std::string path;
    std::vector<std::string> warnings;
};
const json::Record<CapturePdfResult>& json_record(json::For<CapturePdfResult>);

// An image upload's outcome: the link, whether it was copied, and whether
// the capture may close. Written {"url","copied","closed"}.
struct UploadOutcome {
    std::string link;
    bool link_copied = false;
    bool close_capture = false;
};
const json::Record<UploadOutcome>& json_record(json::For<UploadOutcome>);

// What an export of the overlay answers: a word when nothing more is to be
// told, else {"saved": path or null (the dialog was cancelled)},
// {"savedPdf": result or null} or {"uploaded": outcome}.
enum class ExportWord { copied, pinned };
const json::Enumeration<ExportWord>& json_enum(json::For<ExportWord>);
using ExportResult = std::variant<ExportWord, std::optional<std::string>,
                                  std::optional<CapturePdfResult>, UploadOutcome>;
const json::Union<ExportResult>& json_union(json::For<ExportResult>);

// The editor answers the same, or "applied" when its page went back into the
// document it came from; only the editor has such a page.
enum class EditorExportWord { applied };
const json::Enumeration<EditorExportWord>& json_enum(json::For<EditorExportWord>);
using EditorExportResult = std::variant<ExportResult, EditorExportWord>;
const json::Union<EditorExportResult>& json_union(json::For<EditorExportResult>);

inline ExportResult export_saved(std::optional<std::string> path) { return path; }
inline ExportResult export_saved_pdf(std::optional<CapturePdfResult> result) { return result; }

}  // namespace quillex::capture
