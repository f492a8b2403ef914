// The library index, `library/index.json` under the data folder: per
// history id the tags, favourite mark, source app, window title and text
// recognition state. Every reader and writer of the file goes through here.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json/json.hpp"

namespace quillex::library {

struct LibraryEntry {
    std::vector<std::string> tags;
    bool favourite = false;
    std::optional<std::string> app;
    std::optional<std::string> title;
    std::optional<std::string> text;  // "done", "failed", "skipped", "stale", ...
    // Size in bytes and last-modified time in ms of the recognised file.
    std::optional<std::array<std::uint64_t, 2>> text_of;
    // Keys this version does not know, written back unchanged.
    json::Object other;

    bool empty() const {
        return tags.empty() && !favourite && !app && !title && !text && !text_of && other.empty();
    }
    friend bool operator==(const LibraryEntry&, const LibraryEntry&) = default;
};

// History id -> entry, in the byte order of the id.
using LibraryMap = std::map<std::string, LibraryEntry, std::less<>>;

// 1 to 64 of 0-9, a-f, A-F and "-" (the ids of history entries).
bool is_history_id(std::string_view id);

std::filesystem::path library_index_path(const std::filesystem::path& data_folder);

// The file's bytes to the map, cleaned (bad ids, bad or surplus tags and
// empty entries dropped); the error is the message to report.
std::expected<LibraryMap, std::string> library_index_parse(std::string_view bytes);
// Reads the file; a missing file is an empty map.
std::expected<LibraryMap, std::string> library_index_read(const std::filesystem::path& path);

// The compact file form: {"version":1,"entries":{...}}.
std::string library_index_serialize(const LibraryMap& entries);
// Replaces the file atomically; a failure leaves the old file and no
// temporary file.
std::expected<void, std::string> library_index_save(const std::filesystem::path& path,
                                                    const LibraryMap& entries);

// Deletes the regular ".tmp*" files an interrupted write left in `folder`.
void library_remove_temp_files(const std::filesystem::path& folder);

}  // namespace quillex::library
