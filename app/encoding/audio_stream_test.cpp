#include "app/encoding/audio_stream.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace quillex::encoding {
namespace {

TEST(ChannelMatrix, LayoutsAndNormalisation) {
    using M = std::vector<std::pair<float, float>>;
    EXPECT_EQ(channel_matrix(1, 0), (M{{1, 1}}));
    EXPECT_EQ(channel_matrix(2, 0x3), (M{{1, 0}, {0, 1}}));
    // 5.1: FL FR FC LFE BL BR; sums 1 + 0.7071 + 0.7071 per side.
    const M surround = channel_matrix(6, 0);
    const float m = 1 + 2 * 0.70710677f;
    ASSERT_EQ(surround.size(), 6u);
    EXPECT_FLOAT_EQ(surround[0].first, 1 / m);
    EXPECT_FLOAT_EQ(surround[0].second, 0);
    EXPECT_FLOAT_EQ(surround[2].first, 0.70710677f / m);
    EXPECT_FLOAT_EQ(surround[2].second, 0.70710677f / m);
    EXPECT_EQ(surround[3], (std::pair<float, float>{0, 0}));
    EXPECT_FLOAT_EQ(surround[5].second, 0.70710677f / m);
    // A channel with no speaker bit left feeds both sides.
    const M odd = channel_matrix(3, 0x3);
    EXPECT_FLOAT_EQ(odd[2].first, odd[2].second);
    // A server that names the positions out of WAVE order.
    const int alsa_order[] = {0, 1, 4, 5, 2, 3};
    EXPECT_EQ(channel_matrix_for_speakers(alsa_order)[2], surround[4]);
}

TEST(ConvertPacket, SampleTypesAndWholeFrames) {
    EXPECT_EQ(mix_sample_type(1, 24), MixSampleType::int24);
    EXPECT_EQ(mix_sample_type(1, 32), MixSampleType::int32);
    EXPECT_FALSE(mix_sample_type(3, 16));
    EXPECT_FALSE(mix_sample_type(2, 16));

    const std::uint8_t int16[] = {0x00, 0x80, 0x00, 0x40, 0x11};  // -1, 0.5, a stray byte
    std::vector<float> out;
    convert_packet(int16, MixSampleType::int16, channel_matrix(2, 0), out);
    EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.5f}));

    const std::uint8_t int24[] = {0xFF, 0xFF, 0xFF};  // -1 / 8388608, mono
    out.clear();
    convert_packet(int24, MixSampleType::int24, channel_matrix(1, 0), out);
    EXPECT_EQ(out, (std::vector<float>{-1.0f / 8388608, -1.0f / 8388608}));

    float f[2] = {0.25f, -0.75f};
    std::uint8_t bytes[8];
    std::memcpy(bytes, f, 8);
    out.clear();
    convert_packet(bytes, MixSampleType::float32, channel_matrix(2, 0), out);
    EXPECT_EQ(out, (std::vector<float>{0.25f, -0.75f}));
}

// One 48 kHz source whose stream started at tick 0; packets of 480 frames.
class Alignment : public ::testing::Test {
  protected:
    static constexpr std::uint64_t kStart = 1'000'000'000;
    SourceBuffer buffer{48000, kStart};
    StreamAligner aligner{buffer};
    std::vector<float> packet = std::vector<float>(960, 0.5f);

    // The packet whose first frame lies `offset_ms` after where the stream
    // so far ends.
    void push_at_offset(std::int64_t offset_ms) {
        // Rounded up, so the packet's first frame is exactly that position.
        const auto at = (static_cast<std::int64_t>(aligner.cursor()) * 10'000'000 + 47999) / 48000 +
                        offset_ms * 10'000;
        aligner.push({packet, kStart + static_cast<std::uint64_t>(at), false});
    }
};

