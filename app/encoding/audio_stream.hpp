// The stream of one captured audio source: device samples converted to
// stereo float, placed on one clock shared by every source of a recording
// (gaps become silence, overlaps are cut, drift is corrected slowly), and
// buffered between the capture thread and the FIFO writer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quillex::encoding {

// 100-nanosecond units of the monotonic clock: the unit of packet times and
// of the audio epoch.
std::uint64_t now_ticks();

enum class MixSampleType { float32, int16, int24, int32 };

// The sample type of a device format, from its tag (1 PCM, 3 float) and its
// container size in bits; nothing for any other combination.
std::optional<MixSampleType> mix_sample_type(std::uint16_t format_tag,
                                             std::uint32_t container_bits);

std::size_t mix_bytes_per_sample(MixSampleType type);

// Per device channel, its (left, right) weights. `mask` names the speaker of
// each channel (bit k: speaker k, in channel order); 0 means the default
// layout for the channel count.
std::vector<std::pair<float, float>> channel_matrix(std::uint32_t channels, std::uint32_t mask);
// The same from the speaker bit of each channel (-1: none), for sound
// servers that name every channel's position.
std::vector<std::pair<float, float>> channel_matrix_for_speakers(std::span<const int> speakers);

// Converts the whole frames of `bytes` to interleaved stereo float.
void convert_packet(std::span<const std::uint8_t> bytes, MixSampleType type,
                    std::span<const std::pair<float, float>> matrix, std::vector<float>& out);

// Linear interpolation from a device's rate to the source's, continuous
// across packets.
class Resampler {
  public:
    explicit Resampler(double step) : step_(step) {}
    void process(std::span<const float> in, std::vector<float>& out);

  private:
    double step_;
    double position_ = 0;
    float last_[2] = {0, 0};
};

// The buffer between one capture thread (the only writer) and one FIFO
// writer (the only reader). Silence takes no memory: it is a run.
class SourceBuffer {
  public:
    SourceBuffer(std::uint32_t rate, std::uint64_t start_ticks);

    std::uint32_t rate() const { return rate_; }
    std::uint64_t start_ticks() const { return start_ticks_; }

    void push_silence(std::uint64_t frames);
    void push_audio(std::span<const float> stereo);
    // Takes `frames` (at most what is buffered) from the front into `out`
    // (dropped when `out` is null).
    void pop(std::uint64_t frames, std::vector<float>* out);
    std::uint64_t buffered() const;
    std::uint64_t popped() const;
    std::uint64_t dropped_on_overflow() const;
    // Drops what lies before stream position `t` and everything that
    // arrives for positions below it later.
    void align_to(std::uint64_t t);

    // The writer waits for data (or a wake) at most `timeout`; takes up to
    // `max_frames`. Empty when nothing came or `stop()` was called.
    std::vector<float> wait_and_take(std::uint64_t max_frames, std::chrono::milliseconds timeout);
    void wake();
    void stop();
    bool stopped() const;

  private:
    struct Run {
        bool audio = false;
        std::uint64_t frames = 0;
    };
    void skip_locked(std::uint64_t& frames);
    void trim_locked();
    void pop_locked(std::uint64_t frames, std::vector<float>* out);

    const std::uint32_t rate_;
    const std::uint64_t start_ticks_;
    const std::uint64_t max_frames_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<float> samples_;
    std::deque<Run> runs_;
    std::uint64_t popped_ = 0;
    std::uint64_t pushed_ = 0;
    std::uint64_t skip_mark_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t wakes_ = 0;
    bool stopped_ = false;
};

// Places a source's packets on the common clock.
class StreamAligner {
  public:
    explicit StreamAligner(SourceBuffer& buffer) : buffer_(buffer) {}

    struct Packet {
        std::span<const float> stereo;
        std::optional<std::uint64_t> ticks;  // none: the time is unknown
        bool discontinuity = false;
    };
    void push(const Packet& packet);
    // Keeps a source that delivers nothing 100 to 200 ms behind `now`.
    void clock_fill(std::uint64_t now);

    std::uint64_t silent_frames() const { return silent_; }
    std::uint64_t cursor() const { return cursor_; }

  private:
    SourceBuffer& buffer_;
    std::uint64_t cursor_ = 0;
    bool started_ = false;
    std::uint64_t silent_ = 0;
};

}  // namespace quillex::encoding
