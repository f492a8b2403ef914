/*
 * Turns a saved recording into a page folder and ties the folder's life to a SharePage object,
 * which deletes it unless told to keep it. An export copies the video into a folder the user
 * receives, while an upload uses a temporary folder and holds the recording open instead. Both
 * then write the poster, copy the stills in time order and write index.html last, because its
 * markup needs the names of the copied stills. The file list grows along the way and is what the
 * uploader later works through.
 */
#include "app/uploads/share_page_build.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "quillex/platform/files.hpp"
#include "quillex/platform/system.hpp"
#include "shared/file_names/name_template.hpp"
#include "shared/text/text.hpp"

namespace quillex::uploads {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kExportFailed = "review_export_failed";

// A new folder "<prefix>XXXXXX" in `parent`; mkdtemp draws the six letters
// or digits and retries on a collision.
platform::IoResult<fs::path> make_page_folder(const fs::path& parent, const std::string& prefix) {
    // mkdtemp overwrites the six X in place, so it needs a writable string that ends in them. The
    // folder it makes is open to its owner only.
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::unexpected(platform::IoError::from_errno(errno));
    return fs::path(pattern);
}

// The same for a bundle the user keeps and shares: the folder gets the mode
// their umask gives, as every file in it does.
platform::IoResult<fs::path> make_shared_page_folder(const fs::path& parent,
                                                     const std::string& prefix) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto suffix = platform::random_alphanumeric(6);
        if (!suffix) return std::unexpected(suffix.error());
        const fs::path folder = parent / (prefix + *suffix);
        // mkdir itself tests whether the name is free, leaving no gap between a check and the
        // creation. Only EEXIST draws another suffix; after 64 taken names the error is returned.
        // With a umask of 022 the mode becomes 0755.
        if (::mkdir(folder.c_str(), 0777) == 0) return folder;
        if (errno != EEXIST) return std::unexpected(platform::IoError::from_errno(errno));
    }
    return std::unexpected(platform::IoError::from_errno(EEXIST));
}

// A file of the bundle, with the user's umask like the stills.
std::expected<void, platform::AtomicWriteError> write_page_file(const fs::path& target,
                                                                std::string_view bytes) {
    const std::array<std::string_view, 1> parts{bytes};
    return platform::write_file_atomic(target, parts, {.replace = false, .user_file = true});
}

std::unexpected<text::ReasonedError> failed(std::string_view code, std::string reason = {}) {
    return std::unexpected(text::ReasonedError{std::string(code), std::move(reason)});
}
std::string reason_of(const std::error_code& ec) {
    return platform::IoError::from_errno(ec.value()).text();
}

}  // namespace

// Takes ownership of both the folder on disk and the descriptor; -1 stands for no descriptor.
SharePage::SharePage(fs::path folder, int video_fd)
    : folder_(std::move(folder)), video_fd_(video_fd) {}

SharePage::SharePage(SharePage&& other) noexcept
    : folder_(std::move(other.folder_)),
      files_(std::move(other.files_)),
      video_fd_(other.video_fd_),
      kept_(other.kept_) {
    // A moved-from path has no specified value, so it is cleared by hand. With the empty path and
    // -1, the destructor of the old object neither deletes the folder nor closes the descriptor
    // the new one now owns.
    other.folder_.clear();
    other.video_fd_ = -1;
}

