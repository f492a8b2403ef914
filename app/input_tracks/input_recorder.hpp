// The input recorder of one recorded segment: on the thread quillex-pointer
// it samples the pointer every 16 ms, takes button events as they come and
// writes both to pointer.jsonl once a second; on quillex-shortcuts it polls
// the keys every 8 ms and turns new chords into lines of
// recording-keys.jsonl. Input tracks never fail a recording: their
// failures are single lines on standard error.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/input_tracks/cursor_shapes.hpp"
#include "app/input_tracks/key_names.hpp"
#include "app/input_tracks/raw_tracks.hpp"
#include "quillex/platform/clock.hpp"

namespace quillex::input_tracks {

struct ButtonEvent {
    std::uint8_t button = 0;  // 0 primary, 1 secondary, 2 middle
    bool pressed = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    platform::MonotonicTime at{};
    bool over_own_window = false;
};

// What the recorder reads of the desktop.
class InputSource {
  public:
    virtual ~InputSource() = default;
    virtual std::optional<std::pair<std::int32_t, std::int32_t>> pointer_position() = 0;
    // Delivers button events to `sink` (from a thread of the source's) while
    // the returned hold lives; the error text when that is not possible.
    virtual std::expected<std::shared_ptr<void>, std::string> watch_buttons(
        std::function<void(const ButtonEvent&)> sink) = 0;
    // Key states while the returned hold lives: `held_keys` gives the
    // keysyms down now and those pressed since the last call.
    virtual std::expected<std::shared_ptr<void>, std::string> watch_keys() = 0;
    virtual std::vector<std::uint32_t> held_keys() = 0;
    // The cursor's shape now; read by the recorder thread alone.
    virtual CursorReading cursor() { return CursorUnreadable{}; }
};

struct InputRecorderConfig {
    std::filesystem::path folder;
    std::string session;                 // file name of the recording's output
    std::optional<PointerRect> pointer;  // none: no pointer track
    bool save_shapes = false;            // only together with a pointer rectangle
    bool record_keys = false;
};

// Chords from key polls: a key counts on its first poll as held; keys held
// at the first poll never count, and a key other than F1-F24 only when its
// chord was active one poll earlier.
class KeyChordSampler {
  public:
    // The chords newly pressed in this poll, in key-table order.
    std::vector<std::string> poll(const std::vector<std::uint32_t>& held_keysyms);

  private:
    std::set<std::uint32_t> held_;
    bool previous_active_ = false;
    bool armed_ = false;
};

// One button's state for the click rule: a press is recorded unless the
// button is already down or the press is over one of our own windows; a
// release only after a recorded press.
class ClickFilter {
  public:
    bool accept(const ButtonEvent& event);

  private:
    enum class State { up, recorded, own_window };
    State states_[3] = {State::up, State::up, State::up};
};

// One pointer-button event of a recording: what the filter accepts goes to
// the shared queue with its position and time (capped while the start is
// unknown). True when it was queued.
bool record_pointer_button(ClickFilter& filter, PointerEventQueue& queue, const ButtonEvent& event);

// The pointer side of one segment, driven tick by tick (by the recorder
// thread, or by tests with their own instants).
class PointerSampler {
  public:
    PointerSampler(const InputRecorderConfig& config, std::uint64_t segment,
                   std::uint64_t offset_ms, std::shared_ptr<PointerEventQueue> queue);

    // Samples the position (a move when it changed) and flushes once the
    // flush deadline passed.
    void tick(platform::MonotonicTime now, std::optional<std::pair<std::int32_t, std::int32_t>> at);
    // With shapes wanted and the start instant set, looks at the cursor
    // every 64 ms (`read` is called only then) and writes a shapeAt line
    // when its shape changed.
    void tick_shape(platform::MonotonicTime now, const std::function<CursorReading()>& read);
    void flush();
    // The segment's end line: with a start instant and at least 1 ms encoded.
    void finish(std::uint64_t encoder_progress_us);

  private:
    PointerRect rect_;
    std::shared_ptr<PointerEventQueue> queue_;
    RawTrackFile file_;
    std::optional<LastMove> last_move_;
    std::optional<std::pair<std::int32_t, std::int32_t>> last_seen_;
    std::optional<platform::MonotonicTime> flush_at_;
    std::optional<CursorShapeSampler> shapes_;
    std::optional<platform::MonotonicTime> shape_at_;
};

// The key side: the stroke queue, the key file, and the flush.
class KeyTrack {
  public:
    KeyTrack(const InputRecorderConfig& config, std::uint64_t segment, std::uint64_t offset_ms);
    KeyStrokeQueue& queue() { return queue_; }
    std::expected<void, std::string> flush(platform::MonotonicTime start);
    std::expected<void, std::string> write_length(std::uint64_t length_ms);

  private:
    KeyStrokeQueue queue_;
    RawTrackFile file_;
};

// The running recorder of one segment; dropping it stops the threads
// after the stop sequence and waits for them.
class InputRecorderHandle {
  public:
    ~InputRecorderHandle();
    // Video time zero of this segment.
    void set_start(platform::MonotonicTime start) { queue_->set_start(start); }
    std::shared_ptr<PointerEventQueue> queue() const { return queue_; }

  private:
    friend std::unique_ptr<InputRecorderHandle> pointer_recorder_start(
        InputRecorderConfig, std::uint64_t, std::uint64_t, std::function<std::uint64_t()>,
        std::shared_ptr<InputSource>);
    InputRecorderHandle() = default;
    std::shared_ptr<PointerEventQueue> queue_;
    struct Stop {
        std::mutex mutex;
        std::condition_variable changed;
        bool stop = false;
    };
    std::shared_ptr<Stop> stop_;
    std::thread thread_;
};

// Starts the recorder of a segment: index `segment`, `offset_ms` into the
// recording, and `encoder_progress_us`, read once at its stop: the
// segment's length in the saved video (the part of its file from the start
// instant on), which its end lines carry. Nothing when the thread cannot
// start ("Pointer sampler: ..." on standard error).
std::unique_ptr<InputRecorderHandle> pointer_recorder_start(
    InputRecorderConfig config, std::uint64_t segment, std::uint64_t offset_ms,
    std::function<std::uint64_t()> encoder_progress_us, std::shared_ptr<InputSource> source);

}  // namespace quillex::input_tracks
