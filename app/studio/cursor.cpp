/*
 * Turns a recorded pointer track into the cursor of each output frame. load_pointer_render_data
 * reads the track and its shape pictures once and shares the result through a small cache guarded
 * by a mutex. PointerState works out position and opacity at a time, place_cursor combines that
 * with the current shape and the canvas mapping, and paint_cursor_pixel blends single pixels of
 * the placement. Moves and clicks are in seconds and must be sorted by time, since they are
 * searched by bisection; shape changes stay in milliseconds.
 */
#include "app/studio/cursor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <mutex>

#include "app/encoding/source_probe.hpp"
#include "app/input_tracks/track_files.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::studio {
namespace {

using Polygon = std::array<std::array<double, 2>, 7>;

// Even-odd test: a ray from the point towards larger x flips the result at each edge it crosses.
// Comparing both ends with the same strict > counts a shared vertex once and skips horizontal
// edges, so yj - yi is never zero in the division.
bool inside(const Polygon& poly, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto [xi, yi] = poly[i];
        const auto [xj, yj] = poly[j];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

constexpr std::uint64_t kCacheBytes = 67'108'864;
constexpr std::size_t kCacheEntries = 4;

struct CacheEntry {
    std::string key;
    std::shared_ptr<const PointerRenderData> data;
    std::uint64_t bytes = 0;
};

// Guards cache and cache_bytes, which must change together: cache_bytes is the sum of the entries'
// bytes.
std::mutex cache_lock;
std::list<CacheEntry> cache;  // least recently used first
std::uint64_t cache_bytes = 0;

// An estimate that covers clicks, moves and shape pixels; small parts such as the list of shape
// changes are not counted.
std::uint64_t size_estimate(const PointerRenderData& data) {
    std::uint64_t bytes = data.clicks.size() * 32 + data.moves.size() * 24;
    if (data.cursor)
        for (const auto& [id, shape] : data.cursor->shapes) bytes += shape.pixels.pixels.size();
    return bytes;
}

// Gives nullopt if the file cannot be read within the size limit or decoded as PNG; the caller
// then leaves out that shape and keeps the rest.
std::optional<image::Image> read_shape(const std::filesystem::path& file) {
    auto bytes = platform::read_file_no_follow(file, 4'194'304);
    if (!bytes) return std::nullopt;
    const image::DecodeLimits limits{512, 512, 4'194'304};
    auto decoded =
        image::decode_image({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()},
                            image::Format::Png, limits);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

}  // namespace

// Draws the arrow in code, testing pixel centres against two polygons. The inner one lies within
// the outer one and must be tested first, or the whole arrow would take the outline colour. Pixels
// outside both stay fully transparent.
CursorImage default_arrow() {
    static constexpr Polygon kInner = {
        {{3, 4}, {3, 20}, {8, 16}, {13, 26}, {14, 25}, {9, 14}, {16, 14}}};
    static constexpr Polygon kOuter = {
        {{1, 0}, {1, 24}, {7, 19}, {12, 29}, {17, 26}, {12, 16}, {21, 16}}};
    CursorImage arrow;
    arrow.hot_x = 1;
    arrow.hot_y = 0;
    image::Image& img = arrow.pixels;
    img.width = 24;
    img.height = 30;
    img.stride = 96;
    img.pixels.assign(96 * 30, 0);
    for (std::uint32_t y = 0; y < 30; ++y)
        for (std::uint32_t x = 0; x < 24; ++x) {
            std::uint8_t* p = img.row(y) + x * 4;
            const double cx = x + 0.5, cy = y + 0.5;
            if (inside(kInner, cx, cy))
                std::fill_n(p, 4, 255);
            else if (inside(kOuter, cx, cy)) {
                p[0] = p[1] = p[2] = 20;
                p[3] = 255;
            }
        }
    return arrow;
}

// Returns null both for a track that fails to read, which is logged, and for one that is absent,
// which is not. Without a cache key the data is still loaded, but again on every call.
std::shared_ptr<const PointerRenderData> load_pointer_render_data(
    const std::filesystem::path& data_folder) {
    const std::filesystem::path file = data_folder / "pointer.json";
    const std::optional<std::string> key = encoding::source_cache_key(file);
    if (key) {
        std::lock_guard lock(cache_lock);
        for (auto it = cache.begin(); it != cache.end(); ++it)
            if (it->key == *key) {
                // splice moves the entry to the recently used end without copying it, so back() is
                // the entry just found.
                cache.splice(cache.end(), cache, it);
                return cache.back().data;
            }
    }
    auto track = input_tracks::pointer_track::pointer_track_read(data_folder);
    if (!track) {
        std::fprintf(stderr, "Pointer data: %s\n", track.error().c_str());
        return nullptr;
    }
    if (!*track) return nullptr;
    auto data = std::make_shared<PointerRenderData>();
    for (const auto& m : (*track)->moves) data->moves.push_back({m.t / 1000.0, m.x, m.y});
    for (const auto& c : (*track)->clicks)
        data->clicks.push_back({c.t / 1000.0, c.x, c.y, c.button, c.state});
    // With the cursor already in the video, data->cursor stays empty.
    if (!(*track)->cursor_in_video) {
        CursorTrack cursor;
        // Goes in before the recorded shapes, so a shape with the same id replaces it. Among
        // recorded duplicates the last one wins.
        cursor.shapes.emplace("", default_arrow());
        for (const auto& shape : (*track)->shapes) {
            auto pixels = read_shape(data_folder / shape.png);
            if (!pixels) continue;
            cursor.shapes.insert_or_assign(
                shape.id, CursorImage{std::move(*pixels), shape.hot_x, shape.hot_y, shape.scale});
        }
        // These times are not divided by 1000 like those above; place_cursor converts its own time
        // to milliseconds to match.
        for (const auto& change : (*track)->shape_at)
            cursor.shape_at.emplace_back(change.t, change.id);
        data->cursor = std::move(cursor);
    }
    const std::uint64_t bytes = size_estimate(*data);
    if (key) {
        std::lock_guard lock(cache_lock);
        // The lock was not held while the files were read, so another thread may have stored the
        // same key meanwhile. Its entry is removed first to keep keys unique and the byte count
        // right.
        for (auto it = cache.begin(); it != cache.end(); ++it)
            if (it->key == *key) {
                cache_bytes -= std::min(cache_bytes, it->bytes);
                cache.erase(it);
                break;
            }
        // Data above the whole budget is returned but not cached. Otherwise the oldest entries go
        // until it fits: with 60 MiB held and 10 MiB new, until at most 54 MiB are left. Callers
        // still holding evicted data keep it alive through their shared_ptr.
        if (bytes <= kCacheBytes) {
            while (!cache.empty() &&
                   (cache.size() >= kCacheEntries || cache_bytes + bytes > kCacheBytes)) {
                cache_bytes -= std::min(cache_bytes, cache.front().bytes);
                cache.pop_front();
            }
            cache.push_back({*key, data, bytes});
            cache_bytes += bytes;
        }
    }
    return data;
}

// Computes the spring's state at every move once, so that cursor_at only has to advance from the
// nearest earlier one. springs_[i] belongs to moves_[i].t; an empty springs_ means no smoothing.
PointerState::PointerState(std::vector<PointerSample> moves, std::vector<Click> clicks,
                           const CursorSettings& settings)
    : moves_(std::move(moves)), clicks_(std::move(clicks)), settings_(settings) {
    if (settings_.smoothing == Smoothing::off || moves_.empty()) return;
    const double omega = settings_.smoothing == Smoothing::low ? 30 : 18;
    springs_.push_back({moves_[0].x, 0, moves_[0].y, 0});
    for (std::size_t i = 1; i < moves_.size(); ++i) {
        // This reference is valid only until push_back, which may reallocate, so the new state is
        // built in a separate object.
        const Spring& s = springs_.back();
        const double dt = std::max(0.0, moves_[i].t - moves_[i - 1].t);
        Spring next;
        // Between two moves the spring chases the earlier sample, the last one known at that time.
        // cursor_at must use the same target and omega, or the path would break at each move.
        std::tie(next.x, next.vx) = spring(s.x, s.vx, moves_[i - 1].x, omega, dt);
        std::tie(next.y, next.vy) = spring(s.y, s.vy, moves_[i - 1].y, omega, dt);
        springs_.push_back(next);
    }
}

std::optional<PointerState::At> PointerState::cursor_at(double t) const {
    if (moves_.empty()) return std::nullopt;
    auto after = std::upper_bound(moves_.begin(), moves_.end(), t,
                                  [](double v, const PointerSample& m) { return v < m.t; });
    // The last move at or before t, or the first move when t lies before all of them.
    const std::size_t i = after == moves_.begin() ? 0 : std::size_t(after - moves_.begin()) - 1;
    const PointerSample& m = moves_[i];
    At at{m.x, m.y, 1};
    // Gaps of up to 0.04 s are interpolated, longer ones hold the last position. With x = 0.2 at
    // 1.00 s and 0.4 at 1.02 s, t = 1.005 gives f = 0.25 and x = 0.25. If smoothing is on, this
    // result survives only near a click.
    if (t >= m.t && i + 1 < moves_.size() && moves_[i + 1].t - m.t <= 0.04 &&
        moves_[i + 1].t > m.t) {
        const double f = std::clamp((t - m.t) / (moves_[i + 1].t - m.t), 0.0, 1.0);
        at.x = m.x + (moves_[i + 1].x - m.x) * f;
        at.y = m.y + (moves_[i + 1].y - m.y) * f;
    }
    auto next_click = std::lower_bound(clicks_.begin(), clicks_.end(), t,
                                       [](const Click& c, double v) { return c.t < v; });
    // A click 0.1 s ahead, as a difference of two times, can come out a few
    // units in the last place above 0.1; it still counts as near.
    const bool near_click = next_click != clicks_.end() && next_click->t - t <= 0.10000000000000023;
    // Shortly before a click the spring is bypassed, so its lag cannot show the cursor beside the
    // point clicked. In the last millisecond the click's own position is used.
    if (near_click) {
        if (std::abs(next_click->t - t) < 0.001) {
            at.x = next_click->x;
            at.y = next_click->y;
        }
    } else if (!springs_.empty()) {
        // On a move's own time too: the spring's state there, not the raw
        // sample, or the cursor jumps for that one frame.
        const double omega = settings_.smoothing == Smoothing::low ? 30 : 18;
        const double f = std::max(t - m.t, 0.0);
        const Spring& s = springs_[i];
        at.x = spring(s.x, s.vx, m.x, omega, f).first;
        at.y = spring(s.y, s.vy, m.y, omega, f).first;
    }
    const double h = settings_.hide_idle_after;
    // Fades out over 0.2 s once the last move or click is h seconds old. With h = 2 and the last
    // activity at 10 s, opacity is 0.5 at 12.1 s and 0 from 12.2 s. An upcoming click keeps the
    // cursor fully visible.
    if (h > 0 && !near_click) {
        double last = m.t;
        if (next_click != clicks_.begin()) last = std::max(last, std::prev(next_click)->t);
        at.opacity = std::clamp(1 - (t - last - h) / 0.2, 0.0, 1.0);
    }
    return at;
}

// Returns nullopt when there is nothing to draw: unknown shape, no moves, fully faded, or a
// pointer outside the visible region. The placement points into track.shapes, so the track must
// outlive it.
std::optional<CursorPlacement> place_cursor(const CursorTrack& track, const PointerState& state,
                                            const PointerMapping& mapping, double cursor_size,
                                            double t) {
    const double ms = t * 1000;
    std::string_view id;
    auto change = std::upper_bound(track.shape_at.begin(), track.shape_at.end(), ms,
                                   [](double v, const std::pair<std::uint64_t, std::string>& c) {
                                       return v < double(c.first);
                                   });
    if (change != track.shape_at.begin()) id = std::prev(change)->second;
    auto shape = track.shapes.find(id);
    if (shape == track.shapes.end()) return std::nullopt;
    auto at = state.cursor_at(t);
    if (!at || at->opacity <= 0) return std::nullopt;
    // Positions are fractions of the full source, so the crop origin is subtracted in source
    // pixels. With x = 0.1, a width of 90 and an origin of 13, dx is -4 and the cursor is hidden.
    const double dx = at->x * mapping.source_width - mapping.origin_x;
    const double dy = at->y * mapping.source_height - mapping.origin_y;
    if (dx < 0 || dx > mapping.region_width || dy < 0 || dy > mapping.region_height)
        return std::nullopt;
    const CanvasPoint p = map_to_canvas(mapping, at->x, at->y);
    CursorPlacement out;
    out.image = &shape->second;
    // A shape stored at scale 2 is drawn at half its pixel size when cursor_size is 1. The hot
    // spot offset below shrinks with it, so the tip stays on the pointer position.
    out.draw_scale = cursor_size / shape->second.scale;
    out.opacity = at->opacity;
    out.left = p.x - out.draw_scale * shape->second.hot_x;
    out.top = p.y - out.draw_scale * shape->second.hot_y;
    return out;
}

// Takes the nearest shape pixel and blends it over the colour channels, leaving the destination's
// alpha alone. c is a further weight on the cursor's opacity.
void paint_cursor_pixel(std::uint8_t* pixel, const CursorPlacement& cursor, double X, double Y,
                        double c) {
    const image::Image& img = cursor.image->pixels;
    const double fx = std::floor((X - cursor.left) / cursor.draw_scale);
    const double fy = std::floor((Y - cursor.top) / cursor.draw_scale);
    // Checked while still in double, because converting a negative value to an unsigned index
    // would be undefined.
    if (fx < 0 || fy < 0 || fx >= img.width || fy >= img.height) return;
    const std::uint8_t* src = img.row(static_cast<std::uint32_t>(fy)) + std::size_t(fx) * 4;
    const double a = c * src[3] / 255.0 * cursor.opacity;
    for (int ch = 0; ch < 3; ++ch)
        pixel[ch] = static_cast<std::uint8_t>(
            std::clamp(std::round(src[ch] * a + pixel[ch] * (1 - a)), 0.0, 255.0));
}

// Uses the same rounding as paint_cursor_pixel, so a row refused here has no pixel which that
// function would paint.
bool cursor_covers_row(const CursorPlacement& cursor, double Y) {
    const double fy = std::floor((Y - cursor.top) / cursor.draw_scale);
    return fy >= 0 && fy < cursor.image->pixels.height;
}

}  // namespace quillex::studio
