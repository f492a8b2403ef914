/*
 * Hashes the rows of an incoming frame, finds the shift that lines them up with the last accepted
 * frame, and grows a canvas by the rows that shift uncovered. stitcher_new seeds canvas and
 * signature from the first frame; stitcher_append then takes one frame per call and turns to
 * change_segment when the row limit would be passed or the canvas cannot grow. The first match
 * fixes the direction, and the canvas is ordered so that new rows go at its end. The fixed band at
 * that end is cut off and rewritten from the newest frame. segment_image finally moves the canvas
 * out.
 */
#include "app/scrolling/scroll_stitch.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace quillex::scrolling {

namespace {

// Valid for b from 1 to 63: with 0 the right shift would be by 64 bits, which is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
};

// Assembles the value from the highest byte down, so it depends neither on the host's byte order
// nor on the alignment of p.
inline std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The pixels of row y without any stride padding. The caller must keep y below whole_rows(frame),
// as subspan does not check its range.
std::span<const std::uint8_t> frame_row(const image::ImageView& frame, std::uint32_t y) {
    return frame.pixels.subspan(std::size_t(y) * frame.stride, std::size_t(frame.width) * 4);
}

// Counts the rows whose pixels are really in the buffer, capped at the stated height. The last row
// needs no padding after it: with width 2, stride 12 and 20 bytes, (20 - 8) / 12 + 1 gives 2 rows.
std::uint32_t whole_rows(const image::ImageView& frame) {
    if (frame.width == 0 || frame.stride == 0) return 0;
    std::size_t row = std::size_t(frame.width) * 4;
    if (frame.pixels.size() < row) return 0;
    std::size_t rows = (frame.pixels.size() - row) / frame.stride + 1;
    return std::uint32_t(std::min<std::size_t>(rows, frame.height));
}

// The overlap of a fitting shift must show at least this many distinct rows,
// and as many rows that occur once in each frame, to count as a match.
constexpr int required_rows = 4;

// Two levels of evidence for a shift. One that is merely a candidate still makes a second fitting
// shift ambiguous, but cannot be accepted itself.
struct Verdict {
    bool candidate = false;  // enough distinct rows
    bool unique = false;     // enough uniquely occurring rows
};

// Counts both kinds of evidence up to required_rows and stops once both are reached. Uniqueness is
// looked up in the counts of the whole frames, so a row in the overlap that also appears in a
// fixed band is not unique.
Verdict judge_overlap(std::span<const std::uint64_t> overlap, const FrameSignature& previous,
                      const FrameSignature& current) {
    std::uint64_t distinct[required_rows];
    int distinct_seen = 0;
    int unique_seen = 0;
    for (std::uint64_t h : overlap) {
        // Only the first distinct_seen entries are initialised, so the search must end there.
        if (distinct_seen < required_rows &&
            std::find(distinct, distinct + distinct_seen, h) == distinct + distinct_seen) {
            distinct[distinct_seen++] = h;
        }
        if (unique_seen < required_rows) {
            auto p = previous.counts.find(h);
            auto c = current.counts.find(h);
            if (p != previous.counts.end() && p->second == 1 && c != current.counts.end() &&
                c->second == 1) {
                ++unique_seen;
            }
        }
        if (distinct_seen >= required_rows && unique_seen >= required_rows) break;
    }
    return {distinct_seen >= required_rows, unique_seen >= required_rows};
}

// Copies rows from up to but not including to, packed without padding. Needs from <= to and to
// within the frame's whole rows.
void append_rows_down(std::vector<std::uint8_t>& canvas, const image::ImageView& frame,
                      std::uint32_t from, std::uint32_t to) {
    std::size_t r = std::size_t(frame.width) * 4;
    std::size_t at = canvas.size();
    canvas.resize(at + std::size_t(to - from) * r);
    for (std::uint32_t y = from; y < to; ++y, at += r) {
        std::memcpy(canvas.data() + at, frame_row(frame, y).data(), r);
    }
}

