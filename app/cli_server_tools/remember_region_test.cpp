/*
 * Sends region reports to remember_capture_region and checks the file, the result and the ready
 * flag each one leaves behind. A report with an id is scaled through the session that the lookup
 * returns; one without an id is stored only when no area is there yet, and raises the flag. Later
 * tests feed the stored record back through remembered_area_for and let wait_for_last_region race
 * a report on another thread.
 */
#include "app/cli_server_tools/remember_region.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::cli_server_tools {
namespace {

using namespace std::chrono_literals;

// The compact spelling differs from the indented text that reports write, so comparing the whole
// file shows whether it was left alone or rewritten.
constexpr std::string_view kStored = R"({"x":1,"y":2,"width":3,"height":4})";

// A region session "s1" whose overlay shows a 200 × 100 desktop at half size.
std::optional<ReportedSession> session_named(std::string_view id, bool with_layout) {
    if (id != "s1") return std::nullopt;
    ReportedSession s{100, 50, 200, 100, std::nullopt};
    if (with_layout) s.layout = RegionLayout{0, 0, 1.0, {{1, 1.0f, {0, 0, 200, 100}}}};
    return s;
}

TEST(RememberCaptureRegion, Reports) {
    struct Case {
        const char* name;
        std::string_view window;
        std::optional<std::string> id;
        std::optional<Rect> region;
        bool stored_before;
        bool with_layout;
        std::optional<std::string> error;
        std::optional<std::string> file;  // the file afterwards; nothing when absent
        bool ready;
    };
    // Compared byte for byte, so member order, indent and the missing final newline all count.
    const std::string area_only =
        "{\n  \"x\": 5,\n  \"y\": 6,\n  \"width\": 7,\n  \"height\": 8\n}";
    // Without a layout the area is still scaled from 100 × 50 to 200 × 100: {5, 6, 10, 8} becomes
    // {10, 12, 20, 16} and replaces the stored one, which a report without an id would have kept.
    // In the last row 95 + 10 is 105, past the overlay width of 100, so the stored text stays.
    const Case cases[] = {
        {"another window", "main", std::nullopt, Rect{5, 6, 7, 8}, false, false, {}, {}, false},
        {"first report without id",
         "capture",
         std::nullopt,
         Rect{5, 6, 7, 8},
         false,
         false,
         {},
         area_only,
         true},
        {"a stored area is kept",
         "capture",
         std::nullopt,
         Rect{5, 6, 7, 8},
         true,
         false,
         {},
         std::string(kStored),
         true},
        {"no region, only the flag",
         "capture",
         std::nullopt,
         std::nullopt,
         false,
         false,
         {},
         {},
         true},
        {"too large still raises the flag",
         "capture",
         std::nullopt,
         Rect{0, 0, 32769, 1},
         false,
         false,
         "Region must fit within the 32768 × 32768 image.",
         {},
         true},
        {"another session", "capture", "s2", Rect{5, 6, 7, 8}, false, true, {}, {}, false},
        {"with id but no region", "capture", "s1", std::nullopt, false, true, {}, {}, false},
        {"session without a layout",
         "capture",
         "s1",
         Rect{5, 6, 10, 8},
         true,
         false,
         {},
         "{\n  \"x\": 10,\n  \"y\": 12,\n  \"width\": 20,\n  \"height\": 16\n}",
         false},
        {"outside the overlay", "capture", "s1", Rect{95, 0, 10, 10}, true, true,
         "Region must fit within the 100 × 50 image.", std::string(kStored), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Folder and state are new for each row, since a raised flag is never lowered and would
        // carry over into the next one.
        platform::testing::ScopedTempDir dir;
        if (c.stored_before) dir.write("last-region.json", kStored);
        LastRegionState state;
        auto outcome = remember_capture_region(
            state, dir.path(), c.window, c.id, c.region,
            [&](std::string_view id) { return session_named(id, c.with_layout); });
        if (c.error) {
            EXPECT_EQ(outcome, std::unexpected(*c.error));
        } else {
            // The streamed error() is evaluated only when the check fails; it must not be called
            // on an expected that holds a value.
            EXPECT_TRUE(outcome.has_value()) << outcome.error();
        }
        const auto text = platform::read_file(dir.path() / "last-region.json");
        EXPECT_EQ(text ? std::optional(*text) : std::nullopt, c.file);
        // A zero limit turns the wait into a look at the flag, so rows that expect false cost no
        // time.
        EXPECT_EQ(state.wait_ready(0ms), c.ready);
    }
}

TEST(RememberCaptureRegion, ARegionCaptureKeepsItsSource) {
    platform::testing::ScopedTempDir dir;
    LastRegionState state;
    ASSERT_TRUE(
        remember_capture_region(state, dir.path(), "capture", "s1", Rect{10, 5, 30, 20},
                                [](std::string_view id) { return session_named(id, true); }));
    const auto record = read_last_region_record(dir.path());
    ASSERT_TRUE(record && record->source);
    // The overlay is half the desktop size, so {10, 5, 30, 20} doubles to {20, 10, 60, 40}. The
    // source keeps the undoubled rectangle and the image size it was drawn on.
    EXPECT_EQ(record->area, (Rect{20, 10, 60, 40}));
    EXPECT_EQ(record->source->image_rect, (Rect{10, 5, 30, 20}));
    EXPECT_EQ(record->source->image_width, 100u);

    // The same capture again repeats the drawn area exactly.
    capture::RememberedAreaQuery query{capture::CaptureAction::repeat_area,
                                       capture::DesktopLayout{0, 0, 1.0, {}},
                                       {1.0},
                                       {200, 100},
                                       {100, 50}};
    // Must describe the same display as the session's layout, id 1 at 0, 0 and 200 × 100; a
    // differing layout gives the notice instead of a selection.
    query.layout->monitors.push_back({1, "a", 0, 0, 200, 100, {0, 0, 200, 100}});
    const auto area = remembered_area_for(state, dir.path(), query, false, "en");
    EXPECT_EQ(area.repeat_selection, (Rect{10, 5, 30, 20}));
    EXPECT_EQ(area.repeat_notice, std::nullopt);
}

// A report uses only the named region capture, and only when it knows the
// desktop size its area is stored in; otherwise nothing is written.
TEST(RememberCaptureRegion, OnlyARegionCaptureWithADesktopGeometryIsUsed) {
    // Meets every condition; the checks below then break one at a time: no session, another id,
    // another action, no desktop geometry.
    capture::CaptureSession session;
    session.id = "s1";
    session.action = capture::CaptureAction::region;
    session.width = 100;
    session.height = 50;
    session.desktop_geometry = capture::PixelSize{200, 100};
    session.layout = capture::DesktopLayout{0, 0, 1.0, {}};
    session.layout->monitors.push_back({1, "a", 0, 0, 200, 100, {0, 0, 200, 100}});
    session.point_scales = {1.0};
    const auto found = reported_region_session(&session, "s1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->image_width, 100u);
    EXPECT_EQ(found->desktop_width, 200u);
    EXPECT_EQ(found->desktop_height, 100u);
    ASSERT_TRUE(found->layout);
    EXPECT_EQ(found->layout->displays.size(), 1u);
    EXPECT_FALSE(reported_region_session(nullptr, "s1"));
    EXPECT_FALSE(reported_region_session(&session, "s2"));
    capture::CaptureSession other = session;
    other.action = capture::CaptureAction::repeat_area;
    EXPECT_FALSE(reported_region_session(&other, "s1"));

    capture::CaptureSession without = session;
    without.desktop_geometry.reset();
    EXPECT_FALSE(reported_region_session(&without, "s1"));
    platform::testing::ScopedTempDir dir;
    LastRegionState state;
    // The report is ignored, not refused: it returns success, and only the missing file shows that
    // nothing was stored.
    EXPECT_TRUE(remember_capture_region(
        state, dir.path(), "capture", "s1", Rect{10, 5, 30, 20},
        [&](std::string_view id) { return reported_region_session(&without, id); }));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "last-region.json"));
}

TEST(WaitForLastRegion, ReturnsWhenAReportArrives) {
    platform::testing::ScopedTempDir dir;
    LastRegionState state;
    const auto reader = [&]() { return read_last_region(dir.path()); };
    // Without a capture id the report both writes the area and raises the flag that ends the wait,
    // so the session lookup can answer nothing.
    std::thread report([&] {
        (void)remember_capture_region(
            state, dir.path(), "capture", std::nullopt, Rect{1, 2, 3, 4},
            [](std::string_view) { return std::optional<ReportedSession>(); });
    });
    // The report may come before or during the wait; either way the area is found.
    const auto found = wait_for_last_region<Rect>(state, reader);
    // Joined before `dir` and `state` are destroyed, as the thread uses both by reference.
    report.join();
    EXPECT_EQ(found, (Rect{1, 2, 3, 4}));

    // Once raised, a reader that finds nothing does not wait.
    platform::testing::ScopedTempDir empty;
    // The report above left the flag raised, so the second read follows the first at once; a full
    // 3 second wait would fail the bound below.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_last_region<Rect>(state, [&] { return read_last_region(empty.path()); }),
              std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kLastRegionWait);
}

TEST(RepeatAreaNotice, NothingStoredSaysSoInTheLanguage) {
    platform::testing::ScopedTempDir dir;
    LastRegionState state;
    state.raise_ready();  // no waiting for a report
    // The query has no layout either, but a missing record is tested first, so the notice is the
    // one for nothing stored.
    capture::RememberedAreaQuery query{
        capture::CaptureAction::repeat_area, std::nullopt, {}, {200, 100}, {100, 50}};
    EXPECT_EQ(remembered_area_for(state, dir.path(), query, false, "en").repeat_notice,
              "No area has been selected yet.");
    EXPECT_EQ(remembered_area_for(state, dir.path(), query, false, "tr").repeat_notice,
              "Henüz bir alan seçilmedi.");
}

}  // namespace
}  // namespace quillex::cli_server_tools
