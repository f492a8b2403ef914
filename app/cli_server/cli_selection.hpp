// An area drawn by the user for a command-line request: the capture overlay
// opens in the "cliSelect" mode and the waiting request gets the rectangle
// in desktop pixels, or why there is none. One selection at a time; the
// wait ends after 180 seconds, when the caller removes its request folder
// or when its connection closes.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/capture/capture_session.hpp"
#include "app/cli_server/desktop_geometry.hpp"
#include "app/cli_server/executor.hpp"

namespace quillex::cli_server {

inline constexpr std::chrono::seconds kSelectionTimeout{180};

// Maps a rectangle of a source_width × source_height image into a
// target_width × target_height one, edge by edge; the rectangle must fit
// the source and must not collapse in the target.
std::expected<Rect, std::string> scale_region_to_image(const Rect& region,
                                                       std::uint32_t source_width,
                                                       std::uint32_t source_height,
                                                       std::uint32_t target_width,
                                                       std::uint32_t target_height);

class CliSelection {
  public:
    explicit CliSelection(capture::CaptureSystem& system) : system_(system) {}

    // Opens the overlay and waits for the user. Blocking. The wait also
    // ends, closing the overlay, once `client_gone` says the caller left.
    std::expected<Rect, CliError> run_cli_selection(const std::filesystem::path& request_folder,
                                                    const std::function<bool()>& client_gone = {});

    // Told by the capture session whenever a session ends; acts only for
    // "cliSelect" sessions and only when a selection waits.
    void cli_selection_finish(capture::CaptureAction action, const capture::FinishOutcome& outcome);

  private:
    // What the session handed back: the overlay rectangle, or the error.
    using Reply = std::expected<capture::Rect, CliError>;
    std::shared_ptr<std::promise<Reply>> take_pending();

    capture::CaptureSystem& system_;
    std::mutex pending_mutex_;
    std::shared_ptr<std::promise<Reply>> pending_;  // guarded by pending_mutex_
    std::mutex permit_;
};

}  // namespace quillex::cli_server
