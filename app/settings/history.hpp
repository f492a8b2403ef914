// The capture history: history.json in the app data folder and its list in
// memory (newest first), with the operations that add, remove, rename and
// clear entries and clean up what removed entries leave behind.
//
// A history.json that could not be loaded is never overwritten while the app
// runs: the load error is kept, and every later write fails with its text.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/history_editable.hpp"
#include "app/settings/history_time.hpp"
#include "app/settings/history_timeline.hpp"
#include "app/settings/settings.hpp"
#include "quillex/platform/files.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::settings {

inline constexpr const char* kHistoryFileName = "history.json";
inline constexpr const char* kHistoryLogPrefix = "Editable captures/history: ";

struct HistoryEntry {
    std::string id;
    std::string created_at;  // RFC 3339
    std::string kind;        // "save", "copy" or "upload"; any text is kept
    std::string location;    // file path or https link; may be empty for a copy
    std::optional<std::string> access_bookmark;
    std::optional<recording_timeline::Timeline> recording_timeline;
    bool editable = false;  // only set on the copies get_history hands out
    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// The settings the history reads, copied out under the settings lock.
struct HistorySettings {
    HistoryRetention retention;
    EditableCaptureSettings editable;
    std::string language = "system";  // of the messages
};
inline HistorySettings history_settings_of(const Settings& settings) {
    return {settings.history_retention, settings.editable, settings.language};
}

using EmitResult = std::expected<void, std::string>;

// The app's services the history calls. Each hook may be empty when its
// subsystem is not part of the build; the comment says what an empty hook
// means.
struct HistoryServices {
    // The app data folder, created when missing. Required.
    std::function<std::expected<std::filesystem::path, std::string>()> data_folder;
    // Copies the settings under the settings lock. Empty: the defaults.
    std::function<HistorySettings()> settings;
    // Sends an event to all windows. Empty: no windows, nothing to send.
    std::function<EmitResult(std::string_view event, const json::Value& payload)> emit;
    // Current UTC time. Empty: the system clock.
    std::function<TimePoint()> now;
    // Fills the bytes from a cryptographic source. Empty: the platform's.
    std::function<void(std::span<std::uint8_t>)> random_bytes;

    // Library: ids of favourites, or nothing when its index is unavailable
    // (then retention does not run). Empty: no library, retention does not run.
    std::function<std::optional<std::set<std::string>>()> library_protected_ids;
    // Library: marks the text of these ids stale; returns an error text.
    // Empty: no library texts to mark.
    std::function<std::optional<std::string>(const std::filesystem::path& data,
                                             std::span<const std::string_view> ids)>
        library_mark_stale;
    // Library: drops the rows and text files of these ids; returns an error
    // text. Empty: no library rows to drop.
    std::function<std::optional<std::string>(const std::filesystem::path& data,
                                             std::span<const std::string_view> ids)>
        library_forget;
    // Document review: the thumbnail file of an id, if it has one.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& data,
                                                       std::string_view id)>
        document_thumbnail_path;
    // Media review: forgets cached bytes of these ids.
    std::function<void(std::span<const std::string_view> ids)> media_cache_forget;
    // Media review: the thumbnail folder once it is set up.
    std::function<std::optional<std::filesystem::path>()> media_thumbnail_folder;
    // Documents: starts the document sweep after the load, telling whether it succeeded.
    std::function<void(bool history_loaded)> spawn_document_sweep;
    // Image limits for editable captures. Empty: the app's PNG limit check.
    ImageLimitCheck check_image_within_limits;
    // Checks an https link before it is opened; returns the error text.
    // Empty: the upload destinations' https address check.
    std::function<std::optional<std::string>(std::string_view link)> check_https_link;
    // Recording timelines: the lock that orders every change of a timeline,
    // taken before the history lock. Empty: no recordings.
    std::function<std::unique_lock<std::mutex>()> lock_timelines;
    // Points the saved stills of the running recording's timeline (in
    // session.json) at a renamed file, with both locks held; returns an error
    // text. Empty: no running recordings.
    std::function<std::optional<std::string>(const std::filesystem::path& from,
                                             const std::filesystem::path& to)>
        saved_file_renamed;
};

// The shell's opener: default handler for a link, reveal a file in its folder.
class ShellOpener {
  public:
    virtual ~ShellOpener() = default;
    virtual std::expected<void, std::string> open(std::string_view path_or_link) = 0;
    virtual std::expected<void, std::string> reveal(const std::filesystem::path& file) = 0;
};

