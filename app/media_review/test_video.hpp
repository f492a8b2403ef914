// Tests only: a short H.264 MP4 of FFmpeg's moving test picture.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/media_review/ffmpeg_runner.hpp"

namespace quillex::media_review::testing {

// `picture` holds the lavfi options, such as "size=320x240:rate=30:duration=2".
inline bool make_test_video(const std::filesystem::path& ffmpeg, const std::filesystem::path& out,
                            std::string_view picture) {
    auto made = run_ffmpeg_with_timeout(
        {.program = ffmpeg,
         .arguments = {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                       "testsrc2=" + std::string(picture), "-pix_fmt", "yuv420p", "-c:v", "libx264",
                       "-preset", "ultrafast", out.string()},
         .stdin_mode = platform::StdioMode::null},
        std::chrono::seconds(120));
    return made && made->status == 0;
}

}  // namespace quillex::media_review::testing
