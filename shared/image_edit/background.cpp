/*
 * Turns `--background` text into a spec and draws a screenshot onto the canvas that such a spec
 * describes. Rendering settles the geometry first, checks it against the image limits, picks the
 * paint, and only then allocates the canvas and fills it by rows. A pixel is built from the bottom
 * up: paint, inset band, shadow, border, screenshot, with its colour kept unpremultiplied beside a
 * separate opacity. Rounded corners, inset and shadow use the same signed-distance formula, so
 * they follow the same size and radius. The row loop only reads shared state and writes its own
 * canvas rows, so separate ranges of rows can be drawn independently.
 */
#include "shared/image_edit/background.hpp"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <vector>

#include "shared/image/base64.hpp"
#include "shared/image/limits.hpp"
#include "shared/image_edit/parallel.hpp"
#include "shared/image_edit/resample.hpp"
#include "shared/image_edit/text_detail.hpp"

namespace quillex::image_edit {

namespace {

using Rgb = std::array<std::uint8_t, 3>;

constexpr std::string_view png_data_url_prefix = "data:image/png;base64,";
// The same colour as default_background_colour, #27324a: 0x27 is 39, 0x32 is 50 and 0x4a is 74.
constexpr Rgb border_colour = {39, 50, 74};

struct GradientStops {
    Rgb start, end;
};
// Indexed by BackgroundSpec::gradient. The 0 to 5 check in parse_background_spec, its messages and
// the clamp in render_background_frame all depend on this table having six entries.
constexpr GradientStops gradients[6] = {
    {{0xe0, 0xc3, 0xfc}, {0x8e, 0xc5, 0xfc}}, {{0xff, 0xe2, 0x9f}, {0xff, 0xa9, 0x9f}},
    {{0xb8, 0xf1, 0xd5}, {0x67, 0xad, 0xca}}, {{0x2d, 0x34, 0x52}, {0x7d, 0x60, 0xa6}},
    {{0xfa, 0xe5, 0xd8}, {0xc8, 0xb7, 0xa6}}, {{0xf3, 0xf5, 0xf7}, {0xaa, 0xb8, 0xc5}},
};

// Gives -1 for a character that is not a hex digit; is_hex_colour tests for that, so
// parse_hex_colour can combine digits without checking again.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whole-number sides, so a canvas of rw * k by rh * k has the exact ratio in whole pixels. The {0,
// 0} for `free` must not reach the caller's division, which is why render_background_frame tests
// for `free` first.
std::pair<double, double> ratio_sides(BackgroundRatio ratio) {
    switch (ratio) {
        case BackgroundRatio::square:
            return {1, 1};
        case BackgroundRatio::wide:
            return {16, 9};
        case BackgroundRatio::portrait:
            return {4, 5};
        case BackgroundRatio::tall:
            return {9, 16};
        case BackgroundRatio::og:
            return {191, 100};
        case BackgroundRatio::free:
            break;
    }
    return {0, 0};
}

// One axis of the distance to a rounded rectangle: a row computes its part
// once and each pixel only adds its column's.
double rounded_rect_axis(double p, double centre, double half, double r) {
    return std::fabs(p - centre) - half + r;
}

// Combines the two axis parts into a signed distance: negative inside, zero on the edge, positive
// outside. For a rectangle 100 wide and 20 high with radius 10, the pixel at (0, 0) has both parts
// 9.5, so the distance is sqrt(180.5) - 10, about 3.4, outside the corner. At (50, 0) the parts
// are -39.5 and 9.5, which gives -0.5, just inside the top edge.
double rounded_rect_distance(double qx, double qy, double r) {
    const double ox = std::max(qx, 0.0);
    const double oy = std::max(qy, 0.0);
    return std::min(std::max(qx, qy), 0.0) + std::sqrt(ox * ox + oy * oy) - r;
}

// The picture of an `image` background, cropped to cover the canvas and
// scaled to it; nothing when the data URL or its PNG is unusable.
std::optional<image::Image> prepared_picture(const std::optional<std::string>& url,
                                             std::uint32_t width, std::uint32_t height) {
    if (!url || url->size() < png_data_url_prefix.size() || !url->starts_with(png_data_url_prefix))
        return std::nullopt;
    auto bytes = image::base64_decode(std::string_view(*url).substr(png_data_url_prefix.size()));
    if (!bytes) return std::nullopt;
    auto picture = image::decode_png_within_limits(*bytes);
    if (!picture) return std::nullopt;
    const std::uint64_t pw = picture->width;
    const std::uint64_t ph = picture->height;
    std::uint64_t crop_w = pw, crop_h = ph, off_x = 0, off_y = 0;
    // Cross-multiplied in 64 bits to compare the two shapes without division or overflow. When the
    // canvas is relatively wider, the picture keeps its full width and loses height, otherwise the
    // reverse. A 100 x 100 picture on a 200 x 100 canvas keeps 100 columns and round(100 * 100 /
    // 200) = 50 rows, starting at row 25.
    if (std::uint64_t(width) * ph >= std::uint64_t(height) * pw) {
        crop_h = std::clamp<std::uint64_t>(
            static_cast<std::uint64_t>(std::llround(double(height) * double(pw) / width)), 1, ph);
        off_y = (ph - crop_h) / 2;
    } else {
        // The lower clamp keeps at least one column when a very narrow canvas would round the crop
        // to zero; the upper one stops rounding from reaching past the picture.
        crop_w = std::clamp<std::uint64_t>(
            static_cast<std::uint64_t>(std::llround(double(width) * double(ph) / height)), 1, pw);
        off_x = (pw - crop_w) / 2;
    }
    auto cropped =
        copy_region(*picture, static_cast<std::uint32_t>(off_x), static_cast<std::uint32_t>(off_y),
                    static_cast<std::uint32_t>(crop_w), static_cast<std::uint32_t>(crop_h));
    if (!cropped) return std::nullopt;
    auto scaled = resample(*cropped, width, height, ResampleFilter::triangle);
    if (!scaled) return std::nullopt;
    return std::move(*scaled);
}

// f(d) of the shadow: the product over the rings that cover the pixel.
class ShadowRings {
  public:
    // Ring k reaches k * blur / n_ pixels beyond the rectangle, and its opacity falls linearly
    // from strength / 100 / n_ at k = 0 to nothing at k = n_. With blur 10 and strength 20, ring 0
    // has opacity 0.02 and ring 5 has 0.01. At least 8 rings are used, so a small blur still fades
    // in steps. The caller passes a whole-number blur, so n_ and the truncated count agree.
    ShadowRings(double blur, std::uint32_t strength) : blur_(blur) {
        n_ = std::max(blur, 8.0);
        const auto count = static_cast<std::size_t>(n_);
        opacity_.resize(count + 1);
        for (std::size_t k = 0; k <= count; ++k)
            opacity_[k] = (strength / 100.0 / n_) * (1.0 - double(k) / n_);
        suffix_.assign(count + 2, 1.0);
        // Runs from the last ring down, since each product builds on the one after it. The extra
        // last entry stays 1.0 and stands for no ring at all.
        for (std::size_t k = count + 1; k-- > 0;) suffix_[k] = (1.0 - opacity_[k]) * suffix_[k + 1];
    }
    // Splits the rings by how they cover a pixel at distance d: those from hi up cover it whole
    // and come from suffix_ in one step, those below lo miss it, and only the few between need
    // their own coverage. With blur and n_ both 10 and d = 2.3, lo is 1 and hi is 3: ring 1 adds
    // nothing, ring 2 covers 0.2 of the pixel, and suffix_[3] does the rest.
    double factor(double d) const {
        const double count = n_;
        // Limited to count + 1, the last index of suffix_, and to 0 for pixels deep inside the
        // rectangle, where the product of the whole set applies.
        const double hi = std::min(count + 1, std::max(0.0, std::ceil((d + 0.5) * count / blur_)));
        const double lo = std::max(0.0, std::floor((d - 0.5) * count / blur_));
        double f = suffix_[static_cast<std::size_t>(hi)];
        for (auto k = static_cast<std::size_t>(lo); k < static_cast<std::size_t>(hi); ++k) {
            const double c = std::clamp(double(k) * blur_ / count - d + 0.5, 0.0, 1.0);
            f *= 1.0 - c * opacity_[k];
        }
        return f;
    }

