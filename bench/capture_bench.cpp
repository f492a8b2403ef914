// A full 1920 x 1080 grab from the X server (target: median under 15 ms)
// and the same grab with the fast PNG encoding of the frame (target: median
// under 40 ms). Needs a display: `make bench` runs it under with-desktop.
//
// `capture_bench --floor RUNS FOLDER`: the floor of a command-line
// screenshot of the whole screen, in this one process: the grab, the PNG
// encoding with the settings command-line screenshots use and the write of
// the file into FOLDER (no sync, as for `--output -`), RUNS times; prints
// the median of each step and of their sum. `--floor-rounds FOLDER` takes
// the same rounds one at a time when asked, so that bench/cli_screenshot.sh
// takes them between its runs of the tool's `--output -`, and times the
// tool's own save of a capture as `--output FILE` makes it on that disk when
// asked (its flushes, the file counter and the moves, which a tool that
// neither syncs nor counts does not pay).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/screen_grab.hpp"
#include "bench/row_verdicts.hpp"
#include "cli/front/output.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/screen.hpp"
#include "shared/cli_ipc/client.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/cli_ipc/transport.hpp"
#include "shared/image/capture_png.hpp"
#include "shared/image/limits.hpp"

namespace {

using quillex::capture::gdi_capture_screen_rect;

bool have_display(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return true;
    state.SkipWithError("no DISPLAY: run under scripts/with-desktop");
    return false;
}

void BM_FullHdGrab(benchmark::State& state) {
    if (!have_display(state)) return;
    for (auto _ : state) {
        auto grab = gdi_capture_screen_rect(0, 0, 1920, 1080);
        if (!grab) {
            state.SkipWithError(grab.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(grab->pixels.data());
    }
}
BENCHMARK(BM_FullHdGrab)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FullHdGrabAndFastPng(benchmark::State& state) {
    if (!have_display(state)) return;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto grab = gdi_capture_screen_rect(0, 0, 1920, 1080);
        if (!grab) {
            state.SkipWithError(grab.error().c_str());
            break;
        }
        auto png = quillex::image::encode_rgba_png(grab->pixels, grab->width, grab->height);
        if (!png) {
            state.SkipWithError(png.error().c_str());
            break;
        }
        bytes = png->size();
        benchmark::DoNotOptimize(png->data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FullHdGrabAndFastPng)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One grab, encoding and write, each step timed (milliseconds).
struct Round {
    double grab = 0, encode = 0, write = 0;
    std::size_t bytes = 0;
    double total() const { return grab + encode + write; }
};

std::optional<Round> floor_round(const quillex::capture::DesktopBounds& bounds,
                                 const std::string& path,
                                 std::vector<std::uint8_t>* kept = nullptr) {
    using clock = std::chrono::steady_clock;
    auto ms_since = [](clock::time_point from, clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    };
    const auto t0 = clock::now();
    auto grab = quillex::capture::gdi_capture_screen_rect(
        bounds.origin_x, bounds.origin_y, std::int32_t(bounds.width), std::int32_t(bounds.height));
    if (!grab) {
        std::fprintf(stderr, "capture_bench: %s\n", grab.error().c_str());
        return std::nullopt;
    }
    const auto t1 = clock::now();
    auto png = quillex::image::encode_png(quillex::image::view_of(*grab),
                                          quillex::image::capture_png_options);
    if (!png) {
        std::fprintf(stderr, "capture_bench: %s\n", png.error().message.c_str());
        return std::nullopt;
    }
    const auto t2 = clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !quillex::platform::write_all(fd, *png) || ::close(fd) != 0) {
        std::fprintf(stderr, "capture_bench: cannot write %s\n", path.c_str());
        return std::nullopt;
    }
    const auto t3 = clock::now();
    ::unlink(path.c_str());
    quillex::platform::recycle_grab_buffer(std::move(grab->pixels));
    const Round round{ms_since(t0, t1), ms_since(t1, t2), ms_since(t2, t3), png->size()};
    if (kept != nullptr) kept->assign(png->begin(), png->end());
    return round;
}

// What `--output FILE` pays to save a capture, in milliseconds: `bytes` are
// staged in a request folder of the probe's own data folder under `folder`
// as the app stages a shot (not timed), then the tool's own save moves them
// to a new file in `folder`, as it does after the app's answer (timed).
std::optional<double> save_time(const std::string& folder, const std::vector<std::uint8_t>& bytes) {
    namespace fs = std::filesystem;
    const fs::path data_folder = fs::path(folder) / "save-probe-data";
    auto made = quillex::cli_ipc::create_request_folder(data_folder, "{}");
    if (!made) {
        std::fprintf(stderr, "capture_bench: %s\n", made.error().text().c_str());
        return std::nullopt;
    }
    // Removed with what is left in it, as the tool's request folder is.
    const quillex::cli_ipc::OwnedRequestFolder request(made->path);
    const fs::path staged = made->path / quillex::cli_ipc::screenshot_file_name;
    const std::string_view parts[] = {
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())};
    if (auto written = quillex::platform::write_file_atomic(
            staged, parts, quillex::platform::AtomicWrite{.replace = false, .durable = false});
        !written) {
        std::fprintf(stderr, "capture_bench: %s\n", written.error().error.text().c_str());
        return std::nullopt;
    }
    auto opened = quillex::platform::open_regular_file(staged, O_NOFOLLOW);
    if (!opened) {
        std::fprintf(stderr, "capture_bench: %s\n", opened.error().text().c_str());
        return std::nullopt;
    }
    const std::string target = folder + "/save-probe.png";
    const auto start = std::chrono::steady_clock::now();
    auto saved = quillex::cli_front::move_output_file(data_folder, target, staged, opened->fd.get(),
                                                      quillex::cli_front::OutputSync::file);
    const auto end = std::chrono::steady_clock::now();
    ::unlink(target.c_str());
    if (!saved) {
        std::fprintf(stderr, "capture_bench: cannot save %s: %s\n", target.c_str(),
                     saved.error().c_str());
        return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The first round warms the connection, the buffers and the encoder's
// scratch, as the app's first capture does; it is not counted.
std::optional<quillex::capture::DesktopBounds> warmed_up(const std::string& path) {
    auto bounds = quillex::capture::virtual_desktop_bounds();
    if (!bounds) {
        std::fprintf(stderr, "capture_bench: %s\n", bounds.error().c_str());
        return std::nullopt;
    }
    if (!floor_round(*bounds, path)) return std::nullopt;
    return *bounds;
}

int capture_floor(int runs, const std::string& folder) {
    const std::string path = folder + "/capture-floor.png";
    auto bounds = warmed_up(path);
    if (!bounds) return 1;
    std::vector<double> grabs, encodes, writes, totals;
    std::size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
        auto round = floor_round(*bounds, path);
        if (!round) return 1;
        grabs.push_back(round->grab);
        encodes.push_back(round->encode);
        writes.push_back(round->write);
        totals.push_back(round->total());
        bytes = round->bytes;
    }
    std::printf(
        "capture floor %ux%u (median of %d): grab %.1f ms + encode %.1f ms + write %.1f ms "
        "= %.0f us, %zu bytes\n",
        bounds->width, bounds->height, runs, median_of(grabs), median_of(encodes),
        median_of(writes), median_of(totals) * 1000, bytes);
    return 0;
}

// `--floor-rounds FOLDER`: one round per empty line read from standard
// input, so that a script can take the floor between the runs it compares
// with it, under the same load. Says "ready" once warmed up; then per round
// "round GRAB_US ENCODE_US WRITE_US TOTAL_US BYTES". A line "save" saves
// the last round's PNG as `--output FILE` does and answers "save SAVE_US".
int floor_rounds(const std::string& folder) {
    const std::string path = folder + "/capture-floor.png";
    auto bounds = warmed_up(path);
    if (!bounds) return 1;
    std::vector<std::uint8_t> last;
    if (!floor_round(*bounds, path, &last)) return 1;
    std::printf("ready %u %u\n", bounds->width, bounds->height);
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        if (std::string(line) == "save\n") {
            auto saved = save_time(folder, last);
            if (!saved) return 1;
            std::printf("save %.0f\n", *saved * 1000);
        } else {
            auto round = floor_round(*bounds, path, &last);
            if (!round) return 1;
            std::printf("round %.0f %.0f %.0f %.0f %zu\n", round->grab * 1000, round->encode * 1000,
                        round->write * 1000, round->total() * 1000, round->bytes);
        }
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--floor")
        return capture_floor(std::max(1, std::atoi(argv[2])), argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--floor-rounds") return floor_rounds(argv[2]);
    return quillex::bench::run_and_judge(argc, argv, [](quillex::bench::Verdicts& v, auto&) {
        v.limit("BM_FullHdGrab", 15);
        v.limit("BM_FullHdGrabAndFastPng", 40);
    });
}
