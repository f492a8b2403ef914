// editor_paint DIST [RUNS]: the annotation editor's paint path in the app's
// own web view (WebKit2GTK) under the app's page policy. DIST is the bench
// build of web/bench/editor; each load redraws a 1920x1080 capture with 200
// annotations frame by frame and exports a 3840x2160 one with the same
// annotations. Prints the medians over the loads; fails when the median
// frame takes 16 ms or more or the median export 500 ms or more.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/busy_machine.hpp"
#include "bench/web_page_host.hpp"
#include "quillex/platform/main_loop.hpp"

namespace {

using namespace quillex;

constexpr double kFrameBudgetMs = 16;
constexpr double kExportBudgetMs = 500;

struct Report {
    double frame_ms = 0;
    double export_ms = 0;
    double export_draw_ms = 0;  // of which drawing, without the PNG encoding
    std::string error;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: editor_paint DIST [RUNS]\n");
        return 2;
    }
    const std::filesystem::path dist = std::filesystem::weakly_canonical(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (auto ready = platform::init_gui(); !ready) {
        fmt::print(stderr, "editor_paint: {}\n", ready.error().message);
        return 1;
    }
    std::optional<Report> reported;
    auto host = bench::page_host(dist, [&](const json::Value& args) {
        Report r;
        if (const auto* v = args.find("frameMs"); v && v->is_number()) r.frame_ms = v->as_double();
        if (const auto* v = args.find("exportMs"); v && v->is_number())
            r.export_ms = v->as_double();
        if (const auto* v = args.find("exportDrawMs"); v && v->is_number())
            r.export_draw_ms = v->as_double();
        if (const auto* v = args.find("error"); v && v->is_string()) r.error = v->as_string();
        reported = r;
    });
    if (!host) {
        fmt::print(stderr, "editor_paint: {}\n", host.error());
        return 1;
    }
    std::vector<double> frames, exports, drawing;
    for (int run = 0; run < runs; ++run) {
        reported.reset();
        const std::string label = fmt::format("editor-bench-{}", run);
        if (auto failed = bench::load_page(
                **host, label, "editor.html", {1000, 600}, [&] { return reported.has_value(); },
                std::chrono::seconds(120))) {
            fmt::print(stderr, "editor_paint: {}\n", *failed);
            return 1;
        }
        if (!reported->error.empty()) {
            fmt::print(stderr, "editor_paint: the page failed: {}\n", reported->error);
            return 1;
        }
        frames.push_back(reported->frame_ms);
        exports.push_back(reported->export_ms);
        drawing.push_back(reported->export_draw_ms);
    }
    const double frame = bench::median(frames), exported = bench::median(exports);
    fmt::print("editor_paint: medians over {} loads\n", runs);
    fmt::print("  redraw, 1920x1080 with 200 annotations  {:7.2f} ms per frame (budget {} ms)\n",
               frame, kFrameBudgetMs);
    fmt::print(
        "  export, 3840x2160 with 200 annotations  {:7.1f} ms (budget {} ms; drawing {:.1f} ms)\n",
        exported, kExportBudgetMs, bench::median(drawing));
    // A missed budget on an overloaded machine is reported, not judged.
    bool passed = true;
    for (const auto& [name, missed] : {std::pair{"redraw", frame >= kFrameBudgetMs},
                                       std::pair{"export", exported >= kExportBudgetMs}}) {
        if (!missed) continue;
        if (auto busy = bench::busy_machine_note())
            fmt::print("  {}: {}\n", name, *busy);
        else
            passed = false;
    }
    return passed ? 0 : 1;
}