  private:
    double blur_;
    // Number of ring steps, kept as a double because it is used as a divisor; rings run from 0 to
    // n_ inclusive.
    double n_;
    std::vector<double> opacity_;
    // suffix_[k] is the product of 1 - opacity_ over ring k and those after it.
    std::vector<double> suffix_;
};

// Clamps before the cast, because converting a double outside the range of the byte type is
// undefined.
std::uint8_t output_byte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

}  // namespace

bool is_hex_colour(std::string_view text) {
    return text.size() == 7 && text[0] == '#' &&
           std::all_of(text.begin() + 1, text.end(), [](char c) { return hex_digit(c) >= 0; });
}

std::array<std::uint8_t, 3> parse_hex_colour(std::string_view text) {
    if (!is_hex_colour(text)) return {0, 0, 0};
    Rgb out{};
    for (std::size_t i = 0; i < 3; ++i)
        out[i] =
            static_cast<std::uint8_t>(hex_digit(text[1 + 2 * i]) * 16 + hex_digit(text[2 + 2 * i]));
    return out;
}

// The text is trimmed and lowercased first, so keywords match in any case and a stored colour is
// in lower case. Each branch writes to the spec only after its last check, which is what leaves
// the spec unchanged on failure.
std::expected<void, std::string> parse_background_spec(std::string_view text,
                                                       BackgroundSpec& spec) {
    const std::string value = detail::lower_ascii(detail::trim_white_space(text));
    if (value == "none") {
        spec.kind = BackgroundKind::none;
        return {};
    }
    if (value == "auto") {
        spec.kind = BackgroundKind::auto_;
        return {};
    }
    if (value == "gradient") {
        spec.kind = BackgroundKind::gradient;
        spec.gradient = 0;
        return {};
    }
    if (value.starts_with("gradient:")) {
        std::string_view number = std::string_view(value).substr(9);
        if (number.starts_with('+')) number.remove_prefix(1);
        std::uint32_t index = 0;
        // The digit test turns away an empty index and "-1"; the from_chars error catches digits
        // that overflow 32 bits. So gradient:99999999999 gets the message about the form, while
        // gradient:6 gets the one about the range.
        const bool digits =
            !number.empty() &&
            std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), index);
        if (!digits || error != std::errc() || end != number.data() + number.size())
            return std::unexpected(std::string("Gradient index must be 0 to 5, e.g. gradient:0."));
        if (index > 5)
            return std::unexpected(std::string("Gradient index must be between 0 and 5."));
        spec.kind = BackgroundKind::gradient;
        spec.gradient = index;
        return {};
    }
    std::string_view colour = value;
    // The prefix is optional, so "#ffaa00" and "solid:#ffaa00" give the same result. `colour` is a
    // view into `value`, so the spec takes its own copy below.
    if (colour.starts_with("solid:")) colour.remove_prefix(6);
    if (!is_hex_colour(colour))
        return std::unexpected(std::string(
            "Use --background with none, auto, gradient[:0..5], or #RRGGBB / solid:#RRGGBB."));
    spec.kind = BackgroundKind::solid;
    spec.color = std::string(colour);
    return {};
}

