// A recording's stills as a small guide beside the video: a new folder with
// guide.md and a numbered copy of every still, in time order.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/history_timeline.hpp"
#include "shared/text/reasoned_error.hpp"

namespace quillex::timeline {

inline constexpr std::string_view kNoLinkedStills =
    "No linked stills are available for this recording.";

struct GuideTexts {
    std::string title;        // "Recording guide"
    std::string file_label;   // "Recording file"
    std::string still_label;  // "Linked still"
};

struct GuideInput {
    std::filesystem::path destination;  // the folder the guide folder is made in
    std::string location;               // the recording's file
    std::vector<recording_timeline::Point> points;
    GuideTexts texts;
    // The file: URL of an absolute path.
    std::function<std::optional<std::string>(const std::filesystem::path&)> file_url;
    // A private still's path from its name, or the name check's error.
    std::function<std::expected<std::filesystem::path, std::string>(const std::string&)>
        private_still_path;
};

// "hh:mm:ss.mmm", hours not wrapped.
std::string guide_time_label(std::uint64_t millis);
// The stills in guide order: by millis, equal times in stored order.
std::vector<recording_timeline::Point> guide_order(std::vector<recording_timeline::Point> points);

// Writes the guide folder; its path, or an error with nothing left behind. A
// still that cannot be copied is "recording_still_unavailable", with the
// system's reason when the copy failed.
std::expected<std::filesystem::path, text::ReasonedError> write_recording_guide(
    const GuideInput& input);

}  // namespace quillex::timeline
