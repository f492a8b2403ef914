/*
 * Tests the command dispatcher at its boundary: calls go in by command name with arguments and a
 * window label, and the answer's kind and exact text are checked. The first test reads the static
 * table; the others use the fixture, whose call helpers return an empty optional for an unknown
 * name and an Answer otherwise, including when the command refuses. Refusals come either from
 * argument decoding, which names the key and the command, or from the body, so many cases give
 * good arguments and let missing state produce the answer. Effects are then read from the app's
 * state and from files in the fixture's folder, which tests prepare before calling.
 */
#include "app/shell/dispatcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/capture/capture_session.hpp"
#include "app/runtime/image_data.hpp"
#include "app/shell/global_shortcuts.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/shell_test_fixture.hpp"

namespace quillex::shell {
namespace {

using ::testing::HasSubstr;
using testing::object;
using testing::ShellTest;

// Pins the size of the table, so adding or removing a command, or changing one's kind, means
// updating these totals: 149 entries with 46 synchronous leave 103 asynchronous.
TEST(CommandTable, HoldsEveryCommandOnceWithItsKind) {
    const auto table = command_table();
    EXPECT_EQ(table.size(), 149u);
    EXPECT_EQ(std::count_if(table.begin(), table.end(),
                            [](const CommandEntry& e) { return e.kind == CommandKind::sync; }),
              46);
    for (const CommandEntry& entry : table) {
        // Compares addresses, not names. The lookup gives one entry for a name, so if two entries
        // shared a name, at least one of them would fail here.
        EXPECT_EQ(find_command(entry.name), &entry) << entry.name;
        // The length bounds are tight: quit_app has 8 characters and
        // document_chooser_open_companion_link has 36. A shorter or longer new name needs the
        // bounds moved.
        EXPECT_GE(entry.name.size(), 8u);
        EXPECT_LE(entry.name.size(), 36u);
    }
    struct Case {
        std::string_view name;
        CommandKind kind;
    };
    for (const Case& c :
         {Case{"quit_app", CommandKind::async}, Case{"save_settings", CommandKind::sync},
          Case{"document_chooser_open_companion_link", CommandKind::sync},
          Case{"export_review_gif", CommandKind::async}}) {
        // Stops the test on a null result, because the next line dereferences it.
        ASSERT_NE(find_command(c.name), nullptr) << c.name;
        EXPECT_EQ(find_command(c.name)->kind, c.kind) << c.name;
    }
}

// Each name is a near miss or otherwise absent: changed case, a trailing space, a cut-off name,
// the front part of open_settings_tab, the empty name, get_history with a suffix, and 40
// characters where the longest command has 36. They catch a lookup that trims, folds case or
// matches by prefix.
TEST_F(ShellTest, NamesMatchExactly) {
    for (std::string name :
         std::vector<std::string>{"Quit_app", "quit_app ", "quit_ap", "open_settings", "",
                                  "get_history_x", std::string(40, 'a')}) {
        EXPECT_FALSE(call(name).has_value()) << name;
    }
}

TEST_F(ShellTest, CommandsOfMissingSubsystemsSayTheyAreNotAvailable) {
    // The desktop's own settings pages are not reached from this build: a
    // camera is a V4L2 device whose access is its file permissions, with no
    // privacy page to open.
    for (std::string name : {"open_print_screen_settings", "open_recording_microphone_settings",
                             "open_recording_camera_settings"}) {
        auto answer = call(name);
        // An answer must exist even though the command cannot run: these names are in the table,
        // so they must not look like unknown commands, which give no answer at all.
        ASSERT_TRUE(answer) << name;
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << name;
        EXPECT_EQ(answer->data, "not available in this build") << name;
    }
}

TEST_F(ShellTest, UploadCommandsCheckTheirArgumentsAndTheDestinationBeforeSending) {
    // With nothing configured the list is an empty JSON array, not null or an error.
    auto listed = call("recording_upload_destinations");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->kind, Answer::Kind::json);
    EXPECT_EQ(listed->data, "[]");

