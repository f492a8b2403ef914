/*
 * Checks the colour picker from pure text conversion up to whole command-line picks, with a
 * TestHost in place of the clipboard, windows, monitors and data folder. The plain tests compare
 * tables of inputs with exact strings. The fixtures add a capture system and a list file in a
 * temporary folder, and then two monitors. In the interactive tests cli_colour_pick waits by
 * sleeping through the host, and the on_sleep hook plays the user during those waits by reporting
 * colours, closing the session or removing the request folder. Hence the hook must be set before
 * the pick starts.
 */
#include "app/capture/colour_picker.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/capture/capture_cli.hpp"
#include "app/capture/capture_overlay.hpp"
#include "app/capture/capture_session_test_host.hpp"

namespace quillex::capture {
namespace {

namespace fs = std::filesystem;
using testing::install;
using testing::test_session;
using testing::TestHost;

TEST(ColourText, FourFormsOfKnownColours) {
    struct Case {
        PickedColour colour;
        const char* hex;
        const char* rgb;
        const char* hsl;
        const char* oklch;
    };
    // Red, green and blue each reach a different hue branch, and the greys reach the path without
    // a hue. Orange gives 30.1 and not 30 because 128/255 is slightly more than a half. For (1, 2,
    // 3) the blue branch gives (1 - 2) / 2 + 4 = 3.5 sixths, which is 210 degrees.
    const Case cases[] = {
        {{255, 0, 0}, "#ff0000", "rgb(255 0 0)", "hsl(0 100% 50%)", "oklch(62.8% 0.2577 29.2)"},
        {{0, 255, 0}, "#00ff00", "rgb(0 255 0)", "hsl(120 100% 50%)", "oklch(86.64% 0.2948 142.5)"},
        {{0, 0, 255}, "#0000ff", "rgb(0 0 255)", "hsl(240 100% 50%)", "oklch(45.2% 0.3132 264.1)"},
        {{255, 255, 255}, "#ffffff", "rgb(255 255 255)", "hsl(0 0% 100%)", "oklch(100% 0 0)"},
        {{0, 0, 0}, "#000000", "rgb(0 0 0)", "hsl(0 0% 0%)", "oklch(0% 0 0)"},
        {{128, 128, 128}, "#808080", "rgb(128 128 128)", "hsl(0 0% 50.2%)", "oklch(59.99% 0 0)"},
        {{255, 128, 0},
         "#ff8000",
         "rgb(255 128 0)",
         "hsl(30.1 100% 50%)",
         "oklch(73.19% 0.1858 53)"},
        {{18, 52, 86},
         "#123456",
         "rgb(18 52 86)",
         "hsl(210 65.4% 20.4%)",
         "oklch(31.92% 0.0725 251.2)"},
        {{1, 2, 3}, "#010203", "rgb(1 2 3)", "hsl(210 50% 0.8%)", "oklch(8.23% 0.008 240.8)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_colour(c.colour, ColourFormat::hex), c.hex);
        EXPECT_EQ(format_colour(c.colour, ColourFormat::rgb), c.rgb);
        // The hex text is added to the message to tell which row failed.
        EXPECT_EQ(format_colour(c.colour, ColourFormat::hsl), c.hsl) << c.hex;
        EXPECT_EQ(format_colour(c.colour, ColourFormat::oklch), c.oklch) << c.hex;
    }
}

TEST(ColourText, TrimmedNumbers) {
    struct Case {
        double value;
        unsigned decimals;
        const char* text;
    };
    // -0.04 must lose its minus sign along with its decimals, and 0.25 must round up. 359.96
    // becomes "360" here because turning a full circle into 0 is the work of the hue code and not
    // of format_trimmed.
    const Case cases[] = {{50.0, 2, "50"},   {20.4, 2, "20.4"},       {0.0, 1, "0"},
                          {-0.04, 1, "0"},   {0.25, 1, "0.3"},        {359.96, 1, "360"},
                          {0.00004, 4, "0"}, {12.34567, 4, "12.3457"}};
    for (const auto& c : cases) EXPECT_EQ(format_trimmed(c.value, c.decimals), c.text) << c.value;
}

TEST(ColourText, AllFormsObjectListsItsKeysInOrder) {
    // Compares the complete text, so a changed key name, order or number format shows up. The hue
    // also covers wrapping: blue 16 beside red 255 gives about -3.8 degrees, written as 356.2.
    EXPECT_EQ(
        json::write_compact(colour_all_formats({255, 0, 16})),
        R"js({"hex":"#ff0010","hsl":"hsl(356.2 100% 50%)","oklch":"oklch(62.84% 0.2571 28.3)","rgb":[255,0,16],"rgbCss":"rgb(255 0 16)"})js");
}

TEST(ColourText, CopyRequestsAcceptOnlyTheFourForms) {
    struct Case {
        std::string text;
        bool accepted;
    };
    // Near misses surround each accepted form. "#rgb(1 2 3)" fails by length, since a leading hash
    // allows only seven characters. The doubled space makes an extra empty part, and "1%%" keeps
    // one percent sign after the other is removed. The last two rows sit on either side of the
    // limit: 6 + 37 + 5 is 48, and one more digit makes 49.
    const Case cases[] = {
        {"#A0b1C2", true},
        {"#a0b1c", false},
        {"#a0b1c2f", false},
        {"#rgb(1 2 3)", false},
        {"rgb(255 0 16)", true},
        {"hsl(210 50% 40.5%)", true},
        {"oklch(62.8% 0.2577 29.2)", true},
        {"rgb(1. .5 7%)", true},
        {"rgb(255, 0, 16)", false},
        {"rgb(255  0 16)", false},
        {"rgb(-1 0 16)", false},
        {"rgb(1e2 0 16)", false},
        {"RGB(1 2 3)", false},
        {"rgb(1 2 3", false},
        {"rgb()", false},
        {"rgb(. 1 2)", false},
        {"rgb(1 2 3 4)", false},
        {"rgb(1%% 2 3)", false},
        {"", false},
        {"oklch(" + std::string(37, '1') + " 1 1)", true},  // 48 characters
        {"oklch(" + std::string(38, '1') + " 1 1)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(colour_text_acceptable(c.text), c.accepted) << c.text;
}

// The base for tests that need a capture system and a list file. The path from data() has to be
// the folder the host reports, because files written through it are read back through the host.
class ColourPickerTest : public ::testing::Test {
  protected:
    TestHost host;
    // Members are built in the order they are declared, so the host must stay above the system
    // that is made from it.
    CaptureSystem system{host};
    fs::path data() { return host.temp / "data"; }
    void write_history(std::string_view text) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before a test reads it. A stream creates no folders, so data() must already exist.
        std::ofstream(data() / "picked-colours.json") << text;
    }
    std::vector<PickedColour> history() { return read_picked_colours(data()); }
};

TEST_F(ColourPickerTest, HistoryFileIsReadWhollyOrNotAtAll) {
    struct Case {
        std::string text;
        std::size_t entries;
    };
    // Nine valid entries, one more than the list may hold, show that a long file is cut to eight
    // and not refused.
    std::string nine = "[";
    for (int i = 0; i < 9; ++i) nine += (i ? "," : "") + fmt::format("[{},0,0]", i);
    nine += "]";
    // Apart from the first two rows, each text has one fault that must empty the whole result: a
    // short entry, a trailing comma, a channel above 255, a fraction, an object in place of the
    // array, text after the end, or nothing at all.
    const Case cases[] = {
        {nine, 8},         {"[[1,2,3],[4,5,6]]", 2}, {"[[1,2,3],[4,5]]", 0},
        {"[[1,2,3],]", 0}, {"[[1,2,256]]", 0},       {"[[1,2,3.0]]", 0},
        {"{\"a\":1}", 0},  {"[[1,2,3]] x", 0},       {"", 0},
    };
    for (const auto& c : cases) {
        write_history(c.text);
        EXPECT_EQ(history().size(), c.entries) << c.text;
    }
    // A missing file must look the same as an empty list to the reader, the windows and the
    // command line.
    fs::remove(data() / "picked-colours.json");
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(json::to_text(get_picked_colours(system.host)), "[]");
    EXPECT_EQ(json::write_compact(cli_colour_history(system.host)), R"({"colours":[]})");
}

TEST_F(ColourPickerTest, HistoryFileText) {
    const PickedColour one[] = {{255, 0, 16}};
    const std::string text = picked_colours_text(one);
    EXPECT_EQ(text, "[\n  [\n    255,\n    0,\n    16\n  ]\n]");
    // Spells out that no line end follows the last bracket; with one the size would be 35.
    EXPECT_EQ(text.size(), 34u);
    ASSERT_TRUE(write_picked_colours(data(), one).has_value());
    EXPECT_EQ(history(), std::vector<PickedColour>(std::begin(one), std::end(one)));
    // The temporary file used for writing must be gone after a successful write.
    EXPECT_FALSE(fs::exists(data() / "picked-colours.tmp"));
    // The windows get each colour as its three channels, in the file's order.
    write_history("[[255,0,16],[1,2,3]]");
    EXPECT_EQ(json::to_text(get_picked_colours(system.host)), "[[255,0,16],[1,2,3]]");
}

TEST_F(ColourPickerTest, OverlayPickIsRecordedFirstAndCopied) {
    // Starts with a full list, so the first pick tests moving an entry and the second tests
    // dropping one.
    write_history("[[1,1,1],[2,2,2],[3,3,3],[4,4,4],[5,5,5],[6,6,6],[7,7,7],[8,8,8]]");
    install(system, test_session("p1", CaptureAction::pick_colour));
    ASSERT_TRUE(
        copy_picked_colour(system, "capture", "#030303", Pick{"p1", {3, 3, 3}}).has_value());
    EXPECT_EQ(host.clipboard_text, std::vector<std::string>{"#030303"});
    auto list = history();
    // The size stays at eight because the old (3, 3, 3) is removed first: the order is now 3, 1,
    // 2, 4, 5, 6, 7, 8, which puts 4 at index 3.
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0], (PickedColour{3, 3, 3}));
    EXPECT_EQ(list[3], (PickedColour{4, 4, 4}));

    // The session is still open after the first pick, so it may report another colour.
    ASSERT_TRUE(
        copy_picked_colour(system, "capture", "#090909", Pick{"p1", {9, 9, 9}}).has_value());
    list = history();
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0], (PickedColour{9, 9, 9}));
    EXPECT_EQ(list[7], (PickedColour{7, 7, 7}));  // the oldest went out
    // One event for each recorded pick, sent to the main window.
    EXPECT_EQ(host.events_named("picked-colours-changed").size(), 2u);
    EXPECT_EQ(host.events_named("picked-colours-changed")[0].target, "main");
}

TEST_F(ColourPickerTest, CopyRequestsAreCheckedBeforeAnythingHappens) {
    install(system, test_session("p2", CaptureAction::pick_colour));
    struct Case {
        std::string caller;
        std::string value;
        std::optional<Pick> pick;
        std::string_view error;
    };
    // Each row breaks a single rule: an unknown caller, a pick from a window other than the
    // overlay, text in none of the forms, and a pick that names another session.
    const Case cases[] = {
        {"scrolling-capture-1", "#000000", std::nullopt, kInvalidColourCopy},
        {"main", "#000000", Pick{"p2", {0, 0, 0}}, kInvalidColourCopy},
        {"capture", "black", Pick{"p2", {0, 0, 0}}, kInvalidColourCopy},
        {"capture", "#000000", Pick{"p1", {0, 0, 0}}, kColourPickerInactive},
    };
    for (const auto& c : cases) {
        auto copied = copy_picked_colour(system, c.caller, c.value, c.pick);
        ASSERT_FALSE(copied.has_value()) << c.caller;
        EXPECT_EQ(copied.error(), c.error) << c.caller;
    }
    // Checked after all four refusals, so none of them may have copied or recorded anything.
    EXPECT_TRUE(host.clipboard_text.empty());
    EXPECT_TRUE(history().empty());
    // Without a pick the text is only copied.
    ASSERT_TRUE(copy_picked_colour(system, "main", "rgb(1 2 3)", std::nullopt).has_value());
    EXPECT_EQ(host.clipboard_text, std::vector<std::string>{"rgb(1 2 3)"});
    EXPECT_TRUE(history().empty());
}

TEST_F(ColourPickerTest, PickOfAnEndedSessionChangesNothing) {
    // The id matches and only the action differs, which shows that the id alone is not enough.
    install(system, test_session("p3", CaptureAction::region));
    EXPECT_EQ(copy_picked_colour(system, "capture", "#000000", Pick{"p3", {0, 0, 0}}).error(),
              kColourPickerInactive);
    EXPECT_TRUE(host.clipboard_text.empty());
}

TEST_F(ColourPickerTest, FailedClipboardKeepsTheList) {
    install(system, test_session("p4", CaptureAction::pick_colour));
    // With no command-line request waiting, the colour has to go to the clipboard. That step comes
    // before recording, so its failure must leave the list empty.
    host.clipboard_error = "clipboard busy";
    EXPECT_EQ(copy_picked_colour(system, "capture", "#000000", Pick{"p4", {0, 0, 0}}).error(),
              "clipboard busy");
    EXPECT_TRUE(history().empty());
}

// Two monitors side by side make a desktop of 1940 × 10 whose left edge is at -1920. Snapshot
// columns and desktop positions therefore differ by 1920, and a mix-up of the two shows in the
// results.
class DirectPickTest : public ColourPickerTest {
  protected:
    void SetUp() override {
        host.add_monitor(-1920, 0, 1920, 10);
        host.add_monitor(0, 0, 20, 10, false);
    }
};

TEST_F(DirectPickTest, PositionsAndTheirRefusals) {
    struct Case {
        std::optional<std::pair<std::uint32_t, std::uint32_t>> at;
        std::optional<std::pair<double, double>> pointer;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel;
        CliFailure failure;
    };
    // The rows probe the edges: column 1939 is the last one and 1940 the first outside. The
    // pointer at -1 falls on column 1919, the one at -1920 on column 0, and the one at -1921 would
    // be column -1 and is refused.
    const Case cases[] = {
        {std::pair{1939u, 9u}, std::nullopt, std::pair{1939u, 9u}, {}},
        {std::pair{1940u, 0u},
         std::nullopt,
         std::nullopt,
         {"Coordinate (1940, 0) is outside the 1940 × 10 desktop.", ErrorKind::invalid_arguments}},
        {std::nullopt, std::pair{-1.0, 5.0}, std::pair{1919u, 5u}, {}},
        {std::nullopt, std::pair{-1920.0, 0.0}, std::pair{0u, 0u}, {}},
        {std::nullopt,
         std::pair{-1921.0, 0.0},
         std::nullopt,
         {"Mouse cursor is outside the captured desktop.", ErrorKind::failure}},
        {std::nullopt,
         std::nullopt,
         std::nullopt,
         {"Mouse cursor position is unavailable.", ErrorKind::failure}},
    };
    for (const auto& c : cases) {
        auto sampled = sample_picked_colour_job(system, c.at, c.pointer, false, ColourFormat::hex);
        // A row without a pixel expects its failure instead.
        if (c.pixel) {
            ASSERT_TRUE(sampled.has_value()) << sampled.error().message;
            EXPECT_EQ(sampled->x, c.pixel->first);
            EXPECT_EQ(sampled->y, c.pixel->second);
        } else {
            ASSERT_FALSE(sampled.has_value());
            EXPECT_EQ(sampled.error(), c.failure);
        }
    }
}

TEST_F(DirectPickTest, CommandLinePickAnswersEveryFormAndCopies) {
    // The request below names no format, so the "formatted" text must follow this setting.
    host.current.colour_format = ColourFormat::rgb;
    // Desktop (-1917, 4) is painted (x + y) & 0xff = 135.
    auto picked =
        cli_colour_pick(system, {std::pair{3u, 4u}, false, std::nullopt, true}, host.temp.path());
    ASSERT_TRUE(picked.has_value()) << picked.error().message;
    EXPECT_EQ(
        json::write_compact(*picked),
        R"js({"clipboard":true,"formatted":"rgb(135 135 135)","hex":"#878787","hsl":"hsl(0 0% 52.9%)",)js"
        R"js("oklch":"oklch(62.34% 0 0)","rgb":[135,135,135],"rgbCss":"rgb(135 135 135)","x":3,"y":4})js");
    // The copied text is the same as "formatted", and the pick is recorded as well.
    EXPECT_EQ(host.clipboard_text, std::vector<std::string>{"rgb(135 135 135)"});
    EXPECT_EQ(history(), (std::vector<PickedColour>{PickedColour{135, 135, 135}}));
    auto listed = cli_colour_history(system.host);
    EXPECT_EQ(listed.find("colours")->as_array().size(), 1u);
}

TEST_F(DirectPickTest, CommandLineArgumentsAreChecked) {
    struct Case {
        bool cursor;
        const char* format;  // null: none given
        CliFailure failure;  // empty message: accepted
    };
    // The message is the same for an empty name and for an unknown one.
    const CliFailure format_error{"Choose a colour format: hex, rgb, hsl, or oklch.",
                                  ErrorKind::invalid_arguments};
    // Names are accepted in any mix of cases, as "OKLCH" and "Hex" show. An empty name counts as
    // given and is refused.
    const Case cases[] = {
        {true,
         nullptr,
         {"Choose either --at or --cursor, not both.", ErrorKind::invalid_arguments}},
        {false, "", format_error},
        {false, "rgba", format_error},
        {false, "OKLCH", {}},
        {false, "Hex", {}},
    };
    for (const auto& c : cases) {
        ColourPickRequest request;
        // A position is set in all rows, so the row that turns on the cursor as well asks for both
        // at once.
        request.at = std::pair{1u, 1u};
        request.cursor = c.cursor;
        // A null pointer leaves the format unset, which is different from passing an empty name.
        if (c.format) request.format = c.format;
        auto picked = cli_colour_pick(system, request, host.temp.path());
        if (c.failure.message.empty()) {
            EXPECT_TRUE(picked.has_value()) << c.format;
        } else {
            ASSERT_FALSE(picked.has_value());
            EXPECT_EQ(picked.error(), c.failure);
        }
    }
}

// The overlay's first colour answers the waiting pick once its session
// ends, however it ends; a later one is only copied.
TEST_F(DirectPickTest, InteractivePickTakesTheOverlaysColourAsTheSessionEnds) {
    struct Case {
        const char* why;
        std::function<void(CaptureSystem&)> end;
    };
    // Both ways of ending must deliver the colour, even the abort, because it was picked before
    // the session ended.
    const Case cases[] = {
        {"closed by the pick",
         [](CaptureSystem& s) {
             ASSERT_TRUE(close_capture(s, std::nullopt, std::nullopt).has_value());
         }},
        {"aborted after the pick",
         [](CaptureSystem& s) {
             ASSERT_TRUE(finish_capture_session(s, std::nullopt, FinishAbort{"gone"}).has_value());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The rows share one fixture, so what the previous row copied and recorded is cleared
        // first.
        host.clipboard_text.clear();
        fs::remove(data() / "picked-colours.json");
        host.windows["main"].visible = false;
        int looks = 0;
        host.on_sleep = [&] {
            // From the third wait on the session may be gone, so the hook must return before it
            // reads the id.
            if (++looks > 2) return;
            const std::string id = system.state.session->id;
            if (looks == 1) {
                // Two colours are reported in one wait: the first is kept for the request, the
                // second finds that place taken and is copied.
                ASSERT_TRUE(copy_picked_colour(system, "capture", "#0a0b0c", Pick{id, {10, 11, 12}})
                                .has_value());
                ASSERT_TRUE(copy_picked_colour(system, "capture", "#010203", Pick{id, {1, 2, 3}})
                                .has_value());
                return;
            }
            // At the second wait the colour is known but the promise must still be in its slot, as
            // the answer is given only when the session ends.
            EXPECT_TRUE(system.state.cli_pick.pending) << "not answered while the session runs";
            c.end(system);
        };
        auto picked = cli_colour_pick(system, {std::nullopt, false, std::string("hex"), false},
                                      host.temp.path());
        ASSERT_TRUE(picked.has_value()) << picked.error().message;
        EXPECT_EQ(*picked->find("formatted"), json::Value("#0a0b0c"));
        // A pick through the overlay reports a colour and no position, so the reply has no
        // coordinates.
        EXPECT_EQ(picked->find("x"), nullptr);
        // The first is delivered to the request, not copied; both recorded.
        EXPECT_EQ(host.clipboard_text, std::vector<std::string>{"#010203"});
        // The list is newest first, so the second colour stands before the one that answered the
        // request.
        EXPECT_EQ(history(), (std::vector<PickedColour>{{1, 2, 3}, {10, 11, 12}}));
        EXPECT_FALSE(system.state.session.has_value());
    }
}

TEST_F(DirectPickTest, InteractivePickEndsWithTheSession) {
    host.windows["main"].visible = false;
    host.on_sleep = [&] {
        host.on_sleep = nullptr;
        ASSERT_TRUE(close_capture(system, std::nullopt, std::nullopt).has_value());
    };
    auto picked = cli_colour_pick(system, {}, host.temp.path());
    // Closing the overlay without a colour is an answer too: the request ends as cancelled and
    // does not wait for its time to run out.
    ASSERT_FALSE(picked.has_value());
    EXPECT_EQ(picked.error(), (CliFailure{"Colour pick cancelled.", ErrorKind::cancelled}));
    // The slot must be empty again, or a later pick would find a stale request in it.
    EXPECT_FALSE(system.state.cli_pick.pending);
}

// A colour copied with the overlay left open, which then outlasts the
// request's time: the request still gets the colour, not an expiry.
TEST_F(DirectPickTest, AColourPickedBeforeTheRequestExpiresIsItsAnswer) {
    host.windows["main"].visible = false;
    bool copied = false;
    host.on_sleep = [&] {
        // The colour is reported once and later waits do nothing, so the overlay is not closed
        // from the hook and the request has to reach its time limit.
        if (copied) return;
        copied = true;
        const std::string id = system.state.session->id;
        ASSERT_TRUE(
            copy_picked_colour(system, "capture", "#0a0b0c", Pick{id, {10, 11, 12}}).has_value());
    };
    auto picked =
        cli_colour_pick(system, {std::nullopt, false, std::string("hex"), false}, host.temp.path());
    ASSERT_TRUE(picked.has_value()) << picked.error().message;
    EXPECT_EQ(*picked->find("formatted"), json::Value("#0a0b0c"));
    EXPECT_GE(host.sleeps.size(), 6000u);  // it waited out the 600 s
    // The expired request must also end the session it opened.
    EXPECT_FALSE(system.state.session.has_value());
}

TEST_F(DirectPickTest, InteractivePickExpiresWhenItsRequestFolderGoes) {
    const fs::path folder = host.temp / "request";
    fs::create_directories(folder);
    host.windows["main"].visible = false;
    // Removing the folder during a wait plays a requester that has gone away. Should the hook run
    // again, removing a missing folder does no harm.
    host.on_sleep = [&] { fs::remove(folder); };
    // This test passes a folder of its own, so that removing it leaves the rest of the host's
    // temporary files in place.
    auto picked = cli_colour_pick(system, {}, folder);
    ASSERT_FALSE(picked.has_value());
    EXPECT_EQ(picked.error(),
              (CliFailure{"The colour picker request expired.", ErrorKind::app_unavailable}));
    EXPECT_FALSE(system.state.session.has_value());  // its overlay was closed
    EXPECT_EQ(host.sleeps.size(), 1u);               // gone at the first look after a wait
}

TEST_F(DirectPickTest, SecondInteractivePickIsRefusedAtOnce) {
    // Holding this lock stands for another pick in progress; it is released when the test ends.
    std::unique_lock busy(system.state.cli_pick.busy);
    EXPECT_EQ(cli_colour_pick(system, {}, host.temp.path()).error(),
              (CliFailure{"A CLI colour pick is already in progress.", ErrorKind::failure}));
}

TEST(PickColourAction, OnlyAFinishedColourPickAnswersTheWaitingRequest) {
    capture::testing::TestHost host;
    capture::CaptureSystem system(host);
    auto waiting = std::make_shared<std::promise<capture::PickReply>>();
    // The future has to be taken while the test still holds the promise.
    auto reply = waiting->get_future();
    system.state.cli_pick.pending = waiting;
    // Leaves the slot as the only owner. If the handler dropped the promise without an answer, the
    // future would become ready with a broken promise, and the timeout check below would fail.
    waiting.reset();

    handle_pick_colour_action(system, CaptureAction::region, {1, 2, 3});
    // A wait of zero seconds only asks for the state: a finished region capture must leave the
    // request waiting.
    EXPECT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    handle_pick_colour_action(system, CaptureAction::pick_colour, {10, 20, 30});
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const capture::PickReply answer = reply.get();
    EXPECT_EQ(answer.colour, (capture::PickedColour{10, 20, 30}));
    EXPECT_EQ(system.state.cli_pick.pending, nullptr);

    // The promise has left the slot, so this call has nothing to set; setting the old one again
    // would throw.
    handle_pick_colour_action(system, CaptureAction::pick_colour, {4, 5, 6});  // no one waits
}

}  // namespace
}  // namespace quillex::capture
