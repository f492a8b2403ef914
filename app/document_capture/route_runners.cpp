/*
 * Runs the routes that need no scrolling: a capture of the visible part of a window, its refusal,
 * and the opening of a file for review. The capture asks about protection first, then hides pinned
 * images, picks a monitor, grabs, and passes the image to the editor; the first step that fails
 * ends it. Access to the desktop goes through the caller's port, where some functions may be left
 * empty and the others have to be set.
 */
#include "app/document_capture/route_runners.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/document/page_watch.hpp"
#include "shared/text/text.hpp"

namespace quillex::document_capture {

FileFilter open_file_filter(OpenFileKind kind, std::string_view image_filter_name) {
    if (kind == OpenFileKind::image)
        return {std::string(image_filter_name), {"png", "jpg", "jpeg", "webp", "bmp"}};
    return {"PDF", {"pdf"}};
}

std::optional<std::string> suggested_file_name(std::optional<std::string_view> hint) {
    if (!hint) return std::nullopt;
    const std::string_view trimmed = text::trim_white_space(*hint);
    if (trimmed.empty()) return std::nullopt;
    // Either separator counts on every platform. A hint that ends in one, such as "/home/me/",
    // leaves an empty name and so no suggestion.
    const std::size_t cut = trimmed.find_last_of("/\\");
    const std::string_view name =
        text::trim_white_space(cut == std::string_view::npos ? trimmed : trimmed.substr(cut + 1));
    // The limit counts bytes, not characters: 200 pass and 201 don't.
    if (name.empty() || name == "." || name == ".." || name.size() > 200 ||
        name.find('\0') != std::string_view::npos)
        return std::nullopt;
    return std::string(name);
}

namespace {

std::int32_t round_i32(double v) {
    const double r = std::round(v);
    // Written as a negation so that NaN lands here too and becomes 0. Converting a value outside
    // the range would be undefined, so both ends are pinned first.
    if (!(r > double(std::numeric_limits<std::int32_t>::min())))
        return std::isnan(r) ? 0 : std::numeric_limits<std::int32_t>::min();
    if (r >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(r);
}

std::uint32_t round_u32_at_least_1(double v) {
    const double r = std::round(v);
    // Catches NaN as well as anything that rounds below 1.
    if (!(r >= 1)) return 1;
    if (r >= 4294967295.0) return 4294967295u;
    return std::uint32_t(r);
}

}  // namespace

std::optional<image::DesktopRect> visible_grab_rect(std::span<const MonitorRect> monitors,
                                                    const WindowBounds& t) {
    std::optional<image::DesktopRect> best;
    // Below any real area, so the first monitor with an overlap is taken.
    double best_area = -1;
    for (const MonitorRect& m : monitors) {
        const double left = std::max(m.x, t.x), top = std::max(m.y, t.y);
        const double w = std::min(m.x + m.width, t.x + t.width) - left;
        const double h = std::min(m.y + m.height, t.y + t.height) - top;
        // Tested before rounding: an overlap 0.9 px high is dropped, although it would round to 1.
        if (!(w >= 1 && h >= 1)) continue;
        // The equal sign gives a tie to the later monitor.
        if (w * h >= best_area) {
            best_area = w * h;
            best = image::DesktopRect{round_i32(left), round_i32(top), round_u32_at_least_1(w),
                                      round_u32_at_least_1(h)};
        }
    }
    return best;
}

void refuse_document_capture(const RoutePort& port, RefuseReason reason) {
    if (port.emit_refused)
        port.emit_refused(reason == RefuseReason::monitorOnly ? "monitorOnly"
                                                              : "excludedFromCapture");
    if (port.notify) port.notify(port.texts.protected_window);
}

std::expected<RouteOutcome, std::string> capture_visible_area(const RoutePort& port,
                                                              const WindowBounds& rect,
                                                              std::uint32_t window,
                                                              VisibleOnlyReason reason) {
    // Without an affinity function the answer is unknown, which doesn't refuse; the visibility
    // check below still can.
    const CaptureAffinity affinity =
        port.affinity ? port.affinity(window) : CaptureAffinity::unknown;
    if (affinity == CaptureAffinity::monitor_only) {
        refuse_document_capture(port, RefuseReason::monitorOnly);
        return RouteOutcome::refused;
    }
    if (affinity == CaptureAffinity::excluded_from_capture) {
        refuse_document_capture(port, RefuseReason::excludedFromCapture);
        return RouteOutcome::refused;
    }
    // Asks about the centre of the target: a rectangle at 10, 20 of 300 x 200 is probed at 160,
    // 120.
    switch (port.visibility(window, rect.x + rect.width * 0.5, rect.y + rect.height * 0.5)) {
        case TargetVisibility::protected_window:
            refuse_document_capture(port, RefuseReason::excludedFromCapture);
            return RouteOutcome::refused;
        case TargetVisibility::unavailable:
            if (port.notify) port.notify(port.texts.capture_failed);
            return RouteOutcome::unavailable;
        case TargetVisibility::visible:
            break;
    }
    // Held across the grab and released right after it, before the editor opens. An earlier return
    // releases it as well.
    std::shared_ptr<void> pins;
    if (port.prepare_pins) {
        auto prepared = port.prepare_pins();
        if (!prepared) return std::unexpected(prepared.error());
        pins = std::move(*prepared);
    }
    auto monitors = port.monitors();
    // The port's own error is replaced by the general capture text.
    if (!monitors) return std::unexpected(port.texts.capture_failed);
    const auto area = visible_grab_rect(*monitors, rect);
    if (!area) return std::unexpected(port.texts.nothing_visible);
    auto image = port.grab(*area);
    pins.reset();
    if (!image) return std::unexpected(image.error());
    // The notices don't stop the route, and both can appear. The image has to be examined here
    // because it is moved into the editor next.
    if (port.notify && document::looks_blacked_out(*image)) port.notify(port.texts.black_frame);
    if (port.notify && reason != VisibleOnlyReason::fallback) port.notify(port.texts.drm_notice);
    if (auto opened = port.open_editor(std::move(*image)); !opened)
        return std::unexpected(opened.error());
    return RouteOutcome::started;
}

std::expected<void, std::string> open_document_file(const RoutePort& port,
                                                    std::optional<std::string_view> hint,
                                                    OpenFileKind kind) {
    auto picked =
        port.pick_file(open_file_filter(kind, port.texts.image_filter), suggested_file_name(hint));
    if (!picked) return std::unexpected(picked.error());
    // A dismissed dialog is a success with nothing opened; only a failing dialog is an error.
    if (!*picked) return {};
    if (auto opened = port.review_open_file(**picked); !opened)
        return std::unexpected(opened.error());
    return {};
}

}  // namespace quillex::document_capture
