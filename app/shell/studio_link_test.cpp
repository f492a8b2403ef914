/*
 * Drives the studio commands by name through the shell fixture, and the command-line export
 * through a command table. Tests write studio files straight into the recording's data folder, run
 * a command, then compare the answer text or the files left behind. A refused window command still
 * yields an answer, holding error text, so tests assert that there is an answer before looking
 * into it. The exports requested here are all expected to be refused, so no test waits for a
 * render.
 */
#include "app/shell/studio_link.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "app/cli_server/executor.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/encoding/mp4_fixture.hpp"
#include "app/input_tracks/track_files.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/studio/export_slots.hpp"
#include "app/studio/project.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
namespace mp4 = encoding::testing;

// Shares one small history between the tests. data_ is only a path after SetUp: a test that puts
// files there creates the folder first, which lets another test see a recording with no studio
// files.
class StudioCommands : public testing::ShellTest {
  protected:
    void SetUp() override {
        // A 10 s 1280x720 recording, a picture, and a recording whose file is gone.
        video_ = folder_.path() / "rec.mp4";
        // Header boxes alone, without picture data. A time scale of 1000 and a length of 10000
        // give 10 s, and 300 frames over 10 s give the 30 fps expected by the load and preview
        // tests.
        std::ofstream(video_, std::ios::binary)
            << mp4::ftyp + mp4::box("moov", mp4::mvhd(1000, 10000) +
                                                mp4::trak(1, "vide", 1280, 720, 1000, 10000, 300));
        // This file exists, so the refusals for shot-1 are about it being a picture. The file of
        // gone-1 is never written.
        std::ofstream(folder_.path() / "shot.png") << "png";
        std::vector<settings::HistoryEntry> entries = {
            {"rec-1", "2026-01-01T00:00:00Z", "save", video_.string(), {}, {}, false},
            {"shot-1",
             "2026-01-01T00:00:00Z",
             "save",
             (folder_.path() / "shot.png").string(),
             {},
             {},
             false},
            {"gone-1",
             "2026-01-01T00:00:00Z",
             "save",
             (folder_.path() / "gone.mp4").string(),
             {},
             {},
             false},
        };
        ASSERT_TRUE(app_->state().history.lock().replace(entries));
        data_ = folder_.path() / "recording-data" / "rec-1";
    }
    // Gives an empty string when the file cannot be opened.
    std::string studio_file() const {
        std::ifstream in(data_ / "studio.json");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path video_, data_;
};

// Saves through the window command and reads the project back from disk, then checks that refused
// saves change nothing.
TEST_F(StudioCommands, SaveWritesTheSanitisedProjectOfARecordingOnly) {
    auto project = json::parse(R"({"zoomMotion":"light","note":1,"look":{"padding":63.5}})");
    ASSERT_TRUE(project);
    auto saved = call("studio_save", json::Object{{"id", "rec-1"}, {"project", *project}});
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->kind, Answer::Kind::json) << saved->data;
    EXPECT_EQ(saved->data, "null");
    auto back = studio::studio_read_project(data_);
    ASSERT_TRUE(back && *back);
    // The 63.5 sent was rounded to the whole number 64.
    EXPECT_EQ((*back)->look.padding, 64u);
    EXPECT_EQ((*back)->zoom_motion, studio::ZoomMotion::light);
    // A field the project does not know is kept in extra instead of being dropped.
    EXPECT_EQ(json::write_compact(json::Value((*back)->extra)), R"({"note":1})");

