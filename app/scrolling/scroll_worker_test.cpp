/*
 * Runs the real worker on its own thread against a fake screen that shows part of a tall page.
 * Each test changes the screen, waits for the published status to catch up and compares the
 * stitched image with the rows that should be in it. Harness wires the fake ports to the worker;
 * the drivers scroll the same screen the worker grabs, which closes the loop for auto-scrolling.
 * Later tests put the real scroll driver on top of fake wheel input and a fake accessibility tree.
 * The last ones check geometry and black-frame detection without a worker.
 */
#include "app/scrolling/scroll_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>

#include "app/document/page_watch.hpp"
#include "app/scrolling/stitch_test_pages.hpp"
#include "platform/testing/waiting.hpp"

namespace quillex::scrolling {
namespace {

using platform::testing::wait_until;
using testing_pages::Page;
using namespace std::chrono_literals;

constexpr std::uint32_t kWidth = 64;
constexpr std::uint32_t kHeight = 120;
// With a view of 120 rows the page scrolls from 0 to 580, and a complete capture is 700 rows high.
constexpr std::uint32_t kPageRows = 700;

// A screen that shows a window of a tall page at the capture rectangle; the
// test or a fake driver scrolls it.
struct FakeScreen {
    Page page{kWidth, kPageRows};
    // Test and worker run on different threads; this guards the position and the failure switch
    // that tests flip while frames are being grabbed.
    std::mutex mutex;
    std::uint32_t top = 0;
    bool black = false;
    bool failing = false;
    std::atomic<int> grabs{0};

    std::uint32_t max_top() const { return kPageRows - kHeight; }
    void scroll_to(std::int64_t to) {
        std::lock_guard lock(mutex);
        // The target is signed and clamped before the conversion, so a jump above the top lands on
        // 0 and does not wrap around.
        top = std::uint32_t(std::clamp<std::int64_t>(to, 0, max_top()));
    }
    std::uint32_t view() {
        std::lock_guard lock(mutex);
        return top;
    }
    std::expected<image::Image, std::string> grab(std::int32_t, std::int32_t, std::int32_t w,
                                                  std::int32_t h) {
        // Counted before the failure check, so failed grabs are included.
        ++grabs;
        std::lock_guard lock(mutex);
        EXPECT_EQ(w, std::int32_t(kWidth));
        EXPECT_EQ(h, std::int32_t(kHeight));
        if (failing) return std::unexpected(std::string("the display went away"));
        if (black) return testing_pages::solid(kWidth, kHeight, 0);
        return page.frame(top, kHeight);
    }
};

// Scrolls the fake screen the way the wheel would: 100 pixels a notch.
class FakeDriver : public ScrollDriver {
  public:
    FakeDriver(FakeScreen& screen, bool refuse) : screen_(screen), refuse_(refuse) {}
    StepResult scroll_to_top() override {
        if (refuse_) return StepResult::Refused;
        // More than the 700 rows of the page, so one call reaches the top from anywhere.
        screen_.scroll_to(std::int64_t(screen_.view()) - 2000);
        return StepResult::Done;
    }
    StepResult scroll_by(double fraction) override {
        if (refuse_) return StepResult::Refused;
        std::int32_t delta = wheel_delta(fraction, kHeight, 96);
        // A delta of 120 is one notch. It is subtracted, so -120 moves the page 100 rows down.
        screen_.scroll_to(std::int64_t(screen_.view()) - std::int64_t(delta) * 100 / 120);
        return StepResult::Done;
    }
    // With no position to go by, the worker has to find the top and the bottom from steps that
    // move nothing.
    std::optional<ScrollPosition> scroll_position() override { return std::nullopt; }
    TargetCheck check_target() override { return TargetCheck::Ok; }
    // There is no other way of scrolling to fall back on, so the worker cannot try again with one.
    bool drop_scroll_pattern() override { return false; }

