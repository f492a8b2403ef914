// The tool's request encoder against the app's request decoder, both real:
// every operation written by one must read back as the same request in the
// other, so the two sides cannot drift apart.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "cli/front/front_testing.hpp"
#include "shared/cli_ipc/request.hpp"
#include "shared/cli_ipc/wire.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_front {
namespace {

using namespace cli_ipc;

// Nothing here checks that the payload suits the command, so each caller has to pair them itself.
// Commands without fields leave the payload out and get a value-initialized one.
CliRequest request_of(Command command, Payload payload = {}) {
    CliRequest r;
    r.command = command;
    r.payload = std::move(payload);
    return r;
}

// A parse failure is recorded against the running check but does not stop it. The fallback to a
// default Value keeps the empty result from being dereferenced.
json::Value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}

// A project or patch as a user's file holds it: whole floats, nested records.
const json::Value kProject =
    parsed(R"({"zoom":[{"at":1.0,"scale":2.5,"ease":"in"}],"cut":{"start":0.0,"end":12}})");

// Requests with every field of their payload set to something other than
// its default, and the same operation with its optional fields left unset.
std::vector<CliRequest> samples() {
    // The rectangle has four different numbers, so two swapped members would show up when the
    // request is compared after decoding.
    const Rect rect{1, 2, 300, 400};
    ScreenshotOptions options;
    options.monitor_id = 2;
    options.last_region = true;
    options.select = true;
    options.delay_ms = 500;
    options.cursor = false;
    options.stream_output = true;
    options.agent = AgentImageOptions{640, true};
    options.recipe = RecipeCapture{PixelSize{800, 600}};
    options.restore = true;
    // Shared by the recording_start and studio_export samples, so the same nested record is
    // exercised inside two different payloads.
    const Overrides video{FrameRate{60}, "1920x1080", "h264", "high"};
    // Most entries fill their payload by position, so a field inserted in the middle of a payload
    // struct shifts the values after it, and the entries have to be edited along with it. Entries
    // with designated names, such as .window, leave the other fields at their defaults. The order
    // of entries has no effect: the test tallies them by command, and one command may appear
    // several times.
    std::vector<CliRequest> out = {
        request_of(Command::screenshot, Screenshot{rect, WindowTarget{7}, ImageFormat::webp, 80,
                                                   true, true, true, options}),
        request_of(Command::screenshot, Screenshot{.window = WindowTarget{}}),
        request_of(Command::screenshot, Screenshot{.options = ScreenshotOptions{}}),
        request_of(Command::windows, Windows{true}),
        request_of(Command::windows, Windows{}),
        request_of(Command::monitors),
        request_of(Command::list_annotations),
        request_of(Command::get_latest_annotation, GetLatestAnnotation{-3}),
        request_of(Command::get_latest_annotation, GetLatestAnnotation{}),
        request_of(Command::select),
        request_of(Command::copy_image),
        request_of(Command::annotate),
        request_of(Command::pin_image, PinImage{"/tmp/a b/pin.png"}),
        request_of(Command::recording_sources),
        request_of(Command::recording_start,
                   RecordingStart{"clips", video, 1, rect, 9, "system", "mic", true, true}),
        request_of(Command::recording_start, RecordingStart{}),
        request_of(Command::recording_status),
        request_of(Command::recording_pause),
        request_of(Command::recording_resume),
        request_of(Command::recording_mark),
        request_of(Command::recording_stop, RecordingStop{45000}),
        request_of(Command::recording_stop, RecordingStop{}),
        request_of(Command::document_job, DocumentJob{"job-1"}),
        request_of(Command::scroll_start,
                   ScrollStart{rect, WindowTarget{}, true, true, "Long page"}),
        request_of(Command::scroll_start, ScrollStart{}),
        request_of(Command::scroll_status),
        request_of(Command::scroll_auto),
        request_of(Command::scroll_stop, ScrollStop{true, ImageFormat::jpeg, 70, "/tmp/s.jpg"}),
        request_of(Command::scroll_stop, ScrollStop{}),
        request_of(Command::scroll_cancel),
        request_of(Command::step_start),
        request_of(Command::step_status),
        request_of(Command::step_pause),
        request_of(Command::step_resume),
        request_of(Command::step_stop, StepStop{true}),
        request_of(Command::step_list),
        request_of(Command::step_get, StepGet{"g1"}),
        request_of(Command::step_update, StepUpdate{"g1", 4, "T", "2", "Click", "3"}),
        request_of(Command::step_update, StepUpdate{"g1"}),
        request_of(Command::step_delete, StepDelete{"g1"}),
        request_of(Command::step_export, StepExport{"g1", "html", "/tmp/g", "T", "de"}),
        request_of(Command::step_export, StepExport{"g1", "md", "/tmp/g"}),
        request_of(Command::color_pick, ColorPick{Point{5, 6}, true, "hex", true}),
        request_of(Command::color_pick, ColorPick{}),
        request_of(Command::color_history),
        request_of(Command::media_clip,
                   MediaClip{"/tmp/r.mp4", 1.5, 4.0, rect, 2.0, 0.5, true, "/tmp/c.mp4"}),
        request_of(Command::media_clip, MediaClip{"12", {}, {}, {}, {}, {}, false, "/tmp/c.mp4"}),
        request_of(Command::media_frame,
                   MediaFrame{"/tmp/r.mp4", 2.25, ImageFormat::png, 90, true, true}),
        request_of(Command::media_frame, MediaFrame{"12"}),
        request_of(Command::media_gif,
                   MediaGif{"/tmp/r.mp4", 0.0, 3.0, rect, 320, 240, 15, 1.0, "/tmp/a.gif", true}),
        request_of(Command::media_gif,
                   MediaGif{"12", {}, {}, {}, {}, {}, 10, {}, "/tmp/a.gif", false}),
        request_of(Command::media_guide, MediaGuide{"g1", "/tmp/out"}),
        request_of(Command::media_guide, MediaGuide{"g1"}),
        request_of(Command::media_share_page, MediaSharePage{"h1", "/tmp/out", "s3", true}),
        request_of(Command::media_share_page, MediaSharePage{"h1"}),
        request_of(Command::studio_capabilities),
        request_of(Command::studio_load, StudioLoad{"h1"}),
        request_of(Command::studio_auto_zoom, StudioAutoZoom{"h1", 0.75}),
        request_of(Command::studio_save, StudioSave{"h1", kProject}),
        request_of(Command::studio_export,
                   StudioExport{"h1", kProject, 0.5, 1.0, 9.5, rect, video, true, "/tmp/e.mp4"}),
        request_of(Command::studio_export, StudioExport{.id = "h1", .output = "/tmp/e.mp4"}),
        request_of(Command::gallery_list,
                   GalleryList{"image", "work", "firefox", true, "invoice", Usize{20}}),
        request_of(Command::gallery_list, GalleryList{}),
        request_of(Command::gallery_get, GalleryGet{"h1"}),
        request_of(Command::gallery_search, GallerySearch{"total"}),
        request_of(Command::gallery_tag, GalleryTag{{"h1", "h2"}, {"a"}, {"b"}, true}),
        request_of(Command::gallery_tag, GalleryTag{{"h1"}}),
        request_of(Command::gallery_rename, GalleryRename{"h1", "New name"}),
        request_of(Command::gallery_delete, GalleryDelete{{"h1"}, true}),
        request_of(Command::gallery_export, GalleryExport{{"h1", "h2"}, "/tmp/out"}),
        request_of(Command::gallery_open, GalleryOpen{"h1", true}),
        request_of(Command::upload_destinations),
        request_of(Command::upload_file, UploadFile{"s3", ImageFormat::jpeg, 60, true}),
        request_of(Command::upload_file, UploadFile{}),
        request_of(Command::upload_test, UploadTest{"s3"}),
        request_of(Command::upload_import, UploadImport{"/tmp/d.json"}),
        request_of(Command::upload_export, UploadExport{"s3", "/tmp/d.json"}),
        request_of(Command::ai_status),
        request_of(Command::ai_ask, AiAsk{"What is this?", "openai", "gpt", "image/png"}),
        request_of(Command::ai_ask, AiAsk{.prompt = "Why?", .mime = "image/jpeg"}),
        request_of(Command::ai_set_key, AiSetKey{"openai", "sk-test"}),
        request_of(Command::ai_set_key, AiSetKey{"openai"}),
        request_of(Command::ai_inbox_clear),
        request_of(Command::settings_get, SettingsGet{"format"}),
        request_of(Command::settings_get, SettingsGet{}),
        request_of(Command::settings_set,
                   SettingsSet{parsed(R"({"jpegQuality":85,"scale":1.0,"nested":{"x":[2.0]}})")}),
        request_of(Command::settings_open, SettingsOpen{"uploads"}),
        request_of(Command::settings_open, SettingsOpen{}),
        request_of(Command::settings_presets),
        request_of(Command::settings_status),
        request_of(Command::document_open, DocumentOpen{"/tmp/doc.pdf"}),
        request_of(Command::document_capture),
        request_of(Command::record_save, RecordSave{"/tmp/r.mp4"}),
        request_of(Command::record_save, RecordSave{}),
        request_of(Command::record_discard),
        request_of(Command::pin_list),
        request_of(Command::pin_close, PinClose{3, false}),
        request_of(Command::pin_close, PinClose{std::nullopt, true}),
        request_of(Command::pin_clipboard),
        request_of(Command::get_annotation, GetAnnotation{"a1", 512}),
        request_of(Command::get_annotation, GetAnnotation{"a1"}),
        request_of(Command::media_timeline, MediaTimeline{"h1"}),
    };
    return out;
}

