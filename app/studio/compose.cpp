/*
 * Builds one output frame: the cropped recording with rounded corners over a background plate,
 * then cursor, click rings and key badge. Redactions are applied first, to a copy, so the plate
 * and the scaled levels are made from redacted pixels. Lookup tables then map output columns and
 * rows to byte offsets and weights in the recording and the plate. Two paths fill the rows from
 * these tables: one works out each pixel in full, the other finds spans per row and samples them
 * in bulk, and both must give the same picture.
 */
#include "app/studio/compose.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/studio/par_rows.hpp"

namespace quillex::studio {
namespace {

// Bodies write only their own row and read shared tables, so the rows can run in whatever order.
template <class Body>
void rows_of(image::Image& image, Body&& body) {
    par_rows(image.height, image.width, [&](std::uint32_t y) { body(y, image.row(y)); });
}

std::string export_failed(std::string_view message) {
    std::fprintf(stderr, "Studio export: %.*s\n\n", int(message.size()), message.data());
    return std::string(kExportFailed);
}

struct PixelBounds {
    std::uint32_t x0, y0, x1, y1;
};

// Turns fractions of the frame into half-open pixel bounds, rounded outwards so that partly
// touched pixels are covered: 0.101 to 0.301 of 100 pixels gives 10 to 31. Clamping comes before
// the cast because a negative value has no unsigned form.
PixelBounds bounds_of(const Redaction& r, std::uint32_t W, std::uint32_t H) {
    auto at = [](double v, std::uint32_t size, bool up) {
        const double p = up ? std::ceil(v * size) : std::floor(v * size);
        return static_cast<std::uint32_t>(std::clamp(p, 0.0, double(size)));
    };
    return {at(r.x, W, false), at(r.y, H, false), at(r.x + r.width, W, true),
            at(r.y + r.height, H, true)};
}

void blackout(image::Image& frame, const PixelBounds& b) {
    for (std::uint32_t y = b.y0; y < b.y1; ++y) {
        std::uint8_t* row = frame.row(y);
        for (std::uint32_t x = b.x0; x < b.x1; ++x) {
            row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = 0;
            // Opaque, so that the plate does not show through where the source was transparent.
            row[x * 4 + 3] = 255;
        }
    }
}

// Block starts and sizes along one axis: B each, the last one taking the
// rest when less than 2B remains.
std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks(std::uint32_t from, std::uint32_t to,
                                                            std::uint32_t B) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::uint32_t at = from; at < to;) {
        const std::uint32_t rest = to - at;
        // With B = 12, a span of 50 gives 12, 12, 12 and 14, so no block is smaller than B as long
        // as the span is not.
        const std::uint32_t size = rest < 2 * B ? rest : B;
        out.emplace_back(at, size);
        at += size;
    }
    return out;
}

void pixelate(image::Image& frame, const PixelBounds& b, std::uint32_t B) {
    // An area less than B wide or high cannot hold a full block, so it is blacked out instead.
    if (b.x1 - b.x0 < B || b.y1 - b.y0 < B) return blackout(frame, b);
    for (auto [by, bh] : blocks(b.y0, b.y1, B))
        for (auto [bx, bw] : blocks(b.x0, b.x1, B)) {
            std::array<std::uint64_t, 3> sum{};
            for (std::uint32_t y = by; y < by + bh; ++y)
                for (std::uint32_t x = bx; x < bx + bw; ++x)
                    for (int ch = 0; ch < 3; ++ch) sum[ch] += frame.row(y)[x * 4 + ch];
            const std::uint64_t count = std::uint64_t(bw) * bh;
            for (std::uint32_t y = by; y < by + bh; ++y)
                for (std::uint32_t x = bx; x < bx + bw; ++x) {
                    std::uint8_t* p = frame.row(y) + x * 4;
                    for (int ch = 0; ch < 3; ++ch)
                        p[ch] = static_cast<std::uint8_t>(sum[ch] / count);
                    p[3] = 255;
                }
        }
}

// One entry per output column (or row) from its canvas coordinate; `to_u`
// gives the sample position in the image's pixels.
template <class ToU>
std::vector<SampleEntry> table(const std::vector<double>& canvas, std::uint32_t size,
                               std::size_t unit, std::size_t base, ToU&& to_u) {
    std::vector<SampleEntry> out(canvas.size());
    for (std::size_t i = 0; i < canvas.size(); ++i) {
        // Positions past an edge repeat the edge pixel. size must be at least 1, or size - 1 wraps
        // around.
        const double u = std::clamp(to_u(canvas[i]), 0.0, double(size - 1));
        const auto i0 = static_cast<std::uint32_t>(std::floor(u));
        const std::uint32_t i1 = std::min(i0 + 1, size - 1);
        // i0 and i1 are byte offsets with base already added. The weight runs from 0 to 256
        // inclusive: a fraction of 0.999 rounds to 256 and takes the second pixel whole. Position
        // 2.25 with unit 4 and base 0 gives 8, 12 and 64.
        out[i] = {base + i0 * unit, base + i1 * unit,
                  static_cast<std::uint32_t>(std::round((u - i0) * 256))};
    }
    return out;
}

