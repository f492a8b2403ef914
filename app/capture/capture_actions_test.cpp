/*
 * Checks what an export request from the capture overlay does to the session, the clipboard, the
 * history and the saved files, with a test host that records the calls it receives. Export tests
 * build a binary body with `message`, send it through `run`, then inspect `system.state` and the
 * lists kept by `host`. A completed copy or save ends the session, so a test that needs another
 * one to succeed installs a new session, while a refused request can be followed by a valid one.
 * The second fixture calls the copy and upload result steps directly and has their callbacks write
 * into one `log`, so that order can be compared as well as content.
 */
#include "app/capture/capture_actions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/capture/capture_recovery.hpp"
#include "app/capture/capture_session_test_host.hpp"
#include "platform/testing/diagnostic_capture.hpp"
#include "shared/image/limits.hpp"

namespace quillex::capture {
namespace {

using testing::install;
using testing::test_session;
using testing::TestHost;

// Every channel, alpha included, holds 90, because the tests need only an image that decodes to
// the given size. `value()` throws if encoding fails, so a broken helper fails the test instead of
// supplying an empty image. The returned string carries raw bytes and may contain zeros, so its
// size must be used, never a C string length.
std::string png_text(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 90);
    auto png = image::encode_rgba_png(rgba, width, height).value();
    return {png.begin(), png.end()};
}

// Builds an export body: a four-byte header length, the JSON header, then the image bytes.
// `flattenedLength` covers the whole of `image`, so anything a test appends there counts as
// flattened image too. `extra` is pasted in before the closing brace and must therefore start with
// a comma.
std::string message(std::string_view action, std::string_view id, std::string_view image,
                    std::string_view extra = "") {
    std::string header =
        R"({"action":")" + std::string(action) + R"(","captureId":")" + std::string(id) +
        R"(","draft":{"selection":[0,0,2,2],"annotations":["a"],"cursorOn":false},"flattenedLength":)" +
        std::to_string(image.size()) + std::string(extra) + "}";
    std::string out(4, '\0');
    // The prefix is little-endian and counts the header alone, neither itself nor the image. A
    // header of 300 bytes (0x12C) gives the bytes 2C 01 00 00.
    const auto n = static_cast<std::uint32_t>(header.size());
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xff);
    return out + header + std::string(image);
}

// Each test starts with a region capture whose id is "5", and a message has to name the installed
// id to reach it. Tests that need another kind of session replace this one with `install`.
class CaptureActionsTest : public ::testing::Test {
  protected:
    // Must stay declared before `system`, which is constructed from it: members are built in
    // declaration order and destroyed in reverse.
    TestHost host;
    CaptureSystem system{host};
    std::string png = png_text(2, 2);
    void SetUp() override { install(system, test_session("5", CaptureAction::region)); }

    std::expected<ExportResult, std::string> run(std::string_view body,
                                                 std::string_view caller = "capture") {
        return perform_capture_export(system, caller, body, false);
    }
};

TEST(QuickAccessAnchor, NearestMonitorCentreFirstOnATie) {
    using Point = std::pair<double, double>;
    const Point p{50, 50};
    // Without monitors there is nothing to snap to, and the point comes back unchanged.
    EXPECT_EQ(resolve_anchor_point(p, {}), p);
    const std::vector<Rect> one{{0, 0, 10, 20}};
    // The answer is the centre of the chosen monitor, not its closest edge: 0 + 10/2 = 5 and 0 +
    // 20/2 = 10.
    EXPECT_EQ(resolve_anchor_point(p, one), (Point{5, 10}));
    // Equally distant: the first.
    const std::vector<Rect> tie{{0, 40, 10, 20}, {90, 40, 10, 20}};
    // The first monitor ends at x = 10 and the second starts at x = 90, so both are 40 away from x
    // = 50, and both span y = 50.
    EXPECT_EQ(resolve_anchor_point(p, tie), (Point{5, 50}));
    // Inside the second; the first is away from the point.
    const std::vector<Rect> inside{{0, 0, 10, 10}, {40, 40, 30, 30}, {45, 45, 10, 10}};
    // The second and third monitors both contain the point, so both are at distance zero and the
    // earlier one wins with 40 + 30/2 = 55. Ranking by distance to the centres would pick the
    // third, whose centre is exactly (50, 50).
    EXPECT_EQ(resolve_anchor_point(p, inside), (Point{55, 55}));
}

