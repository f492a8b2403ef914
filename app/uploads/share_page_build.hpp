// Building a share page folder from a saved recording: the folder with its
// video (or, for an upload, the recording held open), poster, stills and
// index.html; the folder goes away with the page unless it is kept.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/history_timeline.hpp"
#include "app/uploads/share_page.hpp"

namespace quillex::uploads {

class SharePage {
  public:
    SharePage(std::filesystem::path folder, int video_fd);
    SharePage(SharePage&& other) noexcept;
    SharePage& operator=(SharePage&&) = delete;
    SharePage(const SharePage&) = delete;
    ~SharePage();

    const std::filesystem::path& folder() const { return folder_; }
    const std::vector<SharePageFile>& files() const { return files_; }
    std::vector<SharePageFile>& files() { return files_; }
    // The open recording of an upload build (-1 for an export build).
    int video_fd() const { return video_fd_; }
    // Leaves the folder on disk when the page is dropped.
    void keep() { kept_ = true; }

  private:
    std::filesystem::path folder_;
    std::vector<SharePageFile> files_;
    int video_fd_ = -1;
    bool kept_ = false;
};

struct ShareSource {
    std::filesystem::path location;  // the saved recording
    std::string created_at;
    std::optional<recording_timeline::Timeline> timeline;
    std::string language;  // the page's language tag
    SharePageTexts texts;
    // The app's stills folder path of a private still, or the refusal.
    std::function<std::expected<std::filesystem::path, std::string>(std::string_view)>
        private_still;
    // The poster: JPEG bytes of one frame of the video.
    std::function<std::expected<std::string, std::string>(const std::filesystem::path&)> thumbnail;
};

// The page's name: the recording's file stem, "Quillex" without one or
// when it is not UTF-8.
std::string share_page_name(const std::filesystem::path& location);

// With `output` an export page "<name>-share-XXXXXX" inside it (the video
// copied in); without, an upload page "quillex-share-XXXXXX" in the
// temporary folder with the recording held open. A failure removes the
// folder made so far. A failure keeps the window's code ("review_export_failed",
// "recording_still_unavailable", "uploader:fileRead") with the system's reason.
std::expected<SharePage, text::ReasonedError> build_share_page(
    const ShareSource& source, const std::optional<std::filesystem::path>& output);

}  // namespace quillex::uploads