    auto profile =
        json::parse(R"({"id":"not-a-uuid","name":"Host",)"
                    R"("endpoint":"https://upload.example.com/api","proxyUrl":"",)"
                    R"("kind":"customHttp","method":"POST","fileField":"file",)"
                    R"("headers":[],"fields":[],"query":[],"response":{"type":"body"}})");
    // The cases below dereference the parsed profile, so a broken literal has to end the test
    // here.
    ASSERT_TRUE(profile);
    struct Case {
        const char* command;
        json::Value arguments;
        std::string error;
    };
    // The first two cases share one profile. With secrets present the body refuses the
    // destination; without them the missing key is reported instead, so all arguments are decoded
    // before the destination is judged. The last case has every required argument and is refused
    // for the absent capture, not for destination x.
    const Case cases[] = {
        {"test_upload_destination", object({{"profile", *profile}, {"secrets", object({})}}),
         "uploader:invalidDestination"},
        {"test_upload_destination", object({{"profile", *profile}}),
         "invalid args `secrets` for command `test_upload_destination`: command "
         "test_upload_destination missing required key secrets"},
        {"upload_image",
         object({{"captureId", "1"},
                 {"draft", testing::empty_draft()},
                 {"dataUrl", "data:image/png;base64,"}}),
         "invalid args `destinationId` for command `upload_image`: command upload_image "
         "missing required key destinationId"},
        {"upload_image",
         object({{"captureId", "1"},
                 {"draft", testing::empty_draft()},
                 {"dataUrl", "data:image/png;base64,"},
                 {"destinationId", "x"},
                 {"confirmedTarget", "y"}}),
         "No screen has been captured yet"},
    };
    for (const Case& c : cases) {
        auto answer = call(c.command, c.arguments);
        ASSERT_TRUE(answer) << c.command;
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << c.command;
        EXPECT_EQ(answer->data, c.error) << c.command;
    }
}

TEST_F(ShellTest, RecordingProfileEditsAreSavedBeforeTheyAnswer) {
    // The edit has a name but no action. The error keeps the argument key, edit, in its prefix and
    // names the missing inner field after it.
    auto bad = call("edit_recording_profiles", object({{"edit", object({{"name", "Demo"}})}}));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->data,
              "invalid args `edit` for command `edit_recording_profiles`: missing field `action`");
    // The spaces around Demo are deliberate: the saved name must come back trimmed. Only mode and
    // destination are given, so the answer also shows what the other options are filled with, such
    // as a frame rate of 30.
    auto edit = json::parse(
        R"({"action":"save","name":" Demo ","options":{"mode":"video","destination":"folder"}})");
    ASSERT_TRUE(edit);
    auto saved = call("edit_recording_profiles", object({{"edit", *edit}}));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->kind, Answer::Kind::json) << saved->data;
    EXPECT_EQ(saved->data,
              R"({"items":[{"name":"Demo","options":{"mode":"video","monitorId":null,)"
              R"("audioSources":null,"region":null,"areaKind":"display","videoSettings":)"
              R"({"frameRate":30,"resolution":"native","codec":"h264","quality":"balanced"},)"
              R"("destination":"folder"}}],"quickProfile":null})");
    // The file is read straight after the answer, so a save postponed to later would fail here.
    // The file has a space after the colon, unlike the compact answer above, and the search text
    // must match that form.
    EXPECT_NE(folder_.read("settings.json").find("\"name\": \"Demo\""), std::string::npos);
    // The same edit again, still with its spaces, is a clash with the stored Demo: the second save
    // neither replaces the first nor adds another entry.
    auto again = call("edit_recording_profiles", object({{"edit", *edit}}));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data, "That profile name is already in use.");
}

