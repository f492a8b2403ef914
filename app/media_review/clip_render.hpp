// A clip of a recording through FFmpeg: the source's report decides between
// copying the kept piece as it is (one range on a key frame, normal speed, no
// crop, the source's own codecs) and re-encoding it with a filter graph that
// cuts the ranges, closes the gaps, changes speed and volume and crops. The
// recording's own sound is kept unless a replacement WAV is handed in.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/media_review/clip_filters.hpp"
#include "app/media_review/edit_request.hpp"
#include "shared/text/reasoned_error.hpp"

namespace quillex::media_review {

inline constexpr std::string_view kClipFfmpeg = "review_ffmpeg";
inline constexpr std::string_view kClipFailed = "review_export_failed";
// The studio export's word, so one cancel reads the same on both roads.
inline constexpr std::string_view kClipCancelled = "studio_export_cancelled";

struct ClipReportFacts {
    bool has_video = false;
    bool video_copyable = false;  // h264 or hevc
    bool has_audio = false;
    bool audio_aac = false;
    std::optional<double> duration;
    friend bool operator==(const ClipReportFacts&, const ClipReportFacts&) = default;
};

// What FFmpeg's stream report (standard error) says about input 0.
ClipReportFacts parse_clip_report(std::string_view report);

struct ReplacementAudio {
    std::filesystem::path path;  // a WAV file
    double offset = 0;           // the source's time of the WAV's time 0
};

// The sound filters of input `input`, times relative to `offset`, ending in
// "[audio]" and exactly as long as the picture part.
std::string review_audio_chain(unsigned input, const ReviewEdit& edit, double offset);

// Whether `start` lies on (within a frame, at most 0.1 s, after) a key frame.
bool clip_starts_on_keyframe(const std::optional<VideoTrackTables>& tables, double start);

struct ClipCommand {
    const std::filesystem::path* source = nullptr;
    const std::filesystem::path* output = nullptr;
    const ReviewEdit* edit = nullptr;
    const ReplacementAudio* replacement = nullptr;  // null: none
    ClipReportFacts facts;
    bool audio_only = false;
    bool starts_on_keyframe = false;
    double seek = 0;  // the re-encode's input seek
};

// The final command's arguments for the way the edit allows.
std::vector<std::string> review_clip_arguments(const ClipCommand& command);

// Renders `edit` of `source` into `output` (MP4, or M4A when audio only).
// Fails with "review_ffmpeg", "review_export_failed", "review_invalid_edit"
// (past the reported duration), "studio_export_cancelled" (the output is
// then removed) or the system's text when FFmpeg cannot be started; a
// failed write is "review_export_failed" with the system's reason from
// FFmpeg's log.
std::expected<void, text::ReasonedError> render_review_clip(
    const std::filesystem::path& source, const std::optional<ReplacementAudio>& replacement,
    const std::filesystem::path& output, const ReviewEdit& edit, bool audio_only,
    const std::atomic<bool>* cancel);
std::expected<void, text::ReasonedError> render_review_clip_with(
    const std::filesystem::path& ffmpeg, const std::filesystem::path& source,
    const std::optional<ReplacementAudio>& replacement, const std::filesystem::path& output,
    const ReviewEdit& edit, bool audio_only, const std::atomic<bool>* cancel);

}  // namespace quillex::media_review
