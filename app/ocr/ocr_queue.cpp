/*
 * Recognises saved captures one at a time on a background thread and hands each outcome to the
 * library. Submitting stamps an item with a due time and the current generation; the worker waits
 * until it is due, holds off during a recording, then reads, recognises and records. A
 * notification raises the generation, which makes queued and running items stale. The queue lock
 * guards the channel's creation and its senders, while the channel's own mutex guards the
 * messages. File stamps taken before and after recognition keep text from being recorded for a
 * file that changed meanwhile.
 */
#include "app/ocr/ocr_queue.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "app/ocr/library_text.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/system.hpp"
#include "shared/image/limits.hpp"
#include "shared/text/text.hpp"

namespace quillex::app_ocr {
namespace {

using Clock = std::chrono::steady_clock;

// Looks at the name only, so "shot.PNG" gives Png whatever the file holds. The unsigned char
// parameter matters, as std::tolower is undefined for negative values.
std::optional<image::Format> format_by_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".png") return image::Format::Png;
    if (ext == ".jpg" || ext == ".jpeg") return image::Format::Jpeg;
    if (ext == ".webp") return image::Format::Webp;
    return std::nullopt;
}

}  // namespace

std::optional<FileStamp> image_file_stamp(const std::filesystem::path& path) {
    struct stat st {};
    // lstat does not follow a link, so a link is seen as itself and fails the regular file test.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Whole milliseconds: 2 s and 345,678,901 ns give 2,345. Times before 1970 would be negative
    // and wrap in the unsigned field, so they become 0 below.
    const std::int64_t ms =
        std::int64_t{st.st_mtim.tv_sec} * 1000 + std::int64_t{st.st_mtim.tv_nsec} / 1'000'000;
    return FileStamp{static_cast<std::uint64_t>(st.st_size),
                     ms < 0 ? 0 : static_cast<std::uint64_t>(ms)};
}

// An empty result means the file is no longer the one that was stamped and nothing should be
// recorded. A failed or skipped outcome is a verdict on that very file, so it is given only after
// the stamp has been compared again.
std::optional<OcrOutcome> recognize_library_image(const std::filesystem::path& path,
                                                  const FileStamp& stamp1,
                                                  const Recognizer& recognize) {
    // A vanished file gives an empty optional, which never equals a stamp, so it counts as
    // changed.
    const auto unchanged = [&] { return image_file_stamp(path) == stamp1; };
    const auto if_unchanged = [&](OcrOutcome::Kind kind) -> std::optional<OcrOutcome> {
        if (!unchanged()) return std::nullopt;
        return OcrOutcome{kind, {}};
    };
    const image::DecodeLimits limits{kLibraryOcrMaxSide, kLibraryOcrMaxSide, kLibraryOcrMaxAlloc};

    const auto format = format_by_extension(path);
    if (!format) return if_unchanged(OcrOutcome::Kind::failed);
    // Saved captures are never larger than the app's image input limit.
    auto bytes = platform::read_file(path, image::max_input_bytes);
    if (!bytes) return if_unchanged(OcrOutcome::Kind::failed);
    // The span only views the buffer, so `bytes` has to live until decoding is over.
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                             bytes->size());
    auto info = image::read_image_info(data, *format, limits);
    if (!info) return if_unchanged(OcrOutcome::Kind::failed);
    // The sides alone do not bound the work: 16,384 by 16,384 passes them but has 268,435,456
    // pixels. 8,000 by 5,000 is exactly 40,000,000 and is still read. Checking the header's size
    // here avoids decoding a picture that would be skipped.
    if (info->width < 1 || info->height < 1 || info->width > kLibraryOcrMaxSide ||
        info->height > kLibraryOcrMaxSide ||
        std::uint64_t{info->width} * info->height > kLibraryOcrMaxPixels)
        return if_unchanged(OcrOutcome::Kind::skipped);

    auto decoded = image::decode_image(data, *format, limits);
    // Compared before the decode result is judged, so a file caught in the middle of a rewrite is
    // not marked as failed, and before the recogniser runs on outdated pixels. A change during
    // recognition is left to the caller's second stamp.
    if (!unchanged()) return std::nullopt;
    if (!decoded) return OcrOutcome{OcrOutcome::Kind::failed, {}};
    auto lines = recognize(*decoded);
    if (!lines) return OcrOutcome{OcrOutcome::Kind::failed, {}};
    return OcrOutcome{
        OcrOutcome::Kind::done,
        text::cut_at_character(ocr::ocr_result_to_text(*lines, false), kLibraryOcrMaxTextBytes)};
}

