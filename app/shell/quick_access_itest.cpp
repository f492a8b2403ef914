// Quick access cards after real captures: the card window on the screen,
// its Copy icon clicked with the pointer, and the stack with its eviction.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <future>

#include "app/capture/capture_session_test_host.hpp"
#include "app/capture/desktop_snapshot.hpp"
#include "app/capture/editable_captures.hpp"
#include "app/capture/own_windows.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/test_video.hpp"
#include "app/quick_access/overlay.hpp"
#include "app/shell/capture_delivery.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/quick_access_link.hpp"
#include "app/shell/scripted_dialogs_fixture.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/upload_profiles/secret_resolution.hpp"
#include "app/uploads/loopback_server_testing.hpp"
#include "quillex/platform/clipboard.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/image/limits.hpp"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;
namespace qa = quick_access;

// All four bytes of a pixel get `grey`, alpha included: a picture of grey 200 is also see-through
// at alpha 200, which the blend worked out in the first card test depends on.
std::string png_data_url(std::uint32_t width, std::uint32_t height, std::uint8_t grey) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, grey);
    return std::string(runtime::kPngDataUrlPrefix) +
           image::base64_encode(image::encode_rgba_png(rgba, width, height).value());
}

// Turns the main loop until `done` holds or the deadline passes.
template <class F>
bool pump_until(F done, std::chrono::milliseconds limit = 15s) {
    // The steady clock keeps a change of the system time from cutting the wait short or stretching
    // it.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The condition is tried before the deadline, so one that already holds succeeds whatever
        // the limit.
        if (std::chrono::steady_clock::now() > end) return false;
        // The iteration does not block, since a blocking one could sleep past the deadline with no
        // event to wake it. The short sleep is taken just when nothing was dispatched, which keeps
        // the wait from spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Works on a live X display, with the test's own thread as the main thread. Nothing turns the GTK
// loop but the tests themselves, so a command runs on a second thread while this one pumps. Work
// the command posts to the main thread can then run before its answer is awaited.
class QuickAccessDesktopTest : public testing::ShellTest {
  protected:
    static void SetUpTestSuite() {
        auto ready = platform::init_gui();
        ASSERT_TRUE(ready) << ready.error().message;
    }
    // The settings are in place before the cards start. "always" asks for a card after each
    // result, the 60-second timeout is far longer than the usual 15-second wait so a card does not
    // expire under a test, and English fixes the texts that are compared.
    void SetUp() override {
        app_->state().settings.update([](settings::Settings& s) {
            s.quick_access_show = settings::QuickAccessShow::always;
            s.quick_access_timeout = 60;
            s.language = "en";
        });
        start_quick_access(*app_);
    }
    // Cards are closed while the overlay still has its services. The presenter and the services
    // are then taken away under the presenter's mutex, which stays locked until the function
    // returns.
    void TearDown() override {
        qa::quick_access_close_all(overlay());
        std::lock_guard lock(app_->result_presenter_mutex);
        app_->result_presenter_slot.reset();
        qa::set_overlay_services(overlay(), {});
    }
    qa::QuickAccessOverlay& overlay() { return app_quick_access(*app_); }
    // A region capture delivered through copy_image.
    void copy_capture(std::string id, std::uint8_t grey,
                      std::optional<json::Value> editable = std::nullopt) {
        // A new session is installed for each copy, under the same id that the arguments name as
        // `captureId`, so copies in a row do not share one.
        capture::testing::install(
            app_capture_system(*app_),
            capture::testing::test_session(id, capture::CaptureAction::region));
        json::Object arguments{{"captureId", json::Value(id)},
                               {"draft", testing::empty_draft()},
                               {"dataUrl", json::Value(png_data_url(40, 30, grey))}};
        // Without an editable capture the key is left out altogether rather than sent as null.
        if (editable) arguments["editable"] = *editable;
        Call call =
            Call::with_arguments("copy_image", json::Value(std::move(arguments)), "capture");
        // The thread borrows `call` by reference. A future from std::async waits for its thread
        // when destroyed, and this one is destroyed before `call`, so the call lives long enough
        // even when an assertion leaves early.
        auto running = std::async(std::launch::async, [&] {
            return find_command("copy_image")->body(*app_, std::move(call));
        });
        ASSERT_TRUE(pump_until([&] { return running.wait_for(0s) == std::future_status::ready; }));
        const Answer answer = running.get();
        ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.data;
    }
    // Hovers card `card` and presses its hover icon at `place` from the
    // right; false when the card never showed its icons.
    bool press_icon(std::uint64_t card, int place) {
        // The card has to be listed already, because its window's position is read at once. Tests
        // wait for it to be mapped before they come here.
        const auto info = *qa::quick_access_card_window(overlay(), card);
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        // Two moves, so the card sees the pointer travel: the first lands inside the card, the
        // second on the icon.
        XTestFakeMotionEvent(display, -1, info.x + 60, info.y + 60, 0);
        // XSync sends the buffered request and waits until the server has processed it, so this
        // move has happened before the next is asked for.
        XSync(display, False);
        // Icons are counted from the right edge of the 224-pixel card: 6 pixels in, then 24 for
        // each place, then 12 to the middle of the icon. Place 0 is at x 206, place 4 at 110 and
        // place 5 at 86.
        XTestFakeMotionEvent(display, -1, info.x + 224 - 6 - place * 24 - 12, info.y + 18, 0);
        XSync(display, False);
        // The icons show (and take presses) once the card knows it is hovered.
        if (!pump_until([&] { return qa::quick_access_card_window(overlay(), card)->hovered; }))
            return false;
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
        // True means that the click was sent. What the icon does follows as the loop turns, so
        // callers wait for its effect.
        return true;
    }
    // A card that is gone counts as not mapped too. A test that wants a card hidden but still
    // alive has to show its existence separately, for instance by seeing it mapped again.
    bool card_mapped(std::uint64_t card) {
        auto info = qa::quick_access_card_window(overlay(), card);
        return info && info->mapped && info->xid != 0;
    }
    // The overlay's only card once it shows; none when it never does.
    std::optional<std::uint64_t> only_card_shown() {
        // The id is stored by the same check that saw the card mapped, so the caller gets exactly
        // that card. Two cards at once do not satisfy the check and end in no id once the time is
        // up.
        std::optional<std::uint64_t> card;
        if (!pump_until([&] {
                const auto ids = qa::quick_access_card_ids(overlay());
                if (ids.size() != 1 || !card_mapped(ids.front())) return false;
                card = ids.front();
                return true;
            }))
            return std::nullopt;
        return card;
    }
};

TEST_F(QuickAccessDesktopTest, ACopiedCaptureShowsACardWhoseCopyIconPutsThePngOnTheClipboard) {
    copy_capture("31", 200);
    ASSERT_TRUE(pump_until([&] { return qa::quick_access_card_ids(overlay()).size() == 1; }));
    const std::uint64_t card = qa::quick_access_card_ids(overlay()).front();
    ASSERT_TRUE(pump_until([&] { return card_mapped(card); }));
    const auto info = *qa::quick_access_card_window(overlay(), card);
    EXPECT_EQ(info.width, 224);
    EXPECT_EQ(info.height, 132);

    // In a grab of the whole screen: the card's dark edge, and its picture
    // box filled with the thumbnail (grey 200 at alpha 200 over the card).
    const int composed = (200 * 200 + 55 * 28) / 255;
    // The expected blend is (40000 + 1540) / 255 = 162: the picture's grey weighs 200 and the
    // card's 28 weighs the remaining 55. Both samples start at -1, which no pixel byte can be, so
    // the failure message tells whether a grab was ever read.
    int edge = -1;
    int picture = -1;
    EXPECT_TRUE(pump_until([&] {
        // Lets the X server finish the drawing requests already sent, so the grab does not race
        // them.
        gdk_display_sync(gdk_display_get_default());
        auto snapshot = capture::capture_desktop_snapshot(false);
        if (!snapshot) return false;
        const image::Image& screen = snapshot->image;
        // Four bytes make a pixel, so column times 4 is its first byte. The point lies 3 pixels in
        // from the card's left and bottom edges, outside the picture box.
        edge = screen.row(std::uint32_t(info.y + info.height - 3))[(info.x + 3) * 4];
        picture = screen.row(std::uint32_t(info.y + 50))[(info.x + 100) * 4];
        // The edge is a plain colour and must match exactly. The thumbnail is blended, so it may
        // be off by 2 for rounding. A grab taken before the card is fully drawn fails here and is
        // simply tried again.
        return edge == 28 && std::abs(picture - composed) <= 2;
    })) << "edge "
        << edge << ", picture " << picture;

    // Another program owns the clipboard meanwhile, so the card's copy is seen.
    ASSERT_TRUE(platform::clipboard_write_text("before"));
    // The Copy icon of a staged image is the sixth from the right.
    ASSERT_TRUE(press_icon(card, 5));
    // The card closes as a result of its copy, so an empty list is the sign that the click reached
    // the right icon.
    ASSERT_TRUE(pump_until([&] { return qa::quick_access_card_ids(overlay()).empty(); }))
        << "the card did not close after its copy";
    // Like every image copy, the card's is recorded: the capture's entry,
    // then the card's.
    const auto copies = [&] {
        const auto entries = app_->state().history.get_history();
        return std::count_if(entries.begin(), entries.end(),
                             [](const settings::HistoryEntry& e) { return e.kind == "copy"; });
    };
    // Waited for rather than read once, so the test does not depend on whether the card's closing
    // or its history record comes first.
    EXPECT_TRUE(pump_until([&] { return copies() == 2; })) << copies() << " copy entries";
    auto png = platform::clipboard_read_png();
    ASSERT_TRUE(png) << png.error().message();
    auto decoded = image::decode_png_within_limits(
        std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
    ASSERT_TRUE(decoded) << decoded.error();
    // 40 x 30 is the size of the picture handed over as `dataUrl`, which shows that the clipboard
    // now holds that picture and no longer the text "before".
    EXPECT_EQ(decoded->width, 40u);
    EXPECT_EQ(decoded->height, 30u);
}

// Saving a copied capture from its card keeps what the copy kept to edit.
TEST_F(QuickAccessDesktopTest, ACardSavedFromACopyStaysEditable) {
    const auto pictures = folder_.path() / "pictures";
    std::filesystem::create_directories(pictures);
    // Both settings must be in place before the copy: the first sends the card's Save into the
    // test's own folder, the second makes the copy keep its editable capture, which the card later
    // passes on.
    app_->state().settings.update([&](settings::Settings& s) {
        s.save_directory = pictures.string();
        s.editable.keep_editable_clipboard = true;
    });
    const json::Value annotation =
        json::parse(
            R"({"tool":"arrow","points":[{"x":1,"y":1},{"x":9,"y":6}],"color":"#00ff00","width":3})")
            .value();
    // The editable part carries the unannotated source next to its annotations, here one arrow,
    // which is the single annotation counted at the end.
    copy_capture("41", 150,
                 json::Value(json::Object{{"sourceDataUrl", json::Value(png_data_url(40, 30, 150))},
                                          {"annotations", json::Value(json::Array{annotation})}}));
    ASSERT_TRUE(pump_until([&] { return qa::quick_access_card_ids(overlay()).size() == 1; }));
    const std::uint64_t card = qa::quick_access_card_ids(overlay()).front();
    ASSERT_TRUE(pump_until([&] { return card_mapped(card); }));
    // The Save icon of a staged image is the fifth from the right.
    ASSERT_TRUE(press_icon(card, 4));
    std::optional<settings::HistoryEntry> saved;
    // The Save runs after the click, so the history is read again on each turn until an entry of
    // kind "save" turns up. The copy's own entry has the kind "copy" and is passed over.
    ASSERT_TRUE(pump_until([&] {
        for (const settings::HistoryEntry& e : app_->state().history.get_history())
            if (e.kind == "save") saved = e;
        return saved.has_value();
    })) << "the card's Save recorded nothing";
    EXPECT_EQ(std::filesystem::path(saved->location).parent_path(), pictures);
    // The lookup uses the saved entry's id, not the copy's, so it succeeds just when the editable
    // capture was stored for the new entry as well.
    const auto kept = load_editable_capture(*app_, saved->id, capture::editable_tool_catalog());
    ASSERT_TRUE(kept) << "the saved entry lost the copy's editable capture";
    EXPECT_EQ(kept->annotations.size(), 1u);
}

// An image the editor saves or uploads gets a card under "automatic" as
// under "always"; its PDF is a media result that only "always" gives a card;
// "never" gives none.
TEST_F(QuickAccessDesktopTest, TheEditorsImagesGetACardUnlessNeverAndItsPdfOnlyWithAlways) {
    // Uploads go to a server on this machine, which has to run before the first case and is
    // stopped after the last. The destination made from it is stored in the settings, and the
    // upload request then refers to it by id.
    uploads::testing::LoopbackServer server;
    ASSERT_TRUE(server.start_https("quillex-editor-card")) << "the test server did not start";
    const auto destination = server.destination("5c1f2e3d-4b5a-4c6d-8e7f-9a0b1c2d3e4f", "/upload");
    const auto pictures = folder_.path() / "pictures";
    std::filesystem::create_directories(pictures);
    app_->state().settings.update([&](settings::Settings& s) {
        s.save_directory = pictures.string();
        s.upload.destinations = {destination};
        s.auto_copy_link = false;
    });
    std::vector<std::uint8_t> rgba(std::size_t{20} * 10 * 4, 80);
    const auto png = image::encode_rgba_png(rgba, 20, 10).value();
    struct Case {
        settings::QuickAccessShow show;
        const char* action;
        bool card;
    };
    using Show = settings::QuickAccessShow;
    // All nine pairings of setting and action. "automatic" and "always" differ for the PDF alone,
    // which is what sets a media result apart from an image.
    const Case cases[] = {
        {Show::automatic, "save", true},     {Show::automatic, "upload", true},
        {Show::automatic, "savePdf", false}, {Show::always, "save", true},
        {Show::always, "upload", true},      {Show::always, "savePdf", true},
        {Show::never, "save", false},        {Show::never, "upload", false},
        {Show::never, "savePdf", false},
    };
    for (const Case& c : cases) {
        const std::string name = fmt::format("{} with {}", c.action, int(c.show));
        // Each case starts from an empty overlay, so the count at its end is owed to that case and
        // not to a card of the one before.
        qa::quick_access_close_all(overlay());
        ASSERT_TRUE(pump_until([&] { return qa::quick_access_card_ids(overlay()).empty(); }))
            << name;
        // Set before the command starts, because the setting in force at the request decides about
        // the card.
        app_->state().settings.update([&](settings::Settings& s) { s.quick_access_show = c.show; });
        Call call;
        call.command = "export_editor_image";
        call.window_label = "image-editor";
        // The body is the bare PNG. What to do with it travels in the headers, so the same bytes
        // serve for saving, uploading and the PDF.
        call.body.assign(png.begin(), png.end());
        call.headers = {{"quillex-editor-action", c.action}};
        // An upload also names its destination and repeats the target that was confirmed. Both
        // come from the object stored in the settings, so they agree with what the app looks up.
        if (std::string_view(c.action) == "upload") {
            call.headers.push_back({"quillex-editor-destination", destination.id});
            call.headers.push_back({"quillex-editor-confirmed-target",
                                    upload_profiles::destination_target(destination)});
        }
        auto running = std::async(std::launch::async, [&] {
            return find_command("export_editor_image")->body(*app_, std::move(call));
        });
        ASSERT_TRUE(pump_until([&] { return running.wait_for(0s) == std::future_status::ready; }))
            << name;
        const Answer answer = running.get();
        // The export must succeed in all cases, also in those without a card. A failed export
        // would leave no card either and would otherwise pass for the right result.
        ASSERT_EQ(answer.kind, Answer::Kind::json) << name << ": " << answer.data;
        // A card is posted before the answer: once none is on its way, what
        // is listed is all there is.
        EXPECT_TRUE(pump_until([&] {
            return qa::quick_access_cards_on_their_way(overlay()) == 0 &&
                   qa::quick_access_card_ids(overlay()).size() == (c.card ? 1u : 0u);
        })) << name
            << ": " << qa::quick_access_card_ids(overlay()).size() << " cards";
    }
    server.stop();
}

// A review clip's card is settled as the export is asked for: asked under
// "automatic", which gives exports no card, it gets none though the setting
// turns to "always" while its save dialog is open.
TEST_F(QuickAccessDesktopTest, AReviewClipsCardIsSettledWhenTheExportIsAskedFor) {
    auto ffmpeg = encoding::find_ffmpeg();
    ASSERT_TRUE(ffmpeg) << "FFmpeg is part of the build's dependencies";
    const std::filesystem::path take = folder_.path() / "take.mp4";
    // The take's length and size are repeated in the edit below, as `duration` 2 and `dimensions`
    // 320 by 240. Change them together.
    ASSERT_TRUE(
        media_review::testing::make_test_video(*ffmpeg, take, "size=320x240:rate=30:duration=2"));
    // The export names its video by history id, so the take needs an entry first.
    auto id = app_->state().history.history_add_entry("save", take.string(), std::nullopt, nullptr);
    ASSERT_TRUE(id) << id.error();
    app_->state().settings.update(
        [](settings::Settings& s) { s.quick_access_show = settings::QuickAccessShow::automatic; });
    const std::filesystem::path chosen = folder_.path() / "chosen.mp4";
    // The scripted dialog stands in for the save dialog. It answers with `chosen`, and its hook
    // runs while the choice is being made.
    auto owned = std::make_unique<testing::ScriptedDialogs>();
    owned->path_answer = std::optional<std::filesystem::path>(chosen);
    // This is the moment under test: the export has been asked for but has no file yet. A card
    // decided at the end of the export would see "always" and appear.
    owned->while_choosing = [&] {
        app_->state().settings.update(
            [](settings::Settings& s) { s.quick_access_show = settings::QuickAccessShow::always; });
    };
    // The app takes ownership, so the answer and the hook are filled in beforehand.
    app_->set_dialogs(std::move(owned));
    // The edit keeps the first of the take's two seconds at unchanged volume and rate. `ask`
    // requests the save dialog, which gives the hook its chance to run.
    Call call = Call::with_arguments(
        "export_review_clip",
        json::Value(json::Object{
            {"id", json::Value(*id)},
            {"edit", *json::parse(R"({"ranges":[{"start":0,"end":1}],"volume":1,"rate":1,)"
                                  R"("duration":2,"dimensions":[320,240]})")},
            {"ask", json::Value(true)}}),
        "main");
    auto running = std::async(std::launch::async, [&] {
        return find_command("export_review_clip")->body(*app_, std::move(call));
    });
    // A real video is encoded here, so the wait gets 60 seconds instead of the usual 15.
    ASSERT_TRUE(pump_until([&] { return running.wait_for(0s) == std::future_status::ready; }, 60s));
    const Answer answer = running.get();
    ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.data;
    // The answer is the chosen path as JSON text, which proves that the dialog was really used and
    // its hook had its turn.
    EXPECT_EQ(answer.data, json::write_compact(json::Value(chosen.string())));
    // A card is posted before the answer: once none is on its way, what is
    // listed is all there is.
    EXPECT_TRUE(pump_until([&] {
        return qa::quick_access_cards_on_their_way(overlay()) == 0 &&
               qa::quick_access_card_ids(overlay()).empty();
    })) << "the setting changed during the export gave it a card";
}

// The editor's copy is recorded like every image copy, with what the editor
// had open.
TEST_F(QuickAccessDesktopTest, AnImageCopiedFromTheEditorIsRecorded) {
    app_->state().settings.update(
        [](settings::Settings& s) { s.editable.keep_editable_clipboard = true; });
    // 4 pixels of 4 bytes make the stride of 16, and 3 such rows make the 48 bytes.
    image::Image pixels{4, 3, 16, std::vector<std::uint8_t>(48, 120)};
    const auto encoded = *image::encode_png(image::view_of(pixels));
    // Built from the iterator pair because a PNG contains zero bytes, at which a plain C string
    // would end.
    const std::string png(encoded.begin(), encoded.end());
    const std::string annotations =
        R"([{"tool":"arrow","points":[{"x":0,"y":0},{"x":3,"y":2}],"color":"#ff0000","width":2}])";
    Call call;
    call.command = "export_editor_image";
    call.window_label = "image-editor";
    // Three parts are joined without separators: the flattened picture, the source picture and the
    // annotations. The two length headers say where the first two end, and the annotations are
    // what remains. Here both pictures are the same PNG, so both lengths are equal.
    call.body = png + png + annotations;
    call.headers = {{"quillex-editor-action", "copy"},
                    {"quillex-editor-flattened-length", std::to_string(png.size())},
                    {"quillex-editor-source-length", std::to_string(png.size())}};
    auto running = std::async(std::launch::async, [&] {
        return find_command("export_editor_image")->body(*app_, std::move(call));
    });
    ASSERT_TRUE(pump_until([&] { return running.wait_for(0s) == std::future_status::ready; }));
    const Answer answer = running.get();
    ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.data;
    // The answer is JSON text, so the quotes belong to the expected value.
    EXPECT_EQ(answer.data, R"("copied")");
    const auto entries = app_->state().history.get_history();
    const auto copied =
        std::find_if(entries.begin(), entries.end(),
                     [](const settings::HistoryEntry& e) { return e.kind == "copy"; });
    ASSERT_NE(copied, entries.end()) << "the editor's copy left no history entry";
    // Found through the copy entry's own id. The setting turned on at the start is what makes a
    // copy keep its annotations.
    const auto kept = load_editable_capture(*app_, copied->id, capture::editable_tool_catalog());
    ASSERT_TRUE(kept) << "the copy entry lost the editor's annotations";
    EXPECT_EQ(kept->annotations.size(), 1u);
    auto on_clipboard = platform::clipboard_read_png();
    ASSERT_TRUE(on_clipboard) << on_clipboard.error().message();
}

// A grab takes a shown card off the screen first and puts it back after.
TEST_F(QuickAccessDesktopTest, AShownCardStepsAsideForAGrabAndComesBack) {
    copy_capture("33", 120);
    ASSERT_TRUE(pump_until([&] { return qa::quick_access_card_ids(overlay()).size() == 1; }));
    const std::uint64_t card = qa::quick_access_card_ids(overlay()).front();
    ASSERT_TRUE(pump_until([&] { return card_mapped(card); }));
    // The grab's side runs off the main thread, as a capture's does.
    auto hiding = std::async(std::launch::async, [&] {
        return capture::hide_floating_windows(app_capture_system(*app_).own_windows);
    });
    // The card's window belongs to the main thread, so the loop has to turn while the grab's
    // thread waits for it to be hidden. Blocking on the future here would leave both waiting.
    ASSERT_TRUE(pump_until([&] { return hiding.wait_for(0s) == std::future_status::ready; }));
    auto hidden = hiding.get();
    ASSERT_TRUE(hidden) << hidden.error();
    EXPECT_FALSE(card_mapped(card));
    // The one who hides the windows must also show them again. Until these calls are made the card
    // stays off the screen.
    for (const capture::HiddenWindow& w : *hidden) w.show_again();
    EXPECT_TRUE(pump_until([&] { return card_mapped(card); }));
}

// A script's shots in a row: the last shot's card may still be on its way
// to the main thread when the next grab starts. The grab waits its turn
// there, so that card is made and taken off the screen before the picture;
// with no card at all it does not wait.
TEST_F(QuickAccessDesktopTest, AGrabWaitsForACardOnItsWayAndNotWithoutOne) {
    // Starts the hiding half of a grab on a thread of its own and hands back its future, so that
    // the test decides whether the main loop turns meanwhile.
    auto hide = [&] {
        return std::async(std::launch::async, [&] {
            return capture::hide_floating_windows(app_capture_system(*app_).own_windows);
        });
    };
    // Nothing turns the main loop here: with no card it still goes through.
    auto alone = hide().get();
    // Getting here at all is half the check: the result was fetched with a blocking get(), which
    // would have hung if the grab had needed the main thread.
    ASSERT_TRUE(alone) << alone.error();
    // Ends the first grab before the second starts.
    for (const capture::HiddenWindow& w : *alone) w.show_again();

    // The thumbnail is put together by hand: 40 pixels of 4 bytes give a stride of 160, and 30
    // rows fill the buffer.
    image::Image thumbnail;
    thumbnail.width = 40;
    thumbnail.height = 30;
    thumbnail.stride = 40 * 4;
    thumbnail.pixels.assign(std::size_t{40} * 30 * 4, 128);
    // Presenting merely queues the card for the main thread. No loop has turned since, so the card
    // is counted as on its way and is not listed yet.
    qa::quick_access_present(
        overlay(), std::nullopt,
        qa::QuickAccessItem{qa::SavedFile{"/tmp/quillex-card-test.png"}, std::nullopt, true},
        std::move(thumbnail));
    EXPECT_EQ(qa::quick_access_cards_on_their_way(overlay()), 1u);
    // The grab starts while that card is still queued. The pumping below then serves both, the
    // making of the card and the grab's turn behind it.
    auto hiding = hide();
    ASSERT_TRUE(pump_until([&] { return hiding.wait_for(0s) == std::future_status::ready; }));
    auto hidden = hiding.get();
    ASSERT_TRUE(hidden) << hidden.error();
    // Checked as soon as the hiding is done: the card exists and none is on its way, so it cannot
    // pop up in the middle of the grab.
    ASSERT_EQ(qa::quick_access_card_ids(overlay()).size(), 1u) << "made before the grab";
    EXPECT_EQ(qa::quick_access_cards_on_their_way(overlay()), 0u);
    const std::uint64_t card = qa::quick_access_card_ids(overlay()).front();
    // Gives late events of the new window 20 chances to bring it onto the screen. The turns do not
    // block, so the loop ends even with nothing to do.
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(card_mapped(card)) << "the card showed during the grab";
    for (const capture::HiddenWindow& w : *hidden) w.show_again();
    EXPECT_TRUE(pump_until([&] { return card_mapped(card); }));
}

TEST_F(QuickAccessDesktopTest, CapturesInARowStackAndTheOldestGoes) {
    copy_capture("40", 10);
    ASSERT_TRUE(pump_until([&] { return qa::quick_access_card_ids(overlay()).size() == 1; }));
    // The first id is kept because the others are expected to follow it one by one, and to show
    // later that this very card is gone.
    const std::uint64_t first = qa::quick_access_card_ids(overlay()).front();
    // Four more captures, "41" to "44" in greys 40 to 160, make five in all, one more than the
    // stack keeps.
    for (int i = 1; i < 5; ++i) copy_capture(fmt::format("4{}", i), std::uint8_t(40 * i));
    const std::vector<std::uint64_t> expected{first + 1, first + 2, first + 3, first + 4};
    // Comparing the whole list checks three things at once: the oldest card left, the other four
    // stayed, and they are still ordered by age.
    ASSERT_TRUE(pump_until([&] {
        const auto ids = qa::quick_access_card_ids(overlay());
        return ids == expected &&
               std::all_of(ids.begin(), ids.end(), [&](auto id) { return card_mapped(id); });
    }));
    // Newest at the corner, each older one a card height and a gap further up.
    std::vector<int> ys;
    // Walks from the newest card to the oldest. Screen y grows downwards, so the values must fall
    // from one to the next.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it)
        ys.push_back(qa::quick_access_card_window(overlay(), *it)->y);
    // 140 is the card's height of 132 plus a gap of 8.
    for (std::size_t i = 1; i < ys.size(); ++i) EXPECT_EQ(ys[i - 1] - ys[i], 140) << i;
    // The evicted card has no window information any more, so it is gone and not just hidden.
    EXPECT_FALSE(qa::quick_access_card_window(overlay(), first));
}

// The card's Delete question stays above the card that asks, not over the
// middle of the screen; declined, it keeps the card.
TEST_F(QuickAccessDesktopTest, ACardsDeleteQuestionIsOwnedByTheCard) {
    auto owned = std::make_unique<testing::ScriptedDialogs>();
    // The app takes over the dialogs in the next step, so a reference is kept to script them and
    // to read what they saw. It is good for as long as the app keeps these dialogs.
    testing::ScriptedDialogs& dialogs = *owned;
    app_->set_dialogs(std::move(owned));
    // The answer is "no", set before anything can ask.
    dialogs.ask_answer = false;
    copy_capture("45", 90);
    ASSERT_TRUE(pump_until([&] { return qa::quick_access_card_ids(overlay()).size() == 1; }));
    const std::uint64_t card = qa::quick_access_card_ids(overlay()).front();
    ASSERT_TRUE(pump_until([&] { return card_mapped(card); }));
    // Read before Delete is chosen, as the value to compare the question's owner with.
    const unsigned long xid = qa::quick_access_card_window(overlay(), card)->xid;
    // The action is handed straight to the overlay, so no pointer or icon position is involved.
    qa::quick_access_handle_input(overlay(), card, qa::action::remove);
    ASSERT_TRUE(pump_until([&] { return !dialogs.owners_so_far().empty(); }))
        << "Delete asked nothing";
    EXPECT_EQ(dialogs.owners_so_far(), std::vector<std::uint64_t>{xid});
    // A card is held while its question is open, so that it does not vanish under it. The refusal
    // has to release it again, or it would never time out.
    EXPECT_TRUE(pump_until([&] { return !qa::quick_access_card_window(overlay(), card)->held; }))
        << "the declined card stayed held";
    EXPECT_EQ(qa::quick_access_card_ids(overlay()), std::vector<std::uint64_t>{card});
}

// What the receiving window has been given. Its address is the signal's user data, so it must stay
// in place until the window is destroyed at the end of the test.
struct DropTarget {
    GtkWidget* window = nullptr;
    std::vector<std::string> uris;
};

// Runs on the main thread when the dragged data arrives, and copies the URIs out of it.
void on_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                 guint time, gpointer user) {
    auto* target = static_cast<DropTarget*>(user);
    // Null when the data is no URI list. Nothing is recorded then, and the test's wait for a drop
    // runs out.
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
        // The array ends with a null pointer. Its strings are copied, since the next step frees
        // them together with the array.
        for (gchar** u = uris; *u != nullptr; ++u) target->uris.emplace_back(*u);
        g_strfreev(uris);
    }
    gtk_drag_finish(context, TRUE, FALSE, time);
}

TEST_F(QuickAccessDesktopTest, DraggingACardDropsItsFileAsAUriListAndKeepsTheStagedCopy) {
    DropTarget target;
    target.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Without decorations the window's content starts where the window does. It covers 100 to 400
    // in both directions if placed as asked, so the drag's end at (250, 250) is its middle.
    gtk_window_set_decorated(GTK_WINDOW(target.window), FALSE);
    gtk_window_move(GTK_WINDOW(target.window), 100, 100);
    gtk_window_set_default_size(GTK_WINDOW(target.window), 300, 300);
    GtkTargetEntry entry{const_cast<gchar*>("text/uri-list"), 0, 0};
    // Accepts a URI list and nothing else, and only as a copy, so a card that offered its file in
    // another form would drop nothing here.
    gtk_drag_dest_set(target.window, GTK_DEST_DEFAULT_ALL, &entry, 1, GDK_ACTION_COPY);
    g_signal_connect(target.window, "drag-data-received", G_CALLBACK(on_received), &target);
    gtk_widget_show_all(target.window);
    // The target must be on the screen before the drag, or there is no window under the pointer to
    // drop on.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(target.window) != FALSE; }));

    copy_capture("51", 90);
    ASSERT_TRUE(pump_until([&] { return qa::quick_access_card_ids(overlay()).size() == 1; }));
    const std::uint64_t card = qa::quick_access_card_ids(overlay()).front();
    ASSERT_TRUE(pump_until([&] { return card_mapped(card); }));
    const auto info = *qa::quick_access_card_window(overlay(), card);

    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    auto move = [&](int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, 0);
        XSync(display, False);
    };
    // The press is to start on the card's body: 60 pixels down is well below the row that
    // press_icon clicks at 18.
    move(info.x + 30, info.y + 60);
    ASSERT_TRUE(pump_until([&] { return qa::quick_access_card_window(overlay(), card)->hovered; }));
    // The button goes down here and stays down through the whole walk. The release comes after the
    // last step.
    XTestFakeButtonEvent(display, 1, True, 0);
    XSync(display, False);
    // Walk the pointer to the target; each step is handled before the next.
    const int steps = 20;
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps rounding from adding up, and the last step lands
        // exactly on 250. From a start at x 1030, step 10 is at 1030 - 780 * 10 / 20 = 640 and
        // step 20 at 250.
        const int x = info.x + 30 + (250 - info.x - 30) * i / steps;
        const int y = info.y + 60 + (250 - info.y - 60) * i / steps;
        move(x, y);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    // The data is fetched from the card after the release, through further events, so the drop is
    // waited for.
    ASSERT_TRUE(pump_until([&] { return !target.uris.empty(); })) << "nothing was dropped";
    ASSERT_EQ(target.uris.size(), 1u);
    // Undoes the URI's escaping. The result is null for anything but a valid file URI, and
    // otherwise a new string that is freed once the path has its copy.
    gchar* path = g_filename_from_uri(target.uris.front().c_str(), nullptr, nullptr);
    ASSERT_NE(path, nullptr);
    const std::filesystem::path dropped(path);
    g_free(path);
    EXPECT_EQ(dropped.extension(), ".png");
    EXPECT_TRUE(pump_until([&] { return qa::quick_access_card_ids(overlay()).empty(); }))
        << "a dropped card closes";
    // The drop target reads the file later: the staged copy stays meanwhile.
    EXPECT_TRUE(std::filesystem::exists(dropped));
    gtk_widget_destroy(target.window);
}