// A profile edit, an audio choice or a recording start that names a key
// twice, as the front end's text carries it, is refused and changes nothing,
// though the parsed value keeps one of the repeats.
TEST_F(ShellTest, RecordingRecordsRefuseARepeatedKey) {
    const std::string edit = "invalid args `edit` for command `edit_recording_profiles`: ";
    const std::string start = "invalid args `options` for command `start_recording`: ";
    const std::string audio = "invalid args `audio` for command `set_recording_audio`: ";
    // A bare member without outer braces, so it can be appended inside an edit object; the two
    // closing braces added after it in the cases end the edit and then the whole text.
    const std::string options = R"("options":{"mode":"video","destination":"folder"})";
    struct Case {
        std::string command, text, error;
    };
    // The reported column is the closing quote of the repeated key, counted from 1 over the whole
    // argument text and not from the start of the inner record. In the first case the record opens
    // at column 9, the first action spans 10 to 17, and the second spans 26 to 33, hence column
    // 33. Changing any character before the repeat shifts the number.
    for (const Case& c : {
             Case{"edit_recording_profiles",
                  R"({"edit":{"action":"save","action":"save","name":"A",)" + options + "}}",
                  edit + "duplicate field `action` at line 1 column 33"},
             Case{"edit_recording_profiles",
                  R"({"edit":{"action":"save","name":"A","name":"B",)" + options + "}}",
                  edit + "duplicate field `name` at line 1 column 42"},
             Case{"edit_recording_profiles",
                  R"({"edit":{"action":"save","name":"A","options":{"mode":"video",)"
                  R"("mode":"video","destination":"folder"}}})",
                  edit + "duplicate field `mode` at line 1 column 68"},
             Case{"set_recording_audio",
                  R"({"audio":{"microphone":true,"microphone":false},"requestMicrophone":false})",
                  audio + "duplicate field `microphone` at line 1 column 40"},
             // The microphone question is asked or not asked, never guessed.
             Case{"set_recording_audio", R"({"audio":{}})",
                  "invalid args `requestMicrophone` for command `set_recording_audio`: "
                  "command set_recording_audio missing required key requestMicrophone"},
             Case{"set_recording_audio", R"({"audio":{},"requestMicrophone":"yes"})",
                  "invalid args `requestMicrophone` for command `set_recording_audio`: "
                  "invalid type: string \"yes\", expected a boolean"},
             Case{"set_recording_audio", R"({"audio":null,"requestMicrophone":false})",
                  audio + "invalid type: null, expected struct AudioSources"},
             Case{"start_recording", R"({"options":{"mode":"video","mode":"audio"}})",
                  start + "duplicate field `mode` at line 1 column 33"},
             Case{"library_update", R"({"ids":["ab"],"change":{"addTags":["a"],"addTags":["b"]}})",
                  "invalid args `change` for command `library_update`: "
                  "duplicate field `addTags` at line 1 column 49"},
         }) {
        // Sends the text as written. Building a json::Value first would lose the repeat that the
        // case is about.
        auto answer = call_with_text(c.command, c.text);
        ASSERT_TRUE(answer) << c.text;
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << c.text;
        EXPECT_EQ(answer->data, c.error) << c.text;
    }
    // Several refused edits carry the name A, so a save that accepted one of the repeats would
    // leave it in the file. The recorder pointer and the audio file show likewise that the refused
    // start and audio choices did not get as far as creating a recorder or writing a choice.
    EXPECT_EQ(folder_.read("settings.json").find("\"name\": \"A\""), std::string::npos);
    EXPECT_EQ(made_recorder(*app_), nullptr);
    EXPECT_EQ(folder_.read("recording-audio.json"), "");
}

TEST_F(ShellTest, CaptureCommandsReachTheCaptureSession) {
    struct Case {
        std::string command;
        json::Value arguments;
        std::string label;
        std::string error;
        // Most cases expect plain text. Those that expect a JSON object with a code set error_json
        // themselves, because the front end receives that as a structured rejection and not as a
        // string.
        Answer::Kind kind = Answer::Kind::error_text;
    };
    // The label is the window the call comes from, and it matters: get_capture_frame with the same
    // arguments is refused from main because of the window, but from capture it gets as far as
    // finding no capture. In the later cases no capture exists either, yet the argument error is
    // what comes back.
    const Case cases[] = {
        // The overlay waits on this code, whatever the message's language.
        {"get_capture", json::Object{}, "capture",
         R"({"code":"no_capture","message":"No screen has been captured yet"})",
         Answer::Kind::error_json},
        {"get_capture_frame", object({{"captureId", "1"}}), "main",
         "The capture window is not ready"},
        {"get_capture_frame", object({{"captureId", "1"}}), "capture",
         R"({"code":"no_capture","message":"No screen has been captured yet"})",
         Answer::Kind::error_json},
        {"present_capture", object({{"captureId", "1"}}), "capture",
         "The capture was cancelled or changed"},
        {"start_capture", object({{"action", "Region"}}), "main", "Invalid capture action"},
        {"export_capture", json::Object{}, "main", "The capture window is not ready"},
        // Their arguments are read before the capture subsystem sees the call.
        {"abort_capture", object({{"captureId", "1"}}), "capture",
         "invalid args `message` for command `abort_capture`: command abort_capture missing "
         "required "
         "key message"},
        {"complete_capture_selection",
         object({{"captureId", "1"}, {"draft", testing::empty_draft()}, {"region", "all"}}),
         "capture",
         "invalid args `region` for command `complete_capture_selection`: invalid type: string "
         "\"all\", expected struct Rect"},
        {"close_capture", object({{"draft", "none"}}), "capture",
         "invalid args `draft` for command `close_capture`: invalid type: string \"none\", "
         "expected struct Draft"},
        {"start_capture", json::Object{}, "main",
         "invalid args `action` for command `start_capture`: command start_capture missing "
         "required "
         "key action"},
    };
    for (const auto& c : cases) {
        auto answer = call(c.command, c.arguments, c.label);
        ASSERT_TRUE(answer) << c.command;
        EXPECT_EQ(answer->kind, c.kind) << c.command;
        EXPECT_EQ(answer->data, c.error) << c.command;
    }
}

