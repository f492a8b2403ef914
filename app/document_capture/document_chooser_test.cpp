/*
 * Exercises the document chooser through its public functions, from a hand-built target to offered
 * routes, immediate decision, view, window placement and pending state. Route lists and views are
 * compared as exact JSON text, so order, member names and null forms are part of what is checked.
 * Contact tests write a real file in a temporary folder and pass in one fixed time. The tests
 * share two small helpers and no state, so they can run in any order.
 */
#include "app/document_capture/document_chooser.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/settings/history_time.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::document_capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds a target with fixed names and only the fields that steer routing. Fields not set here
// keep their DocTarget defaults; tests that need a reader flag, a family or a window id set it on
// the returned copy.
DocTarget target(AppClass app_class, std::optional<std::string> file = std::nullopt,
                 DocFileKind kind = DocFileKind::none, bool paginated = false) {
    DocTarget t;
    t.display_name = "App";
    t.title = "Title";
    t.app_class = app_class;
    t.file_name = std::move(file);
    t.file_kind = kind;
    t.paginated = paginated;
    return t;
}

// Comparing text rather than variants checks order and JSON form together, and a failure prints
// readable routes.
std::string routes_json(const std::vector<Route>& routes) { return json::to_text(routes); }

TEST(DocumentRoutes, EachClassOffersItsRoutesInOrder) {
    // These fragments carry no outer brackets; each expected value adds them and the commas
    // between routes.
    const std::string scrolls = R"({"route":"autoScroll"},{"route":"manualScroll"})";
    const std::string fallback = R"({"route":"visibleOnly","reason":"fallback"})";
    const std::string watch = R"({"route":"watchPages"})";
    const std::string pdf_file = R"({"route":"openFile","hint":"a.pdf","kind":"pdf"})";
    // `what` is printed on a mismatch, since the cases share one expectation in a loop.
    struct Case {
        const char* what;
        DocTarget t;
        bool seen;
        std::string expected;
    };
    // `seen` is also true for the ebook reader, which shows that a seen companion adds its route
    // for the browser but not there. A viewer without a file still gets openFile with a null hint,
    // while the browser with an ebook file gets none. For the paginated office window the order is
    // openFile, watchPages, autoScroll, manualScroll, visibleOnly.
    const Case cases[] = {
        {"browser seen, with a file", target(AppClass::browser, "a.pdf", DocFileKind::pdf), true,
         R"([{"route":"browserCompanion"},)" + pdf_file + "," + scrolls + "," + fallback + "]"},
        {"browser not seen, an ebook file is no file",
         target(AppClass::browser, "a.epub", DocFileKind::ebook), false,
         "[" + scrolls + "," + fallback + "]"},
        {"pdf viewer without a file", target(AppClass::pdfViewer), false,
         R"([{"route":"openFile","hint":null,"kind":"pdf"},)" + watch + "," + scrolls + "," +
             fallback + "]"},
        {"image viewer", target(AppClass::imageViewer, "p.png", DocFileKind::image), false,
         R"([{"route":"openFile","hint":"p.png","kind":"image"},)" + fallback + "]"},
        {"image viewer without a file", target(AppClass::imageViewer), false,
         R"([{"route":"openFile","hint":null,"kind":"image"},)" + fallback + "]"},
        {"ebook reader", target(AppClass::ebookReader), true,
         "[" + watch + R"(,{"route":"manualScroll"},)" + fallback + "]"},
        {"paginated office with a file", target(AppClass::office, "a.pdf", DocFileKind::pdf, true),
         false, "[" + pdf_file + "," + watch + "," + scrolls + "," + fallback + "]"},
        {"generic", target(AppClass::generic), false,
         "[" + scrolls + "," + watch + "," + fallback + "]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(routes_json(document_routes(c.t, c.seen)), c.expected) << c.what;
}

TEST(DocumentRoutes, ImmediateDecisionsComeBeforeTheChooser) {
    DocTarget kindle = target(AppClass::ebookReader);
    kindle.drm_reader = true;
    DocTarget web = target(AppClass::browser);
    web.drm_reader = true;
    web.web_reader = "kindle";
    // Copied after drm_reader is set, so two conditions hold at once. The expected refusal shows
    // that exclusion from capture is decided before the reader flag.
    DocTarget excluded = kindle;
    excluded.affinity = CaptureAffinity::excluded_from_capture;
    const DocTarget acrobat = target(AppClass::pdfViewer, "report.pdf", DocFileKind::pdf);

    // The explicit Route(...) is needed: comparison of variants takes two variants of the same
    // type and doesn't convert a bare alternative.
    EXPECT_EQ(decide_document_route(excluded, false).route,
              Route(RefuseRoute{RefuseReason::excludedFromCapture}));
    EXPECT_EQ(decide_document_route(kindle, false).route,
              Route(VisibleOnlyRoute{VisibleOnlyReason::drmReader}));
    EXPECT_EQ(decide_document_route(web, false).route,
              Route(VisibleOnlyRoute{VisibleOnlyReason::drmWebReader}));
    // Kept in a variable because both the kind and the route it carries are checked. A PDF viewer
    // with a known PDF skips the chooser; the office window without a file doesn't.
    const ChooserDecision open = decide_document_route(acrobat, false);
    EXPECT_EQ(open.kind, ImmediateRoute::open_file);
    EXPECT_EQ(open.route, Route(OpenFileRoute{"report.pdf", OpenFileKind::pdf}));
    EXPECT_EQ(decide_document_route(target(AppClass::office), false).kind, ImmediateRoute::chooser);
}

TEST(ReadRoute, NamesIndexesAndOneKeyObjectsAndTheReadersErrors) {
    // An empty `route` marks a case that must fail, and only then is `error` read.
    struct Case {
        std::string text;
        std::optional<Route> route;
        std::string error;
    };
    // Indexes count from zero in the order the names are listed in the error text: route 0 is
    // openFile and reason 2 is fallback, so reason 3 is the first one out of range.
    const Case cases[] = {
        {R"({"route":"openFile","kind":"image"})", OpenFileRoute{std::nullopt, OpenFileKind::image},
         ""},
        {R"({"route":0,"hint":"x.pdf","kind":{"pdf":null}})",
         OpenFileRoute{"x.pdf", OpenFileKind::pdf}, ""},
        {R"({"route":"visibleOnly","reason":2})", VisibleOnlyRoute{VisibleOnlyReason::fallback},
         ""},
        {R"({"route":{"refuse":null},"reason":"excludedFromCapture"})",
         RefuseRoute{RefuseReason::excludedFromCapture}, ""},
        {R"({"route":"watchPages"})", WatchPagesRoute{}, ""},
        {R"({"route":"openFile"})", std::nullopt, "missing field `kind`"},
        {R"({"kind":"pdf"})", std::nullopt, "missing field `route`"},
        {R"({"route":"scroll"})", std::nullopt,
         "unknown variant `scroll`, expected one of `openFile`, `browserCompanion`, `autoScroll`, "
         "`manualScroll`, `watchPages`, `visibleOnly`, `refuse`"},
        {R"({"route":"refuse","reason":"other"})", std::nullopt,
         "unknown variant `other`, expected `monitorOnly` or `excludedFromCapture`"},
        {R"({"route":"visibleOnly","reason":3})", std::nullopt, "invalid value"},
    };
    for (const Case& c : cases) {
        auto value = json::parse(c.text);
        // Must stop the test on failure, because the next step dereferences the parsed value.
        ASSERT_TRUE(value) << c.text;
        auto route = read_route(*value);
        if (c.route) {
            // The streamed operands are evaluated only when the assertion fails, so error() is
            // never called on a route that was read successfully.
            ASSERT_TRUE(route) << c.text << " -> " << route.error();
            EXPECT_EQ(*route, *c.route) << c.text;
        } else {
            ASSERT_FALSE(route) << c.text;
            // Only the start of the message is compared, so text after it may vary. The assertion
            // before this one guarantees that an error exists to read.
            EXPECT_TRUE(route.error().starts_with(c.error)) << c.text << " -> " << route.error();
        }
    }
}

TEST(ChooserView, CompanionHintAndSeenFamiliesAndItsJson) {
    DocTarget chrome = target(AppClass::browser);
    chrome.family = BrowserFamily::chrome;
    const ChooserView view = chooser_view(chrome, {BrowserFamily::chrome});
    // Fixes the member names and their order as well as the values; the field `family`, for
    // instance, is written as browserFamily. The companion route comes first because the target's
    // own family is in the seen set.
    EXPECT_EQ(
        json::to_text(view),
        R"({"displayName":"App","title":"Title","appClass":"browser","browserFamily":"chrome",)"
        R"("showCompanionHint":true,"companionSeen":true,"autoScrollSupported":true,"routes":[)"
        R"({"route":"browserCompanion"},{"route":"autoScroll"},{"route":"manualScroll"},)"
        R"({"route":"visibleOnly","reason":"fallback"}]})");
    DocTarget safari = chrome;
    safari.family = BrowserFamily::safari;
    EXPECT_FALSE(chooser_view(safari, {BrowserFamily::chrome}).show_companion_hint);
    // Without a family the hint stays on, but nothing can match the seen set, so companion_seen is
    // false although that set isn't empty.
    DocTarget unknown = chrome;
    unknown.family.reset();
    const ChooserView no_family = chooser_view(unknown, {BrowserFamily::chrome});
    EXPECT_TRUE(no_family.show_companion_hint);
    EXPECT_FALSE(no_family.companion_seen);
}

// Every route form in one view, and a window of no known browser family.
TEST(ChooserView, EveryRouteFormAndNoFamily) {
    ChooserView view;
    // The quotes in the name check escaping, and the empty title must be written as "" and not
    // null.
    view.display_name = "Reader \"X\"";
    view.title = "";
    view.app_class = AppClass::ebookReader;
    // Filled by hand, because no single target yields all these forms together.
    view.routes = {OpenFileRoute{std::nullopt, OpenFileKind::image},
                   OpenFileRoute{"/tmp/a b.pdf", OpenFileKind::pdf},
                   BrowserCompanionRoute{},
                   AutoScrollRoute{},
                   ManualScrollRoute{},
                   WatchPagesRoute{},
                   VisibleOnlyRoute{VisibleOnlyReason::drmReader},
                   VisibleOnlyRoute{VisibleOnlyReason::drmWebReader},
                   RefuseRoute{RefuseReason::monitorOnly},
                   RefuseRoute{RefuseReason::excludedFromCapture}};
    EXPECT_EQ(
        json::to_text(view),
        R"({"displayName":"Reader \"X\"","title":"","appClass":"ebookReader","browserFamily":null,)"
        R"("showCompanionHint":false,"companionSeen":false,"autoScrollSupported":true,"routes":[)"
        R"({"route":"openFile","hint":null,"kind":"image"},)"
        R"({"route":"openFile","hint":"/tmp/a b.pdf","kind":"pdf"},{"route":"browserCompanion"},)"
        R"({"route":"autoScroll"},{"route":"manualScroll"},{"route":"watchPages"},)"
        R"({"route":"visibleOnly","reason":"drmReader"},)"
        R"({"route":"visibleOnly","reason":"drmWebReader"},)"
        R"({"route":"refuse","reason":"monitorOnly"},)"
        R"({"route":"refuse","reason":"excludedFromCapture"}]})");
    // An empty list must still be written as [], not left out or written as null.
    view.routes.clear();
    EXPECT_TRUE(json::to_text(view).ends_with(R"("routes":[]})"));
}

TEST(CompanionContacts, OnlyRecentContactsOfKnownFamiliesWithAnExtensionCount) {
    platform::testing::ScopedTempDir dir;
    fs::create_directories(dir.path() / "bridge");
    // Taken once and used both for the timestamps and as the reader's `now`, so the distances from
    // the window's ends are exact.
    const auto now = std::chrono::system_clock::now();
    const auto at = [](auto t) { return settings::format_rfc3339_utc(t); };
    const auto write = [&](const std::string& text) {
        // The temporary stream truncates the old file and closes at the end of the statement, so
        // the text is on disk before the next read.
        std::ofstream(dir.path() / "bridge" / "last-seen.json") << text;
    };
    write(fmt::format(R"({{"chrome":{{"at":"{}","ext":"1.0"}},"firefox":{{"at":"{}","ext":"1.0"}},)"
                      R"("edge":{{"at":"{}","ext":"1.0"}},"brave":{{"at":"{}"}},)"
                      R"("Vivaldi":{{"at":"{}","ext":"1"}},"opera":{{"at":"{}","ext":"1"}}}})",
                      at(now - 29 * 24h), at(now - 31 * 24h), at(now + 48h), at(now), at(now),
                      at(now + 23h)));
    // 29 days ago and 23 hours ahead lie inside the window; 31 days ago and 48 hours ahead don't.
    // `brave` drops out for its missing "ext" and `Vivaldi` for its capital letter, although both
    // times are current.
    EXPECT_EQ(read_companion_contacts(dir.path(), now),
              (std::set<BrowserFamily>{BrowserFamily::chrome, BrowserFamily::opera}));

    // Both ends of the window count.
    write(fmt::format(R"({{"chromium":{{"at":"{}","ext":"1"}},"vivaldi":{{"at":"{}","ext":"1"}},)"
                      R"("arc":{{"at":"{}","ext":"1"}}}})",
                      at(now - 30 * 24h), at(now + 24h), at(now + 24h + 1s)));
    // `arc` lies one second past the upper end and drops out, while the entries exactly 30 days
    // back and 24 hours ahead stay.
    EXPECT_EQ(read_companion_contacts(dir.path(), now),
              (std::set<BrowserFamily>{BrowserFamily::chromium, BrowserFamily::vivaldi}));

    const std::string fresh = fmt::format(R"({{"chrome":{{"at":"{}","ext":"1.0"}}}})", at(now));
    // Trailing spaces keep the JSON valid, so size alone makes the file fail: 70,000 bytes against
    // a limit of 65,536.
    write(fresh + std::string(70'000 - fresh.size(), ' '));
    EXPECT_TRUE(read_companion_contacts(dir.path(), now).empty()) << "oversized";
    write(fmt::format(R"({{"chrome":{{"at":"{}","ext":"1)"
                      "\xff"
                      R"("}}}})",
                      at(now)));
    EXPECT_TRUE(read_companion_contacts(dir.path(), now).empty()) << "not UTF-8";
    // The entry inside is one that would count; only the enclosing array makes the file unusable.
    write("[" + fresh + "]");
    EXPECT_TRUE(read_companion_contacts(dir.path(), now).empty()) << "not an object";
    EXPECT_TRUE(read_companion_contacts(dir.path() / "missing", now).empty());
}

