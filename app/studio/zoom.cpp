/*
 * Computes which part of the canvas the zoom camera shows at a given time, and makes zoom segments
 * from clicks. ZoomCurve keeps a spring state on a fixed grid of steps; window_at advances it to
 * the last grid point before the asked time, and step picks the target from the active segment,
 * its fixed focus or the pointer. Scale and focus then move towards that target by spring, and
 * window_of turns them into a rectangle inside the canvas. auto_zoom_segments is independent of
 * that state and yields segments in time order, as ZoomCurve needs them.
 */
#include "app/studio/zoom.hpp"

#include <algorithm>
#include <cmath>

namespace quillex::studio {
namespace {

constexpr double kStep = 1.0 / 120.0;
constexpr double kTimeLimit = 1'000'000;

double axis(double x, double source, double origin, double region, double content_start,
            double content_size) {
    // From normalised position to source pixels, then from the region to the content. With x 0.5,
    // source 1920, origin 480, region 960 and content 800 wide from 100: (960 - 480) * 800 / 960 =
    // 400, so 500. An empty region gives the content's middle instead of a division by zero.
    const double offset =
        region > 0 ? (x * source - origin) * content_size / region : content_size / 2;
    return std::clamp(content_start + offset, content_start, content_start + content_size);
}

}  // namespace

std::pair<double, double> spring(double value, double velocity, double target, double omega,
                                 double dt) {
    // The exact solution for a fixed target, not an approximation, so dt may be of any length: one
    // long step ends where many short ones would, apart from rounding.
    const double d = value - target;
    const double k = std::exp(-omega * dt);
    const double push = velocity + omega * d;
    return {(d + push * dt) * k + target, (velocity - push * omega * dt) * k};
}

CanvasPoint map_to_canvas(const PointerMapping& m, double x, double y) {
    return {axis(x, m.source_width, m.origin_x, m.region_width, m.content_x, m.content_width),
            axis(y, m.source_height, m.origin_y, m.region_height, m.content_y, m.content_height)};
}

ZoomCurve::ZoomCurve(double canvas_width, double canvas_height, const PointerMapping& mapping,
                     std::vector<ZoomSegment> segments, bool light,
                     std::span<const PointerSample> moves)
    : width_(canvas_width),
      height_(canvas_height),
      mapping_(mapping),
      segments_(std::move(segments)),
      light_(light) {
    // Positions somewhat outside 0 to 1 are kept, as map_to_canvas clamps them; non-finite ones
    // would break the sorting or the interpolation.
    for (const PointerSample& s : moves)
        if (std::isfinite(s.t) && std::isfinite(s.x) && std::isfinite(s.y) && std::abs(s.x) <= 4 &&
            std::abs(s.y) <= 4)
            samples_.push_back(s);
    // Stable, so samples at the same time keep their order and the later one can win in
    // pointer_at.
    std::stable_sort(samples_.begin(), samples_.end(),
                     [](const PointerSample& a, const PointerSample& b) { return a.t < b.t; });
    double end = 0;
    for (const ZoomSegment& s : segments_)
        if (std::isfinite(s.end)) end = std::max(end, s.end);
    end = std::min(end, kTimeLimit);
    // The steps needed to reach the last segment's end; the loop below makes up for a division
    // that rounded down. From there on the target no longer changes, so window_at covers the
    // remaining time in one step.
    auto n = static_cast<std::uint64_t>(std::ceil(end / kStep));
    while (end > static_cast<double>(n) * kStep) ++n;
    step_limit_ = n;
    state_ = initial();
}

SpringState ZoomCurve::initial() const {
    SpringState s;
    s.focus_x = width_ / 2;
    s.focus_y = height_ / 2;
    return s;
}

ZoomWindow ZoomCurve::window_of(double scale, double fx, double fy) const {
    // A scale below 1 would make the window larger than the canvas and turn the clamp limits below
    // around.
    const double s = std::max(scale, 1.0);
    ZoomWindow w;
    w.width = width_ / s;
    w.height = height_ / s;
    // Near an edge the window stops instead of leaving the canvas: width 1920, scale 2 and focus
    // 100 would give -380, so x is 0.
    w.x = std::clamp(fx - w.width / 2, 0.0, width_ - w.width);
    w.y = std::clamp(fy - w.height / 2, 0.0, height_ - w.height);
    return w;
}

CanvasPoint ZoomCurve::pointer_at(double t) const {
    if (samples_.empty())
        return {mapping_.content_x + mapping_.content_width / 2,
                mapping_.content_y + mapping_.content_height / 2};
    double x, y;
    // At the first sample's own time the samples around t decide, so that of
    // two samples at one time the later one counts.
    if (t < samples_.front().t) {
        x = samples_.front().x;
        y = samples_.front().y;
    } else if (t >= samples_.back().t) {
        x = samples_.back().x;
        y = samples_.back().y;
    } else {
        // The branches above leave t between the first and last sample, so there is a sample on
        // both sides. With samples at 1, 1 and 2 and t = 1, a is the second one and f is 0.
        auto after = std::upper_bound(samples_.begin(), samples_.end(), t,
                                      [](double v, const PointerSample& s) { return v < s.t; });
        const PointerSample& b = *after;
        const PointerSample& a = *(after - 1);
        if (b.t == a.t) {
            x = b.x;
            y = b.y;
        } else {
            const double f = (t - a.t) / (b.t - a.t);
            x = a.x + (b.x - a.x) * f;
            y = a.y + (b.y - a.y) * f;
        }
    }
    return map_to_canvas(mapping_, x, y);
}

SpringState ZoomCurve::step(double dt) const {
    SpringState next = state_;
    const double now = static_cast<double>(state_.step) * kStep;
    double target_scale = 1;
    double tx = width_ / 2, ty = height_ / 2;
    // Finds the last segment that starts at or before now, so segments_ must be sorted by start.
    // Earlier segments are not considered, even if they would still be running.
    auto after = std::upper_bound(segments_.begin(), segments_.end(), now,
                                  [](double v, const ZoomSegment& s) { return v < s.start; });
    bool active = false;
    if (after != segments_.begin()) {
        const std::size_t index = static_cast<std::size_t>(after - segments_.begin()) - 1;
        const ZoomSegment& seg = segments_[index];
        if (now < seg.end) {
            active = true;
            // Light mode keeps half of the zoom: a scale of 2 becomes 1.5.
            target_scale = light_ ? (seg.scale - 1) * 0.5 + 1 : seg.scale;
            if (!std::isfinite(target_scale)) target_scale = 1;
            const bool follows = !seg.focus.has_value();
            CanvasPoint target;
            if (seg.focus) {
                target = map_to_canvas(mapping_, seg.focus->first, seg.focus->second);
            } else {
                target = pointer_at(now);
                // While the pointer stays in the middle half of the current window, that axis
                // keeps its old target, so small movements do not shake the camera. A window from
                // 480 with width 960 holds for x from 720 to 1200. The following flag matters at
                // the very start: segment is 0 by then without any target having been set.
                if (state_.following && state_.segment == index) {
                    const ZoomWindow w = window_of(state_.scale, state_.focus_x, state_.focus_y);
                    if (target.x >= w.x + 0.25 * w.width && target.x <= w.x + 0.75 * w.width)
                        target.x = state_.target_x;
                    if (target.y >= w.y + 0.25 * w.height && target.y <= w.y + 0.75 * w.height)
                        target.y = state_.target_y;
                }
            }
            if (!std::isfinite(target.x) || !std::isfinite(target.y))
                target = {width_ / 2, height_ / 2};
            tx = target.x;
            ty = target.y;
            next.target_x = tx;
            next.target_y = ty;
            next.segment = index;
            next.following = follows;
        }
    }
    // Outside a segment the targets are scale 1 and the canvas centre, so the camera springs back
    // to the full view.
    if (!active) next.following = false;
    // Starting at rest, after half a second about 6% of the way is left at 9 and about 29% at 5.
    const double omega = light_ ? 5 : 9;
    std::tie(next.scale, next.scale_velocity) =
        spring(state_.scale, state_.scale_velocity, target_scale, omega, dt);
    std::tie(next.focus_x, next.focus_x_velocity) =
        spring(state_.focus_x, state_.focus_x_velocity, tx, omega, dt);
    std::tie(next.focus_y, next.focus_y_velocity) =
        spring(state_.focus_y, state_.focus_y_velocity, ty, omega, dt);
    next.step = state_.step + 1;
    return next;
}

ZoomWindow ZoomCurve::window_at(double t) {
    if (!std::isfinite(t)) t = 0;
    t = std::clamp(t, 0.0, kTimeLimit);
    const auto n = std::min(static_cast<std::uint64_t>(std::floor(t / kStep)), step_limit_);
    // The spring cannot run backwards, so an earlier time starts again from the initial state.
    if (n < state_.step) state_ = initial();
    while (state_.step < n) state_ = step(kStep);
    const double rest = t - static_cast<double>(n) * kStep;
    if (rest > 0) {
        // The part step is not stored. Keeping it would move the state off the grid and make later
        // answers depend on which times were asked before.
        const SpringState exact = step(rest);
        return window_of(exact.scale, exact.focus_x, exact.focus_y);
    }
    return window_of(state_.scale, state_.focus_x, state_.focus_y);
}

std::vector<ZoomSegment> auto_zoom_segments(std::span<const Click> clicks, std::uint32_t width,
                                            std::uint32_t height, double duration, double scale) {
    std::vector<ZoomSegment> out;
    const double w = width, h = height;
    const double diagonal = std::sqrt(w * w + h * h);
    if (!std::isfinite(duration)) return out;
    // Segments end at least 0.3 s before the recording does.
    const double limit = std::min(duration, kTimeLimit) - 0.3;
    if (limit <= 0) return out;
    std::vector<Click> kept;
    for (const Click& c : clicks)
        if (std::isfinite(c.t) && std::isfinite(c.x) && std::isfinite(c.y) && c.x >= 0 &&
            c.x <= 1 && c.y >= 0 && c.y <= 1 && c.t >= 0 && c.t < duration - 1)
            kept.push_back(c);
    if (kept.empty()) return out;
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Click& a, const Click& b) { return a.t < b.t; });
    struct Cluster {
        double first, last;
    };
    std::vector<Cluster> clusters;
    Click anchor = kept.front();
    clusters.push_back({kept.front().t, kept.front().t});
    for (std::size_t i = 1; i < kept.size(); ++i) {
        const Click& c = kept[i];
        const double dx = (c.x - anchor.x) * w, dy = (c.y - anchor.y) * h;
        // The pause is measured from the previous click but the distance from the cluster's first,
        // so a slow drift still ends a cluster. At 1920 by 1080 the distance limit is about 771
        // pixels.
        if (c.t - kept[i - 1].t > 3 || std::sqrt(dx * dx + dy * dy) > 0.35 * diagonal) {
            anchor = c;
            clusters.push_back({c.t, c.t});
        } else {
            clusters.back().last = c.t;
        }
    }
    for (const Cluster& cluster : clusters) {
        // A single click at 5 s in a long recording gives 4.4 to 6.6.
        const double end = std::min(cluster.last + 1.6, limit);
        const double start = std::max(cluster.first - 0.6, 0.0);
        if (end - start < 1) continue;
        // Short gaps are closed so the camera does not zoom out and straight back in: clicks at 5
        // and 8.1 s give 4.4 to 6.6 and 7.5 to 9.7, which become 4.4 to 9.7.
        if (!out.empty() && start - out.back().end < 1) {
            out.back().end = std::max(out.back().end, end);
        } else {
            ZoomSegment s;
            s.start = start;
            s.end = end;
            s.scale = scale;
            s.auto_made = true;
            out.push_back(s);
        }
    }
    // The list is in time order, so the earliest segments are the ones kept.
    if (out.size() > 2048) out.resize(2048);
    return out;
}

}  // namespace quillex::studio
