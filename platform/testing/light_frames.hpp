// Finds, with the system's FFmpeg, the frames of a test video that turn
// light: a flash the test drew on the screen or into a fixture.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/tool_output.hpp"

namespace quillex::platform::testing {

// The times (ms) of the frames of `video` whose picture, or its part that
// the FFmpeg filter `crop` ("crop=w:h:x:y") leaves, turns light after being
// dark (or is light from the first frame on).
inline std::vector<double> light_turns_in(const std::filesystem::path& video,
                                          const std::string& crop = {}) {
    const std::string printed =
        run_tool("ffmpeg", {"-hide_banner", "-nostdin", "-v", "error", "-i", video.string(), "-vf",
                            (crop.empty() ? "" : crop + ",") +
                                "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-",
                            "-f", "null", "-"});
    std::vector<double> found;
    std::istringstream lines(printed);
    double at = -1;
    bool light = false;
    for (std::string line; std::getline(lines, line);) {
        if (const auto pts = line.find("pts_time:"); pts != std::string::npos) {
            at = std::stod(line.substr(pts + 9)) * 1000;
        } else if (const auto avg = line.find("YAVG="); avg != std::string::npos) {
            const bool now = std::stod(line.substr(avg + 5)) > 128;
            if (now && !light) found.push_back(at);
            light = now;
        }
    }
    return found;
}

}  // namespace quillex::platform::testing