std::array<std::uint8_t, 3> auto_background_colour(const image::Image& screenshot) {
    const image::Image* sample = &screenshot;
    std::optional<image::Image> scaled;
    const std::uint32_t longer = std::max(screenshot.width, screenshot.height);
    // Shrinks the longer side to 32 and keeps the shape: 800 x 600 becomes 32 x 24. The floor of 1
    // matters for thin images, as 4000 x 20 would otherwise round to a height of 0. If resampling
    // fails, the full screenshot is counted instead.
    if (longer > 32) {
        const double s = 32.0 / longer;
        const auto w = std::max<std::uint32_t>(
            1, static_cast<std::uint32_t>(std::lround(screenshot.width * s)));
        const auto h = std::max<std::uint32_t>(
            1, static_cast<std::uint32_t>(std::lround(screenshot.height * s)));
        if (auto small = resample(screenshot, w, h, ResampleFilter::triangle)) {
            // Moved out of `small`, which ends with this block, because `sample` must stay valid
            // for the loops below.
            scaled = std::move(*small);
            sample = &*scaled;
        }
    }
    struct Bin {
        std::uint64_t count = 0, r = 0, g = 0, b = 0;
        std::size_t first = 0;  // order in which the bin was met
    };
    // One bin for each combination of the top three bits of red, green and blue, 8 * 8 * 8 = 512.
    std::array<Bin, 512> bins{};
    std::size_t met = 0;
    for (std::uint32_t y = 0; y < sample->height; ++y) {
        const std::uint8_t* p = sample->row(y);
        for (std::uint32_t x = 0; x < sample->width; ++x, p += 4) {
            // Pixels less than about half opaque do not vote; if that leaves no bin filled, the
            // default colour is returned.
            if (p[3] < 128) continue;
            // (200, 0, 0) and (210, 0, 0) both have 6 as their top red bits, so they share bin 6 *
            // 64 = 384 and average to 205.
            Bin& bin = bins[std::size_t(p[0] >> 5) << 6 | std::size_t(p[1] >> 5) << 3 |
                            std::size_t(p[2] >> 5)];
            if (bin.count == 0) bin.first = met++;
            ++bin.count;
            bin.r += p[0];
            bin.g += p[1];
            bin.b += p[2];
        }
    }
    const Bin* best = nullptr;
    for (const Bin& bin : bins) {
        if (bin.count == 0) continue;
        // Bins are visited in index order, so ties need the explicit `first` comparison to go to
        // the colour met earliest in the image.
        if (best == nullptr || bin.count > best->count ||
            (bin.count == best->count && bin.first < best->first))
            best = &bin;
    }
    if (best == nullptr) return parse_hex_colour(default_background_colour);
    auto average = [&](std::uint64_t sum) {
        return output_byte(double(sum) / double(best->count));
    };
    return {average(best->r), average(best->g), average(best->b)};
}

