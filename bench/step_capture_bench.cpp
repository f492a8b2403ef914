// step_capture_bench [RUNS [SCROT]]: one click made through XTest to the step's
// picture and guide.json on disk, through the real pointer input, the grab
// of the clicked 1920 x 1080 monitor and the guide writer; beside it, in
// the same run, `scrot -o FILE` grabbing and writing the same monitor as a
// whole process. Prints both medians and fails unless the step takes at
// most 1.0 of scrot's time. Run by bench/step_capture.sh under a display.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/capture/screen_grab.hpp"
#include "app/input_tracks/pointer_input.hpp"
#include "app/input_tracks/x11_input_source.hpp"
#include "app/steps/step_session.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/process.hpp"
#include "quillex/platform/screen.hpp"
// Xlib's macros clash with the names above: it comes last.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace steps = quillex::steps;

// The desktop as the app gives it to a session, without windows of its own
// to keep out: the bench shows none.
class BenchHost final : public steps::StepCaptureHost {
  public:
    explicit BenchHost(fs::path root)
        : root_(std::move(root)), pointer_(quillex::input_tracks::make_x11_input_source()) {}

    std::string native_text(int id) override { return fmt::format("text {}", id); }
    bool recording_or_countdown() override { return false; }
    std::expected<fs::path, std::string> guides_dir() override { return root_; }
    std::expected<std::shared_ptr<void>, steps::StepStartError> acquire_pointer(
        std::function<void(const steps::StepPress&)> callback) override {
        auto held = pointer_.acquire(
            [callback = std::move(callback)](const quillex::input_tracks::PointerPress& p) {
                callback(steps::StepPress{p.at, p.x, p.y, p.button});
            });
        if (!held)
            return std::unexpected(steps::StepStartError{held.error().busy, held.error().text});
        return std::move(*held);
    }
    std::vector<steps::StepMonitor> monitors() override {
        if (!screen_) screen_ = quillex::platform::open_screen(std::string());
        std::vector<steps::StepMonitor> out;
        if (auto listed = screen_->monitors())
            for (const auto& m : *listed) out.push_back({1.0, m.x, m.y, m.width, m.height});
        return out;
    }
    std::expected<quillex::image::Image, std::string> capture(
        const steps::StepMonitor& m) override {
        return quillex::capture::gdi_capture_screen_rect(*screen_, m.left, m.top,
                                                         static_cast<std::int32_t>(m.width),
                                                         static_cast<std::int32_t>(m.height));
    }
    std::expected<bool, std::string> open_hud() override { return true; }
    void close_hud() override {}
    void emit_state(const steps::StepStatus& status) override {
        std::lock_guard lock(mutex);
        saved = status.saved;
        skipped = status.skipped;
        changed.notify_all();
    }
    void guide_changed(const std::string&) override {}
    void minimise_windows() override {}
    void restore_windows() override {}
    std::expected<void, std::string> show_guide_window(const std::string&, bool) override {
        return {};
    }
    void show_main_empty() override {}
    void spawn(std::function<void()> work) override { work(); }

    std::mutex mutex;
    std::condition_variable changed;
    std::uint32_t saved = 0;
    std::uint32_t skipped = 0;

  private:
    fs::path root_;
    quillex::input_tracks::PointerInput pointer_;
    std::unique_ptr<quillex::platform::ScreenCapture> screen_;
};

double median_ms(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    // Spawned without a search along PATH.
    const std::string scrot_program = argc > 2 ? argv[2] : "/usr/bin/scrot";
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "step_capture_bench: no display; run it under scripts/with-desktop\n");
        return 1;
    }
    quillex::platform::testing::ScopedTempDir dir;
    auto host = std::make_shared<BenchHost>(dir / "step-guides");
    steps::StepLimits limits;
    limits.min_interval = 0ms;  // clicks come as fast as the steps are stored
    steps::StepCapture capture(host, limits);
    auto started = capture.start();
    if (!started) {
        std::fprintf(stderr, "step_capture_bench: %s\n", started.error().c_str());
        return 1;
    }

    std::vector<double> step_ms;
    for (int i = 0; i <= runs; ++i) {
        XTestFakeMotionEvent(display, -1, 200 + i, 200, CurrentTime);
        XSync(display, False);
        const auto begin = Clock::now();
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        std::unique_lock lock(host->mutex);
        const std::uint32_t wanted = static_cast<std::uint32_t>(i + 1);
        if (!host->changed.wait_for(lock, 20s,
                                    [&] { return host->saved + host->skipped >= wanted; }) ||
            host->skipped > 0) {
            std::fprintf(stderr, "step_capture_bench: click %d made no step\n", i + 1);
            return 1;
        }
        // The first step opens the connections; it is not counted.
        if (i > 0)
            step_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    (void)capture.stop(std::nullopt, false, false);

    std::vector<double> scrot_ms;
    for (int i = 0; i <= runs; ++i) {
        quillex::platform::SpawnOptions options;
        options.program = scrot_program;
        options.arguments = {"-o", (dir / fmt::format("scrot-{}.png", i)).string()};
        const auto begin = Clock::now();
        auto ran = quillex::platform::run_captured(options, 30s);
        if (!ran || !ran->exit.success()) {
            std::fprintf(stderr, "step_capture_bench: scrot failed\n");
            return 1;
        }
        if (i > 0)
            scrot_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    XCloseDisplay(display);

    const double step = median_ms(step_ms);
    const double scrot = median_ms(scrot_ms);
    const double ratio = step / scrot;
    std::printf(
        "step_capture: click to step %.1f ms, scrot %.1f ms (median of %d); %.2f of scrot\n", step,
        scrot, runs, ratio);
    const bool ok = ratio <= 1.0;
    std::printf("step_capture: %s (limit: at most 1.0 of scrot)\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
