// Joins the equally sized frames of a scrolled screen rectangle into one
// tall image. How far the content moved between two frames is found on
// hashes of whole pixel rows; only the rows that scrolled into view are
// appended, fixed bands (headers, footers) are kept once, a small move back
// is recognised, and a result that reaches its row limit is handed to a sink
// as a closed segment while a new one starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "shared/image/image.hpp"

namespace quillex::scrolling {

// SipHash with `c` compression and `d` finalisation rounds over `bytes`.
std::uint64_t siphash(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1,
                      int c, int d);

// One hash per whole row: SipHash-1-3 with a zero key over the row less
// min(width / 12, 24) pixels at each side (scrollbars and rounded corners
// often change while the content does not).
std::vector<std::uint64_t> stitch_row_hashes(const image::ImageView& frame);

struct FrameSignature {
    std::vector<std::uint64_t> hashes;
    std::unordered_map<std::uint64_t, std::uint32_t> counts;
};
FrameSignature frame_signature(const image::ImageView& frame);

struct ScrollOffset {
    // Positive: the content moved up (the view scrolled down).
    std::int32_t shift = 0;
    std::uint32_t top = 0;     // leading rows equal in both frames
    std::uint32_t bottom = 0;  // trailing rows equal in both frames
    friend bool operator==(const ScrollOffset&, const ScrollOffset&) = default;
};
// The one shift that lines the two frames up, or none when no shift or more
// than one fits.
std::optional<ScrollOffset> find_scroll_offset(const FrameSignature& previous,
                                               const FrameSignature& current);

// The most rows one segment of `width` may hold.
std::uint32_t stitch_height_limit(std::uint32_t width, std::uint32_t max_height);

struct StitchedSegment {
    image::Image image;  // top-down rows
    std::uint32_t index = 0;
    bool reversed = false;  // captured while scrolling up
};
using SegmentSink = std::function<std::expected<void, std::string>(StitchedSegment)>;

enum class StitchOutcome : std::uint8_t {
    Identical = 0,
    Matched = 1,
    Backtracked = 2,
    Unmatched = 3,
    Limit = 4,
};

struct ScrollStitcher {
    FrameSignature last;
    // Whole rows of the current segment; bottom row first once the
    // direction is up, so that new rows always go at the end.
    std::vector<std::uint8_t> canvas;
    std::int8_t direction = 0;
    std::uint32_t width = 0;
    std::uint32_t frame_height = 0;
    std::uint32_t row_limit = 0;
    SegmentSink sink;
    std::uint64_t total_rows = 0;
    std::uint32_t max_height = 0;
    std::uint32_t max_segments = 0;
    std::uint32_t segments_done = 0;
    bool closed = false;

    std::size_t row_bytes() const { return std::size_t(width) * 4; }
    std::uint64_t canvas_rows() const { return row_bytes() ? canvas.size() / row_bytes() : 0; }
    // All segments handed over plus the canvas.
    std::uint64_t stitched_height() const { return total_rows + canvas_rows(); }
};

std::optional<ScrollStitcher> stitcher_new(const image::ImageView& first_frame,
                                           std::uint32_t max_height, std::uint32_t max_segments,
                                           SegmentSink sink);
StitchOutcome stitcher_append(ScrollStitcher& stitcher, const image::ImageView& frame);
// The current segment as a top-down image; the stitcher is spent.
image::Image segment_image(ScrollStitcher&& stitcher);
// An upright thumbnail of the current segment, at most 240 pixels a side.
image::Image stitch_preview(const ScrollStitcher& stitcher);
void flip_rows(std::span<std::uint8_t> buffer, std::size_t row_bytes);

// The bounds the session uses: a segment is at most as tall as a document
// page, and there are at most as many segments as a document has pages.
inline constexpr std::uint32_t session_max_height = 16'383;
inline constexpr std::uint32_t session_max_segments = 2'000;

}  // namespace quillex::scrolling
