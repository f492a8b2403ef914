// The edit that the review window and the studio send with an export: the
// ranges to keep, rate, volume, an optional crop, and the duration and frame
// size the front end saw; and the checks that turn it into an edit to render.
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/json/record.hpp"

namespace quillex::media_review {

inline constexpr std::string_view kInvalidEdit = "review_invalid_edit";
inline constexpr std::string_view kGifFailed = "gif_failed";
inline constexpr std::string_view kGifLimit = "gif_limit";

// The refusals of the edit and GIF checks, which callers tell apart; the
// text of each is its window error code.
enum class ReviewError { invalid_edit, gif_failed, gif_limit };
std::string_view review_error_text(ReviewError error);
std::ostream& operator<<(std::ostream& out, ReviewError error);

struct Range {
    double start = 0;
    double end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

struct Crop {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Crop&, const Crop&) = default;
};

struct Dimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

struct EditRequest {
    std::vector<Range> ranges;
    std::optional<Crop> crop;
    double volume = 1;
    double rate = 1;
    double duration = 0;
    Dimensions dimensions;
};

// Checked: ranges merged, in order, apart, each at least 0.05 s long.
struct ReviewEdit {
    std::vector<Range> ranges;
    double volume = 1;
    double rate = 1;
    std::optional<Crop> crop;
    friend bool operator==(const ReviewEdit&, const ReviewEdit&) = default;
};
using StudioEdit = ReviewEdit;

const json::Record<Range>& json_record(json::For<Range>);
const json::Record<Crop>& json_record(json::For<Crop>);
// Written as an object; read only as the array [width, height].
const json::Record<Dimensions>& json_record(json::For<Dimensions>);
const json::Record<EditRequest>& json_record(json::For<EditRequest>);

// `crop_forbidden`: the media has no picture (audio clips).
std::expected<ReviewEdit, ReviewError> validate_edit(const EditRequest& request,
                                                     bool crop_forbidden);

// The studio's check, also against the probed recording.
struct ProbedFrame {
    // How long the recording plays (its longest track, as the review's
    // player shows it): ranges are judged against it.
    double duration = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
std::expected<StudioEdit, ReviewError> studio_edit_from_request(const EditRequest& request,
                                                                const ProbedFrame& source);

// The command line's --start and --end of an export: each finite and not
// negative, the end after the start. `what` begins each message ("Clip",
// "GIF"); nothing when the pair is sound.
std::optional<std::string> time_range_refusal(std::optional<double> start,
                                              std::optional<double> end, std::string_view what);
// Where the exported part of a media of `duration` seconds begins (-0 reads
// as 0) and ends: at a given end short of the duration (or of a duration that
// is not known), else at the duration.
double range_start(std::optional<double> start);
double range_end(double end, double duration);

}  // namespace quillex::media_review