// Passed-through values compare by their written form too, which is where
// "1.0" turning into "1" would show.
void expect_same(const CliRequest& sent, const CliRequest& read, const std::string& bytes) {
    // Three checks build on each other: the command, the payload by value, then the written form.
    // The first two only record a failure, so a payload mismatch still lets the byte comparison
    // run and add its evidence.
    EXPECT_EQ(read.command, sent.command) << bytes;
    EXPECT_TRUE(read.payload == sent.payload) << bytes;
    // Encoding the decoded request again catches what equality may let through. If a carried 1.0
    // came back as 1 and the two compared equal, only the second set of bytes would differ from
    // the first.
    auto again = cli_ipc::serialize_cli_request(read);
    // In a helper, a failed ASSERT leaves the helper alone and not the test that called it, so the
    // caller goes on with its next sample.
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, bytes);
}

// Each sample goes through the encoder, the decoder and expect_same, then is tallied by command.
// The second loop uses the tally to find commands that no sample exercised.
TEST(RequestRoundTrip, EveryOperationReadsBackAsWritten) {
    std::map<Command, int> covered;
    for (const CliRequest& request : samples()) {
        const std::string name(command_name(request.command));
        SCOPED_TRACE(name);
        auto bytes = cli_ipc::serialize_cli_request(request);
        // This assertion and the one after decoding sit directly in the test body, so a failure
        // ends the whole test: later samples are not tried and the coverage loop does not run.
        ASSERT_TRUE(bytes) << bytes.error();
        auto read = decode_cli_request(*bytes);
        ASSERT_TRUE(read) << *bytes << ": " << read.error();
        expect_same(request, *read, *bytes);
        // Reached once a request has been decoded, even if expect_same recorded a mismatch. The
        // tally therefore means that a sample was read back, not that it matched.
        ++covered[request.command];
    }
    // A new operation needs its sample here before it can pass.
    for (std::size_t i = 0; i < command_count; ++i) {
        // The cast relies on the enumerators running from 0 to command_count - 1 without gaps.
        // With a gap, the loop would ask for a sample of a value that names no command.
        const auto command = static_cast<Command>(i);
        EXPECT_TRUE(covered.contains(command)) << command_name(command) << " has no sample";
    }
}

