/*
 * Checks the source probes against small files the tests build byte by byte, and against real
 * FFmpeg runs where box bytes alone cannot settle the answer. Most inputs are put together from
 * the box and WAV fixtures, written to a temporary folder and handed to a probe, whose facts are
 * compared with numbers worked out from the same ticks and sample counts. Tests that could block
 * on a FIFO go through a time-limited helper of the fixture class. The cache tests read a
 * process-wide parse counter, so they compare differences between two readings and not absolute
 * values. The FFmpeg tests need an FFmpeg that the lookup can find and that can encode with
 * libx264.
 */
#include "app/encoding/source_probe.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/encoding/mp4_fixture.hpp"
#include "app/encoding/wav_fixture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::encoding {
namespace {

using namespace testing;

// Gives each test its own folder, made before the body runs and removed with all its content
// afterwards. Links and FIFOs made inside it go with it, so a test has nothing to clean up itself.
class Probe : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart, and the test's name
        // keeps the tests of one process apart. Without both, one test's TearDown could remove
        // files another is still reading.
        folder_ = std::filesystem::temp_directory_path() /
                  ("studio-probe-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path write(std::string_view name, const std::string& bytes) {
        const auto path = folder_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the returned path names a complete file. An existing file of the same name is replaced.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // What `read` answers, which must come within 20 s; a reader stuck in
    // the open of the FIFO at `fifo` is let go, so that the test ends.
    template <class Read>
    static auto answered_at_once(const std::filesystem::path& fifo, Read read,
                                 const std::string& what) {
        // The read gets a thread of its own, because a blocked open cannot be given up from the
        // thread that is stuck in it.
        auto answer = std::async(std::launch::async, read);
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << what << ": the open waited for a writer";
            // Opening the write end lets a reader blocked in open go on, and closing it at once
            // gives that reader end of file. With O_NONBLOCK this open fails instead of blocking
            // when nobody has the FIFO open for reading, which is why a negative result is
            // accepted.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        // This waits without a limit, as the future's destructor would too, so the reader must
        // have been let go before. A late answer is still returned, and the failure is already
        // recorded.
        return answer.get();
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
    // The picture track has 61440 ticks at 15360 per second, so 4 s, and its 120 samples over 4 s
    // make 30 frames per second.
    EXPECT_DOUBLE_EQ(facts->duration, 4);
    EXPECT_DOUBLE_EQ(facts->frame_rate, 30);
    EXPECT_EQ(facts->width, 1280u);
    EXPECT_EQ(facts->height, 720u);
    EXPECT_TRUE(facts->has_audio);
}

// A video the box probe reads needs no FFmpeg run: its length is its video
// track's (4 s here, where the movie header and FFmpeg say 6 s) and its size
// the track header's.
TEST_F(Probe, AMediaProbeOfAReadableVideoTakesTheBoxProbe) {
    const auto path =
        write("boxes.mp4",
              ftyp + box("moov", mvhd(1000, 6000) + trak(1, "vide", 1280, 720, 15360, 61440, 120)));
    auto probe = probe_media(path, MediaKind::video);
    ASSERT_TRUE(probe) << probe.error();
    // An exact comparison works because 61440 / 15360 is exactly 4. A length of 6 here would mean
    // the movie header, 6000 / 1000, had been taken.
    EXPECT_EQ(*probe, (MediaProbe{4, 1280, 720}));
}

TEST_F(Probe, FallsBackToTheMovieDurationAndThirtyFrames) {
    // The track gives no length and no samples, so the length must come from the movie header:
    // 1500 / 600 = 2.5 s. With no samples to count, the rate stays at the default of 30 in
    // SourceFacts.
    const auto path = write(
        "movie.mp4", ftyp + box("moov", mvhd(600, 1500) + trak(1, "vide", 640, 480, 90000, 0, 0)));
    auto facts = probe_source(path);
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_DOUBLE_EQ(facts->duration, 2.5);
    EXPECT_DOUBLE_EQ(facts->frame_rate, 30);
    EXPECT_FALSE(facts->has_audio);
}

// All ones is "unknown" only in the width of the header's own field.
TEST_F(Probe, AnUnknownDurationIsAllOnesOfItsOwnWidth) {
    // Builds a version 1 media header: the top byte of the first word is the version, 16 zero
    // bytes stand for two 64-bit times, and the duration is 64 bits wide, written high word first.
    // The timescale stays at 32 bits.
    auto mdhd_v1 = [](std::uint32_t timescale, std::uint64_t duration) {
        return box("mdhd", full(0x01000000, std::string(16, '\0') + u32(timescale) +
                                                u32(std::uint32_t(duration >> 32)) +
                                                u32(std::uint32_t(duration)) + u32(0)));
    };
    // The sample table adds up to 30 x 1000 ticks, which is 30 s at 1000 per second. The rows with
    // an unknown header length still expect 2.5 s, so they also show that the movie's length is
    // preferred to that sum.
    auto track = [](const std::string& header) {
        return box("trak",
                   tkhd(1, 640, 480) + box("mdia", header + hdlr("vide") +
                                                       box("minf", box("stbl", stts(30, 1000)))));
    };
    // The same number, 2^32 - 1, is unknown in the 32-bit field but a real length in the 64-bit
    // one, where it gives 4294967295 / 1000 = 4294967.295 s. In the 64-bit field only 2^64 - 1
    // counts as unknown.
    const struct {
        std::string header;
        double duration;  // the movie's 2.5 s when the track's is unknown
    } cases[] = {
        {mdhd(1000, 0xFFFFFFFFu), 2.5},
        {mdhd_v1(1000, 0xFFFFFFFFull), 4294967.295},
        {mdhd_v1(1000, ~0ull), 2.5},
        {mdhd_v1(1000, 30000), 30},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto path = write("unknown-" + std::to_string(n++) + ".mp4",
                                ftyp + box("moov", mvhd(600, 1500) + track(c.header)));
        auto facts = probe_source(path);
        ASSERT_TRUE(facts) << facts.error();
        EXPECT_DOUBLE_EQ(facts->duration, c.duration) << n;
    }
    // The movie header knows no such difference: 2^32 - 1 is unknown there
    // in either width, and a file with no other length is no source.
    const std::string mvhd_v1 =
        box("mvhd", full(0x01000000, std::string(16, '\0') + u32(1000) + u32(0) + u32(0xFFFFFFFFu) +
                                         std::string(80, '\0')));
    // The track's own length is unknown as well, so neither header can supply one.
    const auto movie_unknown =
        write("movie-unknown.mp4", ftyp + box("moov", mvhd_v1 + track(mdhd(1000, 0xFFFFFFFFu))));
    EXPECT_FALSE(probe_source(movie_unknown));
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
    // Both the movie and the track give a length of 0, as fragmented files may, so the fragments
    // are the only source left. The trex words are the track id, the sample description index,
    // then the default duration of 512 ticks, size and flags.
    const std::string moov =
        box("moov",
            mvhd(1000, 0) + trak(1, "vide", 320, 240, 12800, 0, 0) +
                box("mvex", box("trex", full(0, u32(1) + u32(1) + u32(512) + u32(0) + u32(0)))));
    // The first fragment starts at 0 and lists its durations. The second starts at 12800, exactly
    // where 25 x 512 ticks end, and relies on the default. Ignoring either way of giving durations
    // would lose one of the two seconds.
    const auto path = write("frag.mp4", ftyp + moov + fragment(0, true) + fragment(12800, false));
    auto facts = probe_source(path);
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_DOUBLE_EQ(facts->duration, 2);
    EXPECT_DOUBLE_EQ(facts->frame_rate, 25);
}

TEST_F(Probe, RefusesWhatIsNotAReadableVideo) {
    // Each row fails for a different reason, yet all must give the same error code. The truncated
    // row keeps 60 bytes, fewer than its movie header alone needs, so the moov claims more than
    // the file holds.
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
    // The FIFO has no writer, so a plain open for reading would block. /dev/zero opens at once but
    // has no end, so a reader that looked for one would not stop.
    for (const std::filesystem::path& path : {fifo, std::filesystem::path("/dev/zero")}) {
        const auto facts = answered_at_once(
            fifo, [&] { return probe_source(path); }, path.string());
        ASSERT_FALSE(facts) << path;
        EXPECT_EQ(facts.error(), "studio_unsupported_source") << path;
    }
}

// A track header with a chosen version and matrix.
std::string tkhd_with(int version, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                      std::uint32_t width, std::uint32_t height) {
    std::string payload(1, char(version));
    // The matrix starts 40 bytes into a version 0 payload and 52 into a version 1 payload, since
    // the two times and the duration each grow by 4 bytes.
    payload.resize(version == 1 ? 52 : 40, '\0');
    // The nine matrix entries are stored row by row. The last one is 2.30 fixed point, so
    // 0x40000000 is 1.0 there, while 1.0 in the first two columns is 0x10000.
    for (std::int32_t m : {a, b, 0, c, d, 0, 0, 0, 0x40000000}) payload += u32(std::uint32_t(m));
    payload += u32(width << 16) + u32(height << 16);
    return box("tkhd", payload);
}
// 1.0 in 16.16 fixed point.
constexpr std::int32_t kOne = 0x10000;

TEST_F(Probe, DisplaySizeWalksEveryMoovAndPassesDamageOver) {
    // A 0 x 0 track, as sound tracks have. The walk must pass over it and go on to the next track,
    // or to the next moov.
    const std::string audio = box("trak", tkhd_with(0, kOne, 0, 0, kOne, 0, 0));
    const std::string video = box("trak", tkhd_with(0, kOne, 0, 0, kOne, 1920, 1080));
    // A 64-bit size: size field 1, then the real size after the type.
    const std::string wide_payload = box("trak", tkhd_with(1, kOne, 0, 0, kOne, 640, 480));
    // The real size counts the 16 header bytes as well as the payload: 4 for the marker, 4 for the
    // type and 8 for the size itself.
    const std::string wide =
        u32(1) + "moov" + u32(0) + u32(std::uint32_t(16 + wide_payload.size())) + wide_payload;
    // A child that claims to reach past its moov.
    const std::string overlong_child = u32(1000) + "trak";
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t padded_to;  // the file is made this long (sparse) when larger
        DisplaySize size;
    };
    // 80 MiB still fits the 32-bit size field of an ordinary box header.
    const std::uint64_t big = 80ULL << 20;
    // In the rotated row the matrix is a quarter turn, a = d = 0, b = 1, c = -1, so 1920 x 1080
    // shows as 1080 x 1920. The file-end row keeps 60 bytes: 24 of them are the three box headers,
    // so the track header breaks off 36 bytes in, before its matrix at 40. In the row with the
    // oversized mdat the good moov lies inside the 4096 bytes the mdat claims, so it must not be
    // found.
    const Case cases[] = {
        {"audio-then-video", box("ftyp", "isom") + box("moov", audio + video), 0, {1920, 1080}},
        {"rotated",
         box("moov", box("trak", tkhd_with(0, 0, kOne, -kOne, 0, 1920, 1080))),
         0,
         {1080, 1920}},
        {"wide", wide, 0, {640, 480}},
        {"overlong-only", box("moov", overlong_child), 0, {0, 0}},
        {"overlong-then-good", box("moov", overlong_child) + box("moov", video), 0, {1920, 1080}},
        {"sound-only-moov-then-video-moov",
         box("moov", audio) + box("moov", video),
         0,
         {1920, 1080}},
        {"short-tkhd", box("moov", box("trak", box("tkhd", std::string(60, '\0')))), 0, {0, 0}},
        {"unknown-tkhd-version",
         box("moov", box("trak", tkhd_with(2, kOne, 0, 0, kOne, 1920, 1080))),
         0,
         {0, 0}},
        {"tkhd-cut-by-the-file-end", box("moov", video).substr(0, 60), 0, {0, 0}},
        // A moov larger than any the probe reads whole: only its track header is read.
        {"moov-over-64-mib", u32(std::uint32_t(big)) + "moov" + video, big, {1920, 1080}},
        {"media-claiming-more-than-the-file",
         box("ftyp", "isom") + u32(4096) + "mdat" + box("moov", video),
         0,
         {0, 0}},
        {"empty", "", 0, {0, 0}},
    };
    for (const Case& c : cases) {
        const auto path = write(std::string(c.name) + ".mp4", c.bytes);
        // Growing the file fills it with zeros, so the moov's claimed size is true while its track
        // header sits at the front. Rows with 0 here keep the length they were written with.
        if (c.padded_to > c.bytes.size()) std::filesystem::resize_file(path, c.padded_to);
        EXPECT_EQ(mp4_display_size(path), c.size) << c.name;
    }
    EXPECT_EQ(mp4_display_size(folder_ / "missing.mp4"), DisplaySize{});

    // Media data of a gigabyte before the moov is passed over by offset.
    const std::uint64_t gigabyte = 1ULL << 30;
    // The 64-bit size is 0 in the high word and 2^30 in the low one. Resizing the file to the same
    // number makes the box end exactly where the moov is added next.
    const auto huge = write("huge-media-first.mp4", u32(1) + "mdat" + u32(0) + u32(gigabyte));
    std::filesystem::resize_file(huge, gigabyte);
    // Append mode is needed: a plain output stream would empty the file and lose the gigabyte
    // before it.
    std::ofstream(huge, std::ios::binary | std::ios::app) << box("moov", video);
    EXPECT_EQ(mp4_display_size(huge), (DisplaySize{1920, 1080}));
}

// What is no regular file is answered at once with no size; a link is
// followed to what it names.
TEST_F(Probe, DisplaySizeOfAFifoAFolderOrALinkIsAnsweredAtOnce) {
    // There is no movie header here, and the size is still expected, as the track header alone
    // decides it.
    const auto video = write("video.mp4", box("moov", trak(1, "vide", 320, 240, 1000, 1000, 30)));
    const std::filesystem::path fifo = folder_ / "fifo.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder_ / "folder.mp4");
    // A link must be judged by what it points at: this one leads to a FIFO and has to be answered
    // like the FIFO itself, while the next leads to a regular file and gets its size.
    std::filesystem::create_symlink(fifo, folder_ / "to-fifo.mp4");
    std::filesystem::create_symlink(video, folder_ / "to-video.mp4");
    const std::pair<std::string, DisplaySize> cases[] = {
        {"fifo.mp4", {}},
        {"folder.mp4", {}},
        {"to-fifo.mp4", {}},
        {"to-video.mp4", {320, 240}},
    };
    for (const auto& [name, size] : cases) {
        EXPECT_EQ(answered_at_once(
                      fifo, [&] { return mp4_display_size(folder_ / name); }, name),
                  size)
            << name;
    }
}

TEST_F(Probe, CachesUnchangedFilesAndEvictsTheOldest) {
    // Writes v0.mp4, v1.mp4 and so on, with a length that differs by a millisecond each. Calling
    // it again for the same number rewrites that file, which can change its last-write time and
    // with it the cache key.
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
    // Sixteen other files fill all 16 entries, which pushes out both entries of the first file,
    // the one under its old time and the one under its new time.
    for (int i = 1; i <= 16; ++i) ASSERT_TRUE(probe_source(file(i)));
    const auto before = source_probe_parse_count();
    ASSERT_TRUE(probe_source(first));  // evicted by the sixteen others
    EXPECT_EQ(source_probe_parse_count(), before + 1);
    // The path is named directly, because file(16) would write the file again and might cause a
    // parse of its own. Caching the first file again dropped the oldest entry, so the newest of
    // the sixteen must still be there and the count stays at before + 1.
    ASSERT_TRUE(probe_source(folder_ / "v16.mp4"));
    EXPECT_EQ(source_probe_parse_count(), before + 1);
}

namespace fs = std::filesystem;

// Two seconds of 320 x 240 video made by FFmpeg.
bool make_video(const fs::path& ffmpeg, const fs::path& video) {
    auto made = run_ffmpeg_captured(
        {.program = ffmpeg,
         .arguments = {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                       "testsrc2=size=320x240:rate=10:duration=2", "-pix_fmt", "yuv420p", "-c:v",
                       "libx264", "-preset", "ultrafast", "file:" + video.string()}},
        std::chrono::seconds(120));
    return made && made->exit.success();
}

TEST(ProbeParseTest, DurationAndFrameSize) {
    // The length is 1 x 60 + 23.45 = 83.45 s. The stream line also holds 0x1 and 0x31637661, which
    // look like sizes and must be passed over before 1280x720 is reached. It ends in a carriage
    // return as well as a newline.
    const std::string stream =
        "  Duration: 00:01:23.45, start: 0.000000, bitrate: 1 kb/s\n"
        "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, "
        "progressive), 1280x720 [SAR 1:1 DAR 16:9], 30 fps\r\n";
    struct Case {
        std::string text;
        MediaKind kind;
        DisplaySize display;
        std::optional<MediaProbe> probe;
    };
    // A duration line that is zero or malformed is skipped and a later good one is used, here 2.5
    // s. In the same way 0x0, 640x0x1 and 0640x480 are passed over for 320x240. A width too large
    // for 32 bits leaves the size at 0 x 0 but does not fail the probe, while a missing duration
    // does.
    const Case cases[] = {
        {stream, MediaKind::video, {}, MediaProbe{83.45, 1280, 720}},
        {stream, MediaKind::video, {1080, 1920}, MediaProbe{83.45, 1080, 1920}},
        {stream, MediaKind::audio, {}, MediaProbe{83.45, 0, 0}},
        {"Duration: N/A, x\nDuration: N/A\n", MediaKind::video, {}, std::nullopt},
        {"Duration: 00:00:00.00,\nDuration: 1:2,\n Duration: 00:00:02.5\n",
         MediaKind::audio,
         {},
         MediaProbe{2.5, 0, 0}},
        {"Duration: 00:00:01.00\nVideo: rawvideo, 0x0, 640x0x1\nVideo: vp9, 0640x480, 320x240\n",
         MediaKind::video,
         {},
         MediaProbe{1, 320, 240}},
        {"Duration: 00:00:01.00\nVideo: h264, 99999999999x10\n",
         MediaKind::video,
         {},
         MediaProbe{1, 0, 0}},
        {"no lines at all", MediaKind::audio, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto probe = parse_probe_output(c.text, c.kind, c.display);
        if (c.probe) {
            ASSERT_TRUE(probe) << c.text;
            EXPECT_DOUBLE_EQ(probe->duration, c.probe->duration) << c.text;
            EXPECT_EQ(probe->width, c.probe->width) << c.text;
            EXPECT_EQ(probe->height, c.probe->height) << c.text;
        } else {
            ASSERT_FALSE(probe) << c.text;
            EXPECT_EQ(probe.error(), kNoDuration);
        }
    }
}

// A WAV of `frames` silent frames; `fmt_size` other than 16 makes a
// damaged header.
std::string wav_header(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames,
                       std::uint32_t fmt_size = 16) {
    // Samples are 16 bits, so a frame takes channels x 2 bytes. The cast comes first so that the
    // product is worked out in std::size_t.
    return wav_file(rate, channels, std::string(std::size_t(frames) * channels * 2, '\0'),
                    fmt_size);
}

// A WAV's length comes from its header without FFmpeg; anything the header
// cannot answer is left to FFmpeg.
TEST(ProbeMediaTest, AWavFileIsTimedByItsHeader) {
    platform::testing::ScopedTempDir temp;
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(temp.path() / name, std::ios::binary) << bytes;
        return temp.path() / name;
    };
    const fs::path fifo = temp.path() / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(temp.path() / "folder.wav");
    struct Case {
        std::string name;
        fs::path path;
        MediaKind kind;
        std::optional<double> duration;
    };
    // The length is frames over rate: 24000 / 48000 = 0.5 s, and 12000 / 8000 = 1.5 s. A valid
    // header with no samples gives nothing, because a probe's duration must be above 0. The
    // damaged format size is so close to 2^32 that adding the header bytes in 32 bits would wrap
    // round to a small offset.
    const Case cases[] = {
        {"stereo, capital extension", write("VOICE.WAV", wav_header(48000, 2, 24000)),
         MediaKind::audio, 0.5},
        {"mono", write("mono.wav", wav_header(8000, 1, 12000)), MediaKind::audio, 1.5},
        {"no samples", write("empty.wav", wav_header(48000, 2, 0)), MediaKind::audio, std::nullopt},
        {"not a WAV header", write("text.wav", "hello"), MediaKind::audio, std::nullopt},
        {"damaged format size", write("huge-fmt.wav", wav_header(48000, 2, 10, 0xFFFF'FFF0u)),
         MediaKind::audio, std::nullopt},
        {"another extension", write("voice.m4a", wav_header(48000, 2, 24000)), MediaKind::audio,
         std::nullopt},
        {"a video kind", write("voice2.wav", wav_header(48000, 2, 24000)), MediaKind::video,
         std::nullopt},
        {"a FIFO", fifo, MediaKind::audio, std::nullopt},
        {"a folder", temp.path() / "folder.wav", MediaKind::audio, std::nullopt},
        {"missing", temp.path() / "gone.wav", MediaKind::audio, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto probe = probe_wav_header(c.path, c.kind);
        ASSERT_EQ(probe.has_value(), c.duration.has_value());
        if (!probe) continue;
        EXPECT_DOUBLE_EQ(probe->duration, *c.duration);
        EXPECT_EQ(probe->width, 0u);
        EXPECT_EQ(probe->height, 0u);
    }
}

TEST(ProbeMediaTest, ProbesARealVideo) {
    auto ffmpeg = encoding::find_ffmpeg();
    ASSERT_TRUE(ffmpeg) << "FFmpeg is part of the build's dependencies";
    platform::testing::ScopedTempDir temp;
    // The name starts with a dash and holds a space, so it would come apart if it were passed
    // through a shell without quotes.
    const fs::path video = temp.path() / "-odd name.mp4";
    ASSERT_TRUE(make_video(*ffmpeg, video));
    auto probe = probe_media_with(*ffmpeg, video, MediaKind::video);
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_NEAR(probe->duration, 2.0, 0.05);
    EXPECT_EQ(probe->width, 320u);
    EXPECT_EQ(probe->height, 240u);
    // For a path that does not exist the message is the plain text, with no system reason after
    // it.
    EXPECT_EQ(probe_media_with(*ffmpeg, temp.path() / "missing.mp4", MediaKind::video).error(),
              kNoDuration);
}

// A look into a file runs under its bounds: the stand-in gives them as the
// duration it reports (whole gibibytes of address space, then seconds).
TEST(ProbeMediaTest, TheLookRunsUnderItsBounds) {
    platform::testing::ScopedTempDir temp;
    const fs::path clip = temp.write("clip.m4a", "x");
    // `ulimit -v` prints KiB, so dividing by 1048576 gives whole GiB, and `ulimit -t` prints
    // seconds of processor time. Limits of 4 GiB and 60 s come out as "00:00:4.60". The line goes
    // to standard error because that is the output the probe parses.
    const fs::path ffmpeg = temp.write(
        "ffmpeg",
        "#!/bin/sh\necho \"  Duration: 00:00:$(( $(ulimit -v) / 1048576 )).$(ulimit -t), "
        "start: 0.000000\" >&2\n");
    ::chmod(ffmpeg.c_str(), 0755);
    const auto probe = probe_media_with(ffmpeg, clip, MediaKind::audio);
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_DOUBLE_EQ(probe->duration, 4.60);
}

// A file that is there but cannot be opened keeps the system's reason
// beside the answer that it has no duration.
TEST(ProbeMediaTest, AnInputThatCannotBeOpenedSaysWhy) {
    auto ffmpeg = encoding::find_ffmpeg();
    ASSERT_TRUE(ffmpeg) << "FFmpeg is part of the build's dependencies";
    platform::testing::ScopedTempDir temp;
    // The target is relative to the link's own folder, so the link names itself and following it
    // ends in ELOOP. The other case treats a regular file as a folder, which gives ENOTDIR.
    fs::create_symlink("loop.mp4", temp.path() / "loop.mp4");
    std::ofstream(temp.path() / "plain.mp4") << "x";
    const std::pair<fs::path, int> cases[] = {
        {temp.path() / "loop.mp4", ELOOP},
        {temp.path() / "plain.mp4" / "inner.mp4", ENOTDIR},
    };
    for (const auto& [path, code] : cases) {
        SCOPED_TRACE(path.string());
        const auto probe = probe_media_with(*ffmpeg, path, MediaKind::video);
        ASSERT_FALSE(probe);
        EXPECT_EQ(probe.error(),
                  std::string(kNoDuration) + " " + platform::IoError::from_errno(code).text());
    }
}

// FFmpeg's probe answers in seconds whatever is at the path: what is no
// regular file never reaches FFmpeg, damage gives no duration, and boxes
// after the movie (a second moov, one claiming a terabyte) change nothing.
TEST_F(Probe, FfmpegProbeAnswersDamagedAndOddInputsInSeconds) {
    auto ffmpeg = find_ffmpeg();
    ASSERT_TRUE(ffmpeg) << "FFmpeg is part of the build's dependencies";
    const fs::path video = folder_ / "video.mp4";
    ASSERT_TRUE(make_video(*ffmpeg, video));
    std::string bytes;
    {
        std::ifstream in(video, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The last match is taken because the same four letters could turn up by chance in the media
    // data before it. The position is that of the box type, and the box itself starts 4 bytes
    // earlier with its size, hence the `moov_at - 4` in the cut file below.
    const std::size_t moov_at = bytes.rfind("moov");
    ASSERT_NE(moov_at, std::string::npos);
    const fs::path fifo = folder_ / "fifo.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, folder_ / "to-fifo.mp4");
    fs::create_directory(folder_ / "folder.mp4");
    fs::create_symlink(video, folder_ / "to-video.mp4");
    // A second moov with a different size, 1080 x 1920, so that an answer taken from it would show
    // up against the expected 320 x 240.
    const std::string tall = box("moov", trak(1, "vide", 1080, 1920, 1000, 1000, 30));
    // The high word of the 64-bit size is 2^8, so the box claims 2^8 x 2^32 = 2^40 bytes while
    // just its 16 header bytes are in the file.
    const std::string terabyte = u32(1) + "free" + u32(1U << 8) + u32(0);
    struct Case {
        std::string name;
        fs::path path;
        std::optional<MediaProbe> probe;  // nothing: "Could not determine media duration."
    };
    const Case cases[] = {
        {"a FIFO", fifo, std::nullopt},
        {"a link to a FIFO", folder_ / "to-fifo.mp4", std::nullopt},
        {"a folder", folder_ / "folder.mp4", std::nullopt},
        {"text named as a video", write("text.mp4", "not a video at all"), std::nullopt},
        {"cut before its moov", write("cut.mp4", bytes.substr(0, moov_at - 4)), std::nullopt},
        {"a link to a video", folder_ / "to-video.mp4", MediaProbe{2, 320, 240}},
        {"a second moov", write("two-moov.mp4", bytes + tall), MediaProbe{2, 320, 240}},
        {"a box claiming a terabyte", write("terabyte.mp4", bytes + terabyte),
         MediaProbe{2, 320, 240}},
    };
    for (const Case& c : cases) {
        // The helper's 20 s are shorter than the 30 s of kProbeLimit, so an FFmpeg run that had to
        // be stopped at its limit would fail here too.
        const auto probe = answered_at_once(
            fifo, [&] { return probe_media_with(*ffmpeg, c.path, MediaKind::video); }, c.name);
        if (!c.probe) {
            ASSERT_FALSE(probe) << c.name;
            EXPECT_EQ(probe.error(), kNoDuration) << c.name;
            continue;
        }
        ASSERT_TRUE(probe) << c.name << ": " << probe.error();
        // The encoded file's length may differ a little from the 2 s asked for, so a twentieth of
        // a second is allowed. The size must match exactly.
        EXPECT_NEAR(probe->duration, c.probe->duration, 0.05) << c.name;
        EXPECT_EQ(probe->width, c.probe->width) << c.name;
        EXPECT_EQ(probe->height, c.probe->height) << c.name;
    }
}

}  // namespace
}  // namespace quillex::encoding
