/*
 * Checks the audio mix by writing small WAV files with known samples, running whole jobs and
 * reading the left channel back. A fake filter that only delays its input makes sample positions
 * visible, and the last test shows that the real filter has the same one-frame delay, on which the
 * mix's warm-up depends. Some tests keep one job and change a few fields between runs.
 */
#include "app/studio/audio.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <vector>

namespace quillex::studio {
namespace {

namespace fs = std::filesystem;

// A filter with the one-frame lag of the real one that passes the signal
// unchanged, so every output sample shows which input sample it came from.
class LagFilter final : public platform::NoiseFilter {
  public:
    void process(std::span<const float, platform::kNoiseFrame> in,
                 std::span<float, platform::kNoiseFrame> out) override {
        // Output comes from the held block before the new input replaces it; the other order would
        // remove the lag. The first call gives zeros, since held_ starts cleared.
        std::copy(held_.begin(), held_.end(), out.begin());
        std::copy(in.begin(), in.end(), held_.begin());
        ++*calls;
    }
    std::array<float, platform::kNoiseFrame> held_{};
    // Points at a counter in the test, because the mix owns the filter and destroys it before the
    // count is read. It must be set before the first call.
    int* calls = nullptr;
};

class AudioMix : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time in separate folders.
        folder_ = fs::temp_directory_path() /
                  ("studio-audio-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A 16-bit stereo file whose sample i is value(i) on both channels.
    fs::path wav(std::string_view name, std::uint32_t rate, std::uint64_t frames,
                 const std::function<float(std::uint64_t)>& value) {
        const fs::path path = folder_ / name;
        auto writer = encoding::WavWriter::create(path, rate);
        EXPECT_TRUE(writer);
        for (std::uint64_t i = 0; i < frames; ++i)
            EXPECT_TRUE(writer->write_frame(value(i), value(i)));
        EXPECT_TRUE(writer->finish());
        return path;
    }
    std::vector<std::int16_t> left_samples(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::int16_t> out;
        // Samples start after the 44-byte header, and each step of 4 bytes is one stereo frame.
        // The low byte comes first: F4 01 gives 500. The unsigned casts keep a byte above 127 from
        // turning negative.
        for (std::size_t at = 44; at + 4 <= bytes.size(); at += 4)
            out.push_back(
                std::int16_t(std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8)));
        return out;
    }
    fs::path folder_;
};

// Sample i holds i as a 16-bit value (within the 16-bit range).
float ramp(std::uint64_t i) { return float(i % 30000) / 32767.0f; }

TEST_F(AudioMix, DenoisedMicrophoneStaysInStepFromItsStartFrame) {
    const fs::path mic = wav("mic.wav", 48000, 60000, ramp);
    // No full block before the start, then two of them, then a hundred, which is cut to 40.
    for (std::uint64_t start : {0ull, 1000ull, 48000ull}) {
        int calls = 0;
        AudioMixJob job;
        job.mic = mic;
        job.start = start;
        job.end = start + 2000;
        job.audio.denoise = true;
        job.output = folder_ / "mix.wav";
        job.make_filter =
            [&]() -> std::expected<std::unique_ptr<platform::NoiseFilter>, std::string> {
            auto f = std::make_unique<LagFilter>();
            f->calls = &calls;
            return f;
        };
        ASSERT_TRUE(studio_audio_mix(job));
        const auto samples = left_samples(job.output);
        ASSERT_EQ(samples.size(), 2000u);
        // With start 1000 the first block gives 440 samples, so 439 and 440 lie on the two sides
        // of the first block change.
        for (std::size_t j :
             {std::size_t(0), std::size_t(439), std::size_t(440), std::size_t(1999)})
            EXPECT_NEAR(samples[j], double((start + j) % 30000), 1.0) << start << " " << j;
        // Warm-up: at most 40 frames before the one that holds the start.
        const std::uint64_t w = start / 480;
        const int warm = int(std::min<std::uint64_t>(w, 40));
        // Rounded up: start 1000 needs 40 + 2000 samples, so 5 blocks; 2 warm-up calls and the one
        // for the start block bring the count to 8.
        const int blocks = int((start % 480 + 2000 + 479) / 480);
        EXPECT_EQ(calls, warm + 1 + blocks) << start;
    }
}

TEST_F(AudioMix, ResamplesGainsAndHoldsThePeakAtFullScale) {
    // 24 kHz: every second output frame lies halfway between two source frames.
    const fs::path mic =
        wav("mic.wav", 24000, 100, [](std::uint64_t i) { return float(i * 100) / 32767.0f; });
    const fs::path loud = wav("loud.wav", 48000, 100, [](std::uint64_t) { return 1.0f; });
    AudioMixJob job;
    job.mic = mic;
    job.start = 10;
    job.end = 20;
    job.output = folder_ / "mix.wav";
    ASSERT_TRUE(studio_audio_mix(job));
    auto samples = left_samples(job.output);
    ASSERT_EQ(samples.size(), 10u);
    EXPECT_NEAR(samples[0], 500, 1);  // output 10 = source 5
    EXPECT_NEAR(samples[1], 550, 1);  // halfway to source 6

    job.system = loud;
    job.mic = loud;
    ASSERT_TRUE(studio_audio_mix(job));
    samples = left_samples(job.output);
    EXPECT_EQ(samples[0], 32767);  // 2.0 brought back to 1.0

    job.mic.reset();
    job.audio.system_gain = -30;
    ASSERT_TRUE(studio_audio_mix(job));
    // A gain of -30 dB is a factor of about 0.0316, so full scale falls to about 1036.
    EXPECT_NEAR(left_samples(job.output)[0], 32767 * std::pow(10.0, -1.5), 2);
}

TEST_F(AudioMix, ShortFilesFallSilentAndEmptySpansWriteOnlyTheHeader) {
    const fs::path mic = wav("mic.wav", 48000, 50, [](std::uint64_t) { return 0.5f; });
    AudioMixJob job;
    job.mic = mic;
    // The file ends at frame 50, so the first ten output frames carry sound and the last ten are
    // silent.
    job.start = 40;
    job.end = 60;
    job.output = folder_ / "mix.wav";
    ASSERT_TRUE(studio_audio_mix(job));
    const auto samples = left_samples(job.output);
    ASSERT_EQ(samples.size(), 20u);
    EXPECT_NEAR(samples[5], 16384, 1);
    EXPECT_EQ(samples[15], 0);

    job.start = job.end = 10;
    ASSERT_TRUE(studio_audio_mix(job));
    EXPECT_EQ(fs::file_size(job.output), 44u);

    // This far past the end the reader opens without seeking, and the span still gets its ten
    // frames, all zero.
    job.start = 100000;
    job.end = 100010;
    ASSERT_TRUE(studio_audio_mix(job));
    EXPECT_EQ(left_samples(job.output), std::vector<std::int16_t>(10, 0));
}

TEST_F(AudioMix, BadSideFilesFailAndRaiseTheStopFlag) {
    std::ofstream(folder_ / "bad.wav") << "not a wav file at all, just text";
    std::atomic<bool> stop{false};
    AudioMixJob job;
    job.mic = folder_ / "bad.wav";
    job.end = 10;
    job.output = folder_ / "mix.wav";
    job.stop = &stop;
    auto mixed = studio_audio_mix(job);
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error(), "studio_export_failed");
    EXPECT_TRUE(stop);

    // Cleared so that the next failure has to raise it itself.
    stop = false;
    job.mic = folder_ / "missing.wav";
    EXPECT_FALSE(studio_audio_mix(job));
    EXPECT_TRUE(stop);

    stop = false;
    job.mic.reset();
    // Above the frame limit, which is checked before the output is created.
    job.end = 2'000'000'000;
    EXPECT_FALSE(studio_audio_mix(job));
}

TEST(NoiseFilter, TheSpeexFilterLagsOneFrame) {
    auto filter = platform::create_noise_filter();
    ASSERT_TRUE(filter) << filter.error();
    std::array<float, platform::kNoiseFrame> in{}, out{};
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = 8000.0f * std::sin(float(i) * 0.2f);
    // Ones beforehand show that the first call really writes zeros and does not leave the buffer
    // alone.
    out.fill(1);
    (*filter)->process(in, out);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0; }));
    (*filter)->process(in, out);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return v != 0; }));
}

}  // namespace
}  // namespace quillex::studio
