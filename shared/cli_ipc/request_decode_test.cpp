/*
 * Checks the request decoder from outside: JSON text goes into decode_cli_request, and the tests
 * look at either the typed request that comes back or the exact error text. Two file-level tables
 * hold a request that must decode for each operation and many that must not; further tests carry
 * their own small tables for shared records, number bounds, errors with a place and the array
 * form. Failures are compared through decode_error, which folds success and failure into one
 * string. Payload errors are expected without a position, while errors about the document or its
 * command tag must end in a line and column. The last test covers raw_command_name, which finds
 * the tag without decoding the fields.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/cli_ipc/request.hpp"

namespace quillex::cli_ipc {
namespace {

// Turns either outcome into a string so a table can compare it with one EXPECT_EQ. A request that
// decodes gives "(decoded)", which matches no error message, so an unexpected success shows up as
// a readable mismatch. A table may also expect that marker on purpose, as the ["select",1,2] row
// does.
std::string decode_error(std::string_view text) {
    auto r = decode_cli_request(text);
    // error() is read only on the failure branch; an expected-like result holds no error once it
    // has a value.
    return r ? std::string("(decoded)") : r.error();
}

// One request of every operation that must decode, and the operation it is.
struct GoodCase {
    // The name the decoded request must report. It is kept apart from the request text because the
    // tag need not come first there: the windows row puts include_minimized before it.
    std::string_view command;
    std::string_view request;
};

// Row i must belong to the operation at command_names()[i], so a new operation needs its row at
// the same position, not just at the end. The rows also pin down leniency. monitors takes an
// unknown key, though windows rejects one in bad_payloads, and scroll_status ignores a region that
// has only x. Inside recording_start, both video and region carry a stray key without harm. Values
// such as an empty prompt or the mime IMAGE/PNG pass too, so decoding does not judge them.
const GoodCase good_cases[] = {
    {"screenshot",
     R"({"command":"screenshot","clipboard":true,"save_default":false,"return_image":false})"},
    {"windows", R"({"include_minimized":true,"command":"windows"})"},
    {"monitors", R"({"command":"monitors","extra":1})"},
    {"list_annotations", R"({"command":"list_annotations","x":[1]})"},
    {"get_latest_annotation", R"({"command":"get_latest_annotation","max_edge":-5})"},
    {"select", R"({"command":"select"})"},
    {"copy_image", R"({"command":"copy_image"})"},
    {"annotate", R"({"command":"annotate"})"},
    {"pin_image", R"({"command":"pin_image","path":"/tmp/a.png"})"},
    {"recording_sources", R"({"command":"recording_sources"})"},
    {"recording_start",
     R"({"command":"recording_start","video":{"frameRate":60,"codec":"h264","x":1},"region":{"x":0,"y":0,"width":5,"height":5,"z":1}})"},
    {"recording_status", R"({"command":"recording_status"})"},
    {"recording_pause", R"({"command":"recording_pause"})"},
    {"recording_resume", R"({"command":"recording_resume"})"},
    {"recording_mark", R"({"command":"recording_mark"})"},
    {"recording_stop", R"({"command":"recording_stop","timeout_ms":18446744073709551615})"},
    {"document_job", R"({"command":"document_job","job":"job"})"},
    {"scroll_start", R"({"command":"scroll_start","window":{"id":4521},"auto":true,"title":null})"},
    {"scroll_status", R"({"command":"scroll_status","region":{"x":0}})"},
    {"scroll_auto", R"({"command":"scroll_auto"})"},
    {"scroll_stop",
     R"({"command":"scroll_stop","format":{"webp":null},"quality":0,"output":"out.pdf"})"},
    {"scroll_cancel", R"({"command":"scroll_cancel"})"},
    {"step_start", R"({"command":"step_start"})"},
    {"step_status", R"({"command":"step_status"})"},
    {"step_pause", R"({"command":"step_pause"})"},
    {"step_resume", R"({"command":"step_resume"})"},
    {"step_stop", R"({"command":"step_stop"})"},
    {"step_list", R"({"command":"step_list"})"},
    {"step_get", R"({"command":"step_get","id":"0123456789abcdef0123456789abcdef"})"},
    {"step_update", R"({"command":"step_update","id":"g","base_revision":3,"caption_step":"s1"})"},
    {"step_delete", R"({"command":"step_delete","id":"g"})"},
    {"step_export",
     R"({"command":"step_export","id":"g","format":"PDF","output":"/tmp/x.pdf","lang":"tr"})"},
    {"color_pick", R"({"command":"color_pick","at":[10,20],"format":"HEX"})"},
    {"color_history", R"({"command":"color_history"})"},
    {"media_clip",
     R"({"command":"media_clip","source":"a.mp4","start":1,"end":2.5,"rate":null,"output":"b.mp4"})"},
    {"media_frame", R"({"command":"media_frame","source":"a.mp4","at":1e1,"return_image":true})"},
    {"media_gif",
     R"({"command":"media_gif","source":"a.mp4","fps":12,"width":0,"output":"a.gif"})"},
    {"media_guide", R"({"command":"media_guide","id":"h1"})"},
    {"media_share_page", R"({"command":"media_share_page","id":"h1","confirm_upload":true})"},
    {"studio_capabilities", R"({"command":"studio_capabilities","id":"x"})"},
    {"studio_load", R"({"command":"studio_load","id":"r1"})"},
    {"studio_auto_zoom", R"({"command":"studio_auto_zoom","id":"r1","strength":2})"},
    {"studio_save", R"({"command":"studio_save","id":"r1","project":null})"},
    {"studio_export",
     R"({"command":"studio_export","id":"r1","project":null,"plain":true,"output":"o.mp4"})"},
    {"gallery_list", R"({"command":"gallery_list","limit":null})"},
    {"gallery_get", R"({"command":"gallery_get","id":"e"})"},
    {"gallery_search", R"({"command":"gallery_search","query":"q"})"},
    {"gallery_tag", R"({"command":"gallery_tag","ids":[],"favourite":null})"},
    {"gallery_rename", R"({"command":"gallery_rename","id":"e","name":"n"})"},
    {"gallery_delete", R"({"command":"gallery_delete","ids":[],"all":true})"},
    {"gallery_export", R"({"command":"gallery_export","ids":["a"],"output_dir":"/tmp"})"},
    {"gallery_open", R"({"command":"gallery_open","id":"e","editor":true})"},
    {"upload_destinations", R"({"command":"upload_destinations"})"},
    {"upload_file", R"({"command":"upload_file"})"},
    {"upload_test", R"({"command":"upload_test","destination":"d"})"},
    {"upload_import", R"({"command":"upload_import","path":"a.sxcu"})"},
    {"upload_export", R"({"command":"upload_export","destination":"d","output":"o.quillex"})"},
    {"ai_status", R"({"command":"ai_status"})"},
    {"ai_ask", R"({"command":"ai_ask","prompt":"","mime":"IMAGE/PNG"})"},
    {"ai_set_key", R"({"command":"ai_set_key","provider":"openai"})"},
    {"ai_inbox_clear", R"({"command":"ai_inbox_clear"})"},
    {"settings_get", R"({"command":"settings_get"})"},
    {"settings_set", R"({"command":"settings_set","patch":null})"},
    {"settings_open", R"({"command":"settings_open","tab":"Shortcuts"})"},
    {"settings_presets", R"({"command":"settings_presets"})"},
    {"settings_status", R"({"command":"settings_status"})"},
    {"document_open", R"({"command":"document_open","path":"/tmp/a.pdf"})"},
    {"document_capture", R"({"command":"document_capture"})"},
    {"record_save", R"({"command":"record_save","output":null})"},
    {"record_discard", R"({"command":"record_discard"})"},
    {"pin_list", R"({"command":"pin_list","extra":true})"},
    {"pin_close", R"({"command":"pin_close","all":true})"},
    {"pin_clipboard", R"({"command":"pin_clipboard"})"},
    {"get_annotation", R"({"command":"get_annotation","id":"a/b"})"},
    {"media_timeline", R"({"command":"media_timeline","id":"h1"})"},
};

// Walks the good table and the decoder's own name list side by side, then takes each request
// through text, typed command and back to a name. A decoder that picked the wrong type for a tag
// would decode without error but fail the last comparison.
TEST(RequestDecode, EveryOperationDecodes) {
    // Must stop the test on a mismatch, since the loop runs to command_count and would read past a
    // shorter table. It also makes an operation added without a row here fail at once.
    ASSERT_EQ(std::size(good_cases), command_count);
    for (std::size_t i = 0; i < command_count; ++i) {
        const GoodCase& c = good_cases[i];
        // Adds the request text to any failure in this pass; without it a failed row could not be
        // told from its neighbours, as they all share the same lines.
        SCOPED_TRACE(c.request);
        // The table is in the fixed operation order.
        EXPECT_EQ(command_names()[i], c.command);
        auto r = decode_cli_request(c.request);
        // A failed ASSERT leaves the whole test, so rows after the first undecodable one are not
        // tried. It has to be fatal because the next line reads through r.
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(command_name(r->command), c.command);
    }
}

// Pairs a request with the complete text decode_error must return for it. Matching is exact, so
// backquotes, the order of listed field names and the wording all count.
struct BadCase {
    std::string_view request;
    std::string_view error;
};

// Some rows fix which of several faults is reported. A screenshot with no fields at all names
// clipboard, and step_export lacking both id and output names id. A second id is a duplicate even
// when its value is null, so the repeat is noticed before the type. For color_pick, [10] and
// [1,2,3] are both the wrong length but get different wording: too few asks for a tuple of size 2,
// too many for 2 elements in sequence.
const BadCase bad_payloads[] = {
    {R"({"command":"screenshot","clipboard":true,"save_default":false})",
     "missing field `return_image`"},
    {R"({"command":"screenshot"})", "missing field `clipboard`"},
    {R"({"command":"screenshot","clipboard":true,"save_default":true,"return_image":true,"options":{"delay":5}})",
     "unknown field `delay`, expected one of `monitor_id`, `last_region`, `select`, `delay_ms`, "
     "`cursor`, "
     "`stream_output`, `agent`, `recipe`, `restore`"},
    {R"({"command":"screenshot","clipboard":true,"save_default":true,"return_image":true,"quality":256})",
     "invalid value: integer `256`, expected u8"},
    {R"({"command":"screenshot","clipboard":true,"save_default":true,"return_image":true,"options":{"agent":{"max_edge":800,"size":1}}})",
     "unknown field `size`, expected `max_edge` or `ocr`"},
    {R"({"command":"screenshot","clipboard":true,"save_default":true,"return_image":true,"options":{"recipe":{"window_size":{"width":5}}}})",
     "missing field `height`"},
    {R"({"command":"windows","extra":1})", "unknown field `extra`, expected `include_minimized`"},
    {R"({"command":"windows","include_minimized":null})",
     "invalid type: unit value, expected a boolean"},
    {R"({"command":"get_latest_annotation","max_edge":1.5})",
     "invalid type: floating point `1.5`, expected i64"},
    {R"({"command":"pin_image"})", "missing field `path`"},
    {R"({"command":"pin_image","path":7})", "invalid type: integer `7`, expected path string"},
    {R"({"command":"recording_start","video":null})",
     "invalid type: unit value, expected struct Overrides"},
    {R"({"command":"recording_start","video":{"frameRate":25}})", "Expected 15, 30 or 60 fps"},
    {R"({"command":"recording_start","region":{"x":-5,"y":0,"width":1,"height":1}})",
     "invalid value: integer `-5`, expected u32"},
    {R"({"command":"recording_start","region":{"x":0,"y":0,"height":1}})", "missing field `width`"},
    {R"({"command":"recording_stop","timeout_ms":-1})",
     "invalid value: integer `-1`, expected u64"},
    {R"({"command":"document_job"})", "missing field `job`"},
    {R"({"command":"scroll_start","auto":null})", "invalid type: unit value, expected a boolean"},
    {R"({"command":"scroll_start","depth":1})",
     "unknown field `depth`, expected one of `region`, `window`, `auto`, `pages`, `title`"},
    {R"({"command":"scroll_stop","quality":300})", "invalid value: integer `300`, expected u8"},
    {R"({"command":"step_stop","open_window":1})", "invalid type: integer `1`, expected a boolean"},
    {R"({"command":"step_get"})", "missing field `id`"},
    {R"({"command":"step_update","id":"g","base_revision":-1})",
     "invalid value: integer `-1`, expected u64"},
    {R"({"command":"step_delete","id":null})", "invalid type: unit value, expected a string"},
    {R"({"command":"step_export","format":"pdf"})", "missing field `id`"},
    {R"({"command":"step_export","id":"g","format":"pdf"})", "missing field `output`"},
    {R"({"command":"color_pick","at":[10]})", "invalid length 1, expected a tuple of size 2"},
    {R"({"command":"color_pick","at":[1,2,3]})",
     "invalid length 3, expected 2 elements in sequence"},
    {R"({"command":"color_pick","at":[-1,5]})", "invalid value: integer `-1`, expected u32"},
    {R"({"command":"color_pick","at":"10,20"})",
     "invalid type: string \"10,20\", expected a tuple of size 2"},
    {R"({"command":"media_clip","source":"a","audio_only":null,"output":"o"})",
     "invalid type: unit value, expected a boolean"},
    {R"({"command":"media_frame","source":"a"})", "missing field `at`"},
    {R"({"command":"media_gif","source":"a","output":"o"})", "missing field `fps`"},
    {R"({"command":"media_gif","source":"a","fps":24.0,"output":"o"})",
     "invalid type: floating point `24.0`, expected u32"},
    {R"({"command":"media_gif","source":"a","fps":24,"width":-1,"output":"o"})",
     "invalid value: integer `-1`, expected u32"},
    {R"({"command":"media_guide"})", "missing field `id`"},
    {R"({"command":"media_share_page","id":"h","confirm_upload":"yes"})",
     "invalid type: string \"yes\", expected a boolean"},
    {R"({"command":"media_timeline","id":1})", "invalid type: integer `1`, expected a string"},
    {R"({"command":"studio_load","id":"r","x":1})", "unknown field `x`, expected `id`"},
    {R"({"command":"studio_auto_zoom","id":"r","strength":"2"})",
     "invalid type: string \"2\", expected f64"},
    {R"({"command":"studio_save","id":"r"})", "missing field `project`"},
    {R"({"command":"studio_export","id":"r","video":null,"output":"o"})",
     "invalid type: unit value, expected struct Overrides"},
    {R"({"command":"gallery_list","favourite":null})",
     "invalid type: unit value, expected a boolean"},
    {R"({"command":"gallery_list","limit":-1})", "invalid value: integer `-1`, expected usize"},
    {R"({"command":"gallery_get","id":"a","id":"b"})", "duplicate field `id`"},
    {R"({"command":"gallery_get","ID":"a"})", "unknown field `ID`, expected `id`"},
    {R"({"command":"gallery_search"})", "missing field `query`"},
    {R"({"command":"gallery_tag"})", "missing field `ids`"},
    {R"({"command":"gallery_tag","ids":[],"add":null})",
     "invalid type: unit value, expected a sequence"},
    {R"({"command":"gallery_tag","ids":[],"add":["a",1]})",
     "invalid type: integer `1`, expected a string"},
    {R"({"command":"gallery_rename"})", "missing field `id`"},
    {R"({"command":"gallery_delete","all":true})", "missing field `ids`"},
    {R"({"command":"gallery_export","ids":["a"]})", "missing field `output_dir`"},
    {R"({"command":"gallery_open","id":"e","editor":null})",
     "invalid type: unit value, expected a boolean"},
    {R"({"command":"upload_file","format":"jpg"})",
     "unknown variant `jpg`, expected one of `png`, `jpeg`, `webp`"},
    {R"({"command":"upload_file","quality":256})", "invalid value: integer `256`, expected u8"},
    {R"({"command":"upload_test"})", "missing field `destination`"},
    {R"({"command":"upload_import","path":null})",
     "invalid type: unit value, expected path string"},
    {R"({"command":"upload_export","destination":"d"})", "missing field `output`"},
    {R"({"command":"ai_ask","prompt":"p"})", "missing field `mime`"},
    {R"({"command":"ai_set_key","key":"secret"})", "missing field `provider`"},
    {R"({"command":"settings_get","key":5})", "invalid type: integer `5`, expected a string"},
    {R"({"command":"settings_set"})", "missing field `patch`"},
    {R"({"command":"settings_open","tab":true})",
     "invalid type: boolean `true`, expected a string"},
    {R"({"command":"document_open"})", "missing field `path`"},
    {R"({"command":"record_save","output":[]})", "invalid type: sequence, expected path string"},
    {R"({"command":"pin_close","id":-1})", "invalid value: integer `-1`, expected u64"},
    {R"({"command":"get_annotation","id":"a","id":"b"})", "duplicate field `id`"},
    {R"({"command":"get_annotation","id":"a","id":null})", "duplicate field `id`"},
};

// The whole string is compared, so a message that gained an "at line ... column ..." ending would
// fail here. Uses EXPECT, so one run reports every row that differs.
TEST(RequestDecode, BadPayloadsGiveTheReaderMessageWithoutPlace) {
    for (const BadCase& c : bad_payloads) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(decode_error(c.request), c.error);
    }
}

// The shared records: window targets, formats and overrides.
TEST(RequestDecode, SharedRecordForms) {
    // A window target may be a string, a map with one key, or a variant index. Index 5 is out of
    // range, while index 1 is in range but names id, which needs a value, so it fails just as the
    // bare string "id" does. -1 is not taken as an index at all and gets a type error. Image
    // formats differ: the integer 7 is refused with "expected string or map" rather than checked
    // as an index.
    const BadCase cases[] = {
        {R"({"command":"scroll_start","window":{"id":1,"active":null}})",
         "invalid value: map, expected map with a single key"},
        {R"({"command":"scroll_start","window":5})",
         "invalid value: integer `5`, expected variant index 0 <= i < 2"},
        {R"({"command":"scroll_start","window":1})",
         "invalid type: unit variant, expected newtype variant"},
        {R"({"command":"scroll_start","window":-1})",
         "invalid type: integer `-1`, expected string or map"},
        {R"({"command":"scroll_start","window":"id"})",
         "invalid type: unit variant, expected newtype variant"},
        {R"({"command":"scroll_start","window":"Active"})",
         "unknown variant `Active`, expected `active` or `id`"},
        {R"({"command":"scroll_start","window":{"id":null}})",
         "invalid type: unit value, expected u32"},
        {R"({"command":"scroll_start","window":{"id":4294967296}})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"command":"upload_file","format":"gif"})",
         "unknown variant `gif`, expected one of `png`, `jpeg`, `webp`"},
        {R"({"command":"upload_file","format":{"png":1}})",
         "invalid type: integer `1`, expected unit variant"},
        {R"({"command":"upload_file","format":7})",
         "invalid type: integer `7`, expected string or map"},
        {R"({"command":"recording_start","video":{"frameRate":"30"}})",
         "invalid type: string \"30\", expected u32"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(decode_error(c.request), c.error);
    }

    // Four spellings of the same target: the name, a map whose value is null, a map whose value is
    // an empty map, and index 0. All must give the active window.
    for (std::string_view active :
         {R"("active")", R"({"active":null})", R"({"active":{}})", R"(0)"}) {
        // The request text is a temporary that is gone when this statement ends, so the checks
        // below also rely on the decoded target not pointing into it.
        auto r = decode_cli_request(std::string(R"({"command":"scroll_start","window":)") +
                                    std::string(active) + "}");
        ASSERT_TRUE(r) << r.error();
        // The window is optional, so it must be known to be present before is_active is called
        // through it.
        ASSERT_TRUE(r->as<ScrollStart>()->window);
        EXPECT_TRUE(r->as<ScrollStart>()->window->is_active());
    }
    auto by_id = decode_cli_request(R"({"command":"scroll_start","window":{"id":4521}})");
    ASSERT_TRUE(by_id);
    // Comparing the optional with a plain WindowTarget also proves presence, because an empty
    // optional never equals a value.
    EXPECT_EQ(by_id->as<ScrollStart>()->window, WindowTarget{4521});

    auto format = decode_cli_request(R"({"command":"upload_file","format":{"jpeg":null}})");
    ASSERT_TRUE(format);
    // The map form with a null value means the same as the plain string "jpeg". Any other value is
    // refused, as {"png":1} is in the table above.
    EXPECT_EQ(format->as<UploadFile>()->format, ImageFormat::jpeg);

    auto video = decode_cli_request(
        R"({"command":"recording_start","video":{"frameRate":null,"quality":"small"}})");
    ASSERT_TRUE(video);
    // A null frameRate inside the record reads as unset, although a null in place of the whole
    // video record is an error in bad_payloads. The expected value is written by position, with
    // quality fourth, so reordering the members of Overrides would change what this line checks.
    EXPECT_EQ(video->as<RecordingStart>()->video,
              (Overrides{std::nullopt, std::nullopt, std::nullopt, "small"}));
    auto fps = decode_cli_request(
        R"({"command":"studio_export","id":"r","video":{"frameRate":15},"output":"o"})");
    ASSERT_TRUE(fps);
    // 15 is one of the three accepted rates, 15, 30 and 60; the tables use 25 and 7 to show that
    // others are refused while decoding, not later.
    EXPECT_EQ(fps->as<StudioExport>()->video.frame_rate, FrameRate{15});

    // A null project is no project (a plain export may name it so); a
    // studio_save's project is a value, null included.
    auto plain = decode_cli_request(
        R"({"command":"studio_export","id":"r","project":null,"plain":true,"output":"o"})");
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_FALSE(plain->as<StudioExport>()->project.has_value());
    auto given = decode_cli_request(
        R"({"command":"studio_export","id":"r","project":{"version":1},"output":"o"})");
    ASSERT_TRUE(given) << given.error();
    ASSERT_TRUE(given->as<StudioExport>()->project.has_value());
    EXPECT_TRUE(given->as<StudioExport>()->project->is_object());
    auto saved = decode_cli_request(R"({"command":"studio_save","id":"r","project":null})");
    ASSERT_TRUE(saved) << saved.error();
    // Reading null as a value does not make the field optional: studio_save with no project at all
    // must still fail with "missing field `project`".
    EXPECT_TRUE(saved->as<StudioSave>()->project.is_null());
}

// The first request sets nearly everything and is read back field by field; the second sets only
// what is required and is compared as a whole. The first also places options ahead of the tag and
// spreads over several lines, so neither key order nor whitespace between members may matter.
TEST(RequestDecode, ScreenshotValuesAndDefaults) {
    auto full = decode_cli_request(
        R"({"options":{"monitor_id":2,"delay_ms":180000,"cursor":null,"agent":{},"recipe":{"window_size":{"width":1280,"height":720}},"restore":true},
            "command":"screenshot","region":{"x":1,"y":2,"width":3,"height":4},"format":"webp","quality":100,
            "clipboard":false,"save_default":true,"return_image":true})");
    ASSERT_TRUE(full) << full.error();
    // Refers into the result held by full, so it stays valid only as long as full does.
    const Screenshot& s = *full->as<Screenshot>();
    EXPECT_EQ(s.region, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(s.format, ImageFormat::webp);
    EXPECT_EQ(s.quality, 100);
    EXPECT_FALSE(s.clipboard);
    EXPECT_TRUE(s.save_default);
    ASSERT_TRUE(s.options);
    EXPECT_EQ(s.options->monitor_id, 2u);
    EXPECT_EQ(s.options->delay_ms, 180000u);
    // A null cursor must read as not given, which is different from an explicit false.
    EXPECT_FALSE(s.options->cursor.has_value());
    // An empty agent object is present with default contents. The comparison would fail if {} were
    // read as no agent, since an empty optional does not equal AgentImageOptions{}.
    EXPECT_EQ(s.options->agent, AgentImageOptions{});
    EXPECT_EQ(s.options->recipe->window_size, (PixelSize{1280, 720}));
    EXPECT_TRUE(s.options->restore);
    EXPECT_FALSE(s.options->select);

    auto bare = decode_cli_request(
        R"({"command":"screenshot","clipboard":true,"save_default":false,"return_image":false,"options":null})");
    ASSERT_TRUE(bare);
    // Members left out of the initializer take their defaults, so this one line checks that
    // format, quality, region and the rest stay unset, and that "options":null equals no options.
    // A new member of Screenshot is covered too, provided it takes part in the equality.
    EXPECT_EQ(*bare->as<Screenshot>(), (Screenshot{.clipboard = true}));
}

// Every unsigned width at its bounds, and the values that are never numbers.
TEST(RequestDecode, NumberFieldsAtTheirBounds) {
    struct NumberCase {
        std::string_view command_and_field;  // request text up to the value
        std::string_view value;
        std::string_view error;  // empty: decodes
    };
    // A number's spelling decides its type before its range is checked. 7.0 and 1e3 are floating
    // point and fail for fps even though their values are whole, and -0 is read as -0.0.
    // 18446744073709551616 is one above the 64-bit unsigned maximum, so it becomes a rounded
    // floating point number and gives a type error. 9223372036854775808 still fits unsigned 64
    // bits, so for the i64 field max_edge it is an integer out of range.
    const NumberCase cases[] = {
        {R"({"command":"upload_file","quality":)", "255", ""},
        {R"({"command":"upload_file","quality":)", "0", ""},
        {R"({"command":"upload_file","quality":)", "256",
         "invalid value: integer `256`, expected u8"},
        {R"({"command":"media_gif","source":"a","output":"o","fps":)", "4294967295", ""},
        {R"({"command":"media_gif","source":"a","output":"o","fps":)", "4294967296",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"command":"media_gif","source":"a","output":"o","fps":)", "-1",
         "invalid value: integer `-1`, expected u32"},
        {R"({"command":"media_gif","source":"a","output":"o","fps":)", "7.0",
         "invalid type: floating point `7.0`, expected u32"},
        {R"({"command":"media_gif","source":"a","output":"o","fps":)", "1e3",
         "invalid type: floating point `1000.0`, expected u32"},
        {R"({"command":"media_gif","source":"a","output":"o","fps":)", "-0",
         "invalid type: floating point `-0.0`, expected u32"},
        {R"({"command":"media_gif","source":"a","output":"o","fps":)", R"("7")",
         "invalid type: string \"7\", expected u32"},
        {R"({"command":"media_gif","source":"a","output":"o","fps":)", "null",
         "invalid type: unit value, expected u32"},
        {R"({"command":"media_gif","source":"a","output":"o","fps":)", "true",
         "invalid type: boolean `true`, expected u32"},
        {R"({"command":"media_gif","source":"a","output":"o","fps":)", "[]",
         "invalid type: sequence, expected u32"},
        {R"({"command":"media_gif","source":"a","output":"o","fps":)", "{}",
         "invalid type: map, expected u32"},
        {R"({"command":"pin_close","id":)", "18446744073709551615", ""},
        {R"({"command":"pin_close","id":)", "18446744073709551616",
         "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {R"({"command":"gallery_list","limit":)", "18446744073709551615", ""},
        {R"({"command":"gallery_list","limit":)", "1.5",
         "invalid type: floating point `1.5`, expected usize"},
        {R"({"command":"get_annotation","id":"a","max_edge":)", "-9223372036854775808", ""},
        {R"({"command":"get_annotation","id":"a","max_edge":)", "9223372036854775807", ""},
        {R"({"command":"get_annotation","id":"a","max_edge":)", "9223372036854775808",
         "invalid value: integer `9223372036854775808`, expected i64"},
    };
    for (const NumberCase& c : cases) {
        // The prefix is an open object that stops after a colon, so only the value and one closing
        // brace are added: the prefix ending in "quality": with 256 gives
        // {"command":"upload_file","quality":256}.
        const std::string text = std::string(c.command_and_field) + std::string(c.value) + "}";
        SCOPED_TRACE(text);
        auto r = decode_cli_request(text);
        if (c.error.empty()) {
            // The streamed message is evaluated only if the check fails, so error() is not touched
            // on a request that decoded.
            EXPECT_TRUE(r.has_value()) << r.error();
        } else {
            EXPECT_EQ(r ? std::string("(decoded)") : r.error(), c.error);
        }
    }
    auto at_max = decode_cli_request(R"({"command":"pin_close","id":18446744073709551615})");
    ASSERT_TRUE(at_max);
    // Decoding without an error is not enough at this size: a detour through a double would round
    // the number, so the stored value itself is compared.
    EXPECT_EQ(at_max->as<PinClose>()->id, UINT64_MAX);
}

// Here the place is part of the message. Columns count from 1 and mark the last character read: in
// {"command":5} the 5 is character 12, and for null the column is 4, its final letter. A repeated
// command is reported at the closing quote of the second key, column 31 in the one-line row,
// before its value is read; that is why the three-line row can hold a number there and still give
// the duplicate error.
TEST(RequestDecode, DocumentLevelErrorsCarryTheirPlace) {
    const BadCase cases[] = {
        {"{}", "missing field `command` at line 1 column 2"},
        {"[]", "missing field `command` at line 1 column 2"},
        {"5",
         "invalid type: integer `5`, expected internally tagged enum Request at line 1 column 1"},
        {"null",
         "invalid type: unit value, expected internally tagged enum Request at line 1 column 4"},
        {R"({"command":5})",
         "invalid type: integer `5`, expected variant identifier at line 1 column 12"},
        {R"({"command":"monitors","command":"windows"})",
         "duplicate field `command` at line 1 column 31"},
        {"{\n  \"command\": \"monitors\",\n  \"command\": 1}",
         "duplicate field `command` at line 3 column 11"},
        {R"(["select",1,2])", "(decoded)"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(decode_error(c.request), c.error);
    }
    // Names are matched with case, so "Screenshot" is unknown. The message lists the operations in
    // their fixed order, so only its two ends are checked; a new operation at either end of that
    // order means changing these strings. Column 23 is the closing quote of the bad name.
    const std::string unknown = decode_error(R"({"command":"Screenshot"})");
    EXPECT_TRUE(unknown.starts_with(
        "unknown variant `Screenshot`, expected one of `screenshot`, `windows`, `monitors`, "))
        << unknown;
    EXPECT_TRUE(unknown.ends_with("`get_annotation`, `media_timeline` at line 1 column 23"))
        << unknown;

    // Whitespace may follow the document; a second value may not.
    EXPECT_TRUE(decode_cli_request(" {\"command\":\"monitors\"} \n\t"));
    // Only the start is compared, which leaves the exact column open.
    EXPECT_TRUE(decode_error(R"({"command":"monitors"} {})")
                    .starts_with("trailing characters at line 1 column "));
    // The text breaks off after 21 characters, and the place reported is that last character.
    EXPECT_TRUE(decode_error(R"({"command":"monitors")").ends_with("at line 1 column 21"));
    // A syntax error anywhere comes first, even after an unknown key.
    EXPECT_TRUE(decode_error(R"({"command":"windows","extra":})").find(" at line 1 column ") !=
                std::string::npos);
}

// A request may also be an array with the operation name first and the fields after it in their
// declared order. Lengths in the messages leave out the name, so ["step_get"] has length 0 and the
// media_clip row, with seven values after its name, has length 7. The number is not always a count
// of what was given: gallery_tag with one value reports 3, the point where reading stopped for
// want of a fourth element.
TEST(RequestDecode, ArrayForm) {
    const BadCase cases[] = {
        {R"(["step_get"])",
         "invalid length 0, expected struct variant Request::StepGet with 1 element"},
        {R"(["step_get","a","b"])", "invalid length 2, expected 1 element in sequence"},
        {R"(["media_clip","s",null,null,null,null,null,false])",
         "invalid length 7, expected struct variant Request::MediaClip with 8 elements"},
        {R"(["gallery_tag"])",
         "invalid length 0, expected struct variant Request::GalleryTag with 4 elements"},
        {R"(["gallery_tag",["a"]])",
         "invalid length 3, expected struct variant Request::GalleryTag with 4 elements"},
        {R"(["recording_start",null,{"frameRate":7}])", "Expected 15, 30 or 60 fps"},
        {R"([7])", "invalid type: integer `7`, expected variant identifier at line 1 column 2"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(decode_error(c.request), c.error);
    }
    auto stop = decode_cli_request(R"(["step_stop"])");
    ASSERT_TRUE(stop);
    // A missing trailing element can fall back to its default: nothing follows the name, yet the
    // request decodes with open_window false.
    EXPECT_FALSE(stop->as<StepStop>()->open_window);
    // The values follow the field order region, window, auto, pages, title. The region is itself
    // an array, so the positional form works for nested records as well.
    auto rect = decode_cli_request(R"(["scroll_start",[1,2,3,4],"active",false,false,null])");
    ASSERT_TRUE(rect) << rect.error();
    EXPECT_EQ(rect->as<ScrollStart>()->region, (Rect{1, 2, 3, 4}));
    // The outer array is short too, but the nested rectangle is read first, so its error is the
    // one returned.
    EXPECT_EQ(decode_error(R"(["scroll_start",[1,2,3]])"),
              "invalid length 3, expected struct Rect with 4 elements");
}

// The name must be found even where full decoding would fail: in the first case the tag comes
// second and provider has the wrong type. A tag that is not a string gives no name. The last case
// has a complete tag but no closing brace and gives none either, so the text must still be whole
// JSON.
TEST(RequestDecode, RawCommandNameLooksOnlyAtTheTag) {
    EXPECT_EQ(raw_command_name(R"({"key":"k","command":"ai_set_key","provider":5})"), "ai_set_key");
    EXPECT_EQ(raw_command_name(R"(["ai_set_key","openai","k"])"), "ai_set_key");
    EXPECT_EQ(raw_command_name(R"({"command":7})"), std::nullopt);
    EXPECT_EQ(raw_command_name(R"({"command":"ai_set_key")"), std::nullopt);
}

}  // namespace
}  // namespace quillex::cli_ipc
