// The request.json each command line sends, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/front/front_testing.hpp"

namespace quillex::cli_front {
namespace {

using testing::Args;
using testing::FakeApp;

// A command line, without the program's name, and the text it must produce. The comparison is on
// text, so the order of the members counts, and so does the difference between a null member and
// an absent one: an unset window is null in scroll_start but left out of screenshot.
struct RequestCase {
    Args args;
    std::string request;  // "{dir}" stands for the run's folder
};

// Puts the folder in for each "{dir}", which is 5 characters long: with /tmp/t, "{dir}/in.png"
// becomes "/tmp/t/in.png". The search starts from the front again after each replacement, so the
// folder's own path must not contain the mark, or the loop would not end.
std::string with_dir(std::string text, const std::string& dir) {
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
    return text;
}

// Goes from typed words to sent bytes, which also fixes the defaults the command line fills in. A
// plain screenshot has save_default true, and --clipboard turns it off. A quality with no format
// given selects JPEG, even for an upload of in.png. A flag with three states keeps them apart:
// cursor is absent when not mentioned, true for --cursor and false for --no-cursor.
TEST(CommandRequests, EachCommandLineSendsItsRequest) {
    // Some values change form on the way. Seconds become milliseconds, so --delay 2.5 is sent as
    // 2500 and --timeout 600 as 600000. A number too large for a signed 64-bit integer is held at
    // the largest one, so 18446744073709551615 is sent as 9223372036854775807. In settings set, 90
    // and true go out as a JSON number and boolean, while dark and a lone brace, which are not
    // JSON, go out as strings. File paths are sent absolute, with the case of their extension
    // kept.
    const std::vector<RequestCase> cases =
        {
            {{"monitors"}, R"({"command":"monitors"})"},
            {{"windows"}, R"({"command":"windows"})"},
            {{"windows", "--include-minimized"},
             R"({"command":"windows","include_minimized":true})"},
            {{"select"}, R"({"command":"select"})"},
            {{"screenshot"},
             R"({"command":"screenshot","region":null,"format":null,"quality":null,"clipboard":false,"save_default":true,"return_image":false})"},
            {{"screenshot", "--clipboard"},
             R"({"command":"screenshot","region":null,"format":null,"quality":null,"clipboard":true,"save_default":false,"return_image":false})"},
            {{"screenshot", "--region", "0,0,1,1", "--quality", "80"},
             R"({"command":"screenshot","region":{"x":0,"y":0,"width":1,"height":1},"format":"jpeg","quality":80,"clipboard":false,"save_default":true,"return_image":false})"},
            {{"screenshot", "--window", "active", "--restore"},
             R"({"command":"screenshot","region":null,"window":"active","format":null,"quality":null,"clipboard":false,"save_default":true,"return_image":false,"options":{"restore":true}})"},
            {{"screenshot", "--window", "42"},
             R"({"command":"screenshot","region":null,"window":{"id":42},"format":null,"quality":null,"clipboard":false,"save_default":true,"return_image":false})"},
            {{"screenshot", "--delay", "2.5"},
             R"({"command":"screenshot","region":null,"format":null,"quality":null,"clipboard":false,"save_default":true,"return_image":false,"options":{"delay_ms":2500}})"},
            {{"screenshot", "--monitor", "1", "--no-cursor"},
             R"({"command":"screenshot","region":null,"format":null,"quality":null,"clipboard":false,"save_default":true,"return_image":false,"options":{"monitor_id":1,"cursor":false}})"},
            {{"screenshot", "--select", "--cursor"},
             R"({"command":"screenshot","region":null,"format":null,"quality":null,"clipboard":false,"save_default":true,"return_image":false,"options":{"select":true,"cursor":true}})"},
            {{"screenshot", "--last-region", "--format", "webp"},
             R"({"command":"screenshot","region":null,"format":"webp","quality":null,"clipboard":false,"save_default":true,"return_image":false,"options":{"last_region":true}})"},
            {{"color", "pick"},
             R"({"command":"color_pick","at":null,"cursor":false,"format":null,"clipboard":false})"},
            {{"colour", "pick", "--at", "3,4", "--format", "oklch", "--clipboard"},
             R"({"command":"color_pick","at":[3,4],"cursor":false,"format":"oklch","clipboard":true})"},
            {{"color", "history"}, R"({"command":"color_history"})"},
            {{"pin", "--list"}, R"({"command":"pin_list"})"},
            {{"pin", "--close", "3"}, R"({"command":"pin_close","id":3,"all":false})"},
            {{"pin", "--close-all"}, R"({"command":"pin_close","all":true})"},
            {{"pin", "--clipboard"}, R"({"command":"pin_clipboard"})"},
            {{"pin", "in.png"}, R"({"command":"pin_image","path":"{dir}/in.png"})"},
            {{"record", "sources"}, R"({"command":"recording_sources"})"},
            {{"record", "start"},
             R"({"command":"recording_start","monitor_id":null,"region":null,"audio":null})"},
            {{"record", "start", "--codec", "hevc", "--window", "7", "--microphone", "--profile",
              "p"},
             R"({"command":"recording_start","profile":"p","video":{"frameRate":null,"resolution":null,"codec":"hevc","quality":null},"monitor_id":null,"region":null,"window_id":7,"audio":null,"microphone":"default"})"},
            {{"record", "start", "--no-audio"},
             R"({"command":"recording_start","monitor_id":null,"region":null,"audio":null,"no_audio":true})"},
            {{"record", "start", "--fps", "30", "--monitor", "2", "--audio", "system"},
             R"({"command":"recording_start","video":{"frameRate":30,"resolution":null,"codec":null,"quality":null},"monitor_id":2,"region":null,"audio":"system"})"},
            {{"record", "mark"}, R"({"command":"recording_mark"})"},
            {{"--timeout", "600", "record", "stop"},
             R"({"command":"recording_stop","timeout_ms":600000})"},
            {{"record", "save"}, R"({"command":"record_save"})"},
            {{"record", "save", "--output", "new.mp4"},
             R"({"command":"record_save","output":"{dir}/new.mp4"})"},
            {{"record", "discard"}, R"({"command":"record_discard"})"},
            {{"scroll", "start"},
             R"({"command":"scroll_start","region":null,"window":null,"auto":false,"pages":false,"title":null})"},
            {{"scroll", "start", "--window", "active", "--auto", "--title", "Doc"},
             R"({"command":"scroll_start","region":null,"window":"active","auto":true,"pages":false,"title":"Doc"})"},
            {{"scroll", "stop"},
             R"({"command":"scroll_stop","capture_output":false,"format":null,"quality":null,"output":null})"},
            {{"scroll", "stop", "--output", "long.PDF"},
             R"({"command":"scroll_stop","capture_output":false,"format":null,"quality":null,"output":"{dir}/long.PDF"})"},
            {{"scroll", "stop", "--output", "long.jpg", "--quality", "70"},
             R"({"command":"scroll_stop","capture_output":false,"format":"jpeg","quality":70,"output":"{dir}/long.jpg"})"},
            {{"step", "stop", "--open-window"}, R"({"command":"step_stop","open_window":true})"},
            {{"step", "get", "g1"}, R"({"command":"step_get","id":"g1"})"},
            {{"step", "update", "g1", "--caption-step", "2", "--caption-text", "Hello"},
             R"({"command":"step_update","id":"g1","base_revision":null,"title":null,"caption_step":"2","caption_text":"Hello","delete_step":null})"},
            {{"step", "update", "g1", "--title", "T", "--revision", "18446744073709551615"},
             R"({"command":"step_update","id":"g1","base_revision":9223372036854775807,"title":"T","caption_step":null,"caption_text":null,"delete_step":null})"},
            {{"step", "export", "g1", "--format", "images", "--out", "out"},
             R"({"command":"step_export","id":"g1","format":"images","output":"{dir}/out","title":null,"lang":null})"},
            {{"step", "export", "g1", "--format", "pdf", "--out", "guide.pdf", "--lang", "tr"},
             R"({"command":"step_export","id":"g1","format":"pdf","output":"{dir}/guide.pdf","title":null,"lang":"tr"})"},
            {{"media", "clip", "3", "--crop", "0,0,2,2", "--output", "A.MP4"},
             R"({"command":"media_clip","source":"3","start":null,"end":null,"crop":{"x":0,"y":0,"width":2,"height":2},"rate":null,"volume":null,"audio_only":false,"output":"{dir}/A.MP4"})"},
            {{"media", "frame", "in.png", "--clipboard", "--at", "1.5"},
             R"({"command":"media_frame","source":"{dir}/in.png","at":1.5,"format":null,"quality":null,"clipboard":true,"return_image":false})"},
            {{"media", "gif", "rec1", "--output", "a.gif"},
             R"({"command":"media_gif","source":"rec1","start":null,"end":null,"crop":null,"width":null,"height":null,"fps":15,"rate":null,"output":"{dir}/a.gif","clipboard":false})"},
            {{"media", "guide", "7"}, R"({"command":"media_guide","id":"7","output_dir":null})"},
            {{"media", "share-page", "7", "--upload", "S3", "--confirm"},
             R"({"command":"media_share_page","id":"7","output_dir":null,"upload_destination":"S3","confirm_upload":true})"},
            {{"media", "share-page", "7", "--out", "out"},
             R"({"command":"media_share_page","id":"7","output_dir":"{dir}/out","upload_destination":null,"confirm_upload":false})"},
            {{"media", "timeline", "7"}, R"({"command":"media_timeline","id":"7"})"},
            {{"studio", "auto-zoom", "7"},
             R"({"command":"studio_auto_zoom","id":"7","strength":2})"},
            {{"studio", "export", "7", "--output", "s.mp4"},
             R"({"command":"studio_export","id":"7","project":null,"auto_zoom":null,"start":null,"end":null,"crop":null,"video":{"frameRate":null,"resolution":null,"codec":null,"quality":null},"plain":false,"output":"{dir}/s.mp4"})"},
            {{"studio", "save", "7", "--project", "project.json"},
             R"({"command":"studio_save","id":"7","project":{"clips":[1]}})"},
            {{"gallery", "list", "--limit", "5", "--favourite"},
             R"({"command":"gallery_list","kind":null,"tag":null,"app":null,"favourite":true,"search":null,"limit":5})"},
            {{"gallery", "tag", "a", "b", "--favourite", "false"},
             R"({"command":"gallery_tag","ids":["a","b"],"add":[],"remove":[],"favourite":false})"},
            {{"gallery", "rename", "a", "new name"},
             R"({"command":"gallery_rename","id":"a","name":"new name"})"},
            {{"gallery", "delete", "a"}, R"({"command":"gallery_delete","ids":["a"],"all":false})"},
            {{"gallery", "clear", "--confirm"},
             R"({"command":"gallery_delete","ids":[],"all":true})"},
            {{"gallery", "export", "a", "--out", "out"},
             R"({"command":"gallery_export","ids":["a"],"output_dir":"{dir}/out"})"},
            {{"gallery", "open", "a", "--editor"},
             R"({"command":"gallery_open","id":"a","editor":true})"},
            {{"upload", "file", "in.png", "--quality", "80"},
             R"({"command":"upload_file","destination":null,"format":"jpeg","quality":80,"clipboard":false})"},
            {{"upload", "test", "S3"}, R"({"command":"upload_test","destination":"S3"})"},
            {{"upload", "import", "in.png"},
             R"({"command":"upload_import","path":"{dir}/in.png"})"},
            {{"upload", "export", "S3", "--output", "d.json"},
             R"({"command":"upload_export","destination":"S3","output":"{dir}/d.json"})"},
            {{"ai", "status"}, R"({"command":"ai_status"})"},
            {{"ai", "set-key", "openai", "--clear"},
             R"({"command":"ai_set_key","provider":"openai","key":null})"},
            {{"ai", "set-key", "openai", "--key-file", "key.txt"},
             R"({"command":"ai_set_key","provider":"openai","key":"sk-1"})"},
            // Keys pasted from a web page can carry non-ASCII spaces around them.
            {{"ai", "set-key", "openai", "--key-file", "spaced.key"},
             R"({"command":"ai_set_key","provider":"openai","key":"sk-2"})"},
            {{"ai", "ask", "in.png", "--prompt", "What?"},
             R"({"command":"ai_ask","prompt":"What?","provider":null,"model":null,"mime":"image/png"})"},
            {{"ai", "inbox", "list"}, R"({"command":"list_annotations"})"},
            {{"ai", "inbox", "latest"}, R"({"command":"get_latest_annotation","max_edge":null})"},
            {{"ai", "inbox", "get", " abc "}, R"({"command":"get_annotation","id":" abc "})"},
            {{"ai", "inbox", "get", "abc", "--max-edge", "18446744073709551615"},
             R"({"command":"get_annotation","id":"abc","max_edge":9223372036854775807})"},
            {{"ai", "inbox", "clear"}, R"({"command":"ai_inbox_clear"})"},
            {{"settings", "get"}, R"({"command":"settings_get","key":null})"},
            {{"settings", "set", "appearance", "dark"},
             R"({"command":"settings_set","patch":{"appearance":"dark"}})"},
            {{"settings", "set", "jpegQuality", "90"},
             R"({"command":"settings_set","patch":{"jpegQuality":90}})"},
            {{"settings", "set", "flag", "true"},
             R"({"command":"settings_set","patch":{"flag":true}})"},
            {{"settings", "set", "brace", "{"},
             R"({"command":"settings_set","patch":{"brace":"{"}})"},
            {{"settings", "set", "--patch", "patch.json"},
             R"({"command":"settings_set","patch":{"a":1}})"},
            {{"settings", "open", "--tab", "ai"}, R"({"command":"settings_open","tab":"ai"})"},
            {{"settings", "status"}, R"({"command":"settings_status"})"},
        };
    // Each row gets its own app and folder, so nothing a command leaves behind reaches the next
    // row and the list of sent requests starts empty. The files are written for every row, whether
    // or not its command reads them.
    for (const RequestCase& c : cases) {
        FakeApp app;
        // The PNG signature followed by filler. The row for ai ask expects image/png from it. The
        // filler is the character 0 and not a null byte, so the literal is not cut short.
        app.dir.write("in.png", "\x89PNG\r\n\x1a\n0000000000");
        // Starts with a UTF-8 byte order mark, which has to be dropped before parsing: the request
        // carries the project as a JSON object and not as text.
        app.dir.write("project.json", "\xEF\xBB\xBF{\"clips\":[1]}");
        app.dir.write("patch.json", "{\"a\":1}");
        // The expected key is sk-1, so the byte order mark, the carriage return and everything
        // from the second line on must be left out. Any of them left in would make a different
        // key.
        app.dir.write("key.txt", "\xEF\xBB\xBFsk-1\r\nsecond line\n");
        // An ideographic space stands before the key, and a no-break space and a line end after
        // it. Trimming that knows only ASCII spaces would send the first two along as part of the
        // key.
        app.dir.write("spaced.key", "\u3000sk-2\u00A0\r\n");
        // One answer serves all the rows, because this test compares only what is sent and never
        // looks at what comes back.
        app.answer(json::Object{{"path", "/x/y.mp4"}, {"kind", "image"}});
        auto result = app.run(c.args);
        // An ASSERT, so the first row that fails ends the whole test. The command line is printed
        // with it, as the row could not be told from the message alone.
        ASSERT_TRUE(result.has_value())
            << testing::joined(c.args) << ": " << result.error().message;
        // A command line must lead to exactly one request. This is checked before the text, so
        // that last_request has one to read and can't hide an extra one sent before it.
        ASSERT_EQ(app.sent.size(), 1u) << testing::joined(c.args);
        // The paths in a request are resolved, so the mark is replaced with the canonical folder.
        // The folder's name as the test knows it could differ where a symbolic link is on the way.
        EXPECT_EQ(app.last_request(), with_dir(c.request, fs::canonical(app.dir.path()).string()))
            << testing::joined(c.args);
    }
}

TEST(CommandRequests, AttachmentsTravelBesideTheRequest) {
    // One app serves all three runs with a single answer, so its list of sent requests grows and
    // each check looks at the newest entry.
    FakeApp app;
    // The length is given because the literal contains null bytes; without it the string would end
    // after the fifth character. The 16 bytes are RIFF, a four-byte size, WEBP and VP8L, four
    // each.
    const std::string webp("RIFF\x10\0\0\0WEBPVP8L", 16);
    app.dir.write("photo.jpg", webp);
    app.answer(json::Object{});
    // No prompt is given, and the request then carries an empty string rather than null, unlike
    // the provider and the model.
    auto asked = app.run({"ai", "ask", "photo.jpg"});
    ASSERT_TRUE(asked.has_value()) << asked.error().message;
    // Recognised from the content: a WebP named .jpg is a WebP.
    EXPECT_EQ(
        app.last_request(),
        R"({"command":"ai_ask","prompt":"","provider":null,"model":null,"mime":"image/webp"})");
    EXPECT_EQ(app.sent.back().attachment_name, "ai-image");
    // The whole file is attached unchanged, null bytes included. The JSON carries only its type,
    // so the bytes need no encoding as text.
    EXPECT_EQ(app.sent.back().attachment, webp);

    // No shot.png is written in this test. What the fake app records as the attachment is the
    // argument itself, not the bytes of a file as for ai ask, and the request does not mention the
    // image at all.
    ASSERT_TRUE(app.run({"annotate", "shot.png"}).has_value());
    EXPECT_EQ(app.last_request(), R"({"command":"annotate"})");
    EXPECT_EQ(app.sent.back().attachment_name, "annotation-image");
    EXPECT_EQ(app.sent.back().attachment, "shot.png");

    // The lone dash gets through as the attachment in the same way, so it is taken as an input and
    // not as an unknown option.
    ASSERT_TRUE(app.run({"upload", "file", "-", "--destination", "S3"}).has_value());
    EXPECT_EQ(app.sent.back().attachment_name, "upload-image");
    EXPECT_EQ(app.sent.back().attachment, "-");
}

// Builds a request without a command line. Members other than the command and the payload keep
// their defaults. Nothing here checks that the two belong together, so the caller has to pair
// them; commands without details can leave the payload out.
cli_ipc::CliRequest request_of(cli_ipc::Command command, cli_ipc::Payload payload = {}) {
    cli_ipc::CliRequest r;
    r.command = command;
    r.payload = std::move(payload);
    return r;
}

// Serializes hand-made requests, which reaches values that the command lines above do not produce,
// such as NaN, a negative edge or options that are present but empty.
TEST(RequestWireForm, RecordsAndSpecialValues) {
    using namespace cli_ipc;
    // Options that are present with nothing set are written as an empty object. That differs from
    // no options at all, where the member is left out, as in the plain screenshot row of the test
    // above.
    ScreenshotOptions empty_options;
    ScreenshotOptions agent;
    // Inside a record that is present, an unset value is written as null and not skipped: max_edge
    // is null here, and so is the window_size of the recipe on the next line. The false for ocr is
    // written out too.
    agent.agent = AgentImageOptions{std::nullopt, false};
    agent.recipe = RecipeCapture{};
    ScreenshotOptions sized;
    // A negative edge is written as -5. The writer passes numbers on as they are and does no range
    // check.
    sized.agent = AgentImageOptions{-5, true};
    sized.recipe = RecipeCapture{PixelSize{800, 600}};
    struct Case {
        CliRequest request;
        std::string json;
    };
    // Members not named in a row keep the payload's own defaults, so save_default is false here,
    // although the command line sets it to true for a plain screenshot. JSON has no NaN or
    // infinity, so both become null. A quote and a newline in a string are escaped, while é stays
    // as its UTF-8 bytes. The settings patch is given as b, a and comes out as a, b: the keys of a
    // free-form object are sorted, unlike the fixed order of a command's own members.
    const std::vector<Case> cases = {
        {request_of(Command::screenshot, Screenshot{.options = empty_options}),
         R"({"command":"screenshot","region":null,"format":null,"quality":null,"clipboard":false,"save_default":false,"return_image":false,"options":{}})"},
        {request_of(Command::screenshot, Screenshot{.return_image = true, .options = agent}),
         R"({"command":"screenshot","region":null,"format":null,"quality":null,"clipboard":false,"save_default":false,"return_image":true,"options":{"agent":{"max_edge":null,"ocr":false},"recipe":{"window_size":null}}})"},
        {request_of(Command::screenshot, Screenshot{.options = sized}),
         R"({"command":"screenshot","region":null,"format":null,"quality":null,"clipboard":false,"save_default":false,"return_image":false,"options":{"agent":{"max_edge":-5,"ocr":true},"recipe":{"window_size":{"width":800,"height":600}}}})"},
        {request_of(Command::document_job, DocumentJob{"job"}),
         R"({"command":"document_job","job":"job"})"},
        {request_of(Command::media_frame,
                    MediaFrame{.source = "3", .at = std::numeric_limits<double>::quiet_NaN()}),
         R"({"command":"media_frame","source":"3","at":null,"format":null,"quality":null,"clipboard":false,"return_image":false})"},
        {request_of(Command::media_frame, MediaFrame{.source = "a\"b\n", .at = INFINITY}),
         R"({"command":"media_frame","source":"a\"b\n","at":null,"format":null,"quality":null,"clipboard":false,"return_image":false})"},
        {request_of(Command::pin_close, PinClose{3, false}),
         R"({"command":"pin_close","id":3,"all":false})"},
        {request_of(Command::ai_set_key, AiSetKey{"openai", "k"}),
         R"({"command":"ai_set_key","provider":"openai","key":"k"})"},
        {request_of(Command::settings_set, SettingsSet{json::Object{{"b", 1}, {"a", "é"}}}),
         R"({"command":"settings_set","patch":{"a":"é","b":1}})"},
    };
    for (const Case& c : cases) {
        auto bytes = cli_ipc::serialize_cli_request(c.request);
        // Serializing can fail, so the result is checked before it is dereferenced.
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, c.json);
    }
}

// A Linux file name may hold bytes that are not UTF-8, but the JSON text may not. The request is
// refused as a whole, since a path with replaced or dropped bytes would name a different file.
TEST(RequestWireForm, APathThatIsNotUnicodeFailsTheWholeRequest) {
    using namespace cli_ipc;
    // The rows cover a byte that never occurs in UTF-8 (ff), the first byte of a two-byte
    // character with its second one missing at the end of the text (c3), and a relative path made
    // of one invalid byte (fe). They also put the path in three places: an input image, a
    // recording's output and the folder of an export.
    for (const CliRequest& request :
         {request_of(Command::pin_image, PinImage{Path("/tmp/\xff.png")}),
          request_of(Command::record_save, RecordSave{Path("/tmp/\xc3")}),
          request_of(Command::gallery_export, GalleryExport{{"a"}, Path("\xfe")})}) {
        auto bytes = cli_ipc::serialize_cli_request(request);
        // There is no partial text to send: the result holds either the complete request or the
        // error.
        ASSERT_FALSE(bytes.has_value());
        // All three give the same message, whichever member held the path.
        EXPECT_EQ(bytes.error(), cli_ipc::invalid_path_message);
    }
}

}  // namespace
}  // namespace quillex::cli_front