// Rows first - 1 down to 0.
void append_rows_up(std::vector<std::uint8_t>& canvas, const image::ImageView& frame,
                    std::uint32_t first) {
    std::size_t r = std::size_t(frame.width) * 4;
    std::size_t at = canvas.size();
    canvas.resize(at + std::size_t(first) * r);
    // Testing before decrementing lets the unsigned counter reach row 0 without wrapping; first =
    // 0 copies nothing.
    for (std::uint32_t y = first; y-- > 0; at += r) {
        std::memcpy(canvas.data() + at, frame_row(frame, y).data(), r);
    }
}

// The common exit for a segment change that cannot go on. Before the canvas is exchanged in
// change_segment, it leaves the current segment intact for segment_image.
StitchOutcome close_with_limit(ScrollStitcher& s) {
    s.closed = true;
    return StitchOutcome::Limit;
}

// Takes over the canvas without copying it and turns it top-down if it was kept bottom row first.
// A width of 0 gives an image of height 0 instead of a division by zero.
image::Image canvas_image(std::vector<std::uint8_t> canvas, std::uint32_t width, bool reversed) {
    std::size_t r = std::size_t(width) * 4;
    if (reversed) flip_rows(canvas, r);
    image::Image out;
    out.width = width;
    out.height = r ? std::uint32_t(canvas.size() / r) : 0;
    out.stride = r;
    canvas.resize(std::size_t(out.height) * r);
    out.pixels = std::move(canvas);
    return out;
}

// Closes the current canvas and starts the next one from this frame. The new canvas gets the moved
// rows plus the band; the old one loses that band, so it appears once in the stacked segments.
// With 200 rows, a footer of 10 and a move of 15, the old segment keeps 190 rows and the new one
// starts with 25.
StitchOutcome change_segment(ScrollStitcher& s, const image::ImageView& frame, FrameSignature sig) {
    // Both the segment being closed and the one being opened count, hence + 2: a maximum of 1
    // never allows a change.
    if (std::uint64_t(s.segments_done) + 2 > s.max_segments) return close_with_limit(s);
    if (sig.hashes == s.last.hashes) return close_with_limit(s);
    auto off = find_scroll_offset(s.last, sig);
    if (!off) return close_with_limit(s);
    const std::uint32_t h = s.frame_height;
    const bool down = off->shift > 0;
    const std::uint32_t band = down ? off->bottom : off->top;
    const std::uint64_t need = std::uint64_t(std::abs(std::int64_t(off->shift))) + band;
    if (need > h) return close_with_limit(s);
    const std::uint32_t new_limit = stitch_height_limit(s.width, s.max_height);
    if (h < 24 || h > new_limit) return close_with_limit(s);

    std::vector<std::uint8_t> fresh;
    // Reserving before any member changes means that a failed allocation leaves the old canvas and
    // signature as they were.
    try {
        fresh.reserve(std::size_t(need) * s.row_bytes());
    } catch (const std::bad_alloc&) {
        return close_with_limit(s);
    }
    if (down) {
        append_rows_down(fresh, frame, h - std::uint32_t(need), h);
    } else {
        append_rows_up(fresh, frame, std::uint32_t(need));
    }
    // From here on the stitcher describes the new segment, even if the sink refuses the old one
    // below.
    std::vector<std::uint8_t> old = std::exchange(s.canvas, std::move(fresh));
    const std::int8_t old_direction = s.direction;
    s.last = std::move(sig);
    s.direction = down ? 1 : -1;
    s.row_limit = new_limit;

    const std::size_t r = s.row_bytes();
    const std::uint64_t old_rows = old.size() / r;
    // Nothing but the band was left, and that now lives in the new canvas, so no segment is sent
    // and no index is used up.
    if (old_rows <= band) return StitchOutcome::Matched;
    bool reversed = old_direction < 0;
    // A canvas without a direction is still top-down, with the header at its start. Flipping puts
    // the header at the end, where the resize cuts it off; canvas_image flips the rest back.
    if (!down && old_direction == 0) {
        flip_rows(old, r);
        reversed = true;
    }
    old.resize(std::size_t(old_rows - band) * r);
    image::Image segment = canvas_image(std::move(old), s.width, reversed);
    s.total_rows += segment.height;
    const std::uint32_t index = s.segments_done;
    s.segments_done += 1;
    auto sent = s.sink(StitchedSegment{std::move(segment), index, !down});
    if (!sent) return close_with_limit(s);
    return StitchOutcome::Matched;
}

}  // namespace

