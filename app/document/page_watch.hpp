// Page watch: decides, frame by frame, when the content of a watched area
// has changed to a new page and come to rest. Frames are compared through a
// small sampled signature; exact repeats of earlier pages are found by a
// digest of their colour bytes.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "shared/image/image.hpp"

namespace quillex::document {

// True when the image is (nearly) uniformly black: at least 98 % of the
// samples below 9 in every colour channel and a luma variance of at most 16.
bool looks_blacked_out(const image::Image& image);

struct PageSignature {
    std::vector<std::uint8_t> samples;  // RGB per sampled pixel, row by row
    std::uint64_t step = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

PageSignature page_watch_downsample(const image::Image& frame);
// The fraction of sample points where some colour channel differs by at
// least `threshold`; 1 for a frame of another size, 0 for no samples.
double page_watch_frame_differs(const PageSignature& signature, const image::Image& frame,
                                std::uint8_t threshold);
// A copy of `frame`, in the spare's buffer when the size matches; the slot
// is empty afterwards.
image::Image page_watch_store_frame(std::optional<image::Image>& spare, const image::Image& frame);

using MonotonicTime = std::chrono::steady_clock::time_point;

struct PageCandidate {
    PageSignature signature;
    image::Image frame;
    MonotonicTime since;
};

enum class PageSourceState : std::uint8_t { Capturable, Protected, Lost };
enum class PageWatchStopReason : std::uint8_t { LimitReached, Protected, SourceLost };

struct PageWatch {
    std::optional<PageSignature> last_page;
    std::optional<PageCandidate> candidate;
    std::optional<image::Image> spare;
    std::chrono::nanoseconds settle = std::chrono::milliseconds(300);
    double change_threshold = 0.015;
    double stable_threshold = 0.002;
    std::uint32_t page_limit = 1;
    std::uint8_t pixel_threshold = 16;
    std::set<std::array<std::uint8_t, 32>> page_digests;
    std::uint32_t page_count = 0;
    std::optional<PageWatchStopReason> stop_reason;
};

// The page limit forced into 1..2000.
PageWatch page_watch_new(std::uint32_t max_pages);

namespace page_watch_outcome {
struct Unchanged {};
struct Changing {};
struct Settling {};
struct Page {
    image::Image frame;
    bool blacked_out = false;
    bool reached_limit = false;
};
struct Duplicate {};
struct Stopped {
    PageWatchStopReason reason;
};
}  // namespace page_watch_outcome
using PageWatchOutcome = std::variant<page_watch_outcome::Unchanged, page_watch_outcome::Changing,
                                      page_watch_outcome::Settling, page_watch_outcome::Page,
                                      page_watch_outcome::Duplicate, page_watch_outcome::Stopped>;

PageWatchOutcome page_watch_observe(PageWatch& watch, const image::Image& frame, MonotonicTime now,
                                    PageSourceState state);
// Accepts the candidate (there must be one): a new page or a duplicate.
PageWatchOutcome page_watch_hash_candidate(PageWatch& watch);

}  // namespace quillex::document
