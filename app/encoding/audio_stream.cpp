/*
 * Turns captured device packets into a continuous stereo float stream on a shared clock. Raw bytes
 * are decoded and mixed to two channels through a weight matrix, and can be brought to another
 * rate by linear interpolation. The aligner compares each packet's time with its own cursor and
 * pushes silence or trimmed audio into the source buffer, from which a reader takes frames.
 * Positions are counted in frames since the start ticks, and the buffer's pushed and popped totals
 * keep them valid even when frames are dropped. The buffer's state is guarded by one mutex; the
 * aligner and the resampler have no lock.
 */
#include "app/encoding/audio_stream.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>

namespace quillex::encoding {
namespace {

// One over the square root of two, 3 dB down: a channel fed to both sides keeps its total power.
constexpr float kSide = 0.70710677f;

std::pair<float, float> speaker_weights(int bit) {
    switch (bit) {
        case 0:
        case 6:
        case 12:
            return {1, 0};
        case 1:
        case 7:
        case 14:
            return {0, 1};
        case 3:
            return {0, 0};
        case 4:
        case 9:
        case 15:
            return {kSide, 0};
        case 5:
        case 10:
        case 17:
            return {0, kSide};
        // Takes in bit 2 and also -1, a channel with no known speaker, which is thus heard on both
        // sides instead of being lost.
        default:
            return {kSide, kSide};
    }
}

// Each mask has as many bits set as there are channels, so every channel gets a speaker. Other
// counts give 0, which leaves their channels without one.
std::uint32_t default_mask(std::uint32_t channels) {
    switch (channels) {
        case 3:
            return 0x7;
        case 4:
            return 0x33;
        case 5:
            return 0x37;
        case 6:
            return 0x3F;
        case 7:
            return 0x70F;
        case 8:
            return 0x63F;
        default:
            return 0;
    }
}

}  // namespace

std::size_t mix_bytes_per_sample(MixSampleType t) {
    switch (t) {
        case MixSampleType::int16:
            return 2;
        case MixSampleType::int24:
            return 3;
        default:
            return 4;
    }
}

namespace {

// Scales integers by their negative full scale, so the lowest value becomes exactly -1. The bytes
// are copied or put together singly because `p` need not be aligned.
float read_sample(const std::uint8_t* p, MixSampleType t) {
    switch (t) {
        case MixSampleType::float32: {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        case MixSampleType::int16:
            return static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) / 32768.0f;
        case MixSampleType::int24: {
            std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
            // Extends the sign of the 24-bit value by hand: FF FF FF reads as 16777215 and becomes
            // -1.
            if (v & 0x800000) v -= 0x1000000;
            return static_cast<float>(v) / 8388608.0f;
        }
        case MixSampleType::int32: {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return static_cast<float>(static_cast<double>(v) / 2147483648.0);
        }
    }
    return 0;
}

// Frames from stream position `ticks` after `start` at `rate`, rounded
// towards zero.
std::int64_t frames_at(std::int64_t ticks_since_start, std::uint32_t rate) {
    // The product needs 128 bits: at 48 kHz it would overflow 64 bits after some 222 days of
    // ticks. One million ticks, 0.1 s, give 4800 frames.
    return static_cast<std::int64_t>(static_cast<__int128>(ticks_since_start) * rate / 10'000'000);
}

}  // namespace

std::uint64_t now_ticks() {
    // The steady clock doesn't jump when the wall clock is set, which would otherwise look like a
    // gap or an overlap in the stream.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns) / 100;
}

std::optional<MixSampleType> mix_sample_type(std::uint16_t tag, std::uint32_t bits) {
    if (tag == 3 && bits == 32) return MixSampleType::float32;
    if (tag != 1) return std::nullopt;
    if (bits == 16) return MixSampleType::int16;
    if (bits == 24) return MixSampleType::int24;
    if (bits == 32) return MixSampleType::int32;
    return std::nullopt;
}

std::vector<std::pair<float, float>> channel_matrix(std::uint32_t channels, std::uint32_t mask) {
    if (channels == 1) return {{1, 1}};
    if (channels == 2) return {{1, 0}, {0, 1}};
    if (mask == 0) mask = default_mask(channels);
    std::vector<int> speakers;
    for (std::uint32_t c = 0; c < channels; ++c) {
        // The lowest bit left in the mask belongs to the next channel and is then cleared: 0x33
        // gives speakers 0, 1, 4, 5. Channels beyond the last bit get -1, and surplus bits are
        // ignored.
        speakers.push_back(mask == 0 ? -1 : std::countr_zero(mask));
        mask &= mask == 0 ? 0 : mask - 1;
    }
    return channel_matrix_for_speakers(speakers);
}

std::vector<std::pair<float, float>> channel_matrix_for_speakers(std::span<const int> speakers) {
    // One or two channels are passed on at full level whatever their positions say.
    if (speakers.size() == 1) return {{1, 1}};
    if (speakers.size() == 2) return {{1, 0}, {0, 1}};
    std::vector<std::pair<float, float>> m;
    for (int bit : speakers) m.push_back(speaker_weights(bit));
    float left = 0, right = 0;
    for (auto [l, r] : m) {
        left += l;
        right += r;
    }
    // Keeps full-scale input on all channels from exceeding full scale. For mask 0x3F each side
    // sums to 1 + 0.707 + 0.707 = 2.414, so the front weight drops to 0.414. One scale for both
    // sides keeps the balance.
    const float scale = std::max(left, right);
    if (scale > 1)
        for (auto& [l, r] : m) {
            l /= scale;
            r /= scale;
        }
    return m;
}

void convert_packet(std::span<const std::uint8_t> bytes, MixSampleType type,
                    std::span<const std::pair<float, float>> matrix, std::vector<float>& out) {
    const std::size_t width = mix_bytes_per_sample(type);
    const std::size_t frame = width * matrix.size();
    // An empty matrix would otherwise divide by zero below.
    if (frame == 0) return;
    const std::size_t frames = bytes.size() / frame;
    out.reserve(out.size() + frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        float left = 0, right = 0;
        for (std::size_t c = 0; c < matrix.size(); ++c) {
            const float s = read_sample(bytes.data() + f * frame + c * width, type);
            left += s * matrix[c].first;
            right += s * matrix[c].second;
        }
        out.push_back(left);
        out.push_back(right);
    }
}

// `position_` counts input frames from the start of the current packet, and -1 stands for the last
// frame of the previous one. Each output frame moves it on by `step_`, which must be positive or
// the loop won't end.
void Resampler::process(std::span<const float> in, std::vector<float>& out) {
    const auto n = static_cast<std::int64_t>(in.size() / 2);
    const auto frame = [&](std::int64_t i, int ch) {
        return i < 0 ? last_[ch] : in[static_cast<std::size_t>(i) * 2 + ch];
    };
    // Stops where frame i + 1 isn't here yet. With step 1 and 3 frames, positions 0 and 1 are
    // written and 2 waits: it becomes -1 and is read from `last_` in the next packet. The signed
    // `n` keeps an empty packet out of the loop.
    while (position_ < static_cast<double>(n - 1)) {
        const auto i = static_cast<std::int64_t>(std::floor(position_));
        const float t = static_cast<float>(position_ - static_cast<double>(i));
        for (int ch = 0; ch < 2; ++ch) {
            const float a = frame(i, ch);
            const float b = frame(i + 1, ch);
            out.push_back(a + (b - a) * t);
        }
        position_ += step_;
    }
    if (n >= 1) {
        last_[0] = in[static_cast<std::size_t>(n - 1) * 2];
        last_[1] = in[static_cast<std::size_t>(n - 1) * 2 + 1];
        position_ -= static_cast<double>(n);
    }
}

// The limit is 8 seconds of audio, 384000 frames at 48 kHz; silent runs don't count towards it.
SourceBuffer::SourceBuffer(std::uint32_t rate, std::uint64_t start_ticks)
    : rate_(rate), start_ticks_(start_ticks), max_frames_(std::uint64_t{rate} * 8) {}

// Passes over frames that arrive below the skip mark. They count as both pushed and popped, so
// later positions stay right and nothing is buffered. With the mark at 1000 and 900 pushed, 100 of
// 300 frames are skipped. The caller holds the mutex.
void SourceBuffer::skip_locked(std::uint64_t& frames) {
    const std::uint64_t room = skip_mark_ > pushed_ ? skip_mark_ - pushed_ : 0;
    const std::uint64_t k = std::min(frames, room);
    popped_ += k;
    pushed_ += k;
    frames -= k;
}

void SourceBuffer::push_silence(std::uint64_t frames) {
    std::lock_guard lock(mutex_);
    skip_locked(frames);
    if (frames == 0) return;
    if (!runs_.empty() && !runs_.back().audio)
        runs_.back().frames += frames;
    else
        runs_.push_back({false, frames});
    pushed_ += frames;
}

void SourceBuffer::push_audio(std::span<const float> stereo) {
    std::lock_guard lock(mutex_);
    std::uint64_t frames = stereo.size() / 2;
    const std::uint64_t skipped = frames;
    skip_locked(frames);
    if (frames == 0) return;
    // `skipped` still holds the full count, so the difference is what was passed over; times two,
    // it is the index of the first sample to keep.
    const std::size_t first = static_cast<std::size_t>(skipped - frames) * 2;
    samples_.insert(samples_.end(), stereo.begin() + static_cast<std::ptrdiff_t>(first),
                    stereo.end());
    if (!runs_.empty() && runs_.back().audio)
        runs_.back().frames += frames;
    else
        runs_.push_back({true, frames});
    pushed_ += frames;
    trim_locked();
}

// Drops the oldest audio beyond the limit. Silence in front of it has to go too, to keep the
// order; it moves `popped_` but isn't counted in `dropped_`.
void SourceBuffer::trim_locked() {
    std::uint64_t held = samples_.size() / 2;
    if (held <= max_frames_) return;
    std::uint64_t excess = held - max_frames_;
    while (excess > 0) {
        assert(!runs_.empty() && "buffered samples have a run");
        Run& front = runs_.front();
        if (!front.audio) {
            popped_ += front.frames;
            runs_.pop_front();
            continue;
        }
        const std::uint64_t k = std::min(excess, front.frames);
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(k * 2));
        front.frames -= k;
        if (front.frames == 0) runs_.pop_front();
        dropped_ += k;
        popped_ += k;
        excess -= k;
    }
}

