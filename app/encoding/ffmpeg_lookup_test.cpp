/*
 * Drives FfmpegLookup with a map as environment, a clock moved by hand and a temporary folder, so
 * order and expiry are checked without waiting. Tests of expiry keep one lookup across calls,
 * while the test of order builds a new one for each question.
 */
#include "app/encoding/ffmpeg_lookup.hpp"

#include <gtest/gtest.h>

#include "platform/testing/fake_clock.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::encoding {
namespace {

using platform::testing::FakeClock;
using platform::testing::ScopedTempDir;

class FfmpegLookupTest : public ::testing::Test {
  protected:
    ScopedTempDir dir;
    FakeClock clock;
    std::map<std::string, std::string, std::less<>> env;

    // The lambda reads env through this, so a change to the map is seen by the next find() of a
    // lookup already built.
    FfmpegLookup lookup() {
        return FfmpegLookup(
            [this](std::string_view name) -> std::optional<std::string> {
                auto it = env.find(name);
                if (it == env.end()) return std::nullopt;
                return it->second;
            },
            clock, dir / "app");
    }
};

TEST_F(FfmpegLookupTest, OverrideWinsWithoutTouchingTheCache) {
    const auto any = dir.write("tools/any-name", "x");
    env["QUILLEX_FFMPEG"] = any.string();
    env["PATH"] = (dir / "bin").string();
    auto l = lookup();
    EXPECT_EQ(l.find(), any);
    env["QUILLEX_FFMPEG"] = (dir / "tools").string();  // a folder: ignored
    // With the override ignored and bin/ffmpeg not written yet, this search stores the miss that
    // the next steps age.
    EXPECT_FALSE(l.find());
    const auto on_path = dir.write("bin/ffmpeg", "x");
    clock.advance(std::chrono::seconds(4));
    EXPECT_FALSE(l.find()) << "the miss is kept for 5 s";
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(l.find(), on_path);
}

TEST_F(FfmpegLookupTest, OnlyAbsoluteCandidatesInOrder) {
    // A relative or empty PATH entry would resolve against the working folder.
    env["PATH"] = "::relative:" + (dir / "late").string() + ":" + (dir / "early").string();
    const auto late = dir.write("late/ffmpeg", "x");
    dir.write("early/ffmpeg", "x");
    // Both PATH files exist, so the answer shows that the entry listed first wins.
    EXPECT_EQ(lookup().find(), late);
    const auto resources = dir.write("app/resources/ffmpeg", "x");
    // A new lookup has nothing remembered, so the file just written is found without moving the
    // clock.
    EXPECT_EQ(lookup().find(), resources);
    const auto beside = dir.write("app/ffmpeg", "x");
    EXPECT_EQ(lookup().find(), beside);
    std::filesystem::create_directories(dir / "dir/ffmpeg");
    env.erase("PATH");
    env["QUILLEX_FFMPEG"] = "";
    EXPECT_EQ(lookup().find(), beside) << "an empty override is ignored";
}

TEST_F(FfmpegLookupTest, CachedHitIsCheckedAndRenewedAfter30Seconds) {
    env["PATH"] = (dir / "b").string() + ":" + (dir / "c").string();
    const auto c = dir.write("c/ffmpeg", "x");
    auto l = lookup();
    EXPECT_EQ(l.find(), c);
    // "b" comes before "c" in PATH, so an answer of "c" at 29 s can come from the cache alone.
    const auto b = dir.write("b/ffmpeg", "x");
    clock.advance(std::chrono::seconds(29));
    EXPECT_EQ(l.find(), c) << "a fresh hit is reused";
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(l.find(), b) << "30 s later the search runs again";
    // The clock stands still from here on: the missing file, not its age, causes the new search.
    std::filesystem::remove(b);
    EXPECT_EQ(l.find(), c) << "a vanished file is searched afresh at once";
    std::filesystem::remove(c);
    EXPECT_FALSE(l.available());
}

}  // namespace
}  // namespace quillex::encoding
