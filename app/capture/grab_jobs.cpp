/*
 * Grabs screen pixels and builds the CaptureSession that describes them. capture_screens_blocking
 * does so in one step for a single monitor. The whole desktop takes two: grab_desktop_job collects
 * pixels, monitor and window areas and the cursor into a DesktopGrab, and
 * build_desktop_session_job later joins that grab with the caller's choices. Both paths prepare
 * the cursor through prepare_capture_cursor while the image is still at hand, and move the image
 * into shared const ownership as their last step. Failures come back as text in std::expected.
 */
#include "app/capture/grab_jobs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/capture/desktop_snapshot.hpp"
#include "app/capture/screen_grab.hpp"
#include "shared/image/limits.hpp"

namespace quillex::capture {
namespace {

// Each three bytes become four digits of 6 bits, and a short last group is padded with '='. The
// single byte 0x4D gives "TQ==", and empty input gives an empty string.
std::string base64_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out.push_back(digits[(v >> shift) & 63]);
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        // The leftover bytes take the same high positions as in a full group, and the second is
        // read only if it exists.
        const std::uint32_t v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out.push_back(digits[(v >> 18) & 63]);
        out.push_back(digits[(v >> 12) & 63]);
        out.push_back(rest == 2 ? digits[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

bool positive_finite(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

// Halves round away from zero, so 2.5 gives 3. Zero, negative values and NaN give 0, and anything
// too large, infinity included, gives the maximum.
std::uint32_t round_to_u32(double value) {
    if (!(value > 0)) return 0;  // also NaN
    const double r = std::round(value);
    // Must come before the cast, since converting a double outside the range of the target type is
    // undefined behaviour.
    if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

// Returns nothing when there is no overlay to show or its PNG cannot be encoded. The position is
// that of the hot spot, not the sprite's corner: a corner at 100 with a hot spot of 3.5 gives x =
// 104, while hot_x keeps 3.5 so that the corner can be found again.
std::optional<CaptureCursor> prepare_capture_cursor(const SystemCursor& cursor,
                                                    const image::Image& screenshot, double origin_x,
                                                    double origin_y, double scale) {
    auto overlay = capture_cursor_overlay(cursor, screenshot, origin_x, origin_y, scale);
    if (!overlay) return std::nullopt;
    CaptureCursor out;
    // The hot spot rounded, and its exact offset from the sprite's corner.
    out.x = static_cast<std::int64_t>(std::round(static_cast<double>(overlay->x) + overlay->hot_x));
    out.y = static_cast<std::int64_t>(std::round(static_cast<double>(overlay->y) + overlay->hot_y));
    out.hot_x = overlay->hot_x;
    out.hot_y = overlay->hot_y;
    out.scale = 1.0;
    out.density = scale;
    out.fixed = overlay->inverted;
    // A sprite without pixels skips the encoding, and the cursor is returned with its data_url not
    // set here.
    if (overlay->image.width > 0 && overlay->image.height > 0) {
        auto png = image::encode_png(image::view_of(overlay->image),
                                     {1, image::PngFilter::Adaptive, false});
        if (!png) return std::nullopt;
        out.data_url = "data:image/png;base64," + base64_encode(*png);
    }
    return out;
}

std::expected<CaptureSession, std::string> capture_screens_blocking(
    platform::ScreenCapture& screen, const platform::Clock& clock,
    const ScreenGrabRequest& request) {
    auto listed = screen.monitors();
    if (!listed) return std::unexpected(screen_error_text(listed.error()));
    // Points into `listed`, which therefore has to live as long as `chosen` is used. A monitor
    // whose origin matches the request exactly wins; the one under the pointer is only the
    // fallback.
    const platform::Monitor* chosen = nullptr;
    for (const auto& m : *listed) {
        if (m.x == request.monitor_origin.first && m.y == request.monitor_origin.second) {
            chosen = &m;
            break;
        }
    }
    if (chosen == nullptr) {
        const auto [px, py] = request.pointer;
        for (const auto& m : *listed) {
            // The right and bottom edges are excluded, so side-by-side monitors never both claim a
            // point: with x = 0 and a width of 1920, 1919.5 is inside and 1920 belongs to the
            // neighbour.
            if (m.x <= px && px < static_cast<double>(m.x) + m.width && m.y <= py &&
                py < static_cast<double>(m.y) + m.height) {
                chosen = &m;
                break;
            }
        }
    }
    if (chosen == nullptr) return std::unexpected(i18n::interface_text(kActiveScreenMissing));

    const platform::SystemTime captured_at = clock.now();
    auto grabbed = gdi_capture_screen_rect(screen, chosen->x, chosen->y,
                                           static_cast<std::int32_t>(chosen->width),
                                           static_cast<std::int32_t>(chosen->height));
    if (!grabbed) return std::unexpected(grabbed.error());

    CaptureSession session;
    if (request.cursor) {
        session.cursor =
            prepare_capture_cursor(*request.cursor, *grabbed, request.monitor_origin.first,
                                   request.monitor_origin.second, 1.0);
    }
    session.source = CaptureSource{"monitor", chosen->name, chosen->id};
    session.captured_at = captured_at;
    session.id = session_id_for(clock.now());
    session.action = request.action;
    // An unusable factor leaves point_scales as it was, though scale_factor below still takes the
    // raw value.
    if (positive_finite(request.scale_factor)) session.point_scales = {request.scale_factor};
    session.scale_factor = request.scale_factor;
    session.width = grabbed->width;
    session.height = grabbed->height;
    session.map_origin_x = chosen->x;
    session.map_origin_y = chosen->y;
    // Desktop units per image pixel: a monitor 1920 wide grabbed as 1920 pixels gives 1.0.
    session.map_scale_x = static_cast<double>(chosen->width) / grabbed->width;
    session.map_scale_y = static_cast<double>(chosen->height) / grabbed->height;
    session.target = {request.monitor_origin.first, request.monitor_origin.second, grabbed->width,
                      grabbed->height};
    session.skip_background = request.skip_background;
    session.preview_only = request.preview_only;
    // Comes last because the cursor, the sizes and the map scales above all read the image.
    session.image = std::make_shared<const image::Image>(std::move(*grabbed));
    return session;
}

std::expected<DesktopGrab, std::string> grab_desktop_job(platform::ScreenCapture& screen,
                                                         platform::WindowSystem* windows,
                                                         const platform::Clock& clock,
                                                         const std::optional<SystemCursor>& cursor,
                                                         bool want_layout) {
    DesktopGrab grab;
    grab.captured_at = clock.now();
    auto desktop = virtual_desktop_with_pixels(screen);
    if (!desktop) return std::unexpected(desktop.error());
    // Refers into `desktop`, so that must outlive it. Only the pixels are moved out below, which
    // leaves the bounds usable to the end.
    const DesktopBounds& bounds = desktop->bounds;
    // The pointer travels to the overlay as a sprite, not drawn in.
    auto snapshot =
        grab_desktop(bounds,
                     [&screen](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
                         return gdi_capture_screen_rect(screen, x, y, w, h);
                     },
                     {GapFill::opaque_black, std::nullopt, &screen, std::move(desktop->pixels)});
    if (!snapshot) return std::unexpected(snapshot.error());
    const DesktopLayout& layout = snapshot->layout;
    const double scale = layout.coordinate_scale;
    grab.desktop = {bounds.origin_x, bounds.origin_y, bounds.width, bounds.height};
    grab.coordinate_scale = scale;
    grab.monitor_areas = layout.image_rects();
    grab.point_scales = std::move(snapshot->scale_factors);
    for (const LayoutMonitor& m : layout.monitors)
        grab.monitor_entries.push_back({m.name, m.image_rect, m.id});
    // The layout is handed on only if every monitor has a usable scale. Two monitors with one
    // known scale, or a scale of 0, leave grab.layout unset, but the grab still succeeds.
    const bool scales_known = grab.point_scales.size() == layout.monitors.size();
    if (want_layout && scales_known &&
        std::all_of(grab.point_scales.begin(), grab.point_scales.end(), positive_finite))
        grab.layout = layout;
    // Has to precede the window loop and the cursor, which both use grab.image.
    grab.image = std::move(snapshot->image);
    if (windows != nullptr) {
        // A window list that cannot be read costs the snapping; the caller
        // decides what more it costs.
        auto listed = list_capturable_windows(*windows, true, false);
        if (!listed) grab.window_list_error = std::move(listed.error());
        for (const WindowRecord& w : listed ? *listed : std::vector<WindowRecord>{}) {
            // Window rectangles are turned from desktop coordinates into image pixels and cut to
            // the image. Those with no area left are skipped for both lists, so window_areas and
            // window_sources keep matching indexes.
            const Rect area = image::clamp_edges(
                image::desktop_to_image(w.x, w.y, w.width, w.height, layout.mapping()),
                grab.image.width, grab.image.height);
            if (area.width <= 0 || area.height <= 0) continue;
            grab.window_areas.push_back(area);
            grab.window_sources.push_back({area, w.app_name, w.title, w.id});
        }
    }
    // A cursor that cannot be prepared leaves grab.cursor empty and does not fail the job.
    if (cursor)
        grab.cursor =
            prepare_capture_cursor(*cursor, grab.image, bounds.origin_x, bounds.origin_y, scale);
    return grab;
}

std::expected<CaptureSession, std::string> build_desktop_session_job(
    DesktopGrab grab, const DesktopSessionChoices& choices) {
    // The overlay must cover exactly the rectangle that was grabbed; a difference in position or
    // size ends the job before a session is built.
    if (choices.overlay != grab.desktop)
        return std::unexpected(i18n::interface_text(kDesktopWindowMisaligned));
    CaptureSession session;
    session.monitors = grab.monitor_areas;
    for (const Rect& r : grab.window_areas)
        if (r.width > 0 && r.height > 0) session.windows.push_back(r);
    session.window_sources = std::move(grab.window_sources);
    session.id = session_id_for(grab.captured_at);
    session.captured_at = grab.captured_at;
    session.action = choices.action;
    session.selection_only = choices.selection_only || is_selection_only_action(choices.action);
    session.active_monitor = choices.active_monitor;
    if (choices.active_monitor) {
        // Scales the pointer into image pixels: (100, 50) at a coordinate scale of 1.5 becomes
        // (150, 75).
        session.initial_pointer = std::pair{choices.pointer.first * grab.coordinate_scale,
                                            choices.pointer.second * grab.coordinate_scale};
    }
    session.map_origin_x = grab.desktop.x;
    session.map_origin_y = grab.desktop.y;
    // The inverse of the coordinate scale, leading from image pixels back to desktop units: at
    // 1.5, pixel 150 lies 100 units from the origin.
    session.map_scale_x = 1.0 / grab.coordinate_scale;
    session.map_scale_y = 1.0 / grab.coordinate_scale;
    session.target = grab.desktop;
    session.desktop_geometry = PixelSize{grab.desktop.width, grab.desktop.height};
    session.width = grab.image.width;
    session.height = grab.image.height;
    session.point_scales = std::move(grab.point_scales);
    session.layout = std::move(grab.layout);
    session.cursor = std::move(grab.cursor);
    session.scale_factor = choices.scale_factor;
    session.preview_only = choices.preview_only;
    session.skip_background = choices.skip_background;
    for (const MonitorEntry& m : grab.monitor_entries)
        session.monitor_sources.emplace_back(m.area, CaptureSource{"monitor", m.name, m.id});
    // The first monitor entry stands as the source of the whole session, while monitor_sources
    // keeps one per area.
    if (!grab.monitor_entries.empty()) {
        session.source = CaptureSource{"monitor", grab.monitor_entries.front().name,
                                       grab.monitor_entries.front().id};
    }
    // The width and height were read above, before this move empties grab.image.
    session.image = std::make_shared<const image::Image>(std::move(grab.image));
    return session;
}

}  // namespace quillex::capture
