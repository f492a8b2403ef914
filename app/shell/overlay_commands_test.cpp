// The front-end commands of the countdown, the recording controls, the
// pointer track, the camera list and the camera bubble, through the
// dispatcher.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/camera/camera_bubble.hpp"
#include "app/capture/capture_session.hpp"
#include "app/shell/camera_link.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::shell {
namespace {

using testing::object;

class OverlayCommands : public testing::ShellTest {};

TEST_F(OverlayCommands, NextCaptureDelayServesOnlyTheMainWindow) {
    auto answer = call("next_capture_delay");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->data, "null");  // nothing chosen yet
    struct Case {
        json::Value delay;
        std::string stored;
    };
    const Case cases[] = {{json::Value(5), "5"},      {json::Value(4), "0"},
                          {json::Value(-3), "0"},     {json::Value(5.5), "0"},
                          {json::Value("10"), "0"},   {json::Value(10), "10"},
                          {json::Value(nullptr), "0"}};
    for (const Case& c : cases) {
        auto set = call("set_next_capture_delay", object({{"delay", c.delay}}));
        ASSERT_TRUE(set);
        EXPECT_EQ(set->kind, Answer::Kind::json) << set->data;
        EXPECT_EQ(call("next_capture_delay")->data, c.stored) << json::write_compact(c.delay);
    }
    const std::string refused = "Screen capture failed. Check the app for details.";
    auto other = call("set_next_capture_delay", object({{"delay", json::Value(3)}}), "capture");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->kind, Answer::Kind::error_text);
    EXPECT_EQ(other->data, refused);
    EXPECT_EQ(call("next_capture_delay", json::Object{}, "capture")->kind,
              Answer::Kind::error_text);
    EXPECT_EQ(call("next_capture_delay")->data, "0");  // unchanged by the refused call
    auto missing = call("set_next_capture_delay", json::Object{});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, Answer::Kind::error_text);
    EXPECT_NE(missing->data.find("delay"), std::string::npos) << missing->data;
}

TEST_F(OverlayCommands, BadgeCommandsAnswerOnlyTheBadge) {
    auto held = app_->state().countdowns.begin(
        countdown::CountdownDelay::exact_delay(std::chrono::seconds(30)));
    ASSERT_TRUE(held);
    EXPECT_EQ(call("countdown_badge_content")->data, "null");  // the main window asked
    auto content = call("countdown_badge_content", json::Object{}, "countdown-badge");
    ASSERT_TRUE(content);
    EXPECT_NE(content->data.find("\"remaining\":"), std::string::npos) << content->data;
    EXPECT_EQ(call("cancel_countdown_badge")->data, "null");
    EXPECT_EQ(call("countdown_badge_content", json::Object{}, "countdown-badge")->data.find("null"),
              std::string::npos);  // another window's cancel did nothing
    EXPECT_EQ(call("cancel_countdown_badge", json::Object{}, "countdown-badge")->data, "null");
    EXPECT_EQ(call("countdown_badge_content", json::Object{}, "countdown-badge")->data, "null");
}

TEST_F(OverlayCommands, RecordingControlsStateIsNullWithoutARecording) {
    EXPECT_EQ(call("recording_hud_state", json::Object{}, "recording-hud")->data, "null");
    EXPECT_EQ(call("recording_hud_state")->data, "null");
    auto action =
        call("recording_hud_action", object({{"action", json::Value("outline")}}), "recording-hud");
    ASSERT_TRUE(action);
    EXPECT_EQ(action->data, "null");
    EXPECT_EQ(call("recording_hud_action", json::Object{}, "recording-hud")->kind,
              Answer::Kind::error_text);
}

