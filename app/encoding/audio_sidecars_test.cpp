/*
 * Checks the joining of per-segment WAV sidecars from the smallest step up: the availability text,
 * the join of parts, the wrappers that gather a recording's or a take's segments, and the reading
 * back of the result. Inputs are tiny WAV files built in a temporary folder, so expected sizes and
 * samples can be worked out by hand. The cases on saved sidecars share a two-segment fixture, and
 * some change its files between calls, so their steps depend on order. A join with nothing to do
 * still succeeds, and is told from a real one by the files it leaves.
 */
#include "app/encoding/audio_sidecars.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/encoding/audio_pipes.hpp"
#include "app/encoding/wav_fixture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::encoding {
namespace {

using platform::testing::ScopedTempDir;

// A 16-bit PCM WAV file of `channels` holding `samples` as they are.
std::string wav_bytes(std::uint32_t rate, std::uint16_t channels,
                      const std::vector<std::int16_t>& samples) {
    // Samples go in low byte first, as WAV stores them; the unsigned copy keeps the shift free of
    // sign bits, so -2 becomes FE FF.
    std::string data;
    for (std::int16_t s : samples) {
        const auto v = static_cast<std::uint16_t>(s);
        data += static_cast<char>(v & 0xFF);
        data += static_cast<char>(v >> 8);
    }
    return testing::wav_file(rate, channels, data);
}

// Takes what follows a 44-byte header as 16-bit samples. The input must have at least 44 bytes, or
// the unsigned subtraction wraps to a huge size.
std::vector<std::int16_t> wav_samples(const std::string& bytes) {
    std::vector<std::int16_t> out((bytes.size() - 44) / 2);
    std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
    return out;
}

TEST(AvailabilityReader, FormsAndErrors) {
    EXPECT_EQ(audio_availability_read(R"({"system":true,"mic":false,"x":1})"),
              (Availability{false, true}));
    // The array form gives the values by position, mic first.
    EXPECT_EQ(audio_availability_read("[true,false]"), (Availability{true, false}));
    EXPECT_EQ(audio_availability_read(R"({"mic":true})").error(), "missing field `system`");
    // A repeated key is an error even when both values agree.
    EXPECT_FALSE(audio_availability_read(R"({"mic":true,"mic":true,"system":true})"));
    EXPECT_FALSE(audio_availability_read("[true]"));
    EXPECT_EQ(write_audio_availability({true, false}), R"({"mic":true,"system":false})");
}

TEST(JoinSidecars, ResamplesHoldsLastFrameThenSilence) {
    ScopedTempDir dir;
    // 1.0 s of a mono 44.1 kHz ramp for a 1.5 s segment.
    std::vector<std::int16_t> ramp(44100);
    // The ramp ends at 44099 % 20000 = 4099, far from zero, so a held last frame can't be mistaken
    // for silence.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i % 20000);
    dir.write("a.wav", wav_bytes(44100, 1, ramp));
    // 48 kHz stereo: frames are kept one for one.
    dir.write("b.wav", wav_bytes(48000, 2, {32767, -32768, 100, -100}));
    ASSERT_TRUE(
        join_audio_sidecar_segments({{dir / "a.wav", 72000}, {dir / "b.wav", 3}}, dir / "out.wav"));
    const auto out = wav_samples(dir.read("out.wav"));
    ASSERT_EQ(out.size(), (72000u + 3) * 2);
    // Reading divides by 32768 and writing multiplies by 32767, so 4099 becomes 4098.87 and rounds
    // back to 4099.
    const auto last = static_cast<std::int16_t>(std::lround(((44099 % 20000) / 32768.0) * 32767));
    // Output frame 47999 lies at source position 47999 * 44100 / 48000 = 44099.08, just past the
    // last source frame, so it already holds that frame. Frame 48000 still holds it, and silence
    // starts at 48001.
    EXPECT_EQ(out[47999 * 2], last);
    EXPECT_EQ(out[48000 * 2], last);
    EXPECT_EQ(out[48000 * 2 + 1], last) << "mono feeds both sides";
    EXPECT_EQ(out[48001 * 2], 0);
    EXPECT_EQ(out[71999 * 2], 0);
    // The second part starts after 72000 * 2 samples. The two scales turn full-scale 32767 into
    // 32766 and -32768 into -32767, while 100 survives rounding. Its third frame has no source and
    // is silent at once.
    EXPECT_EQ(std::vector<std::int16_t>(out.begin() + 144000, out.end()),
              (std::vector<std::int16_t>{32766, -32767, 100, -100, 0, 0}));

    // Three channels are refused with an error rather than mixed down.
    dir.write("bad.wav", wav_bytes(48000, 3, {1, 2, 3}));
    EXPECT_EQ(join_audio_sidecar_segments({{dir / "bad.wav", 1}}, dir / "x.wav"),
              std::unexpected(std::string("studio_export_failed")));
}

class SavedSidecars : public ::testing::Test {
  protected:
    ScopedTempDir dir;
    // Built from `dir`, so it must stay declared after it. At 48 kHz the durations come to 24000
    // and 12000 frames.
    std::vector<RecordedSegment> segments{{dir / "rec/clip-segment-0.mp4", 0.5},
                                          {dir / "rec/clip-segment-1.mp4", 0.25}};
    void sidecar(std::size_t segment, std::string_view suffix, const std::string& bytes) {
        const auto path = audio_sidecar_path(segments[segment].path, suffix);
        std::filesystem::create_directories(path.parent_path());
        dir.write(std::filesystem::relative(path, dir.path()).string(), bytes);
    }
};

TEST_F(SavedSidecars, OnlyTheClaimedSourceIsJoined) {
    for (std::size_t s = 0; s < 2; ++s) {
        sidecar(s, "sources.json", R"({"mic":false,"system":true})");
        // A single frame per segment is enough: the joined length follows from the durations, with
        // silence filling the rest.
        sidecar(s, "system.wav", wav_bytes(48000, 2, {1000, 1000}));
    }
    const auto data = dir / "recording-data/abc";
    ASSERT_TRUE(write_recording_audio_sidecars(segments, data));
    EXPECT_EQ(dir.read("recording-data/abc/audio-sources.json"), R"({"mic":false,"system":true})");
    // 36000 frames of 4 bytes each after the header, 144044 bytes in all.
    EXPECT_EQ(dir.read("recording-data/abc/system.wav").size(), 44u + (24000 + 12000) * 4);
    EXPECT_FALSE(std::filesystem::exists(data / "mic.wav"));
    EXPECT_EQ(read_audio_sources_json(data), (AudioSourcePaths{std::nullopt, data / "system.wav"}));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(data)) ++entries;
    EXPECT_EQ(entries, 2u) << "the temporary folder is gone";
}

