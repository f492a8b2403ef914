/*
 * Works out the canvas around a recording and paints the backdrop that goes behind it.
 * compute_canvas_layout fixes the geometry in canvas units, where one unit is one source pixel;
 * build_plate paints that canvas at the scale chosen by plate_scale_for and adds halved copies;
 * plate_level_for then picks the copy that suits a given magnification. Painting goes in a fixed
 * order, each step blending over the last: fill or gradient, picture, inset, shadow, border. The
 * pixel work runs through par_rows, so a row body may write only to its own row.
 */
#include "app/studio/plate.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/studio/par_rows.hpp"
#include "shared/image/base64.hpp"
#include "shared/image_edit/resample.hpp"

namespace quillex::studio {
namespace {

constexpr std::array<std::array<std::string_view, 2>, 6> kGradients = {{
    {"#e0c3fc", "#8ec5fc"},
    {"#ffe29f", "#ffa99f"},
    {"#b8f1d5", "#67adca"},
    {"#2d3452", "#7d60a6"},
    {"#fae5d8", "#c8b7a6"},
    {"#f3f5f7", "#aab8c5"},
}};

// Halves go towards positive infinity, also below zero: -2.5 becomes -2, where std::round gives
// -3.
double round_half_up(double x) { return std::floor(x + 0.5); }

// Clamps before the cast, since converting a double outside the byte's range is undefined.
std::uint8_t to_byte(double x) {
    return static_cast<std::uint8_t>(std::clamp(round_half_up(x), 0.0, 255.0));
}

image::Image new_image(std::uint32_t width, std::uint32_t height) {
    image::Image out;
    out.width = width;
    out.height = height;
    out.stride = std::size_t(width) * 4;
    out.pixels.assign(out.stride * height, 255);
    return out;
}

template <class Body>
void rows(image::Image& image, Body&& body) {
    par_rows(image.height, image.width, [&](std::uint32_t y) { body(y, image.row(y)); });
}

// Any failure, from a wrong prefix to an image without pixels, gives nullopt, and build_plate then
// keeps the plain fill.
std::optional<image::Image> decode_png_data_url(const std::string& text) {
    constexpr std::string_view prefix = "data:image/png;base64,";
    if (text.size() <= 21 || !text.starts_with(prefix)) return std::nullopt;
    auto bytes = image::base64_decode(std::string_view(text).substr(prefix.size()));
    if (!bytes) return std::nullopt;
    auto decoded = image::decode_image(*bytes, image::Format::Png);
    if (!decoded || decoded->width == 0 || decoded->height == 0) return std::nullopt;
    return std::move(*decoded);
}

// Scales the picture to cover the whole canvas and centres it, so the excess is cut off on two
// sides. With a 1600 x 900 canvas, ps = 0.5 and a 400 x 300 picture, c = max(4, 3) * 0.5 = 2; the
// scaled picture is 800 x 600 on an 800 x 450 plate, and oy = -75 hides 75 rows at the top and at
// the bottom.
void draw_picture(image::Image& plate, const CanvasLayout& layout, double ps,
                  const image::Image& picture) {
    const double W = layout.canvas_width, H = layout.canvas_height;
    const double c = std::max(W / picture.width, H / picture.height) * ps;
    const auto w =
        static_cast<std::uint32_t>(std::clamp(std::round(picture.width * c), 1.0, 32768.0));
    const auto h =
        static_cast<std::uint32_t>(std::clamp(std::round(picture.height * c), 1.0, 32768.0));
    auto scaled = image_edit::resample(picture, w, h, image_edit::ResampleFilter::triangle);
    if (!scaled) return;
    const auto ox = static_cast<long long>(round_half_up((W * ps - picture.width * c) / 2));
    const auto oy = static_cast<long long>(round_half_up((H * ps - picture.height * c) / 2));
    rows(plate, [&](std::uint32_t y, std::uint8_t* row) {
        const long long sy = static_cast<long long>(y) - oy;
        if (sy < 0 || sy >= h) return;
        const std::uint8_t* src = scaled->row(static_cast<std::uint32_t>(sy));
        for (std::uint32_t x = 0; x < plate.width; ++x) {
            const long long sx = static_cast<long long>(x) - ox;
            if (sx < 0 || sx >= w) continue;
            const std::uint8_t* p = src + sx * 4;
            const unsigned a = p[3];
            // Blends by the picture's alpha, with 127 added to round to the nearest value. The
            // plate's own alpha is left at 255.
            for (int ch = 0; ch < 3; ++ch)
                row[x * 4 + ch] = static_cast<std::uint8_t>(
                    (p[ch] * a + row[x * 4 + ch] * (255 - a) + 127) / 255);
        }
    });
}

// The shadow as a stack of n + 1 rounded rectangles, layer i reaching i * blur / n beyond the
// content. a[i] is the opacity of layer i, and T[k] is the light that passes through layers k to n
// together.
struct ShadowTables {
    int n = 0;
    double blur = 0;
    std::vector<double> a;  // n + 1 layers
    std::vector<double> T;  // n + 2 entries, T[n + 1] = 1
};

ShadowTables shadow_tables(double blur, std::uint32_t shadow) {
    ShadowTables t;
    if (blur <= 0) return t;
    t.blur = blur;
    // At least 8 layers, so that a narrow blur still fades in small steps.
    t.n = static_cast<int>(std::max(blur, 8.0));
    t.a.resize(t.n + 1);
    // Opacity falls linearly to zero at the outermost layer. With blur 10 and shadow 20, n is 10
    // and a[0] = 0.02, a[5] = 0.01, a[10] = 0.
    for (int i = 0; i <= t.n; ++i) t.a[i] = (1.0 - double(i) / t.n) * (shadow / 100.0 / t.n);
    t.T.assign(t.n + 2, 1.0);
    // Runs downwards because each product builds on the one above it, starting from T[n + 1] = 1.
    for (int k = t.n; k >= 0; --k) t.T[k] = t.T[k + 1] * (1 - t.a[k]);
    return t;
}

double overlap(double lo, double hi, double a, double b) {
    return std::max(0.0, std::min(hi, b) - std::max(lo, a));
}

}  // namespace

std::array<std::uint8_t, 3> parse_hex_colour(std::string_view text) {
    return image_edit::parse_hex_colour(text);
}

// Signed distance to the edge of a rounded rectangle: negative inside, zero on the edge, positive
// outside. For a 100 x 50 rectangle at the origin with radius 10, the point (110, 25) has qx = 20
// and qy = -15, which gives 20 - 10 = 10.
double rounded_rect_sdf(double px, double py, double x, double y, double width, double height,
                        double radius) {
    const double qx = std::abs(px - (x + width / 2)) - width / 2 + radius;
    const double qy = std::abs(py - (y + height / 2)) - height / 2 + radius;
    return std::min(std::max(qx, qy), 0.0) + std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) -
           radius;
}

