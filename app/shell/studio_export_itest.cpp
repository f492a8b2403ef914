// The studio's road end to end with the real FFmpeg: a short recording with
// a pointer track is loaded, exported with plate and zoom into the
// recordings folder and entered in the history; a cancelled export leaves
// neither a file, nor a stage folder, nor a child process.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <future>
#include <iterator>

#include "app/input_tracks/track_files.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/studio/ffmpeg_test_support.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using studio::testing::children_after;
using studio::testing::describe_children;
using studio::testing::run;

// Names in `folder` other than hidden ones, and the hidden stage folders.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is read in no fixed order; sorting makes the result comparable with an expected
    // list. Hidden names are kept, so an empty result also rules out a stage folder.
    std::sort(names.begin(), names.end());
    return names;
}

// The save dialog: answers with `chosen` and counts the times it opened.
class ChosenFile final : public NativeDialogs {
  public:
    explicit ChosenFile(std::optional<fs::path> chosen) : chosen_(std::move(chosen)) {}
    // Checks the offered choice each time the dialog opens, then answers at once. An empty chosen_
    // stands for a dialog the user closed.
    DialogResult<std::optional<fs::path>> choose_file(const platform::FileChoice& choice) override {
        EXPECT_EQ(choice.mode, platform::FileChoice::Mode::save);
        // The same dialog as every other recording export.
        EXPECT_EQ(choice.title, "Save recording");
        EXPECT_EQ(choice.filter_name, "MP4");
        EXPECT_TRUE(choice.proposed_name.ends_with(".mp4")) << choice.proposed_name;
        ++opened;
        return chosen_;
    }
    DialogResult<std::optional<fs::path>> choose_folder(std::string_view,
                                                        const fs::path&) override {
        // An empty path inside a successful result: the folder dialog was closed, it did not fail.
        return std::optional<fs::path>();
    }
    DialogResult<bool> ask(std::string_view, std::string_view, std::string_view,
                           std::string_view) override {
        return false;
    }
    // Atomic because the dialog may be opened on another thread than the one on which the test
    // reads the count.
    std::atomic<int> opened{0};

  private:
    std::optional<fs::path> chosen_;
};

// Each test calls record() first, which makes the video, its pointer track and a history with a
// single entry. Exports are then requested by the id "rec-1" and land in out_ unless a dialog says
// otherwise.
class StudioExportFlow : public testing::ShellTest {
  protected:
    void SetUp() override {
        fs::create_directories(out_);
        app_->state().settings.update(
            [&](settings::Settings& s) { s.recording_directory = out_.string(); });
        // The folder name has to be the id of the history entry written in record(), as this is
        // where the pointer track goes.
        data_ = folder_.path() / "recording-data" / "rec-1";
        fs::create_directories(data_);
    }

    // A blue recording of `seconds` at 320x240, 30 fps, with a click at 1 s;
    // with `sound_seconds`, a tone that long beside it.
    void record(int seconds, std::optional<int> sound_seconds = std::nullopt) {
        video_ = folder_.path() / "rec.mp4";
        std::vector<std::string> args = {
            "-hide_banner",
            "-loglevel",
            "error",
            "-f",
            "lavfi",
            "-i",
            "color=c=0x2040c0:size=320x240:rate=30:duration=" + std::to_string(seconds)};
        // The sound is a second input and has to stand before the output options, since FFmpeg
        // applies options to the next file named. Nothing asks for the shorter stream, so
        // record(2, 3) gives a file of 3 s whose picture ends after 2 s.
        if (sound_seconds)
            args.insert(args.end(), {"-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=48000:duration=" +
                                         std::to_string(*sound_seconds),
                                     "-c:a", "aac"});
        args.insert(args.end(), {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast",
                                 video_.string()});
        const auto made = run("/usr/bin/ffmpeg", args);
        ASSERT_TRUE(made.exit.success()) << made.err;
        // Times are in milliseconds and positions are fractions of the frame, so 0.5, 0.5 is the
        // centre, at 160, 120 of 320x240.
        input_tracks::pointer_track::Track track;
        track.duration_ms = std::uint64_t(seconds) * 1000;
        track.width = 320;
        track.height = 240;
        track.moves = {{0, 0.5, 0.5}, {900, 0.5, 0.5}};
        // One click in two entries: the button goes down at 1000 ms and up at 1100 ms, told apart
        // by the last number.
        track.clicks = {{1000, 0.5, 0.5, 0, 1}, {1100, 0.5, 0.5, 0, 0}};
        // The stream is a temporary that closes at the end of the statement, so the track is fully
        // written before anything loads it.
        std::ofstream(data_ / "pointer.json")
            << input_tracks::pointer_track::write_pointer_track(track);
        // Replaces the whole history, so the tests can count from exactly one entry: 2 means an
        // export was entered, 1 means none was.
        ASSERT_TRUE(app_->state().history.lock().replace(
            {{"rec-1", "2026-01-01T00:00:00Z", "save", video_.string(), {}, {}, false}}));
    }

