#include "app/recording/take.hpp"

#include <algorithm>

namespace quillex::recording {
using namespace std::chrono_literals;

std::string_view transition_json(RecordingTransition transition) {
    switch (transition) {
        case RecordingTransition::starting:
            return "starting";
        case RecordingTransition::pausing:
            return "pausing";
        case RecordingTransition::resuming:
            return "resuming";
        case RecordingTransition::stopping:
            return "stopping";
        case RecordingTransition::restarting:
            return "restarting";
    }
    return "starting";
}

std::chrono::nanoseconds recorded_time(std::chrono::nanoseconds elapsed_before,
                                       std::optional<platform::MonotonicTime> segment_start,
                                       platform::MonotonicTime now) {
    if (segment_start && now >= *segment_start) return elapsed_before + (now - *segment_start);
    return elapsed_before;
}

SegmentTake segment_take(std::chrono::nanoseconds asked, std::uint64_t file_micros) {
    if (file_micros == 0) return {asked, 0us};
    const auto file = std::chrono::nanoseconds(std::chrono::microseconds(file_micros));
    // A file shorter than the stretch (frames FFmpeg never got) is all there is.
    const auto recorded = std::clamp(asked, 0ns, file);
    return {recorded, std::chrono::duration_cast<std::chrono::microseconds>(file - recorded)};
}

std::string stop_status_text(const std::expected<int, std::string>& stopped) {
    return stopped ? std::to_string(*stopped) : stopped.error();
}

}  // namespace quillex::recording
