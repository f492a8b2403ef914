/*
 * Tests the mapping through a table and the wait through a fake capture host. run_cli_selection
 * blocks in the test body, so the other side is played from the host's on_sleep hook, which runs
 * inside the pauses of the poll and draws, cancels, removes the folder or moves the clock. The
 * fixture passes session endings on to cli_selection_finish; without that link no drawn area would
 * reach the wait.
 */
#include "app/cli_server/cli_selection.hpp"

#include <gtest/gtest.h>

#include "app/capture/capture_session_test_host.hpp"
#include "app/capture/capture_start.hpp"
#include "app/capture/selection_complete.hpp"

namespace quillex::cli_server {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ScaleRegionToImage, MapsEdgesAndRefusesWhatDoesNotFit) {
    struct Case {
        Rect region;
        std::uint32_t sw, sh, tw, th;
        std::expected<Rect, std::string> expected;
    };
    // The size in an error tells which check refused: 10 × 10 is the source, 1 × 1 the target. In
    // the third row the right edge is 2 × 2.5 = 5, so the width is 5 - 3 = 2. In the fifth the
    // right edge is 5 + 6 = 11, past 10. In the last it is 1 × 0.01, which rounds to 0 and leaves
    // no width.
    const Case cases[] = {
        {{10, 10, 100, 50}, 1000, 500, 1500, 750, Rect{15, 15, 150, 75}},
        // Edges are rounded one by one, so the width stays 100.
        {{10, 10, 100, 50}, 1000, 500, 1001, 501, Rect{10, 10, 100, 50}},
        // Half away from zero: 1 × 2.5 gives 3.
        {{1, 0, 1, 1}, 2, 1, 5, 1, Rect{3, 0, 2, 1}},
        {{0, 0, 0, 1},
         10,
         10,
         20,
         20,
         std::unexpected("Region must fit within the 10 × 10 image.")},
        {{5, 0, 6, 1},
         10,
         10,
         20,
         20,
         std::unexpected("Region must fit within the 10 × 10 image.")},
        // One pixel mapped into an image a hundred times smaller collapses.
        {{0, 0, 1, 100},
         100,
         100,
         1,
         1,
         std::unexpected("Region must fit within the 1 × 1 image.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.region.x) + "," +
                     testing::PrintToString(c.region.width));
        EXPECT_EQ(scale_region_to_image(c.region, c.sw, c.sh, c.tw, c.th), c.expected);
    }
}

class CliSelectionTest : public ::testing::Test {
  public:
    void SetUp() override {
        // The one monitor is 40 × 30, and the rectangles drawn in these tests stay inside it.
        host.add_monitor(0, 0, 40, 30);
        host.pointer = platform::ScreenPoint{10, 10};
        // Receives every ending the session reports, whatever its action; filtering is left to
        // cli_selection_finish.
        system.settle_waiting_request = [this](capture::CaptureAction action,
                                               const capture::FinishOutcome& outcome) {
            selection.cli_selection_finish(action, outcome);
        };
        // The folder has to exist before a run, because the wait gives up as soon as it is not a
        // directory.
        fs::create_directories(folder);
    }
    // An empty string means that no session is open, which the hook and several checks rely on.
    std::string session_id() {
        std::lock_guard lock(system.state.session_mutex);
        return system.state.session ? system.state.session->id : std::string();
    }
    // The user's answer, given at the first pause once the overlay's session
    // is open (the start pauses too).
    void on_first_poll(std::function<void()> act) {
        // Acts once for each call of on_first_poll. `done` is set before act() runs, because act()
        // may itself pause and enter this hook again. The lambda is mutable so that the flag lasts
        // from one pause to the next.
        host.on_sleep = [this, act = std::move(act), done = false]() mutable {
            if (done || session_id().empty()) return;
            done = true;
            act();
        };
    }

