/*
 * Looks up a history entry by id and reads or trims the timeline stored in it. Listing points and
 * fetching a still both go through `usable_timeline`, which takes version 1 only; removing markers
 * finds the entry itself and takes any version, so a timeline can be editable yet not listed.
 * Lookups return pointers into the caller's vector, which must outlive their use.
 */
#include "app/timeline/review.hpp"

#include <algorithm>

namespace quillex::timeline {
namespace rt = recording_timeline;

// Built on the first call and shared afterwards, so the returned reference stays valid.
const json::Record<ReviewPoint>& json_record(json::For<ReviewPoint>) {
    static const auto record = json::Record<ReviewPoint>("ReviewPoint")
                                   .field("id", &ReviewPoint::id)
                                   .field("millis", &ReviewPoint::millis)
                                   .field("isStill", &ReviewPoint::is_still);
    return record;
}

namespace {

// The first match wins. The pointer goes stale once the vector reallocates.
settings::HistoryEntry* find_entry(std::vector<settings::HistoryEntry>& entries,
                                   std::string_view id) {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const settings::HistoryEntry& e) { return e.id == id; });
    return found == entries.end() ? nullptr : &*found;
}

}  // namespace

const rt::Timeline* usable_timeline(const std::vector<settings::HistoryEntry>& entries,
                                    std::string_view id) {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const settings::HistoryEntry& e) { return e.id == id; });
    // The end test must come first, since the other two read through the iterator.
    if (found == entries.end() || !found->recording_timeline ||
        found->recording_timeline->version != 1)
        return nullptr;
    return &*found->recording_timeline;
}

std::vector<ReviewPoint> list_review_points(const std::vector<settings::HistoryEntry>& entries,
                                            std::string_view id) {
    std::vector<ReviewPoint> points;
    if (const rt::Timeline* timeline = usable_timeline(entries, id))
        for (const rt::Point& point : timeline->points)
            points.push_back({point.id, point.millis, point.still.has_value()});
    return points;
}

std::expected<rt::Still, std::string> still_of_point(
    const std::vector<settings::HistoryEntry>& entries, std::string_view id,
    std::string_view point_id) {
    const rt::Timeline* timeline = usable_timeline(entries, id);
    if (timeline == nullptr) return std::unexpected(recording_timeline_unavailable());
    auto point = std::find_if(timeline->points.begin(), timeline->points.end(),
                              [&](const rt::Point& p) { return p.id == point_id; });
    // A missing point and a marker give the same code. If ids repeat, the first point with the id
    // decides.
    if (point == timeline->points.end() || !point->still)
        return std::unexpected(std::string(kStillUnavailable));
    return *point->still;
}

std::expected<void, std::string> remove_markers(std::vector<settings::HistoryEntry>& entries,
                                                std::string_view id, std::string_view point_id) {
    settings::HistoryEntry* entry = find_entry(entries, id);
    if (entry == nullptr || !entry->recording_timeline)
        return std::unexpected(recording_timeline_unavailable());
    // Markers that share the id go together, and a call that matches nothing still succeeds.
    std::erase_if(entry->recording_timeline->points,
                  [&](const rt::Point& p) { return p.id == point_id && !p.still.has_value(); });
    return {};
}

std::expected<void, std::string> check_still_file(const std::filesystem::path& path) {
    std::error_code ec;
    // With `ec`, a missing path yields false and no exception. Links are followed, so one to a
    // regular file passes.
    if (!std::filesystem::is_regular_file(path, ec))
        return std::unexpected(std::string(kStillUnavailable));
    return {};
}

}  // namespace quillex::timeline