TEST_F(QuickAccessDesktopTest, AnUploadCardFollowsItsStatusAndStaysWhileUploading) {
    // The number 77 stands for one upload. The first status posted for it makes the card, and
    // later ones with the same number change that card.
    qa::quick_access_post_upload_status(overlay(), 77, qa::UploadStatus::uploading, 10);
    const std::optional<std::uint64_t> card = only_card_shown();
    ASSERT_TRUE(card);
    // A copy of the card's state at this moment. Later checks ask the overlay again, because this
    // copy does not follow the card.
    auto info = *qa::quick_access_card_window(overlay(), *card);
    EXPECT_EQ(info.height, 44);
    EXPECT_EQ(info.title, "Uploading… 10%");
    EXPECT_TRUE(info.held) << "a running upload is never dismissed or evicted";
    qa::quick_access_post_upload_status(overlay(), 77, qa::UploadStatus::uploading, 55);
    ASSERT_TRUE(pump_until(
        [&] { return qa::quick_access_card_window(overlay(), *card)->title == "Uploading… 55%"; }));
    // What the last argument means depends on the status: a percentage while uploading, whereas 1
    // with `uploaded` gives the text "Link copied".
    qa::quick_access_post_upload_status(overlay(), 77, qa::UploadStatus::uploaded, 1);
    ASSERT_TRUE(pump_until(
        [&] { return qa::quick_access_card_window(overlay(), *card)->title == "Link copied"; }));
    // Once the upload has ended the card is like any other and may be dismissed.
    EXPECT_FALSE(qa::quick_access_card_window(overlay(), *card)->held);
    // Its Close removes the card and forgets the upload.
    qa::quick_access_handle_input(overlay(), *card, qa::action::close);
    // Checked without turning the loop: closing takes effect within the call itself.
    EXPECT_TRUE(qa::quick_access_card_ids(overlay()).empty());
    // A new number makes a new card, even when the first thing heard of that upload is its
    // failure.
    qa::quick_access_post_upload_status(overlay(), 78, qa::UploadStatus::failed, 0);
    ASSERT_TRUE(pump_until([&] { return qa::quick_access_card_ids(overlay()).size() == 1; }));
    EXPECT_EQ(qa::quick_access_card_window(overlay(), qa::quick_access_card_ids(overlay()).front())
                  ->title,
              "Upload failed");
}

