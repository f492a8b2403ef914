// The lookups every media review path starts with: the saved file of a
// history item and its kind, command-line sources, a recording's data folder,
// the review image commands' headers and the display size of an MP4.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/encoding/source_probe.hpp"
#include "app/settings/history.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::media_review {

using encoding::MediaKind;

inline constexpr std::string_view kUnsupportedType = "This file type cannot be opened in Quillex.";
inline constexpr std::string_view kNotInHistory = "Media is no longer in Quillex's history.";
inline constexpr std::string_view kNotAnImage = "This history item is not an image.";
inline constexpr std::string_view kNotARecording = "studio_not_a_recording";
inline constexpr i18n::TextId kPngRequired = 227;
inline constexpr i18n::TextId kPngTooLarge = 207;
inline constexpr std::uint64_t kMaxReviewPng = 67'500'000;

struct MediaType {
    MediaKind kind = MediaKind::image;
    std::string_view mime;
    friend bool operator==(const MediaType&, const MediaType&) = default;
};

struct HistoryMedia {
    std::filesystem::path path;
    MediaKind kind = MediaKind::image;
    std::string_view mime;
};

struct MediaSource {
    std::filesystem::path path;
    std::optional<std::string> history_id;  // absent: a file named on disk
    MediaKind kind = MediaKind::image;
};

struct ReviewImageRequest {
    std::string id;
    bool ask = false;
    std::string png;
};

using Lookup = std::expected<HistoryMedia, std::string>;

// The one table from file extension to kind and MIME type.
std::expected<MediaType, std::string> media_mime_for_path(const std::filesystem::path& path);

Lookup resolve_history_media(settings::History& history, std::string_view id);
Lookup require_history_image(settings::History& history, std::string_view id);
// The path of a history item whose file is a video, or "studio_not_a_recording".
std::expected<std::filesystem::path, std::string> studio_recording_for_history(
    settings::History& history, std::string_view id);
// A command-line source: a history id first, then a file path.
std::expected<MediaSource, std::string> resolve_media_source(settings::History& history,
                                                             std::string_view source);
// <data folder>/recording-data/<id>; neither created nor checked.
std::expected<std::filesystem::path, std::string> recording_data_dir(
    const std::expected<std::filesystem::path, std::string>& data_folder, std::string_view id);

// A header value of visible ASCII and tabs only.
bool is_visible_header_value(std::string_view value);

// `body_is_raw` is false when the call carried JSON arguments instead of bytes.
std::expected<ReviewImageRequest, std::string> parse_review_request_headers(
    std::span<const platform::Header> headers, bool body_is_raw, std::string_view body);

// The encoding layer reads the display size from the MP4's track headers.
using encoding::DisplaySize;
using encoding::mp4_display_size;

}  // namespace quillex::media_review
