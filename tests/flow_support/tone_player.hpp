// A 440 Hz tone played into the test desktop's null sink, for recordings of
// system sound.
#pragma once

#include <cmath>
#include <filesystem>
#include <optional>

#include "app/encoding/wav_file.hpp"
#include "platform/testing/tool_output.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/process.hpp"

namespace quillex::cli_testing {

// Plays the tone for 30 s (or until dropped) from a file it writes in
// `folder`; nothing when it cannot be heard. Returns once the server shows
// the stream on the sink.
inline std::optional<platform::Child> play_tone(const std::filesystem::path& folder) {
    const auto tone = folder / "tone.wav";
    auto wav = encoding::WavWriter::create(tone, 48000);
    if (!wav) return std::nullopt;
    for (int i = 0; i < 48000 * 30; ++i) {
        const float v = 0.5f * std::sin(2 * 3.14159265f * 440 * static_cast<float>(i) / 48000.0f);
        if (!wav->write_frame(v, v)) return std::nullopt;
    }
    if (!wav->finish()) return std::nullopt;
    platform::SpawnOptions play;
    play.program = "/usr/bin/paplay";
    play.arguments = {tone.string()};
    play.stdin_mode = play.stdout_mode = play.stderr_mode = platform::StdioMode::null;
    auto player = platform::spawn(play);
    if (!player) return std::nullopt;
    const bool playing = platform::testing::wait_until(
        [&] {
            return platform::testing::run_tool("pactl", {"list", "short", "sink-inputs"})
                       .find("protocol-native") != std::string::npos;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
    if (!playing) return std::nullopt;
    return std::move(*player);
}

}  // namespace quillex::cli_testing