    struct Case {
        const char* id;
        json::Value project;
        std::string want;  // a part of the error text
    };
    // A picture, a recording without its file and an unknown id share one error. The rows for
    // rec-1 name a real recording, so there the project itself is at fault.
    const Case cases[] = {
        {"shot-1", json::Object{}, "studio_not_a_recording"},
        {"gone-1", json::Object{}, "studio_not_a_recording"},
        {"nobody", json::Object{}, "studio_not_a_recording"},
        {"rec-1", json::Object{{"version", 2}}, "studio_unsupported_version"},
        {"rec-1", json::Object{{"zoom", "all"}}, "studio_invalid_project"},
        {"rec-1", json::Value("text"), "studio_invalid_project"},
    };
    // Taken after the good save, so the comparison at the end shows that no refused save rewrote
    // the file.
    const std::string before = studio_file();
    for (const Case& c : cases) {
        auto answer = call("studio_save", json::Object{{"id", c.id}, {"project", c.project}});
        ASSERT_TRUE(answer) << c.id;
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << c.id;
        EXPECT_NE(answer->data.find(c.want), std::string::npos) << c.id << ": " << answer->data;
    }
    EXPECT_EQ(studio_file(), before);
}

TEST_F(StudioCommands, DeleteKeysRemovesOnlyTheKeyTrack) {
    fs::create_directories(data_);
    std::ofstream(data_ / "keys.json") << "[]";
    std::ofstream(data_ / "pointer.json") << "{}";
    // The second round finds no key file any more and must still answer null: deleting keys that
    // are already gone is a success.
    for (int i = 0; i < 2; ++i) {
        auto answer = call("studio_delete_keys", json::Object{{"id", "rec-1"}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->data, "null");
    }
    EXPECT_FALSE(fs::exists(data_ / "keys.json"));
    EXPECT_TRUE(fs::exists(data_ / "pointer.json"));
    auto refused = call("studio_delete_keys", json::Object{{"id", "shot-1"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->data, "studio_not_a_recording");
}

TEST_F(StudioCommands, AutoZoomProposesSegmentsAroundTheClicks) {
    fs::create_directories(data_);
    input_tracks::pointer_track::Track track;
    track.duration_ms = 10000;
    track.width = 1280;
    track.height = 720;
    // A single resting position, so the segments below come from the clicks.
    track.moves = {{0, 0.5, 0.5}};
    track.clicks = {{5000, 0.5, 0.5, 1, 1}};
    std::ofstream(data_ / "pointer.json")
        << input_tracks::pointer_track::write_pointer_track(track);
    auto answer = call("studio_auto_zoom", json::Object{{"id", "rec-1"}, {"strength", 2.5}});
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind, Answer::Kind::json) << answer->data;
    // A click at 5 s gives a segment from 0.6 s before it to 1.6 s after it: 4.4 to 6.6.
    EXPECT_EQ(answer->data, R"([{"auto":true,"end":6.6,"focus":null,"scale":2.5,"start":4.4}])");

    // Every recorded click counts, releases too: a button held from 2 s to
    // 4.5 s keeps the zoom until after it is let go (presses alone would end
    // it at 3.6 s), and a drag let go across the screen 4 s later zooms
    // there too.
    struct Case {
        std::vector<input_tracks::pointer_track::Click> clicks;
        const char* segments;
    };
    // Taken alone, the clicks of the first case would span 1.4 to 3.6 and 3.9 to 6.1; with 0.3 s
    // between them they become one segment, 1.4 to 6.1. In the second case the spans are 1.4 to
    // 3.6 and 5.4 to 7.6, which are 1.8 s apart, and they stay separate.
    const Case cases[] = {
        {{{2000, 0.5, 0.5, 1, 1}, {4500, 0.5, 0.5, 1, 0}},
         R"([{"auto":true,"end":6.1,"focus":null,"scale":2.0,"start":1.4}])"},
        {{{2000, 0.1, 0.1, 1, 1}, {6000, 0.9, 0.9, 1, 0}},
         R"([{"auto":true,"end":3.6,"focus":null,"scale":2.0,"start":1.4},)"
         R"({"auto":true,"end":7.6,"focus":null,"scale":2.0,"start":5.4}])"},
    };
    for (const Case& c : cases) {
        track.clicks = c.clicks;
        // Opening the stream empties the file, so each case replaces the track before it. The
        // temporary stream closes at the end of the statement, so the whole track is written
        // before the command reads it.
        std::ofstream(data_ / "pointer.json")
            << input_tracks::pointer_track::write_pointer_track(track);
        auto held = call("studio_auto_zoom", json::Object{{"id", "rec-1"}, {"strength", 2.0}});
        ASSERT_TRUE(held);
        EXPECT_EQ(held->data, c.segments);
    }

    // The calls above pass with 2.0 and 2.5; these two values are refused with the same code as a
    // malformed project.
    for (double strength : {1.75, 3.0}) {
        auto refused =
            call("studio_auto_zoom", json::Object{{"id", "rec-1"}, {"strength", strength}});
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->data, "studio_invalid_project");
    }
    auto picture = call("studio_auto_zoom", json::Object{{"id", "shot-1"}, {"strength", 2.0}});
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->data, "studio_not_a_recording");
}

