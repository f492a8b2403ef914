// The top-level windows of the desktop, for window captures. On Linux this is
// the X server of $DISPLAY and the window manager's EWMH properties
// (_NET_CLIENT_LIST_STACKING, _NET_WM_NAME, _NET_WM_PID, _NET_FRAME_EXTENTS,
// _NET_WM_STATE, _NET_WM_WINDOW_TYPE). Without a window manager the root
// window's children stand in for the client list.
//
// Positions are desktop coordinates as in screen.hpp. A window id is the
// client window's X id (29 bits; it always fits 32).
//
// Threading: every call opens its own connection; calls may run on any
// thread at the same time.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillex/platform/screen.hpp"

namespace quillex::platform {

struct WindowFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// What a window is for: an application's window, a panel or taskbar (dock),
// or the desktop's own window. The last two are never capture targets.
enum class WindowRole { normal, dock, desktop };

struct DesktopWindow {
    std::uint32_t id = 0;
    // The owning process when the window names one on this machine
    // (_NET_WM_PID with a matching WM_CLIENT_MACHINE); 0 when unknown.
    std::uint32_t pid = 0;
    // nullopt when the window's type could not be read (it went away).
    std::optional<WindowRole> role;
    bool minimized = false;
    // False while the window is not on screen: minimized, withdrawn or on
    // another workspace.
    bool mapped = true;
    // The visible frame: the client area with the window manager's frame
    // extents around it. For a minimized window, the frame it comes back at.
    // nullopt when the geometry could not be read.
    std::optional<WindowFrame> frame;
};

// A window's frame before a resize and once it took the new size.
struct FrameResize {
    WindowFrame before;
    WindowFrame after;
};

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // The windows that can be captured, front to back: shown or minimized
    // windows (not those withdrawn or on another workspace), leaving out
    // override-redirect pop-ups, tool windows without a title, and windows
    // that are neither minimized nor of a readable, non-empty size. Docks and
    // the desktop window stay in the list with their role.
    virtual std::expected<std::vector<DesktopWindow>, ScreenError> capturable_windows() = 0;
    // One window as it is now; nullopt when the id names no window (any more).
    virtual std::expected<std::optional<DesktopWindow>, ScreenError> describe(std::uint32_t id) = 0;
    // _NET_WM_NAME, else WM_NAME (converted from Latin-1 or compound text),
    // as UTF-8 in the bytes the window set, not validated; empty when the
    // window has no title.
    virtual std::expected<std::string, ScreenError> title(std::uint32_t id) = 0;
    // The window's application: its WM_CLASS class (else its instance
    // name), else the file name of its process's executable.
    virtual std::expected<std::string, ScreenError> app_name(std::uint32_t id) = 0;
    // The class of WM_CLASS as the window set it (Latin-1 converted to
    // UTF-8); empty when the window sets none.
    virtual std::expected<std::string, ScreenError> window_class(std::uint32_t id) = 0;
    // The full path of a process's executable.
    virtual std::expected<std::string, ScreenError> process_path(std::uint32_t pid) = 0;
    // Maps a minimized window again, leaving the focus where it is.
    virtual std::expected<void, ScreenError> show_without_activation(std::uint32_t id) = 0;
    // Asks the window manager to restore and activate the window.
    virtual std::expected<void, ScreenError> restore(std::uint32_t id) = 0;
    // Gives the window a frame (client area, border and the window
    // manager's frame extents) of `width` x `height`, keeping its top-left
    // corner: asks the window manager (_NET_MOVERESIZE_WINDOW), or the X
    // server when none runs, and waits up to `timeout` until the client area
    // has the size. Fails when the window is gone, when its size hints or
    // its frame rule the size out, or when it has not taken the size in time.
    virtual std::expected<FrameResize, ScreenError> resize_frame(
        std::uint32_t id, std::uint32_t width, std::uint32_t height,
        std::chrono::milliseconds timeout) = 0;
    // The window that has the focus now (_NET_ACTIVE_WINDOW); nullopt when
    // the window manager names none.
    virtual std::expected<std::optional<std::uint32_t>, ScreenError> active_window() = 0;
    // This process: its windows are never capture targets.
    virtual std::uint32_t own_process_id() const = 0;
};

// The windows of $DISPLAY (read again by every call).
WindowSystem& system_windows();

// The windows of a named X display (":5").
std::unique_ptr<WindowSystem> open_window_system(std::string display_name);

}  // namespace quillex::platform
