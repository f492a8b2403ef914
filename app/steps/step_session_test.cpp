#include "app/steps/step_session.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/steps/guide_file.hpp"
#include "app/steps/steps_cli.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/diagnostics.hpp"

namespace quillex::steps {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::ScopedTempDir;
using platform::testing::wait_until;

// The app as a session sees it: one monitor of 64 x 48 at 100, 50 whose
// pictures are flat grey, and a pointer the test presses itself.
class FakeHost : public StepCaptureHost {
  public:
    explicit FakeHost(fs::path root) : root_(std::move(root)) {}
    ~FakeHost() override {
        for (std::thread& t : spawned)
            if (t.joinable()) t.join();
    }

    std::string native_text(int id) override { return "text " + std::to_string(id); }
    bool recording_or_countdown() override { return recording; }
    std::expected<fs::path, std::string> guides_dir() override { return root_; }
    std::expected<std::shared_ptr<void>, StepStartError> acquire_pointer(
        std::function<void(const StepPress&)> callback) override {
        if (pointer_busy) return std::unexpected(StepStartError{true, "busy"});
        std::lock_guard lock(pointer_mutex_);
        callback_ = std::move(callback);
        return std::shared_ptr<void>(this, [](FakeHost* host) {
            std::lock_guard lock(host->pointer_mutex_);
            host->callback_ = nullptr;
        });
    }
    std::vector<StepMonitor> monitors() override {
        std::lock_guard lock(mutex_);
        return monitor_list;
    }
    std::expected<image::Image, std::string> capture(const StepMonitor& m) override {
        captures.fetch_add(1);
        image::Image picture{m.width, m.height, std::size_t{m.width} * 4,
                             std::vector<std::uint8_t>(std::size_t{m.width} * m.height * 4, 90)};
        return picture;
    }
    std::expected<bool, std::string> open_hud() override {
        note("hud open");
        return true;
    }
    void close_hud() override { note("hud close"); }
    void emit_state(const StepStatus&) override {}
    void guide_changed(const std::string&) override {}
    void minimise_windows() override { note("minimise"); }
    void restore_windows() override { note("restore"); }
    std::expected<void, std::string> show_guide_window(const std::string& id, bool limit) override {
        note(std::string("guide window") + (limit ? " at limit" : ""));
        shown_guide = id;
        return {};
    }
    void show_main_empty() override { note("main empty"); }
    void spawn(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        spawned.emplace_back(std::move(work));
    }

    // A press `ms` after the epoch of the test's clicks.
    void press(std::int32_t x, std::int32_t y, std::uint8_t button, int ms) {
        std::lock_guard lock(pointer_mutex_);
        if (callback_) callback_(StepPress{epoch + std::chrono::milliseconds(ms), x, y, button});
    }
    void add_monitor(StepMonitor m) {
        std::lock_guard lock(mutex_);
        monitor_list.push_back(m);
    }
    bool registered() {
        std::lock_guard lock(pointer_mutex_);
        return callback_ != nullptr;
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    bool recording = false;
    bool pointer_busy = false;
    std::vector<StepMonitor> monitor_list{{1.0, 100, 50, 64, 48}};
    std::atomic<int> captures{0};
    std::string shown_guide;
    std::vector<std::thread> spawned;
    const platform::MonotonicTime epoch = platform::system_clock().monotonic_now();

  private:
    void note(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    fs::path root_;
    std::mutex mutex_;
    std::mutex pointer_mutex_;
    std::function<void(const StepPress&)> callback_;
    std::vector<std::string> calls_;
};

std::mutex lines_mutex;
std::vector<std::string> lines;

class StepSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        {
            std::lock_guard lock(lines_mutex);
            lines.clear();
        }
        platform::set_diagnostic_sink([](std::string_view line) {
            std::lock_guard lock(lines_mutex);
            lines.emplace_back(line);
        });
    }
    void TearDown() override { platform::set_diagnostic_sink(nullptr); }

