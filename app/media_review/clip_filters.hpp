// The parts of a clip's FFmpeg command that the clip and GIF renders share:
// number forms, the input seek to a key frame before the first kept picture
// (read from the MP4's own sample tables) and the video filter chain that
// keeps the ranges, closes the gaps, changes the speed and crops.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/encoding/mp4_box_reader.hpp"
#include "app/media_review/edit_request.hpp"
#include "app/media_review/media_lookup.hpp"

namespace quillex::media_review {

// Seconds: exactly six decimals ("2.000000").
std::string six_decimals(double seconds);
// Rates and volumes: the shortest text that reads back, never an exponent.
std::string plain_decimal(double value);

struct TimeToSample {
    std::uint32_t count = 0;
    std::uint32_t delta = 0;
};

struct VideoTrackTables {
    char handler[4] = {};
    std::uint32_t timescale = 0;
    std::vector<TimeToSample> time_to_sample;
    std::optional<std::vector<std::uint32_t>> sync_samples;  // absent: all key frames
    bool composition_offsets = false;
};

// The first usable video track of the file's first moov; nothing when there
// is none or a read fails.
std::optional<VideoTrackTables> mp4_read_video_track(const encoding::mp4::BoxFile& file);

// The first video track's tables of an MP4 file; nothing when the file
// cannot be read or has none.
std::optional<VideoTrackTables> read_video_tables(const std::filesystem::path& source);

// The time of the last key frame at or before `target` (1 µs of slack).
std::optional<double> keyframe_at_or_before(std::uint32_t timescale,
                                            const std::vector<TimeToSample>& time_to_sample,
                                            const std::optional<std::vector<std::uint32_t>>& sync,
                                            double target);

// The input seek in seconds (0: none): a key frame at least 0.5 s before the
// first range's start.
double review_seek_offset(const std::filesystem::path& source, const std::vector<Range>& ranges,
                          bool audio_only);

// The video filters up to the caller's final "fps"; times relative to `offset`.
std::string review_video_chain(const ReviewEdit& edit, double offset);

}  // namespace quillex::media_review