TEST_F(CaptureActionsTest, RefusalsComeInTheirOrderAndChangeNothing) {
    struct Case {
        std::string caller;
        std::string body;
        std::string error;
    };
    // Each row pairs a request with the one error it must get. The two `pin` rows differ only in
    // `region`, and the two `upload` rows only in `confirmedTarget`: with the field present the
    // request passes that check and stops at `kNotAvailable`. The last body is cut to 30 bytes,
    // the prefix and 26 bytes of header, so the prefix promises more than follows.
    const Case cases[] = {
        {"main", message("copy", "5", png), i18n::interface_text(kCaptureWindowNotReady)},
        {"capture", message("Copy", "5", png), i18n::interface_text(kUnsupportedExport)},
        {"capture", message("pin", "5", png), i18n::interface_text(kInvalidSelection)},
        {"capture", message("upload", "5", png, R"(,"destinationId":"d1")"),
         i18n::interface_text(kUploadTargetMissing)},
        {"capture", message("pin", "5", png, R"(,"region":[0,0,1,1])"), std::string(kNotAvailable)},
        {"capture", message("upload", "5", png, R"(,"destinationId":"d1","confirmedTarget":"d1")"),
         std::string(kNotAvailable)},
        {"capture", message("savePdf", "6", png), i18n::interface_text(kNoCaptureYet)},
        {"capture", message("copy", "4", png), i18n::interface_text(kNoCaptureYet)},
        {"capture", message("save", "6", png), i18n::interface_text(kNoCaptureYet)},
        {"capture", message("copy", "5", png).substr(0, 30), i18n::interface_text(kInvalidBinary)},
    };
    // All rows run against the same session, which is not reinstalled between them. A refusal that
    // ended or altered it would also disturb the rows after it.
    for (const auto& c : cases) {
        auto result = run(c.body, c.caller);
        ASSERT_FALSE(result.has_value()) << c.body;
        EXPECT_EQ(result.error(), c.error) << c.body;
    }
    EXPECT_TRUE(system.state.session.has_value());
    EXPECT_TRUE(host.clipboard.empty());
    EXPECT_TRUE(host.recorded.empty());
    // With the last argument true, the body is answered with the image data error even though the
    // caller is the accepted one.
    EXPECT_EQ(perform_capture_export(system, "capture", "{}", true).error(),
              i18n::interface_text(kInvalidImageData));
}

TEST_F(CaptureActionsTest, CopyPutsTheImageOnTheClipboardAndEndsTheSession) {
    auto result = run(message("copy", "5", png));
    // The streamed `result.error()` is evaluated only when the assertion fails, which is exactly
    // when there is an error to read.
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(json::to_text(*result), R"("copied")");
    ASSERT_EQ(host.clipboard.size(), 1u);
    // A width of 2 shows that the clipboard received the decoded picture and its dimensions, not
    // just the bytes of the message.
    EXPECT_EQ(host.clipboard[0].width, 2u);
    EXPECT_FALSE(system.state.session.has_value());
    // The draft went with the session into the recovery store.
    ASSERT_TRUE(system.state.recovery.has_value());
    EXPECT_EQ(system.state.recovery->session.draft->annotations,
              std::vector<json::Value>{json::Value("a")});
    // A second export of the same capture finds it gone.
    EXPECT_EQ(run(message("copy", "5", png)).error(), i18n::interface_text(kNoCaptureYet));
}

