// The agent inbox: one folder per handed-off image in `agent-inbox` of the
// data folder, named by its sending time and a random suffix. Listing keeps
// the 20 newest items younger than seven days and deletes the rest; items
// are published by renaming a finished staging folder, so readers never see
// half of one. Times are microseconds since the Unix epoch (UTC).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ai/agent_handoff.hpp"
#include "quillex/platform/system.hpp"
#include "quillex/platform/windows.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::ai {

inline constexpr std::size_t kInboxKeep = 20;
inline constexpr std::int64_t kInboxMaxAgeMicros = 604'800'000'000;
inline constexpr std::size_t kMaxAnnotationBytes = 8'388'608;

// Guards the inbox's contents; never held together with the settings lock.
// The flag the functions below take as `pending` is the app's: true while
// its inbox may hold items, and the periodic prune runs only then.
std::mutex& agent_inbox_lock();

std::filesystem::path agent_inbox_dir(const std::filesystem::path& data_folder);

struct InboxEntry {
    std::int64_t time = 0;
    std::filesystem::path path;
};

// The time of an item folder's name, or nothing for any other name.
std::optional<std::int64_t> inbox_item_time(std::string_view name);
bool is_staging_name(std::string_view name);

// The item folders in enumeration order; a missing inbox is empty.
std::expected<std::vector<InboxEntry>, std::string> scan_agent_inbox(
    const std::filesystem::path& folder, bool remove_leftovers);
// Up to 20 item folders, newest first; deletes every other item.
std::expected<std::vector<std::filesystem::path>, std::string> list_agent_inbox(
    const std::filesystem::path& folder, std::int64_t now);

// summary.json read back; members in any order, a member twice is an error.
std::expected<Summary, std::string> read_summary(std::string_view text);
std::expected<HandoffAnnotation, std::string> read_handoff_annotation(std::string_view text);
std::expected<std::vector<Summary>, std::string> read_agent_inbox_summaries(
    const std::vector<std::filesystem::path>& items, uid_t owner);
std::string summaries_json(const std::vector<Summary>& summaries);

// Publishes the record and the PNG as a new item; the record's id is set
// here from its sentAt and the staging folder's suffix. The caller holds
// agent_inbox_lock(). A failure of the prune after the item is in place is
// no failure of the hand-off: it is handed to `prune_failed`.
std::expected<void, std::string> publish_agent_inbox_item(
    const std::filesystem::path& inbox, HandoffAnnotation record, std::string_view png,
    platform::RandomSource& random, const std::function<void(const std::string&)>& prune_failed);

// One tick of the periodic prune: lists (and so prunes) the inbox, and
// stops further ticks once it is empty.
std::expected<void, std::string> prune_agent_inbox_once(const std::filesystem::path& inbox,
                                                        std::int64_t now,
                                                        std::atomic<bool>& pending);

// Item folders younger than seven days that hold both files.
std::uint64_t count_agent_inbox(const std::vector<InboxEntry>& entries, std::int64_t now);
// Deletes every item (and staging leftovers); the number of items deleted.
std::expected<std::uint64_t, std::string> clear_agent_inbox(const std::filesystem::path& folder,
                                                            std::atomic<bool>& pending);

struct McpSetupInfo {
    std::string cli_path;
    bool cli_exists = false;
    std::vector<std::string> args{"mcp"};
    std::string config_json;
    std::uint64_t inbox_count = 0;
    bool allow_agent_capture = false;
};
// The client configuration entry: two-space indent, keys in byte order.
std::string mcp_config_json(std::string_view cli_path, const std::vector<std::string>& args);
// `executable` is the running app's path; the tool sits beside it.
std::expected<McpSetupInfo, std::string> build_mcp_setup_info(
    const std::filesystem::path& executable, bool allow_agent_capture,
    const std::filesystem::path& inbox, std::int64_t now);
const json::Record<McpSetupInfo>& json_record(json::For<McpSetupInfo>);
void write_mcp_setup_info(json::Writer& w, const McpSetupInfo& info);

std::int64_t unix_micros(UtcTime time);

// What the editor hands off with its image.
struct HandoffMeta {
    std::optional<std::string> capture_id;
    PixelRect crop;
    double image_placement[4] = {0, 0, 0, 0};
    std::vector<json::Value> annotations;
};
struct Handoff {
    HandoffMeta meta;
    std::string png;
    // The JSON form's "data:image/png;base64,…" text, checked and decoded
    // into `png` by store_agent_handoff, after the window's checks.
    std::optional<std::string> data_url;
};
// The raw body: a 32-bit little-endian length, that much JSON, the PNG.
std::expected<Handoff, std::string> read_handoff_body(std::string_view body);
// The JSON arguments' `handoff` with its PNG data URL.
std::expected<Handoff, std::string> read_legacy_handoff(const json::Value& arguments);

// The title and application of the current top-level window `id`, or none
// when no such window is listed; a part that cannot be read is empty.
std::optional<std::pair<std::string, std::string>> lookup_window_names(
    platform::WindowSystem& windows, std::uint32_t id);
// A window source whose title and application are both empty gets them
// from the window, when it is still there.
void fill_window_names(CaptureSource& source, platform::WindowSystem& windows);

// Checks the hand-off and publishes it under agent_inbox_lock(), sent now.
std::expected<void, std::string> store_agent_handoff(
    const std::filesystem::path& inbox, const Handoff& handoff, std::optional<UtcTime> captured_at,
    CaptureSource source, UtcTime now, platform::RandomSource& random, std::atomic<bool>& pending);

}  // namespace quillex::ai
