// A still of a video for the gallery, pages and cards: one frame as JPEG,
// scaled to fit 560 x 560 with its aspect kept (a smaller video is enlarged,
// as image thumbnails are), made by FFmpeg.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace quillex::media_preview {

inline constexpr int kThumbnailEdge = 560;

// The JPEG bytes of the video's first decodable frame. Errors: "FFmpeg is
// unavailable.", "Video thumbnail timed out." (after `limit`), "A video frame
// could not be decoded.".
std::expected<std::string, std::string> media_thumbnail(
    const std::filesystem::path& video, std::chrono::milliseconds limit = std::chrono::seconds(5));

// The same with a given FFmpeg executable.
std::expected<std::string, std::string> media_thumbnail_with(const std::filesystem::path& ffmpeg,
                                                             const std::filesystem::path& video,
                                                             std::chrono::milliseconds limit);

// True for an MP4 written in fragments with its `moov` first (as recordings
// are): its first frame can be read front to back without seeking.
bool mp4_fragmented_from_start(const std::filesystem::path& path);

}  // namespace quillex::media_preview
