/*
 * Finds the app name and title of the window a capture came from. A session is first reduced to a
 * snapshot, which is then matched against the selected rectangle; the foreground lookup asks the
 * window system directly instead. Both routes end in the same name check, and every doubt or
 * failure gives an empty result rather than an error.
 */
#include "app/capture/capture_source.hpp"

#include <algorithm>
#include <cstdint>

#include "shared/text/text.hpp"

namespace quillex::capture {
namespace {

std::uint64_t overlap(const Rect& a, const Rect& b) {
    const std::uint64_t left = std::max(a.x, b.x);
    const std::uint64_t top = std::max(a.y, b.y);
    // Widened before adding, so edges near the 32-bit limit do not wrap.
    const std::uint64_t right =
        std::min<std::uint64_t>(std::uint64_t{a.x} + a.width, std::uint64_t{b.x} + b.width);
    const std::uint64_t bottom =
        std::min<std::uint64_t>(std::uint64_t{a.y} + a.height, std::uint64_t{b.y} + b.height);
    // Compared before subtracting, since unsigned differences of disjoint rectangles would wrap;
    // touching edges count as 0.
    return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

bool holds(const Rect& r, double x, double y) {
    return x >= r.x && y >= r.y && x < double(r.x) + r.width && y < double(r.y) + r.height;
}

std::optional<SourceWindowName> named(const WindowSource& w) {
    return source_window_name(w.app_name, w.title);
}

}  // namespace

std::optional<SourceWindowName> source_window_name(std::string_view app_name,
                                                   std::string_view title) {
    SourceWindowName name{std::string(text::trim_white_space(app_name)),
                          std::string(text::trim_white_space(title))};
    // Checked after trimming, so a blank app name counts as none. An empty title is accepted.
    if (name.app_name.empty()) return std::nullopt;
    return name;
}

SourceSnapshot source_snapshot(const CaptureSession& session) {
    return {session.action, session.window_selection.has_value(), session.window_sources};
}

std::optional<SourceWindowName> capture_source_window(const SourceSnapshot& snapshot,
                                                      const std::optional<Rect>& selection) {
    const CaptureAction a = snapshot.action;
    if (a != CaptureAction::region && a != CaptureAction::repeat_area &&
        a != CaptureAction::active_window)
        return std::nullopt;
    // An empty selection must stop here: with area 0 the half-overlap test below would always
    // hold.
    if (snapshot.window_selected || !selection || selection->width == 0 || selection->height == 0)
        return std::nullopt;
    const Rect& s = *selection;
    // Exact matches are tried over the whole list first, so one further down beats a merely
    // overlapping window. A nameless match does not end the search.
    for (const WindowSource& w : snapshot.windows)
        if (w.area == s)
            if (auto name = named(w)) return name;
    const double cx = s.x + s.width / 2.0;
    const double cy = s.y + s.height / 2.0;
    const std::uint64_t area = std::uint64_t{s.width} * s.height;
    // The window must hold the centre and cover at least half of the selection: of 10000 pixels,
    // 5000 suffice. List order decides between several.
    for (const WindowSource& w : snapshot.windows)
        if (holds(w.area, cx, cy) && overlap(w.area, s) * 2 >= area)
            if (auto name = named(w)) return name;
    return std::nullopt;
}

std::optional<SourceWindowName> foreground_source_window(platform::WindowSystem& windows) {
    auto active = windows.active_window();
    if (!active || !*active) return std::nullopt;
    auto described = windows.describe(**active);
    // The app's own windows are never reported as a source.
    if (!described || !*described || (*described)->pid == windows.own_process_id())
        return std::nullopt;
    auto app_name = windows.app_name(**active);
    if (!app_name) return std::nullopt;
    auto title = windows.title(**active);
    // A failed title lookup still yields a name, with an empty title.
    return source_window_name(*app_name, title ? std::string_view(*title) : std::string_view());
}

}  // namespace quillex::capture
