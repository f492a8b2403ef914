// The blocking jobs of a capture: the grab of the monitor under the pointer
// (the full-screen actions), the grab of the whole desktop with its layout,
// windows and pointer (the selection actions), and the session built from it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/capture_session.hpp"
#include "app/capture/cursor_capture.hpp"
#include "app/capture/desktop_snapshot.hpp"
#include "app/capture/window_list.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::capture {

inline constexpr i18n::TextId kActiveScreenMissing = 208;
inline constexpr i18n::TextId kDesktopWindowMisaligned = 209;

struct ScreenGrabRequest {
    CaptureAction action = CaptureAction::fullscreen_save;
    std::optional<SystemCursor> cursor;
    double scale_factor = 1.0;
    std::pair<double, double> pointer{0, 0};  // desktop pixels
    std::pair<std::int32_t, std::int32_t> monitor_origin{0, 0};
    bool skip_background = false;
    bool preview_only = false;
};

// The monitor whose origin is `monitor_origin`, else the one holding the
// pointer, grabbed into a session.
std::expected<CaptureSession, std::string> capture_screens_blocking(
    platform::ScreenCapture& screen, const platform::Clock& clock,
    const ScreenGrabRequest& request);

struct MonitorEntry {
    std::string name;
    Rect area;
    std::uint32_t id = 0;
};

struct DesktopGrab {
    platform::SystemTime captured_at{};
    image::Image image;
    platform::ScreenRect desktop;
    double coordinate_scale = 1.0;
    std::vector<Rect> monitor_areas;
    std::vector<MonitorEntry> monitor_entries;
    std::vector<double> point_scales;
    std::optional<DesktopLayout> layout;       // when every scale factor is known
    std::vector<Rect> window_areas;            // image pixels, front to back
    std::vector<WindowSource> window_sources;  // the same windows with their names
    // Why the window list could not be read; the lists above are empty then.
    std::optional<std::string> window_list_error;
    std::optional<CaptureCursor> cursor;
};

// The whole desktop; what lies outside every monitor is opaque black.
// Without a window system the window list stays empty.
std::expected<DesktopGrab, std::string> grab_desktop_job(platform::ScreenCapture& screen,
                                                         platform::WindowSystem* windows,
                                                         const platform::Clock& clock,
                                                         const std::optional<SystemCursor>& cursor,
                                                         bool want_layout);

struct DesktopSessionChoices {
    CaptureAction action = CaptureAction::region;
    std::optional<std::uint64_t> active_monitor;
    std::pair<double, double> pointer{0, 0};  // relative to the desktop rectangle
    bool selection_only = false;
    bool preview_only = false;
    bool skip_background = false;
    double scale_factor = 1.0;
    platform::ScreenRect overlay;  // the capture window's actual client area
};

std::expected<CaptureSession, std::string> build_desktop_session_job(
    DesktopGrab grab, const DesktopSessionChoices& choices);

// The pointer sprite as the overlay receives it.
std::optional<CaptureCursor> prepare_capture_cursor(const SystemCursor& cursor,
                                                    const image::Image& screenshot, double origin_x,
                                                    double origin_y, double scale);

// round(x) with halves away from zero, clamped to 0..4,294,967,295.
std::uint32_t round_to_u32(double value);

}  // namespace quillex::capture
