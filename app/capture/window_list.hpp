// The top-level windows that can be captured, and bringing a minimized
// target back on screen before it is captured or recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quillex/platform/windows.hpp"

namespace quillex::capture {

struct WindowRecord {
    std::uint32_t id = 0;
    std::string title;     // empty without details, or when unreadable
    std::string app_name;  // empty without details, or when unknown
    // Desktop pixels; for a minimized window the frame it comes back at, or
    // all 0 when that is unknown.
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool minimized = false;
    friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

// Other processes' windows, front to back. `with_details` adds titles and
// application names; `include_minimized` keeps minimized windows.
std::expected<std::vector<WindowRecord>, std::string> list_capturable_windows(
    platform::WindowSystem& windows, bool with_details, bool include_minimized);
std::expected<std::vector<WindowRecord>, std::string> list_capturable_windows(
    bool with_details, bool include_minimized);

// Taskbars, panels and the desktop's own window, and any window whose type
// can no longer be read: never capture targets.
bool is_shell_surface_window(const platform::DesktopWindow& window);

using Sleep = std::function<void(std::chrono::milliseconds)>;

// Checks that `id` still names a capturable window of another process and,
// when it is minimized, brings it back and waits until it has usable
// bounds. True when it was restored, false when it was not minimized.
std::expected<bool, std::string> restore_target_window(platform::WindowSystem& windows,
                                                       std::uint32_t id, const Sleep& sleep = {});
std::expected<bool, std::string> restore_target_window(std::uint32_t id);

// The window that has the focus, when it belongs to another process: the
// one a capture gives the focus back to. Nothing when no window has it, it
// is one of ours, or it cannot be read.
std::optional<std::uint32_t> foreign_focused_window(platform::WindowSystem& windows);

// Gives the focus back to `id` when it still exists and is on screen (mapped
// and not minimized); true when it was asked for.
bool give_focus_back(platform::WindowSystem& windows, std::uint32_t id);

namespace detail {

// Application names by executable path (ASCII lower-cased), for the whole
// run. Emptied when a new name would make it hold more than 512.
class AppNameCache {
  public:
    static constexpr std::size_t capacity = 512;
    std::optional<std::string> find(const std::string& key) const;
    void store(const std::string& key, std::string name);
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::string> names_;
};
AppNameCache& app_name_cache();

// One listing's names by process id, so each process is looked up once.
using ListingCache = std::map<std::uint32_t, std::string>;

// One enumerated window as a record, or nullopt when it is left out.
std::optional<WindowRecord> list_window_records(platform::WindowSystem& windows,
                                                const platform::DesktopWindow& window,
                                                bool with_details, bool include_minimized,
                                                ListingCache& listing, AppNameCache& names);

std::expected<std::vector<WindowRecord>, std::string> list_capturable_windows(
    platform::WindowSystem& windows, bool with_details, bool include_minimized,
    AppNameCache& names);

}  // namespace detail
}  // namespace quillex::capture