// An edit that keeps one range from 0 to the given duration at normal volume and speed. It fits
// rec-1 only as it stands: the dimensions have to match the recording, and a duration above 10
// reaches past its end.
json::Value whole_edit(double duration = 10) {
    return json::Object{{"ranges", json::Array{json::Object{{"start", 0}, {"end", duration}}}},
                        {"volume", 1.0},
                        {"rate", 1.0},
                        {"duration", duration},
                        {"dimensions", json::Array{1280, 720}}};
}

// Covers a recording without studio files, one with a stored project, and the refusals.
TEST_F(StudioCommands, LoadAnswersTheStudioStateOfARecordingOnly) {
    auto fresh = call("studio_load", json::Object{{"id", "rec-1"}});
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->kind, Answer::Kind::json) << fresh->data;
    // The data folder does not exist yet, so missing project and pointer files are reported as
    // null and are no error.
    EXPECT_EQ(fresh->data,
              R"({"project":null,"pointer":null,"source":{"width":1280,"height":720,)"
              R"("duration":10,"fps":30},"keys":[],"audio":{"mic":false,"system":false}})");

    fs::create_directories(data_);
    // The stored file has no look. The answer must contain one, filled in on loading, and still
    // carry the unknown note.
    std::ofstream(data_ / "studio.json") << R"({"version":1,"note":"kept"})";
    auto stored = call("studio_load", json::Object{{"id", "rec-1"}});
    ASSERT_TRUE(stored);
    auto value = json::parse(stored->data);
    ASSERT_TRUE(value) << stored->data;
    const json::Value* project = value->find("project");
    ASSERT_TRUE(project && project->is_object());
    EXPECT_EQ(*project->find("note"), json::Value("kept"));
    EXPECT_TRUE(project->find("look"));

    struct Case {
        const char* id;
        const char* file;  // studio.json, or null to leave it
        const char* want;
    };
    const Case cases[] = {
        {"shot-1", nullptr, "studio_not_a_recording"},
        {"nobody", nullptr, "studio_not_a_recording"},
        {"rec-1", R"({"version":2})", "studio_unsupported_version"},
        {"rec-1", "not json", "studio_invalid_project"},
    };
    for (const Case& c : cases) {
        // What a row writes stays for the rows after it. The rows without a file name other ids,
        // so the contents of rec-1's folder do not affect them.
        if (c.file) std::ofstream(data_ / "studio.json") << c.file;
        auto answer = call("studio_load", json::Object{{"id", c.id}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << c.id;
        EXPECT_EQ(answer->data, c.want) << c.id;
    }
}

TEST_F(StudioCommands, PreviewPlanIsTheBinaryPlanOfTheKeptTime) {
    auto plan =
        call("studio_preview_plan",
             json::Object{{"id", "rec-1"}, {"project", json::Object{}}, {"edit", whole_edit()}});
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->kind, Answer::Kind::bytes) << plan->data;
    // An 88-byte header and 16 bytes per frame. Ten seconds at 30 fps are 300 steps, and counting
    // both ends gives 301 frames, so 4904 bytes in total.
    ASSERT_EQ(plan->data.size(), 88u + 16u * 301u);  // no pointer track: no cursor section
    double rate = 0, frames = 0;
    // Copied out because the answer is a string of bytes: the rate is the first double and the
    // frame count the one at offset 72.
    std::memcpy(&rate, plan->data.data(), 8);
    std::memcpy(&frames, plan->data.data() + 72, 8);
    EXPECT_EQ(rate, 30.0);
    EXPECT_EQ(frames, 301.0);

    json::Value wrong_size = whole_edit();
    // Differs from the recording's 1280x720, which alone makes the edit invalid.
    wrong_size["dimensions"] = json::Array{640, 480};
    const struct {
        json::Value project;
        json::Value edit;
        std::string want;  // a part of the error text
    } cases[] = {
        {json::Object{}, wrong_size, "review_invalid_edit"},
        {json::Object{}, whole_edit(30), "review_invalid_edit"},  // past the recording
        {json::Object{{"version", 2}}, whole_edit(), "studio_unsupported_version"},
        {json::Object{}, json::Value("all"), "edit"},
    };
    for (const auto& c : cases) {
        auto refused =
            call("studio_preview_plan",
                 json::Object{{"id", "rec-1"}, {"project", c.project}, {"edit", c.edit}});
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind, Answer::Kind::error_text);
        EXPECT_NE(refused->data.find(c.want), std::string::npos) << refused->data;
    }
}

