/*
 * Loads stored captures that can be edited again and deletes those no longer kept. Loading reads a
 * file of version, header length, JSON annotations and PNG, and gives up at the first mismatch.
 * One prune routine serves both ways of deleting: the retention run passes it the history's
 * entries, the clear job passes none. Both hold the store lock meanwhile and, after a successful
 * prune, rebuild the store's ids, which let the periodic task skip its work while no capture file
 * is left.
 */
#include "app/capture/editable_captures.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <limits>
#include <map>
#include <memory>

#include "app/capture/capture_session.hpp"
#include "app/runtime/window_event_names.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/limits.hpp"

namespace quillex::capture {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxSourceBytes = image::max_input_bytes;

// A read may return fewer bytes than asked, so it is repeated until size is reached. EINTR is
// retried; end of file or another error gives false.
bool read_exact(int fd, void* out, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Built byte by byte, lowest first, so the result does not depend on the machine's byte order: 64
// 00 00 00 in hexadecimal reads as 100.
std::optional<std::uint32_t> read_le32(int fd) {
    std::uint8_t b[4];
    if (!read_exact(fd, b, 4)) return std::nullopt;
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Takes the text after the last dot: a1.capture matches, a1.capture.png does not, and neither does
// .capture, where nothing precedes the dot.
bool is_capture_file_name(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && name.substr(dot + 1) == "capture";
}

// Widened to 64 bits before multiplying, since 4096 MiB is already 2^32 bytes.
std::uint64_t budget_bytes(const settings::EditableCaptureSettings& settings) {
    return std::uint64_t{settings.editable_capture_mib} * 1'048'576;
}

}  // namespace

std::optional<settings::EditableCapture> load_editable_capture_file(
    const fs::path& folder, std::string_view id, std::span<const std::string> tools) {
    auto path = settings::capture_file_path_for_id(folder, id);
    if (!path) return std::nullopt;
    auto opened = platform::open_regular_file(*path, O_NOFOLLOW);
    if (!opened) return std::nullopt;
    platform::UniqueFd fd = std::move(opened->fd);
    // A file too short for the version gives an empty optional, which also compares unequal to 1.
    // The length that follows is checked before the header is allocated, so a corrupt value cannot
    // ask for gigabytes.
    if (read_le32(fd.get()) != 1u) return std::nullopt;
    auto header_length = read_le32(fd.get());
    if (!header_length || *header_length > kMaxEditableHeader) return std::nullopt;
    std::string header(*header_length, '\0');
    if (!read_exact(fd.get(), header.data(), header.size())) return std::nullopt;
    auto parsed = json::parse(header);
    if (!parsed || !parsed->is_array()) return std::nullopt;
    for (const json::Value& annotation : parsed->as_array())
        if (!is_valid_editable_annotation(annotation, tools)) return std::nullopt;

    const std::uint64_t size = opened->size;
    // The size was taken at opening; a 50-byte file with a 12-byte header leaves 30 for the PNG.
    // If the size is below 8 plus the header, this unsigned subtraction wraps, and the first test
    // below refuses the file before rest is used.
    const std::uint64_t rest = size - 8 - *header_length;
    if (size < 8u + *header_length || rest > kMaxSourceBytes) return std::nullopt;
    std::vector<std::uint8_t> png(static_cast<std::size_t>(rest));
    if (!png.empty() && !read_exact(fd.get(), png.data(), png.size())) return std::nullopt;
    std::uint8_t extra;
    if (::read(fd.get(), &extra, 1) != 0) return std::nullopt;  // the file grew meanwhile
    // Decoding is just a check: its result is dropped and the stored bytes are returned.
    if (!image::decode_png_within_limits(png)) return std::nullopt;
    return settings::EditableCapture{std::move(png), std::move(parsed->as_array())};
}

std::optional<settings::EditableCapture> load_editable_capture(
    settings::History& history, const settings::EditableCaptureSettings& settings,
    const fs::path& folder, std::string_view id, settings::TimePoint now,
    std::span<const std::string> tools) {
    // An id absent from the history stays unretained. The history lock ends with the inner block,
    // so reading and decoding the file do not hold up other users of the history.
    bool retained = false;
    {
        auto locked = history.lock();
        for (const auto& entry : locked.entries()) {
            if (entry.id == id) {
                retained = settings::editable_capture_retained(entry.kind, entry.created_at,
                                                               settings, now);
                break;
            }
        }
    }
    if (!retained) return std::nullopt;
    return load_editable_capture_file(folder, id, tools);
}

// Works in two passes. The folder walk deletes leftovers and captures that are not retained or
// exceed the budget alone; then the survivors are deleted from the oldest on until their total
// fits.
std::expected<bool, std::string> prune_editable_captures(
    const fs::path& folder, std::span<const RetainedEntry> entries,
    const settings::EditableCaptureSettings& settings, settings::TimePoint now) {
    std::error_code ec;
    const std::uint64_t budget = budget_bytes(settings);

    struct Candidate {
        std::string created_at;
        fs::path path;
        std::uint64_t size = 0;
    };
    std::map<fs::path, std::string> retained;  // capture file -> createdAt
    for (const RetainedEntry& e : entries) {
        if (!settings::editable_capture_retained(e.kind, e.created_at, settings, now)) continue;
        if (auto path = settings::capture_file_path_for_id(folder, e.id))
            retained.emplace(*path, e.created_at);
    }

    bool removed = false;
    std::optional<std::string> first_error;
    // A failed deletion does not stop the pruning; the first error is kept and returned at the end
    // in place of the result. A file already gone counts as neither removed nor failed.
    auto remove = [&](const fs::path& path) {
        std::error_code rm;
        if (fs::remove(path, rm)) {
            removed = true;
            return true;
        }
        if (rm && rm != std::errc::no_such_file_or_directory && !first_error)
            first_error = path.string() + ": " + rm.message();
        return false;
    };

    std::vector<Candidate> kept;
    std::uint64_t total = 0;
    fs::directory_iterator it(folder, ec);
    // Only a missing folder is an empty one; a folder that cannot be read
    // is a failure, not "nothing removed".
    if (ec == std::errc::no_such_file_or_directory) return false;
    if (ec) return std::unexpected(folder.string() + ": " + ec.message());
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(folder.string() + ": " + ec.message());
        const fs::path path = it->path();
        // Looks at the entry itself: a symbolic link is not a regular file, so one with a capture
        // name goes to remove, which deletes the link and not its target.
        auto status = it->symlink_status(ec);
        if (ec) return std::unexpected(path.string() + ": " + ec.message());
        if (fs::is_directory(status)) continue;
        const std::string name = path.filename().string();
        const bool capture_file = is_capture_file_name(path);
        auto found = retained.find(path);
        if (found != retained.end() && fs::is_regular_file(status)) {
            const std::uint64_t size = it->file_size(ec);
            if (ec) return std::unexpected(path.string() + ": " + ec.message());
            // A file larger than the whole budget is deleted below and left out of the total.
            // Counted, it would push out older files that fit by themselves.
            if (size <= budget) {
                kept.push_back({found->second, path, size});
                // Saturates instead of wrapping, as a wrapped total would look small and stop the
                // eviction.
                total = total > std::numeric_limits<std::uint64_t>::max() - size
                            ? std::numeric_limits<std::uint64_t>::max()
                            : total + size;
                continue;
            }
        }
        if (capture_file || name.starts_with("pending-")) remove(path);
    }
    // Parsed times are compared because RFC 3339 text with differing offsets does not sort by
    // time: 2026-03-10T01:00:00+02:00 is before 2026-03-10T00:00:00Z. Equal times fall back to the
    // path, which makes the choice repeatable.
    std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
        const auto ta = settings::parse_rfc3339(a.created_at),
                   tb = settings::parse_rfc3339(b.created_at);
        if (ta != tb) return ta < tb;
        return a.path < b.path;
    });
    for (const Candidate& c : kept) {
        if (total <= budget) break;
        // A file that could not be deleted still counts, so the loop goes on to newer ones.
        if (remove(c.path)) total -= c.size;
    }
    if (first_error) return std::unexpected(*first_error);
    return removed;
}