// The frames of all runs add up to `pushed_ - popped_`, and those of the audio runs to the samples
// held. So `n` must not exceed what is buffered, or the runs give out; the callers clamp it and
// hold the mutex.
void SourceBuffer::pop_locked(std::uint64_t n, std::vector<float>* out) {
    popped_ += n;
    while (n > 0) {
        assert(!runs_.empty() && "buffered frames have a run");
        Run& front = runs_.front();
        const std::uint64_t k = std::min(n, front.frames);
        if (front.audio) {
            const auto end = samples_.begin() + static_cast<std::ptrdiff_t>(k * 2);
            if (out) out->insert(out->end(), samples_.begin(), end);
            samples_.erase(samples_.begin(), end);
        } else if (out) {
            out->insert(out->end(), static_cast<std::size_t>(k * 2), 0.0f);
        }
        front.frames -= k;
        if (front.frames == 0) runs_.pop_front();
        n -= k;
    }
}

void SourceBuffer::pop(std::uint64_t frames, std::vector<float>* out) {
    std::lock_guard lock(mutex_);
    pop_locked(std::min(frames, pushed_ - popped_), out);
}

std::uint64_t SourceBuffer::buffered() const {
    std::lock_guard lock(mutex_);
    return pushed_ - popped_;
}

std::uint64_t SourceBuffer::popped() const {
    std::lock_guard lock(mutex_);
    return popped_;
}

