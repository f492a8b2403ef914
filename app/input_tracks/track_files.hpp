// The finished input tracks of a recording's history entry, in
// <data>/recording-data/<id>: pointer.json with the cursor images it names,
// and keys.json. Finishing turns the raw per-segment lines into them, on the
// recording's timeline, and then deletes the raw files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::input_tracks {

// <data>/recording-data/<id> for an id of 1 to 64 ASCII letters, digits,
// "-" and "_"; else "Invalid history ID".
std::expected<std::filesystem::path, std::string> recording_data_path_for_id(
    const std::filesystem::path& data_folder, std::string_view id);

namespace pointer_track {

struct CursorShape {
    std::string id;
    std::string png;
    double hot_x = 0;
    double hot_y = 0;
    double scale = 1;
    friend bool operator==(const CursorShape&, const CursorShape&) = default;
};
struct Move {
    std::uint64_t t = 0;
    double x = 0, y = 0;
    friend bool operator==(const Move&, const Move&) = default;
};
struct Click {
    std::uint64_t t = 0;
    double x = 0, y = 0;
    std::uint8_t button = 0;
    std::uint8_t state = 0;
    friend bool operator==(const Click&, const Click&) = default;
};
struct ShapeChange {
    std::uint64_t t = 0;
    std::string id;  // empty: no known image
    friend bool operator==(const ShapeChange&, const ShapeChange&) = default;
};

struct Track {
    std::uint32_t version = 1;
    std::uint64_t duration_ms = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool cursor_in_video = true;
    std::uint32_t sync_error_ms = 0;
    std::vector<Move> moves;
    std::vector<Click> clicks;
    std::vector<CursorShape> shapes;
    std::vector<ShapeChange> shape_at;
    friend bool operator==(const Track&, const Track&) = default;
};

// A 64-digit hexadecimal id, the file name "cursor-<id>.png" exactly (so it
// never leaves the track's folder), a hot spot within 0..512 and a finite
// scale above 0.
bool cursor_shape_valid(const CursorShape& shape);
std::expected<void, std::string> validate_pointer_track(const Track& track);
// Compact, keys in their fixed order, doubles always with a fraction.
std::string write_pointer_track(const Track& track);

// A click as the track file writes it: [t, x, y, button, state].
using ClickForm =
    std::tuple<std::uint64_t, json::FloatForm, json::FloatForm, std::uint8_t, std::uint8_t>;
std::vector<ClickForm> click_forms(const std::vector<Click>& clicks);

// The clicks of a track and its length, as the media review reads them.
struct ClickTrack {
    std::vector<ClickForm> clicks;
    std::uint64_t duration_ms = 0;
};
const json::Record<ClickTrack>& json_record(json::For<ClickTrack>);
ClickTrack click_track(const Track& track);
std::expected<Track, std::string> parse_pointer_track(std::string_view text);
// None when <folder>/pointer.json does not exist; else the checked track
// or the error text.
std::expected<std::optional<Track>, std::string> pointer_track_read(
    const std::filesystem::path& folder);

}  // namespace pointer_track

// The JSON values of a raw file's lines; lines that do not parse are skipped.
std::vector<json::Value> track_lines(std::string_view text);

struct ConvertedPointer {
    std::vector<pointer_track::Move> moves;
    std::vector<pointer_track::Click> clicks;
    std::vector<pointer_track::ShapeChange> shape_at;
    std::map<std::string, pointer_track::CursorShape> shapes;
    std::uint64_t duration_ms = 0;
    bool editable = false;
    std::uint32_t source_width = 0;
};
// The segments of `session` in timeline order, each cut to its length and
// shifted by its offset; none when no segment of the session is there.
std::optional<ConvertedPointer> convert_pointer_samples(std::string_view text,
                                                        std::string_view session);

namespace key_track {

struct KeyPress {
    std::uint64_t t = 0;
    std::string combo;
    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};
// The presses of `session` on the recording's timeline; empty when none.
std::vector<KeyPress> convert_key_strokes(std::string_view text, std::string_view session);
std::string write_keys(const std::vector<KeyPress>& presses);
// keys.json of `folder`, or none when it is missing, broken, of another
// version, too long, out of order or holds a chord that is not canonical.
std::optional<std::vector<KeyPress>> read_keys_file(const std::filesystem::path& folder);

}  // namespace key_track

// Deletes pointer.jsonl, pointer-shapes and recording-keys.jsonl.
void remove_pointer_track_files(const std::filesystem::path& recording_folder);

// Writes keys.json and pointer.json of the history entry `history_id` from
// the raw files of `recording_folder`, whose session (the output's file
// name) the caller has checked, and then deletes the raw files. Failures
// are lines on standard error; nothing fails the recording.
void write_pointer_keys_files(const std::filesystem::path& data_folder,
                              const std::filesystem::path& recording_folder,
                              std::string_view session, const std::filesystem::path& video_path,
                              const std::filesystem::path& output_path,
                              std::string_view history_id);

}  // namespace quillex::input_tracks
