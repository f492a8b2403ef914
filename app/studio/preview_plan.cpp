/*
 * Lays the preview out as one flat byte buffer: a header of doubles, then the camera window of
 * every frame, then, with a cursor layer, the cursor of every frame. The buffer is sized up front
 * and filled through a moving write pointer, so the size formula and the writes have to change
 * together.
 */
#include "app/studio/preview_plan.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace quillex::studio {
namespace {

constexpr double kPlanRate = 30;

static_assert(std::endian::native == std::endian::little, "the plan is written little-endian");

// Copies the raw bytes and returns the position after them, so calls chain without alignment
// concerns.
template <class T>
std::uint8_t* put(std::uint8_t* at, T v) {
    std::memcpy(at, &v, sizeof v);
    return at + sizeof v;
}

float rounded(double v) { return static_cast<float>(std::round(v * 1000) / 1000); }

}  // namespace

std::uint64_t preview_frame_count(double covered) {
    // Written as a negated comparison so that NaN is caught too.
    if (!(covered > 0) || !std::isfinite(covered)) return 1;
    // The clamp comes before the conversion to an integer, which a value such as 1e300 would
    // overflow.
    const double frames = std::floor(std::min(covered, 1'000'000.0) * kPlanRate) + 1;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(frames), kPreviewMaxFrames);
}

std::vector<std::uint8_t> studio_preview_plan(const ComposeInput& in, double covered) {
    const std::uint64_t n = preview_frame_count(covered);
    const bool with_cursor = in.cursor.has_value();
    // 88 is eleven doubles; a frame takes four floats, or seven with a cursor.
    std::vector<std::uint8_t> plan(88 + n * (with_cursor ? 28 : 16));
    const CanvasLayout& l = in.layout;
    std::uint8_t* at = plan.data();
    for (double v : {kPlanRate, l.canvas_width, l.canvas_height, l.content_x, l.content_y,
                     l.content_width, l.content_height, double(l.output_width),
                     double(l.output_height), double(n), with_cursor ? 1.0 : 0.0})
        at = put(at, v);

    // Times only grow, so the camera steps forward from where it stands.
    ZoomCurve camera(l.canvas_width, l.canvas_height, in.mapping, in.project.zoom,
                     in.project.zoom_motion == ZoomMotion::light, in.moves);
    for (std::uint64_t i = 0; i < n; ++i) {
        const ZoomWindow w = camera.window_at(double(i) / kPlanRate);
        for (double v : {w.x, w.y, w.width, w.height}) at = put(at, rounded(v));
    }
    if (!with_cursor) return plan;
    std::optional<PointerState> pointer;
    if (!in.moves.empty()) pointer.emplace(in.moves, in.clicks, in.project.cursor);
    // Marks a frame without a cursor position.
    const float none = std::bit_cast<float>(std::uint32_t{0x7FC00000});
    for (std::uint64_t i = 0; i < n; ++i) {
        std::optional<PointerState::At> c;
        if (pointer) c = pointer->cursor_at(double(i) / kPlanRate);
        at = put(at, c ? float(c->x) : none);
        at = put(at, c ? float(c->y) : none);
        at = put(at, c ? float(c->opacity) : none);
    }
    return plan;
}

}  // namespace quillex::studio
