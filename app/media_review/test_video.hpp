// Tests only: a short H.264 MP4 of FFmpeg's moving test picture, with an AAC
// tone when asked, as the app's recordings have; in fragments of a second
// with a key frame each, as the app writes them, when asked.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/encoding/encoder_args.hpp"
#include "app/media_review/ffmpeg_runner.hpp"

namespace quillex::media_review::testing {

// `picture` holds the lavfi options, such as "size=320x240:rate=30:duration=2".
inline bool make_test_video(const std::filesystem::path& ffmpeg, const std::filesystem::path& out,
                            std::string_view picture, bool with_sound = false,
                            bool fragmented = false) {
    std::vector<std::string> arguments = {
        "-hide_banner", "-nostdin", "-loglevel", "error",
        "-f",           "lavfi",    "-i",        "testsrc2=" + std::string(picture)};
    if (with_sound)
        arguments.insert(arguments.end(),
                         {"-f", "lavfi", "-i", "sine=frequency=440", "-shortest", "-c:a", "aac"});
    arguments.insert(arguments.end(),
                     {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"});
    if (fragmented) {
        arguments.insert(arguments.end(), {"-force_key_frames", "expr:gte(t,n_forced)"});
        const auto layout = encoding::fragmented_mp4_args();
        arguments.insert(arguments.end(), layout.begin(), layout.end());
    } else {
        arguments.insert(arguments.end(), {"-movflags", "+faststart"});
    }
    arguments.push_back(out.string());
    auto made = run_review_ffmpeg({.program = ffmpeg,
                                   .arguments = std::move(arguments),
                                   .stdin_mode = platform::StdioMode::null},
                                  std::chrono::seconds(120));
    return made && made->status == 0;
}

// The kinds of a file's streams ("video+audio") and its container's
// duration, as ffprobe (beside `ffmpeg`) reads them.
struct ProbedStreams {
    std::string kinds;
    double duration = 0;
};
inline ProbedStreams probe_streams(const std::filesystem::path& ffmpeg,
                                   const std::filesystem::path& file) {
    auto run = run_review_ffmpeg(
        {.program = ffmpeg.parent_path() / "ffprobe",
         .arguments = {"-v", "error", "-show_entries", "stream=codec_type:format=duration", "-of",
                       "default=nw=1:nk=1", file.string()},
         .stdin_mode = platform::StdioMode::null,
         .stdout_mode = platform::StdioMode::pipe,
         .stderr_mode = platform::StdioMode::pipe},
        std::chrono::seconds(60));
    ProbedStreams probed;
    if (!run || run->status != 0) return {"unreadable", 0};
    std::istringstream lines(run->stdout_bytes);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "video" || line == "audio")
            probed.kinds += probed.kinds.empty() ? line : "+" + line;
        else if (!line.empty())
            probed.duration = std::stod(line);
    }
    return probed;
}

}  // namespace quillex::media_review::testing