// Takes the recording's slot by hand, so the busy and cancel answers can be tested without a
// running encoder.
TEST_F(StudioCommands, ExportOfARecordingAlreadyExportingIsBusyAndCancelNamesOnlyActiveOnes) {
    // With no export active, cancel answers false and is no error.
    auto none = call("cancel_studio_export", json::Object{{"id", "rec-1"}});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->data, "false");
    studio::StudioExports& exports = app_studio_exports(*app_);
    auto slot = exports.busy_guard("rec-1");
    ASSERT_TRUE(slot);
    const studio::ExportSlotGuard guard(std::move(*slot));
    const json::Value arguments = json::Object{
        {"id", "rec-1"}, {"project", json::Object{}}, {"edit", whole_edit()}, {"ask", false}};
    // export_studio looks for FFmpeg before it asks for the slot, so without FFmpeg the answer
    // would be a different error.
    if (encoding::ffmpeg_available()) {
        auto busy = call("export_studio", arguments);
        ASSERT_TRUE(busy);
        EXPECT_EQ(busy->kind, Answer::Kind::error_text);
        EXPECT_EQ(busy->data, "studio_export_busy");
    }
    auto cancelled = call("cancel_studio_export", json::Object{{"id", "rec-1"}});
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->data, "true");
    // The cancel reaches the slot's holder as a flag; the holder has to look at it and stop by
    // itself.
    EXPECT_TRUE(guard->cancelled);
    // A bad argument fails before anything runs.
    json::Value bad = arguments;
    // The slot is still held here, yet the error names the argument, which shows that arguments
    // are checked before the slot.
    bad["ask"] = "yes";
    auto refused = call("export_studio", bad);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->data.find("`ask`"), std::string::npos) << refused->data;
}