// The capture host's countdown slot is the app's own: a command-line
// capture holding it keeps out another one and the user's countdown, and
// the capture shortcut's cancel reaches a delay it counts down.
TEST_F(ShellTest, TheCaptureHostsCountdownIsTheApps) {
    // The first use creates the capture session. The host and the app state are both held by
    // reference, so the calls below alternate between two views of one countdown slot.
    capture::CaptureHost& host = app_capture_system(*app_).host;
    AppState& state = app_->state();
    // Takes the slot without starting a delay. Until it is released, a second claim, a countdown
    // through the host and a countdown through the app state must all fail.
    ASSERT_TRUE(host.take_countdown_slot());
    EXPECT_FALSE(host.take_countdown_slot());
    EXPECT_FALSE(host.begin_countdown(std::chrono::seconds(3)));
    EXPECT_FALSE(state.countdowns.begin(countdown::CountdownDelay::next_or_setting(0)));
    EXPECT_FALSE(cancel_pending_capture_countdown(state));  // a claim without a delay
    host.release_countdown_slot();

    // Under a second no badge shows, so this runs without a window.
    ASSERT_TRUE(host.begin_countdown(std::chrono::milliseconds(900)));
    // The cancel comes before the countdown is run, so it must be remembered: the run then reports
    // false, meaning it did not complete, instead of counting down the 900 milliseconds.
    EXPECT_TRUE(cancel_pending_capture_countdown(state));
    auto completed = host.run_countdown(std::chrono::milliseconds(900));
    // The result has two layers: having a value means the countdown ran without an error, and the
    // value tells whether it reached its end. A cancel is a normal result, not an error.
    ASSERT_TRUE(completed.has_value());
    EXPECT_FALSE(*completed);
    // The cancelled mark outlives the run, so the holder can still ask about it until the slot is
    // released.
    EXPECT_TRUE(host.countdown_cancelled());
    host.release_countdown_slot();
    EXPECT_FALSE(cancel_pending_capture_countdown(state));  // nothing pending any more

    // A new hold starts uncancelled.
    ASSERT_TRUE(host.take_countdown_slot());
    EXPECT_FALSE(host.countdown_cancelled());
    host.release_countdown_slot();

    EXPECT_FALSE(host.capture_selection_open());
    // Sets the app's own flag directly, without opening a capture, to show that the host reads it
    // live and keeps no copy from when it was made.
    state.capture_open.store(true);
    EXPECT_TRUE(host.capture_selection_open());
}

TEST_F(ShellTest, ArgumentErrorsNameTheKeyAndTheCommand) {
    auto missing = call("open_settings_tab");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->data,
              "invalid args `tab` for command `open_settings_tab`: command open_settings_tab "
              "missing required key tab");

    // A bytes payload has no keys to look in, so the message differs from the one for a missing
    // key, though both name the same key and command.
    auto bytes = call_with_bytes("open_settings_tab");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->data,
              "invalid args `tab` for command `open_settings_tab`: command open_settings_tab "
              "expected a value for key "
              "tab but the IPC call used a bytes payload");

    // The key is present but holds the number 3; the message quotes the value it found. Only the
    // front part is pinned, not what type was expected.
    auto wrong_type = call("open_settings_tab", object({{"tab", 3}}));
    ASSERT_TRUE(wrong_type);
    EXPECT_THAT(
        wrong_type->data,
        HasSubstr("invalid args `tab` for command `open_settings_tab`: invalid type: integer `3`"));

    // An asynchronous command answers its argument error from its task.
    auto async = call("delete_history_entry");
    ASSERT_TRUE(async);
    EXPECT_EQ(async->data,
              "invalid args `id` for command `delete_history_entry`: command delete_history_entry "
              "missing required "
              "key id");
}