// Whole 8-byte words go in first, then one final word that is always mixed in, even for empty
// input.
std::uint64_t siphash(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1,
                      int c, int d) {
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
    const std::size_t n = bytes.size();
    const std::uint8_t* p = bytes.data();
    const std::size_t words = n / 8;
    for (std::size_t i = 0; i < words; ++i, p += 8) {
        std::uint64_t m = load_le64(p);
        s.v3 ^= m;
        for (int r = 0; r < c; ++r) s.round();
        s.v0 ^= m;
    }
    // The length modulo 256 fills the top byte and the 0 to 7 leftover bytes sit below it. Inputs
    // that differ only in trailing zero bytes therefore give different final words.
    std::uint64_t last = std::uint64_t(n & 0xff) << 56;
    for (std::size_t i = 0; i < (n & 7); ++i) last |= std::uint64_t(p[i]) << (8 * i);
    s.v3 ^= last;
    for (int r = 0; r < c; ++r) s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    for (int r = 0; r < d; ++r) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::vector<std::uint64_t> stitch_row_hashes(const image::ImageView& frame) {
    std::vector<std::uint64_t> out;
    const std::uint32_t rows = whole_rows(frame);
    if (rows == 0) return out;
    // The width / 12 bound keeps the hashed part non-empty on narrow frames: width 48 leaves out 4
    // pixels a side and hashes 40, width 600 leaves out 24 and hashes 552.
    const std::size_t margin = std::min<std::size_t>(frame.width / 12, 24);
    const std::size_t from = 4 * margin;
    const std::size_t len = std::size_t(frame.width) * 4 - 2 * from;
    out.reserve(rows);
    for (std::uint32_t y = 0; y < rows; ++y) {
        out.push_back(siphash(frame_row(frame, y).subspan(from, len), 0, 0, 1, 3));
    }
    return out;
}

FrameSignature frame_signature(const image::ImageView& frame) {
    FrameSignature sig;
    sig.hashes = stitch_row_hashes(frame);
    sig.counts.reserve(sig.hashes.size());
    for (std::uint64_t h : sig.hashes) ++sig.counts[h];
    return sig;
}

// Strips the equal rows at both ends, then tries every shift of the middle part that leaves enough
// overlap. Two frames of 200 rows with 60 header and 40 footer rows have a middle of 100, an
// overlap of at least 25 and shifts up to 75 either way.
std::optional<ScrollOffset> find_scroll_offset(const FrameSignature& previous,
                                               const FrameSignature& current) {
    const auto& prev = previous.hashes;
    const auto& cur = current.hashes;
    const std::size_t a = prev.size();
    const std::size_t n = std::min(a, cur.size());
    std::size_t top = 0;
    while (top < n && prev[top] == cur[top]) ++top;
    std::size_t bottom = 0;
    while (bottom < n && prev[n - 1 - bottom] == cur[n - 1 - bottom]) ++bottom;
    // For identical frames both scans run the full height, so their sum exceeds a; without this
    // test the unsigned subtraction below would wrap.
    if (top + bottom > a) return std::nullopt;
    const std::size_t c = a - top - bottom;
    const std::size_t min_overlap = std::max<std::size_t>(16, (c + 3) / 4);
    if (c < min_overlap) return std::nullopt;
    const std::size_t s_max = c - min_overlap;
    if (s_max == 0) return std::nullopt;

    std::optional<std::int64_t> found;
    bool found_unique = false;
    for (std::int64_t k = -std::int64_t(s_max); k <= std::int64_t(s_max); ++k) {
        if (k == 0) continue;
        // For k > 0 row top + m of the previous frame meets row top of the current one; for k < 0
        // the roles are swapped.
        const std::size_t m = std::size_t(k < 0 ? -k : k);
        const std::size_t len = c - m;
        const std::size_t p0 = k > 0 ? top + m : top;
        const std::size_t c0 = k > 0 ? top : top + m;
        // The frames may differ in length, and the range read from cur must stay inside it.
        if (c0 + len > cur.size()) continue;
        if (!std::equal(prev.begin() + std::ptrdiff_t(p0), prev.begin() + std::ptrdiff_t(p0 + len),
                        cur.begin() + std::ptrdiff_t(c0))) {
            continue;
        }
        Verdict v = judge_overlap(std::span(prev).subspan(p0, len), previous, current);
        if (!v.candidate) continue;
        if (found) return std::nullopt;  // two shifts fit: ambiguous
        found = k;
        found_unique = v.unique;
    }
    // Uniqueness is judged after the loop, so that a weaker second fit has already had its chance
    // to make the result ambiguous.
    if (!found || !found_unique) return std::nullopt;
    return ScrollOffset{std::int32_t(*found), std::uint32_t(top), std::uint32_t(bottom)};
}

// Returns 0 when no segment is possible. The area bound holds a canvas to 64,000,000 pixels, or
// 256,000,000 bytes: width 5,000 allows 12,800 rows.
std::uint32_t stitch_height_limit(std::uint32_t width, std::uint32_t max_height) {
    if (width == 0) return 0;
    const std::uint32_t s = std::min<std::uint32_t>(max_height, 32'768);
    if (width > s) return 0;
    return std::min<std::uint32_t>(s, 64'000'000 / width);
}

std::optional<ScrollStitcher> stitcher_new(const image::ImageView& first_frame,
                                           std::uint32_t max_height, std::uint32_t max_segments,
                                           SegmentSink sink) {
    if (max_segments == 0) return std::nullopt;
    const std::uint32_t h = whole_rows(first_frame);
    // A first frame with missing rows is refused, because frame_height is later used to index rows
    // in every frame.
    if (h < 24 || h != first_frame.height) return std::nullopt;
    const std::uint32_t limit = stitch_height_limit(first_frame.width, max_height);
    if (h > limit) return std::nullopt;
    ScrollStitcher s;
    s.last = frame_signature(first_frame);
    append_rows_down(s.canvas, first_frame, 0, h);
    s.width = first_frame.width;
    s.frame_height = h;
    s.row_limit = limit;
    s.sink = std::move(sink);
    s.max_height = max_height;
    s.max_segments = max_segments;
    return s;
}

// Identical, Backtracked and Unmatched leave the stitcher untouched, so the next frame is still
// compared with the last accepted one.
StitchOutcome stitcher_append(ScrollStitcher& s, const image::ImageView& frame) {
    if (frame.width != s.width || frame.height != s.frame_height ||
        whole_rows(frame) != frame.height) {
        return StitchOutcome::Unmatched;
    }
    FrameSignature sig = frame_signature(frame);
    if (sig.hashes == s.last.hashes) return StitchOutcome::Identical;
    auto off = find_scroll_offset(s.last, sig);
    if (!off) return StitchOutcome::Unmatched;
    const std::int8_t dir = off->shift > 0 ? 1 : -1;
    const std::uint32_t m = std::uint32_t(std::abs(std::int64_t(off->shift)));
    const std::uint32_t h = s.frame_height;
    // Rows of a move against the fixed direction are already on the canvas or lie beyond its
    // start, so they are not appended. Up to a third of the frame height counts as a backtrack: 40
    // rows of 120, but not 41.
    if (s.direction != 0 && dir != s.direction) {
        return m <= h / 3 ? StitchOutcome::Backtracked : StitchOutcome::Unmatched;
    }
    const std::size_t r = s.row_bytes();
    const std::uint64_t rows_now = s.canvas.size() / r;
    if (rows_now + m > s.row_limit) return change_segment(s, frame, std::move(sig));
    // The canvas can be shorter than the band, so the cut below is limited to the rows present.
    const std::uint32_t band =
        std::uint32_t(std::min<std::uint64_t>(dir > 0 ? off->bottom : off->top, rows_now));
    const std::size_t needed = std::size_t(rows_now + m) * r;
    if (s.canvas.capacity() < needed) {
        // Doubling keeps repeated appends cheap, while the cap avoids reserving beyond the row
        // limit. All growth happens here, so the steps below need no reallocation and cannot fail
        // halfway.
        const std::size_t grown =
            std::max(needed, std::min(2 * s.canvas.capacity(), std::size_t(s.row_limit) * r));
        try {
            s.canvas.reserve(grown);
        } catch (const std::bad_alloc&) {
            return change_segment(s, frame, std::move(sig));
        }
    }
    // This must come before the cut: only after the flip are the header rows at the end of the
    // canvas.
    if (dir < 0 && s.direction == 0) flip_rows(s.canvas, r);
    // Dropping band rows and adding band + m gives a net gain of m rows, with the band taken from
    // the newest frame.
    s.canvas.resize(std::size_t(rows_now - band) * r);
    if (dir > 0) {
        append_rows_down(s.canvas, frame, h - band - m, h);
    } else {
        append_rows_up(s.canvas, frame, band + m);
    }
    s.direction = dir;
    s.last = std::move(sig);
    return StitchOutcome::Matched;
}

image::Image segment_image(ScrollStitcher&& s) {
    // Swapping with a temporary frees the hash storage at once, whereas clear() would keep its
    // capacity.
    FrameSignature().hashes.swap(s.last.hashes);
    s.last.counts.clear();
    return canvas_image(std::move(s.canvas), s.width, s.direction < 0);
}

image::Image stitch_preview(const ScrollStitcher& s) {
    const std::uint64_t w = s.width;
    const std::uint64_t rows = s.canvas_rows();
    image::Image out;
    if (w == 0 || rows == 0) return out;
    // The longer side becomes 240 and small canvases are not enlarged: 80 by 300 gives a scale of
    // 0.8 and a 64 by 240 preview.
    const double scale = std::min(240.0 / double(std::max(w, rows)), 1.0);
    // A very thin canvas would round to 0 pixels, hence the floor of 1.
    const std::uint64_t tw = std::max<std::uint64_t>(1, std::llround(double(w) * scale));
    const std::uint64_t th = std::max<std::uint64_t>(1, std::llround(double(rows) * scale));
    out.width = std::uint32_t(tw);
    out.height = std::uint32_t(th);
    out.stride = std::size_t(tw) * 4;
    out.pixels.resize(out.stride * th);
    const std::size_t r = s.row_bytes();
    for (std::uint64_t y = 0; y < th; ++y) {
        // Nearest sampling by integer division; as y < th, the result stays below rows.
        std::uint64_t src_y = y * rows / th;
        if (s.direction < 0) src_y = rows - 1 - src_y;
        const std::uint8_t* src = s.canvas.data() + src_y * r;
        std::uint8_t* dst = out.pixels.data() + y * out.stride;
        for (std::uint64_t x = 0; x < tw; ++x) {
            std::memcpy(dst + x * 4, src + (x * w / tw) * 4, 4);
        }
    }
    return out;
}

// Swaps rows in place from both ends. An odd middle row stays put, and bytes after the last whole
// row are not touched.
void flip_rows(std::span<std::uint8_t> buffer, std::size_t row_bytes) {
    if (row_bytes == 0) return;
    const std::size_t n = buffer.size() / row_bytes;
    for (std::size_t i = 0; i < n / 2; ++i) {
        std::swap_ranges(buffer.begin() + std::ptrdiff_t(i * row_bytes),
                         buffer.begin() + std::ptrdiff_t((i + 1) * row_bytes),
                         buffer.begin() + std::ptrdiff_t((n - 1 - i) * row_bytes));
    }
}

}  // namespace quillex::scrolling