// The samples compare one encoding with another, so a float that lost its fraction when kProject
// was parsed would be the same on both sides and pass. Searching the bytes for literal text closes
// that hole.
TEST(RequestRoundTrip, WholeFloatsInCarriedValuesKeepTheirForm) {
    auto bytes = cli_ipc::serialize_cli_request(
        request_of(Command::studio_save, StudioSave{"h1", kProject}));
    ASSERT_TRUE(bytes);
    EXPECT_NE(bytes->find(R"("at":1.0)"), std::string::npos) << *bytes;
    EXPECT_NE(bytes->find(R"("start":0.0)"), std::string::npos) << *bytes;
    // The trailing comma tells 12 from 12.0, but it also needs another member to follow "end". The
    // source text has "end" last in its object, so the match depends on members being written in a
    // different order, as in {"end":12,"start":0.0}.
    EXPECT_NE(bytes->find(R"("end":12,)"), std::string::npos) << *bytes;
}

// A media source is an id or a path resolved from the file system; a path
// the app cannot read as UTF-8 is refused by the tool, as other paths are.
TEST(RequestRoundTrip, MediaSourcesGetThePathCheck) {
    // The byte 0xFF never occurs in valid UTF-8. The slash after it is not a hex digit, so the
    // escape ends there and the rest of the path stays as written.
    const std::string bad = "/tmp/\xff/r.mp4";
    // Where a request has an output path, that path is valid, which leaves the source as the one
    // field that can cause the refusal.
    for (const CliRequest& request :
         {request_of(Command::media_clip, MediaClip{.source = bad, .output = "/tmp/c.mp4"}),
          request_of(Command::media_frame, MediaFrame{.source = bad}),
          request_of(Command::media_gif, MediaGif{.source = bad, .output = "/tmp/a.gif"})}) {
        auto bytes = cli_ipc::serialize_cli_request(request);
        // The streamed *bytes is evaluated only when the assertion fails, which is exactly when
        // there is a value to read.
        ASSERT_FALSE(bytes) << *bytes;
        EXPECT_EQ(bytes.error(), cli_ipc::invalid_path_message);
    }
}