// The arguments are read in each command's order, so a call with several
// bad ones is refused for the first of them; a PDF reads no editable copy.
TEST_F(ShellTest, DeliveryArgumentsAreReadInEachCommandsOrder) {
    struct Case {
        const char* command;
        json::Value arguments;
        std::string error;
    };
    // Most of the early cases hold two faults, and the expected text names the one read first. The
    // order is not shared: upload_image reports center before editable, while copy_image reports
    // editable before center. The PDF case has a bad editable too, but since that command does not
    // read it, the call goes on to the capture check. Reordering the decoding in a command changes
    // which error the caller sees.
    const Case cases[] = {
        {"save_image",
         object({{"captureId", "1"},
                 {"draft", testing::empty_draft()},
                 {"dataUrl", ""},
                 {"target", 7},
                 {"editable", 5}}),
         "invalid args `target` for command `save_image`"},
        {"save_image",
         object({{"captureId", "1"},
                 {"draft", testing::empty_draft()},
                 {"dataUrl", ""},
                 {"automatic", "no"},
                 {"editable", 5}}),
         "invalid args `automatic` for command `save_image`"},
        {"upload_image",
         object({{"captureId", "1"},
                 {"draft", testing::empty_draft()},
                 {"dataUrl", ""},
                 {"center", "middle"}}),
         "invalid args `destinationId` for command `upload_image`"},
        {"upload_image",
         object({{"captureId", "1"},
                 {"draft", testing::empty_draft()},
                 {"dataUrl", ""},
                 {"destinationId", "x"},
                 {"confirmedTarget", "y"},
                 {"center", "middle"},
                 {"editable", 5}}),
         "invalid args `center` for command `upload_image`"},
        {"copy_image",
         object({{"captureId", "1"},
                 {"draft", testing::empty_draft()},
                 {"dataUrl", ""},
                 {"center", "middle"},
                 {"editable", 5}}),
         "invalid args `editable` for command `copy_image`"},
        {"save_capture_pdf",
         object({{"captureId", "1"},
                 {"draft", testing::empty_draft()},
                 {"dataUrl", ""},
                 {"editable", 5}}),
         "No screen has been captured yet"},  // Every delivery needs the overlay's draft; a null is
                                              // no draft either.
        {"copy_image", object({{"captureId", "1"}, {"dataUrl", ""}}),
         "invalid args `draft` for command `copy_image`: command copy_image missing required key "
         "draft"},
        {"save_image", object({{"captureId", "1"}, {"draft", json::Value()}, {"dataUrl", ""}}),
         "invalid args `draft` for command `save_image`"},
        {"save_capture_pdf", object({{"captureId", "1"}, {"dataUrl", ""}}),
         "invalid args `draft` for command `save_capture_pdf`"},
        {"upload_image", object({{"captureId", "1"}, {"dataUrl", ""}, {"destinationId", "x"}}),
         "invalid args `draft` for command `upload_image`"},
        {"pin_capture",
         object({{"captureId", "1"},
                 {"region", object({{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}})},
                 {"dataUrl", ""}}),
         "invalid args `draft` for command `pin_capture`"},
    };
    for (const Case& c : cases) {
        auto answer = call(c.command, c.arguments);
        ASSERT_TRUE(answer) << c.command;
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << c.command;
        // Only the beginning is compared, which is enough to tell which key was refused; several
        // cases leave out the details that follow.
        EXPECT_THAT(answer->data, ::testing::StartsWith(c.error)) << c.command;
    }
}