// Failure kinds of history_update_location, in the order callers map them.
enum class RenameFailure { NotFound = 0, NameTaken = 1, InvalidName = 2, Failed = 3 };

class History {
  public:
    explicit History(HistoryServices services);

    // Reads history.json once at start-up: fills the list, or keeps the
    // error (reported on standard error and as "history-error").
    void load_history();
    // True once load_history has filled the list. Editable-capture pruning
    // must not run before: an empty list would delete every capture file.
    bool loaded() const { return loaded_.load(); }
    std::optional<std::string> load_error() const;

    // The list under the history lock. `replace` writes history.json first and
    // puts the new list in place only when that worked; it returns the old list.
    class Locked {
      public:
        const std::vector<HistoryEntry>& entries() const { return history_->entries_; }
        std::expected<std::vector<HistoryEntry>, std::string> replace(
            std::vector<HistoryEntry> next);

      private:
        friend class History;
        explicit Locked(History* history) : history_(history), lock_(history->mutex_) {}
        History* history_;
        std::unique_lock<std::mutex> lock_;
    };
    Locked lock() { return Locked(this); }

    // Front-end listing: id, createdAt, kind, location and the editable flag.
    std::vector<HistoryEntry> get_history();
    // Sets each copy's editable flag: it still has an editable capture within
    // the limits. Call without the history lock.
    void mark_editable_entries(std::vector<HistoryEntry>& items,
                               const EditableCaptureSettings& settings);
    std::expected<std::string, std::string> history_add_entry(
        std::string kind, std::string location,
        std::optional<recording_timeline::Timeline> timeline, const EditableCapture* editable);
    // history_add_entry without a timeline, reporting a failure.
    void history_add_entry_reporting(std::string kind, std::string location,
                                     const EditableCapture* editable);
    std::expected<void, std::string> history_delete_entry(
        std::string_view id, const std::optional<std::filesystem::path>& file);
    std::expected<void, std::string> clear_history_job();
    std::expected<void, RenameFailure> history_update_location(std::string_view id,
                                                               std::string_view new_name);
    std::expected<void, std::string> open_location_job(std::string_view location,
                                                       ShellOpener& opener);

    // Removes what belonged to entries of `old_entries` that are not in
    // `new_entries`; returns the first kept error.
    std::optional<std::string> history_purge_entry_files(
        const std::vector<HistoryEntry>& old_entries, const std::vector<HistoryEntry>& new_entries);
    // Writes the message to standard error and emits "history-error".
    void history_report_error(std::string_view message);

    EditableCaptureStore& editable_captures() { return editable_; }

  private:
    std::expected<void, std::string> write_history_file(const std::vector<HistoryEntry>& entries);
    void emit_changed_logging_failure();
    TimePoint now() const;

    HistoryServices services_;
    mutable std::mutex mutex_;  // the history lock
    std::vector<HistoryEntry> entries_;
    mutable std::mutex error_mutex_;
    std::optional<std::string> load_error_;  // set once, never cleared
    std::atomic<bool> loaded_{false};
    EditableCaptureStore editable_;
};

// One flag per entry, in history order; false removes it. Favourites always
// stay and do not count against a count limit; days keeps entries newer than
// the cut-off and those whose time cannot be read.
std::vector<bool> retention_keep_flags(const std::vector<HistoryEntry>& entries,
                                       const HistoryRetention& rule,
                                       const std::set<std::string>& favourites, TimePoint now);

// The ids of `first` that no entry of `second` has, in the order of `first`.
std::vector<std::string_view> history_entries_difference(const std::vector<HistoryEntry>& first,
                                                         const std::vector<HistoryEntry>& second);

// The get_history answer: an array of {id, createdAt, kind, location[, editable]}.
// The entry as the windows get it: id, createdAt, kind, location, and
// editable only when true (the stored file's form is serialize_history's).
const json::Record<HistoryEntry>& json_record(json::For<HistoryEntry>);
std::string history_items_json(const std::vector<HistoryEntry>& items);

// Renames a file inside its folder, never replacing an existing file.
platform::IoResult<void> rename_file_in_folder(const std::filesystem::path& old_path,
                                               const std::filesystem::path& new_path);

}  // namespace quillex::settings