TEST(ChooserPlacement, ScaledSizeClampedIntoTheWorkAreaOfTheMostCoveredMonitor) {
    // Scale 1.5 turns the 420 by 390 window into 630 by 585. Centring that over a target whose
    // middle is x = 100 would give 100 - 315 = -215, outside the work area, so x is expected at
    // 18.
    const MonitorArea left{0, 0, 1200, 1040, 0, 0, 1200, 1000, 1.5};
    // A target from x = 1100 to 1900 has 100 px on the left monitor and 700 here. Its middle is
    // 1500, so the unscaled window starts at 1500 - 210 = 1290.
    const MonitorArea right{1200, 0, 1920, 1080, 1200, 0, 1920, 1040, 1};
    const MonitorArea both[] = {left, right};
    // A target 200 px wide at the work area's left edge.
    EXPECT_EQ(chooser_placement(both, {0, 100, 200, 300}), (image::DesktopRect{18, 172, 630, 585}));
    // Most of it on the right monitor: unscaled, centred over the target.
    EXPECT_EQ(chooser_placement(both, {1100, 100, 800, 400}),
              (image::DesktopRect{1290, 148, 420, 390}));
    // Equal parts go to the later monitor.
    EXPECT_EQ(chooser_placement(both, {1100, 0, 200, 100})->width, 420u);
    // No monitors means no placement, not a default rectangle.
    EXPECT_FALSE(chooser_placement({}, {0, 0, 10, 10}));
}