TEST_F(ShellTest, OpenSettingsTabNeedsTheMainWindow) {
    // The tab argument is valid, so decoding passes and the refusal comes from the body, which
    // finds no main window in this test.
    auto answer = call("open_settings_tab", object({{"tab", "general"}}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, Answer::Kind::error_text);
    EXPECT_EQ(answer->data, "The main window is not ready");
}

TEST_F(ShellTest, DispatcherBodies) {
    auto refused = call("open_screen_recording_settings");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, Answer::Kind::error_text);
    EXPECT_EQ(refused->data, "Screen recording privacy settings are available on macOS.");

    auto interval = call("editor_double_click_interval");
    ASSERT_TRUE(interval);
    ASSERT_EQ(interval->kind, Answer::Kind::json);
    auto value = json::parse(interval->data);
    // Guards the dereference below and rules out a number sent as a JSON string.
    ASSERT_TRUE(value && value->is_number());
    EXPECT_GT(value->as_double(), 0.0);
    // The parsed value cannot show this, since 500 and 500.0 read as the same double, so the raw
    // text is checked as well.
    EXPECT_THAT(interval->data, ::testing::EndsWith(".0")) << "a floating-point number, as 500.0";
}

TEST_F(ShellTest, ScrollingCaptureActionChecksItsActionThenTheSession) {
    struct Case {
        json::Value action;
        std::string expected;
    };
    const std::string no_session = "Screen capture failed. Check the app for details.";
    // An action is either a bare string or an object with one key. The two valid forms, stop and
    // auto with null, get past decoding and fail for lack of a session. An unknown name and a stop
    // that carries a value are refused earlier, with the argument error, although there is no
    // session for them either.
    const Case cases[] = {
        {"stop", no_session},
        {object({{"auto", nullptr}}), no_session},
        {"pause",
         "invalid args `action` for command `scrolling_capture_action`: unknown variant `pause`, "
         "expected one of "
         "`stop`, `cancel`, `auto`"},
        {object({{"stop", 1}}), "invalid args `action` for command `scrolling_capture_action`: "},
    };
    for (const Case& c : cases) {
        auto answer =
            call("scrolling_capture_action", object({{"action", c.action}}), "scrolling-capture-1");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, Answer::Kind::error_text);
        EXPECT_THAT(answer->data, ::testing::StartsWith(c.expected)) << json::write(c.action);
    }
}

TEST_F(ShellTest, TakeLauncherSettingsIsHonouredOnceAndOnlyForMain) {
    struct Case {
        const char* label;
        bool pending;
        bool accept;
        bool answer;
        bool pending_after;
    };
    // The answer is true only when the label is main, a request is pending and links are accepted.
    // The second row is the subtle one: with links not accepted, main gets false but the request
    // is still used up, so accepting links later does not revive it. Calls from other windows
    // leave the request pending, and mainx shows that the label is compared whole, not by prefix.
    const Case cases[] = {
        {"main", true, true, true, false},   {"main", true, false, false, false},
        {"main", false, true, false, false}, {"image-editor", true, true, false, true},
        {"mainx", true, true, false, true},
    };
    for (const Case& c : cases) {
        // Both inputs are set again for every row, because a call from main clears the pending
        // flag and would otherwise affect the next row.
        app_->pending_launcher_settings = c.pending;
        app_->state().settings.update(
            [&](settings::Settings& s) { s.accept_launcher_links = c.accept; });
        auto answer = call("take_launcher_settings", object({}), c.label);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->data, c.answer ? "true" : "false") << c.label << c.pending << c.accept;
        EXPECT_EQ(app_->pending_launcher_settings.load(), c.pending_after) << c.label;
    }
}

TEST_F(ShellTest, SetupStatusReportsTheShortcutError) {
    auto clean = call("setup_status");
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->data,
              R"({"screenAccess":null,"printScreenOpensSnipping":false,"shortcutError":null})");
    // The text has letters outside ASCII on purpose: the answer must carry them as they are, not
    // as escape sequences.
    app_->state().settings.set_shortcut_error("Tekrarlanan kısayol: PrintScreen");
    auto failed = call("setup_status");
    ASSERT_TRUE(failed);
    EXPECT_EQ(
        failed->data,
        R"({"screenAccess":null,"printScreenOpensSnipping":false,"shortcutError":"Tekrarlanan kısayol: PrintScreen"})");
}

