// The background text recognition of saved captures: a queue of history ids
// and its worker thread "gallery-ocr", which reads each image a few seconds
// after the save, never while a recording runs, and records what it read in
// the library (its text state and fingerprint, the text file and the search
// corpus).
//
// The library's side (the history and the library index under their locks)
// comes in through OcrLibraryAccess (app/library's LibraryOcrAccess), which
// also submits the saved captures.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ocr/text_corpus.hpp"
#include "shared/image/image.hpp"
#include "shared/ocr/ocr.hpp"

namespace quillex::app_ocr {

// Size and last-write time in whole milliseconds since 1970 (0 before): the
// fingerprint recorded with a text state. Nothing for a missing path, a
// folder, a link or another non-regular file.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t modified_ms = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
std::optional<FileStamp> image_file_stamp(const std::filesystem::path& path);

inline constexpr std::uint32_t kLibraryOcrMaxSide = 16'384;
inline constexpr std::uint64_t kLibraryOcrMaxAlloc = 268'435'456;
inline constexpr std::uint64_t kLibraryOcrMaxPixels = 40'000'000;
inline constexpr std::size_t kLibraryOcrMaxTextBytes = 65'536;

struct OcrOutcome {
    enum class Kind { done, skipped, failed };
    Kind kind = Kind::failed;
    std::string text;  // done: at most 65,536 bytes, cut on a character boundary
};

using Recognizer =
    std::function<std::expected<std::vector<ocr::OcrLine>, std::string>(const image::Image&)>;

// Reads a saved PNG, JPEG or WebP capture (the format by its extension) and
// recognises it. Nothing when the file vanished or changed from `stamp1`.
std::optional<OcrOutcome> recognize_library_image(const std::filesystem::path& path,
                                                  const FileStamp& stamp1,
                                                  const Recognizer& recognize);

// The text states the worker records.
enum class TextState { done, failed, skipped };

// What the library answers about one entry while the worker holds the
// history and library store locks.
struct LibraryRecordView {
    bool history_has_saved_entry = false;
    bool store_loaded = false;
    bool entry_stale = false;
    // Writes a copy of the index with the entry's text state and fingerprint
    // and swaps it in only when the file was written.
    std::function<std::expected<void, std::string>(TextState, const FileStamp&)> save_entry;
};

// Records one outcome under the corpus lock; nothing when indexing is off,
// the entry is gone or stale, the store is not loaded, or the file changed
// (`stamp2` missing or not `stamp1`). A failed index write leaves no text
// file behind.
std::expected<void, std::string> record_ocr_outcome(const OcrOutcome& outcome,
                                                    const std::filesystem::path& folder,
                                                    std::string_view id, const FileStamp& stamp1,
                                                    const std::optional<FileStamp>& stamp2,
                                                    bool index_text, LibraryRecordView& library,
                                                    LibraryTextCache& corpus);

// The library's part of processing one item.
class OcrLibraryAccess {
  public:
    virtual ~OcrLibraryAccess() = default;
    virtual std::optional<std::filesystem::path> data_folder() = 0;
    // Under the history lock: the absolute location of the entry's saved
    // file while "indexCaptureText" is on; nothing otherwise.
    virtual std::optional<std::filesystem::path> saved_location(std::string_view id) = 0;
    // Takes the history lock, reads "indexCaptureText", locks the library
    // store and calls record_ocr_outcome.
    virtual std::expected<void, std::string> record(const OcrOutcome& outcome,
                                                    const std::filesystem::path& folder,
                                                    std::string_view id, const FileStamp& stamp1,
                                                    const std::optional<FileStamp>& stamp2) = 0;
    // "Editable captures/history: " and the message on standard error, and
    // the event "history-error".
    virtual void report_error(const std::string& message) = 0;
};

// Steps of one item; `current` tells whether the item's generation is still
// the queue's.
void process_ocr_item(std::string_view id, const std::function<bool()>& current,
                      OcrLibraryAccess& library, const Recognizer& recognize);

struct OcrQueueItem {
    std::optional<std::string> id;  // none: the reset message
    std::chrono::steady_clock::time_point due;
    std::uint64_t generation = 0;
};

// An item waits at least `due_delay` after it was queued; while a recording
// runs the worker looks again every `recording_pause`.
struct OcrQueueTiming {
    std::chrono::steady_clock::duration due_delay = std::chrono::seconds(3);
    std::chrono::steady_clock::duration recording_pause = std::chrono::seconds(10);
};

class OcrQueue {
  public:
    struct Host {
        // Whether a recording would take a still now; asked with the
        // recording lock tried briefly (false when it stayed taken).
        std::function<bool()> recording_running;
        std::function<void(const std::string& id, const std::function<bool()>& current)> process;
    };
    using Timing = OcrQueueTiming;

    explicit OcrQueue(Host host, Timing timing = {});
    // Closes the channel; the worker ends after the item it is on.
    ~OcrQueue();
    OcrQueue(const OcrQueue&) = delete;
    OcrQueue& operator=(const OcrQueue&) = delete;

    std::uint64_t generation() const { return generation_.load(); }

  private:
    friend void ocr_queue_submit(OcrQueue& queue, std::string history_id);
    friend void ocr_queue_notify(OcrQueue& queue);

    struct Channel {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<OcrQueueItem> messages;
        bool closed = false;
    };
    enum class Received { item, reset, timeout, closed };
    Received receive(std::optional<std::chrono::steady_clock::time_point> until, OcrQueueItem& out);
    void send(OcrQueueItem item);
    void worker();

    Host host_;
    Timing timing_;
    std::atomic<std::uint64_t> generation_{0};
    std::mutex queue_lock_;  // the sender slot: the channel and the thread
    std::shared_ptr<Channel> channel_;
    std::thread thread_;
};

// Queues the saved capture of `history_id`; the first call starts the worker.
void ocr_queue_submit(OcrQueue& queue, std::string history_id);
// Abandons every queued and running item.
void ocr_queue_notify(OcrQueue& queue);

}  // namespace quillex::app_ocr