// Runs the registered command-line export against a table of faulty requests, then once with a
// sound request while the recording is busy.
TEST_F(StudioCommands, CommandLineExportChecksComeInOrderBeforeAnyWork) {
    if (!encoding::ffmpeg_available()) GTEST_SKIP() << "the checks after the FFmpeg one need it";
    cli_server::CommandTable table;
    register_studio_requests(table, *app_);
    const fs::path taken = folder_.path() / "taken.mp4";
    std::ofstream(taken) << "mine";
    // Starts from a request that is valid as it stands and applies one change, so the expected
    // error can come only from that change.
    auto request = [&](auto change) {
        cli_ipc::StudioExport e;
        e.id = "rec-1";
        e.output = folder_.path() / "new.mp4";
        change(e);
        return cli_ipc::CliRequest{cli_ipc::Command::studio_export, e};
    };
    using Code = cli_ipc::CliErrorCode;
    // The long name has 252 + 4 = 256 characters, one more than the 255 that common Linux file
    // systems allow. The start of 9.99 leaves only 0.01 s of the 10 s recording, less than a frame
    // at 30 fps. The picture is the one row with the failure code; the others are invalid
    // arguments.
    const struct {
        std::function<void(cli_ipc::StudioExport&)> change;
        std::string message;
        Code code;
    } cases[] = {
        // An existing output wins over every later check.
        {[&](auto& e) {
             // Also sets two options that may not be combined, so the expected message proves
             // which check runs first.
             e.output = taken;
             e.plain = true;
             e.auto_zoom = 3.0;
         },
         taken.string() + " already exists. Choose a new file.", Code::invalid_arguments},
        // A name longer than a file name can be is no file that exists.
        {[&](auto& e) { e.output = folder_.path() / (std::string(252, 'n') + ".mp4"); },
         (folder_.path() / (std::string(252, 'n') + ".mp4")).string() +
             ": File name too long (os error 36)",
         Code::invalid_arguments},
        {[&](auto& e) { e.output = folder_.path() / "nowhere" / "x.mp4"; },
         "Output folder " + (folder_.path() / "nowhere").string() + " does not exist.",
         Code::invalid_arguments},
        {[](auto& e) {
             e.plain = true;
             e.auto_zoom = 1.5;
         },
         "Cannot combine --plain with --auto-zoom or --project.", Code::invalid_arguments},
        {[](auto& e) { e.start = -1; },
         "Clip start must be a finite non-negative number of seconds.", Code::invalid_arguments},
        {[](auto& e) { e.end = std::nan(""); },
         "Clip end must be a finite non-negative number of seconds.", Code::invalid_arguments},
        {[](auto& e) {
             // Equal times leave an empty clip, so the end must be strictly later than the start.
             e.start = 5;
             e.end = 5;
         },
         "Clip end must be greater than start.", Code::invalid_arguments},
        {[](auto& e) { e.video.frame_rate = cli_ipc::FrameRate{15}; },
         "Studio export supports 30 or 60 fps.", Code::invalid_arguments},
        {[](auto& e) { e.auto_zoom = 1.75; }, "studio_invalid_project", Code::invalid_arguments},
        {[](auto& e) {
             e.project = json::Value(json::Object{{"version", 2}});
         },
         "studio_unsupported_version", Code::invalid_arguments},
        {[](auto& e) { e.id = "shot-1"; }, "studio_not_a_recording", Code::failure},
        {[](auto& e) { e.start = 9.99; }, "Invalid studio clip range or crop parameters.",
         Code::invalid_arguments},
    };
    const cli_server::RequestContext context{folder_.path(), folder_.path()};
    for (const auto& c : cases) {
        auto answer = table.execute(request(c.change), context);
        ASSERT_FALSE(answer) << c.message;
        EXPECT_EQ(answer.error().message, c.message);
        EXPECT_EQ(answer.error().code, c.code) << c.message;
    }
    studio::StudioExports& exports = app_studio_exports(*app_);
    auto slot = exports.busy_guard("rec-1");
    ASSERT_TRUE(slot);
    {
        const studio::ExportSlotGuard guard(std::move(*slot));
        // The unchanged request passes the earlier checks and is stopped by the held slot alone.
        auto busy = table.execute(request([](auto&) {}), context);
        ASSERT_FALSE(busy);
        EXPECT_EQ(busy.error().message, "studio_export_busy");
    }
    // After all the refusals, the existing file must be untouched and the requested new one must
    // not have appeared.
    std::ifstream kept(taken);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");
    EXPECT_FALSE(fs::exists(folder_.path() / "new.mp4"));
}

}  // namespace
}  // namespace quillex::shell
