// The capture library's operations on the history, the library store, the
// recognised-text files and the search corpus, for the front-end commands,
// the command-line gallery requests, the history's hooks and the background
// task. Each takes the app's side through LibraryContext.
//
// Lock order: history lock, settings lock (alone, to copy values out),
// store lock, corpus lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/library/library_store.hpp"
#include "app/ocr/text_corpus.hpp"
#include "app/settings/history.hpp"
#include "app/settings/settings_apply.hpp"
#include "shared/json/record.hpp"

namespace quillex::library {

inline constexpr std::string_view kTooManyIds = "At most 20000 entries can be changed at once.";
inline constexpr std::string_view kBadTags = "Use up to 20 tags of at most 40 characters each.";
inline constexpr std::string_view kInvalidFileName = "Invalid file name.";
// A FIFO, a device or a socket where a saved file should be.
inline constexpr std::string_view kNotRegularFile = "Not a regular file.";
inline constexpr std::string_view kOneEntryForSetTags =
    "Tags can be replaced on one entry at a time.";
inline constexpr std::string_view kRetentionChanged = "gallery-retention-changed";
inline constexpr std::size_t kMaxIds = 20000;

// The settings the library reads, copied out under the settings lock.
struct LibrarySettings {
    bool index_capture_text = false;
    bool remember_source_app = false;
    settings::HistoryRetention retention;
    settings::EditableCaptureSettings editable;
};

struct LibraryContext {
    settings::History& history;
    LibraryStore& store;
    app_ocr::LibraryTextCache& corpus;
    std::function<LibrarySettings()> settings;
    std::function<std::expected<std::filesystem::path, std::string>()> data_folder;
    // An event to every window.
    std::function<settings::EmitResult(std::string_view event, const json::Value& payload)> emit;
    // Abandons queued and running text recognition. Empty: no queue.
    std::function<void()> ocr_notify;
    // Current UTC time. Empty: the system clock.
    std::function<settings::TimePoint()> now;
    // Runs `work` on a new thread of that name. Empty: runs it at once on
    // the caller's thread.
    std::function<void(const char* name, std::function<void()> work)> spawn_thread;
};

// Starts a named thread through the context; a thread that cannot start
// leaves its work undone.
void library_spawn(LibraryContext& context, const char* name, std::function<void()> work);

// The host the store reports through: the data folder and the history's
// error report.
LibraryHost library_host(const LibraryContext& context);

// Views and records ---------------------------------------------------------

struct LibraryViewEntry {
    std::vector<std::string> tags;
    bool favourite = false;
    std::optional<std::string> app;
};

struct LibraryView {
    std::map<std::string, LibraryViewEntry, std::less<>> entries;
    std::vector<std::string> tags;
    std::vector<std::string> apps;
    bool text_search = false;
};

LibraryView build_library_view(const LibraryMap& map,
                               const std::vector<settings::HistoryEntry>& history,
                               bool index_capture_text);
const json::Record<LibraryViewEntry>& json_record(json::For<LibraryViewEntry>);
const json::Record<LibraryView>& json_record(json::For<LibraryView>);
// The front end's form, members in record order.
std::string library_view_json(const LibraryView& view);
// The command-line reply's form.
json::Value library_view_value(const LibraryView& view);

struct LibraryChange {
    std::optional<std::vector<std::string>> add_tags;
    std::optional<std::vector<std::string>> remove_tags;
    std::optional<std::vector<std::string>> set_tags;
    std::optional<bool> favourite;
};
const json::Record<LibraryChange>& json_record(json::For<LibraryChange>);
// The `change` argument; other members are ignored, null is absent.
std::expected<LibraryChange, std::string> library_change_from_value(const json::Value& value);

// Change, deletion, export --------------------------------------------------

std::expected<LibraryView, std::string> gallery_apply_change(LibraryContext& context,
                                                             const std::vector<std::string>& ids,
                                                             const LibraryChange& change);
// The number of removed history entries.
std::expected<std::size_t, std::string> gallery_delete_entries(LibraryContext& context,
                                                               const std::vector<std::string>& ids);

// One item per history entry whose id is asked for: its saved file, or
// nothing (a skip) for entries that are no saved file.
std::vector<std::optional<std::filesystem::path>> export_collect_locations(
    const std::vector<settings::HistoryEntry>& history,
    const std::set<std::string, std::less<>>& ids);

struct CopyResult {
    enum class Kind { copied, missing, failed };
    Kind kind = Kind::failed;
    std::filesystem::path target;
    // Why a file was not copied: the system's text, or the refusal.
    std::string error;
};
// Copies into `folder` under the file's name, or "name (n).ext" for n = 2 to
// 10000 when taken (the stem cut to keep the name within 255 bytes); never
// replaces a file, never waits on a FIFO in the file's place and leaves no
// partial file.
CopyResult export_copy_file(const std::filesystem::path& folder,
                            const std::filesystem::path& source);

// A saved file that was not copied, and why.
struct ExportFailure {
    std::filesystem::path source;
    std::string error;
    friend bool operator==(const ExportFailure&, const ExportFailure&) = default;
};
struct ExportReport {
    std::uint64_t copied = 0;
    std::uint64_t missing = 0;
    std::uint64_t failed = 0;
    std::uint64_t skipped = 0;
    // One per missing or failed file, in history order.
    std::vector<ExportFailure> failures;
};
const json::Record<ExportFailure>& json_record(json::For<ExportFailure>);
// The four counts, and `errors` ({path, error} per file not copied) when a
// file was not copied.
const json::Record<ExportReport>& json_record(json::For<ExportReport>);
// The report's members, in key order.
json::Object export_report_object(const ExportReport& report);
// Collects under the history lock, then copies without it.
ExportReport export_saved_files(settings::History& history,
                                const std::set<std::string, std::less<>>& ids,
                                const std::filesystem::path& folder);
std::string export_report_json(const ExportReport& report);

// Commands' helpers ---------------------------------------------------------

// The store's failure message, or nothing.
std::optional<std::string> library_status(LibraryContext& context);
// Repairs a failed store: deletes the index and the texts, starts empty.
std::expected<void, std::string> library_reset(LibraryContext& context);
std::expected<LibraryView, std::string> library_view(LibraryContext& context);
// Ids whose recognised text or title holds the query; none while text
// indexing is off.
std::vector<std::string> library_search_text(LibraryContext& context, std::string_view query);

// History hooks --------------------------------------------------------------

// Favourite ids, or nothing when the store is not loaded.
std::optional<std::set<std::string>> library_protected_ids(LibraryContext& context);
// Drops the index entries, text files and corpus records of removed ids.
std::optional<std::string> library_forget_ids(LibraryContext& context,
                                              const std::filesystem::path& data,
                                              std::span<const std::string_view> ids);
// A newer save over the same file: the old entries' texts are withdrawn.
std::optional<std::string> library_mark_stale(LibraryContext& context,
                                              const std::filesystem::path& data,
                                              std::span<const std::string_view> ids);

// Retention ----------------------------------------------------------------

// Entries the rule would remove now; 0 while the history failed to load or
// the favourites cannot be read. The caller holds the history lock.
std::uint64_t retention_removal_count(LibraryContext& context,
                                      const std::vector<settings::HistoryEntry>& history,
                                      const settings::HistoryRetention& rule);
// Unchanged (an empty hold), approved (the history lock held in the hold),
// or "gallery-retention-changed".
std::expected<settings::HistoryHold, std::string> retention_change_check(
    LibraryContext& context, const settings::HistoryRetention& stored,
    const settings::HistoryRetention& next, std::uint64_t approved);
// The kept entries, or nothing when nothing would go.
std::optional<std::vector<settings::HistoryEntry>> retention_kept_entries(
    const std::optional<std::set<std::string>>& favourites,
    const std::vector<settings::HistoryEntry>& entries, const settings::HistoryRetention& rule,
    settings::TimePoint now);
void history_apply_retention(LibraryContext& context);
// The number a new rule text would remove now; 0 for a text that is no rule.
std::uint64_t library_retention_preview(LibraryContext& context, std::string_view value);

// After new settings were stored: retention, and the clean-up when text
// indexing or the source app was switched off, or a corpus build when
// indexing was switched on.
void library_apply_settings_change(LibraryContext& context, const LibrarySettings& old_settings,
                                   const LibrarySettings& new_settings);

// Start-up ------------------------------------------------------------------

// Loads the store and tidies the index and the text folder against the
// history and the settings, starts the corpus build, then runs retention.
void library_startup_job(LibraryContext& context);

}  // namespace quillex::library
