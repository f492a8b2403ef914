// The review window's clip export job (the plain road): the recording cut by
// the clip render in a staging folder, with the sidecar mix as its sound when
// the caller makes one, then placed under the recording name template or at
// the chosen file, never over an existing one.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/media_review/clip_render.hpp"
#include "app/media_review/export_staging.hpp"

namespace quillex::media_review {

inline constexpr std::string_view kRecordingGone = "Recording was moved or deleted.";
inline constexpr std::string_view kEmptyExport = "Media export produced an empty file.";

// Writes mix.wav into the staging folder and gives it as the replacement
// sound; nothing when cancelled; an error text when the mix failed.
using SidecarMix = std::function<std::expected<std::optional<ReplacementAudio>, std::string>(
    const std::filesystem::path& stage)>;

struct ClipExportJob {
    std::filesystem::path ffmpeg;  // empty: none was found
    std::filesystem::path source;
    ReviewEdit edit;  // validated
    bool audio_only = false;
    SidecarMix mix;  // empty: the recording's own sound
    const std::atomic<bool>* cancel = nullptr;
    std::optional<ExportTarget> target;
    ExportNaming naming;  // extension "mp4" or "m4a"
    platform::LocalTime start;
    platform::SystemTime now;
    std::expected<std::filesystem::path, std::string> data_folder;
    std::expected<std::filesystem::path, std::string> output_directory;
};

// The final path, nothing when cancelled, or an error; the staging folder is
// gone on every path and nothing is left at the target after a failure.
std::expected<std::optional<std::filesystem::path>, std::string> run_clip_export(
    const ClipExportJob& job);

}  // namespace quillex::media_review
