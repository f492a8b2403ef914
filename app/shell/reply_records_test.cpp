#include "app/shell/reply_records.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace quillex::shell {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::string text_of(const ReplyValue& value) {
    if (!value) return "error: " + value.error();
    return json::write_compact(*value);
}

RecordingSources empty_sources() { return {}; }

TEST(ReplyRecords, RecordsComeOutWithAscendingKeys) {
    struct Case {
        const char* name;
        std::function<ReplyValue()> build;
        const char* expected;
    };
    const Case cases[] = {
        {"ai answer",
         [] {
             return serialize_ai_reply({"Two cats.", "openai", "gpt-x"});
         },
         R"({"model":"gpt-x","provider":"openai","reply":"Two cats."})"},
        {"capabilities with ffmpeg", [] { return studio_capabilities_to_value(true); },
         R"({"export":true})"},
        {"capabilities without ffmpeg", [] { return studio_capabilities_to_value(false); },
         R"({"export":false})"},
        {"empty timeline", [] { return timeline_points_to_value({}); }, "[]"},
        {"timeline in given order",
         [] {
             const std::vector<TimelinePointEntry> points = {{"p2", kU64Max, true},
                                                             {"p1", 0, false}};
             return timeline_points_to_value(points);
         },
         R"([{"id":"p2","isStill":true,"millis":18446744073709551615},{"id":"p1","isStill":false,"millis":0}])"},
        {"sources with nothing offered", [] { return recording_sources_to_value(empty_sources()); },
         R"({"audioDevices":[],"audioMessage":null,"audioSelection":null,)"
         R"("audioSources":{"inputDevices":[],"microphone":false,"microphones":[],"systemAudio":false},)"
         R"("available":false,"canRecordAudioOnly":false,"canRecordHevc":false,"canRecordShortcuts":false,)"
         R"("canRecordWindow":false,"canSelectRegion":false,"message":null,"monitors":[]})"},
        {"sources in full",
         [] {
             RecordingSources s;
             s.monitors = {
                 {kU32Max, "HDMI-1", kU32Max, 1080, true, 1.5f},
                 {1, "eDP \"1\"", 2560, 1600, false, std::numeric_limits<float>::quiet_NaN()}};
             s.audio_devices = {"Monitor of Speakers"};
             s.audio_sources = {true, true, {{"alsa:1", "USB Mic"}}, {"pulse-in"}};
             s.audio_selection = encoding::AudioSources{true, false, "alsa:1", std::nullopt};
             s.audio_message = "No microphone access.";
             s.available = true;
             s.message = "Ready";
             s.can_select_region = true;
             s.can_record_hevc = true;
             s.can_record_shortcuts = true;
             return recording_sources_to_value(std::move(s));
         },
         R"({"audioDevices":["Monitor of Speakers"],"audioMessage":"No microphone access.",)"
         R"("audioSelection":{"inputDevice":null,"microphone":false,"microphoneDeviceId":"alsa:1","systemAudio":true},)"
         R"("audioSources":{"inputDevices":["pulse-in"],"microphone":true,)"
         R"("microphones":[{"id":"alsa:1","name":"USB Mic"}],"systemAudio":true},)"
         R"("available":true,"canRecordAudioOnly":false,"canRecordHevc":true,"canRecordShortcuts":true,)"
         R"("canRecordWindow":false,"canSelectRegion":true,"message":"Ready",)"
         R"("monitors":[{"height":1080,"id":4294967295,"name":"HDMI-1","primary":true,"scaleFactor":1.5,"width":4294967295},)"
         R"({"height":1600,"id":1,"name":"eDP \"1\"","primary":false,"scaleFactor":null,"width":2560}]})"},
        {"studio load without project or pointer",
         [] {
             StudioLoadResult r;
             r.source = {1920, 1080, 12.5, 30};
             return studio_load_to_value(std::move(r));
         },
         R"({"audio":{"mic":false,"system":false},"keys":[],"pointer":null,"project":null,)"
         R"("source":{"duration":12.5,"fps":30,"height":1080,"width":1920}})"},
        {"pointer track without cursor data has no cursor key",
         [] {
             StudioLoadResult r;
             r.pointer =
                 PointerTrackData{{{{0.25, 10, 20}, 1}, {{kNan, -kInf, 3}, 2}}, true, std::nullopt};
             r.source = {kU32Max, 0, kInf, kNan};
             r.keys = {{kU64Max, "Ctrl+C"}, {5, "A"}};
             r.audio_mic = true;
             return studio_load_to_value(std::move(r));
         },
         R"({"audio":{"mic":true,"system":false},"keys":[[18446744073709551615,"Ctrl+C"],[5,"A"]],)"
         R"("pointer":{"clicks":[[0.25,10,20,1],[null,null,3,2]],"hasMoves":true},"project":null,)"
         R"("source":{"duration":null,"fps":null,"height":0,"width":4294967295}})"},
        {"pointer track with cursor and project",
         [] {
             StudioLoadResult r;
             // The project is merged as its own writer made it, keys sorted by the value form.
             r.project = json::Object{{"zoom", json::Array{}}, {"background", "none"}};
             CursorTrack cursor;
             cursor.at = {{0, "b"}, {40, "a"}};
             cursor.assets.emplace("b", CursorAsset{"cursor-b.png", {kInf, 2}, kNan});
             cursor.assets.emplace("a", CursorAsset{"cursor-a.png", {0.5, 1}, 2});
             r.pointer = PointerTrackData{{}, false, std::move(cursor)};
             r.source = {640, 480, 1, 60};
             r.audio_system = true;
             return studio_load_to_value(std::move(r));
         },
         R"({"audio":{"mic":false,"system":true},"keys":[],"pointer":{"clicks":[],)"
         R"("cursor":{"assets":{"a":{"hotspot":[0.5,1.0],"png":"cursor-a.png","scale":2},)"
         R"("b":{"hotspot":[null,2.0],"png":"cursor-b.png","scale":null}},"at":[[0,"b"],[40,"a"]]},)"
         R"("hasMoves":false},"project":{"background":"none","zoom":[]},)"
         R"("source":{"duration":1,"fps":60,"height":480,"width":640}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_of(c.build()), c.expected) << c.name;
    }
}