    // One range from 0 to `seconds`, with that same value as the duration. The green plate has no
    // shadow, so its colour can be checked exactly, and the zoom doubles the picture around its
    // centre from 1 s to 2 s.
    json::Value export_arguments(double seconds) {
        auto project = json::parse(R"({"look":{"kind":"solid","color":"#00ff00","shadow":0},)"
                                   R"("zoom":[{"start":1,"end":2,"scale":2,"focus":[0.5,0.5]}]})");
        EXPECT_TRUE(project);
        return json::Object{
            {"id", "rec-1"},
            {"project", *project},
            {"edit",
             json::Object{{"ranges", json::Array{json::Object{{"start", 0}, {"end", seconds}}}},
                          {"volume", 1.0},
                          {"rate", 1.0},
                          {"duration", seconds},
                          {"dimensions", json::Array{320, 240}}}},
            {"ask", false}};
    }

    // Starts a call whose answer may take long; the future holds it.
    std::future<Answer> start(std::string command, json::Value arguments) {
        // A promise cannot be copied but the callback may be, so it is shared. It also keeps the
        // promise alive after this function has returned.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        EXPECT_TRUE(
            invoke_dispatch(*app_, Call::with_arguments(std::move(command), std::move(arguments)),
                            [promise](Answer answer) { promise->set_value(std::move(answer)); }));
        return future;
    }

    // Gives plain key=value lines such as width=448, which the tests search as text. Duration is
    // asked for the file alone, so "duration=" appears once.
    std::string probe(const fs::path& file) {
        return run("/usr/bin/ffprobe",
                   {"-v", "error", "-show_entries",
                    "stream=codec_type,width,height,r_frame_rate:format=duration", "-of",
                    "default=noprint_wrappers=1", file.string()})
            .out;
    }

    // The RGB of one pixel of the 448-wide export at time t.
    std::array<int, 3> pixel_at(const fs::path& video, double t, int x, int y) {
        const fs::path raw = folder_.path() / "frame.rgb";
        const auto grabbed =
            run("/usr/bin/ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-ss",
                                    std::to_string(t), "-i", video.string(), "-frames:v", "1", "-f",
                                    "rawvideo", "-pix_fmt", "rgb24", raw.string()});
        EXPECT_TRUE(grabbed.exit.success()) << grabbed.err;
        std::ifstream in(raw, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Three bytes per pixel, row after row without padding: for 5, 5 this is (5 * 448 + 5) * 3
        // = 6735. The fixed 448 ties this helper to exports of a 320-wide recording.
        const std::size_t at = (std::size_t(y) * 448 + x) * 3;
        // Reached when no frame was written, for instance at a time past the end. No byte is -1,
        // and the colours compared here are far enough from it to fail.
        if (bytes.size() < at + 3) return {-1, -1, -1};
        // Through uint8_t, because a plain char may be signed: 0xc0 would come out as -64 instead
        // of 192.
        return {std::uint8_t(bytes[at]), std::uint8_t(bytes[at + 1]), std::uint8_t(bytes[at + 2])};
    }

    // Built from folder_ of the base class, which is already there when this member is
    // initialised.
    fs::path out_ = folder_.path() / "Recordings";
    fs::path data_, video_;
};

