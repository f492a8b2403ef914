// The timeline of a saved recording as the review view and the command line
// see it: its points for display, the file of a still, and the removal of
// markers. Pure functions over the history list; the caller holds its lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/history.hpp"
#include "shared/json/record.hpp"

namespace quillex::timeline {

inline constexpr std::string_view kStillUnavailable = "recording_still_unavailable";

using recording_timeline::recording_timeline_unavailable;

struct ReviewPoint {
    std::string id;
    std::uint64_t millis = 0;
    bool is_still = false;
    friend bool operator==(const ReviewPoint&, const ReviewPoint&) = default;
};
// {"id","millis","isStill"}: the point, its time, and whether it has a still.
const json::Record<ReviewPoint>& json_record(json::For<ReviewPoint>);

// The first entry with exactly this id, when its timeline is present and of
// version 1.
const recording_timeline::Timeline* usable_timeline(
    const std::vector<settings::HistoryEntry>& entries, std::string_view id);

// The points in stored order; empty when the timeline is unavailable.
std::vector<ReviewPoint> list_review_points(const std::vector<settings::HistoryEntry>& entries,
                                            std::string_view id);

// The still of a point: a Saved still's path, or a Private still's name
// (the stills folder's name rule turns it into a path).
std::expected<recording_timeline::Still, std::string> still_of_point(
    const std::vector<settings::HistoryEntry>& entries, std::string_view id,
    std::string_view point_id);

// Removes from the entry's timeline every marker (a point without a still)
// with this id; still points stay. Any timeline version.
std::expected<void, std::string> remove_markers(std::vector<settings::HistoryEntry>& entries,
                                                std::string_view id, std::string_view point_id);

// An existing regular file, else "recording_still_unavailable".
std::expected<void, std::string> check_still_file(const std::filesystem::path& path);

}  // namespace quillex::timeline