std::vector<double> canvas_positions(std::uint32_t count, double step, double offset) {
    std::vector<double> out(count);
    // Samples at pixel centres: with step 2 and no offset the first positions are 1, 3 and 5.
    for (std::uint32_t i = 0; i < count; ++i) out[i] = (i + 0.5) * step + offset;
    return out;
}

// The recording over the plate at coverage c > 0, as 8-bit weights.
void blend(std::uint8_t* p, const std::array<std::uint8_t, 4>& fore,
           const std::array<std::uint8_t, 4>& back, double c) {
    // 65280 is 256 * 255, full coverage by an opaque pixel, which is copied exactly. Below that,
    // half coverage of an opaque 200 over 100 gives wp = 128 and a result of 150. The fourth byte
    // is left to the caller.
    const std::uint32_t w = static_cast<std::uint32_t>(std::round(c * 256)) * fore[3];
    if (w < 65280) {
        const std::uint32_t wp = w / 255;
        for (int k = 0; k < 3; ++k)
            p[k] = static_cast<std::uint8_t>((wp * fore[k] + (256 - wp) * back[k] + 128) / 256);
    } else {
        std::copy_n(fore.begin(), 3, p);
    }
}

// A table that reads consecutive pixels with no fraction: the image's row
// as it stands.
bool is_copy(const std::vector<SampleEntry>& table, std::size_t unit) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].f != 0 || (i > 0 && table[i].i0 != table[i - 1].i0 + unit)) return false;
    return true;
}

// Output columns [from, to) of one row sampled into `out` (RGBA), the same
// values sample_bilinear gives: its four weights are products of a row
// weight and a column weight, so blending the two source rows first, in
// whole numbers, and then the two columns sums the same terms.
void sample_span(const std::uint8_t* bytes, const SampleEntry* cols, bool copy,
                 const SampleEntry& r, std::uint32_t from, std::uint32_t to, std::uint8_t* out,
                 std::vector<std::uint16_t>& scratch) {
    // Also keeps cols[to - 1] from being read when to is 0.
    if (from >= to) return;
    if (copy && r.f == 0) {
        std::memcpy(out + std::size_t(from) * 4, bytes + r.i0 + cols[from].i0,
                    std::size_t(to - from) * 4);
        return;
    }
    // Only the source bytes this span needs are blended. The offsets in cols must not run
    // backwards, since the first and last entry bound the range.
    const std::size_t lo = cols[from].i0, hi = cols[to - 1].i1 + 4;
    scratch.resize(hi - lo);
    const std::uint8_t* a = bytes + r.i0 + lo;
    const std::uint8_t* b = bytes + r.i1 + lo;
    const auto fa = static_cast<std::uint16_t>(256 - r.f), fb = static_cast<std::uint16_t>(r.f);
    std::uint16_t* v = scratch.data();
    // The row weights add up to 256, so the largest value is 255 * 256 = 65280 and fits 16 bits.
    for (std::size_t k = 0; k < hi - lo; ++k)
        v[k] = static_cast<std::uint16_t>(a[k] * fa + b[k] * fb);
    for (std::uint32_t i = from; i < to; ++i) {
        const std::uint16_t* p0 = v + (cols[i].i0 - lo);
        const std::uint16_t* p1 = v + (cols[i].i1 - lo);
        const std::uint32_t c1 = cols[i].f, c0 = 256 - c1;
        std::uint8_t* o = out + std::size_t(i) * 4;
        for (int ch = 0; ch < 4; ++ch)
            o[ch] = static_cast<std::uint8_t>((p0[ch] * c0 + p1[ch] * c1 + 32768) >> 16);
    }
}

// Where one output row lies against the rounded content: columns before
// partial_from and from partial_to on see only the plate, columns in
// [full_from, full_to) are fully covered, and the rest need their coverage.
struct CoverageSpans {
    // These stay in ascending order. In a row without content all four meet at the column where
    // the search splits, so the two plate spans fill the row.
    std::uint32_t partial_from, full_from, full_to, partial_to;
};

