// The raw input tracks written beside a recording while it runs: the
// pointer's moves and button events in pointer.jsonl and the key chords in
// recording-keys.jsonl, one block per recorded segment, each opened by a
// header. Times count in whole milliseconds from the segment's start
// instant, which the recording sets once the encoder produced its first
// data; nothing is written before it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/clock.hpp"

namespace quillex::input_tracks {

inline constexpr std::string_view kPointerFile = "pointer.jsonl";
inline constexpr std::string_view kKeysFile = "recording-keys.jsonl";
// Events queued before the start instant is known are capped here.
inline constexpr std::size_t kMaxPendingEvents = 4096;
inline constexpr std::size_t kMaxKeyStrokes = 100'000;

struct PointerRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct RawPointerEvent {
    enum class Kind { move, button };
    Kind kind = Kind::move;
    std::uint8_t button = 0;  // 0 primary, 1 secondary, 2 middle
    std::uint8_t state = 0;   // 1 press, 0 release
    std::int32_t x = 0;
    std::int32_t y = 0;
    platform::MonotonicTime at{};
};

// Shared by the sampler, the click source and the recording.
class PointerEventQueue {
  public:
    // Refused (false) while no start instant is set and the cap is reached.
    bool push(const RawPointerEvent& event);
    void set_start(platform::MonotonicTime start);
    std::optional<platform::MonotonicTime> start();
    // The pending events with the start instant; none (and nothing taken)
    // before the start instant is set.
    std::optional<std::pair<platform::MonotonicTime, std::vector<RawPointerEvent>>> take();

  private:
    std::mutex mutex_;
    std::vector<RawPointerEvent> pending_;
    std::optional<platform::MonotonicTime> start_;
};

// Whole milliseconds from `start` to `at` (none when `at` is earlier).
std::optional<std::uint64_t> track_ms(platform::MonotonicTime start, platform::MonotonicTime at);

// A pixel position relative to the rectangle: the pixel's centre over the
// size (at least 1), clamped to -1..2 and rounded to four decimals; 0 when
// not finite.
double track_coordinate(std::int32_t pixel, std::int32_t origin, std::uint32_t size);

// The shortest decimal of a track coordinate, without exponent; whole
// values without a fraction ("1", "-0", "0.0003").
std::string format_track_coordinate(double value);

// Appends to one raw file: truncated for segment 0, appended to for later
// segments, the header written when the file is first opened.
class RawTrackFile {
  public:
    RawTrackFile(std::filesystem::path path, std::uint64_t segment, std::string header);
    ~RawTrackFile();
    RawTrackFile(const RawTrackFile&) = delete;
    RawTrackFile& operator=(const RawTrackFile&) = delete;

    // Opens the file when needed and appends `lines`. A failed open or
    // header write is tried again next time: no line goes in before its
    // segment's header.
    std::expected<void, std::string> append(std::string_view lines);
    bool opened() const { return fd_ >= 0; }

  private:
    std::filesystem::path path_;
    std::uint64_t segment_;
    std::string header_;
    int fd_ = -1;
};

std::string pointer_header_line(std::optional<std::uint32_t> editable_source_width,
                                std::uint64_t offset_ms, std::uint64_t segment,
                                std::string_view session);
std::string key_header_line(std::uint64_t offset_ms, std::string_view session);

// Turns queued pointer events into lines: events before the start dropped,
// a move only when it differs from the last written one (kept across
// flushes in `last_move`).
struct LastMove {
    std::uint64_t ms = 0;
    double x = 0;
    double y = 0;
};
std::string pointer_event_lines(const std::vector<RawPointerEvent>& events,
                                platform::MonotonicTime start, const PointerRect& rect,
                                std::optional<LastMove>& last_move);

struct KeyStroke {
    platform::MonotonicTime at{};
    std::string chord;
};

// Appended to by the key sampler, taken whole by the recorder thread.
class KeyStrokeQueue {
  public:
    bool push(KeyStroke stroke);
    std::vector<KeyStroke> take();

  private:
    std::mutex mutex_;
    std::vector<KeyStroke> strokes_;
};

// `[ms,"C"]` lines of the strokes at or after `start`.
std::string key_stroke_lines(const std::vector<KeyStroke>& strokes, platform::MonotonicTime start);

}  // namespace quillex::input_tracks