TEST_F(StudioExportFlow, LoadedRecordingExportsIntoTheRecordingsFolderAndTheHistory) {
    // An ASSERT inside record() leaves only record(); this wrapper ends the test as well, so it
    // does not go on without a recording.
    ASSERT_NO_FATAL_FAILURE(record(2));
    auto capabilities = call("studio_capabilities");
    ASSERT_TRUE(capabilities);
    EXPECT_EQ(capabilities->data, R"({"export":true})");

    auto loaded = call("studio_load", json::Object{{"id", "rec-1"}});
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->kind, Answer::Kind::json) << loaded->data;
    auto state = json::parse(loaded->data);
    ASSERT_TRUE(state);
    EXPECT_EQ(json::write_compact(*state->find("source")),
              R"({"duration":2,"fps":30,"height":240,"width":320})");
    // The track's milliseconds come back as seconds, 1000 as 1, and the release at 1100 ms is not
    // listed as a click of its own.
    EXPECT_EQ(json::write_compact(*state->find("pointer")->find("clicks")), "[[1,0.5,0.5,0]]");

    // Rendering takes a while, so the call is started and waited for with a limit; a stuck render
    // then fails the test instead of hanging it.
    auto answer = start("export_studio", export_arguments(2));
    ASSERT_EQ(answer.wait_for(240s), std::future_status::ready);
    const Answer exported = answer.get();
    ASSERT_EQ(exported.kind, Answer::Kind::json) << exported.data;
    auto path = json::parse(exported.data);
    ASSERT_TRUE(path && path->is_string()) << exported.data;
    const fs::path file = path->as_string();
    EXPECT_EQ(file.parent_path(), out_);
    EXPECT_EQ(file.extension(), ".mp4");
    // Exactly one name, hidden ones included, so the stage folder has to be gone by the time the
    // answer arrives.
    EXPECT_EQ(listing(out_), std::vector<std::string>{file.filename().string()});

    const std::string facts = probe(file);
    // The frame is 128 larger than the recording each way: 320 + 128 = 448 and 240 + 128 = 368.
    // That border is the plate.
    EXPECT_NE(facts.find("width=448"), std::string::npos) << facts;
    EXPECT_NE(facts.find("height=368"), std::string::npos) << facts;
    EXPECT_NE(facts.find("r_frame_rate=30/1"), std::string::npos) << facts;
    const auto at = facts.find("duration=");
    ASSERT_NE(at, std::string::npos) << facts;
    // Nine is the length of "duration="; stod stops by itself at the end of the line.
    EXPECT_NEAR(std::stod(facts.substr(at + 9)), 2.0, 0.1) << facts;

    // The plate before the zoom; the recording fills the frame inside it.
    auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
        // A margin of 12 per channel, because the way through H.264 and YUV does not keep RGB
        // values exactly.
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 12) return false;
        return true;
    };
    // At 0.5 s the zoom has not begun, so a pixel near the corner still lies on the green plate.
    const auto plate = pixel_at(file, 0.5, 5, 5);
    EXPECT_TRUE(near(plate, {0, 255, 0})) << plate[0] << "," << plate[1] << "," << plate[2];
    // At 1.9 s, doubled around the centre, the 320x240 recording covers 640x480 and so more than
    // the 448x368 frame. The same corner pixel now shows the recording's blue, 0x2040c0.
    const auto zoomed = pixel_at(file, 1.9, 5, 5);
    EXPECT_TRUE(near(zoomed, {0x20, 0x40, 0xc0}))
        << zoomed[0] << "," << zoomed[1] << "," << zoomed[2];
    fs::remove(folder_.path() / "frame.rgb");

    const auto entries = app_->state().history.lock().entries();
    // The entry record() made and the new one for the export, which is looked up by its path.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const settings::HistoryEntry& e) {
        return e.kind == "save" && e.location == file.string();
    }));
    EXPECT_EQ(fs::file_size(video_) > 0, true);  // the recording itself is untouched
    const auto left = children_after(30s);
    EXPECT_TRUE(left.empty()) << describe_children(left);
}

// A recording whose sound outlasts its picture, as the review plays it:
// the whole length the review shows is one range the studio takes, and the
// export holds the last picture while the sound plays on.
TEST_F(StudioExportFlow, ARecordingWhoseSoundOutlastsItsPictureExportsWhole) {
    // The picture lasts 2 s and the sound 3 s. The probe that follows makes sure the file really
    // has a sound stream, without which the test would prove nothing.
    ASSERT_NO_FATAL_FAILURE(record(2, 3));
    const std::string made = probe(video_);
    ASSERT_NE(made.find("codec_type=audio"), std::string::npos) << made;

    auto loaded = call("studio_load", json::Object{{"id", "rec-1"}});
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->kind, Answer::Kind::json) << loaded->data;

    // The range runs 1 s past the last picture but not past the end of the file, so it has to be
    // accepted.
    auto answer = start("export_studio", export_arguments(3));
    ASSERT_EQ(answer.wait_for(240s), std::future_status::ready);
    const Answer exported = answer.get();
    ASSERT_EQ(exported.kind, Answer::Kind::json) << exported.data;
    auto path = json::parse(exported.data);
    ASSERT_TRUE(path && path->is_string()) << exported.data;
    const std::string facts = probe(path->as_string());
    const auto at = facts.find("duration=");
    ASSERT_NE(at, std::string::npos) << facts;
    EXPECT_NEAR(std::stod(facts.substr(at + 9)), 3.0, 0.15) << facts;
    EXPECT_NE(facts.find("codec_type=audio"), std::string::npos) << facts;

    // Past what the file plays is still refused.
    auto beyond = call("export_studio", export_arguments(3.2));
    ASSERT_TRUE(beyond);
    // 3.2 s lies beyond both streams. The refusal comes as an error name in the answer, before any
    // render has to be waited for.
    EXPECT_EQ(beyond->data, "review_invalid_edit");
    const auto left = children_after(30s);
    EXPECT_TRUE(left.empty()) << describe_children(left);
}

