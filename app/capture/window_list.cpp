/*
 * Turns the window system's enumeration into records of capturable windows, and brings a minimized
 * target back on screen before it is used. A listing passes each enumerated window through one
 * filter and, when details are asked for, names its application through two caches: one that lives
 * for a single listing, keyed by process id, and one shared across listings, keyed by executable
 * path. Restoring and focus handling start from a window id and read its state afresh, because a
 * window can vanish or change between calls. Listing, restoring and remembering the focus all
 * leave out the process's own windows.
 */
#include "app/capture/window_list.hpp"

#include <fmt/format.h>

#include <thread>

#include "app/capture/screen_grab.hpp"
#include "shared/text/text.hpp"

namespace quillex::capture {
namespace detail {

std::optional<std::string> AppNameCache::find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = names_.find(key);
    if (it == names_.end()) return std::nullopt;
    // Returns a copy, since another thread's store may clear the map as soon as the lock is
    // released.
    return it->second;
}

void AppNameCache::store(const std::string& key, std::string name) {
    std::lock_guard lock(mutex_);
    // Only a new key can empty the map: with 512 names held, storing a 513th path leaves just that
    // one, while storing a known path again keeps all 512.
    if (names_.size() >= capacity && !names_.contains(key)) names_.clear();
    names_[key] = std::move(name);
}

std::size_t AppNameCache::size() const {
    std::lock_guard lock(mutex_);
    return names_.size();
}

AppNameCache& app_name_cache() {
    static AppNameCache cache;
    return cache;
}

namespace {

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        // Bytes outside A to Z pass through unchanged, so multi-byte UTF-8 in a path stays intact
        // whatever the locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string name_or_empty(platform::WindowSystem& windows, std::uint32_t id) {
    auto name = windows.app_name(id);
    return name ? text::to_valid_utf8(*name) : std::string();
}

std::string application_name(platform::WindowSystem& windows, const platform::DesktopWindow& window,
                             ListingCache& listing, AppNameCache& names) {
    // A process id of 0 is unknown, not a process: such windows share nothing.
    if (window.pid == 0) return name_or_empty(windows, window.id);
    // A process with several windows shows the name found for the first of them in the listing.
    if (auto it = listing.find(window.pid); it != listing.end()) return it->second;
    std::string name;
    if (auto path = windows.process_path(window.pid)) {
        const std::string key = ascii_lower(*path);
        if (auto known = names.find(key)) {
            name = std::move(*known);
        } else {
            // The cache is not locked between find and store, so two threads may both look the
            // name up; the later store wins.
            name = name_or_empty(windows, window.id);
            names.store(key, name);
        }
    } else {
        // Without a path there is no key for the shared cache, so the name is kept for this
        // listing only.
        name = name_or_empty(windows, window.id);
    }
    listing.emplace(window.pid, name);
    return name;
}

}  // namespace

std::optional<WindowRecord> list_window_records(platform::WindowSystem& windows,
                                                const platform::DesktopWindow& window,
                                                bool with_details, bool include_minimized,
                                                ListingCache& listing, AppNameCache& names) {
    if (window.pid != 0 && window.pid == windows.own_process_id()) return std::nullopt;
    WindowRecord record;
    record.id = window.id;
    record.minimized = window.minimized;
    if (window.minimized) {
        if (!include_minimized || is_shell_surface_window(window)) return std::nullopt;
        // Without a usable frame a minimized window still gets a record, with its bounds left at
        // 0.
        if (window.frame && window.frame->width > 0 && window.frame->height > 0) {
            record.x = window.frame->x;
            record.y = window.frame->y;
            record.width = window.frame->width;
            record.height = window.frame->height;
        }
    } else {
        if (is_shell_surface_window(window) || !window.frame) return std::nullopt;
        record.x = window.frame->x;
        record.y = window.frame->y;
        record.width = window.frame->width;
        record.height = window.frame->height;
    }
    if (!with_details) return record;
    record.app_name = application_name(windows, window, listing, names);
    if (auto title = windows.title(window.id)) record.title = text::to_valid_utf8(*title);
    return record;
}

