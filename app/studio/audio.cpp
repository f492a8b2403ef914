/*
 * Mixes two optional WAV inputs into one 48 kHz stereo file. Each input sits behind a reader that
 * holds two neighbouring source frames and a fraction between them; opening sets that state, and
 * reading an output frame moves it on. The mix opens the readers, warms up the noise filter if it
 * is wanted, and only then creates the writer and runs block by block. Errors pass up as strings,
 * and the mix also raises the shared stop flag for them.
 */
#include "app/studio/audio.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillex::studio {
namespace {

// At four bytes a frame this makes 4,294,967,248 bytes of samples, which together with a 44-byte
// header still fits a 32-bit size.
constexpr std::uint64_t kMaxFrames = 1'073'741'812;
constexpr std::size_t kBlock = platform::kNoiseFrame;

std::expected<std::optional<StereoFrame>, std::string> next_stereo_sample(AudioSourceReader& r) {
    return r.source->next();
}

using Samples = std::array<float, kBlock>;

// 480 mono samples on the 16-bit scale for the filter.
std::expected<void, std::string> read_audio_samples(AudioSourceReader& r, Samples& out) {
    for (float& sample : out) {
        auto frame = read_output_frame(r);
        if (!frame) return std::unexpected(frame.error());
        // Full scale 1.0 becomes 32768, one above the 16-bit maximum, so the upper clamp brings it
        // to 32767.
        sample = std::clamp((frame->first + frame->second) / 2 * 32768.0f, -32768.0f, 32767.0f);
    }
    return {};
}

bool ending(const AudioMixJob& job) {
    return (job.cancelled && job.cancelled->load()) || (job.stop && job.stop->load());
}

}  // namespace

// At 24 kHz the step is 0.5, so output frame 11 lies at source position 5.5: the reader seeks to
// frame 5 and starts with phase 0.5.
std::expected<AudioSourceReader, std::string> open_audio_source(const std::filesystem::path& path,
                                                                std::uint64_t s) {
    auto source = encoding::WavReader::open(path);
    if (!source) return std::unexpected(source.error());
    AudioSourceReader r;
    r.step = source->rate() / 48000.0;
    r.source.emplace(std::move(*source));
    const double position = double(s) * r.step;
    const std::uint64_t u = position > 0 ? static_cast<std::uint64_t>(std::floor(position)) : 0;
    const std::uint64_t length = r.source->frames();
    if (u > 0 && u < length)
        if (auto moved = r.source->seek_frame(u); !moved) return std::unexpected(moved.error());
    // A start at or past the end leaves both frames empty, and the reader then gives silence
    // instead of an error.
    if (u < length) {
        r.phase = std::clamp(position - double(u), 0.0, 0.9999999999999998);
        auto current = next_stereo_sample(r);
        if (!current) return std::unexpected(current.error());
        r.current = *current;
        auto next = next_stereo_sample(r);
        if (!next) return std::unexpected(next.error());
        r.next = *next;
    }
    return r;
}

std::expected<StereoFrame, std::string> read_output_frame(AudioSourceReader& r) {
    if (!r.source || !r.current) return StereoFrame{0, 0};
    const auto p = static_cast<float>(r.phase);
    StereoFrame out = *r.current;
    if (r.next) {
        out.first += (r.next->first - r.current->first) * p;
        out.second += (r.next->second - r.current->second) * p;
    }
    r.phase += r.step;
    // A step above 1 can pass several source frames per output frame: at 96 kHz the step is 2 and
    // the loop runs twice. Once the last frame has moved through current, both are empty and the
    // source is not read again.
    while (r.phase >= 1) {
        r.phase -= 1;
        r.current = r.next;
        if (r.current) {
            auto next = next_stereo_sample(r);
            if (!next) return std::unexpected(next.error());
            r.next = *next;
        } else {
            r.next.reset();
        }
    }
    return out;
}

