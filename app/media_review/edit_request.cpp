/*
 * Turns an edit request read from JSON into an edit that can be rendered, or refuses it with a
 * single error code. The json_record overloads describe how each type is read and written;
 * validate_edit then applies the limits and merges ranges, and studio_edit_from_request runs it
 * first before comparing the result with the probed recording. The time range functions at the end
 * work on plain optional seconds and share nothing with that path.
 */
#include "app/media_review/edit_request.hpp"

#include <fmt/format.h>

#include <cmath>
#include <ostream>

namespace quillex::media_review {
namespace {

// The size is checked before either element is read, so [1,2,3] is refused as a whole rather than
// cut to two. The object form is refused too, although the record below writes one.
json::Status read_dimensions(const json::Input& in, Dimensions& out) {
    if (in.kind() != json::Kind::array)
        return std::unexpected(in.invalid_type("a tuple of size 2"));
    if (in.size() != 2)
        return std::unexpected(in.error(json::invalid_length(in.size(), "a tuple of size 2")));
    if (auto s = json::read_value(in.element(0), out.width); !s) return s;
    return json::read_value(in.element(1), out.height);
}

// Every failed rule ends here, so callers learn that the edit is invalid but not which rule it
// broke.
std::unexpected<ReviewError> refused() { return std::unexpected(ReviewError::invalid_edit); }

}  // namespace

std::string_view review_error_text(ReviewError error) {
    switch (error) {
        case ReviewError::invalid_edit:
            return kInvalidEdit;
        case ReviewError::gif_failed:
            return kGifFailed;
        case ReviewError::gif_limit:
            return kGifLimit;
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new enumerator is not handled above.
    return kInvalidEdit;
}

std::ostream& operator<<(std::ostream& out, ReviewError error) {
    return out << review_error_text(error);
}

const json::Record<Range>& json_record(json::For<Range>) {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const auto record =
        json::Record<Range>("Range").field("start", &Range::start).field("end", &Range::end);
    return record;
}

const json::Record<Crop>& json_record(json::For<Crop>) {
    static const auto record = json::Record<Crop>("Crop")
                                   .field("x", &Crop::x)
                                   .field("y", &Crop::y)
                                   .field("width", &Crop::width)
                                   .field("height", &Crop::height);
    return record;
}

const json::Record<Dimensions>& json_record(json::For<Dimensions>) {
    static const auto record = json::Record<Dimensions>("Dimensions")
                                   .field("width", &Dimensions::width)
                                   .field("height", &Dimensions::height);
    return record;
}

const json::Record<EditRequest>& json_record(json::For<EditRequest>) {
    static const auto record =
        json::Record<EditRequest>("EditRequest")
            .field("ranges", &EditRequest::ranges)
            .field("crop", &EditRequest::crop)
            .field("volume", &EditRequest::volume)
            .field("rate", &EditRequest::rate)
            .field("duration", &EditRequest::duration)
            .field("dimensions", &EditRequest::dimensions, {.read = &read_dimensions});
    return record;
}

std::expected<ReviewEdit, ReviewError> validate_edit(const EditRequest& request,
                                                     bool crop_forbidden) {
    // Every comparison is written so that NaN fails it.
    if (!std::isfinite(request.duration) || !(request.duration >= 0.05) ||
        !(request.duration <= 1'000'000))
        return refused();
    if (!(request.rate >= 0.25 && request.rate <= 2)) return refused();
    if (!(request.volume >= 0 && request.volume <= 1)) return refused();
    // The count is taken before merging. Refusing an empty list also means an accepted edit has at
    // least one range, which studio_edit_from_request needs for its call to back().
    if (request.ranges.empty() || request.ranges.size() > 64) return refused();
    ReviewEdit edit;
    for (const Range& range : request.ranges) {
        // The minimum sits just under 0.05 because subtraction rounds: 0.15 - 0.1 gives slightly
        // less than 0.05 in doubles and must still pass.
        if (!std::isfinite(range.start) || !std::isfinite(range.end) || range.start < 0 ||
            !(range.end - range.start >= 0.049999999) || !(range.end <= request.duration))
            return refused();
        if (!edit.ranges.empty()) {
            Range& last = edit.ranges.back();
            // Ranges are not sorted here: one that starts before the previous end is refused,
            // whether it overlaps or is out of order.
            if (last.end > range.start) return refused();
            // Ranges that touch exactly become one: {0,1}, {2,3}, {3,4} gives {0,1}, {2,4}. Any
            // gap, however small, keeps them apart.
            if (last.end == range.start) {
                last.end = range.end;
                continue;
            }
        }
        edit.ranges.push_back(range);
    }
    if (request.crop) {
        const Crop& crop = *request.crop;
        if (crop_forbidden) return refused();
        // Widened before adding: x = 0xFFFFFFFE with width 4 would wrap to 2 in 32 bits and seem
        // to fit the frame.
        const std::uint64_t right = std::uint64_t(crop.x) + crop.width;
        const std::uint64_t bottom = std::uint64_t(crop.y) + crop.height;
        if (crop.width < 2 || crop.height < 2 || crop.x % 2 || crop.y % 2 || crop.width % 2 ||
            crop.height % 2 || right > 0xFFFF'FFFFu || bottom > 0xFFFF'FFFFu ||
            right > request.dimensions.width || bottom > request.dimensions.height)
            return refused();
        edit.crop = crop;
    }
    edit.volume = request.volume;
    edit.rate = request.rate;
    return edit;
}

std::expected<StudioEdit, ReviewError> studio_edit_from_request(const EditRequest& request,
                                                                const ProbedFrame& source) {
    auto edit = validate_edit(request, false);
    if (!edit) return edit;
    // An exact match makes the crop check, done against the request's own dimensions, hold for the
    // source as well. Zero is tested separately because 0x0 on both sides would match.
    if (source.width == 0 || source.height == 0 || request.dimensions.width != source.width ||
        request.dimensions.height != source.height)
        return refused();
    // Ranges are in ascending order, so the last end is the greatest. For a source of 10 s, 10.1
    // passes and 10.11 does not.
    if (!(edit->ranges.back().end <= source.duration + 0.1)) return refused();
    if (edit->crop && (edit->crop->width == 0 || edit->crop->height == 0)) return refused();
    return edit;
}

std::optional<std::string> time_range_refusal(std::optional<double> start,
                                              std::optional<double> end, std::string_view what) {
    const auto sound = [](double v) { return std::isfinite(v) && v >= 0; };
    if (start && !sound(*start))
        return fmt::format("{} start must be a finite non-negative number of seconds.", what);
    if (end && !sound(*end))
        return fmt::format("{} end must be a finite non-negative number of seconds.", what);
    // Judged only when both are given; equal values are refused, as they would leave nothing to
    // export.
    if (start && end && *start >= *end)
        return fmt::format("{} end must be greater than start.", what);
    return std::nullopt;
}

// Adding positive zero turns -0.0 into 0.0 and leaves other values as they are.
double range_start(std::optional<double> start) { return start ? *start + 0.0 : 0.0; }

// A NaN duration fails the comparison, so it needs its own test to keep the given end: 12 against
// 10 gives 10, 12 against NaN gives 12.
double range_end(double end, double duration) {
    return end < duration || std::isnan(duration) ? end : duration;
}

}  // namespace quillex::media_review