SharePage::~SharePage() {
    // The descriptor is closed even for a kept page; keep() concerns only the folder. A failed
    // removal is ignored, as a destructor has no way to report it.
    if (video_fd_ >= 0) ::close(video_fd_);
    if (!kept_ && !folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

// "/v/clip.final.mp4" gives "clip.final", as only the last extension goes. A path that ends in a
// slash has no file name and gives "Quillex".
std::string share_page_name(const fs::path& location) {
    if (!location.has_filename()) return "Quillex";
    const std::string stem = location.filename().stem().string();
    if (stem.empty() || !text::is_valid_utf8(stem)) return "Quillex";
    return stem;
}

std::expected<SharePage, text::ReasonedError> build_share_page(
    const ShareSource& source, const std::optional<fs::path>& output) {
    const std::string title = share_page_name(source.location);
    platform::IoResult<fs::path> folder;
    if (output) {
        // Only the folder name is sanitized; the page's title keeps the original text. A failed or
        // empty result falls back to "Quillex".
        std::string prefix = file_names::sanitize_file_name(title).value_or("");
        if (prefix.empty()) prefix = "Quillex";
        folder = make_shared_page_folder(*output, prefix + "-share-");
    } else {
        std::error_code no_temporary;
        const fs::path temporary = fs::temp_directory_path(no_temporary);
        folder = no_temporary ? std::unexpected(platform::IoError::from_errno(no_temporary.value()))
                              : make_page_folder(temporary, "quillex-share-");
    }
    if (!folder) return failed(kExportFailed, folder.error().text());
    // From here the page owns the folder: every return below that fails
    // drops it and with it the folder.
    int video_fd = -1;
    if (!output) {
        // A FIFO or a device where the recording was is refused, not waited on.
        auto opened = platform::open_regular_file(source.location);
        if (!opened) {
            // The folder already exists here but no page owns it yet, so this short-lived object
            // removes it on return.
            SharePage dropped(*folder, -1);
            return failed("uploader:fileRead", opened.error().text());
        }
        // After release the descriptor is no longer closed by the opened file; the page
        // constructed next takes that over.
        video_fd = opened->fd.release();
    }
    SharePage page(*folder, video_fd);
    std::error_code failure;
    // A false result without an error means the name already exists, which also counts as a
    // failure in a folder just made.
    if (!fs::create_directory(*folder / "stills", failure) || failure)
        return failed(kExportFailed, reason_of(failure));
    fs::path poster_source = source.location;
    if (output) {
        // An export takes the poster frame from the copy in the bundle, so the copy must be
        // complete before the thumbnail is made. An upload takes it from the recording's own path.
        poster_source = *folder / "video.mp4";
        auto recording = platform::open_regular_file(source.location);
        if (!recording) return failed(kExportFailed, recording.error().text());
        if (auto copied =
                platform::copy_to_new_file(*recording, poster_source, platform::user_file_mode());
            !copied)
            return failed(kExportFailed, copied.error().text());
    }
    // Calling an empty std::function would throw, so a missing thumbnail callback becomes a
    // failure with an empty reason.
    auto poster = source.thumbnail
                      ? source.thumbnail(poster_source)
                      : std::expected<std::string, std::string>(std::unexpected(std::string()));
    if (!poster) return failed(kExportFailed, poster.error());
    if (auto written = write_page_file(*folder / "poster.jpg", *poster); !written)
        return failed(kExportFailed, written.error().error.text());
    // The video is listed for an upload too, although its folder holds no such file; the uploader
    // must be given video_fd() to read it.
    page.files().push_back({"video.mp4", "video/mp4"});
    page.files().push_back({"poster.jpg", "image/jpeg"});

    std::vector<recording_timeline::Point> points;
    if (source.timeline) points = source.timeline->points;
    // Sorts a copy, as the source is const. The stable sort keeps points with equal times in their
    // timeline order.
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.millis < b.millis; });
    SharePageContent content;
    content.title = title;
    content.language = source.language;
    content.created_at = source.created_at;
    content.texts = source.texts;
    for (const auto& point : points) {
        ShareChapter chapter{point.millis, point.label, std::nullopt};
        if (point.still) {
            fs::path still;
            if (const auto* saved = std::get_if<recording_timeline::Saved>(&*point.still)) {
                still = saved->path;
            } else {
                const auto& name = std::get<recording_timeline::Private>(*point.still).name;
                auto resolved = source.private_still
                                    ? source.private_still(name)
                                    : std::expected<fs::path, std::string>(std::unexpected(
                                          std::string("Invalid linked still name")));
                // The callback's text is used as the error code itself here, without a separate
                // reason.
                if (!resolved) return failed(resolved.error());
                still = *resolved;
            }
            // The list holds the video, the poster and the stills so far, so its size minus one
            // numbers the stills from 1: 2 - 1 gives still-001. Points without a still use up no
            // number. Adding another file to the list before this loop would shift the numbering.
            auto copied = copy_share_still(*folder, page.files().size() - 1, still);
            if (!copied) return std::unexpected(copied.error());
            // The name must be read before the next line moves the file entry away.
            chapter.still = copied->name;
            page.files().push_back(std::move(*copied));
        }
        content.chapters.push_back(std::move(chapter));
    }
    if (auto written = write_page_file(*folder / "index.html", share_page_html(content)); !written)
        return failed(kExportFailed, written.error().error.text());
    page.files().push_back({"index.html", "text/html; charset=utf-8"});
    // The page is returned unkept, so the folder disappears with it unless the caller calls
    // keep().
    return page;
}

}  // namespace quillex::uploads
