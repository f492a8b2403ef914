/*
 * Keeps one JSON object on disk with an entry per browser name, holding the time and extension
 * version of its last connection. An update reads the previous file, carries over the entries it
 * recognises, sets the connecting browser's entry and replaces the file as a whole. A previous
 * file that cannot be used is not an error: the record then starts again with the new entry alone.
 */
#include "bridge/last_seen.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

namespace quillex::bridge {

std::string last_seen_time(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    // Clamped before it is split, since a negative count would give a negative remainder for the
    // milliseconds. 1772356502417 splits into 1772356502 seconds and 417 ms.
    const auto ms =
        std::max<long long>(0, duration_cast<milliseconds>(now.time_since_epoch()).count());
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms % 1000);
}

platform::IoResult<void> update_last_seen(const std::filesystem::path& data_folder, Browser browser,
                                          std::string_view extension_version,
                                          std::chrono::system_clock::time_point now) {
    // Counts as success and returns before the folder is made, so nothing on disk changes.
    if (browser == Browser::other) return {};
    const std::filesystem::path folder = data_folder / "bridge";
    if (auto made = platform::create_folders(folder, 0700); !made) return made;
    const std::filesystem::path target = folder / "last-seen.json";

    // The read below asks for one byte more than allowed, so that a file of 65,537 bytes or more
    // can be told from one that just fits.
    json::Object record;
    // Anything unreadable, oversize or not an object counts as no record.
    if (auto previous = platform::read_file_no_follow(target, max_last_seen_bytes + 1);
        previous && previous->size() <= max_last_seen_bytes) {
        json::ParseOptions options;
        options.max_depth = 127;
        if (auto value = json::parse(*previous, options); value && value->is_object()) {
            for (const auto& [key, entry] : value->as_object()) {
                const auto names = json_enum(json::For<Browser>{}).names();
                const bool is_browser =
                    key != "other" && std::find(names.begin(), names.end(), key) != names.end();
                // The entry is carried over as it stands; its members are not checked.
                if (is_browser && entry.is_object()) record.emplace(key, entry);
            }
        }
    }
    json::Writer entry;
    entry.begin_object()
        .field("at", last_seen_time(now))
        .field("ext", extension_version)
        .end_object();
    const std::string name(json_enum(json::For<Browser>{}).name_of(browser));
    // Keys of a Value come out sorted; the new entry keeps "at" before "ext",
    // which is also their sorted order.
    record[name] = json::parse(entry.text()).value();
    const std::string bytes = json::write_compact(json::Value(std::move(record)));
    // The process id in the temporary name keeps bridges running at the same time from writing
    // into each other's file.
    return platform::write_file_atomic(target, bytes, fmt::format("last-seen.{}.tmp", ::getpid()));
}

}  // namespace quillex::bridge
