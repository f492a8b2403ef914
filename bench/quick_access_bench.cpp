// A finished capture handed to quick access until its card window is mapped
// on the screen with its thumbnail (target: median of 15 under 80 ms). Needs
// a display: `make bench` runs it under with-desktop.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/quick_access/overlay.hpp"
#include "bench/row_verdicts.hpp"
#include "quillex/platform/main_loop.hpp"

namespace {

namespace qa = quillex::quick_access;
using Clock = std::chrono::steady_clock;

// Reports the reason through SkipWithError before returning false, so the caller just returns. The
// static makes the GUI setup run once for all repetitions, and its failure is remembered as well.
bool ready(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        state.SkipWithError("no DISPLAY: run under scripts/with-desktop");
        return false;
    }
    static const bool gui = quillex::platform::init_gui().has_value();
    if (!gui) state.SkipWithError("the desktop could not be set up");
    return gui;
}

// Four bytes a pixel without row padding: a stride of 1792 and 473,088 bytes in total, each 180,
// the fourth channel included.
quillex::image::Image thumbnail() {
    quillex::image::Image image;
    image.width = 448;
    image.height = 264;
    image.stride = 448 * 4;
    image.pixels.assign(image.stride * image.height, 180);
    return image;
}

void BM_CaptureToCardMapped(benchmark::State& state) {
    if (!ready(state)) return;
    qa::OverlayServices services;
    services.settings = [] {
        quillex::settings::Settings s;
        s.quick_access_show = quillex::settings::QuickAccessShow::always;
        s.language = "en";
        return s;
    };
    const auto overlay = qa::make_quick_access_overlay();
    qa::set_overlay_services(*overlay, std::move(services));
    const auto picture = thumbnail();
    for (auto _ : state) {
        const auto start = Clock::now();
        qa::quick_access_present(
            *overlay, std::pair{100.0, 100.0},
            qa::QuickAccessItem{qa::SavedFile{"/tmp/Quillex-bench.png"}, std::nullopt, true},
            picture);
        bool mapped = false;
        const auto limit = start + std::chrono::seconds(5);
        // GTK's work runs on this thread's main context, so the loop has to drive it. The
        // iteration doesn't block, which keeps the 5 s limit effective when no event arrives.
        while (!mapped && Clock::now() < limit) {
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::yield();
            for (auto id : qa::quick_access_card_ids(*overlay))
                if (auto info = qa::quick_access_card_window(*overlay, id); info && info->mapped)
                    mapped = true;
        }
        // Waits until the X server has handled the requests sent so far, so their cost falls
        // within the measured time.
        gdk_display_sync(gdk_display_get_default());
        const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (!mapped) {
            state.SkipWithError("the card was not mapped within 5 s");
            break;
        }
        state.SetIterationTime(elapsed);
        qa::quick_access_close_all(*overlay);
        // Runs what closing the card left pending before the overlay is destroyed, and keeps it
        // out of the next repetition's time.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
}
// One iteration in each of 15 repetitions makes the library compute a median over 15 samples, the
// aggregate that RowTimes keeps for a repeated row and that main judges.
BENCHMARK(BM_CaptureToCardMapped)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::run_and_judge(argc, argv, [](quillex::bench::Verdicts& v, auto&) {
        v.limit("BM_CaptureToCardMapped", 80);
    });
}
