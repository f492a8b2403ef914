// The library's side of background text recognition: what a finished
// capture records (source app, window title) and the queue it goes to, and
// how the recognition worker records its outcome in the library.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/library/library.hpp"
#include "app/ocr/capture_indexing.hpp"
#include "app/ocr/ocr_queue.hpp"

namespace quillex::library {

// The worker's access to the history, settings and store.
class LibraryOcrAccess final : public app_ocr::OcrLibraryAccess {
  public:
    explicit LibraryOcrAccess(LibraryContext& context) : context_(context) {}
    std::optional<std::filesystem::path> data_folder() override;
    std::optional<std::filesystem::path> saved_location(std::string_view id) override;
    std::expected<void, std::string> record(
        const app_ocr::OcrOutcome& outcome, const std::filesystem::path& folder,
        std::string_view id, const app_ocr::FileStamp& stamp1,
        const std::optional<app_ocr::FileStamp>& stamp2) override;
    void report_error(const std::string& message) override;

  private:
    LibraryContext& context_;
};

// After a capture's history entry was written: records its app and title in
// the index, its title in the corpus, and queues a saved image for
// recognition. `queue` may be null (no worker in this process).
void ocr_queue_add_capture(LibraryContext& context, app_ocr::OcrQueue* queue,
                           const app_ocr::CaptureIndexInfo& info, std::string_view action,
                           std::string_view location, const std::optional<std::string>& history_id);

}  // namespace quillex::library