// A take whose segments lost their heads gets their sound cut alike, as
// sidecars of its own: each segment's sound from its head on, as long as
// what the take kept of it.
TEST_F(SavedSidecars, ACutTakeKeepsEachSegmentsSoundFromItsHead) {
    // 48 kHz stereo: frame i of segment s holds s * 1000 + i on both sides.
    for (std::size_t s = 0; s < 2; ++s) {
        std::vector<std::int16_t> frames;
        for (int i = 0; i < 10; ++i)
            frames.insert(frames.end(), 2, static_cast<std::int16_t>(s * 1000 + i));
        sidecar(s, "sources.json", R"({"mic":false,"system":true})");
        sidecar(s, "system.wav", wav_bytes(48000, 2, frames));
    }
    // Segment 0 keeps 4 frames after a head of 3, segment 1 keeps 5 after 2.
    std::vector<RecordedSegment> cut = {{segments[0].path, 4 / 48000.0, 3 / 48000.0},
                                        {segments[1].path, 5 / 48000.0, 2 / 48000.0}};
    const auto take = dir / "rec/clip.mp4";
    // A leftover for a source the new join doesn't have; it must be gone afterwards, or the take
    // would seem to own a microphone track.
    dir.write("rec/studio-audio/clip.mp4.mic.wav", "left from an earlier take");
    ASSERT_TRUE(write_take_audio_sidecars(cut, take));
    EXPECT_TRUE(has_audio_sidecars(take));
    EXPECT_EQ(dir.read("rec/studio-audio/clip.mp4.sources.json"), R"({"mic":false,"system":true})");
    EXPECT_FALSE(std::filesystem::exists(audio_sidecar_path(take, "mic.wav")));
    std::vector<std::int16_t> left;
    const auto out = wav_samples(dir.read("rec/studio-audio/clip.mp4.system.wav"));
    // Both sides hold the same value, so the left one of each frame is enough.
    for (std::size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
    // Segment 0 gives frames 3 to 6 and segment 1 frames 2 to 6, with no gap at the seam. Values
    // this small come through the scaling unchanged.
    EXPECT_EQ(left, (std::vector<std::int16_t>{3, 4, 5, 6, 1002, 1003, 1004, 1005, 1006}));

    // Nothing to join leaves nothing of the take's own.
    sidecar(0, "sources.json", R"({"mic":true,"system":true})");
    // Segment 0 now claims a microphone it has no file for, which calls off the join; the call
    // still succeeds and removes the sidecars written above.
    ASSERT_TRUE(write_take_audio_sidecars(cut, take));
    EXPECT_FALSE(has_audio_sidecars(take));
    EXPECT_FALSE(std::filesystem::exists(audio_sidecar_path(take, "system.wav")));
}

TEST_F(SavedSidecars, AHeaderOnlyOrMissingSourceJoinsNothing) {
    // No sources.json here: the WAV files alone have to show what each segment holds.
    sidecar(0, "mic.wav", wav_bytes(48000, 2, {1, 1}));
    sidecar(1, "mic.wav", wav_bytes(48000, 2, {}));  // 44 bytes: unusable
    const auto data = dir / "recording-data/x";
    ASSERT_TRUE(write_recording_audio_sidecars(segments, data));
    EXPECT_FALSE(std::filesystem::exists(data));

    sidecar(1, "mic.wav", wav_bytes(48000, 2, {1, 1}));
    sidecar(0, "sources.json", R"({"mic":true,"system":true})");
    ASSERT_TRUE(write_recording_audio_sidecars(segments, data));
    EXPECT_FALSE(std::filesystem::exists(data)) << "a claimed source without files";

    // Unreadable JSON is a failure, unlike a claim without its file, which only means nothing is
    // joined.
    sidecar(0, "sources.json", "{");
    EXPECT_FALSE(write_recording_audio_sidecars(segments, data));
}

TEST_F(SavedSidecars, SegmentsAreProbedOnlyWhenASidecarIsThere) {
    std::vector<std::filesystem::path> paths{segments[0].path, segments[1].path};
    int probes = 0;
    const auto unreadable = [&](const std::filesystem::path&) -> Result<double> {
        ++probes;
        return std::unexpected(std::string("moov box missing"));
    };
    const auto data = dir / "recording-data/p";
    // Without separate audio nothing is probed, so nothing can fail.
    EXPECT_TRUE(write_recording_audio_sidecars(paths, unreadable, data));
    EXPECT_EQ(probes, 0);

    for (std::size_t s = 0; s < 2; ++s) {
        sidecar(s, "sources.json", R"({"mic":true,"system":false})");
        sidecar(s, "mic.wav", wav_bytes(48000, 2, {1000, 1000}));
    }
    // The probe's own error comes back unchanged, and the data folder has not been created by
    // then.
    EXPECT_EQ(write_recording_audio_sidecars(paths, unreadable, data),
              std::unexpected(std::string("moov box missing")));
    EXPECT_FALSE(std::filesystem::exists(data));

    const auto lengths = [&](const std::filesystem::path& p) -> Result<double> {
        return p == segments[0].path ? 0.5 : 0.25;
    };
    ASSERT_TRUE(write_recording_audio_sidecars(paths, lengths, data));
    EXPECT_EQ(dir.read("recording-data/p/mic.wav").size(), 44u + (24000 + 12000) * 4);
}

TEST(ReadAudioSources, AClaimWithoutItsFileGivesNone) {
    ScopedTempDir dir;
    dir.write("audio-sources.json", R"({"mic":true,"system":true})");
    dir.write("mic.wav", "x");
    // One missing file voids the whole claim: mic.wav exists, yet it is not reported either. The
    // one-byte files show that their content is not checked here.
    EXPECT_EQ(read_audio_sources_json(dir.path()), AudioSourcePaths{});
    dir.write("system.wav", "x");
    EXPECT_EQ(read_audio_sources_json(dir.path()),
              (AudioSourcePaths{dir / "mic.wav", dir / "system.wav"}));
}

}  // namespace
}  // namespace quillex::encoding
