// The parts of a share page that need neither the recording's video nor a
// window: the escaping of inserted texts, the chapter time labels, the copy
// of one still into the page folder, and the page itself (index.html), a
// static page that plays the video and lists the timeline's moments.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/upload_profiles/secret_resolution.hpp"
#include "shared/text/reasoned_error.hpp"

namespace quillex::uploads {

class UploadClients;

struct SharePageFile {
    std::string name;          // relative to the page folder, "/" separated
    std::string content_type;  // "video/mp4", "image/jpeg", ... "text/html; charset=utf-8"
    friend bool operator==(const SharePageFile&, const SharePageFile&) = default;
};

// "&", "<", ">", the double quote and the apostrophe as entities.
std::string share_html_escape(std::string_view text);

// HH:MM:SS with at least two digits each; the hours do not wrap.
std::string share_time_label(std::uint64_t millis);

// "rtl" for exactly "ar" or "he", else "ltr".
std::string_view share_page_direction(std::string_view language);

// Copies `source` to stills/still-NNN.<ext> under `folder` (the ordinal
// zero-padded to three digits); png, jpg, jpeg and webp in any letter case.
// Anything else, or a failed copy: "recording_still_unavailable" (with the
// system's reason for a failed copy).
std::expected<SharePageFile, text::ReasonedError> copy_share_still(
    const std::filesystem::path& folder, std::uint64_t ordinal,
    const std::filesystem::path& source);

struct ShareChapter {
    std::uint64_t millis = 0;
    std::optional<std::string> label;
    std::optional<std::string> still;  // the still's file name in the page
};

// The page's four texts in its language.
struct SharePageTexts {
    std::string linked_still;  // start of a still's alternative text
    std::string chapters;
    std::string playback_speed;
    std::string download_video;
};

struct SharePageContent {
    std::string title;
    std::string language;                // the page's language tag
    std::string created_at;              // ISO 8601 date-time
    std::vector<ShareChapter> chapters;  // in time order
    SharePageTexts texts;
};

// index.html: UTF-8, "\n" line ends; every inserted text escaped.
std::string share_page_html(const SharePageContent& page);

// The key prefix of one page: the S3 destination's key template expanded
// for the name "quillex-" + `uuid` on `date` (YYYY-MM-DD). The public link
// template must end in "/{key}", hold "{key}" once and neither "#" nor "?".
upload_profiles::Result<std::string> share_page_key_prefix(
    const upload_profiles::UploadDestination& destination, std::string_view uuid,
    std::string_view date);

// Uploads the page's files from `folder` under prefix + "/" + name, at most
// four at a time, and "index.html" last once all others are stored, so the
// link never shows a page with missing parts. The first failure ends it
// (the uploads still running are cancelled) with that failure's text; the
// answer is the public link of "index.html". With `video_fd` open,
// "video.mp4" is read from it instead of the folder.
upload_profiles::Result<std::string> upload_share_page_files(
    UploadClients& clients, const upload_profiles::ResolvedDestination& destination,
    const std::filesystem::path& folder, const std::vector<SharePageFile>& files,
    std::string_view prefix, int video_fd = -1);

}  // namespace quillex::uploads
