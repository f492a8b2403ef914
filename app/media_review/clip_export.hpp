// The clip export, from the review window (the plain road) or the command
// line: the recording cut by the clip render in a staging folder, with the
// sidecar mix as its sound when the caller makes one, then placed under the
// recording name template, at the chosen file or at exactly the requested
// one, never over an existing file.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/media_review/clip_render.hpp"
#include "app/media_review/export_staging.hpp"

namespace quillex::media_review {

inline constexpr std::string_view kRecordingGone = "Recording was moved or deleted.";
inline constexpr std::string_view kEmptyExport = "Media export produced an empty file.";

// Writes mix.wav into the staging folder and gives it as the replacement
// sound; nothing when cancelled; an error text when the mix failed.
using SidecarMix = std::function<std::expected<std::optional<ReplacementAudio>, std::string>(
    const std::filesystem::path& stage)>;

// Exactly this file (the command line).
struct ExactFile {
    std::filesystem::path path;
};
// Named and placed like the review's other exports (the window).
struct NamedPlace {
    std::optional<ExportTarget> target;
    ExportNaming naming;  // extension "mp4" or "m4a"
    platform::LocalTime start;
    std::expected<std::filesystem::path, std::string> data_folder;
    std::expected<std::filesystem::path, std::string> output_directory;
};

// Why a clip export failed: the kinds the command line words on its own,
// and the text of each.
struct ClipError {
    enum class Kind { recording_gone, output_taken, failed };
    Kind kind = Kind::failed;
    std::string text;
    std::string reason;  // the system's, when it is known; the window shows `text` alone
};

// What is cut, wherever it goes.
struct ClipSource {
    std::filesystem::path ffmpeg;  // empty: none was found
    std::filesystem::path source;
    ReviewEdit edit;  // validated
    bool audio_only = false;
    SidecarMix mix;  // empty: the recording's own sound
    const std::atomic<bool>* cancel = nullptr;
    platform::SystemTime now;
};

struct ClipExport : ClipSource {
    std::variant<NamedPlace, ExactFile> destination;
};

// The one clip export: the final path, nothing when cancelled, or the
// error; the staging folder is gone on every path and nothing is left at
// the destination after a failure.
std::expected<std::optional<std::filesystem::path>, ClipError> export_clip(const ClipExport& job);

// The window's request.
struct ClipExportJob : ClipSource, NamedPlace {};

// export_clip to the named place; its error as its text.
std::expected<std::optional<std::filesystem::path>, std::string> run_clip_export(
    const ClipExportJob& job);

}  // namespace quillex::media_review
