// The timeline a recording carries in its history entry: points in
// milliseconds, some linking a still. Plain values; copies are deep.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/json/json.hpp"

namespace quillex::recording_timeline {

// A picture file of the user's, linked by its full path.
struct Saved {
    std::string path;
    std::optional<std::string> bookmark;
    friend bool operator==(const Saved&, const Saved&) = default;
};

// A copy the app owns in the recording-stills folder, by file name.
struct Private {
    std::string name;
    friend bool operator==(const Private&, const Private&) = default;
};

using Still = std::variant<Saved, Private>;

struct Point {
    std::string id;
    std::uint64_t millis = 0;
    std::optional<std::string> label;
    std::optional<Still> still;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Timeline {
    std::uint8_t version = 1;
    std::string session;
    std::vector<Point> points;
    friend bool operator==(const Timeline&, const Timeline&) = default;
};

// Puts `point` last in the timeline, after taking out the first point with
// its id; returns the point taken out. The caller decides what becomes of
// it (a private still's file is deleted once the new timeline is stored).
std::optional<Point> timeline_upsert_point(Timeline& timeline, Point point);

// The error code (bare text) of every operation that needs a recording's
// timeline and cannot have it: the front end maps it to its words.
std::string recording_timeline_unavailable();

// Reads a timeline from a parsed value; unknown keys are skipped at every
// level. The error is the JSON reader's text.
std::expected<Timeline, std::string> timeline_from_value(const json::Value& value);

// Writes `timeline` at the writer's current place. Fails with "path contains
// invalid UTF-8 characters" for a saved still whose path is not UTF-8, before
// anything is written.
std::expected<void, std::string> write_timeline(json::Writer& writer, const Timeline& timeline);

// Points every saved still of `from` (the same file, written alike or
// not) at `to`, after the file was renamed; true when one was changed.
bool relink_saved_stills(Timeline& timeline, std::string_view from, std::string_view to);

// A private still is named by a UUID, a dot and png, jpg or webp; any other
// name is "Invalid linked still name".
std::expected<void, std::string> validate_linked_still_name(std::string_view name);

}  // namespace quillex::recording_timeline
