// The studio project: the look, zoom, overlays, output and sound choices of
// one recording, stored as studio.json in its data folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "shared/image_edit/background.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::studio {

inline constexpr std::string_view kInvalidProject = "studio_invalid_project";
inline constexpr std::string_view kUnsupportedVersion = "studio_unsupported_version";
inline constexpr std::string_view kProjectFileName = "studio.json";

// The look is the editor's background frame record: the same members,
// defaults and limits.
using Look = image_edit::BackgroundSpec;
using LookKind = image_edit::BackgroundKind;
using Ratio = image_edit::BackgroundRatio;

struct ZoomSegment {
    std::optional<std::pair<double, double>> focus;
    double start = 0;
    double end = 0;
    double scale = 2;
    bool auto_made = false;
};

// A zoom segment as the project document and the auto zoom answer write it:
// keys ascending, every number in the float form.
struct ZoomSegmentForm {
    bool auto_made = false;
    json::FloatForm end;
    std::optional<std::tuple<json::FloatForm, json::FloatForm>> focus;  // null: follow the pointer
    json::FloatForm scale;
    json::FloatForm start;
};
const json::Record<ZoomSegmentForm>& json_record(json::For<ZoomSegmentForm>);
ZoomSegmentForm zoom_segment_form(const ZoomSegment& segment);

enum class ZoomMotion { normal, light };

struct ClickSettings {
    bool show = false;
    std::string color = "#ffb000";
    double size = 1.0;
};

struct OutputSettings {
    std::uint32_t long_edge = 1920;
    std::uint32_t fps = 0;
};

enum class RedactionMode { blackout, pixelate };

struct Redaction {
    double start = 0;
    double end = 0;
    double x = 0, y = 0, width = 0, height = 0;
    RedactionMode mode = RedactionMode::blackout;
};

enum class Smoothing { off, low, high };

struct CursorSettings {
    double size = 1.0;
    Smoothing smoothing = Smoothing::off;
    std::uint8_t hide_idle_after = 0;
};

enum class KeyPosition { bottom, top };

struct KeySettings {
    bool show = true;
    KeyPosition position = KeyPosition::bottom;
};

struct AudioSettings {
    double mic_gain = 0;
    double system_gain = 0;
    bool denoise = false;
};

struct StudioProject {
    Look look;
    std::vector<ZoomSegment> zoom;
    double zoom_strength = 2.0;
    ZoomMotion zoom_motion = ZoomMotion::normal;
    ClickSettings clicks;
    OutputSettings output;
    std::vector<Redaction> redactions;
    CursorSettings cursor;
    KeySettings keys;
    AudioSettings audio;
    // Members the reader does not know, written back unchanged.
    json::Object extra;
    // One map per element of the document's zoom array, same order.
    std::vector<json::Object> zoom_extra;
};

// Reads any JSON value into a valid project, or gives kInvalidProject /
// kUnsupportedVersion. A bad look is repaired; any other bad member refuses.
std::expected<StudioProject, std::string> studio_sanitize_project(const json::Value& value);

// The document written to studio.json and sent to the front end.
json::Value studio_project_to_json(const StudioProject& project);

// The pretty text of the file (two spaces, no trailing newline).
std::string studio_project_text(const StudioProject& project);

// studio.json of a recording data folder: nullopt when there is none, the
// project, or an error (the system's text, or one of the codes above).
std::expected<std::optional<StudioProject>, std::string> studio_read_project(
    const std::filesystem::path& data_folder);

// Writes the project over studio.json through a temporary file. The old
// file's extra keys that the new project lacks are kept; a file of a newer
// version is never overwritten (kUnsupportedVersion).
std::expected<void, std::string> studio_write_project(const std::filesystem::path& data_folder,
                                                      StudioProject project);

// The look reader alone (presets store the same look).
Look read_look(const json::Value* value);
json::Value look_to_json(const Look& look);

// Image reference rule of the look: preset asset name or inline PNG.
bool is_valid_image_reference(std::string_view text);
bool is_preset_asset_reference(std::string_view text);

}  // namespace quillex::studio
