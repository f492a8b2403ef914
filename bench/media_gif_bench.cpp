// A 10 s 1920 x 1080 recording to a GIF in the command line's default box
// (640 x 360) at 10 fps: the review's one FFmpeg run against FFmpeg's own
// two-pass palettegen / paletteuse on the same clip in the same run (target:
// at most 1.1 times its time). Sizes are reported as the `bytes` counter.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/gif.hpp"
#include "app/media_review/test_video.hpp"
#include "bench/row_verdicts.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace {

using namespace quillex;
namespace fs = std::filesystem;

// The source clip that both benchmarks read, in a temporary folder that also takes their palette
// and GIF files. `ready` stays false when FFmpeg is not found or the clip could not be made, so a
// benchmark has to test it before it uses the paths.
struct Clip {
    platform::testing::ScopedTempDir folder;
    fs::path ffmpeg;
    fs::path video;
    bool ready = false;

    Clip() {
        auto found = encoding::find_ffmpeg();
        if (!found) return;
        ffmpeg = *found;
        video = folder.path() / "take.mp4";
        ready = media_review::testing::make_test_video(ffmpeg, video,
                                                       "size=1920x1080:rate=30:duration=10");
    }
};

// The clip is made on the first call and kept until the program ends. Both benchmarks call this
// ahead of their loops, so making it is not timed and both read the same file.
Clip& clip() {
    static Clip made;
    return made;
}

// A file that is missing or cannot be read counts as 0 bytes instead of throwing.
std::uint64_t size_of(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

void review_gif(benchmark::State& state) {
    Clip& c = clip();
    if (!c.ready) return state.SkipWithError("no FFmpeg or no test clip");
    media_review::ReviewEdit edit;
    edit.ranges = {{0, 10}};
    // Planning happens once, outside the timing. The box has the clip's own shape, since 1920 / 3
    // = 640 and 1080 / 3 = 360.
    auto plan = media_review::plan_gif(edit, {640, 360, 10});
    if (!plan)
        return state.SkipWithError(
            std::string(media_review::review_error_text(plan.error())).c_str());
    const fs::path out = c.folder.path() / "review.gif";
    for (auto _ : state) {
        fs::remove(out);
        auto made = media_review::render_gif_with(c.ffmpeg, c.video, out, *plan,
                                                  [](std::int32_t) { return true; });
        if (!made) return state.SkipWithError(made.error().message().c_str());
    }
    state.counters["bytes"] = static_cast<double>(size_of(out));
}

// The baseline starts FFmpeg twice per iteration, and both starts decode and scale the clip. Its
// frame rate and size have to match those given to `plan_gif`, or the ratio would compare
// different work.
void ffmpeg_two_pass(benchmark::State& state) {
    Clip& c = clip();
    if (!c.ready) return state.SkipWithError("no FFmpeg or no test clip");
    const fs::path palette = c.folder.path() / "palette.png";
    const fs::path out = c.folder.path() / "ffmpeg.gif";
    const std::string filters = "fps=10,scale=640:360:flags=lanczos";
    const auto run = [&](std::vector<std::string> arguments) {
        auto ran = media_review::run_review_ffmpeg({.program = c.ffmpeg,
                                                    .arguments = std::move(arguments),
                                                    .stdin_mode = platform::StdioMode::null},
                                                   std::chrono::seconds(300));
        return ran && ran->status == 0;
    };
    for (auto _ : state) {
        // The second pass reads the palette file as its input 1, so `&&` starts it only once the
        // first has succeeded. `-y` lets later iterations overwrite the files of earlier ones.
        const bool made =
            run({"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", c.video.string(),
                 "-vf", filters + ",palettegen", palette.string()}) &&
            run({"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", c.video.string(),
                 "-i", palette.string(), "-lavfi", filters + "[x];[x][1:v]paletteuse",
                 out.string()});
        if (!made) return state.SkipWithError("FFmpeg's two passes failed");
    }
    // Taken after the loop, so it is the size of the last iteration's GIF.
    state.counters["bytes"] = static_cast<double>(size_of(out));
}

BENCHMARK(review_gif)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ffmpeg_two_pass)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::run_and_judge(argc, argv, [](quillex::bench::Verdicts& v, auto&) {
        v.ratio("review_gif", "ffmpeg_two_pass", 1.1);
        v.reported("ffmpeg_two_pass", "the baseline of review_gif's ratio");
    });
}