TEST_F(QuickAccessDesktopTest, OpenCardsTakeUpANewLanguage) {
    copy_capture("relabel", 90);
    ASSERT_TRUE(pump_until([&] { return qa::quick_access_card_ids(overlay()).size() == 1; }));
    // The captured image's card comes first. The upload's card, posted after it, is then the last
    // in the list.
    const std::uint64_t item = qa::quick_access_card_ids(overlay()).front();
    qa::quick_access_post_upload_status(overlay(), 79, qa::UploadStatus::uploading, 40);
    ASSERT_TRUE(pump_until([&] { return qa::quick_access_card_ids(overlay()).size() == 2; }));
    const std::uint64_t upload = qa::quick_access_card_ids(overlay()).back();
    ASSERT_EQ(qa::quick_access_card_window(overlay(), item)->labels.front(), "Copy");
    // Kept to compare with later: an image card's title is its file name, which must not be
    // translated.
    const std::string file_name = qa::quick_access_card_window(overlay(), item)->title;

    // Two steps: the stored setting changes, then the overlay is given a snapshot of it. The
    // second is what reaches cards that are already open.
    app_->state().settings.update([](settings::Settings& s) { s.language = "de-DE"; });
    qa::quick_access_apply_settings(overlay(), app_->state().settings.snapshot());
    ASSERT_TRUE(pump_until([&] {
        return qa::quick_access_card_window(overlay(), upload)->title == "Wird hochgeladen… 40 %";
    })) << qa::quick_access_card_window(overlay(), upload)->title;
    // Read after the upload card has changed its text, as both cards take the language from the
    // same call.
    const auto relabelled = *qa::quick_access_card_window(overlay(), item);
    EXPECT_EQ(relabelled.title, file_name) << "a file keeps its name in every language";
    ASSERT_FALSE(relabelled.labels.empty());
    EXPECT_EQ(relabelled.labels.front(), "Kopieren");
    EXPECT_EQ(relabelled.labels.back(), "Schließen");
    // A running upload offers a single button, so the whole list is compared.
    EXPECT_EQ(qa::quick_access_card_window(overlay(), upload)->labels,
              std::vector<std::string>{"Abbrechen"});
}