TEST_F(CaptureActionsTest, CopyAndSaveNameTheWindowTheSelectionShows) {
    // The message's selection is [0,0,2,2].
    for (const char* action : {"copy", "save", "savePdf"}) {
        // A new session is needed in each round because the export before it ended the last one.
        CaptureSession session = test_session("7", CaptureAction::region);
        // The window's rectangle equals the selection in the message, so this window is the one
        // the selection shows.
        session.window_sources = {{{0, 0, 2, 2}, "Terminal", "~/src - Terminal"}};
        install(system, std::move(session));
        // Emptied so that the single entry expected below belongs to this action and not to an
        // earlier round.
        host.origins.clear();
        auto result = run(message(action, "7", png));
        ASSERT_TRUE(result.has_value()) << action << ": " << result.error();
        ASSERT_EQ(host.origins.size(), 1u) << action;
        EXPECT_EQ(host.origins[0], (SourceWindowName{"Terminal", "~/src - Terminal"})) << action;
    }
    // Without a window there, nothing is named.
    install(system, test_session("8", CaptureAction::region));
    host.origins.clear();
    ASSERT_TRUE(run(message("copy", "8", png)).has_value());
    ASSERT_EQ(host.origins.size(), 1u);
    // An entry is still recorded, but it is empty: the host is told that no window is known
    // instead of being left without a call.
    EXPECT_FALSE(host.origins[0].has_value());
}

TEST_F(CaptureActionsTest, CopyOfAnUndecodableImageKeepsTheSession) {
    // `flattenedLength` is 9 here and matches the text, so the body itself is well formed and the
    // failure comes from decoding the image. That has to happen before the session is ended, or
    // the user would lose the capture along with the failed copy.
    auto result = run(message("copy", "5", "not a png"));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(system.state.session.has_value());
    EXPECT_TRUE(host.clipboard.empty());
}

TEST_F(CaptureActionsTest, SaveWritesTheFileAddsHistoryAndEndsTheSession) {
    // `{type}` becomes the capture's type and the extension is added afterwards, so a region
    // capture is saved as "cap-region.png".
    host.current.image_name_template = "cap-{type}";
    auto result = run(message("save", "5", png));
    ASSERT_TRUE(result.has_value()) << result.error();
    const std::string path = (host.temp / "out" / "cap-region.png").string();
    EXPECT_EQ(json::to_text(*result),
              json::write_compact(json::Value(json::Object{{"saved", json::Value(path)}})));
    EXPECT_TRUE(std::filesystem::exists(path));
    // The history entry names the same path as the answer, so the two cannot drift apart
    // unnoticed.
    EXPECT_EQ(host.recorded, (std::vector<std::pair<std::string, std::string>>{{"save", path}}));
    EXPECT_FALSE(system.state.session.has_value());
}