CanvasLayout compute_canvas_layout(std::uint32_t source_width, std::uint32_t source_height,
                                   const Look& look, std::uint32_t long_edge) {
    CanvasLayout l;
    const double sw = source_width, sh = source_height;
    const bool active = look.kind != LookKind::none;
    const double e = look.border ? 1 : 0;
    double f = 0, p = 0, b = 0, o = 0;
    if (active) {
        f = look.inset;
        p = look.padding;
        // A radius above half the shorter side would make the corner arcs overlap.
        l.corner_radius = std::min({double(look.radius), sw / 2, sh / 2});
        b = std::ceil(0.48 * look.shadow);
        o = round_half_up(0.16 * look.shadow);
    }
    // The margin must hold both the border with the shadow's reach below the content and the
    // border with padding and inset. Border on, shadow 20, padding 40 and inset 5 give e = 1, b =
    // 10, o = 3, so m = max(14, 46) = 46.
    const double m = std::max(e + b + o, p + e + f);
    double cw = sw + 2 * m, ch = sh + 2 * m;
    if (active && look.ratio != Ratio::free) {
        // Indexed by the value of Ratio, so the entries must keep the order of that enum. The zero
        // pair stands for free, which the condition above keeps away from the divisions.
        static constexpr std::array<std::array<double, 2>, 6> kUnits = {
            {{0, 0}, {1, 1}, {16, 9}, {4, 5}, {9, 16}, {191, 100}}};
        const auto [ua, ub] = kUnits[static_cast<std::size_t>(look.ratio)];
        // The smallest whole multiple of the ratio that holds the canvas, so it only ever grows.
        // 2012 x 1172 at 16:9 needs k = max(126, 131) = 131 and becomes 2096 x 1179.
        const double k = std::max(std::ceil(cw / ua), std::ceil(ch / ub));
        cw = ua * k;
        ch = ub * k;
    }
    l.canvas_width = cw;
    l.canvas_height = ch;
    l.content_width = sw;
    l.content_height = sh;
    // Balance centres the content on whole units. Without it the content stays m from the top
    // left, and the space added for the ratio falls to the right and the bottom.
    if (look.balance) {
        l.content_x = std::floor((cw - sw) / 2);
        l.content_y = std::floor((ch - sh) / 2);
    } else {
        l.content_x = m;
        l.content_y = m;
    }
    l.inset = f;
    l.border = e;
    l.shadow_blur = b;
    l.shadow_offset = o;
    const std::uint64_t icw = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(cw));
    const std::uint64_t ich = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(ch));
    const std::uint64_t M = std::max(icw, ich);
    const std::uint64_t L = std::max<std::uint64_t>(long_edge, 2);
    // The output is never larger than the canvas. Both sides are then rounded down to even
    // numbers, with 2 as the least: 2096 x 1179 gives 1280 x 720 for a long edge of 1280, and 2096
    // x 1178 without a limit.
    const std::uint64_t n = std::min(L, M);
    auto even = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(2, v & ~std::uint64_t(1)));
    };
    l.output_width = even(icw * n / M);
    l.output_height = even(ich * n / M);
    return l;
}