// An upload card says its whole state and names its buttons in full in
// every language: a text too long for one line takes two, and nothing ends
// in an ellipsis.
TEST_F(QuickAccessDesktopTest, UploadCardsSayTheirStateInFullInEveryLanguage) {
    struct Step {
        qa::UploadStatus status;
        std::uint8_t detail;
    };
    // `uploaded` is listed with 1 and with 0 because the detail may change the text, and each text
    // has to fit.
    const Step statuses[] = {
        {qa::UploadStatus::uploading, 40}, {qa::UploadStatus::uploaded, 1},
        {qa::UploadStatus::uploaded, 0},   {qa::UploadStatus::failed, 0},
        {qa::UploadStatus::cancelled, 0},  {qa::UploadStatus::needs_review, 0}};
    // Raised before each post, so the 18 cards use the numbers 901 to 918 and none is taken for an
    // update of an earlier upload.
    std::uint64_t upload = 900;
    for (const char* language : {"en", "de-DE", "ru"}) {
        // The card is made after this change, so no settings need to be applied to open cards
        // here.
        app_->state().settings.update([&](settings::Settings& s) { s.language = language; });
        for (const Step& each : statuses) {
            // only_card_shown accepts exactly one card, so the previous one has to go first.
            qa::quick_access_close_all(overlay());
            qa::quick_access_post_upload_status(overlay(), ++upload, each.status, each.detail);
            const std::optional<std::uint64_t> card = only_card_shown();
            ASSERT_TRUE(card);
            const auto info = *qa::quick_access_card_window(overlay(), *card);
            // The failure text names the language, the title and the buttons, since the flag alone
            // does not say which text was too long.
            EXPECT_FALSE(info.text_cut) << language << ": \"" << info.title << "\" with "
                                        << fmt::format("{}", fmt::join(info.labels, ", "));
        }
    }
}