TEST(ChooserState, ANewChooserReplacesTheOldAndTakingEmptiesIt) {
    ChooserState state;
    DocTarget first = target(AppClass::office);
    // The blank title plays no part in the replacement check; it is for the last pending chooser,
    // where it must become an absent window_title while exe_name stays.
    first.title = "  ";
    first.exe_name = "soffice.bin";
    state.store(pending_chooser(first, {1, 2, 3, 4}, {}));
    DocTarget second = target(AppClass::ebookReader);
    second.window = 42;
    state.store(pending_chooser(second, {5, 6, 7, 8}, {}));
    // view() leaves the chooser pending, so it can be called repeatedly before take().
    ASSERT_TRUE(state.view());
    EXPECT_EQ(state.view()->app_class, AppClass::ebookReader);
    auto taken = state.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->target_window, 42u);
    EXPECT_EQ(taken->window_title, "Title");
    // The first take() emptied the state; the replaced chooser doesn't come back.
    EXPECT_FALSE(state.take());
    EXPECT_FALSE(state.view());
    const PendingChooser blank = pending_chooser(first, {}, {});
    EXPECT_FALSE(blank.window_title);
    EXPECT_EQ(blank.exe_name, "soffice.bin");
}

}  // namespace
}  // namespace quillex::document_capture