  private:
    FakeScreen& screen_;
    bool refuse_;
};

// One session with its ports. Change inputs, ports and screen before start(), since the worker
// reads them from its own thread afterwards.
struct Harness {
    FakeScreen screen;
    std::shared_ptr<ScrollSession> session = std::make_shared<ScrollSession>();
    WorkerInputs inputs;
    WorkerPorts ports;
    // A TargetCheck kept as an int so that a test can switch it while the worker runs. The worker
    // asks for it only when has_window is set.
    std::atomic<int> window_state{0};  // TargetCheck
    std::vector<int> notices;
    std::mutex notice_mutex;
    bool refuse_wheel = false;
    // Must stay the last member. It is destroyed first, and the destructor of a future from
    // std::async waits for the worker, which still uses the members above. The harness destructor
    // closes the channel before that, so the wait ends.
    std::future<ScrollOutcome> result;

    Harness() {
        session->status.limit = 100'000;
        inputs.session = session;
        // The fractions tell truncating and rounding apart: the corner must arrive at the grab as
        // 10 and 20, the centre (42.7, 80.2) at the driver as 43 and 80.
        inputs.area = {10.7, 20.2, double(kWidth), double(kHeight), kWidth, kHeight};
        ports.grab = [this](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
            EXPECT_EQ(x, 10);
            EXPECT_EQ(y, 20);
            return screen.grab(x, y, w, h);
        };
        ports.check_window = [this] { return TargetCheck(window_state.load()); };
        ports.create_driver =
            [this](ScreenPoint centre,
                   double height) -> std::expected<std::unique_ptr<ScrollDriver>, DriverRefusal> {
            EXPECT_EQ(centre.x, 43);
            EXPECT_EQ(centre.y, 80);
            EXPECT_EQ(height, double(kHeight));
            return std::make_unique<FakeDriver>(screen, refuse_wheel);
        };
        ports.notify = [this](int id) {
            std::lock_guard lock(notice_mutex);
            notices.push_back(id);
        };
    }
    // A test that stops early still lets the worker go.
    ~Harness() { session->actions->close_senders(); }
    void start() {
        result = std::async(std::launch::async, [this] { return scroll_worker(inputs, ports); });
    }
    SessionStatus status() {
        std::lock_guard lock(session->status_mutex);
        return session->status;
    }
    bool wait_phase(ScrollPhase phase) {
        return wait_until([&] { return status().phase == std::uint8_t(phase); });
    }
    bool wait_height(std::uint32_t height) {
        return wait_until([&] { return status().height == height; });
    }
    // Takes the result out of the future, so it can be called once per harness, and not after a
    // test has read the result itself.
    ScrollOutcome finish(ScrollAction action) {
        EXPECT_TRUE(session->actions->send(action));
        EXPECT_EQ(result.wait_for(10s), std::future_status::ready);
        return result.get();
    }
};

// An ASSERT here leaves only this helper, and the calling test goes on. The pixels are compared
// inside EXPECT_TRUE so that a mismatch does not print whole buffers.
void expect_image(const ScrollOutcome& outcome, const image::Image& want) {
    ASSERT_TRUE(std::holds_alternative<image::Image>(outcome)) << outcome.index();
    const auto& got = std::get<image::Image>(outcome);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    EXPECT_TRUE(got.pixels == want.pixels);
}

TEST(ScrollWorker, AStopInTheFirstMomentEndsWithoutAGrab) {
    Harness h;
    // Sent before the worker starts, so it is already waiting when the worker begins its start
    // wait.
    ASSERT_TRUE(h.session->actions->send(ScrollAction::stop));
    h.start();
    ASSERT_EQ(h.result.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(std::holds_alternative<NoOutcome>(h.result.get()));
    EXPECT_EQ(h.screen.grabs.load(), 0);
}

TEST(ScrollWorker, StitchesWhatTheUserScrollsPast) {
    Harness h;
    h.start();
    ASSERT_TRUE(h.wait_height(kHeight));
    EXPECT_EQ(h.status().phase, std::uint8_t(ScrollPhase::scroll));
    ASSERT_TRUE(h.status().preview.has_value());
    // Identical frames keep the phase at "scroll".
    EXPECT_TRUE(wait_until([&] { return h.screen.grabs.load() > 5; }));
    EXPECT_EQ(h.status().phase, std::uint8_t(ScrollPhase::scroll));
    // The jumps are 40, 50, 60 and 80 rows, all short of the 120-row view, so at least 40 rows
    // overlap each time.
    for (std::uint32_t top : {40u, 90u, 150u, 230u}) {
        h.screen.scroll_to(top);
        // Each height is awaited before the next scroll. If the worker missed the stop at 150,
        // going from 90 to 230 would be a jump of 140 rows with no overlap.
        ASSERT_TRUE(h.wait_height(kHeight + top)) << top;
    }
    EXPECT_TRUE(h.wait_phase(ScrollPhase::matched));
    // No segment has been finished, so just the one being filled is counted.
    EXPECT_EQ(h.status().pages, 1u);
    expect_image(h.finish(ScrollAction::stop), h.screen.page.expected(0, kHeight + 230));
}

TEST(ScrollWorker, TheFirstFrameAloneIsTheImage) {
    Harness h;
    // Manual capture does not go to the top first: the image has to begin at row 100.
    h.screen.scroll_to(100);
    h.start();
    ASSERT_TRUE(h.wait_height(kHeight));
    expect_image(h.finish(ScrollAction::stop), h.screen.page.expected(100, kHeight));
}

TEST(ScrollWorker, CancelGivesNothing) {
    Harness h;
    h.start();
    ASSERT_TRUE(h.wait_height(kHeight));
    // Rows beyond the first view are stitched first, so the test shows that cancel discards work
    // that a stop would have returned.
    h.screen.scroll_to(50);
    ASSERT_TRUE(h.wait_height(kHeight + 50));
    EXPECT_TRUE(std::holds_alternative<NoOutcome>(h.finish(ScrollAction::cancel)));
}

TEST(ScrollWorker, AFailedGrabEndsCaptureButKeepsWhatWasStitched) {
    Harness h;
    h.start();
    ASSERT_TRUE(h.wait_height(kHeight));
    h.screen.scroll_to(60);
    ASSERT_TRUE(h.wait_height(kHeight + 60));
    {
        std::lock_guard lock(h.screen.mutex);
        h.screen.failing = true;
    }
    ASSERT_TRUE(h.wait_phase(ScrollPhase::sourceLost));
    // Read after the phase is published. Capture has ended by then, so this count is final.
    const int grabs = h.screen.grabs.load();
    // Auto requests are ignored once grabbing has ended.
    EXPECT_TRUE(h.session->actions->send(ScrollAction::automatic));
    // Proves an absence by waiting: 200 ms would have been enough for about six passes.
    EXPECT_FALSE(wait_until([&] { return h.screen.grabs.load() > grabs; }, 200ms));
    expect_image(h.finish(ScrollAction::stop), h.screen.page.expected(0, kHeight + 60));
}

// Pinned images are out of the frames while they are grabbed and come back
// once grabbing ends; pins that cannot be put away let nothing be grabbed.
TEST(ScrollWorker, PinnedImagesStayAwayWhileFramesAreGrabbed) {
    {
        Harness h;
        auto hidden = std::make_shared<std::atomic<int>>(0);
        h.ports.prepare_pins = [hidden]() -> std::expected<std::shared_ptr<void>, std::string> {
            ++*hidden;
            // The pointer is null, but its deleter still runs when the last owner lets go, so the
            // counter follows the lifetime of the worker's hold.
            return std::shared_ptr<void>(nullptr, [hidden](void*) { --*hidden; });
        };
        h.start();
        ASSERT_TRUE(h.wait_height(kHeight));
        EXPECT_EQ(hidden->load(), 1) << "hidden while grabbing";
        {
            std::lock_guard lock(h.screen.mutex);
            h.screen.failing = true;
        }
        ASSERT_TRUE(h.wait_phase(ScrollPhase::sourceLost));
        // Has to be polled, because the worker publishes the phase first and releases the hold
        // after that.
        EXPECT_TRUE(wait_until([&] { return hidden->load() == 0; })) << "back once grabbing ends";
        expect_image(h.finish(ScrollAction::stop), h.screen.page.expected(0, kHeight));
    }
    {
        Harness h;
        h.ports.prepare_pins = []() -> std::expected<std::shared_ptr<void>, std::string> {
            return std::unexpected(std::string("cannot hide"));
        };
        h.start();
        ASSERT_TRUE(h.wait_phase(ScrollPhase::sourceLost));
        // Pins that could not be hidden end the capture as a lost source without one call to the
        // grab port, so the stop below has nothing to return.
        EXPECT_EQ(h.screen.grabs.load(), 0);
        EXPECT_TRUE(std::holds_alternative<NoOutcome>(h.finish(ScrollAction::stop)));
    }
}

TEST(ScrollWorker, ALostWindowPausesGrabbingAndAProtectedOneEndsIt) {
    Harness h;
    h.inputs.has_window = true;
    h.start();
    ASSERT_TRUE(h.wait_height(kHeight));
    h.window_state = int(TargetCheck::Lost);
    ASSERT_TRUE(h.wait_phase(ScrollPhase::autoStopped));
    const int grabs = h.screen.grabs.load();
    // A lost window must stop the grabs while the session stays alive.
    EXPECT_FALSE(wait_until([&] { return h.screen.grabs.load() > grabs; }, 200ms));
    h.window_state = int(TargetCheck::Ok);
    // Scrolled after the window is back. The new height shows that the worker picked up where it
    // left off, with the old rows kept.
    h.screen.scroll_to(70);
    ASSERT_TRUE(h.wait_height(kHeight + 70));
    h.window_state = int(TargetCheck::Protected);
    ASSERT_TRUE(h.wait_phase(ScrollPhase::autoProtected));
    // A protected window ends capture for good, yet a stop still returns the rows taken before.
    expect_image(h.finish(ScrollAction::stop), h.screen.page.expected(0, kHeight + 70));
}

TEST(ScrollWorker, ABlackFirstFrameIsReportedOnce) {
    Harness h;
    h.screen.black = true;
    h.start();
    ASSERT_TRUE(h.wait_height(kHeight));
    // More than five black frames go by, so a notice sent for every frame would show up in the
    // list.
    EXPECT_TRUE(wait_until([&] { return h.screen.grabs.load() > 5; }));
    (void)h.finish(ScrollAction::cancel);
    std::lock_guard lock(h.notice_mutex);
    // A black frame is still stitched as usual; the notice is the only difference.
    EXPECT_EQ(h.notices, std::vector<int>{174});
}

TEST(ScrollWorker, AutoScrollingRestartsAtTheTopAndEndsAtTheBottom) {
    Harness h;
    // Starts in the middle of the page. The first frame shows rows 300 to 419 and is replaced once
    // the step to the top has moved the page.
    h.screen.scroll_to(300);
    h.inputs.auto_start = true;
    h.start();
    // No stop is sent: the run ends the session by itself when three steps in a row bring nothing
    // new after earlier matches.
    ASSERT_EQ(h.result.wait_for(30s), std::future_status::ready);
    expect_image(h.result.get(), h.screen.page.expected(0, kPageRows));
    EXPECT_EQ(h.screen.view(), h.screen.max_top());
}

TEST(ScrollWorker, AutoScrollingGoesOnDownFromWhereTheUserLeftIt) {
    Harness h;
    h.start();
    ASSERT_TRUE(h.wait_height(kHeight));
    h.screen.scroll_to(80);
    // At 200 rows the capture is higher than one view, so auto-scrolling must continue downward
    // and not return to the top.
    ASSERT_TRUE(h.wait_height(kHeight + 80));
    ASSERT_TRUE(scrolling_session_request(*h.session, ScrollAction::automatic));
    ASSERT_TRUE(wait_until([&] { return h.status().automatic; }));
    ASSERT_EQ(h.result.wait_for(30s), std::future_status::ready);
    // The rows stitched by hand and those from auto-scrolling have to join without a gap or a
    // repeat.
    expect_image(h.result.get(), h.screen.page.expected(0, kPageRows));
}

// Jumps far past the view's overlap on every downward step and comes back
// too little on a step back, recording what it was asked.
class OvershootingDriver : public ScrollDriver {
  public:
    OvershootingDriver(FakeScreen& screen, std::vector<double>& asked, std::mutex& mutex)
        : screen_(screen), asked_(asked), mutex_(mutex) {}
    // Reports success but moves nothing, which the worker takes as being at the top already.
    StepResult scroll_to_top() override { return StepResult::Done; }
    StepResult scroll_by(double fraction) override {
        {
            std::lock_guard lock(mutex_);
            asked_.push_back(fraction);
        }
        // 400 rows down leaves no overlap with the 120-row view. 50 rows back ends at 350, still
        // clear of the first frame, so the second match fails too.
        screen_.scroll_to(std::int64_t(screen_.view()) + (fraction > 0 ? 400 : -50));
        return StepResult::Done;
    }
    std::optional<ScrollPosition> scroll_position() override { return std::nullopt; }
    TargetCheck check_target() override { return TargetCheck::Ok; }
    bool drop_scroll_pattern() override { return false; }

  private:
    FakeScreen& screen_;
    std::vector<double>& asked_;
    std::mutex& mutex_;
};

TEST(ScrollWorker, AnOvershootIsFollowedByAHalfStepBackAndThenGivesUp) {
    Harness h;
    std::vector<double> asked;
    std::mutex asked_mutex;
    h.ports.create_driver =
        [&](ScreenPoint, double) -> std::expected<std::unique_ptr<ScrollDriver>, DriverRefusal> {
        return std::make_unique<OvershootingDriver>(h.screen, asked, asked_mutex);
    };
    h.inputs.auto_start = true;
    h.start();
    // Stays published long enough to be seen, because the screen rests at row 350 and each manual
    // frame from there is unmatched as well.
    ASSERT_TRUE(h.wait_phase(ScrollPhase::unmatched));
    EXPECT_FALSE(h.status().automatic);
    EXPECT_EQ(h.status().height, kHeight);  // nothing was stitched from the overshoot
    {
        std::lock_guard lock(asked_mutex);
        // The first step is 0.25, as no match has set a calibration or a fixed share yet. The step
        // back is half of it with the sign turned, and there is no third request.
        EXPECT_EQ(asked, (std::vector<double>{0.25, -0.125}));
    }
    // Manual stitching goes on: the first frame is still the result.
    expect_image(h.finish(ScrollAction::stop), h.screen.page.expected(0, kHeight));
}

TEST(ScrollWorker, AWheelThatIsRefusedStopsAutoScrollingOnly) {
    Harness h;
    // The driver is created without trouble, and the refusal comes with the first step. Refused is
    // not Failed, so the worker does not send it again.
    h.refuse_wheel = true;
    h.start();
    ASSERT_TRUE(h.wait_height(kHeight));
    h.screen.scroll_to(30);
    ASSERT_TRUE(h.wait_height(kHeight + 30));
    ASSERT_TRUE(scrolling_session_request(*h.session, ScrollAction::automatic));
    ASSERT_TRUE(h.wait_phase(ScrollPhase::cannotScroll));
    EXPECT_FALSE(h.status().automatic);
    // The same stitcher must accept manual scrolling after the failed run.
    h.screen.scroll_to(80);
    ASSERT_TRUE(h.wait_height(kHeight + 80));
    expect_image(h.finish(ScrollAction::stop), h.screen.page.expected(0, kHeight + 80));
}

// The desktop under the real driver: wheel clicks (30 pixels each, a
// quarter of the small capture) and the scroll position both move the
// fake screen.
struct ScreenInput : ScrollInput {
    FakeScreen& screen;
    std::atomic<int> clicks{0};
    explicit ScreenInput(FakeScreen& s) : screen(s) {}
    std::optional<std::uint32_t> window_at(ScreenPoint) override { return 7; }
    bool window_exists(std::uint32_t) override { return true; }
    // The same process that Pane reports and another than own_process(), so the fake window
    // belongs to a foreign program.
    std::uint32_t window_process(std::uint32_t) override { return 400; }
    std::uint32_t own_process() override { return 100; }
    bool turn_wheel(ScreenPoint, int c) override {
        clicks += std::abs(c);
        // A positive count is upward, so it lowers the position by 30 rows a click.
        screen.scroll_to(std::int64_t(screen.view()) - std::int64_t(c) * 30);
        return true;
    }
};

// How setting a position behaves: it moves the page, it reports failure, or it reports success
// while the page stays where it is.
enum class PatternMode { works, refuses, moves_nothing };

struct ScreenTree : Accessibility {
    FakeScreen& screen;
    PatternMode mode;
    // A reference to a counter outside the tree, because the tree is handed over to the driver and
    // the test reads the count after the run.
    std::atomic<int>& sets;
    ScreenTree(FakeScreen& s, PatternMode m, std::atomic<int>& count)
        : screen(s), mode(m), sets(count) {}

    struct Pattern : ScrollPattern {
        ScreenTree& tree;
        explicit Pattern(ScreenTree& t) : tree(t) {}
        bool vertically_scrollable() override { return true; }
        std::optional<double> vertical_percent() override {
            // Read from the screen itself, so the position stays right when the wheel moves the
            // page too.
            return value_percent(0, tree.screen.max_top(), tree.screen.view());
        }
        std::optional<double> vertical_view_size() override {
            return value_view_size(0, tree.screen.max_top(), kHeight);
        }
        bool set_vertical_percent(double percent) override {
            // Counted before the mode is looked at, so refused attempts count as well.
            ++tree.sets;
            if (tree.mode == PatternMode::refuses) return false;
            if (tree.mode == PatternMode::works) {
                tree.screen.scroll_to(
                    std::llround(value_for_percent(0, tree.screen.max_top(), percent)));
            }
            return true;
        }
    };
    struct Pane : AccessibleElement {
        ScreenTree& tree;
        explicit Pane(ScreenTree& t) : tree(t) {}
        bool is_root() override { return false; }
        std::optional<std::uint32_t> process_id() override { return 400; }
        std::unique_ptr<AccessibleElement> parent() override { return nullptr; }
        std::unique_ptr<ScrollPattern> scroll_pattern() override {
            return std::make_unique<Pattern>(tree);
        }
        std::optional<double> height() override { return double(kHeight); }
    };
    std::unique_ptr<AccessibleElement> element_at(ScreenPoint, std::uint32_t) override {
        return std::make_unique<Pane>(*this);
    }
};

// Runs the real driver through its two ways of scrolling. What differs between the cases is how
// soon the worker notices that setting the position does not work, and so where the stitched rows
// begin.
TEST(ScrollWorker, AutoScrollingByScrollPositionFallsBackToTheWheel) {
    struct Case {
        std::string name;
        PatternMode mode;
        bool wheel;
        // The rows from here to the end are stitched.
        std::uint32_t from;
    };
    for (const Case& c : {
             Case{"the position moves the page", PatternMode::works, false, 0},
             // The step to the top fails, and is sent again by wheel.
             Case{"a refused position", PatternMode::refuses, true, 0},
             // Three steps that move nothing: the wheel goes on from there.
             Case{"a position that moves nothing", PatternMode::moves_nothing, true, 300},
         }) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Shared with the worker, which may outlive a failed assertion.
        auto input = std::make_shared<ScreenInput>(h.screen);
        auto sets = std::make_shared<std::atomic<int>>(0);
        h.ports.create_driver = [&screen = h.screen, input, sets, mode = c.mode](ScreenPoint centre,
                                                                                 double height) {
            return create_scroll_driver(*input, std::make_unique<ScreenTree>(screen, mode, *sets),
                                        centre, height);
        };
        // At 300 of 580 the page can move both ways, so neither end is reached by accident. If
        // positions move nothing, the step to the top looks finished here and the capture covers
        // rows 300 to 699.
        h.screen.scroll_to(300);
        h.inputs.auto_start = true;
        h.start();
        ASSERT_EQ(h.result.wait_for(30s), std::future_status::ready);
        expect_image(h.result.get(), h.screen.page.expected(c.from, kPageRows - c.from));
        EXPECT_EQ(h.screen.view(), h.screen.max_top());
        EXPECT_EQ(input->clicks.load() > 0, c.wheel);
        // The position has to be tried in all three cases; wheel clicks alone would not show a
        // fallback.
        EXPECT_GT(sets->load(), 0);
    }
}

TEST(ScrollWorker, AutoScrollingStopsAtItsHeightAndTimeLimits) {
    {
        SCOPED_TRACE("height");
        Harness h;
        h.inputs.auto_start = true;
        // The limit is tested after a match, so the last step may go past it. That is why the
        // checks below accept a range and not exactly 400.
        h.inputs.max_height = 400;
        h.start();
        ASSERT_TRUE(h.wait_phase(ScrollPhase::limit));
        EXPECT_FALSE(h.status().automatic);
        const std::uint32_t height = h.status().height;
        EXPECT_GE(height, 400u);
        EXPECT_LT(height, kPageRows);
        // Grabbing has ended; the stitched rows wait for the user's stop.
        expect_image(h.finish(ScrollAction::stop), h.screen.page.expected(0, height));
    }
    {
        SCOPED_TRACE("time");
        Harness h;
        h.inputs.auto_start = true;
        // The time is up on the first automatic frame, before any step is sent.
        h.inputs.max_seconds = 0;
        h.start();
        // The autoStopped phase is not waited for: the next unchanged manual frame sets it back to
        // scroll, and polling could miss it.
        ASSERT_TRUE(h.wait_height(kHeight));
        // Stopped at once, auto-scrolling leaves the page where it was and
        // manual stitching goes on.
        ASSERT_TRUE(wait_until([&] { return h.screen.grabs.load() > 10; }));
        EXPECT_FALSE(h.status().automatic);
        EXPECT_EQ(h.screen.view(), 0u);
        h.screen.scroll_to(60);
        ASSERT_TRUE(h.wait_height(kHeight + 60));
        expect_image(h.finish(ScrollAction::stop), h.screen.page.expected(0, kHeight + 60));
    }
}

TEST(WorkerGeometry, TruncatesAndRounds) {
    EXPECT_EQ(truncate_saturated(-3.7), -3);
    EXPECT_EQ(truncate_saturated(std::nan("")), 0);
    EXPECT_EQ(truncate_saturated(1e12), std::numeric_limits<std::int32_t>::max());
    // A negative coordinate, as on a monitor left of the main one. Both centres fall on a half:
    // -11 + 1.5 for x, and 2.5 for y, which becomes 3.
    ScreenPoint c = capture_centre({-11, 0, 3, 5, 3, 5});
    EXPECT_EQ(c.x, -10);  // -9.5 rounds away from zero
    EXPECT_EQ(c.y, 3);
}

// Fixes the edge of the rule: a flat image at level 8 counts as blacked out, one at 9 does not,
// and neither does a page with content.
TEST(BlackFrames, NearBlackFlatImagesOnly) {
    EXPECT_TRUE(document::looks_blacked_out(testing_pages::solid(50, 50, 8)));
    EXPECT_FALSE(document::looks_blacked_out(testing_pages::solid(50, 50, 9)));
    EXPECT_FALSE(document::looks_blacked_out(Page(50, 50).frame(0, 50)));
}

}  // namespace
}  // namespace quillex::scrolling
