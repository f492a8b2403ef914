/*
 * Queues input events under a mutex and turns them into the JSON lines of the raw tracks.
 * Producers push, and take hands over a queue's whole content at once. The line functions then
 * convert times to milliseconds from the start instant and pixels to fractions of the captured
 * rectangle, and RawTrackFile appends the text after the segment's header. Pointer events stay
 * queued until set_start has run, because their times count from that instant.
 */
#include "app/input_tracks/raw_tracks.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "quillex/platform/files.hpp"
#include "shared/json/json.hpp"

namespace quillex::input_tracks {

bool PointerEventQueue::push(const RawPointerEvent& event) {
    std::lock_guard lock(mutex_);
    // After the start is set there is no cap, since take can then empty the queue.
    if (!start_ && pending_.size() >= kMaxPendingEvents) return false;
    pending_.push_back(event);
    return true;
}

void PointerEventQueue::set_start(platform::MonotonicTime start) {
    std::lock_guard lock(mutex_);
    start_ = start;
}

std::optional<platform::MonotonicTime> PointerEventQueue::start() {
    std::lock_guard lock(mutex_);
    return start_;
}

std::optional<std::pair<platform::MonotonicTime, std::vector<RawPointerEvent>>>
PointerEventQueue::take() {
    std::lock_guard lock(mutex_);
    if (!start_) return std::nullopt;
    // The swap happens under the lock, so an event lands in exactly one batch.
    return std::pair{*start_, std::exchange(pending_, {})};
}

std::optional<std::uint64_t> track_ms(platform::MonotonicTime start, platform::MonotonicTime at) {
    if (at < start) return std::nullopt;
    // Truncates: 1.9 ms after the start counts as 1.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count());
}

double track_coordinate(std::int32_t pixel, std::int32_t origin, std::uint32_t size) {
    // The subtraction runs in 64 bits and can't overflow. Pixel 100 with origin 0 and size 200
    // gives 100.5 / 200 = 0.5025.
    const double v = (double(std::int64_t{pixel} - origin) + 0.5) / double(std::max(size, 1u));
    if (!std::isfinite(v)) return 0;
    // std::round rounds halves away from zero.
    return std::round(std::clamp(v, -1.0, 2.0) * 10000.0) / 10000.0;
}

std::string format_track_coordinate(double value) {
    // The four decimals guarantee a point, where the stripping of zeros stops at the latest:
    // 1.0000 becomes "1." and then "1".
    std::string text = fmt::format("{:.4f}", value);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

RawTrackFile::RawTrackFile(std::filesystem::path path, std::uint64_t segment, std::string header)
    : path_(std::move(path)), segment_(segment), header_(std::move(header)) {}

RawTrackFile::~RawTrackFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> RawTrackFile::append(std::string_view lines) {
    if (fd_ < 0) {
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (segment_ == 0 ? O_TRUNC : O_APPEND);
        auto fd = platform::open_no_follow(path_, flags, 0644);
        if (!fd) return std::unexpected(fd.error().text());
        // A header that does not go in whole is taken back and the file
        // closed, so the next flush opens it again and writes the header
        // before any line of the segment.
        const off_t before = ::lseek(*fd, 0, SEEK_END);
        if (auto written = platform::write_all(*fd, header_); !written) {
            if (before >= 0) (void)::ftruncate(*fd, before);
            ::close(*fd);
            return std::unexpected(written.error().text());
        }
        // Set only after the header is in, so opened() implies a written header.
        fd_ = *fd;
    }
    // Even without lines, the file and its header exist by now.
    if (lines.empty()) return {};
    if (auto written = platform::write_all(fd_, lines); !written)
        return std::unexpected(written.error().text());
    return {};
}

std::string pointer_header_line(std::optional<std::uint32_t> editable_source_width,
                                std::uint64_t offset_ms, std::uint64_t segment,
                                std::string_view session) {
    // Keys in byte order.
    json::Writer w;
    w.begin_object();
    w.key("editableSourceWidth");
    if (editable_source_width)
        w.value(std::uint64_t{*editable_source_width});
    else
        w.value(nullptr);
    // convert_pointer_samples knows a header by its segment key.
    w.field("offsetMs", offset_ms).field("segment", segment).field("session", session);
    w.end_object();
    return w.take() + "\n";
}

std::string key_header_line(std::uint64_t offset_ms, std::string_view session) {
    json::Writer w;
    w.begin_object().field("offset", offset_ms).field("session", session).end_object();
    return w.take() + "\n";
}

std::string pointer_event_lines(const std::vector<RawPointerEvent>& events,
                                platform::MonotonicTime start, const PointerRect& rect,
                                std::optional<LastMove>& last_move) {
    std::string out;
    for (const RawPointerEvent& e : events) {
        const std::optional<std::uint64_t> ms = track_ms(start, e.at);
        if (!ms) continue;
        const double x = track_coordinate(e.x, rect.left, rect.width);
        const double y = track_coordinate(e.y, rect.top, rect.height);
        if (e.kind == RawPointerEvent::Kind::button) {
            // A button event has five values and a move three, which is how the reader tells them
            // apart. It is written even at an unchanged position.
            out += fmt::format("[{},{},{},{},{}]\n", *ms, format_track_coordinate(x),
                               format_track_coordinate(y), e.button, e.state);
            continue;
        }
        // Compares the rounded values, so a motion that changes no fourth decimal writes nothing.
        if (last_move && last_move->x == x && last_move->y == y) continue;
        last_move = LastMove{*ms, x, y};
        out += fmt::format("[{},{},{}]\n", *ms, format_track_coordinate(x),
                           format_track_coordinate(y));
    }
    return out;
}

bool KeyStrokeQueue::push(KeyStroke stroke) {
    std::lock_guard lock(mutex_);
    // This cap holds at any time, as the queue knows no start instant.
    if (strokes_.size() >= kMaxKeyStrokes) return false;
    strokes_.push_back(std::move(stroke));
    return true;
}

std::vector<KeyStroke> KeyStrokeQueue::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(strokes_, {});
}

std::string key_stroke_lines(const std::vector<KeyStroke>& strokes, platform::MonotonicTime start) {
    std::string out;
    for (const KeyStroke& s : strokes) {
        const std::optional<std::uint64_t> ms = track_ms(start, s.at);
        // Strokes before the start are dropped, not kept for later.
        if (!ms) continue;
        out += fmt::format("[{},{}]\n", *ms, json::quote(s.chord));
    }
    return out;
}

}  // namespace quillex::input_tracks