std::expected<image::Image, std::string> render_background_frame(image::Image image,
                                                                 const BackgroundSpec& spec) {
    if (spec.kind == BackgroundKind::none && !spec.border) return image;
    const double w = image.width;
    const double h = image.height;
    const double bw = spec.border ? 1.0 : 0.0;
    // These stay zero for kind `none`, so a border-only frame ignores the spec's padding, inset,
    // radius and shadow and grows by just the border.
    double inset = 0, padding = 0, radius = 0, blur = 0, offset = 0;
    if (spec.kind != BackgroundKind::none) {
        inset = spec.inset;
        padding = spec.padding;
        // More than half the shorter side would make the corner arcs overlap, so radius 256 on a
        // 100 x 20 image becomes 10.
        radius = std::min({double(spec.radius), w / 2.0, h / 2.0});
        blur = std::ceil(0.48 * spec.shadow);
        offset = std::round(0.16 * spec.shadow);
    }
    // Wide enough for the padding with border and inset, or for the shadow at its lowest point,
    // whichever is larger. Padding 0, shadow 100 and a border give max(1, 1 + 48 + 16) = 65.
    const double margin = std::max(padding + bw + inset, bw + blur + offset);
    double canvas_w = w + 2 * margin;
    double canvas_h = h + 2 * margin;
    if (spec.kind != BackgroundKind::none && spec.ratio != BackgroundRatio::free) {
        const auto [rw, rh] = ratio_sides(spec.ratio);
        // The smallest whole multiple of the ratio that holds the canvas, so the frame only grows.
        // For 928 x 728 at 16:9, k is max(58, 81) = 81, which gives 1296 x 729.
        const double k = std::max(std::ceil(canvas_w / rw), std::ceil(canvas_h / rh));
        canvas_w = rw * k;
        canvas_h = rh * k;
    }
    const double pixel_w = std::max(1.0, std::ceil(canvas_w));
    const double pixel_h = std::max(1.0, std::ceil(canvas_h));
    // Checked in double before the casts and before memory is taken or pixels are read, so an
    // oversized spec cannot wrap a 32-bit size.
    if (pixel_w > image::max_image_side || pixel_h > image::max_image_side ||
        pixel_w * pixel_h > double(image::max_image_pixels))
        return std::unexpected(std::string(image::limit_message));
    const auto W = static_cast<std::uint32_t>(pixel_w);
    const auto H = static_cast<std::uint32_t>(pixel_h);

    double x0 = margin, y0 = margin;
    // Balanced, the screenshot sits in the middle, rounded down to a whole pixel so its pixels are
    // copied without resampling. Otherwise it stays at the margin, and the room added by a ratio
    // falls to the right and below.
    if (spec.balance) {
        x0 = std::floor((canvas_w - w) / 2.0);
        y0 = std::floor((canvas_h - h) / 2.0);
    }
    const double cx = x0 + w / 2.0;
    const double cy = y0 + h / 2.0;

    Rgb solid{0, 0, 0};
    GradientStops stops{};
    std::optional<image::Image> picture;
    switch (spec.kind) {
        case BackgroundKind::gradient: {
            // Clamped because a spec can be filled in without going through parse_background_spec.
            stops = gradients[std::min<std::uint32_t>(spec.gradient, 5)];
            break;
        }
        case BackgroundKind::solid:
            solid = parse_hex_colour(spec.color);
            break;
        case BackgroundKind::auto_:
            solid = auto_background_colour(image);
            break;
        case BackgroundKind::image:
            // The colour is needed even with a picture: it shows through transparent parts and
            // replaces a picture that cannot be used.
            solid = parse_hex_colour(spec.color);
            picture = prepared_picture(spec.image, W, H);
            break;
        case BackgroundKind::none:
            break;
    }

    auto canvas = blank_image(W, H);
    if (!canvas) return canvas;
    // Without blur, factor is not called; the 1.0 merely keeps a zero divisor out of the object.
    const ShadowRings rings(blur > 0 ? blur : 1.0, spec.shadow);
    const double diagonal = std::max(canvas_w * canvas_w + canvas_h * canvas_h, DBL_MIN);
    const auto ix0 = static_cast<std::int64_t>(x0);
    const auto iy0 = static_cast<std::int64_t>(y0);
    const auto draw_rows = [&](std::uint32_t row_begin, std::uint32_t row_end) {
        for (std::uint32_t y = row_begin; y < row_end; ++y) {
            const double py = y + 0.5;
            const double qy = rounded_rect_axis(py, cy, h / 2, radius);
            // Only the vertical centre moves, so the shadow falls straight down and can reuse the
            // column's qx.
            const double shadow_qy = rounded_rect_axis(py, cy + offset, h / 2, radius);
            const double gradient_row = py * canvas_h;
            // How much of this row lies inside the one-pixel border: 0 for the first and last
            // rows, 1 between them.
            const double iy =
                std::max(std::min(double(y) + 1, canvas_h - 1) - std::max(double(y), 1.0), 0.0);
            std::uint8_t* out = canvas->row(y);
            const std::int64_t sy = std::int64_t(y) - iy0;
            const bool screenshot_row = sy >= 0 && sy < std::int64_t(image.height);
            for (std::uint32_t x = 0; x < W; ++x, out += 4) {
                const double px = x + 0.5;
                const double qx = rounded_rect_axis(px, cx, w / 2, radius);
                const std::int64_t sx = std::int64_t(x) - ix0;
                const std::uint8_t* s = nullptr;
                double k = 1.0;
                if (screenshot_row && sx >= 0 && sx < std::int64_t(image.width)) {
                    s = image.row(static_cast<std::uint32_t>(sy)) + std::size_t(sx) * 4;
                    // Turns the distance into edge coverage over one pixel: fully drawn at -0.5,
                    // half at 0, gone at 0.5.
                    if (radius > 0)
                        k = std::clamp(0.5 - rounded_rect_distance(qx, qy, radius), 0.0, 1.0);
                    // An opaque pixel drawn whole hides everything beneath it
                    // (the border ring never reaches the screenshot).
                    if (s[3] == 255 && k == 1.0) {
                        std::copy_n(s, 4, out);
                        continue;
                    }
                }
                double v[3];
                double a = spec.kind != BackgroundKind::none ? 1.0 : 0.0;
                switch (spec.kind) {
                    case BackgroundKind::gradient: {
                        // Projects the pixel centre onto the canvas diagonal, so the gradient runs
                        // from the top-left corner to the bottom-right one.
                        const double t =
                            std::clamp((px * canvas_w + gradient_row) / diagonal, 0.0, 1.0);
                        for (int c = 0; c < 3; ++c)
                            v[c] = stops.start[c] + (double(stops.end[c]) - stops.start[c]) * t;
                        break;
                    }
                    case BackgroundKind::image:
                        if (picture) {
                            const std::uint8_t* p = picture->row(y) + std::size_t(x) * 4;
                            const double alpha = p[3] / 255.0;
                            for (int c = 0; c < 3; ++c)
                                v[c] = p[c] * alpha + solid[c] * (1.0 - alpha);
                            break;
                        }
                        // Without a usable picture the pixel takes the plain colour, as for the
                        // solid kinds. Kind `none` also arrives here, with black at zero opacity.
                        [[fallthrough]];
                    default:
                        for (int c = 0; c < 3; ++c) v[c] = solid[c];
                        break;
                }
                if (inset > 0) {
                    const double d = rounded_rect_distance(qx, qy, radius);
                    const double c = std::clamp(inset + 0.5 - d, 0.0, 1.0);
                    // Lifts the paint a quarter of the way to white up to `inset` pixels outside
                    // the screenshot: 78 becomes about 122.
                    for (double& channel : v) channel += (255.0 - channel) * 0.25 * c;
                }
                if (blur > 0) {
                    const double d = rounded_rect_distance(qx, shadow_qy, radius);
                    // Farther out no ring touches the pixel and the factor would be 1, so the work
                    // is skipped. Blur is non-zero only when the canvas is opaque, so darkening
                    // the colour needs no change of opacity.
                    if (d - 0.5 < blur) {
                        const double f = rings.factor(d);
                        for (double& channel : v) channel *= f;
                    }
                }
                if (spec.border) {
                    const double ix = std::max(
                        std::min(double(x) + 1, canvas_w - 1) - std::max(double(x), 1.0), 0.0);
                    const double c = 1.0 - ix * iy;
                    if (c > 0) {
                        for (int n = 0; n < 3; ++n) v[n] += (border_colour[n] - v[n]) * c;
                        // Makes the ring opaque on the otherwise transparent canvas of kind
                        // `none`.
                        a = std::max(a, c);
                    }
                }
                if (s != nullptr) {
                    const double alpha = k * s[3] / 255.0;
                    if (alpha > 0) {
                        // Source-over for unpremultiplied colours, hence the division by the new
                        // opacity; the alpha > 0 test above keeps that from being zero. On a
                        // transparent canvas, a = 0, a pixel (10, 20, 30, 128) comes out
                        // unchanged.
                        const double next = a * (1 - alpha) + alpha;
                        for (int c = 0; c < 3; ++c)
                            v[c] = (v[c] * a * (1 - alpha) + s[c] * alpha) / next;
                        a = next;
                    }
                }
                for (int c = 0; c < 3; ++c) out[c] = output_byte(v[c]);
                out[3] = output_byte(a * 255.0);
            }
        }
    };
    // W is widened first so the work estimate is computed in 64 bits. The lambda refers to locals
    // of this function, so the rows must be finished before it returns.
    detail::parallel_rows(H, std::uint64_t(W) * H * 8, draw_rows);
    return canvas;
}

}  // namespace quillex::image_edit
