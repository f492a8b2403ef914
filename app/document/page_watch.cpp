#include "app/document/page_watch.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shared/digest/sha256.hpp"

namespace quillex::document {

namespace out = page_watch_outcome;

namespace {

std::uint64_t ceil_sqrt(std::uint64_t n) {
    return std::max<std::uint64_t>(1, std::uint64_t(std::ceil(std::sqrt(double(n)))));
}

std::uint64_t signature_step(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t p = std::uint64_t(width) * height;
    if (p == 0) return 1;
    const std::uint64_t n = (p >> 16) + ((p & 0xFFFF) != 0 ? 1 : 0);
    return ceil_sqrt(n);
}

// Calls f(pixel) for each pixel on the step grid, row by row.
template <class F>
void for_each_sample(const image::Image& frame, std::uint64_t step, F&& f) {
    for (std::uint64_t y = 0; y < frame.height; y += step) {
        const std::uint8_t* row = frame.row(std::uint32_t(y));
        for (std::uint64_t x = 0; x < frame.width; x += step) f(row + x * 4);
    }
}

void copy_into(image::Image& target, const image::Image& frame) {
    if (target.width != frame.width || target.height != frame.height ||
        target.stride != frame.stride) {
        target = frame;
        return;
    }
    std::memcpy(target.pixels.data(), frame.pixels.data(),
                std::min(target.pixels.size(), frame.pixels.size()));
}

std::array<std::uint8_t, 32> colour_digest(const image::Image& frame) {
    digest::Sha256Stream stream;
    std::vector<std::uint8_t> rgb(std::size_t(frame.width) * 3);
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        const std::uint8_t* row = frame.row(y);
        for (std::uint32_t x = 0; x < frame.width; ++x) std::memcpy(&rgb[x * 3], row + x * 4, 3);
        stream.update(rgb);
    }
    return stream.finish();
}

}  // namespace

bool looks_blacked_out(const image::Image& image) {
    const std::uint64_t area = std::uint64_t(image.width) * image.height;
    if (area == 0) return false;
    const std::uint64_t q = (area + 1'048'575) / 1'048'576;
    const std::uint64_t step = ceil_sqrt(q);
    std::uint64_t samples = 0, dark = 0;
    double sum = 0, sum_sq = 0;
    for_each_sample(image, step, [&](const std::uint8_t* p) {
        ++samples;
        if (p[0] < 9 && p[1] < 9 && p[2] < 9) ++dark;
        const double luma = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
        sum += luma;
        sum_sq += luma * luma;
    });
    if (dark * 1000 < samples * 980) return false;
    const double mean = sum / double(samples);
    const double variance = std::max(0.0, sum_sq / double(samples) - mean * mean);
    return variance <= 16.0;
}

PageSignature page_watch_downsample(const image::Image& frame) {
    PageSignature s;
    s.width = frame.width;
    s.height = frame.height;
    s.step = signature_step(frame.width, frame.height);
    if (frame.width == 0 || frame.height == 0) return s;
    const std::uint64_t cols = (frame.width + s.step - 1) / s.step;
    const std::uint64_t rows = (frame.height + s.step - 1) / s.step;
    s.samples.reserve(cols * rows * 3);
    for_each_sample(frame, s.step,
                    [&](const std::uint8_t* p) { s.samples.insert(s.samples.end(), p, p + 3); });
    return s;
}

double page_watch_frame_differs(const PageSignature& signature, const image::Image& frame,
                                std::uint8_t threshold) {
    if (frame.width != signature.width || frame.height != signature.height) return 1.0;
    if (signature.samples.empty()) return 0.0;
    std::size_t at = 0, compared = 0, changed = 0;
    for_each_sample(frame, signature.step, [&](const std::uint8_t* p) {
        if (at + 3 > signature.samples.size()) return;
        bool differs = false;
        for (int c = 0; c < 3; ++c)
            differs = differs || std::abs(int(p[c]) - int(signature.samples[at + c])) >= threshold;
        changed += differs ? 1 : 0;
        ++compared;
        at += 3;
    });
    return compared == 0 ? 0.0 : double(changed) / double(compared);
}

image::Image page_watch_store_frame(std::optional<image::Image>& spare, const image::Image& frame) {
    image::Image copy;
    if (spare) copy = std::move(*spare);
    spare.reset();
    copy_into(copy, frame);
    return copy;
}

PageWatch page_watch_new(std::uint32_t max_pages) {
    PageWatch w;
    w.page_limit = std::clamp<std::uint32_t>(max_pages, 1, 2000);
    return w;
}

PageWatchOutcome page_watch_observe(PageWatch& w, const image::Image& frame, MonotonicTime now,
                                    PageSourceState state) {
    if (w.stop_reason) return out::Stopped{*w.stop_reason};
    auto stop = [&w](PageWatchStopReason reason) {
        w.candidate.reset();
        w.stop_reason = reason;
        return out::Stopped{reason};
    };
    if (state == PageSourceState::Lost) return stop(PageWatchStopReason::SourceLost);
    if (state == PageSourceState::Protected) return stop(PageWatchStopReason::Protected);
    if (w.page_count >= w.page_limit) return stop(PageWatchStopReason::LimitReached);
    if (frame.width == 0 || frame.height == 0) return out::Unchanged{};
    if (w.last_page &&
        page_watch_frame_differs(*w.last_page, frame, w.pixel_threshold) <= w.change_threshold) {
        if (w.candidate) {
            w.spare = std::move(w.candidate->frame);
            w.candidate.reset();
        }
        return out::Unchanged{};
    }
    if (!w.candidate) {
        image::Image copy = page_watch_store_frame(w.spare, frame);
        w.candidate = PageCandidate{page_watch_downsample(frame), std::move(copy), now};
        return out::Changing{};
    }
    PageCandidate& c = *w.candidate;
    if (page_watch_frame_differs(c.signature, frame, w.pixel_threshold) <= w.stable_threshold) {
        const auto elapsed = now > c.since ? now - c.since : MonotonicTime::duration::zero();
        if (elapsed >= w.settle) return page_watch_hash_candidate(w);
        return out::Settling{};
    }
    copy_into(c.frame, frame);
    c.signature = page_watch_downsample(frame);
    c.since = now;
    return out::Changing{};
}

PageWatchOutcome page_watch_hash_candidate(PageWatch& w) {
    PageCandidate c = std::move(*w.candidate);
    w.candidate.reset();
    const auto digest = colour_digest(c.frame);
    if (w.page_digests.contains(digest)) {
        w.last_page = std::move(c.signature);
        w.spare = std::move(c.frame);
        return out::Duplicate{};
    }
    w.page_digests.insert(digest);
    const bool black = looks_blacked_out(c.frame);
    ++w.page_count;
    const bool limit = w.page_count >= w.page_limit;
    if (limit) w.stop_reason = PageWatchStopReason::LimitReached;
    w.last_page = std::move(c.signature);
    return out::Page{std::move(c.frame), black, limit};
}

}  // namespace quillex::document
