/*
 * Exercises the recording option readers and writers by feeding them small JSON texts and
 * comparing the resulting structs, output texts or error messages. Most inputs go through the
 * parsed helper first, so the readers see an already built value, while the audio file cases go
 * through a real file on disk. Tables of input and expected result cover the rejected forms, and
 * round trips check that the readers accept what the writers produce. Error texts are compared
 * literally, so rewording a message, renaming a struct label or reordering an enumeration's names
 * shows up here.
 */
#include "app/encoding/recording_options.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "shared/json/value_readers_testing.hpp"

namespace quillex::encoding {
namespace {

using json::testing::parsed;

// Renders options through the streaming writer and hands back the finished text, so a test can
// check key order, spacing and omitted keys exactly.
std::string written(const RecordingOptions& options) {
    json::Writer out;
    write_recording_options(out, options);
    return out.take();
}

TEST(RecordingOptionsReader, MinimalObjectTakesEveryDefault) {
    // Keys match by exact case and unknown ones are ignored: "MODE" does not replace "mode" or
    // count as its duplicate, and "fps":3 leaves the frame rate at 30.
    auto read = recording_options_from_value(parsed(R"({"mode":"video","MODE":"x","fps":3})"));
    ASSERT_TRUE(read) << read.error();
    RecordingOptions expected;
    expected.mode = "video";
    EXPECT_EQ(*read, expected);
    EXPECT_EQ(read->video_settings.frame_rate, 30);
    EXPECT_TRUE(camera_bubble_is_default(read->camera));

    // For these optional fields an explicit null means the same as an absent key. That does not
    // hold for fields with a plain default: the error table has null refused for editableCursor
    // and videoSettings.
    auto nulls = recording_options_from_value(parsed(
        R"({"mode":"video","monitorId":null,"region":null,"destination":null,"stopAfterMinutes":null,"autoUpload":null})"));
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, expected);
}

TEST(RecordingOptionsReader, Errors) {
    // Each pair is an input and its full error text. The frame rate is read as a 32-bit number
    // before it is checked against 15, 30 and 60. So 4294967326, which is 2^32 + 30, is refused as
    // out of range instead of wrapping to a valid 30, and 24 gets the fps message. In the array
    // form of the options, positions 5 to 11 (areaKind to separateAudio, counting from 0) may be
    // left off, but region at 4 and destination at 12 may not. Hence five elements report length
    // 12, the first position that can't be filled.
    json::testing::expect_errors(
        recording_options_from_value,
        {
            {"{}", "missing field `mode`"},
            {R"({"MODE":"video"})", "missing field `mode`"},
            {R"({"mode":null})", "invalid type: null, expected a string"},
            {"7", "invalid type: integer `7`, expected struct RecordingOptions"},
            {R"("video")", "invalid type: string \"video\", expected struct RecordingOptions"},
            {R"({"mode":"video","areaKind":"Window"})",
             "unknown variant `Window`, expected `display` or `window`"},
            {R"({"mode":"video","monitorId":-1})", "invalid value: integer `-1`, expected u32"},
            {R"({"mode":"video","monitorId":4294967296})",
             "invalid value: integer `4294967296`, expected u32"},
            {R"({"mode":"video","monitorId":1.5})",
             "invalid type: floating point `1.5`, expected u32"},
            {R"({"mode":"video","editableCursor":null})", "invalid type: null, expected a boolean"},
            {R"({"mode":"video","videoSettings":null})",
             "invalid type: null, expected struct VideoSettings"},
            {R"({"mode":"video","videoSettings":{"frameRate":24}})", "Expected 15, 30 or 60 fps"},
            {R"({"mode":"video","videoSettings":{"frameRate":30.0}})",
             "invalid type: floating point `30.0`, expected u32"},
            {R"({"mode":"video","videoSettings":{"frameRate":4294967326}})",
             "invalid value: integer `4294967326`, expected u32"},
            {R"({"mode":"video","videoSettings":{"codec":"HEVC"}})",
             "unknown variant `HEVC`, expected `h264` or `hevc`"},
            {R"({"mode":"video","videoSettings":{"codec":{"hevc":1}}})",
             "invalid type: integer `1`, expected unit"},
            {R"({"mode":"video","videoSettings":[30,"native","h264","sharp",1]})",
             "invalid length 5, expected fewer elements in array"},
            {R"({"mode":"video","camera":{"size":"Medium"}})",
             "unknown variant `Medium`, expected one of `small`, `medium`, `large`"},
            {R"({"mode":"video","camera":{"corner":"bottomright"}})",
             "unknown variant `bottomright`, expected one of `topLeft`, `topRight`, `bottomLeft`, "
             "`bottomRight`"},
            {R"({"mode":"video","camera":[false,null,"circle","medium",true,"bottomRight",1]})",
             "invalid length 7, expected fewer elements in array"},
            {R"({"mode":"video","camera":["true"]})",
             "invalid type: string \"true\", expected a boolean"},
            {R"({"mode":"video","camera":true})",
             "invalid type: boolean `true`, expected struct Options"},
            {R"({"mode":"video","audioSources":{"systemAudio":1}})",
             "invalid type: integer `1`, expected a boolean"},
            {R"({"mode":"video","audioSources":{"inputDevice":5}})",
             "invalid type: integer `5`, expected a string"},
            {R"({"mode":"video","audioSources":[true,false,null,null,1]})",
             "invalid length 5, expected fewer elements in array"},
            {R"({"mode":"video","audioSources":"mic"})",
             "invalid type: string \"mic\", expected struct AudioSources"},
            {R"({"mode":"video","region":[1,2,3]})",
             "invalid length 3, expected struct Region with 4 elements"},
            {R"({"mode":"video","region":{"x":1,"y":2,"width":3}})", "missing field `height`"},
            {R"({"mode":"video","destination":"Folder"})",
             "unknown variant `Folder`, expected one of `folder`, `ask`, `clipboard`"},
            {R"({"mode":"video","autoUpload":{"consent":"c"}})", "missing field `destination`"},
            {R"({"mode":"video","autoUpload":{}})", "missing field `destination`"},
            {R"({"mode":"video","autoUpload":{"destination":"d"}})", "missing field `consent`"},
            {R"({"mode":"video","autoUpload":["d"]})",
             "invalid length 1, expected struct AutoUpload with 2 elements"},
            {R"({"mode":"video","autoUpload":["d","c","x"]})",
             "invalid length 3, expected fewer elements in array"},
            {R"(["video",null,null,null])",
             "invalid length 4, expected struct RecordingOptions with 15 elements"},
            {R"(["video",null,null,null,null])",
             "invalid length 12, expected struct RecordingOptions with 15 elements"},
            {R"(["video",null,null,null,null,"display",null,{},{},false,false,false])",
             "invalid length 12, expected struct RecordingOptions with 15 elements"},
        });
}

TEST(RecordingOptionsReader, AlternativeForms) {
    // An enumeration may also be given as an object with one key, its name, holding null. The
    // error table shows the other side: {"hevc":1} fails because the value must be null.
    auto window = recording_options_from_value(
        parsed(R"({"mode":"video","areaKind":{"window":null},"windowId":9})"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->area_kind, AreaKind::window);
    EXPECT_EQ(window->window_id, 9u);

    // Thirteen elements are enough, because only stopAfterMinutes and autoUpload follow
    // destination and both may be missing. The nested arrays may stop early too: [60] sets only
    // the frame rate and [true] only the first field of its record. 4294967295 is the largest
    // monitor id that fits.
    auto array = recording_options_from_value(parsed(
        R"(["audio",4294967295,null,[true],[1,2,3,4],"display",null,[60],[true],false,false,false,null])"));
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(array->monitor_id, 4294967295u);
    EXPECT_EQ(array->audio_sources, (AudioSources{true, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(array->region, (Region{1, 2, 3, 4}));
    EXPECT_EQ(array->video_settings.frame_rate, 60);
    EXPECT_TRUE(array->camera.enabled);
    EXPECT_FALSE(array->destination || array->stop_after_minutes || array->auto_upload);

    // The text is a raw string, so the parser receives a backslash and an n and turns them into
    // the real line feed that the expected value holds.
    auto upload =
        recording_options_from_value(parsed(R"({"mode":"video","autoUpload":["d","a\nb"]})"));
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->auto_upload, (AutoUpload{"d", "a\nb"}));
}

// Absent values are not all treated alike: monitorId, audioSources, region and destination appear
// as null, while audioDevice, stopAfterMinutes and autoUpload lose their key. The default camera
// and the false flags vanish as well, and windowId 7 is dropped although it was read.
TEST(RecordingOptionsWriter, LeavesOutWhatIsNotSet) {
    auto read = recording_options_from_value(parsed(R"({"mode":"audio","windowId":7})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(
        written(*read),
        R"({"mode":"audio","monitorId":null,"audioSources":null,"region":null,"areaKind":"display",)"
        R"("videoSettings":{"frameRate":30,"resolution":"native","codec":"h264","quality":"balanced"},)"
        R"("destination":null})");
}

TEST(RecordingOptionsWriter, WritesEverySetFieldAndReadsBack) {
    // window_id stays unset on purpose: it is never written, so a value here would make the
    // comparison after reading back fail.
    RecordingOptions o;
    o.mode = "video";
    o.monitor_id = 2;
    o.audio_device = "Line In";
    o.audio_sources = AudioSources{false, true, "mic-1", std::nullopt};
    o.region = Region{-10.5, 0, 1920, 1080};
    o.video_settings = {60, VideoResolution::p720, VideoCodec::hevc, VideoQuality::small};
    o.camera.mirror = false;
    o.editable_cursor = true;
    o.separate_audio = true;
    o.destination = upload_profiles::ImageDestination::clipboard;
    o.stop_after_minutes = 5;
    o.auto_upload = AutoUpload{"dest", "http\ndest"};
    const std::string text = written(o);
    // One changed field, mirror, is enough to bring out the whole camera record, including the
    // keys that still hold their defaults.
    EXPECT_NE(
        text.find(
            R"("camera":{"enabled":false,"deviceId":null,"shape":"circle","size":"medium","mirror":false,)"
            R"("corner":"bottomRight"})"),
        std::string::npos)
        << text;
    // The fragment runs from editableCursor straight to separateAudio, so it also proves that the
    // false recordShortcuts between them leaves no trace.
    EXPECT_NE(
        text.find(
            R"("editableCursor":true,"separateAudio":true,"destination":"clipboard","stopAfterMinutes":5)"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("recordShortcuts"), std::string::npos);
    // Reading back restores the fields the writer left out, since their absence reads as the same
    // defaults they had.
    auto back = recording_options_from_value(parsed(text));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, o);
    // The value form (a window event's payload) writes the text form's value,
    // whole and fractional coordinates alike.
    EXPECT_EQ(json::write_compact(json::to_value(o)), json::write_compact(parsed(text)));

    // A device id that is present makes the camera count as chosen even when every other field
    // keeps its default. Were it treated as default, the writer would drop the camera and lose the
    // id.
    CameraBubbleSettings chosen_camera;
    chosen_camera.device_id = "";
    EXPECT_FALSE(camera_bubble_is_default(chosen_camera));
}

TEST(ProfilesReader, FormsAndErrors) {
    auto empty = profiles_from_value(parsed("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, Profiles{});

    // The outer array is the profiles record: its first element is the item list, its second the
    // quick profile. Inside the list, each profile is again an array of name and options.
    auto array = profiles_from_value(parsed(R"([[["Demo",{"mode":"video"}]],"Demo"])"));
    ASSERT_TRUE(array) << array.error();
    ASSERT_EQ(array->items.size(), 1u);
    EXPECT_EQ(array->items[0].name, "Demo");
    EXPECT_EQ(array->quick_profile, "Demo");

    // An error from a nested reader comes through unchanged, with no path to the failing item:
    // empty options inside a profile report the missing `mode` just as they would on their own.
    json::testing::expect_errors(
        profiles_from_value,
        {
            {R"({"items":[{"name":"a"}]})", "missing field `options`"},
            {R"({"items":[{"options":{"mode":"video"}}]})", "missing field `name`"},
            {R"({"items":[["a"]]})", "invalid length 1, expected struct Profile with 2 elements"},
            {R"({"items":["a"]})", "invalid type: string \"a\", expected struct Profile"},
            {R"({"items":{}})", "invalid type: map, expected a sequence"},
            {R"({"quickProfile":3})", "invalid type: integer `3`, expected a string"},
            {R"({"items":[{"name":"a","options":{}}]})", "missing field `mode`"},
            {R"("profiles")", "invalid type: string \"profiles\", expected struct Profiles"},
            {R"([[],null,1])", "invalid length 3, expected fewer elements in array"},
        });
}

TEST(ProfilesWriter, WritesItemsThenQuickProfile) {
    // Unlike the optional keys that the options leave out, an absent quick profile is written as
    // null, and an empty list is still written.
    EXPECT_EQ(json::to_text(Profiles{}), R"({"items":[],"quickProfile":null})");

    Profiles profiles;
    RecordingOptions options;
    options.mode = "video";
    profiles.items.push_back({"Demo", options});
    profiles.quick_profile = "Demo";
    auto back = profiles_from_value(parsed(json::to_text(profiles)));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, profiles);
}

}  // namespace
}  // namespace quillex::encoding

namespace quillex::encoding {
namespace {

using json::testing::parsed;

TEST(VideoOverridesReader, NullLeavesUnsetAndValuesAreChecked) {
    auto empty = video_overrides_from_value(parsed("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, VideoOverrides{});
    // The null codec stays unset instead of failing or taking the default h264, which is what lets
    // the base value survive below.
    auto some = video_overrides_from_value(
        parsed(R"({"codec":null,"frameRate":60,"quality":{"small":null}})"));
    ASSERT_TRUE(some) << some.error();
    EXPECT_FALSE(some->codec);
    EXPECT_EQ(some->frame_rate, 60);
    VideoSettings base;
    base.codec = VideoCodec::hevc;
    // Frame rate 60 and quality small come from the overrides; hevc and native come from the base.
    // The base codec differs from the default so that a wrongly applied default would be noticed.
    EXPECT_EQ(some->applied_to(base),
              (VideoSettings{60, VideoResolution::native, VideoCodec::hevc, VideoQuality::small}));
    // Null skips a position and a short array leaves the rest unset, so only the resolution is
    // given here.
    auto array = video_overrides_from_value(parsed(R"([null,"720p"])"));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->resolution, VideoResolution::p720);
    EXPECT_FALSE(array->frame_rate);

    // Overrides obey the same frame rate rule as full settings. An empty object is no valid
    // enumeration, because the object form needs exactly one key.
    json::testing::expect_errors(
        video_overrides_from_value,
        {
            {R"({"frameRate":24})", "Expected 15, 30 or 60 fps"},
            {R"([null,null,null,null,null])", "invalid length 5, expected fewer elements in array"},
            {"true", "invalid type: boolean `true`, expected struct Overrides"},
            {R"({"resolution":{}})", "invalid value: map, expected map with a single key"},
        });
}

TEST(ScrollActionReader, NamesInOrder) {
    // The enumerator `automatic` is spelled "auto" in JSON, and comparing the result directly with
    // a value also fails if the reader returned an error.
    EXPECT_EQ(scroll_action_from_value(parsed(R"("auto")")), ScrollAction::automatic);
    EXPECT_EQ(scroll_action_from_value(parsed(R"({"cancel":null})")), ScrollAction::cancel);
    EXPECT_EQ(scroll_action_from_value(parsed(R"("Stop")")).error(),
              "unknown variant `Stop`, expected one of `stop`, `cancel`, `auto`");
}

TEST(RecordingAudioFile, IndentedFormAndLenientLoad) {
    AudioSources mic;
    mic.microphone = true;
    // This form is indented, unlike the compact text of the options writer. Absent devices are
    // kept as null, and the text ends at the closing brace.
    EXPECT_EQ(recording_audio_file_text(mic),
              "{\n  \"systemAudio\": false,\n  \"microphone\": true,\n"
              "  \"microphoneDeviceId\": null,\n  \"inputDevice\": null\n}");

    const auto dir = std::filesystem::path(::testing::TempDir()) / "recording-audio";
    std::filesystem::create_directories(dir);
    const auto file = dir / "recording-audio.json";
    // An empty `expected` means that nothing was loaded, which differs from an AudioSources
    // holding only defaults.
    struct Case {
        std::string content;
        std::optional<AudioSources> expected;
    };
    // Whole but sparse content loads: an empty array and an object with only a miscased key both
    // give the defaults. Everything else that is not one valid record gives nothing: null, a
    // second value after the first, cut-off text, a repeated key, or the byte 0xff, which can't
    // occur in UTF-8.
    const Case cases[] = {
        {recording_audio_file_text(mic), mic},
        {"[]", AudioSources{}},
        {R"({"SystemAudio":true})", AudioSources{}},
        {"null", std::nullopt},
        {"{} {}", std::nullopt},
        {"{", std::nullopt},
        {R"({"microphone":true,"microphone":false})", std::nullopt},
        {"{\"inputDevice\":\"\xff\"}", std::nullopt},
    };
    for (const Case& c : cases) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the load reads the file. Truncating keeps the tail of a longer earlier case from
        // remaining.
        std::ofstream(file, std::ios::trunc) << c.content;
        EXPECT_EQ(load_recording_audio_choice(file), c.expected) << c.content;
    }
    // With the file gone, the load must return nothing and not throw.
    std::filesystem::remove(file);
    EXPECT_FALSE(load_recording_audio_choice(file));
}

TEST(EffectiveAudioSources, LegacyDeviceWhenNoSources) {
    RecordingOptions o;
    // The single device fills only input_device; the system audio and microphone flags stay false.
    o.audio_device = "Line In";
    EXPECT_EQ(effective_audio_sources(o), (AudioSources{false, false, std::nullopt, "Line In"}));
    // audio_device is still "Line In" here, yet the result has no input device: once sources are
    // present they are taken whole, not merged with the single device.
    o.audio_sources = AudioSources{true, false, std::nullopt, std::nullopt};
    EXPECT_EQ(effective_audio_sources(o), *o.audio_sources);
}

// The studio's command line names its quality and codec as the settings do;
// any other spelling is no name.
TEST(VideoNames, QualityAndCodecByTheirSettingsNames) {
    // Every row is checked against both lookups, so a quality name must also be unknown as a codec
    // and the reverse. Empty braces stand for no match; "Sharp" shows that case counts, and "h265"
    // that no alias for hevc is accepted.
    const struct {
        std::string_view name;
        std::optional<VideoQuality> quality;
        std::optional<VideoCodec> codec;
    } cases[] = {
        {"sharp", VideoQuality::sharp, {}},
        {"balanced", VideoQuality::balanced, {}},
        {"small", VideoQuality::small, {}},
        {"h264", {}, VideoCodec::h264},
        {"hevc", {}, VideoCodec::hevc},
        {"Sharp", {}, {}},
        {"h265", {}, {}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(video_quality_named(c.name), c.quality) << c.name;
        EXPECT_EQ(video_codec_named(c.name), c.codec) << c.name;
    }
}

}  // namespace
}  // namespace quillex::encoding