    ScopedTempDir dir;
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(dir.path() / "step-guides");
    std::size_t guide_folders() const {
        std::error_code ec;
        std::size_t n = 0;
        for (fs::directory_iterator it(dir.path() / "step-guides", ec), end; !ec && it != end;
             it.increment(ec))
            ++n;
        return n;
    }
    bool logged(std::string_view text) {
        std::lock_guard lock(lines_mutex);
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(StepSessionTest, ClicksBecomeStepsAndStopFinishesTheGuide) {
    StepCapture capture(host);
    auto started = capture.start();
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(started->guide_id);
    EXPECT_TRUE(started->active);
    EXPECT_TRUE(started->excluded);
    const fs::path folder = dir.path() / "step-guides" / *started->guide_id;
    EXPECT_EQ(read_step_guide(folder)->state, GuideState::capturing);

    // A second start shows the counter again and makes no second guide.
    auto again = capture.start();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->guide_id, started->guide_id);
    EXPECT_EQ(guide_folders(), 1u);

    host->press(110, 60, 0, 0);
    host->press(163, 97, 1, 600);
    ASSERT_TRUE(wait_until([&] { return capture.status().saved == 2; }, 10s));

    auto stopped = capture.stop(std::nullopt, false, true);
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(stopped->guide_id, started->guide_id);
    EXPECT_EQ(stopped->status, StepStatus{});
    EXPECT_FALSE(host->registered());
    auto guide = read_step_guide(folder);
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->state, GuideState::ready);
    EXPECT_EQ(guide->revision, 4u);  // created 1, two steps, finished
    ASSERT_EQ(guide->steps.size(), 2u);
    // Click points are relative to the monitor's corner.
    EXPECT_EQ(guide->steps[0].click, (StepClick{10, 10}));
    EXPECT_EQ(guide->steps[1].click, (StepClick{63, 47}));
    EXPECT_EQ(guide->steps[1].button, ClickButton::secondary);
    EXPECT_EQ(guide->steps[0].width, 64u);
    // The windows the session minimised come back before the guide opens.
    EXPECT_EQ(host->calls(), (std::vector<std::string>{"hud open", "minimise", "hud open",
                                                       "hud close", "restore", "guide window"}));
}

// Clicks that make no step, and whether they are counted as skipped.
TEST_F(StepSessionTest, ClicksThatMakeNoStep) {
    struct Case {
        const char* name;
        std::int32_t x, y;
        std::uint8_t button;
        int ms;
        std::uint32_t skipped;
        const char* line;
    };
    const Case cases[] = {
        {"within 500 ms of the last step", 120, 60, 0, 100, 0, nullptr},
        {"at the same time", 120, 60, 0, 0, 0, nullptr},
        {"middle button", 120, 60, 2, 1000, 0, nullptr},
        {"right of the monitor", 164, 60, 0, 1000, 1, "the pointer is outside every monitor"},
        {"below the monitor", 120, 98, 0, 1000, 1, "the pointer is outside every monitor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepCapture capture(host);
        ASSERT_TRUE(capture.start());
        host->press(110, 60, 0, 0);
        ASSERT_TRUE(wait_until([&] { return capture.status().saved == 1; }, 10s));
        host->press(c.x, c.y, c.button, c.ms);
        // A last good click shows that the one before it was dealt with.
        host->press(110, 60, 0, 5000);
        ASSERT_TRUE(wait_until([&] { return capture.status().saved == 2; }, 10s));
        EXPECT_EQ(capture.status().skipped, c.skipped);
        if (c.line) {
            EXPECT_TRUE(logged(c.line));
        }
        ASSERT_TRUE(capture.stop(std::nullopt, false, false));
    }
}

TEST_F(StepSessionTest, MonitorAddedDuringTheSessionIsFound) {
    StepCapture capture(host);
    ASSERT_TRUE(capture.start());
    host->press(110, 60, 0, 0);
    ASSERT_TRUE(wait_until([&] { return capture.status().saved == 1; }, 10s));
    host->add_monitor({2.0, 164, 50, 32, 16});
    host->press(170, 55, 0, 1000);
    ASSERT_TRUE(wait_until([&] { return capture.status().saved == 2; }, 10s));
    auto stopped = capture.stop(std::nullopt, false, false);
    ASSERT_TRUE(stopped && stopped->guide_id);
    // A stop that opens no window still brings back the minimised ones.
    EXPECT_EQ(host->calls().back(), "restore");
    auto guide = read_step_guide(dir.path() / "step-guides" / *stopped->guide_id);
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->steps[1].width, 32u);
    EXPECT_EQ(guide->steps[1].scale.value, 2.0);
}

TEST_F(StepSessionTest, PauseResumeAndAnEmptyStop) {
    StepCapture capture(host);
    EXPECT_EQ(capture.pause().value(), StepStatus{});  // no session: no error
    ASSERT_TRUE(capture.start());
    auto paused = capture.pause();
    ASSERT_TRUE(paused);
    EXPECT_TRUE(paused->paused);
    EXPECT_FALSE(host->registered());
    ASSERT_TRUE(capture.pause());  // twice is harmless
    auto resumed = capture.resume();
    ASSERT_TRUE(resumed);
    EXPECT_FALSE(resumed->paused);
    EXPECT_TRUE(host->registered());
    ASSERT_TRUE(capture.resume());  // without a pause: unchanged

    // No step stored: the guide goes and the main window is told.
    auto stopped = capture.stop(std::nullopt, false, true);
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stopped->guide_id);
    EXPECT_EQ(guide_folders(), 0u);
    EXPECT_EQ(host->calls().back(), "main empty");
}