// Chooses plate pixels per canvas unit so that the deepest zoom still finds enough detail, but
// never more than one. A canvas 4000 wide, shown at 1000 with a zoom of 2, gives 0.5. The
// unclamped value is kept because build_plate derives the number of halved copies from it.
PlateScale plate_scale_for(const CanvasLayout& layout, const std::vector<ZoomSegment>& zoom,
                           bool light) {
    double z = 1;
    for (const ZoomSegment& s : zoom) {
        // The light variant applies half of the magnification: a scale of 3 counts as 2.
        const double scale = light ? (s.scale - 1) * 0.5 + 1 : s.scale;
        if (std::isfinite(scale)) z = std::max(z, scale);
    }
    double s = std::max(layout.output_width / layout.canvas_width,
                        layout.output_height / layout.canvas_height) *
               z;
    s = std::min(s, 1.0);
    if (!std::isfinite(s)) return {1, 1};
    return {s, std::clamp(s, 1.0 / 64, 1.0)};
}

// Finds the dominant colour of an area: averages it down to a small grid, sorts the cells into
// coarse colour bins and returns the mean of the fullest bin. The area must lie within the frame,
// as the reads are not checked against its size.
std::optional<std::array<std::uint8_t, 3>> sample_auto_colour(const image::Image& frame,
                                                              std::uint32_t ax, std::uint32_t ay,
                                                              std::uint32_t aw, std::uint32_t ah) {
    if (aw == 0 || ah == 0) return std::nullopt;
    // The longer side gets at most 32 cells, and small areas are not enlarged. 1920 x 1080 becomes
    // 32 x 18 cells of 60 x 60 pixels.
    const double q = std::min(1.0, 32.0 / std::max(aw, ah));
    const auto tw = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(round_half_up(aw * q)));
    const auto th = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(round_half_up(ah * q)));
    struct Bin {
        std::uint64_t count = 0, r = 0, g = 0, b = 0;
        std::size_t first = 0;
    };
    std::array<Bin, 512> bins{};
    std::size_t order = 0;
    for (std::uint32_t r = 0; r < th; ++r) {
        const std::uint32_t y0 = r * ah / th;
        // Every cell spans at least one row, and below at least one column, so count is never zero
        // in the division.
        const std::uint32_t y1 = std::max((r + 1) * ah / th, y0 + 1);
        for (std::uint32_t c = 0; c < tw; ++c) {
            const std::uint32_t x0 = c * aw / tw;
            const std::uint32_t x1 = std::max((c + 1) * aw / tw, x0 + 1);
            std::array<std::uint64_t, 4> sum{};
            for (std::uint32_t y = y0; y < y1; ++y) {
                const std::uint8_t* row = frame.row(ay + y);
                for (std::uint32_t x = x0; x < x1; ++x)
                    for (int ch = 0; ch < 4; ++ch) sum[ch] += row[(ax + x) * 4 + ch];
            }
            const std::uint64_t count = std::uint64_t(y1 - y0) * (x1 - x0);
            std::array<std::uint64_t, 4> px{};
            for (int ch = 0; ch < 4; ++ch) px[ch] = (sum[ch] + count / 2) / count;
            ++order;
            // Cells that are mostly transparent have no say in the colour.
            if (px[3] < 128) continue;
            // The top three bits of each channel form a 9-bit index: (200, 100, 50) gives 6, 3 and
            // 1, which is bin 409.
            Bin& bin = bins[((px[0] >> 5) << 6) | ((px[1] >> 5) << 3) | (px[2] >> 5)];
            if (bin.count == 0) bin.first = order;
            ++bin.count;
            bin.r += px[0];
            bin.g += px[1];
            bin.b += px[2];
        }
    }
    const Bin* best = nullptr;
    // Equal counts go to the bin met first in the scan, so the result does not hang on the bins'
    // numbering.
    for (const Bin& bin : bins)
        if (bin.count > 0 && (!best || bin.count > best->count ||
                              (bin.count == best->count && bin.first < best->first)))
            best = &bin;
    if (!best) return std::nullopt;
    auto mean = [&](std::uint64_t sum) { return to_byte(double(sum) / double(best->count)); };
    return std::array<std::uint8_t, 3>{mean(best->r), mean(best->g), mean(best->b)};
}

