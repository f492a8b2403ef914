// Window operations many parts of the app share: showing and placing the
// main window, the monitor to place a window on, fitting a window's page
// area to a rectangle, opening a settings tab.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/shell/app.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::shell {

inline constexpr i18n::TextId kMainWindowMissing = 257;
inline constexpr i18n::TextId kNoMonitor = 202;

using WindowResult = std::expected<void, std::string>;

// Shows, restores and focuses "main", first centring it on the monitor
// under the pointer when it is hidden, minimised or not wholly on a work area.
WindowResult show_main_window(App& app);
// The monitor under the pointer, else the primary one.
std::expected<platform::MonitorInfo, std::string> window_monitor_bounds(App& app);
// Makes the page area of `label` exactly the given rectangle.
WindowResult place_window_rect(App& app, std::string_view label, std::int32_t x, std::int32_t y,
                               std::uint32_t width, std::uint32_t height);
// Window transitions are a compositor matter on X11; nothing to switch off.
WindowResult disable_window_transitions(App& app, std::string_view label);
void minimize_main_and_step_guide_windows(App& app);
void unminimize_main_and_step_guide_windows(App& app);
// show_main_window, then "open-settings-tab" with the tab to every window.
WindowResult show_settings_tab(App& app, std::string_view tab);
// Focuses a window; failures are ignored.
void focus_window(App& app, std::string_view label);

// Moves `label` with the pointer while the primary button stays down, as
// the pins do; main thread. `current` answers whether this drag is still
// wanted (a newer one replaces it); `ended` gets where the window started
// and where it was left, or none for the window when it went away.
using WindowDragEnded =
    std::function<void(platform::ScreenPoint from, std::optional<platform::ScreenPoint> to)>;
WindowResult start_window_drag(App& app, std::string label, std::function<bool()> current,
                               WindowDragEnded ended);

// The placement steps, apart from the windows.
namespace placement {
// True when `outer` lies wholly inside the work area of some monitor.
bool on_some_work_area(const platform::ScreenRect& outer,
                       std::span<const platform::MonitorInfo> monitors);
// The outer top-left that centres a window of `outer_size` in `work_area`
// (at its top-left corner when the window is larger).
platform::ScreenPoint centred_in(const platform::ScreenRect& work_area,
                                 platform::ScreenSize outer_size);
}  // namespace placement

}  // namespace quillex::shell