void apply_editable_capture_retention(
    settings::History& history, const settings::EditableCaptureSettings& settings,
    const fs::path& data_folder, settings::TimePoint now,
    const std::function<void(std::string_view, const json::Value&)>& emit) {
    // Before the history is loaded its list is empty, and pruning by it
    // would delete every capture file.
    if (!history.loaded()) return;
    const fs::path folder = data_folder / settings::kEditableCapturesFolder;
    std::vector<RetainedEntry> entries;
    // Declared outside the block so that the store lock outlives the history lock. Taking it while
    // the history is still locked leaves no gap between copying the list and owning the store, and
    // the history is free again during the disk work.
    std::unique_lock<std::mutex> store;
    {
        auto locked = history.lock();
        for (const auto& e : locked.entries()) entries.push_back({e.id, e.created_at, e.kind});
        store = std::unique_lock(history.editable_captures().store_lock());
    }
    auto pruned = prune_editable_captures(folder, entries, settings, now);
    if (!pruned) {
        platform::diagnostic(settings::kHistoryLogPrefix, pruned.error());
        emit(runtime::event::history_error, json::Value(pruned.error()));
        return;
    }
    // What is left is known now: an empty folder means no work until a
    // capture is written.
    history.editable_captures().rebuild_ids(folder);
    if (*pruned) emit(runtime::event::history_changed, json::Value());
}

