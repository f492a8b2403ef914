// The step-guides folder: one folder per guide, the lock every change of a
// guide.json holds, the writer that turns each click into a stored step, and
// the clean-up of what a crash or an export leaves behind.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/steps/guide_model.hpp"
#include "quillex/platform/clock.hpp"
#include "shared/pdf/channel.hpp"

namespace quillex::steps {

// Serialises every read-modify-write of any guide.json in this process.
std::mutex& guide_lock();

// One click, as the capture thread hands it to the writer.
struct StepShot {
    std::vector<std::uint8_t> pixels;  // RGBA, rows without padding
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string captured_at;
    std::uint64_t delay_ms = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    double scale = 1.0;
    ClickButton button = ClickButton::primary;
};

inline constexpr std::size_t step_channel_capacity = 3;
using StepChannel = pdf::Channel<StepShot>;

struct StepCounters {
    std::atomic<std::uint32_t> saved{0};
    std::atomic<std::uint32_t> skipped{0};
    std::atomic<bool> paused{false};
    std::atomic<bool> limit_reached{false};
};

// What the writer and the guide operations draw ids and times from.
struct GuideEnvironment {
    const platform::Clock* clock = nullptr;                // system clock when null
    std::function<std::array<std::uint8_t, 16>()> random;  // system generator when empty
    std::string now() const;
    std::array<std::uint8_t, 16> random_bytes() const;
};

// The marker the writer stores at a new step's click.
json::Value click_marker(std::int32_t x, std::int32_t y, double scale);

// Stores each shot of `channel` as a step of the guide in `folder` until the
// channel is closed and drained; `notify` runs after every shot.
void step_writer_loop(const std::filesystem::path& folder, StepChannel& channel,
                      StepCounters& counters, const std::function<void()>& notify,
                      const GuideEnvironment& env = {});

// Deletes a removed step's picture and annotation file; a file already
// gone is no error, others are reported and the next file still tried.
void remove_step_files(const std::filesystem::path& folder, const GuideStep& step);

// "<folder>/<i>.png" for i in [begin, end), each a regular file; else
// "Step {i + 1} was not rendered." for the first one missing.
std::expected<std::vector<std::filesystem::path>, std::string> check_rendered_step_images(
    const std::filesystem::path& folder, std::size_t begin, std::size_t end);

// A new, empty, capturing guide in `root`; returns its id.
std::expected<std::string, std::string> create_step_guide(const std::filesystem::path& root,
                                                          const GuideEnvironment& env = {});

// Ends a session's guide: ready with one more revision (true: the guide
// stays), or deleted when it has no steps (false).
std::expected<bool, std::string> finish_step_guide(const std::filesystem::path& folder,
                                                   const GuideEnvironment& env = {});

// Once at start-up: finishes guides a crash left capturing and removes
// pending files, unnamed step files and export folders.
void step_guides_startup_sweep(const std::filesystem::path& root, const GuideEnvironment& env = {});

}  // namespace quillex::steps