// A value nested as deep as the reader takes it, then placed in the request,
// would be refused by the app; the tool refuses it first, and a value one
// level shallower still goes through and reads back.
json::Value nested_arrays(std::size_t depth) {
    // The innermost empty array already counts as one level, so the loop starts at 1 and wraps
    // depth - 1 times. A depth of 3 gives [[[]]]; a depth of 0 gives the same single array as 1.
    json::Value v = json::Array{};
    for (std::size_t i = 1; i < depth; ++i) v = json::Array{std::move(v)};
    return v;
}

TEST(RequestRoundTrip, CarriedValuesStayWithinTheAppsDepthLimit) {
    // Taken from the parser's own default options, so the test follows the limit if it changes.
    const std::size_t limit = json::ParseOptions{}.max_depth;
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // places the given value in a different spot of a request.
        CliRequest (*make)(json::Value);
        // How many levels of nesting the finished request adds around the value, which is what has
        // to be subtracted from the parser's limit.
        std::size_t levels;
    };
    const Case cases[] = {
        {"project",
         [](json::Value v) {
             return request_of(Command::studio_save, StudioSave{"h", v});
         },
         cli_ipc::request_field_levels},
        {"export project",
         [](json::Value v) {
             return request_of(Command::studio_export,
                               StudioExport{.id = "h", .project = v, .output = "/tmp/e.mp4"});
         },
         cli_ipc::request_field_levels},
        {"settings value",
         [](json::Value v) {
             // The nested value goes under a key, so the patch object is itself one of the levels
             // around it. That is why this case has its own constant.
             json::Object patch;
             patch["key"] = std::move(v);
             return request_of(Command::settings_set, SettingsSet{json::Value(std::move(patch))});
         },
         cli_ipc::settings_value_levels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As an illustration, a limit of 10 with 2 surrounding levels leaves 8 for the value: 8
        // nested arrays must pass and 9 must be refused. The subtraction is unsigned, so levels
        // must not exceed the limit.
        const std::size_t deepest = limit - c.levels;
        auto fits = cli_ipc::serialize_cli_request(c.make(nested_arrays(deepest)));
        ASSERT_TRUE(fits) << fits.error();
        // Decoding the deepest accepted request shows that the tool's bound is not looser than the
        // app's. The refusal one level further on shows where the tool stops.
        auto read = decode_cli_request(*fits);
        EXPECT_TRUE(read) << read.error();

        auto too_deep = cli_ipc::serialize_cli_request(c.make(nested_arrays(deepest + 1)));
        ASSERT_FALSE(too_deep);
        EXPECT_EQ(too_deep.error(), cli_ipc::too_deep_message);
        // The standalone predicate has to agree with the encoder on both sides of the boundary,
        // since code that asks it beforehand would otherwise get a different verdict.
        EXPECT_TRUE(cli_ipc::fits_request_depth(nested_arrays(deepest), c.levels));
        EXPECT_FALSE(cli_ipc::fits_request_depth(nested_arrays(deepest + 1), c.levels));
    }
}

// Requests as real command lines build them, through the tool's runner.
TEST(RequestRoundTrip, RequestsFromCommandLinesReadBack) {
    using testing::Args;
    const std::vector<Args> lines = {
        {"screenshot", "--region", "10,20,300,200", "--format", "jpeg", "--quality", "70",
         "--output", "-"},
        {"screenshot", "--window", "12", "--clipboard"},
        {"windows", "--include-minimized"},
        {"monitors"},
        {"settings", "get", "format"},
        {"settings", "set", "jpegQuality", "90"},
        {"settings", "set", "scale", "1.0"},
        {"pin", "--list"},
        {"gallery", "list", "--limit", "5"},
    };
    for (const Args& line : lines) {
        SCOPED_TRACE(testing::joined(line));
        // A new fake app for each line, so the first entry in sent belongs to this command line
        // and not to an earlier one.
        testing::FakeApp app;
        app.answer(json::Value(nullptr));
        (void)app.run(line);
        // The result of run is discarded, so this is what catches a line that was rejected before
        // anything was sent. It also has to come before front(), which is undefined on an empty
        // container.
        ASSERT_FALSE(app.sent.empty());
        const std::string& bytes = app.sent.front().request;
        auto read = decode_cli_request(bytes);
        ASSERT_TRUE(read) << bytes << ": " << read.error();
        // There is no hand-built request to compare with here, so the check is that decoding and
        // encoding again reproduces the bytes the runner sent.
        auto again = cli_ipc::serialize_cli_request(*read);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, bytes);
    }
}

}  // namespace
}  // namespace quillex::cli_front