namespace {

// A chain of one-shot timers: a tick arms the next one at its end. Timer and job share one apply
// through the pointer, while host and store are held by reference and must outlive the chain.
void schedule_retention_tick(CaptureClock& host, settings::EditableCaptureStore& store,
                             std::shared_ptr<const std::function<void()>> apply) {
    host.run_later(std::chrono::duration_cast<std::chrono::milliseconds>(kRetentionInterval),
                   [&host, &store, apply] {
                       // No capture file to look after: no work at all.
                       if (store.known_empty()) return schedule_retention_tick(host, store, apply);
                       // The tick waits in get() for the job. If the pool destroys the job unrun,
                       // the promise goes with it and get() throws future_error, which ends the
                       // chain.
                       auto done = std::make_shared<std::promise<void>>();
                       auto finished = done->get_future();
                       host.spawn_blocking([done, apply] {
                           (*apply)();
                           done->set_value();
                       });
                       // Keeping this pointer would keep the promise alive, and get() would then
                       // wait forever for a dropped job.
                       done.reset();  // the job holds the only sender
                       try {
                           finished.get();
                       } catch (const std::future_error&) {
                           return;  // the pool is going away
                       }
                       schedule_retention_tick(host, store, apply);
                   });
}

}  // namespace

void editable_capture_retention_task(CaptureClock& host, settings::EditableCaptureStore& store,
                                     std::function<void()> apply) {
    schedule_retention_tick(host, store,
                            std::make_shared<const std::function<void()>>(std::move(apply)));
}

std::expected<void, std::string> clear_editable_captures_job(
    settings::History& history, const std::expected<fs::path, std::string>& data_folder,
    settings::TimePoint now,
    const std::function<void(std::string_view, const json::Value&)>& emit) {
    history.editable_captures().unload();
    std::expected<void, std::string> result;
    if (!data_folder) {
        result = std::unexpected(data_folder.error());
    } else {
        std::lock_guard store(history.editable_captures().store_lock());
        // With no entries nothing is retained, so the settings and the time have no effect here.
        auto pruned = prune_editable_captures(*data_folder / settings::kEditableCapturesFolder, {},
                                              settings::EditableCaptureSettings{}, now);
        if (!pruned)
            result = std::unexpected(pruned.error());
        else
            history.editable_captures().rebuild_ids(*data_folder /
                                                    settings::kEditableCapturesFolder);
    }
    emit(runtime::event::history_changed, json::Value());
    return result;
}

}  // namespace quillex::capture