TEST_F(StudioExportFlow, CancelledExportLeavesNoFileNoStageAndNoChild) {
    // Thirty seconds of video give the render enough work to be still running when the cancel
    // arrives.
    ASSERT_NO_FATAL_FAILURE(record(30));
    auto answer = start("export_studio", export_arguments(30));
    // Wait until the render has a stage folder beside its destination.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // Stops at the first sign of a stage folder, at the deadline or at an early answer; the two
    // checks after the loop tell these apart.
    while (listing(out_).empty() && std::chrono::steady_clock::now() < deadline &&
           answer.wait_for(0s) != std::future_status::ready)
        std::this_thread::sleep_for(10ms);
    // The streamed get() runs only if the check fails, and then the answer is ready. Otherwise it
    // would block here and use up the future that is needed below.
    ASSERT_NE(answer.wait_for(0s), std::future_status::ready) << answer.get().data;
    ASSERT_FALSE(listing(out_).empty());
    // A second export is turned away while the first runs, and the first must not suffer from it:
    // it is still there to be cancelled next.
    auto again = call("export_studio", export_arguments(30));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data, "studio_export_busy");
    auto cancelled = call("cancel_studio_export", json::Object{{"id", "rec-1"}});
    ASSERT_TRUE(cancelled);
    // "true" says that a running export was found for this id; the same call at the end of the
    // test, with nothing left to cancel, gives "false".
    EXPECT_EQ(cancelled->data, "true");
    ASSERT_EQ(answer.wait_for(120s), std::future_status::ready);
    // The cancelled call itself still gets its answer, null rather than an error, so whoever waits
    // for it is released.
    EXPECT_EQ(answer.get().data, "null");
    EXPECT_TRUE(listing(out_).empty());
    // Just the entry from record(): a cancelled export is not entered in the history.
    EXPECT_EQ(app_->state().history.lock().entries().size(), 1u);
    const auto left = children_after(30s);
    EXPECT_TRUE(left.empty()) << describe_children(left);
    auto none = call("cancel_studio_export", json::Object{{"id", "rec-1"}});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->data, "false");
}

TEST_F(StudioExportFlow, TheSaveDialogDecidesWhereTheExportGoes) {
    ASSERT_NO_FATAL_FAILURE(record(1));
    const fs::path chosen = folder_.path() / "mine" / "styled.mp4";
    fs::create_directories(chosen.parent_path());
    // Each case opens the dialog for a different reason, the first by the call's own `ask`, the
    // second by the setting alone, and they answer differently: a file, then nothing.
    const struct {
        bool ask;
        settings::ImageDestination destination;
        std::optional<fs::path> answer;
    } cases[] = {
        {true, settings::ImageDestination::folder, chosen},
        // The recording destination asks whatever the call says; closed: null.
        {false, settings::ImageDestination::ask, std::nullopt},
    };
    for (const auto& c : cases) {
        // The app owns the dialog from set_dialogs on and is given a new one in the next round, so
        // this reference is used within its own round only.
        auto owned = std::make_unique<ChosenFile>(c.answer);
        ChosenFile& dialog = *owned;
        app_->set_dialogs(std::move(owned));
        app_->state().settings.update(
            [&](settings::Settings& s) { s.recording_destination = c.destination; });
        json::Value arguments = export_arguments(1);
        arguments["ask"] = c.ask;
        arguments["video"] = json::Object{
            {"frameRate", 30}, {"resolution", "native"}, {"codec", "h264"}, {"quality", "sharp"}};
        arguments["edit"]["ranges"] = json::Array{json::Object{{"start", 0}, {"end", 1}}};
        auto answer = start("export_studio", arguments);
        ASSERT_EQ(answer.wait_for(240s), std::future_status::ready);
        const Answer exported = answer.get();
        // Exactly once in both cases: the dialog is neither skipped when `ask` is false nor shown
        // twice.
        EXPECT_EQ(dialog.opened, 1);
        if (c.answer) {
            // The answer is JSON text, so the expected path is written as JSON too, with its
            // quotes and any escapes.
            EXPECT_EQ(exported.data, json::write_compact(json::Value(chosen.string())));
            EXPECT_EQ(listing(chosen.parent_path()), std::vector<std::string>{"styled.mp4"});
        } else {
            EXPECT_EQ(exported.data, "null");
        }
        // In neither case may anything reach the recordings folder: the chosen file goes
        // elsewhere, and a closed dialog exports nothing.
        EXPECT_TRUE(listing(out_).empty());
    }
    // One entry from record() and one from the first case; the closed dialog adds none.
    EXPECT_EQ(app_->state().history.lock().entries().size(), 2u);
}

}  // namespace
}  // namespace quillex::shell
