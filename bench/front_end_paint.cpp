// front_end_paint DIST [RUNS]: first paint of the capture page in each way of
// building views, in the app's own web view (WebKit2GTK) under the app's
// page policy. DIST is the bench build of web/bench; each page reports its
// timing through the command bridge. Prints the medians; fails when a page
// does not load under the policy or shows markup in a text as markup.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/web_page_host.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/json/json.hpp"

namespace {

using namespace quillex;

struct Sample {
    double built_ms = 0;
    double paint_ms = 0;
    bool escaped = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: front_end_paint DIST [RUNS]\n");
        return 2;
    }
    const std::filesystem::path dist = std::filesystem::weakly_canonical(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    const std::vector<std::string> variants{"strings", "dom", "lit", "preact"};

    if (auto ready = platform::init_gui(); !ready) {
        fmt::print(stderr, "front_end_paint: {}\n", ready.error().message);
        return 1;
    }
    std::optional<Sample> reported;
    auto host = bench::page_host(dist, [&](const json::Value& args) {
        Sample sample;
        if (const auto* v = args.find("builtAt"); v && v->is_number())
            sample.built_ms = v->as_double();
        if (const auto* v = args.find("firstPaint"); v && v->is_number())
            sample.paint_ms = v->as_double();
        if (const auto* v = args.find("escaped"); v && v->is_bool()) sample.escaped = v->as_bool();
        reported = sample;
    });
    if (!host) {
        fmt::print(stderr, "front_end_paint: {}\n", host.error());
        return 1;
    }

    std::map<std::string, std::vector<Sample>> samples;
    int window = 0;
    // One warm-up round, then the measured ones; the order turns each round
    // so no way of building always loads first.
    for (int round = 0; round <= runs; ++round) {
        for (std::size_t i = 0; i < variants.size(); ++i) {
            const std::string& variant =
                variants[(i + static_cast<std::size_t>(round)) % variants.size()];
            reported.reset();
            const std::string label = fmt::format("bench-{}", window++);
            if (auto failed = bench::load_page(
                    **host, label, variant + ".html", {980, 680},
                    [&] { return reported.has_value(); }, std::chrono::seconds(30))) {
                fmt::print(stderr, "front_end_paint: {}\n", *failed);
                return 1;
            }
            if (round > 0) samples[variant].push_back(*reported);
        }
    }

    int status = 0;
    fmt::print(
        "front_end_paint: medians over {} loads of the capture page (ms from navigation start)\n",
        runs);
    for (const std::string& variant : variants) {
        std::vector<double> built, paint;
        bool escaped = true;
        for (const Sample& s : samples[variant]) {
            built.push_back(s.built_ms);
            if (s.paint_ms > 0) paint.push_back(s.paint_ms);
            escaped = escaped && s.escaped;
        }
        fmt::print("  {:<8} built {:7.1f}  first paint {:7.1f}{}  text escaped: {}\n", variant,
                   bench::median(built), bench::median(paint),
                   paint.empty() ? " (no paint timing)" : "", escaped ? "yes" : "NO");
        if (!escaped) status = 1;
    }
    return status;
}
