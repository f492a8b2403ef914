// The scrolling capture as the app reaches it: the control window's two
// commands, the close request of that window, and the command-line scroll
// operations, over the app's windows, screen and settings.
#pragma once

#include "app/cli_server/executor.hpp"
#include "app/scrolling/scroll_driver.hpp"
#include "app/scrolling/scroll_tools.hpp"
#include "app/shell/app.hpp"
#include "app/shell/call.hpp"
#include "app/shell/selection_geometry.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::shell {

Reply<scrolling::ScrollProgress> cmd_scrolling_capture_progress(App& app, const Call& call,
                                                                const ScrollingProgressArgs& args);
Reply<bool> cmd_scrolling_capture_action(App& app, const Call& call,
                                         const ScrollingActionArgs& args);

// Where a scrolling capture of `target` goes: the selection clipped to the
// display it covers most and snapped, and its control window; on failure
// the native text id (24: the selection, 25: no room for the controls).
std::expected<scrolling::ControlPlace, int> scrolling_control_place(
    const scrolling::ScrollTarget& target, std::span<const MonitorGeometry> monitors);

// A close request on the control window becomes a cancel.
void cancel_scrolling_capture_for_window(App& app, std::string_view label);

void register_scrolling_requests(cli_server::CommandTable& table, App& app);

// A scrolling capture (or, with `page_watch`, a page watch) of a window the
// document chooser found.
std::expected<void, std::string> start_document_scrolling(App& app, scrolling::ScrollTarget target,
                                                          bool page_watch);
// Whether `window` still exists and is the window under the point.
scrolling::TargetCheck check_document_target(App& app, std::uint32_t window, std::int32_t x,
                                             std::int32_t y);

}  // namespace quillex::shell
