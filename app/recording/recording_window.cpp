/*
 * Turns a window id into the rectangle of the desktop that a recording grabs, and later judges
 * whether that window still stands behind it. Preparation asks about the one window first, to
 * refuse or restore it, and then reads a fresh window list, which supplies the rectangle. The
 * process id kept in the target is what lets the later check notice a reused window id.
 */
#include "app/recording/recording_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "app/capture/screen_grab.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::recording {

std::expected<PreparedWindow, StartError> prepare_window_target(
    platform::WindowSystem& windows, const capture::DesktopLayout& layout, std::uint32_t id,
    bool restore, std::string_view language, const capture::Sleep& sleep) {
    const StartError unavailable = window_gone_error(language);
    auto current = windows.describe(id);
    if (!current)
        return std::unexpected(
            StartError{capture::screen_error_text(current.error()), FailureKind::failure});
    // X11 windows need not name their process (no _NET_WM_PID): an unknown
    // owner is not a reason to refuse, this process is.
    if (!*current || ((*current)->pid != 0 && (*current)->pid == windows.own_process_id()))
        return std::unexpected(unavailable);
    // A restore has to come before the list is read below, since the list supplies the frame that
    // is recorded.
    if ((*current)->minimized && !capture::is_shell_surface_window(**current)) {
        if (!restore)
            return std::unexpected(StartError{
                fmt::format(
                    "Window {} is minimized. Pass --restore to restore it before recording.", id),
                FailureKind::invalid_arguments});
        if (auto restored = capture::restore_target_window(windows, id, sleep); !restored)
            return std::unexpected(StartError{std::move(restored.error()), FailureKind::failure});
    }

    auto listed = capture::list_capturable_windows(windows, false, false);
    if (!listed)
        return std::unexpected(StartError{std::move(listed.error()), FailureKind::failure});
    // `current` may date from before a restore, so position and size are taken from the list
    // entry.
    const auto found = std::find_if(listed->begin(), listed->end(),
                                    [&](const capture::WindowRecord& w) { return w.id == id; });
    if (found == listed->end()) return std::unexpected(unavailable);
    const auto rect =
        capture::window_image_bounds(found->x, found->y, found->width, found->height, layout);
    // The clipped size counts here: a window with one column left on the monitors is refused like
    // one that is gone.
    if (!rect || rect->width < 2 || rect->height < 2) return std::unexpected(unavailable);

    PreparedWindow prepared;
    prepared.target.window = id;
    // This may be 0 for an unnamed owner; the loss check compares for equality, so 0 keeps
    // matching 0.
    prepared.target.process = (*current)->pid;
    prepared.target.width = rect->width;
    prepared.target.height = rect->height;
    // X11's desktop image is the root window at scale 1: its pixels are
    // root coordinates less the layout's origin.
    prepared.geometry = {true, static_cast<std::int32_t>(layout.origin_x + std::int64_t(rect->x)),
                         static_cast<std::int32_t>(layout.origin_y + std::int64_t(rect->y)),
                         rect->width, rect->height};
    return prepared;
}

bool recorded_window_lost(platform::WindowSystem& windows, const WindowTarget& target) {
    auto now = windows.describe(target.window);
    // A failed query must not end a running recording, so it counts as not lost.
    if (!now) return false;
    if (!*now || (*now)->pid != target.process) return true;
    return (*now)->minimized || !(*now)->mapped;
}

}  // namespace quillex::recording