TEST_F(CaptureActionsTest, SavePdfAnswersThePdfAndEndsTheSession) {
    host.current.image_name_template = "cap-{type}";
    auto result = run(message("savePdf", "5", png));
    ASSERT_TRUE(result.has_value()) << result.error();
    const std::string path = (host.temp / "out" / "cap-region.pdf").string();
    EXPECT_EQ(json::to_text(*result), R"({"savedPdf":{"path":")" + path + R"(","warnings":[]}})");
    // A PDF is recorded under "save" as well; only the extension of the path tells it from an
    // image.
    EXPECT_EQ(host.recorded, (std::vector<std::pair<std::string, std::string>>{{"save", path}}));
    EXPECT_FALSE(system.state.session.has_value());
    // An image that is not a PNG keeps the capture open.
    install(system, test_session("6", CaptureAction::region));
    auto refused = run(message("savePdf", "6", "not a png"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(system.state.session.has_value());
}

TEST_F(CaptureActionsTest, EditableDataGoesWithTheHistoryEntry) {
    // `flattenedLength` already counts the appended "SRC", because `message` measures its whole
    // image argument. The three bytes of `sourceLength` would have to follow after that, and the
    // body ends there.
    auto result = run(
        message("copy", "5", png + "SRC", R"(,"annotations":[{"tool":"pen"}],"sourceLength":3)"));
    ASSERT_FALSE(result.has_value());  // the three source bytes it promises never come
    // The second request names the same capture "5", so it can succeed only if the refusal above
    // left the session open.
    result = run(message("copy", "5", png,
                         R"(,"annotations":[{"tool":"pen"}],"sourceSameAsFlattened":true)"));
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_EQ(host.recorded.size(), 1u);
    EXPECT_EQ(host.recorded[0].first, "copy");
    ASSERT_TRUE(host.editables[0].has_value());
    // With `sourceSameAsFlattened` no second image is sent, and the flattened bytes serve as the
    // editable source. The annotations kept with it come from the top level of the header, not
    // from the draft, which holds "a".
    EXPECT_EQ(host.editables[0]->png, std::vector<std::uint8_t>(png.begin(), png.end()));
    EXPECT_EQ(json::write_compact(json::Value(host.editables[0]->annotations)),
              R"([{"tool":"pen"}])");
}

TEST_F(CaptureActionsTest, CancelledSaveAnswersNullAndKeepsTheCaptureOpen) {
    // A cancelled save is a success with a null path, not an error. Code that reads the answer has
    // to look at `saved` before treating the file as written.
    auto result = run(message("save", "5", png, R"(,"target":"ask")"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(json::to_text(*result), R"({"saved":null})");
    EXPECT_TRUE(system.state.session.has_value());
    EXPECT_TRUE(host.recorded.empty());
}

TEST_F(CaptureActionsTest, SaveThatCannotCloseTheOverlayStillReportsTheFile) {
    // The overlay refuses to hide once the file is written. Failing the whole request would hide
    // from the user that the file exists, so the answer still carries the path, and the trouble is
    // reported through an event and a diagnostic.
    host.hide_error = "hide refused";
    auto result = run(message("save", "5", png));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_NE(json::to_text(*result), R"({"saved":null})");
    auto errors = host.events_named("capture-error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].payload, json::Value("hide refused"));
    EXPECT_EQ(host.diagnostics.size(), 1u);
}

TEST_F(CaptureActionsTest, SelectionOnlySessionsHaveNoScreenshotToExport) {
    CaptureSession s = test_session("8", CaptureAction::region);
    // The id in the message matches, so this flag alone causes the refusal, which uses the same
    // text as a missing capture.
    s.selection_only = true;
    install(system, s);
    EXPECT_EQ(run(message("copy", "8", png)).error(), i18n::interface_text(kNoCaptureYet));
}

TEST_F(CaptureActionsTest, QuickAccessAnchorsOnTheNearestMonitor) {
    CaptureSession s = test_session("9", CaptureAction::region, 300, 100);
    // The monitors are given in the picture's own coordinates and leave a gap from x = 100 to x =
    // 200. The map origin is added after a monitor is chosen, so the second one, centred at 250,
    // gives 250 - 100 = 150.
    s.monitors = {{0, 0, 100, 100}, {200, 0, 100, 100}};
    s.map_origin_x = -100;
    install(system, s);
    struct Case {
        std::optional<std::vector<double>> center;
        double x;
    };
    // The middle of the 300 by 100 picture is (150, 50), 50 away from either monitor. The first
    // wins with its centre at 50, and 50 - 100 = -50. A centre that is not a number gives the same
    // result as no centre at all.
    const Case cases[] = {
        {std::nullopt, -50},                     // the middle lies as near to both: the first wins
        {std::vector<double>{260, 50}, 150},     // inside the second monitor
        {std::vector<double>{5000, -900}, 150},  // far away, nearest is the second
        {std::vector<double>{std::nan(""), 1}, -50},
    };
    for (const auto& c : cases) {
        auto access = quick_access_request_for_capture(system, "9", c.center, std::nullopt);
        ASSERT_TRUE(access.has_value());
        EXPECT_EQ(access->request.anchor_x, c.x);
        EXPECT_EQ(access->request.anchor_y, 50);
    }
}

TEST_F(CaptureActionsTest, AutomaticOnlyForTheAutomaticActions) {
    struct Case {
        const char* action;
        std::optional<bool> automatic;
        bool expected;
        const char* type;
    };
    // The flag counts only when it is given and the action is one of the automatic ones: a region
    // stays false even with true, and `fullscreenSave` stays false without it. A repeated area is
    // typed as a region and an active window as fullscreen.
    const Case cases[] = {{"region", true, false, "region"},
                          {"repeatArea", true, false, "region"},
                          {"activeWindow", true, true, "fullscreen"},
                          {"fullscreenSave", std::nullopt, false, "fullscreen"},
                          {"fullscreenSave", true, true, "fullscreen"}};
    for (const auto& c : cases) {
        // `value()` throws on a name that is not an action, so a misspelt row cannot pass
        // silently.
        install(system, test_session("10", capture_action_from_name(c.action).value()));
        auto access = quick_access_request_for_capture(system, "10", std::nullopt, c.automatic);
        ASSERT_TRUE(access.has_value());
        EXPECT_EQ(access->request.automatic, c.expected) << c.action;
        EXPECT_EQ(access->capture_type, c.type) << c.action;
        // The default "automatic" show setting follows the flag.
        EXPECT_EQ(access->request.show, c.expected) << c.action;
    }
}

// The copy and upload result steps: what reaches the history, the
// recording's timeline and the card, in which order.
class ResultStepsTest : public ::testing::Test {
  protected:
    // The presenter's callbacks append to `log` in the order they are called. `announce` returns
    // `card` as it stands at that moment, which lets each case change the answer after the fixture
    // is set up.
    void SetUp() override {
        ResultPresenter presenter;
        presenter.announce = [this](const QuickAccessRequest&) {
            log.push_back("sound");
            return card;
        };
        presenter.stage = [this](const QuickAccessRequest&, std::span<const std::uint8_t> bytes,
                                 std::string_view extension,
                                 const std::optional<std::string>& entry) {
            // A line holds the extension, the history entry or "-" when there is none, and the
            // bytes. "card jpg - 5" is a five-byte JPEG staged without an entry.
            log.push_back("card " + std::string(extension) + " " + entry.value_or("-") + " " +
                          describe(bytes));
        };
        host.presenter = std::move(presenter);
    }

    // Each way of handing a still to the recording leaves a different line, so a case shows which
    // one was used. No case below expects a "saved" line.
    RecordingStill recording() {
        RecordingStill still;
        still.saved = [this](const std::filesystem::path& p) {
            log.push_back("saved " + p.string());
        };
        still.encoded = [this](std::span<const std::uint8_t> bytes, std::string_view extension) {
            log.push_back("still " + std::string(extension) + " " + describe(bytes));
        };
        still.pixels = [this](const image::Image& picture) {
            log.push_back("still pixels " + std::to_string(picture.width));
        };
        return still;
    }
    // A PNG made here by its signature, else the caller's bytes by their size.
    static std::string describe(std::span<const std::uint8_t> bytes) {
        static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G'};
        // The size is checked first because `std::equal` reads four bytes from `bytes` without
        // knowing where they end.
        if (bytes.size() > 8 && std::equal(kSignature, kSignature + 4, bytes.begin())) return "PNG";
        return std::to_string(bytes.size());
    }
    static image::Image picture() {
        image::Image p;
        p.width = 2;
        p.height = 2;
        // Two pixels of four bytes make a row of 8, and two rows fill the 16 bytes assigned below.
        p.stride = 8;
        p.pixels.assign(16, 200);
        return p;
    }

    TestHost host;
    bool card = true;
    std::vector<std::string> log;
};

// What standard error says of a history store that fails with "disk full".
std::vector<std::string> history_lines(bool history_works) {
    if (history_works) return {};
    return {"Editable captures/history: disk full\n"};
}

TEST_F(ResultStepsTest, CopyRecordsTheEntryThenTheStillThenTheCard) {
    // Seven bytes of 1 are no real PNG. They are logged as "7", while an image encoded by the code
    // under test is logged as "PNG", so the log shows whether the supplied bytes were reused.
    const std::vector<std::uint8_t> png(7, 1);
    struct Case {
        const char* what;
        bool recording;
        bool feedback;
        bool card;
        bool history_works;
        bool with_png;
        std::optional<std::string> result;
        std::vector<std::string> log;
    };
    // The card carries the entry's id, so the entry has to exist first. The pixels are encoded
    // when a card needs bytes, and the recording then shares that result; without feedback the
    // recording takes the raw pixels and nothing is encoded. If the history fails, the still is
    // dropped but a wanted card is staged without an entry.
    const Case cases[] = {
        {"no recording", false, true, true, true, true, "1", {"sound", "card png 1 7"}},
        {"recording with a card",
         true,
         true,
         true,
         true,
         true,
         "1",
         {"sound", "still png 7", "card png 1 7"}},
        {"a card made from the pixels",
         true,
         true,
         true,
         true,
         false,
         "1",
         {"sound", "still png PNG", "card png 1 PNG"}},
        {"no card wanted", true, true, false, true, true, "1", {"sound", "still png 7"}},
        {"no feedback, no bytes: the pixels",
         true,
         false,
         true,
         true,
         false,
         "1",
         {"still pixels 2"}},
        {"history fails: a card without entry and no still",
         true,
         true,
         true,
         false,
         true,
         std::nullopt,
         {"sound", "card png - 7"}},
        {"history fails without a card", true, false, true, false, true, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        log.clear();
        card = c.card;
        host.recorded.clear();
        host.diagnostics.clear();
        // Declared inside the loop so that the captured lines belong to this case alone.
        platform::testing::DiagnosticCapture said;
        host.history_error =
            c.history_works ? std::nullopt : std::optional<std::string>("disk full");
        CopiedCapture copy;
        copy.picture = picture();
        if (c.with_png) copy.png = png;
        if (c.recording) copy.still = recording();
        if (c.feedback) copy.feedback = QuickAccessRequest{};
        EXPECT_EQ(save_capture_with_timeline_still(host, std::move(copy)), c.result) << c.what;
        EXPECT_EQ(log, c.log) << c.what;
        // The attempt is recorded even in the cases where the history fails, so the count is one
        // throughout.
        ASSERT_EQ(host.recorded.size(), 1u) << c.what;
        EXPECT_EQ(host.recorded[0], std::make_pair(std::string("copy"), std::string()));
        // The history's line names its own area alone, never the capture's.
        EXPECT_TRUE(host.diagnostics.empty()) << c.what;
        EXPECT_EQ(said.lines(), history_lines(c.history_works)) << c.what;
    }
}

TEST_F(ResultStepsTest, UploadLinksTheSentBytesInTheirFormat) {
    struct Case {
        const char* what;
        bool history_works;
        std::size_t bytes;
        bool card;
        std::vector<std::string> log;
    };
    // Unlike a copy, an upload has no pixels to fall back on: with zero bytes just the
    // announcement remains, and neither still nor card follows. The "jpg" extension has to reach
    // both unchanged, since the bytes are passed on as they were sent.
    const Case cases[] = {
        {"recorded with a card", true, 5, true, {"sound", "still jpg 5", "card jpg 1 5"}},
        {"without a card", true, 5, false, {"sound", "still jpg 5"}},
        {"history fails", false, 5, true, {"sound", "card jpg - 5"}},
        {"no bytes at hand", true, 0, true, {"sound"}},
    };
    for (const Case& c : cases) {
        log.clear();
        card = c.card;
        host.recorded.clear();
        host.diagnostics.clear();
        platform::testing::DiagnosticCapture said;
        host.history_error =
            c.history_works ? std::nullopt : std::optional<std::string>("disk full");
        UploadedCapture upload;
        upload.location = "https://example.com/f/1";
        upload.still = recording();
        upload.bytes.assign(c.bytes, 3);
        upload.extension = "jpg";
        upload.feedback = QuickAccessRequest{};
        record_capture_upload(host, std::move(upload));
        EXPECT_EQ(log, c.log) << c.what;
        ASSERT_EQ(host.recorded.size(), 1u);
        // An upload is recorded with its location, where a copy leaves the second field empty.
        EXPECT_EQ(host.recorded[0],
                  std::make_pair(std::string("upload"), std::string("https://example.com/f/1")));
        EXPECT_TRUE(host.diagnostics.empty()) << c.what;
        EXPECT_EQ(said.lines(), history_lines(c.history_works)) << c.what;
    }
}

}  // namespace
}  // namespace quillex::capture