Plate build_plate(const CanvasLayout& layout, const Look& look,
                  const std::vector<ZoomSegment>& zoom, bool light, const image::Image& first_frame,
                  std::uint32_t area_x, std::uint32_t area_y, std::uint32_t area_width,
                  std::uint32_t area_height) {
    Plate plate;
    const PlateScale ps = plate_scale_for(layout, zoom, light);
    plate.scale = ps.scale;
    const double W = layout.canvas_width, H = layout.canvas_height;
    // The size of a plate pixel in canvas units, which is also the width of the soft edges below.
    const double u = 1 / ps.scale;
    image::Image level =
        new_image(static_cast<std::uint32_t>(std::max(1.0, std::ceil(W * ps.scale))),
                  static_cast<std::uint32_t>(std::max(1.0, std::ceil(H * ps.scale))));

    std::array<std::uint8_t, 3> fill{0, 0, 0};
    // For an image look the colour shows through the picture's transparent parts, or everywhere if
    // the picture cannot be decoded.
    if (look.kind == LookKind::solid || look.kind == LookKind::image)
        fill = parse_hex_colour(look.color);
    if (look.kind == LookKind::auto_) {
        auto sampled = sample_auto_colour(first_frame, area_x, area_y, area_width, area_height);
        fill = sampled ? *sampled : parse_hex_colour("#27324a");
    }
    const std::size_t gi = std::min<std::size_t>(look.gradient, 5);
    const auto g0 = parse_hex_colour(kGradients[gi][0]);
    const auto g1 = parse_hex_colour(kGradients[gi][1]);
    const bool gradient = look.kind == LookKind::gradient;
    // The gradient's direction, as the row work takes it.
    const double gdx = W / std::max(W * W + H * H, DBL_MIN);
    const double gdy = H / std::max(W * W + H * H, DBL_MIN);
    rows(level, [&](std::uint32_t y, std::uint8_t* row) {
        const double cy = (y + 0.5) * u;
        for (std::uint32_t x = 0; x < level.width; ++x) {
            std::uint8_t* p = row + x * 4;
            if (gradient) {
                const double cx = (x + 0.5) * u;
                // Projects the pixel centre onto the canvas diagonal: 0 at the top left corner, 1
                // at the bottom right, 0.5 in the middle whatever the shape of the canvas.
                const double t = std::clamp(cx * gdx + cy * gdy, 0.0, 1.0);
                for (int ch = 0; ch < 3; ++ch)
                    p[ch] = to_byte(g0[ch] + (double(g1[ch]) - g0[ch]) * t);
            } else {
                for (int ch = 0; ch < 3; ++ch) p[ch] = fill[ch];
            }
            p[3] = 255;
        }
    });

    if (look.kind == LookKind::image && look.image)
        if (auto picture = decode_png_data_url(*look.image))
            draw_picture(level, layout, ps.scale, *picture);

    const ShadowTables shadow = shadow_tables(layout.shadow_blur, look.shadow);
    const double cx0 = layout.content_x, cy0 = layout.content_y;
    const double cw = layout.content_width, chh = layout.content_height, r = layout.corner_radius;
    const double e = layout.border;
    const std::array<double, 3> border_rgb{39, 50, 74};
    rows(level, [&](std::uint32_t y, std::uint8_t* row) {
        const double Y = (y + 0.5) / ps.scale;
        for (std::uint32_t x = 0; x < level.width; ++x) {
            const double X = (x + 0.5) / ps.scale;
            std::uint8_t* p = row + x * 4;
            std::array<double, 3> v{double(p[0]), double(p[1]), double(p[2])};
            if (layout.inset > 0) {
                const double d = rounded_rect_sdf(X, Y, cx0, cy0, cw, chh, r);
                // Whitens by a quarter up to the inset distance, with a ramp one plate pixel wide.
                // A pixel centred on that edge gets half, 0.125, so 100 becomes about 119.
                const double c = std::clamp(0.5 - (d - layout.inset) / u, 0.0, 1.0) * 0.25;
                for (double& ch : v) ch += (255 - ch) * c;
            }
            if (shadow.n > 0) {
                const double d =
                    rounded_rect_sdf(X, Y, cx0, cy0 + layout.shadow_offset, cw, chh, r);
                const double b = shadow.blur;
                const int n = shadow.n;
                if (d - u / 2 < b) {
                    // Layers from hi up cover the whole pixel and come from the table in one step;
                    // those below lo do not reach it; only those between are weighed one by one.
                    // With n = 10, blur 10, u = 1 and d = 3, hi is 4 and lo is 2: T[4] is used,
                    // layer 2 adds nothing and layer 3 counts half.
                    const int hi = static_cast<int>(
                        std::min<double>(n + 1, std::max(0.0, std::ceil((d + u / 2) * n / b))));
                    const int lo = static_cast<int>(std::max(0.0, std::floor((d - u / 2) * n / b)));
                    double trans = shadow.T[hi];
                    for (int i = lo; i < hi; ++i)
                        trans *= 1 - std::clamp(0.5 - (d - i * b / n) / u, 0.0, 1.0) * shadow.a[i];
                    for (double& ch : v) ch *= trans;
                }
            }
            if (e > 0) {
                const double ws = overlap(X - u / 2, X + u / 2, e, W - e) / u;
                const double hs = overlap(Y - u / 2, Y + u / 2, e, H - e) / u;
                // The share of the pixel that lies in the one-unit frame along the canvas edge. At
                // scale 0.5 a pixel spans two units, so a pixel on the left edge, away from the
                // corners, takes half of the border colour.
                const double f = 1 - ws * hs;
                for (int ch = 0; ch < 3; ++ch) v[ch] += (border_rgb[ch] - v[ch]) * f;
            }
            for (int ch = 0; ch < 3; ++ch) p[ch] = to_byte(v[ch]);
            p[3] = 255;
        }
    });

    plate.levels.push_back(std::move(level));
    // Plate pixels per output pixel when nothing is zoomed. Each copy halves it until it is at
    // most 2: 5 goes to 2.5 and 1.25, which makes two copies.
    double rr = ps.unclamped / std::min(layout.output_width / W, layout.output_height / H);
    while (rr > 2) {
        const image::Image& last = plate.levels.back();
        if (last.width < 2 && last.height < 2) break;
        // `last` refers into the vector that grows here. The new image is complete before
        // push_back can move the elements, and the reference is not used afterwards.
        plate.levels.push_back(half_size_level(last, 0, 0, last.width, last.height));
        rr /= 2;
    }
    return plate;
}