// The announcement of a capture result, as the settings shape it: the
// shutter sound once per capture session, and a confirmation card for a
// background capture that gets no card of its own (even with cards off).
class CaptureAnnouncement : public QuickAccessDesktopTest {
  protected:
    // The base fixture sets up the cards first. The player is then replaced by a counter, so the
    // test counts sounds instead of playing them.
    void SetUp() override {
        QuickAccessDesktopTest::SetUp();
        app_->set_shutter_player([this] { ++shutters; });
    }
    // The player captures this fixture, whose counter is destroyed before the app held by the base
    // class, so it is taken out of the app here.
    void TearDown() override {
        QuickAccessDesktopTest::TearDown();
        app_->set_shutter_player({});
    }
    // Cards for results are turned off throughout, so a card seen in these tests can only be a
    // confirmation.
    void use_settings(bool sound, bool confirm) {
        app_->state().settings.update([&](settings::Settings& s) {
            s.capture_sound = sound;
            s.confirm_background_captures = confirm;
            s.quick_access_show = settings::QuickAccessShow::never;
        });
    }
    // The titles of the cards on the screen once none is on its way.
    std::vector<std::string> card_titles() {
        // A card still queued would be missing from the list, so the count on its way has to reach
        // zero first.
        EXPECT_TRUE(
            pump_until([&] { return qa::quick_access_cards_on_their_way(overlay()) == 0; }));
        std::vector<std::string> titles;
        for (std::uint64_t card : qa::quick_access_card_ids(overlay()))
            if (auto info = qa::quick_access_card_window(overlay(), card))
                titles.push_back(info->title);
        return titles;
    }
    // `once` gives the request a shared flag that marks its session as announced. Copies of the
    // request share it, which is how a second output learns that the first was announced. Without
    // the flag the result counts as no capture.
    static capture::QuickAccessRequest request(bool once, bool background, bool show) {
        capture::QuickAccessRequest r;
        r.anchor_x = 400;
        r.anchor_y = 300;
        if (once) r.announced = std::make_shared<std::atomic<bool>>(false);
        r.automatic = background;
        r.show = show;
        return r;
    }
    std::atomic<int> shutters{0};
};