std::uint64_t SourceBuffer::dropped_on_overflow() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

// With 100 popped, 500 pushed and `t` at 800, the 400 buffered frames go now and the next 300 are
// skipped on arrival. The mark only rises, so an earlier `t` changes nothing.
void SourceBuffer::align_to(std::uint64_t t) {
    std::lock_guard lock(mutex_);
    if (t > popped_) pop_locked(std::min(pushed_ - popped_, t - popped_), nullptr);
    skip_mark_ = std::max(skip_mark_, t);
}

std::vector<float> SourceBuffer::wait_and_take(std::uint64_t max_frames,
                                               std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Only a wake after this point ends the wait; the count also tells it from a spurious wakeup.
    const std::uint64_t seen = wakes_;
    changed_.wait_for(lock, timeout,
                      [&] { return stopped_ || pushed_ > popped_ || wakes_ != seen; });
    std::vector<float> out;
    // After a stop, frames still buffered are not handed out.
    if (stopped_) return out;
    pop_locked(std::min(max_frames, pushed_ - popped_), &out);
    return out;
}

void SourceBuffer::wake() {
    {
        // Counting under the mutex keeps the wake from falling between a waiter's check and its
        // sleep, where it would be missed.
        std::lock_guard lock(mutex_);
        ++wakes_;
    }
    changed_.notify_all();
}

