#include "app/recording/take.hpp"

#include <algorithm>

namespace quillex::recording {
using namespace std::chrono_literals;

const json::Enumeration<RecordingTransition>& json_enum(json::For<RecordingTransition>) {
    static const json::Enumeration<RecordingTransition> names(
        "RecordingTransition", {{"starting", RecordingTransition::starting},
                                {"pausing", RecordingTransition::pausing},
                                {"resuming", RecordingTransition::resuming},
                                {"stopping", RecordingTransition::stopping},
                                {"restarting", RecordingTransition::restarting}});
    return names;
}

std::string_view transition_json(RecordingTransition transition) {
    return json_enum(json::For<RecordingTransition>{}).name_of(transition);
}

std::chrono::nanoseconds recorded_time(std::chrono::nanoseconds elapsed_before,
                                       std::optional<platform::MonotonicTime> segment_start,
                                       platform::MonotonicTime now) {
    if (segment_start && now >= *segment_start) return elapsed_before + (now - *segment_start);
    return elapsed_before;
}

SegmentTake segment_take(std::chrono::nanoseconds asked, std::uint64_t file_micros,
                         std::optional<FileLead> lead) {
    if (file_micros == 0) return {asked, 0us};
    const auto file = std::chrono::nanoseconds(std::chrono::microseconds(file_micros));
    // A lead past the cut the stretch asked for (FFmpeg's stop comes after
    // the request, never before) or past the file's first two seconds of
    // key frames is no measure of the file: the stretch decides then.
    const auto asked_head = file - std::clamp(asked, 0ns, file);
    if (lead && lead->frame > 0ns && lead->lead <= 2s && lead->lead <= asked_head + 250ms) {
        // Whole frames, up to the first one grabbed at or after the answer.
        const auto frames = lead->lead <= 0us ? 0 : (lead->lead + lead->frame - 1ns) / lead->frame;
        const auto head =
            std::chrono::round<std::chrono::microseconds>(std::min(file, frames * lead->frame));
        return {file - head, head};
    }
    // A file shorter than the stretch (frames FFmpeg never got) is all there is.
    const auto recorded = std::clamp(asked, 0ns, file);
    return {recorded, std::chrono::duration_cast<std::chrono::microseconds>(file - recorded)};
}

std::optional<FileLead> segment_lead(const encoding::FfmpegChild& child) {
    const auto first = child.first_frame_instant();
    const auto frame = child.frame_length();
    if (!first || !frame) return std::nullopt;
    return FileLead{
        std::chrono::duration_cast<std::chrono::microseconds>(child.start_instant - *first),
        *frame};
}

std::string stop_status_text(const std::expected<int, std::string>& stopped) {
    return stopped ? std::to_string(*stopped) : stopped.error();
}

}  // namespace quillex::recording