TEST_F(CaptureAnnouncement, SoundAndConfirmationFollowTheSettingsOncePerCapture) {
    const std::filesystem::path saved = "/tmp/Quillex-announced.png";
    struct Case {
        std::string_view name;
        bool sound, confirm, once, background, show;
        std::optional<std::filesystem::path> outcome;
        bool present_own_card;
        int expected_shutters;
        std::vector<std::string> cards;
    };
    // In the first row sound and confirmation are on, so there is one shutter and, with a path as
    // outcome, the card "Saved". The second has no path and reads "Copied". In the fourth the
    // capture is not a background one, and in the fifth it has its own card, so neither gets a
    // confirmation. The last has no flag and stays silent although sound is on.
    const Case cases[] = {
        {"a saved background capture", true, true, true, true, false, saved, false, 1, {"Saved"}},
        {"a copied one, silent", false, true, true, true, false, {}, false, 0, {"Copied"}},
        {"no confirmations", true, false, true, true, false, saved, false, 1, {}},
        {"a capture in front of the user", true, true, true, false, false, saved, false, 1, {}},
        {"one with a card of its own", true, true, true, true, true, saved, true, 1, {}},
        {"a result that is no capture", true, true, false, true, true, saved, true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_settings(c.sound, c.confirm);
        shutters = 0;
        const auto r = request(c.once, c.background, c.show);
        // The return value tells the caller whether to present the result's own card. The
        // confirmation is posted by the call itself.
        EXPECT_EQ(play_capture_sound(*app_, r, qa::BackgroundCapture{c.outcome}),
                  c.present_own_card);
        EXPECT_EQ(shutters.load(), c.expected_shutters);
        EXPECT_EQ(card_titles(), c.cards);
        // The session's second output: announced already.
        if (c.once) {
            // The same request again, with its flag now set: no second sound, no second
            // confirmation, and false even in the row that returned true before.
            EXPECT_FALSE(play_capture_sound(*app_, r, qa::BackgroundCapture{c.outcome}));
            EXPECT_EQ(shutters.load(), c.expected_shutters);
            EXPECT_EQ(card_titles(), c.cards);
        }
        qa::quick_access_close_all(overlay());
        ASSERT_TRUE(pump_until([&] { return qa::quick_access_card_ids(overlay()).empty(); }));
    }
}

TEST_F(CaptureAnnouncement, TheConfirmationGoesAfterFiveSeconds) {
    use_settings(true, true);  // item cards would stay 60 s (the fixture's)
    // Taken before the card is posted, so the time measured is never shorter than the card's life.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(play_capture_sound(*app_, request(true, true, false), qa::BackgroundCapture{}));
    ASSERT_EQ(card_titles(), std::vector<std::string>{"Copied"});
    // The 30-second limit is half the item cards' timeout, so a confirmation that wrongly stayed
    // as long as they do fails here.
    ASSERT_TRUE(pump_until([&] { return qa::quick_access_card_ids(overlay()).empty(); }, 30s));
    // The lower bound leaves a tenth of a second for timer inaccuracy. It catches a card that goes
    // too early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4900ms);
}

}  // namespace
}  // namespace quillex::shell