// Absent values are null in the tree itself, not only in the written text,
// because callers merge the value into a larger one.
TEST(ReplyRecords, NonFiniteAndAbsentAreNullValues) {
    RecordingSources s;
    s.monitors = {{1, "m", 1, 1, false, std::numeric_limits<float>::infinity()}};
    const ReplyValue v = recording_sources_to_value(std::move(s));
    ASSERT_TRUE(v.has_value()) << v.error();
    const json::Value* monitor = &v->find("monitors")->as_array().at(0);
    EXPECT_TRUE(monitor->find("scaleFactor")->is_null());
    EXPECT_TRUE(v->find("audioSelection")->is_null());
    EXPECT_TRUE(v->find("message")->is_null());

    StudioLoadResult r;
    r.pointer = PointerTrackData{};
    const ReplyValue loaded = studio_load_to_value(std::move(r));
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->find("pointer")->find("cursor"), nullptr);
    EXPECT_TRUE(loaded->find("project")->is_null());
}

// A text that is not UTF-8 would make the reply unreadable for the client:
// the value is refused as a whole and the error names where the text sits.
TEST(ReplyRecords, TextThatIsNotUtf8FailsTheWholeValue) {
    struct Case {
        const char* name;
        std::function<ReplyValue()> build;
        const char* where;
    };
    const std::string broken = "Mic \xff";
    const Case cases[] = {
        {"ai reply",
         [&] {
             return serialize_ai_reply({broken, "openai", "m"});
         },
         "`reply`"},
        {"monitor name",
         [&] {
             RecordingSources s;
             s.monitors = {{1, "ok", 1, 1, true, 1}, {2, broken, 1, 1, false, 1}};
             return recording_sources_to_value(std::move(s));
         },
         "`monitors[1].name`"},
        {"microphone name",
         [&] {
             RecordingSources s;
             s.audio_sources.microphones = {{"id", broken}};
             return recording_sources_to_value(std::move(s));
         },
         "`audioSources.microphones[0].name`"},
        {"cursor image name",
         [&] {
             StudioLoadResult r;
             CursorTrack cursor;
             cursor.assets.emplace(broken, CursorAsset{});
             r.pointer = PointerTrackData{{}, false, std::move(cursor)};
             return studio_load_to_value(std::move(r));
         },
         "`pointer.cursor.assets`"},
        {"timeline id",
         [&] {
             const std::vector<TimelinePointEntry> points = {{"\xc3", 1, false}};
             return timeline_points_to_value(points);
         },
         "`[0].id`"},
    };
    for (const Case& c : cases) {
        const ReplyValue v = c.build();
        ASSERT_FALSE(v.has_value()) << c.name;
        EXPECT_EQ(v.error(), std::string("text that is not valid UTF-8 in ") + c.where) << c.name;
    }
    // Multi-byte text that is well formed passes.
    EXPECT_EQ(text_of(serialize_ai_reply({"İki kedi \xf0\x9f\x90\x88", "gemini", "m"})),
              "{\"model\":\"m\",\"provider\":\"gemini\",\"reply\":\"İki kedi \xf0\x9f\x90\x88\"}");
}

}  // namespace
}  // namespace quillex::shell