std::expected<void, std::string> record_ocr_outcome(const OcrOutcome& outcome,
                                                    const std::filesystem::path& folder,
                                                    std::string_view id, const FileStamp& stamp1,
                                                    const std::optional<FileStamp>& stamp2,
                                                    bool index_text, LibraryRecordView& library,
                                                    LibraryTextCache& corpus) {
    // Held until the function returns, so the checks, the text file, the index entry and the
    // corpus change as one step for others who take this lock.
    auto held = corpus.lock();
    if (!index_text || !library.history_has_saved_entry || !stamp2 || *stamp2 != stamp1 ||
        !library.store_loaded || library.entry_stale || !library.save_entry)
        return {};
    // Without text there is only a state to save; the text file and the corpus are not touched.
    if (outcome.kind != OcrOutcome::Kind::done) {
        const TextState state =
            outcome.kind == OcrOutcome::Kind::skipped ? TextState::skipped : TextState::failed;
        return library.save_entry(state, stamp1);
    }
    // The text goes to disk before the index says done, so a done entry is not saved when its text
    // could not be written.
    if (auto written = library_text_write(folder, id, outcome.text); !written) return written;
    // The index error is the one returned; a failure of the clean-up deletion is ignored.
    if (auto saved = library.save_entry(TextState::done, stamp1); !saved) {
        (void)library_text_delete(folder, id);
        return saved;
    }
    // Last, so the corpus takes in only text whose file and index entry were both written.
    library_text_cache_set_text(corpus, held, id, outcome.text);
    return {};
}

// Asks `current` again after the steps that may take long, so an abandoned item stops at the next
// check. Each early return leaves the library untouched and reports nothing; only a failed
// recording is reported.
void process_ocr_item(std::string_view id, const std::function<bool()>& current,
                      OcrLibraryAccess& library, const Recognizer& recognize) {
    if (!current()) return;
    const auto folder = library.data_folder();
    if (!folder) return;
    const auto location = library.saved_location(id);
    if (!location || !current()) return;
    const auto stamp1 = image_file_stamp(*location);
    if (!stamp1) return;
    const auto outcome = recognize_library_image(*location, *stamp1, recognize);
    if (!outcome || !current()) return;
    // Taken after recognition and passed on with the first stamp, so that recording can compare
    // the two.
    const auto stamp2 = image_file_stamp(*location);
    if (!current()) return;
    if (auto recorded = library.record(*outcome, *folder, id, *stamp1, stamp2); !recorded)
        library.report_error(recorded.error());
}

OcrQueue::OcrQueue(Host host, Timing timing) : host_(std::move(host)), timing_(timing) {}

OcrQueue::~OcrQueue() {
    std::shared_ptr<Channel> channel;
    {
        // Held only to copy the pointer, so it is free again before the join below.
        std::lock_guard lock(queue_lock_);
        channel = channel_;
    }
    if (!channel) return;
    {
        // Setting the flag under the mutex keeps the worker from missing it between testing its
        // condition and going to sleep.
        std::lock_guard lock(channel->mutex);
        channel->closed = true;
    }
    channel->ready.notify_all();
    // The worker uses this object's members, so it must have ended before they are destroyed. The
    // thread is not joinable if nothing was ever submitted or it could not be started.
    if (thread_.joinable()) thread_.join();
}

// The channel must exist; both callers make sure of it and hold the queue lock.
void OcrQueue::send(OcrQueueItem item) {
    {
        std::lock_guard lock(channel_->mutex);
        if (channel_->closed) return;
        channel_->messages.push_back(std::move(item));
    }
    channel_->ready.notify_one();
}