// Steps down while more than two level pixels would fall on one output pixel and a smaller copy
// exists. 6 units per pixel at scale 1 go through 3 to 1.5, so level 2 is returned with scale
// 0.25. The plate must have at least one level, and the returned pointer refers into it, so the
// plate must outlive the result.
PlateLevel plate_level_for(const Plate& plate, double units_per_output_pixel) {
    double k = units_per_output_pixel * plate.scale;
    std::size_t level = 0;
    while (k > 2 && level + 1 < plate.levels.size()) {
        k /= 2;
        ++level;
    }
    return {&plate.levels[level], plate.scale / std::pow(2.0, double(level))};
}

// Averages 2 x 2 blocks of the given rectangle, rounding the size up. rw and rh must be at least
// 1, since rw - 1 and rh - 1 would wrap at zero.
image::Image half_size_level(const image::Image& source, std::uint32_t rx, std::uint32_t ry,
                             std::uint32_t rw, std::uint32_t rh) {
    image::Image out = new_image(std::max<std::uint32_t>(1, (rw + 1) / 2),
                                 std::max<std::uint32_t>(1, (rh + 1) / 2));
    rows(out, [&](std::uint32_t y, std::uint8_t* row) {
        // An odd size repeats the last row or column: with 5 columns, output column 2 reads column
        // 4 twice instead of running past the rectangle.
        const std::uint32_t y0 = ry + std::min(2 * y, rh - 1),
                            y1 = ry + std::min(2 * y + 1, rh - 1);
        const std::uint8_t* a = source.row(y0);
        const std::uint8_t* b = source.row(y1);
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const std::size_t x0 = std::size_t(rx + std::min(2 * x, rw - 1)) * 4;
            const std::size_t x1 = std::size_t(rx + std::min(2 * x + 1, rw - 1)) * 4;
            for (int ch = 0; ch < 4; ++ch)
                row[x * 4 + ch] = static_cast<std::uint8_t>(
                    (a[x0 + ch] + a[x1 + ch] + b[x0 + ch] + b[x1 + ch] + 2) / 4);
        }
    });
    return out;
}

}  // namespace quillex::studio
