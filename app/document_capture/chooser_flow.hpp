// "Capture document" from the tray, a shortcut, a launcher link or the
// command-line tool: the target detected, an immediate route run or the
// chooser window shown, and the chooser window's commands. The desktop is
// reached through a port the shell fills in.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli_server/executor.hpp"
#include "app/document_capture/document_chooser.hpp"
#include "app/document_capture/route_runners.hpp"
#include "shared/cli_ipc/protocol.hpp"

namespace quillex::document_capture {

#ifndef QUILLEX_COMPANION_PAGE_URL
#define QUILLEX_COMPANION_PAGE_URL "https://capture.tevran.com/companion"
#endif
// Fixed when the program is built, never read from settings or files.
inline constexpr std::string_view companion_page_url = QUILLEX_COMPANION_PAGE_URL;

struct ChooserPort {
    RoutePort routes;
    // The refusal while a screenshot selection or its countdown owns the
    // screen (the chooser would open under it); none when the screen is free.
    std::function<std::optional<std::string>()> screen_taken;
    // Hides a visible main window and waits the moment it takes; whether
    // it hid one.
    std::function<bool()> hide_main_window;
    // Brings back a main window the flow hid, when nothing else on screen
    // (no tray icon) could; called once the flow has ended, whatever its
    // outcome.
    std::function<void()> restore_main_window;
    std::function<std::expected<DetectedTarget, DetectError>(std::optional<std::uint32_t>)> detect;
    std::function<std::expected<std::filesystem::path, std::string>()> data_folder;
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
    std::function<std::expected<std::vector<MonitorArea>, std::string>()> monitors;
    // Replaces any chooser window with a new one at the placement (centred
    // without one), shows and focuses it; the shell's error text.
    std::function<std::expected<void, std::string>(std::optional<image::DesktopRect>)> show_window;
    // Destroys the calling chooser window and waits the moment it takes.
    std::function<void()> destroy_window;
    // A scrolling route started from a chooser that hid the main window
    // brings it back itself when its session ends (`pending.main_hidden`).
    std::function<std::expected<void, std::string>(const PendingChooser&, bool automatic)>
        start_scrolling;
    std::function<std::expected<void, std::string>(const PendingChooser&)> start_page_watch;
    std::function<std::expected<void, std::string>(std::string_view url)> open_link;
    // Runs `job` on the blocking pool without waiting for it; the request
    // handler runs the flow there (none: on the request's own task).
    std::function<void(std::function<void()> job)> run_blocking;
};

std::expected<RouteOutcome, std::string> open_document_chooser(ChooserState& state,
                                                               const ChooserPort& port,
                                                               std::optional<std::uint32_t> window);

// The chooser window's commands; every other window is refused.
std::expected<std::optional<ChooserView>, std::string> document_chooser_state(
    const ChooserState& state, std::string_view caller);
std::expected<void, std::string> document_chooser_select(ChooserState& state,
                                                         const ChooserPort& port,
                                                         std::string_view caller,
                                                         const Route& route);
std::expected<void, std::string> document_chooser_cancel(ChooserState& state,
                                                         const ChooserPort& port,
                                                         std::string_view caller);
std::expected<void, std::string> document_chooser_open_companion_link(const ChooserPort& port,
                                                                      std::string_view caller);

// The command-line answer: {"started": true}, or the refusal or failure.
cli_ipc::CliOutcome document_capture_answer(const std::expected<RouteOutcome, std::string>& outcome,
                                            std::string_view capture_failed);

// The request server's `document_capture`: the chooser for the frontmost
// target, answered for the command-line tool. The open-file route answers
// {"started": true} as its dialog is shown, not when the user closes it; a
// failure after that answer is shown as a desktop notification.
cli_server::CommandTable::Handler document_capture_handler(ChooserState& state, ChooserPort port);

}  // namespace quillex::document_capture