// Without a deadline it waits for a message or the close. Messages still queued are handed out
// before the close is reported, and `out` is written only for an item or a reset.
OcrQueue::Received OcrQueue::receive(std::optional<Clock::time_point> until, OcrQueueItem& out) {
    std::unique_lock lock(channel_->mutex);
    const auto has_message = [this] { return channel_->closed || !channel_->messages.empty(); };
    if (until) {
        if (!channel_->ready.wait_until(lock, *until, has_message)) return Received::timeout;
    } else {
        channel_->ready.wait(lock, has_message);
    }
    if (channel_->messages.empty()) return Received::closed;
    out = std::move(channel_->messages.front());
    channel_->messages.pop_front();
    return out.id ? Received::item : Received::reset;
}

void OcrQueue::worker() {
    (void)platform::set_current_thread_name("gallery-ocr");
    // Below normal: one step nicer than the rest of the app (a failure is
    // harmless).
    errno = 0;
    // -1 is also a valid nice value, so only errno, cleared just before, tells a failure. The new
    // value is capped at 19: 0 becomes 5, 17 becomes 19.
    const int nice_now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (errno == 0)
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()),
                            std::min(nice_now + 5, 19));

    // Belongs to the worker alone, so it needs no lock. Resets are never stored here, so each
    // element has an id.
    std::deque<OcrQueueItem> pending;
    std::optional<Clock::time_point> pause;
    OcrQueueItem message;
    // Handles a message received while an item is pending; false on close.
    const auto take = [&](Received got) {
        switch (got) {
            case Received::closed:
                return false;
            case Received::reset:
                pending.clear();
                pause.reset();
                break;
            case Received::item:
                pending.push_back(std::move(message));
                break;
            case Received::timeout:
                break;
        }
        return true;
    };
    while (true) {
        // Drops stale items before their due time is looked at, so the worker does not wait for
        // abandoned work.
        while (!pending.empty() && pending.front().generation != generation_.load())
            pending.pop_front();
        if (pending.empty()) {
            const Received got = receive(std::nullopt, message);
            if (got == Received::closed) return;
            if (got == Received::item) pending.push_back(std::move(message));
            pause.reset();
            continue;
        }
        // The later of the two times counts: an item due at second 5 with a pause until second 12
        // waits until 12.
        const Clock::time_point target =
            pause ? std::max(pending.front().due, *pause) : pending.front().due;
        if (Clock::now() < target) {
            // Waiting on the channel instead of sleeping lets a reset or the close take effect at
            // once. After a new item the loop works out the target again and waits on.
            if (!take(receive(target, message))) return;
            continue;
        }
        if (host_.recording_running && host_.recording_running()) {
            // The pause outlives this wait: if a message ends it early, the target above still
            // holds the item back for the rest.
            pause = Clock::now() + timing_.recording_pause;
            if (!take(receive(*pause, message))) return;
            continue;
        }
        OcrQueueItem item = std::move(pending.front());
        pending.pop_front();
        // The generation may have moved while the worker waited or asked about the recording, so
        // it is compared once more. The callback keeps its own copy of the number and turns false
        // as soon as a notification raises the counter.
        if (item.generation == generation_.load() && host_.process) {
            const std::uint64_t generation = item.generation;
            host_.process(*item.id,
                          [this, generation] { return generation_.load() == generation; });
        }
        pause.reset();
    }
}

void ocr_queue_submit(OcrQueue& queue, std::string history_id) {
    std::lock_guard lock(queue.queue_lock_);
    const std::uint64_t generation = queue.generation_.load();
    if (!queue.channel_) {
        queue.channel_ = std::make_shared<OcrQueue::Channel>();
        try {
            // The worker reads `channel_` without the queue lock, so the pointer must be set
            // before the thread starts and is not replaced afterwards.
            queue.thread_ = std::thread([&queue] { queue.worker(); });
        } catch (const std::system_error&) {
            // No worker: the channel is closed and items are dropped.
            queue.channel_->closed = true;
        }
    }
    // With the default delay an item is due 3 seconds from now. The steady clock keeps that wait
    // unaffected by changes to the system time.
    queue.send({std::move(history_id), Clock::now() + queue.timing_.due_delay, generation});
}

void ocr_queue_notify(OcrQueue& queue) {
    // Raised before the lock is taken, so a running item sees itself abandoned without delay. The
    // message that follows wakes a waiting worker; without a channel there is none to wake.
    ++queue.generation_;
    std::lock_guard lock(queue.queue_lock_);
    if (queue.channel_) queue.send({std::nullopt, Clock::now(), queue.generation_.load()});
}

}  // namespace quillex::app_ocr
