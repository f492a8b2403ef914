// The zoom camera: a critically damped spring, stepped 120 times a second,
// that follows the project's zoom segments over the composed canvas.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "app/studio/project.hpp"

namespace quillex::studio {

// A pointer position at a time, in normalised source coordinates.
struct PointerSample {
    double t = 0;
    double x = 0;
    double y = 0;
};

// Where normalised source coordinates land on the canvas.
struct PointerMapping {
    double origin_x = 0, origin_y = 0;
    double region_width = 0, region_height = 0;
    double content_x = 0, content_y = 0, content_width = 0, content_height = 0;
    double source_width = 0, source_height = 0;
};

struct CanvasPoint {
    double x = 0;
    double y = 0;
};

// One step of a critically damped spring: the new value and velocity.
std::pair<double, double> spring(double value, double velocity, double target, double omega,
                                 double dt);

// Clamped to the content rectangle.
CanvasPoint map_to_canvas(const PointerMapping& mapping, double x, double y);

struct ZoomWindow {
    double x = 0, y = 0, width = 0, height = 0;
};

struct SpringState {
    std::uint64_t step = 0;
    double scale = 1, scale_velocity = 0;
    double focus_x = 0, focus_x_velocity = 0;
    double focus_y = 0, focus_y_velocity = 0;
    double target_x = 0, target_y = 0;
    std::size_t segment = 0;
    bool following = false;
};

class ZoomCurve {
  public:
    ZoomCurve(double canvas_width, double canvas_height, const PointerMapping& mapping,
              std::vector<ZoomSegment> segments, bool light, std::span<const PointerSample> moves);

    // The window at time t; advances the spring (a time before the last
    // one replays from 0, so answers never depend on the query order).
    ZoomWindow window_at(double t);

    // One spring step of length dt from the current state.
    SpringState step(double dt) const;

  private:
    SpringState initial() const;
    ZoomWindow window_of(double scale, double fx, double fy) const;
    CanvasPoint pointer_at(double t) const;

    double width_, height_;
    PointerMapping mapping_;
    std::vector<ZoomSegment> segments_;
    std::vector<PointerSample> samples_;
    bool light_;
    std::uint64_t step_limit_ = 0;
    SpringState state_;
};

inline ZoomCurve zoom_curve_new(double canvas_width, double canvas_height,
                                const PointerMapping& mapping, std::vector<ZoomSegment> segments,
                                bool light, std::span<const PointerSample> moves) {
    return ZoomCurve(canvas_width, canvas_height, mapping, std::move(segments), light, moves);
}
inline ZoomWindow zoom_window_at(ZoomCurve& curve, double t) { return curve.window_at(t); }

// A click of the pointer track: time in seconds, normalised position.
struct Click {
    double t = 0;
    double x = 0;
    double y = 0;
};

// Segments that zoom in, following the pointer, wherever the user clicked.
std::vector<ZoomSegment> auto_zoom_segments(std::span<const Click> clicks, std::uint32_t width,
                                            std::uint32_t height, double duration, double scale);

}  // namespace quillex::studio