// The first index in [lo, hi) where `pred` holds, for a predicate that
// holds from some index on.
template <class Pred>
std::uint32_t first_where(std::uint32_t lo, std::uint32_t hi, Pred&& pred) {
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (pred(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

struct RowGeometry {
    const double* xs;
    std::uint32_t width;
    double cx, cy, cw, ch, radius, aa;

    // aa is output pixels per canvas unit, so the edge is a ramp one output pixel wide with 0.5 on
    // the outline itself. With two canvas units per pixel, coverage is 0 from one unit outside.
    double coverage(std::uint32_t i, double Y) const {
        return std::clamp(0.5 - rounded_rect_sdf(xs[i], Y, cx, cy, cw, ch, radius) * aa, 0.0, 1.0);
    }
    // The coverage along a row only grows up to the content's middle
    // column and only shrinks after it (the distance depends on the column
    // through |X - middle| alone, and every step of it keeps order), so
    // each boundary is found by bisection.
    CoverageSpans spans(double Y) const {
        const double middle = cx + cw / 2;
        // The first column at or right of the middle splits the row into a growing and a shrinking
        // half; each search stays on its own side, where its predicate changes only once.
        const std::uint32_t m =
            first_where(0, width, [&](std::uint32_t i) { return xs[i] - middle >= 0; });
        CoverageSpans s{};
        s.partial_from = first_where(0, m, [&](std::uint32_t i) { return coverage(i, Y) > 0; });
        s.full_from =
            first_where(s.partial_from, m, [&](std::uint32_t i) { return coverage(i, Y) >= 1; });
        s.full_to = first_where(m, width, [&](std::uint32_t i) { return coverage(i, Y) < 1; });
        s.partial_to =
            first_where(s.full_to, width, [&](std::uint32_t i) { return coverage(i, Y) <= 0; });
        return s;
    }
};
}  // namespace

// The end is excluded: a redaction from 2 to 3 applies at 2 and no longer at 3. redact repeats
// this test and the two must agree, since compose_frame redacts only when this returns true.
bool redaction_applies(const std::vector<Redaction>& redactions, double t) {
    return std::any_of(redactions.begin(), redactions.end(),
                       [t](const Redaction& r) { return r.start <= t && t < r.end; });
}

void redact(image::Image& frame, const std::vector<Redaction>& redactions, double t) {
    const std::uint32_t W = frame.width, H = frame.height;
    // The block edge grows with the shorter side: 1080 gives 27, and anything up to 480 gives 12.
    const auto B = static_cast<std::uint32_t>(std::max(12.0, std::ceil(std::min(W, H) / 40.0)));
    // Blackout runs first so that black pixels, not the hidden ones, enter the averages of an
    // overlapping mosaic, and again last because the mosaic may have painted over the black.
    for (RedactionMode pass :
         {RedactionMode::blackout, RedactionMode::pixelate, RedactionMode::blackout})
        for (const Redaction& r : redactions) {
            if (r.mode != pass || !(r.start <= t && t < r.end)) continue;
            if (pass == RedactionMode::blackout)
                blackout(frame, bounds_of(r, W, H));
            else
                pixelate(frame, bounds_of(r, W, H), B);
        }
}

std::array<std::uint8_t, 4> sample_bilinear(const std::uint8_t* bytes, const SampleEntry& c,
                                            const SampleEntry& r) {
    // The four weights add up to 65536, so the largest sum stays well inside 32 bits, and adding
    // 32768 before the shift rounds to nearest.
    const std::uint32_t w00 = (256 - c.f) * (256 - r.f), w10 = c.f * (256 - r.f),
                        w01 = (256 - c.f) * r.f, w11 = c.f * r.f;
    const std::uint8_t* p00 = bytes + r.i0 + c.i0;
    const std::uint8_t* p10 = bytes + r.i0 + c.i1;
    const std::uint8_t* p01 = bytes + r.i1 + c.i0;
    const std::uint8_t* p11 = bytes + r.i1 + c.i1;
    std::array<std::uint8_t, 4> out{};
    for (int ch = 0; ch < 4; ++ch)
        out[ch] = static_cast<std::uint8_t>(
            (p00[ch] * w00 + p10[ch] * w10 + p01[ch] * w01 + p11[ch] * w11 + 32768) >> 16);
    return out;
}

// zoom_ is built from what in_ points to, so in_ has to be declared before it in the class.
FrameCompositor::FrameCompositor(std::shared_ptr<const ComposeInput> input,
                                 std::shared_ptr<const image_edit::Font> font, ComposePath path)
    : in_(std::move(input)),
      font_(std::move(font)),
      path_(path),
      zoom_(in_->layout.canvas_width, in_->layout.canvas_height, in_->mapping, in_->project.zoom,
            in_->project.zoom_motion == ZoomMotion::light, in_->moves) {
    if (in_->cursor && !in_->moves.empty())
        pointer_.emplace(in_->moves, in_->clicks, in_->project.cursor);
    crop_ = in_->crop.value_or(image::ImageRect{0, 0, in_->source_width, in_->source_height});
    click_colour_ = parse_hex_colour(in_->project.clicks.color);
}

std::expected<void, std::string> FrameCompositor::compose_frame(const image::Image& source,
                                                                double t, image::Image& out) {
    const ComposeInput& in = *in_;
    // The last row needs only its pixels, not the full stride: 100x2 with stride 512 needs 912
    // bytes. A height of 0 is refused before height - 1 is computed.
    if (source.width != in.source_width || source.height != in.source_height ||
        source.stride < std::size_t(source.width) * 4 || source.height == 0 ||
        source.pixels.size() < source.stride * (source.height - 1) + std::size_t(source.width) * 4)
        return std::unexpected(export_failed("a source frame does not fit the plan"));
    const image::Image* frame = &source;
    if (redaction_applies(in.project.redactions, t)) {
        working_ = source;
        redact(working_, in.project.redactions, t);
        frame = &working_;
    }
    // Built from the first frame composed, after its redactions, and used again for later ones.
    if (!plate_)
        plate_ = build_plate(in.layout, in.project.look, in.project.zoom,
                             in.project.zoom_motion == ZoomMotion::light, *frame, crop_.x, crop_.y,
                             crop_.width, crop_.height);
    const ZoomWindow window = zoom_.window_at(t);
    const std::uint32_t ow = in.layout.output_width, oh = in.layout.output_height;
    std::vector<ClickRing> rings;
    if (in.project.clicks.show)
        rings = active_clicks(in.clicks, t, in.mapping, window, ow, oh, in.project.clicks.size);
    std::optional<CursorPlacement> cursor;
    if (pointer_ && in.cursor)
        cursor = place_cursor(*in.cursor, *pointer_, in.mapping, in.project.cursor.size, t);

    out.width = ow;
    out.height = oh;
    out.stride = std::size_t(ow) * 4;
    // The buffer may still hold an earlier frame; the rows below overwrite every pixel, so nothing
    // is cleared.
    out.pixels.resize(out.stride * oh);

    const double sx = window.width / ow, sy = window.height / oh;
    const double s = std::max(sx, sy);
    int halvings = 0;
    // Bilinear sampling reads two pixels per axis and would skip some beyond a reduction of 2. s =
    // 5 takes two halvings, which leaves 1.25.
    if (s > 2)
        for (halvings = 1; halvings < 16 && s / std::pow(2.0, halvings) > 2; ++halvings) {
        }
    levels_.resize(halvings);
    // The first level cuts out the crop, so the tables for halved levels start at 0, while the
    // full-size frame needs the crop as a byte offset.
    for (int i = 0; i < halvings; ++i)
        levels_[i] = i == 0 ? half_size_level(*frame, crop_.x, crop_.y, crop_.width, crop_.height)
                            : half_size_level(levels_[i - 1], 0, 0, levels_[i - 1].width,
                                              levels_[i - 1].height);
    const image::Image& src = halvings == 0 ? *frame : levels_.back();
    const double divisor = std::pow(2.0, halvings);
    const std::uint32_t src_w = halvings == 0 ? crop_.width : src.width;
    const std::uint32_t src_h = halvings == 0 ? crop_.height : src.height;
    const std::size_t base_x = halvings == 0 ? std::size_t(crop_.x) * 4 : 0;
    const std::size_t base_y = halvings == 0 ? std::size_t(crop_.y) * src.stride : 0;
    const std::vector<double> xs = canvas_positions(ow, sx, window.x);
    const std::vector<double> ys = canvas_positions(oh, sy, window.y);
    const double content_x = in.layout.content_x, content_y = in.layout.content_y;
    // Pixel i has its centre at i + 0.5, hence the half: with content at 100 and no halving,
    // canvas position 100.5 falls exactly on pixel 0.
    const auto cols =
        table(xs, src_w, 4, base_x, [&](double X) { return (X - content_x) / divisor - 0.5; });
    const auto rows = table(ys, src_h, src.stride, base_y,
                            [&](double Y) { return (Y - content_y) / divisor - 0.5; });
    const PlateLevel plate = plate_level_for(*plate_, s);
    const image::Image& level = *plate.image;
    const double ls = plate.scale;
    const auto plate_cols = table(xs, level.width, 4, 0, [&](double X) { return X * ls - 0.5; });
    const auto plate_rows =
        table(ys, level.height, level.stride, 0, [&](double Y) { return Y * ls - 0.5; });
    const double cx = in.layout.content_x, cy = in.layout.content_y;
    const double cw = in.layout.content_width, ch = in.layout.content_height;
    const double radius = in.layout.corner_radius;
    const double aa = 1 / s;

    const RowGeometry g{xs.data(), ow, cx, cy, cw, ch, radius, aa};
    // One pixel worked out in full; gives its coverage.
    auto full_pixel = [&](std::uint32_t i, std::uint32_t j, double Y, std::uint8_t* row) {
        const double c = g.coverage(i, Y);
        std::uint8_t* p = row + std::size_t(i) * 4;
        const auto back = sample_bilinear(level.pixels.data(), plate_cols[i], plate_rows[j]);
        if (c == 0)
            std::copy_n(back.begin(), 3, p);
        else
            blend(p, sample_bilinear(src.pixels.data(), cols[i], rows[j]), back, c);
        p[3] = 255;
        return c;
    };
    if (path_ == ComposePath::general) {
        rows_of(out, [&](std::uint32_t j, std::uint8_t* row) {
            const double Y = ys[j];
            for (std::uint32_t i = 0; i < ow; ++i) {
                const double c = full_pixel(i, j, Y, row);
                // The cursor is weighted with the content's coverage, so it is cut off at the
                // rounded edge; rings may also cover the plate.
                if (c > 0 && cursor)
                    paint_cursor_pixel(row + std::size_t(i) * 4, *cursor, xs[i], Y, c);
            }
            if (!rings.empty()) paint_rings_row(row, j, ow, rings, click_colour_);
        });
    } else {
        const bool cols_copy = is_copy(cols, 4), plate_copy = is_copy(plate_cols, 4);
        rows_of(out, [&](std::uint32_t j, std::uint8_t* row) {
            // Kept per thread, so rows on one thread reuse the memory and threads do not share it.
            thread_local std::vector<std::uint16_t> scratch;
            const double Y = ys[j];
            const CoverageSpans sp = g.spans(Y);
            // The plate where no content is drawn.
            sample_span(level.pixels.data(), plate_cols.data(), plate_copy, plate_rows[j], 0,
                        sp.partial_from, row, scratch);
            sample_span(level.pixels.data(), plate_cols.data(), plate_copy, plate_rows[j],
                        sp.partial_to, ow, row, scratch);
            // sample_span copies the plate's own alpha too, but the output has to be opaque.
            for (std::uint32_t i = 0; i < sp.partial_from; ++i) row[i * 4 + 3] = 255;
            for (std::uint32_t i = sp.partial_to; i < ow; ++i) row[i * 4 + 3] = 255;
            // Fully covered content: the plate only under pixels that are not opaque.
            sample_span(src.pixels.data(), cols.data(), cols_copy, rows[j], sp.full_from,
                        sp.full_to, row, scratch);
            for (std::uint32_t i = sp.full_from; i < sp.full_to; ++i) {
                std::uint8_t* p = row + std::size_t(i) * 4;
                if (p[3] == 255) continue;
                // Taken out first, because blend overwrites p while it still reads these colours.
                const std::array<std::uint8_t, 4> fore{p[0], p[1], p[2], p[3]};
                blend(p, fore, sample_bilinear(level.pixels.data(), plate_cols[i], plate_rows[j]),
                      1.0);
                p[3] = 255;
            }
            // The edge and the rounded corners, pixel by pixel.
            auto edge = [&](std::uint32_t from, std::uint32_t to) {
                for (std::uint32_t i = from; i < to; ++i) full_pixel(i, j, Y, row);
            };
            edge(sp.partial_from, sp.full_from);
            edge(sp.full_to, sp.partial_to);
            // Same order as in the general path: content, then cursor, then rings.
            if (cursor && cursor_covers_row(*cursor, Y))
                for (std::uint32_t i = sp.partial_from; i < sp.partial_to; ++i) {
                    const bool full = i >= sp.full_from && i < sp.full_to;
                    const double c = full ? 1.0 : g.coverage(i, Y);
                    if (c > 0) paint_cursor_pixel(row + std::size_t(i) * 4, *cursor, xs[i], Y, c);
                }
            if (!rings.empty()) paint_rings_row(row, j, ow, rings, click_colour_);
        });
    }
    // Painted last on the finished frame, so the badge lies above everything and does not move
    // with the zoom.
    if (in.project.keys.show && font_)
        draw_key_badge(out, in.keys, t, in.project.keys.position, font_.get(), badge_);
    return {};
}

}  // namespace quillex::studio