TEST_F(Alignment, LateAndEarlyPackets) {
    push_at_offset(1000);  // the first packet: its whole lateness as silence
    EXPECT_EQ(aligner.silent_frames(), 48000u);
    EXPECT_EQ(aligner.cursor(), 48480u);
    struct Case {
        std::int64_t offset_ms;
        std::uint64_t inserted;
        std::uint64_t cut;
    };
    const Case cases[] = {
        {30, 0, 0},                       // within 40 ms: left alone
        {100, 2, 0},                      // drift: at most 0.5 % of the packet
        {300, 14400, 0},                  // beyond 200 ms: all at once
        {-100, 0, 2},    {-300, 0, 480},  // the whole packet
    };
    for (const Case& c : cases) {
        const std::uint64_t silent = aligner.silent_frames();
        const std::uint64_t cursor = aligner.cursor();
        const std::uint64_t buffered = buffer.buffered();
        push_at_offset(c.offset_ms);
        EXPECT_EQ(aligner.silent_frames() - silent, c.inserted) << c.offset_ms;
        EXPECT_EQ(aligner.cursor() - cursor, 480 + c.inserted - c.cut) << c.offset_ms;
        EXPECT_EQ(buffer.buffered() - buffered, 480 + c.inserted - c.cut) << c.offset_ms;
    }
}

TEST_F(Alignment, ClockFillKeepsASilentSourceBehindTheClock) {
    aligner.clock_fill(kStart + 1'000'000);  // 100 ms: nothing yet
    EXPECT_EQ(aligner.cursor(), 0u);
    aligner.clock_fill(kStart + 10'000'000);  // 1 s: filled to 100 ms behind
    EXPECT_EQ(aligner.cursor(), 48000u - 4800u);
    EXPECT_EQ(aligner.silent_frames(), 43200u);
    // The next packet is placed at its own time again.
    aligner.push({packet, kStart + 10'000'000, false});
    EXPECT_EQ(aligner.cursor(), 48000u + 480u);
    // Unknown packet times get no correction.
    aligner.push({packet, std::nullopt, false});
    EXPECT_EQ(aligner.cursor(), 48960u);
}

TEST(SourceBuffer, RunsSkipMarkAndOverflow) {
    SourceBuffer b(10, 0);  // 10 Hz: 80 frames of sound at most
    b.push_silence(5);
    std::vector<float> sound(2 * 10, 0.25f);
    b.push_audio(sound);
    std::vector<float> out;
    b.pop(7, &out);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(b.buffered(), 8u);

    // Positions below the mark are dropped, now and when they arrive later.
    b.align_to(20);
    EXPECT_EQ(b.buffered(), 0u);
    EXPECT_EQ(b.popped(), 15u);
    b.push_silence(3);
    b.push_audio(sound);  // positions 18..27: two frames remain
    EXPECT_EQ(b.buffered(), 8u);

    // More than 8 s of sound: the oldest is dropped and counted; silence at
    // the front goes uncounted.
    SourceBuffer full(10, 0);
    full.push_silence(4);
    full.push_audio(std::vector<float>(2 * 90, 1.0f));
    EXPECT_EQ(full.dropped_on_overflow(), 10u);
    EXPECT_EQ(full.buffered(), 80u);
}

TEST(SourceBuffer, WaitingWriterSeesDataOrStop) {
    SourceBuffer b(48000, 0);
    EXPECT_TRUE(b.wait_and_take(4800, std::chrono::milliseconds(1)).empty());
    b.push_audio(std::vector<float>(2 * 6000, 0.1f));
    EXPECT_EQ(b.wait_and_take(4800, std::chrono::milliseconds(1)).size(), 9600u);
    b.stop();
    EXPECT_TRUE(b.wait_and_take(4800, std::chrono::seconds(5)).empty());
    EXPECT_TRUE(b.stopped());
}

TEST(Resampler, LinearAcrossPackets) {
    Resampler r(2.0);  // a 96 kHz device for a 48 kHz stream
    std::vector<float> out;
    r.process(std::vector<float>{0, 0, 1, 1, 2, 2, 3, 3}, out);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 2, 2}));
    out.clear();
    r.process(std::vector<float>{4, 4, 5, 5, 6, 6}, out);
    EXPECT_EQ(out, (std::vector<float>{4, 4}));
}

}  // namespace
}  // namespace quillex::encoding