std::expected<std::vector<WindowRecord>, std::string> list_capturable_windows(
    platform::WindowSystem& windows, bool with_details, bool include_minimized,
    AppNameCache& names) {
    // Lives for one call, because the system can later give the same process id to another
    // program.
    ListingCache listing;
    auto listed = windows.capturable_windows();
    if (!listed) return std::unexpected(screen_error_text(listed.error()));
    std::vector<WindowRecord> out;
    for (const platform::DesktopWindow& window : *listed) {
        if (auto record = list_window_records(windows, window, with_details, include_minimized,
                                              listing, names)) {
            out.push_back(std::move(*record));
        }
    }
    return out;
}

}  // namespace detail

std::expected<std::vector<WindowRecord>, std::string> list_capturable_windows(
    platform::WindowSystem& windows, bool with_details, bool include_minimized) {
    return detail::list_capturable_windows(windows, with_details, include_minimized,
                                           detail::app_name_cache());
}

std::expected<std::vector<WindowRecord>, std::string> list_capturable_windows(
    bool with_details, bool include_minimized) {
    return list_capturable_windows(platform::system_windows(), with_details, include_minimized);
}

bool is_shell_surface_window(const platform::DesktopWindow& window) {
    return !window.role || *window.role != platform::WindowRole::normal;
}

namespace {

// An area under 2 pixels either way does not count as back on screen: a 300 x 1 frame is still
// waited on.
bool usable(const std::optional<platform::DesktopWindow>& window) {
    return window && !window->minimized && !is_shell_surface_window(*window) && window->frame &&
           window->frame->width >= 2 && window->frame->height >= 2;
}

}  // namespace

std::expected<bool, std::string> restore_target_window(platform::WindowSystem& windows,
                                                       std::uint32_t id, const Sleep& sleep_for) {
    const Sleep sleep =
        sleep_for ? sleep_for : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    const std::string unavailable = fmt::format("Window {} is no longer available.", id);
    // The answer has two levels: an error when the screen cannot be read, and an empty value when
    // the window is gone.
    auto current = windows.describe(id);
    if (!current) return std::unexpected(screen_error_text(current.error()));
    if (!*current || is_shell_surface_window(**current)) return std::unexpected(unavailable);
    if ((*current)->pid != 0 && (*current)->pid == windows.own_process_id())
        return std::unexpected(unavailable);
    // Decided before any look at the bounds, so a window that is not minimized counts as ready
    // even at 1 x 1.
    if (!(*current)->minimized) return false;

    // A window that is gone or unreadable counts as not minimized here, which ends the first wait
    // early; the attempts further down then run out and report the timeout.
    const auto still_minimized = [&] {
        auto now = windows.describe(id);
        return now && *now && (*now)->minimized;
    };
    // As with the window manager's own de-iconify, a failure here shows in
    // the state read back below.
    (void)windows.show_without_activation(id);
    for (int wait = 0; wait < 3; ++wait) {
        sleep(std::chrono::milliseconds(50));
        if (!still_minimized()) break;
    }
    // Restoring can also move the focus, as give_focus_back relies on, so it is kept for a window
    // that three waits of 50 ms did not bring back.
    if (still_minimized()) (void)windows.restore(id);

    // Twelve readings, each failed one followed by 50 ms; with the three waits above, a window
    // that never comes back costs 750 ms of sleep.
    for (int attempt = 0; attempt < 12; ++attempt) {
        auto now = windows.describe(id);
        if (now && usable(*now)) {
            sleep(std::chrono::milliseconds(200));
            return true;
        }
        sleep(std::chrono::milliseconds(50));
    }
    return std::unexpected(fmt::format("Window {} did not restore in time.", id));
}

std::expected<bool, std::string> restore_target_window(std::uint32_t id) {
    return restore_target_window(platform::system_windows(), id);
}

std::optional<std::uint32_t> foreign_focused_window(platform::WindowSystem& windows) {
    auto active = windows.active_window();
    if (!active || !*active) return std::nullopt;
    auto described = windows.describe(**active);
    if (!described || !*described) return std::nullopt;
    // A window that names no process is not one of ours: ours all set it.
    if ((*described)->pid != 0 && (*described)->pid == windows.own_process_id())
        return std::nullopt;
    return **active;
}

bool give_focus_back(platform::WindowSystem& windows, std::uint32_t id) {
    auto described = windows.describe(id);
    if (!described || !*described || !(*described)->mapped || (*described)->minimized) return false;
    // True means the request was accepted; whether the focus arrived is not read back here.
    return windows.restore(id).has_value();
}

}  // namespace quillex::capture
