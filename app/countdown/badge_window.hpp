// The countdown badge: a small always-on-top window near the top of the
// monitor under the pointer that shows the remaining seconds and a cancel
// button. It never takes the focus. Every function here runs on the main
// thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quillex/platform/webview.hpp"
#include "shared/json/record.hpp"

namespace quillex::countdown {

inline constexpr std::string_view kBadgeLabel = "countdown-badge";
inline constexpr std::string_view kBadgePage = "countdown.html";

struct BadgeContent {
    std::string remaining;  // "3 s"
    std::string cancel;     // "Cancel countdown"
    friend bool operator==(const BadgeContent&, const BadgeContent&) = default;
};
const json::Record<BadgeContent>& json_record(json::For<BadgeContent>);

// {"remaining":..,"cancel":..}, compact.
std::string write_badge_content(const BadgeContent& content);

platform::WindowOptions badge_window_options();

// The monitor under the pointer, else the primary one ("Ekran bulunamadı"
// without either).
std::expected<platform::MonitorInfo, std::string> monitor_under_pointer(platform::WebHost& web);

// Centred in the work area's width, 16 × scale pixels below its top.
platform::ScreenPoint badge_position(const platform::MonitorInfo& monitor,
                                     std::uint32_t outer_width);

// Creates the window when missing; on the first tick of a countdown places
// it on the monitor under the pointer (else the primary one) and titles it;
// sends the tick; then shows it without activating it.
std::expected<void, std::string> show_badge_window(platform::WebHost& web,
                                                   const BadgeContent& content, bool first);

// Hides the window, which stays for the next countdown; a missing one is fine.
std::expected<void, std::string> hide_badge_window(platform::WebHost& web);

}  // namespace quillex::countdown