TEST_F(StepSessionTest, RefusedStartsLeaveNoGuide) {
    host->recording = true;
    StepCapture capture(host);
    EXPECT_EQ(capture.start().error(), "text 146");
    host->recording = false;
    host->pointer_busy = true;
    EXPECT_EQ(capture.start().error(), "text 148");
    EXPECT_EQ(guide_folders(), 0u);
    EXPECT_FALSE(capture.busy());
    EXPECT_EQ(host->calls().back(), "hud close");
}

TEST_F(StepSessionTest, StepLimitStopsTheSessionByItself) {
    StepLimits limits;
    limits.step_limit = 2;
    StepCapture capture(host, limits);
    auto started = capture.start();
    ASSERT_TRUE(started);
    host->press(110, 60, 0, 0);
    host->press(110, 60, 0, 1000);
    ASSERT_TRUE(wait_until([&] { return !capture.status().active; }, 10s));
    ASSERT_TRUE(wait_until([&] { return !capture.busy(); }, 10s));
    host->press(110, 60, 0, 2000);
    EXPECT_EQ(host->shown_guide, *started->guide_id);
    EXPECT_EQ(host->calls().back(), "guide window at limit");
    EXPECT_EQ(read_step_guide(dir.path() / "step-guides" / *started->guide_id)->steps.size(), 2u);
}

// A writer held up makes the capture thread drop shots rather than queue
// them; what it already had is still stored.
TEST_F(StepSessionTest, BusyWriterDropsShots) {
    StepLimits limits;
    limits.frame_queue = 1;
    limits.min_interval = 0ms;
    StepCapture capture(host, limits);
    ASSERT_TRUE(capture.start());
    {
        std::unique_lock hold(guide_lock());
        for (int i = 0; i < 3; ++i) {
            host->press(110, 60, 0, 10 * (i + 1));
            ASSERT_TRUE(wait_until([&] { return host->captures.load() == i + 1; }, 10s));
        }
        ASSERT_TRUE(wait_until([&] { return capture.status().skipped >= 1; }, 10s));
    }
    ASSERT_TRUE(wait_until(
        [&] {
            const StepStatus s = capture.status();
            return s.saved + s.skipped == 3;
        },
        10s));
    EXPECT_TRUE(logged("encoding is still busy"));
    ASSERT_TRUE(capture.stop(std::nullopt, false, false));
}

TEST_F(StepSessionTest, CommandLineActions) {
    StepCapture capture(host);
    EXPECT_EQ(cli_step_action(capture, "Start", false).error().code,
              cli_ipc::CliErrorCode::invalid_arguments);
    EXPECT_EQ(cli_step_action(capture, "Start", false).error().message,
              "Unknown step capture action.");
    EXPECT_EQ(json::write_compact(*cli_step_action(capture, "stop", false)),
              R"({"guideId":null,"status":{"active":false,"excluded":false,"guideId":null,)"
              R"("paused":false,"saved":0,"skipped":0}})");
    host->pointer_busy = true;
    EXPECT_EQ(cli_step_action(capture, "start", false).error().code,
              cli_ipc::CliErrorCode::failure);
    EXPECT_EQ(
        step_status_json(StepStatus{true, "ab", true, 3, 1, false}),
        R"({"active":true,"guideId":"ab","paused":true,"saved":3,"skipped":1,"excluded":false})");
}

TEST(StepHudPosition, NearTheBottomEdge) {
    EXPECT_EQ(step_hud_position(0, 0, 1920, 1040, 1.0, 430, 58), (HudPlace{745, 962}));
    EXPECT_EQ(step_hud_position(0, 0, 1920, 1040, 1.5, 645, 87), (HudPlace{637, 923}));
    EXPECT_EQ(step_hud_position(-300, 10, 200, 1000, 1.0, 430, 58), (HudPlace{-300, 932}));
    EXPECT_EQ(step_hud_position(0, 10, 800, 40, 1.0, 430, 58), (HudPlace{185, 10}));
}

}  // namespace
}  // namespace quillex::steps
