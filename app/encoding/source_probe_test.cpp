#include "app/encoding/source_probe.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/encoding/mp4_fixture.hpp"

namespace quillex::encoding {
namespace {

using namespace testing;

class Probe : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("studio-probe-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path write(std::string_view name, const std::string& bytes) {
        const auto path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::filesystem::path folder_;
};

TEST_F(Probe, ReadsRateDurationSizeAndSound) {
    const auto path =
        write("plain.mp4",
              ftyp + box("mdat", std::string(100, 'x')) +
                  box("moov", mvhd(1000, 4000) + trak(1, "vide", 1280, 720, 15360, 61440, 120) +
                                  trak(2, "soun", 0, 0, 48000, 192000, 188)));
    auto facts = probe_source(path);
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_DOUBLE_EQ(facts->duration, 4);
    EXPECT_DOUBLE_EQ(facts->frame_rate, 30);
    EXPECT_EQ(facts->width, 1280u);
    EXPECT_EQ(facts->height, 720u);
    EXPECT_TRUE(facts->has_audio);
}

TEST_F(Probe, FallsBackToTheMovieDurationAndThirtyFrames) {
    const auto path = write(
        "movie.mp4", ftyp + box("moov", mvhd(600, 1500) + trak(1, "vide", 640, 480, 90000, 0, 0)));
    auto facts = probe_source(path);
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_DOUBLE_EQ(facts->duration, 2.5);
    EXPECT_DOUBLE_EQ(facts->frame_rate, 30);
    EXPECT_FALSE(facts->has_audio);
}

TEST_F(Probe, FragmentedFilesTakeTheirLengthFromTheFragments) {
    // 2 fragments of 25 samples, 512 ticks each at 12800 per second: 2 s at 25 fps.
    auto fragment = [](std::uint32_t base, bool durations) {
        std::string trun_body = u32(25);
        if (durations)
            for (int i = 0; i < 25; ++i) trun_body += u32(512);
        const std::string traf =
            box("traf", box("tfhd", full(0, u32(1))) + box("tfdt", full(0, u32(base))) +
                            box("trun", full(durations ? 0x100 : 0, trun_body)));
        return box("moof", box("mfhd", full(0, u32(1))) + traf) + box("mdat", "xx");
    };
    const std::string moov =
        box("moov",
            mvhd(1000, 0) + trak(1, "vide", 320, 240, 12800, 0, 0) +
                box("mvex", box("trex", full(0, u32(1) + u32(1) + u32(512) + u32(0) + u32(0)))));
    const auto path = write("frag.mp4", ftyp + moov + fragment(0, true) + fragment(12800, false));
    auto facts = probe_source(path);
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_DOUBLE_EQ(facts->duration, 2);
    EXPECT_DOUBLE_EQ(facts->frame_rate, 25);
}

TEST_F(Probe, RefusesWhatIsNotAReadableVideo) {
    const std::pair<const char*, std::string> cases[] = {
        {"sound only",
         ftyp + box("moov", mvhd(1000, 4000) + trak(2, "soun", 0, 0, 48000, 192000, 188))},
        {"zero width",
         ftyp + box("moov", mvhd(1000, 4000) + trak(1, "vide", 0, 720, 15360, 61440, 120))},
        {"no moov", ftyp + box("mdat", "data")},
        {"truncated",
         (ftyp + box("moov", mvhd(1000, 4000) + trak(1, "vide", 64, 64, 1000, 1000, 30)))
             .substr(0, 60)},
        {"not ours", "just some text that is no mp4 at all"},
        {"empty", ""},
    };
    for (const auto& [name, bytes] : cases) {
        auto facts = probe_source(write(name, bytes));
        ASSERT_FALSE(facts) << name;
        EXPECT_EQ(facts.error(), "studio_unsupported_source") << name;
    }
    EXPECT_FALSE(probe_source(folder_ / "missing.mp4"));
}

TEST_F(Probe, AFifoOrADeviceIsRefusedWithoutWaiting) {
    const std::filesystem::path fifo = folder_ / "fifo.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::filesystem::path& path : {fifo, std::filesystem::path("/dev/zero")}) {
        auto answer = std::async(std::launch::async, [&] { return probe_source(path); });
        const bool answered =
            answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!answered) {
            // Let a probe stuck in its open go, so that the test ends.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_TRUE(answered) << path;
        const auto facts = answer.get();
        ASSERT_FALSE(facts) << path;
        EXPECT_EQ(facts.error(), "studio_unsupported_source") << path;
    }
}

TEST_F(Probe, CachesUnchangedFilesAndEvictsTheOldest) {
    auto file = [&](int i) {
        return write(
            "v" + std::to_string(i) + ".mp4",
            ftyp + box("moov", mvhd(1000, 1000 + i) + trak(1, "vide", 64, 64, 1000, 1000 + i, 30)));
    };
    const auto first = file(0);
    ASSERT_TRUE(probe_source(first));
    const auto parsed = source_probe_parse_count();
    ASSERT_TRUE(probe_source(first));
    EXPECT_EQ(source_probe_parse_count(), parsed);
    // A new last-write time parses again.
    std::filesystem::last_write_time(
        first, std::filesystem::last_write_time(first) + std::chrono::seconds(5));
    ASSERT_TRUE(probe_source(first));
    EXPECT_EQ(source_probe_parse_count(), parsed + 1);
    for (int i = 1; i <= 16; ++i) ASSERT_TRUE(probe_source(file(i)));
    const auto before = source_probe_parse_count();
    ASSERT_TRUE(probe_source(first));  // evicted by the sixteen others
    EXPECT_EQ(source_probe_parse_count(), before + 1);
    ASSERT_TRUE(probe_source(folder_ / "v16.mp4"));
    EXPECT_EQ(source_probe_parse_count(), before + 1);
}

}  // namespace
}  // namespace quillex::encoding
