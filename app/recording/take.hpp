// The records of one take: what a recording is made of while it runs (its
// segments, target and options) and what its operations answer. Both the
// recorder and the finish of a stopped take work on these.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/encoding/capture_plan.hpp"
#include "app/encoding/ffmpeg_child.hpp"
#include "app/encoding/recording_options.hpp"
#include "quillex/platform/clock.hpp"
#include "shared/json/record.hpp"

namespace quillex::recording {

enum class RecordingTransition { starting, pausing, resuming, stopping, restarting };
const json::Enumeration<RecordingTransition>& json_enum(json::For<RecordingTransition>);
std::string_view transition_json(RecordingTransition transition);

struct RecordingArea {
    std::uint32_t display_id = 0;
    std::uint32_t display_width = 0;
    std::uint32_t display_height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const RecordingArea&, const RecordingArea&) = default;
};

struct WindowTarget {
    std::uint32_t window = 0;
    std::uint32_t process = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

using Destination = upload_profiles::ImageDestination;

struct RunningSegment {
    // Keeps pins and quick access cards out of the recorded screen while
    // this segment records (display and region recordings); declared first
    // so that it is let go only after FFmpeg's child.
    std::shared_ptr<void> capture_hold;
    std::unique_ptr<encoding::FfmpegChild> child;
    std::filesystem::path path;
    // When its start or resume was answered: what it records counts from
    // here.
    platform::MonotonicTime start{};
    // When its end (pause or stop) was asked for; none when FFmpeg ended
    // by itself.
    std::optional<platform::MonotonicTime> end_asked;
    // The microseconds its input tracks end with, once the take of the
    // segment is settled (negative until then); read as they stop.
    std::shared_ptr<std::atomic<std::int64_t>> track_length_us;
    void settle_tracks(std::chrono::nanoseconds recorded) const {
        if (track_length_us)
            track_length_us->store(
                std::chrono::duration_cast<std::chrono::microseconds>(recorded).count());
    }
};

// What a recording's pointer and key tracks are planned from as it
// starts; the plan holds for all of its segments.
struct InputTrackRecording {
    std::filesystem::path folder;      // the recording's working folder
    std::filesystem::path final_path;  // the recording's output
    // The recorded rectangle; none for audio.
    std::optional<encoding::CaptureGeometry> area;
    bool editable_cursor = false;
    bool record_keys = false;
    friend bool operator==(const InputTrackRecording&, const InputTrackRecording&) = default;
};

// What the input tracks of one segment start from.
struct InputTrackSegment {
    std::uint64_t index = 0;
    std::uint64_t offset_ms = 0;
    // Video time zero of the segment (where its saved take begins), and
    // the length of that take: what its file holds from there on, or what
    // the recorder settled on once the segment ended.
    platform::MonotonicTime start{};
    std::function<std::uint64_t()> progress_us;
};
// Starts the tracks of one segment by the recording's plan; the hold ends
// them with the segment's encoder.
using InputTrackStarter = std::function<std::shared_ptr<void>(const InputTrackSegment&)>;

struct ActiveRecording {
    std::filesystem::path final_path;
    std::vector<std::filesystem::path> segment_files;
    std::optional<Destination> destination;
    std::optional<RecordingArea> area;
    std::chrono::nanoseconds elapsed_before{0};
    // Per finished segment, how much its file begins before its start was
    // answered; the finish cuts that much from its head.
    std::vector<std::chrono::microseconds> head_trims;
    std::shared_ptr<WindowTarget> window_target;
    std::shared_ptr<std::atomic<bool>> microphone_mute;
    std::optional<std::pair<double, double>> monitor_anchor;
    // Made once at the start; empty: no input tracks.
    InputTrackStarter input_tracks;
    // What later segments are launched with.
    encoding::RecordingOptions options;
    encoding::CaptureGeometry geometry;
    encoding::CaptureAttempt attempt;
    std::optional<std::filesystem::path> ffmpeg;
};

// elapsed_before plus the running segment's time (nothing when the clock
// reads before its start).
std::chrono::nanoseconds recorded_time(std::chrono::nanoseconds elapsed_before,
                                       std::optional<platform::MonotonicTime> segment_start,
                                       platform::MonotonicTime now);

// How long the time limit's watch waits before it looks again, `left`
// before the limit: that long, but at most a second (a pause or a clock
// change is seen) and at least 20 ms (no busy loop at the limit).
std::chrono::nanoseconds time_limit_wait(std::chrono::nanoseconds left);

// What a finished segment recorded, from its answered start on, and how
// much of its file lies before that: FFmpeg grabs from before the start is
// answered (its start-up and the encoder's delay) and reports its file's
// length in `file_micros` (0: unknown, nothing is cut). With `lead`, how
// long the file ran when the start was answered, the cut lands on the first
// frame grabbed from then on and the take runs to the file's end: a copy
// can only cut between frames, and the saved video and the input tracks
// (which count from that answer) then share one clock to within a frame.
// Without it, the take is the stretch `asked` up to the end of the file,
// its head rounded up to whole frames when the frame length is known.
struct SegmentTake {
    std::chrono::nanoseconds recorded{0};
    std::chrono::microseconds head{0};
    friend bool operator==(const SegmentTake&, const SegmentTake&) = default;
};
struct FileLead {
    // None while the first frame's grab instant is unknown.
    std::optional<std::chrono::microseconds> lead;
    std::chrono::nanoseconds frame{0};  // one frame of the file
};
SegmentTake segment_take(std::chrono::nanoseconds asked, std::uint64_t file_micros,
                         std::optional<FileLead> lead = std::nullopt);
// How long `child`'s file ran when its segment's start was answered (its
// start instant), and its frame length; none before its frame length is
// known.
std::optional<FileLead> segment_lead(const encoding::FfmpegChild& child);

// What a segment's stop ended with, for the texts that say so: FFmpeg's
// exit code, or why it could not be stopped cleanly.
std::string stop_status_text(const std::expected<int, std::string>& stopped);

// The kind of a recording failure, which the command line answers with its
// own code.
enum class FailureKind : std::uint8_t { failure, invalid_arguments };

struct StartError {
    std::string message;
    FailureKind kind = FailureKind::failure;
    friend bool operator==(const StartError&, const StartError&) = default;
};

// A window ready to be recorded: its target, and the rectangle of the
// display it covers now (X root coordinates), which is what is recorded.
struct PreparedWindow {
    WindowTarget target;
    encoding::CaptureGeometry geometry;
};

struct StopOutcome {
    std::string path;
    Destination destination = Destination::ask;
};

struct CliError {
    std::string message;
    FailureKind kind = FailureKind::failure;
    friend bool operator==(const CliError&, const CliError&) = default;
};
struct CliSaved {
    std::string path;
    std::optional<std::string> archive_path;
};

}  // namespace quillex::recording
