// Editable captures beyond their writing: the annotation tools they may
// use, loading one back with every check, the retention pruning of the
// folder, and clearing it on request.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/annotation_items.hpp"
#include "app/settings/history.hpp"

namespace quillex::capture {

inline constexpr std::uint32_t kMaxEditableHeader = 8'388'608;

using settings::editable_tool_catalog;
using settings::is_valid_editable_annotation;

// The capture file of `id` in `folder`, or nothing when anything about it
// is wrong; callers then use the flattened file.
std::optional<settings::EditableCapture> load_editable_capture_file(
    const std::filesystem::path& folder, std::string_view id, std::span<const std::string> tools);
// The same for a history entry that is still retained at `now`.
std::optional<settings::EditableCapture> load_editable_capture(
    settings::History& history, const settings::EditableCaptureSettings& settings,
    const std::filesystem::path& folder, std::string_view id, settings::TimePoint now,
    std::span<const std::string> tools);

struct RetainedEntry {
    std::string id;
    std::string created_at;
    std::string kind;
};

// Deletes what the retention no longer keeps, then the oldest files over
// the size budget, and leftover staging files. The caller holds the
// store lock. True when a file was removed.
std::expected<bool, std::string> prune_editable_captures(
    const std::filesystem::path& folder, std::span<const RetainedEntry> entries,
    const settings::EditableCaptureSettings& settings, settings::TimePoint now);

// The periodic and after-save pruning. Runs only once the history has
// loaded: an empty list would delete every capture. Reports through
// `emit` ("history-changed" or "history-error") and standard error.
void apply_editable_capture_retention(
    settings::History& history, const settings::EditableCaptureSettings& settings,
    const std::filesystem::path& data_folder, settings::TimePoint now,
    const std::function<void(std::string_view, const json::Value&)>& emit);

class CaptureClock;

inline constexpr std::chrono::seconds kRetentionInterval{60};

// The periodic pruning, for the life of the app: every kRetentionInterval,
// the first one interval after the call, `apply` runs on the blocking pool
// and the next tick is timed only once it has finished, so ticks missed
// meanwhile are skipped. A tick while `store` knows of no capture file does
// nothing. Ends when the blocking pool drops a run (shutdown).
void editable_capture_retention_task(CaptureClock& host, settings::EditableCaptureStore& store,
                                     std::function<void()> apply);

// `clear_editable_captures`: deletes every capture and staging file and
// emits "history-changed" whatever the result.
std::expected<void, std::string> clear_editable_captures_job(
    settings::History& history,
    const std::expected<std::filesystem::path, std::string>& data_folder, settings::TimePoint now,
    const std::function<void(std::string_view, const json::Value&)>& emit);

}  // namespace quillex::capture