// The action is one of the controls' ten names, as a string or as an
// object whose one key is the name and whose value is null; anything else
// is refused by name, and nothing runs.
TEST_F(OverlayCommands, RecordingControlsActionIsOneOfTheirNames) {
    const auto with_action = [](json::Value action) {
        return object({{"action", std::move(action)}});
    };
    const struct {
        json::Value action;
        const char* answer;  // the whole answer, or the end of its error
    } cases[] = {
        {json::Value("enter"), "null"},
        {json::Object{{"leave", nullptr}}, "null"},
        {json::Value("jump"),
         "unknown variant `jump`, expected one of `stop`, `pause`, `resume`, `toggleMicrophone`, "
         "`mark`, `restart`, `outline`, `enter`, `leave`, `drag`"},
        {json::Value("Stop"), "unknown variant `Stop`"},
        {json::Object{{"enter", 1}}, "expected unit"},
        {json::Object{{"enter", nullptr}, {"leave", nullptr}}, "expected map with a single key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(json::write_compact(c.action));
        auto answer = call("recording_hud_action", with_action(c.action), "recording-hud");
        ASSERT_TRUE(answer);
        if (std::string_view(c.answer) == "null") {
            EXPECT_EQ(answer->kind, Answer::Kind::json);
            EXPECT_EQ(answer->data, "null");
        } else {
            EXPECT_EQ(answer->kind, Answer::Kind::error_text);
            EXPECT_NE(answer->data.find(c.answer), std::string::npos) << answer->data;
            EXPECT_NE(answer->data.find("`action`"), std::string::npos) << answer->data;
        }
    }
}

// The controls' page shows no errors: what fails is told through the main
// window, the notification and the events, and the page gets null.
TEST_F(OverlayCommands, RecordingControlsReportFailuresThemselves) {
    for (const char* action : {"mark", "pause", "resume", "stop", "restart"}) {
        auto answer = call("recording_hud_action", object({{"action", json::Value(action)}}),
                           "recording-hud");
        ASSERT_TRUE(answer) << action;
        EXPECT_EQ(answer->kind, Answer::Kind::json) << action << ": " << answer->data;
        EXPECT_EQ(answer->data, "null") << action;
    }
    // The refusals were announced, and the controls' loop may be waiting
    // for the main thread: end the app while it turns.
    testing::run_with_main_loop([&] {
        app_.reset();
        return true;
    });
}

// The controls' restart answers at once and runs on its own: here it is
// held up by a recording operation that owns the recording's state.
TEST_F(OverlayCommands, RestartFromTheControlsAnswersBeforeItRuns) {
    std::unique_lock held(app_recorder(*app_).state().mutex());
    auto answer =
        call("recording_hud_action", object({{"action", json::Value("restart")}}), "recording-hud");
    held.unlock();
    ASSERT_TRUE(answer) << "the controls waited for the restart";
    EXPECT_EQ(answer->data, "null");
    testing::run_with_main_loop([&] {
        app_.reset();
        return true;
    });
}

TEST_F(OverlayCommands, PointerTrackOfAHistoryEntry) {
    EXPECT_EQ(call("recording_pointer_track", object({{"id", json::Value("nope")}}))->data, "null");
    auto id =
        app_->state().history.history_add_entry("save", "/tmp/take.mp4", std::nullopt, nullptr);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(call("recording_pointer_track", object({{"id", json::Value(*id)}}))->data, "null");
    const auto folder = folder_.path() / "recording-data" / *id;
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(platform::write_file_atomic(
        folder / "pointer.json",
        R"({"version":1,"durationMs":900,"width":4,"height":4,"clicks":[[10,0.5,0.25,0,1]]})"));
    EXPECT_EQ(call("recording_pointer_track", object({{"id", json::Value(*id)}}))->data,
              R"({"clicks":[[10,0.5,0.25,0,1]],"durationMs":900})");
    // Coordinates keep their fraction, whole or not; no clicks is an empty list.
    ASSERT_TRUE(platform::write_file_atomic(
        folder / "pointer.json",
        R"({"version":1,"durationMs":1200,"width":4,"height":4,"moves":[[5,1,1]],)"
        R"("clicks":[[10,1,0.25,0,1],[20,0,1,2,0]]})"));
    EXPECT_EQ(call("recording_pointer_track", object({{"id", json::Value(*id)}}))->data,
              R"({"clicks":[[10,1.0,0.25,0,1],[20,0.0,1.0,2,0]],"durationMs":1200})");
    ASSERT_TRUE(platform::write_file_atomic(
        folder / "pointer.json", R"({"version":1,"durationMs":5,"width":4,"height":4})"));
    EXPECT_EQ(call("recording_pointer_track", object({{"id", json::Value(*id)}}))->data,
              R"({"clicks":[],"durationMs":5})");
    // A broken track is reported and answers null.
    ASSERT_TRUE(platform::write_file_atomic(folder / "pointer.json", R"({"version":1)"));
    EXPECT_EQ(call("recording_pointer_track", object({{"id", json::Value(*id)}}))->data, "null");
}

TEST_F(OverlayCommands, CameraListNeedsItsRequestFlag) {
    auto listed = call("recording_cameras", object({{"request", json::Value(false)}}));
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->data.starts_with(
        R"({"supported":true,"windowSupported":false,"access":"unknown","cameras":[)"))
        << listed->data;
    auto missing = call("recording_cameras", json::Object{});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, Answer::Kind::error_text);
}

TEST_F(OverlayCommands, BubbleCommandsWithoutABubbleOrFromAnotherWindow) {
    struct Case {
        const char* command;
        json::Object args;
    };
    const Case cases[] = {
        {"camera_bubble_config", {}},
        {"camera_bubble_ready", {}},
        {"camera_bubble_failed", {{"kind", json::Value("lost")}}},
    };
    for (const char* window : {"camera-bubble", "main"})
        for (const Case& c : cases) {
            auto answer = call(c.command, json::Value(c.args), window);
            ASSERT_TRUE(answer) << c.command;
            EXPECT_EQ(answer->kind, Answer::Kind::json) << c.command << " " << answer->data;
            EXPECT_EQ(answer->data, "null") << c.command << " from " << window;
        }
    // Another window's drag moves nothing and reads no pointer.
    EXPECT_EQ(call("camera_bubble_drag", object({{"phase", json::Value("start")}}))->data, "null");
    for (const char* command : {"camera_bubble_failed", "camera_bubble_drag"}) {
        auto missing = call(command, json::Object{}, "camera-bubble");
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->kind, Answer::Kind::error_text) << command;
    }
}

// The bubble puts the camera into the recording, which the same screen
// grabs make: a grab that stepped it aside would take it out of the video.
TEST_F(OverlayCommands, TheBubbleIsNoneOfTheWindowsGrabsHide) {
    (void)app_camera_bubble(*app_);
    (void)call("camera_bubble_config", json::Object{}, "camera-bubble");
    const auto hidden = app_capture_system(*app_).own_windows.labels();
    EXPECT_NE(std::ranges::find(hidden, "main"), hidden.end());
    EXPECT_EQ(std::ranges::find(hidden, camera::kBubbleLabel), hidden.end());
}

}  // namespace
}  // namespace quillex::shell