TEST_F(ShellTest, HistoryCommandsWorkOnTheDataFolder) {
    folder_.write(
        "history.json",
        R"({"version":1,"entries":[{"id":"a1","createdAt":"2025-03-04T05:06:07Z","kind":"copy","location":""}]})");
    // Loads explicitly once the file is in place; the commands work on the loaded history and not
    // on whatever the file holds at the time of the call.
    app_->state().history.load_history();
    ASSERT_TRUE(app_->state().history.loaded());

    auto listed = call("get_history");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->kind, Answer::Kind::json) << listed->data;
    EXPECT_THAT(listed->data, HasSubstr(R"("id":"a1")"));

    auto cleared = call("clear_history");
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->kind, Answer::Kind::json) << cleared->data;
    // Clearing rewrites the file with its version and an empty list and does not delete it, so it
    // can be loaded again.
    EXPECT_EQ(folder_.read("history.json"), R"({"version":1,"entries":[]})");
    auto empty = call("get_history");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->data, "[]");
}

TEST_F(ShellTest, HistoryWritesFailWhileTheLoadErrorIsSet) {
    // Kept in a variable because the same text is compared at the end: a file in a version the app
    // cannot read must survive byte for byte, even when the user asks to clear the history.
    const std::string unsupported = R"({"version":2,"entries":[]})";
    folder_.write("history.json", unsupported);
    app_->state().history.load_history();
    auto cleared = call("clear_history");
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->kind, Answer::Kind::error_text);
    EXPECT_EQ(cleared->data, "Unsupported history version");
    EXPECT_EQ(folder_.read("history.json"), unsupported);
}

TEST_F(ShellTest, SettingsRoundTripThroughTheCommands) {
    // Takes a new snapshot on each call, so the same helper gives the expected text both before
    // and after the save.
    const auto stored = [&] {
        return settings::serialize_settings(app_->state().settings.snapshot());
    };
    auto loaded = call("get_settings");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->kind, Answer::Kind::json);
    // The front-end form, keys in file order.
    EXPECT_EQ(loaded->data, stored());
    auto record = json::parse(loaded->data);
    // The next step writes a member into the record, so it must have parsed as an object.
    ASSERT_TRUE(record && record->is_object());
    (*record)["captureDelay"] = 5;
    auto saved = call("save_settings", object({{"settings", *record}}));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->ok()) << saved->data;
    // The answer is the full settings as stored after the save. The checks below then confirm the
    // new delay of 5 in memory and in the file separately, as either could be updated without the
    // other.
    EXPECT_EQ(saved->data, stored());
    EXPECT_EQ(
        app_->state().settings.read([](const settings::Settings& s) { return s.capture_delay; }),
        5);
    EXPECT_THAT(folder_.read("settings.json"), HasSubstr(R"("captureDelay": 5)"));

    auto bytes = call_with_bytes("save_settings");
    ASSERT_TRUE(bytes);
    EXPECT_THAT(bytes->data, HasSubstr("invalid args `settings` for command `save_settings`"));
}

TEST_F(ShellTest, SensitiveScansAnswerTheResultOrANullRejection) {
    auto can = call("can_scan_sensitive_data");
    ASSERT_TRUE(can);
    EXPECT_EQ(can->data, "true");

    // A blank PNG: the scan runs and finds no text.
    image::Image blank{16, 16, 64, std::vector<std::uint8_t>(16 * 16 * 4, 255)};
    auto png = image::encode_png(image::view_of(blank));
    ASSERT_TRUE(png.has_value());
    auto jpeg = image::encode_jpeg(image::view_of(blank));
    ASSERT_TRUE(jpeg.has_value());
    auto scanned =
        call("scan_sensitive_crop", object({{"dataUrl", std::string(runtime::kPngDataUrlPrefix) +
                                                            image::base64_encode(*png)}}));
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->kind, Answer::Kind::json);
    EXPECT_EQ(scanned->data, R"({"proposals":[],"ocr":"no_text","faces_available":true})");

    // The same picture as a JPEG is a well-formed image but not a PNG data URL. It is rejected
    // with the JSON value null, whereas the missing dataUrl below gets a readable argument error,
    // so the two failures differ in kind as well as in text.
    auto jpeg_url =
        call("scan_sensitive_crop",
             object({{"dataUrl", "data:image/jpeg;base64," + image::base64_encode(*jpeg)}}));
    ASSERT_TRUE(jpeg_url);
    EXPECT_EQ(jpeg_url->kind, Answer::Kind::error_json);
    EXPECT_EQ(jpeg_url->data, "null");

    auto missing = call("scan_sensitive_crop");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, Answer::Kind::error_text);
    EXPECT_THAT(missing->data, HasSubstr("invalid args `dataUrl`"));

    // The binary form takes raw bytes only, and these two are no body.
    for (auto answer :
         {call("scan_sensitive_crop_binary"), call_with_bytes("scan_sensitive_crop_binary")}) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, Answer::Kind::error_json);
        EXPECT_EQ(answer->data, "null");
    }
}