    // The order of these members matters: `system` is built from `host`, `selection` keeps a
    // reference to `system`, and `folder` lies under the host's temporary directory. They are
    // destroyed in reverse.
    capture::testing::TestHost host;
    capture::CaptureSystem system{host};
    CliSelection selection{system};
    fs::path folder = host.temp / "request";
};

TEST_F(CliSelectionTest, DrawnAreaIsTheAnswer) {
    on_first_poll([this] {
        ASSERT_TRUE(
            capture::complete_selection_on_main(system, session_id(), capture::Rect{2, 3, 10, 5})
                .has_value());
    });
    auto drawn = selection.run_cli_selection(folder);
    ASSERT_TRUE(drawn.has_value()) << drawn.error().message;
    // The numbers equal the drawn ones, so this also expects the image and the desktop to have the
    // same size here.
    EXPECT_EQ(*drawn, (Rect{2, 3, 10, 5}));
    EXPECT_FALSE(system.state.session.has_value());
}

TEST_F(CliSelectionTest, EndingsWithoutAnAreaSayWhy) {
    struct Case {
        const char* name;
        std::function<void(CliSelectionTest&)> act;
        CliError expected;
    };
    const CliError expired{"The selection request expired.", CliErrorCode::app_unavailable};
    // Rows that finish the session get their error through the promise. The removed folder and the
    // advanced clock leave the session open, so there the wait has to notice by itself and close
    // the overlay. Advancing by exactly the timeout is enough, as the deadline counts as passed
    // once it is reached.
    const Case cases[] = {
        {"cancelled in the overlay",
         [](CliSelectionTest& t) {
             ASSERT_TRUE(capture::finish_capture_session(t.system, t.session_id(),
                                                         capture::FinishCancel{}));
         },
         {"Selection cancelled.", CliErrorCode::cancelled}},
        {"ended with its own error",
         [](CliSelectionTest& t) {
             ASSERT_TRUE(capture::finish_capture_session(
                 t.system, t.session_id(),
                 capture::FinishAbort{"No display found", capture::ErrorKind::failure}));
         },
         {"No display found", CliErrorCode::failure}},
        {"request folder removed", [](CliSelectionTest& t) { fs::remove_all(t.folder); }, expired},
        {"nobody answers",
         [](CliSelectionTest& t) { t.host.fake_clock.advance(kSelectionTimeout); }, expired},
        {"a second selection meanwhile",
         [](CliSelectionTest& t) {
             EXPECT_EQ(
                 t.selection.run_cli_selection(t.folder).error(),
                 (CliError{"A CLI selection is already in progress.", CliErrorCode::failure}));
             // The refusal comes before anything is opened or parked, so the first session must
             // still be there to be cancelled next.
             EXPECT_FALSE(t.session_id().empty());  // the first one is untouched
             ASSERT_TRUE(capture::finish_capture_session(t.system, t.session_id(),
                                                         capture::FinishCancel{}));
         },
         {"Selection cancelled.", CliErrorCode::cancelled}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made again for each row, since one row deletes it and the rows after that would expire
        // at their first check.
        fs::create_directories(folder);
        // Installs a new hook with its flag cleared. It refers to the current row, which outlives
        // the run below.
        on_first_poll([this, &c] { c.act(*this); });
        auto outcome = selection.run_cli_selection(folder);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), c.expected);
        // The overlay is closed whatever the ending, and a new selection may run.
        EXPECT_FALSE(system.state.session.has_value());
        host.fake_clock.advance(10s);
    }
}

TEST_F(CliSelectionTest, AClientThatLeftClosesTheOverlayAndFreesTheSlot) {
    bool gone = false;
    // The flag flips during a pause, so the next pass of the loop is the one that sees it.
    on_first_poll([&] { gone = true; });  // killed: its folder stays behind
    auto outcome = selection.run_cli_selection(folder, [&] { return gone; });
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(),
              (CliError{"The selection request expired.", CliErrorCode::app_unavailable}));
    // The folder is still there and the clock was not moved to the deadline, so the wait ended
    // because of the client_gone callback.
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_FALSE(system.state.session.has_value());

    // The next selection is served, not refused as already in progress.
    host.fake_clock.advance(10s);
    // Replaces the first hook, whose flag is already used up.
    on_first_poll([this] {
        ASSERT_TRUE(
            capture::complete_selection_on_main(system, session_id(), capture::Rect{1, 1, 4, 4})
                .has_value());
    });
    auto next = selection.run_cli_selection(folder, [] { return false; });
    ASSERT_TRUE(next.has_value()) << next.error().message;
    // An area from the second run shows that the first gave back its permit and left no old sender
    // in the slot.
    EXPECT_EQ(*next, (Rect{1, 1, 4, 4}));
}

TEST_F(CliSelectionTest, OpenCaptureRefusesTheSelection) {
    // Opens an ordinary region session first, so the start inside run_cli_selection is refused and
    // its message is passed on unchanged.
    ASSERT_TRUE(capture::start_capture(system, "region").has_value());
    const std::string open = session_id();
    EXPECT_EQ(selection.run_cli_selection(folder).error(),
              (CliError{"Finish the open capture before starting a CLI selection.",
                        CliErrorCode::failure}));
    // The refused request must not close or replace the session that was already open.
    EXPECT_EQ(session_id(), open);
    // Endings of other sessions reach no waiting selection.
    selection.cli_selection_finish(capture::CaptureAction::region,
                                   capture::Draft{capture::Rect{0, 0, 1, 1}, {}, false});
    // The action matches this time, but the refused run took its sender back, so the call finds an
    // empty slot and returns.
    selection.cli_selection_finish(capture::CaptureAction::cli_select, capture::FinishCancel{});
}

}  // namespace
}  // namespace quillex::cli_server
