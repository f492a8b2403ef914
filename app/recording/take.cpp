#include "app/recording/take.hpp"

#include <algorithm>

#include "app/encoding/audio_pipes.hpp"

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

std::chrono::nanoseconds time_limit_wait(std::chrono::nanoseconds left) {
    using namespace std::chrono_literals;
    return std::clamp<std::chrono::nanoseconds>(left, 20ms, 1s);
}

namespace {

// Whole frames that cover `head`; a head on a frame's start, to the
// microsecond, takes none of the next frame.
std::chrono::nanoseconds whole_frames(std::chrono::nanoseconds head,
                                      std::chrono::nanoseconds frame) {
    if (head <= 1us) return 0ns;
    return (head - 1us + frame - 1ns) / frame * frame;
}

}  // namespace

SegmentTake segment_take(std::chrono::nanoseconds asked, std::uint64_t file_micros,
                         std::optional<FileLead> lead) {
    if (file_micros == 0) return {asked, 0us};
    const auto file = std::chrono::nanoseconds(std::chrono::microseconds(file_micros));
    const auto cut = [&](std::chrono::nanoseconds head) -> SegmentTake {
        const auto kept = std::chrono::round<std::chrono::microseconds>(std::min(file, head));
        return {file - kept, kept};
    };
    // A lead past the cut the stretch asked for (FFmpeg's stop comes after
    // the request, never before) or past the file's first two seconds of
    // key frames is no measure of the file: the stretch decides then.
    const auto asked_head = file - std::clamp(asked, 0ns, file);
    const bool framed = lead && lead->frame > 0ns;
    if (framed && lead->lead && *lead->lead <= 2s && *lead->lead <= asked_head + 250ms)
        // Whole frames, up to the first one grabbed at or after the answer.
        return cut(whole_frames(*lead->lead, lead->frame));
    // The stretch, its head in whole frames where the frames are known: a
    // cut inside a frame would keep part of a frame grabbed before the
    // answer. A file shorter than the stretch (frames FFmpeg never got) is
    // all there is.
    if (framed) return cut(whole_frames(asked_head, lead->frame));
    const auto recorded = std::clamp(asked, 0ns, file);
    return {recorded, std::chrono::duration_cast<std::chrono::microseconds>(file - recorded)};
}

std::optional<FileLead> segment_lead(const encoding::FfmpegChild& child) {
    const auto frame = child.frame_length();
    if (!frame) return std::nullopt;
    FileLead lead{std::nullopt, *frame};
    // FFmpeg starts its inputs together at the file's zero, so with piped
    // sound the file begins where that sound does, an instant the app knows.
    // The frame reports say less then: FFmpeg encodes a frame only once the
    // sound of its time has come, so they all come late.
    const std::uint64_t sound_ticks = child.audio ? child.audio->shared().epoch.load() : 0;
    std::optional<platform::MonotonicTime> first = child.first_frame_instant();
    if (sound_ticks != 0)
        first =
            platform::MonotonicTime(std::chrono::duration_cast<platform::MonotonicTime::duration>(
                std::chrono::nanoseconds(sound_ticks * 100)));
    if (first)
        lead.lead =
            std::chrono::duration_cast<std::chrono::microseconds>(child.start_instant - *first);
    return lead;
}

std::string stop_status_text(const std::expected<int, std::string>& stopped) {
    return stopped ? std::to_string(*stopped) : stopped.error();
}

}  // namespace quillex::recording