TEST_F(ShellTest, FirstRunEndsOnlyFromTheMainWindowAndIsWrittenToDisk) {
    // Changes the settings in memory only. The check for a missing settings.json after the refused
    // call relies on this: a file there could only mean that something had been written too early.
    app_->state().settings.update([](settings::Settings& s) { s.onboarded = false; });
    auto refused = call("finish_setup", object({}), "capture");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->data, "Setup is available in the main window.");
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "settings.json"));

    // Without a label the helper calls as the main window, which this command requires.
    auto finished = call("finish_setup");
    ASSERT_TRUE(finished);
    ASSERT_EQ(finished->kind, Answer::Kind::json) << finished->data;
    EXPECT_THAT(finished->data, HasSubstr(R"("onboarded":true)"));
    EXPECT_EQ(finished->data, settings::serialize_settings(app_->state().settings.snapshot()));
    EXPECT_THAT(folder_.read("settings.json"), HasSubstr(R"("onboarded": true)"));

    // The directory is stored even though the chosen destination is the clipboard, and the answer
    // is again the complete settings, not just the changed members.
    auto chosen =
        call("save_setup_destination",
             object({{"destination", "clipboard"}, {"directory", "/srv"}, {"bookmark", ""}}));
    ASSERT_TRUE(chosen);
    ASSERT_EQ(chosen->kind, Answer::Kind::json) << chosen->data;
    EXPECT_THAT(chosen->data, HasSubstr(R"("saveDirectory":"/srv")"));
    EXPECT_EQ(chosen->data, settings::serialize_settings(app_->state().settings.snapshot()));
}

TEST_F(ShellTest, FileNamePreviewUsesTheMediaAndFormat) {
    struct Case {
        json::Value media;
        const char* format;
        const char* expected;
    };
    // The format is matched by exact case: jpeg gives .jpg, while JPEG is not recognised and falls
    // back to .png without an error. For a recording the format is ignored, so jpeg still gives
    // .mp4, and the type in the name becomes recording instead of region.
    const Case cases[] = {
        {"image", "jpeg", "shot-1920x1080-region.jpg"},
        {"image", "webp", "shot-1920x1080-region.webp"},
        {"image", "JPEG", "shot-1920x1080-region.png"},
        {object({{"recording", nullptr}}), "jpeg", "shot-1920x1080-recording.mp4"},
    };
    for (const Case& c : cases) {
        auto named = call("preview_file_name", object({{"media", c.media},
                                                       {"template", "shot-{width}x{height}-{type}"},
                                                       {"format", c.format}}));
        ASSERT_TRUE(named);
        // The answer is a JSON string, so the expected name is encoded first; comparing with the
        // bare name would fail on the quotes.
        EXPECT_EQ(named->data, json::write_compact(json::Value(c.expected))) << c.format;
    }
    // Unlike an unknown format, an unknown media is an error. The empty template is not what gets
    // reported.
    auto bad = call("preview_file_name",
                    object({{"media", "video"}, {"template", ""}, {"format", "png"}}));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->kind, Answer::Kind::error_text);
    EXPECT_THAT(bad->data, ::testing::StartsWith(
                               "invalid args `media` for command `preview_file_name`: unknown "
                               "variant `video`"));
}

// With no main window the picker is refused at once, so no dialog opens and the test cannot hang
// waiting for a choice. The shortcut request does not depend on that window and still answers
// true.
TEST_F(ShellTest, FolderPickerNeedsTheMainWindow) {
    auto picked = call("pick_output_directory", object({{"media", "image"}, {"current", ""}}));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->kind, Answer::Kind::error_text);
    EXPECT_EQ(picked->data, "Main window is unavailable.");
    auto shortcuts = call("recording_request_shortcuts");
    ASSERT_TRUE(shortcuts);
    EXPECT_EQ(shortcuts->data, "true");
}

}  // namespace
}  // namespace quillex::shell