void SourceBuffer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

bool SourceBuffer::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

void StreamAligner::push(const Packet& p) {
    const std::uint32_t rate = buffer_.rate();
    const std::uint64_t n = p.stereo.size() / 2;
    std::uint64_t inserted = 0;
    std::uint64_t cut = 0;
    if (p.ticks) {
        const std::int64_t since =
            static_cast<std::int64_t>(*p.ticks) - static_cast<std::int64_t>(buffer_.start_ticks());
        // How far the packet's time lies ahead of the cursor: positive is a gap to fill with
        // silence, negative an overlap to cut.
        const std::int64_t d = frames_at(since, rate) - static_cast<std::int64_t>(cursor_);
        const std::uint64_t magnitude = static_cast<std::uint64_t>(d < 0 ? -d : d);
        std::uint64_t c = 0;
        // The first packet, a marked break or more than 200 ms off is corrected at once. Up to 40
        // ms is left alone as jitter. Between them the shift is at most 0.5% of the packet, but at
        // least one frame: 3000 frames off at 48 kHz moves a 480-frame packet by 2.
        if (p.discontinuity || !started_ || magnitude > rate / 5)
            c = magnitude;
        else if (n == 0 || magnitude <= rate / 25)
            c = 0;
        else
            c = std::min(magnitude, std::max<std::uint64_t>(1, n / 200));
        if (d > 0)
            inserted = c;
        else
            cut = std::min(n, c);
    }
    // Moves by exactly what is pushed below. A cut can't exceed the packet, so any remaining
    // overlap shows in the next packet's difference.
    cursor_ += n + inserted - cut;
    started_ = true;
    silent_ += inserted;
    // Silence goes first, since the gap lies before the packet; a cut takes the packet's head for
    // the same reason.
    if (inserted) buffer_.push_silence(inserted);
    if (cut < n) buffer_.push_audio(p.stereo.subspan(static_cast<std::size_t>(cut) * 2));
}

void StreamAligner::clock_fill(std::uint64_t now) {
    const std::uint32_t rate = buffer_.rate();
    const std::int64_t since =
        static_cast<std::int64_t>(now) - static_cast<std::int64_t>(buffer_.start_ticks());
    const std::int64_t d = frames_at(since, rate) - static_cast<std::int64_t>(cursor_);
    if (d <= static_cast<std::int64_t>(rate / 5)) return;
    // Fills up to 100 ms behind the clock, leaving room for a late packet. At 48 kHz, 12000 frames
    // behind gives 7200 of silence and leaves 4800.
    const std::uint64_t fill = static_cast<std::uint64_t>(d) - rate / 10;
    buffer_.push_silence(fill);
    cursor_ += fill;
    silent_ += fill;
    // Makes the next timed packet line up in full, as a first one does, instead of drifting slowly
    // into place.
    started_ = false;
}

}  // namespace quillex::encoding
