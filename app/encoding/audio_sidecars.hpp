// The separate audio of a saved recording: the per-segment WAV sidecars
// joined into one 48 kHz file per source, aligned with the video, beside a
// small file that says which sources it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/encoding/recording_options.hpp"

namespace quillex::encoding {

struct Availability {
    bool mic = false;
    bool system = false;
    friend bool operator==(const Availability&, const Availability&) = default;
};

Result<Availability> audio_availability_read(std::string_view bytes);
// {"mic":…,"system":…}, without white space.
std::string write_audio_availability(const Availability& availability);

struct SidecarPart {
    std::filesystem::path path;
    std::uint64_t expected_frames = 0;
    // What is cut from the part's start first: the head its video lost.
    double head_seconds = 0;
};

// Writes `output` as 48 kHz 16-bit stereo: each part, from its head on,
// resampled to exactly its expected frame count, held at its last frame and
// then silent when it runs out, cut when it is longer.
Result<void> join_audio_sidecar_segments(const std::vector<SidecarPart>& parts,
                                         const std::filesystem::path& output);

struct RecordedSegment {
    std::filesystem::path path;   // the segment's media file, where its sidecars lie
    double duration_seconds = 0;  // what the take keeps of it
    double head_seconds = 0;      // what the take cut from its start
};

// Joins the sidecars of `segments` into mic.wav / system.wav in
// `data_folder` and writes audio-sources.json there. Nothing is written
// when no segment has sidecars, when a source is in some segments only, or
// when a segment claims a source it has no usable file for.
Result<void> write_recording_audio_sidecars(const std::vector<RecordedSegment>& segments,
                                            const std::filesystem::path& data_folder);
// The same for the segments' media files, each one's video length taken
// from `duration_of` (seconds) only once some segment has a sidecar: a
// recording without separate audio is not probed at all.
Result<void> write_recording_audio_sidecars(
    const std::vector<std::filesystem::path>& segments,
    const std::function<Result<double>(const std::filesystem::path&)>& duration_of,
    const std::filesystem::path& data_folder);
// The same join written as the sidecars of `take` (a take whose segments'
// heads were cut): then they are its own, as a lone segment's are. Its
// earlier ones go first; nothing is left when there is nothing to join.
Result<void> write_take_audio_sidecars(const std::vector<RecordedSegment>& segments,
                                       const std::filesystem::path& take);
// Whether `media` has sidecars of its own.
bool has_audio_sidecars(const std::filesystem::path& media);

struct AudioSourcePaths {
    std::optional<std::filesystem::path> mic;
    std::optional<std::filesystem::path> system;
    friend bool operator==(const AudioSourcePaths&, const AudioSourcePaths&) = default;
};
AudioSourcePaths read_audio_sources_json(const std::filesystem::path& folder);

}  // namespace quillex::encoding