std::expected<void, std::string> studio_audio_mix(const AudioMixJob& job) {
    auto failed = [&](std::string error) -> std::expected<void, std::string> {
        if (job.stop) job.stop->store(true);
        return std::unexpected(std::move(error));
    };
    const std::uint64_t n = job.end > job.start ? job.end - job.start : 0;
    if (n > kMaxFrames) return failed("studio_export_failed");
    const bool denoise = job.audio.denoise && job.mic && n > 0;

    AudioSourceReader mic, system;
    std::uint64_t warm = 0;
    if (job.mic) {
        std::uint64_t at = job.start;
        if (denoise) {
            // Warm-up starts on a block boundary at most 40 blocks back: start 48000 is in block
            // 100, so reading begins at block 60, frame 28800.
            const std::uint64_t w = job.start / kBlock;
            warm = std::min<std::uint64_t>(w, 40);
            at = (w - warm) * kBlock;
        }
        auto opened = open_audio_source(*job.mic, at);
        if (!opened) return failed(opened.error());
        mic = std::move(*opened);
    }
    if (job.system) {
        auto opened = open_audio_source(*job.system, job.start);
        if (!opened) return failed(opened.error());
        system = std::move(*opened);
    }
    std::unique_ptr<platform::NoiseFilter> filter;
    Samples in{}, out{};
    if (denoise) {
        auto made = job.make_filter();
        if (!made) return failed(made.error());
        filter = std::move(*made);
        // The warm-up frames and the frame holding the start; their output
        // is the filter's lag and is dropped.
        for (std::uint64_t i = 0; i <= warm && !ending(job); ++i) {
            if (auto read = read_audio_samples(mic, in); !read) return failed(read.error());
            filter->process(in, out);
        }
    }
    auto writer = encoding::WavWriter::create(job.output, 48000);
    if (!writer) return failed(writer.error());
    // Gains are decibels of amplitude: 0 gives 1, -20 gives 0.1.
    const float g_mic = std::pow(10.0f, static_cast<float>(job.audio.mic_gain) / 20.0f);
    const float g_sys = std::pow(10.0f, static_cast<float>(job.audio.system_gain) / 20.0f);

    std::uint64_t done = 0;
    bool first = true;
    while (done < n && !ending(job)) {
        // The filter returns the block before the one it is given, so the first output block here
        // holds the start frame. For start 1000 the offset is 40 and 440 samples are used; later
        // blocks begin at 0.
        const std::uint64_t offset = first && denoise ? job.start % kBlock : 0;
        const std::uint64_t length = std::min<std::uint64_t>(kBlock - offset, n - done);
        first = false;
        if (denoise) {
            if (auto read = read_audio_samples(mic, in); !read) return failed(read.error());
            filter->process(in, out);
        }
        for (std::uint64_t j = 0; j < length; ++j) {
            StereoFrame m{0, 0};
            if (denoise) {
                const float v = out[offset + j] * (1.0f / 32768.0f);
                m = {v, v};
            } else {
                auto frame = read_output_frame(mic);
                if (!frame) return failed(frame.error());
                m = *frame;
            }
            auto s = read_output_frame(system);
            if (!s) return failed(s.error());
            float left = s->first * g_sys + m.first * g_mic;
            float right = s->second * g_sys + m.second * g_mic;
            const float peak = std::isnan(std::abs(right))
                                   ? std::abs(left)
                                   : std::max(std::abs(left), std::abs(right));
            // Both channels are divided by the same peak to keep their balance: 2.0 and 1.0 become
            // 1.0 and 0.5.
            if (peak > 1) {
                left /= peak;
                right /= peak;
            }
            if (auto w = writer->write_frame(left, right); !w) return failed(w.error());
        }
        done += length;
        // The division needs n above zero, which the loop condition ensures.
        if (job.progress) job.progress(std::min(n, done) * 150 / n);
    }
    if (auto finished = writer->finish(); !finished) return failed(finished.error());
    return {};
}

}  // namespace quillex::studio
