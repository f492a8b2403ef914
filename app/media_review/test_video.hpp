// Tests only: a short H.264 MP4 of FFmpeg's moving test picture, with an AAC
// tone when asked, as the app's recordings have.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/media_review/ffmpeg_runner.hpp"

namespace quillex::media_review::testing {

// `picture` holds the lavfi options, such as "size=320x240:rate=30:duration=2".
inline bool make_test_video(const std::filesystem::path& ffmpeg, const std::filesystem::path& out,
                            std::string_view picture, bool with_sound = false) {
    std::vector<std::string> arguments = {
        "-hide_banner", "-nostdin", "-loglevel", "error",
        "-f",           "lavfi",    "-i",        "testsrc2=" + std::string(picture)};
    if (with_sound)
        arguments.insert(arguments.end(),
                         {"-f", "lavfi", "-i", "sine=frequency=440", "-shortest", "-c:a", "aac"});
    arguments.insert(arguments.end(), {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                                       "ultrafast", "-movflags", "+faststart", out.string()});
    auto made = run_ffmpeg_with_timeout({.program = ffmpeg,
                                         .arguments = std::move(arguments),
                                         .stdin_mode = platform::StdioMode::null},
                                        std::chrono::seconds(120));
    return made && made->status == 0;
}

}  // namespace quillex::media_review::testing
