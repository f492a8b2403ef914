// Placing a finished take: where it goes, what enters the history, and that
// a refused place gives the take back as it was and leaves no part behind.
#include "app/recording/take_finish.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/recording/media_fixtures.hpp"
#include "platform/testing/fake_clock.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::recording {
namespace {

namespace fs = std::filesystem;

class TakeFinishTest : public ::testing::Test {
  public:
    i18n::ScopedInterfaceLanguage language{"en"};
    platform::testing::ScopedTempDir dir;
    platform::testing::FakeClock clock{platform::SystemTime{std::chrono::seconds(1767225600)}};
    std::vector<std::string> history;
    std::optional<std::string> history_refusal;
    FinishServices services;
    const std::string media = testing::tiny_mp4();

    void SetUp() override {
        fs::create_directories(recordings());
        fs::create_directories(out());
        services.output_folder = [this] { return Result<fs::path>(out()); };
        services.name_template = [] { return std::string(); };
        services.add_history = [this](const std::string& location,
                                      std::optional<recording_timeline::Timeline>) {
            if (history_refusal) return Result<std::string>(std::unexpected(*history_refusal));
            history.push_back(location);
            return Result<std::string>("entry-" + std::to_string(history.size()));
        };
    }
    fs::path recordings() const { return recordings_folder_in(dir / "data"); }
    fs::path out() const { return dir / "out"; }
    fs::path pending() const { return recordings() / "Recording.mp4"; }
    TakeFinish finish() const { return TakeFinish(services, dir / "data", clock); }
    void write_pending() const { ASSERT_TRUE(platform::write_file_atomic(pending(), media)); }
    static std::string read(const fs::path& file) {
        auto bytes = platform::read_file(file);
        return bytes ? *bytes : std::string();
    }
};

// A segment's take: with the file's lead at the answered start, the cut
// lands on the first frame grabbed from then on and the take runs to the
// file's end (what FFmpeg grabbed while the stop reached it included);
// without it, the asked stretch up to the file's end, cut between frames.
TEST(SegmentTakeTest, CutsOnTheFrameAtTheLeadWhenItIsKnown) {
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    using std::chrono::nanoseconds;
    constexpr nanoseconds k30fps(33'333'333);
    constexpr nanoseconds k50fps(20'000'000);
    struct Case {
        milliseconds asked;
        std::uint64_t file_micros;
        std::optional<FileLead> lead;
        SegmentTake take;
    };
    const Case cases[] = {
        {milliseconds(2000),
         2'700'000,
         FileLead{microseconds(600'000), k50fps},
         {milliseconds(2100), microseconds(600'000)}},
        // Inside a frame: that frame began before the answer, the next one
        // opens the take.
        {milliseconds(2000),
         2'700'000,
         FileLead{microseconds(261'300), k30fps},
         {microseconds(2'433'333), microseconds(266'667)}},
        {milliseconds(2000),
         2'700'000,
         FileLead{microseconds(2'000), k30fps},
         {microseconds(2'666'667), microseconds(33'333)}},
        // On a frame's start (to the microsecond): that frame.
        {milliseconds(2000),
         2'700'000,
         FileLead{microseconds(233'333), k30fps},
         {microseconds(2'466'667), microseconds(233'333)}},
        {milliseconds(2000), 2'700'000, std::nullopt, {milliseconds(2000), microseconds(700'000)}},
        {milliseconds(2000),
         2'700'000,
         FileLead{microseconds(-5), k30fps},
         {milliseconds(2700), microseconds(0)}},
        {milliseconds(2000),
         500'000,
         FileLead{microseconds(600'000), k50fps},
         {milliseconds(500), microseconds(0)}},
        {milliseconds(2000),
         0,
         FileLead{microseconds(600'000), k50fps},
         {milliseconds(2000), microseconds(0)}},
        // A lead the stretch cannot hold, or past two seconds, or without a
        // frame length: the stretch.
        {milliseconds(2000),
         2'700'000,
         FileLead{microseconds(1'000'000), k50fps},
         {milliseconds(2000), microseconds(700'000)}},
        {milliseconds(1000),
         3'700'000,
         FileLead{microseconds(2'500'000), k50fps},
         {milliseconds(1000), microseconds(2'700'000)}},
        {milliseconds(2000),
         2'700'000,
         FileLead{microseconds(600'000), nanoseconds(0)},
         {milliseconds(2000), microseconds(700'000)}},
        // The stretch's head in whole frames once the frame length is known,
        // with the first frame's grab instant unknown or a lead refused: a
        // head inside a frame keeps none of that frame.
        {milliseconds(2010),
         2'700'000,
         FileLead{std::nullopt, k30fps},
         {milliseconds(2000), microseconds(700'000)}},
        {milliseconds(1990),
         2'700'000,
         FileLead{microseconds(1'000'000), k30fps},
         {microseconds(1'966'667), microseconds(733'333)}},
        {milliseconds(1005),
         3'700'000,
         FileLead{std::nullopt, k50fps},
         {milliseconds(1000), microseconds(2'700'000)}},
        {milliseconds(3000),
         2'700'000,
         FileLead{std::nullopt, k30fps},
         {milliseconds(2700), microseconds(0)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(segment_take(c.asked, c.file_micros, c.lead), c.take)
            << c.asked.count() << " ms asked, " << c.file_micros << " us of file, lead "
            << (c.lead && c.lead->lead ? c.lead->lead->count() : -1) << " us";
}

TEST_F(TakeFinishTest, APlacedTakeIsEnteredInTheHistoryAndLeavesNoPartBehind) {
    write_pending();
    auto placed = finish().place(pending(), false, std::nullopt);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(placed->output.parent_path(), out());
    EXPECT_EQ(placed->output.extension(), ".mp4");
    EXPECT_EQ(read(placed->output), media);
    EXPECT_EQ(placed->entry_id, "entry-1");
    EXPECT_EQ(history, std::vector<std::string>{placed->output.string()});
    EXPECT_FALSE(fs::exists(pending())) << "a take that is not kept is moved";
    EXPECT_EQ(dir.names("out"), std::vector<std::string>{placed->output.filename().string()})
        << "no temporary file stays";

    // A kept take is copied, and a second place never overwrites the first.
    write_pending();
    auto kept = finish().place(pending(), true, std::nullopt);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_NE(kept->output, placed->output);
    EXPECT_EQ(read(pending()), media);
    EXPECT_EQ(read(placed->output), media);
}

// A placed take's parts go with it: each segment the manifest names and its
// log. A name in the manifest that is not a bare name ("." or "..", which
// would lead to the folder or its parent) removes nothing.
TEST_F(TakeFinishTest, APlacedTakeRemovesOnlyTheSegmentsItsManifestNames) {
    const fs::path segment = recordings() / "Recording-segment-0.mp4";
    ASSERT_TRUE(platform::write_file_atomic(segment, media));
    ASSERT_TRUE(platform::write_file_atomic(with_extension(segment, "log"), "log"));
    // What "." and ".." would name as their logs.
    ASSERT_TRUE(platform::write_file_atomic(recordings() / "..log", "other"));
    ASSERT_TRUE(platform::write_file_atomic(recordings() / "...log", "other"));
    SessionManifest manifest;
    manifest.segments = {"Recording-segment-0.mp4", ".", ".."};
    manifest.final_name = "Recording.mp4";
    ASSERT_TRUE(write_session_manifest(recordings(), manifest));
    write_pending();
    auto placed = finish().place(pending(), false, std::nullopt);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_FALSE(fs::exists(segment));
    EXPECT_FALSE(fs::exists(with_extension(segment, "log")));
    EXPECT_EQ(read(recordings() / "..log"), "other");
    EXPECT_EQ(read(recordings() / "...log"), "other");
}

TEST_F(TakeFinishTest, ARefusedPlaceGivesTheTakeBackAsItWas) {
    const fs::path taken = out() / "taken.mp4";
    struct Case {
        const char* what;
        std::function<void(TakeFinishTest&)> arrange;
        std::optional<fs::path> target;
        // A text the error holds.
        std::string says;
    };
    const Case cases[] = {
        {"the history refuses the entry",
         [](TakeFinishTest& t) { t.history_refusal = "history is full"; }, std::nullopt,
         "history is full"},
        {"the chosen file exists", [](TakeFinishTest&) {}, taken, ""},
        {"no recording folder", [](TakeFinishTest& t) { t.services.output_folder = nullptr; },
         std::nullopt, "Recording folder is unavailable."},
        {"the recording folder takes no file",
         [](TakeFinishTest& t) {
             t.services.output_folder = [&t] { return Result<fs::path>(t.dir / "missing"); };
         },
         std::nullopt, (dir / "missing").string()},
    };
    for (const Case& c : cases) {
        SetUp();
        history.clear();
        history_refusal.reset();
        write_pending();
        ASSERT_TRUE(platform::write_file_atomic(taken, "mine"));
        c.arrange(*this);
        auto placed = finish().place(pending(), false, c.target);
        ASSERT_FALSE(placed) << c.what;
        EXPECT_NE(placed.error().find(c.says), std::string::npos)
            << c.what << ": " << placed.error();
        EXPECT_EQ(read(pending()), media) << c.what << ": the take is back where it was";
        EXPECT_EQ(dir.names("out"), std::vector<std::string>{"taken.mp4"})
            << c.what << ": nothing is left in the folder";
        EXPECT_EQ(read(taken), "mine") << c.what;
        EXPECT_TRUE(history.empty()) << c.what;
    }
}

// A take saved where the user chooses is offered under its own name (a
// lone first segment under its recording's); a cancelled or refused ask,
// or no window to ask in, leaves the take where it was.
TEST_F(TakeFinishTest, ATakeSavedAsIsOfferedUnderItsOwnNameAndStaysWhenNotPlaced) {
    const fs::path lone = recordings() / "Take-segment-0.mp4";
    const fs::path chosen = out() / "mine.mp4";
    using Answer = Result<std::optional<fs::path>>;
    struct Case {
        const char* what;
        bool ask;
        Answer answer;
        // The saved file, or a text the error holds.
        Result<std::optional<fs::path>> outcome;
    };
    const Case cases[] = {
        {"chosen", true, Answer(chosen), Answer(chosen)},
        {"cancelled", true, Answer(std::nullopt), Answer(std::nullopt)},
        {"the dialog failed", true, Answer(std::unexpected("no dialog")),
         Answer(std::unexpected("no dialog"))},
        {"no window to ask in", false, Answer(std::nullopt),
         Answer(std::unexpected("The main window was not found."))},
    };
    for (const Case& c : cases) {
        history.clear();
        std::error_code ec;
        fs::remove(chosen, ec);
        ASSERT_TRUE(platform::write_file_atomic(lone, media));
        std::vector<std::pair<std::string, std::string>> offered;
        TakeFinish::AskSavePath ask;
        if (c.ask)
            ask = [&](const std::string& name, const std::string& extension) {
                offered.emplace_back(name, extension);
                return c.answer;
            };
        EXPECT_EQ(finish().save_as(lone, false, ask), c.outcome) << c.what;
        if (c.ask) {
            EXPECT_EQ(offered,
                      (std::vector<std::pair<std::string, std::string>>{{"Take.mp4", "mp4"}}))
                << c.what;
        }
        const bool placed = c.outcome && *c.outcome;
        EXPECT_EQ(fs::exists(lone), !placed) << c.what;
        EXPECT_EQ(read(chosen), placed ? media : "") << c.what;
        EXPECT_EQ(history,
                  placed ? std::vector<std::string>{chosen.string()} : std::vector<std::string>{})
            << c.what;
    }
}

// The recording's name template is filled with the video's size from its
// track header, whether the take goes into the folder or the save dialog
// offers the name; a take of sound alone has no size.
TEST_F(TakeFinishTest, TheNameTemplateGetsTheVideoSize) {
    using testing::be32;
    using testing::box;
    // A track header of version 0: the identity matrix, then 1280 x 720.
    std::string header(84, '\0');
    const auto put = [&](std::size_t at, std::uint32_t v) { header.replace(at, 4, be32(v)); };
    put(40, 0x00010000);
    put(56, 0x00010000);
    put(72, 0x40000000);
    put(76, 1280u << 16);
    put(80, 720u << 16);
    const std::string video = box("ftyp", "isom" + std::string(4, '\0')) +
                              box("moov", box("trak", box("tkhd", header))) + box("mdat", "x");
    services.name_template = [] { return std::string("{type}-{width}x{height}"); };
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        bool ask;
        const char* name;
    };
    const Case cases[] = {
        {"into the folder", "A-segment-0.mp4", video, false, "recording-1280x720.mp4"},
        {"offered by the dialog", "B-segment-0.mp4", video, true, "recording-1280x720.mp4"},
        {"sound alone", "C-segment-0.wav", testing::wav(4, "abcd"), false, "recording-0x0.wav"},
    };
    for (const Case& c : cases) {
        for (const auto& e : fs::directory_iterator(out())) fs::remove(e.path());
        const fs::path take = recordings() / c.file;
        ASSERT_TRUE(platform::write_file_atomic(take, c.bytes));
        if (c.ask) {
            std::string offered;
            TakeFinish::AskSavePath ask = [&](const std::string& name, const std::string&) {
                offered = name;
                return Result<std::optional<fs::path>>(std::nullopt);
            };
            ASSERT_TRUE(finish().save_as(take, false, ask)) << c.what;
            EXPECT_EQ(offered, c.name) << c.what;
        } else {
            auto saved = finish().save(take, false, Destination::folder);
            ASSERT_TRUE(saved) << c.what << ": " << saved.error();
            EXPECT_EQ(fs::path(saved->output).filename(), c.name) << c.what;
        }
    }
}

}  // namespace
}  // namespace quillex::recording
