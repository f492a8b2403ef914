/*
 * Keeps the capture list in memory and on disk in step, and cleans up after entries that drop out
 * of it. A change edits a copy of the list under the history lock and hands it to Locked::replace,
 * which writes history.json before swapping the copy in. After an add, delete or clear, the old
 * list that replace returns is compared with the new one to find the ids whose files must go.
 * load_history has to run before any change, because it fills the list that later writes store.
 * Locks are taken in the order timelines, history, editable store.
 */
#include "app/settings/history.hpp"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "app/runtime/window_event_names.hpp"
#include "app/settings/history_file.hpp"
#include "app/upload_profiles/destination_check.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "shared/file_names/name_template.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/limits.hpp"
#include "shared/text/text.hpp"

namespace quillex::settings {
namespace fs = std::filesystem;
namespace {

constexpr i18n::TextId kLocationUnknownText = 189;
constexpr i18n::TextId kFileMissingText = 190;
// The history's temporary files carry a suffix of their own, so that the
// start-up sweep can tell them from other writers' files in the data folder.
constexpr std::string_view kHistoryTempPrefix = ".tmp";
constexpr std::string_view kHistoryTempSuffix = ".history";

// Uses the same prefix and suffix as write_history_file; if the two differed, the sweep would miss
// the leftovers of interrupted writes.
bool is_history_temp_name(std::string_view name) {
    return platform::is_temp_file_name(name, kHistoryTempPrefix, kHistoryTempSuffix);
}

// Temporary copies of history.json that a write killed half-way left behind.
void remove_history_temp_files(const fs::path& folder) {
    std::error_code ec;
    // A folder that cannot be read gives an empty iteration here, because the error goes to ec
    // instead of being thrown.
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const fs::path& path = item.path();
        if (!is_history_temp_name(path.filename().native()) ||
            !platform::is_regular_file_no_link(path))
            continue;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            platform::diagnostic(kHistoryLogPrefix, platform::IoError::from_errno(errno).text());
    }
}

// Folds A to Z and nothing else, so "/a/Shot.PNG" equals "/a/shot.png", while bytes outside ASCII
// must match exactly.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool is_hex_id(std::string_view id) { return is_valid_capture_id(id); }

// Guards the path that history_purge_entry_files gives to remove_all. With no dot or slash
// allowed, the id stays a single component below recording-data. An empty id must fail too: the
// path would then be the recording-data folder itself, and the data of every recording would be
// deleted.
bool is_recording_data_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

// Deletes a file; a missing one is no failure.
std::optional<std::string> remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return std::nullopt;
    return platform::IoError::from_errno(errno).text();
}

// Lets a cleanup go on after a failure and still return the first error; later ones are dropped.
void keep_first(std::optional<std::string>& kept, std::optional<std::string> error) {
    if (!kept && error) kept = std::move(error);
}

// Names of the stills a recording owns itself, as opposed to links to saved files. A name that
// fails validation is left out, so it never becomes part of a path to delete.
std::vector<std::string> private_still_names(const HistoryEntry& entry) {
    std::vector<std::string> names;
    if (!entry.recording_timeline) return names;
    for (const auto& point : entry.recording_timeline->points) {
        if (!point.still) continue;
        if (const auto* own = std::get_if<recording_timeline::Private>(&*point.still);
            own && recording_timeline::validate_linked_still_name(own->name))
            names.push_back(own->name);
    }
    return names;
}

// getrandom may return fewer bytes than asked for, or -1 when a signal interrupts it; the loop
// continues from the bytes already filled.
void system_random_bytes(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n > 0) filled += static_cast<std::size_t>(n);
    }
}

// Paths compared by their components: repeated and trailing separators and
// "." components inside the path do not count.
bool same_path(std::string_view a, std::string_view b) {
    // "/a//b/./c/" gives "/", "a", "b", "c", the same as "/a/b/c". A leading "." of a relative
    // path is kept, so "./a" differs from "a". A ".." is kept as a plain component and links are
    // not followed, since the disk is not consulted.
    auto components = [](std::string_view path) {
        std::vector<std::string_view> parts;
        if (path.starts_with('/')) parts.push_back("/");
        bool first = true;
        while (!path.empty()) {
            const std::size_t slash = path.find('/');
            const std::string_view part = path.substr(0, slash);
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
            if (part.empty()) continue;
            if (part != "." || (first && parts.empty())) parts.push_back(part);
            first = false;
        }
        return parts;
    };
    return components(a) == components(b);
}

// EEXIST is what a rename that must not replace reports when the new name is in use. Other codes,
// such as EINVAL from rename_file_in_folder, become Failed.
RenameFailure rename_failure_of(int code) {
    if (code == ENOENT) return RenameFailure::NotFound;
    if (code == EEXIST) return RenameFailure::NameTaken;
    return RenameFailure::Failed;
}

// Rust-like extension: text after the last dot of a name that does not start
// with its only dot.
std::optional<std::string> extension_of(const std::string& name) {
    // "shot.tar.gz" gives "gz", ".profile" gives nothing and "shot." gives an empty extension. The
    // name ".." needs its own test, because its last dot is at index 1 and would pass the test for
    // 0.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
    return name.substr(dot + 1);
}

}  // namespace

// Flags start as true, so an entry that no rule rejects stays. With a count of 2 and the entries
// A, B (favourite), C, D, the counter goes to 1 at A, skips B, reaches 2 at C and 3 at D, so D
// alone goes. The list must be newest first, or a count limit would drop the wrong entries.
std::vector<bool> retention_keep_flags(const std::vector<HistoryEntry>& entries,
                                       const HistoryRetention& rule,
                                       const std::set<std::string>& favourites, TimePoint now) {
    std::vector<bool> keep(entries.size(), true);
    std::uint64_t others = 0;
    const bool by_days = rule.kind == HistoryRetention::Kind::days;
    // For 7 days the cut-off lies 604,800 seconds before now. The multiplication is done in 64
    // bits, and an entry created exactly at the cut-off is removed.
    const TimePoint cutoff =
        by_days ? now - std::chrono::seconds(std::int64_t(rule.value) * 86'400) : now;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (rule.kind == HistoryRetention::Kind::all || favourites.contains(entries[i].id))
            continue;
        if (!by_days) {
            keep[i] = ++others <= rule.value;
        } else if (auto created = parse_rfc3339(entries[i].created_at)) {
            keep[i] = *created > cutoff;
        }
    }
    return keep;
}

// Gives the two check hooks their defaults once, so the code that uses them need not test for an
// empty function. The other optional hooks stay empty and are tested where they are called.
History::History(HistoryServices services) : services_(std::move(services)) {
    if (!services_.check_image_within_limits) {
        services_.check_image_within_limits =
            [](std::span<const std::uint8_t> bytes) -> std::optional<std::string> {
            auto size = image::check_image_within_limits(bytes);
            if (!size) return size.error();
            return std::nullopt;
        };
    }
    if (!services_.check_https_link) {
        services_.check_https_link = [](std::string_view link) -> std::optional<std::string> {
            auto parsed = upload_profiles::parse_https_url(link);
            if (!parsed) return parsed.error();
            return std::nullopt;
        };
    }
}

TimePoint History::now() const {
    return services_.now ? services_.now() : platform::system_clock().now();
}

// Has a mutex of its own because write_history_file calls it while the history lock is held;
// taking that non-recursive lock a second time would deadlock.
std::optional<std::string> History::load_error() const {
    std::lock_guard guard(error_mutex_);
    return load_error_;
}

// The result of the emit is dropped, as the message has already gone to the diagnostic output.
void History::history_report_error(std::string_view message) {
    platform::diagnostic(kHistoryLogPrefix, message);
    if (services_.emit) (void)services_.emit(runtime::event::history_error, json::Value(message));
}

// For changes that are already stored: a window that cannot be told must not turn a finished
// change into a failure.
void History::emit_changed_logging_failure() {
    if (!services_.emit) return;
    if (auto sent = services_.emit(runtime::event::history_changed, json::Value()); !sent)
        platform::diagnostic(kHistoryLogPrefix, sent.error());
}

void History::load_history() {
    // Each way out of the load passes through here or the last line, so the document sweep is
    // started in both cases and learns whether the list can be relied on. The first error is kept,
    // and load_error() then blocks later writes.
    auto fail = [&](std::string message) {
        {
            std::lock_guard guard(error_mutex_);
            if (!load_error_) load_error_ = message;
        }
        history_report_error(message);
        if (services_.spawn_document_sweep) services_.spawn_document_sweep(false);
    };
    auto folder = services_.data_folder();
    if (!folder) return fail(folder.error());
    {
        // Under the history lock, so no write of this app is under way.
        std::lock_guard guard(mutex_);
        remove_history_temp_files(*folder);
    }
    std::vector<HistoryEntry> entries;
    auto bytes = platform::read_file(*folder / kHistoryFileName);
    if (bytes) {
        auto parsed = parse_history_text(*bytes);
        if (!parsed) return fail(parsed.error());
        entries = std::move(*parsed);
    } else if (bytes.error().code != ENOENT) {
        // A missing file is no error: the load succeeds with an empty list, as on a first start.
        return fail(bytes.error().text());
    }
    {
        std::lock_guard guard(mutex_);
        entries_ = std::move(entries);
    }
    // Set after the list is in place, so a thread that sees loaded() as true does not find the
    // list still unfilled.
    loaded_ = true;
    if (services_.spawn_document_sweep) services_.spawn_document_sweep(true);
}

// Locked::replace calls this with the history lock held, so two writes cannot overlap. It leaves
// entries_ alone; the caller swaps the list once this has succeeded.
std::expected<void, std::string> History::write_history_file(
    const std::vector<HistoryEntry>& entries) {
    // After a failed load the list in memory is empty although the file may hold entries; writing
    // now would wipe them out.
    if (auto error = load_error()) return std::unexpected(*error);
    auto folder = services_.data_folder();
    if (!folder) return std::unexpected(folder.error());
    const fs::path path = *folder / kHistoryFileName;
    if (path.parent_path().empty())
        return std::unexpected(std::string("Missing history directory"));
    auto text = serialize_history(entries);
    if (!text) return std::unexpected(text.error());
    const std::string_view parts[] = {*text};
    if (auto written =
            platform::write_file_atomic(path, parts,
                                        platform::AtomicWrite{.temp_prefix = kHistoryTempPrefix,
                                                              .temp_suffix = kHistoryTempSuffix});
        !written)
        return std::unexpected(written.error().error.text());
    return {};
}

std::expected<std::vector<HistoryEntry>, std::string> History::Locked::replace(
    std::vector<HistoryEntry> next) {
    if (auto written = history_->write_history_file(next); !written)
        return std::unexpected(written.error());
    // After the swap, next holds the old list, which callers need to work out what to purge or to
    // undo the change. References to entries() now see the new content, and iterators taken
    // earlier no longer belong to the live list.
    std::swap(history_->entries_, next);
    return next;
}

// Copies the listed fields and leaves the bookmark and timeline empty. The settings hook runs with
// the history lock held here, so it must not call back into methods that take this lock.
std::vector<HistoryEntry> History::get_history() {
    std::vector<HistoryEntry> items;
    HistorySettings settings;
    {
        Locked locked = lock();
        if (services_.settings) settings = services_.settings();
        items.reserve(locked.entries().size());
        for (const HistoryEntry& entry : locked.entries())
            items.push_back(HistoryEntry{
                entry.id, entry.created_at, entry.kind, entry.location, {}, {}, false});
    }
    // Done after the lock is released, so looking up capture files does not hold up other users of
    // the list.
    mark_editable_entries(items, settings.editable);
    return items;
}

void History::mark_editable_entries(std::vector<HistoryEntry>& items,
                                    const EditableCaptureSettings& settings) {
    auto folder = services_.data_folder();
    // Without a data folder the flags stay as they came, which is false for the copies from
    // get_history.
    if (!folder) return;
    const std::set<std::string> ids = editable_.ids(*folder / kEditableCapturesFolder);
    const TimePoint current = now();
    // Both conditions count: a capture file must exist for the id, and the entry must still fall
    // within the retention settings. A capture past its limit is thus no longer offered, even
    // while its file is still there.
    for (HistoryEntry& item : items)
        item.editable = ids.contains(item.id) &&
                        editable_capture_retained(item.kind, item.created_at, settings, current);
}

// Stores a new entry at the front, applies retention in the same write, then saves the editable
// capture and purges what retention removed. Once replace has succeeded the entry counts as added:
// later failures are reported, and the id is still returned. The hooks called before the unlock
// run under the history lock and must not take it again.
std::expected<std::string, std::string> History::history_add_entry(
    std::string kind, std::string location, std::optional<recording_timeline::Timeline> timeline,
    const EditableCapture* editable) {
    Locked locked = lock();
    std::array<std::uint8_t, 16> random{};
    if (services_.random_bytes)
        services_.random_bytes(random);
    else
        system_random_bytes(random);
    const TimePoint created = now();
    HistoryEntry entry{uuid_v4(random),
                       format_rfc3339_utc(created),
                       text::to_valid_utf8(kind),
                       text::to_valid_utf8(location),
                       std::nullopt,
                       std::move(timeline),
                       false};
    // Copied now, because the entry is moved into the list below and the id is needed for the
    // capture file and the result.
    const std::string id = entry.id;

    std::vector<HistoryEntry> next;
    next.reserve(locked.entries().size() + 1);
    next.push_back(std::move(entry));
    next.insert(next.end(), locked.entries().begin(), locked.entries().end());

    const HistorySettings settings = services_.settings ? services_.settings() : HistorySettings{};
    const HistoryRetention& rule = settings.retention;
    // The size is that of the list before the addition. With a limit of 3 and 3 old entries the
    // new list has 4, so retention runs; with 2 old entries it has 3 and nothing needs to go.
    const bool runs =
        rule.kind == HistoryRetention::Kind::days ||
        (rule.kind == HistoryRetention::Kind::count && locked.entries().size() >= rule.value);
    if (runs && services_.library_protected_ids) {
        // Without the favourites, retention could delete one of them, so the list is left to grow
        // until they can be read.
        if (auto favourites = services_.library_protected_ids()) {
            const std::vector<bool> keep = retention_keep_flags(next, rule, *favourites, created);
            std::size_t i = 0;
            // The index is captured by reference, so it keeps counting even if the algorithm
            // copies the predicate. Each call uses up one flag, which has to line up with the
            // entry being tested.
            std::erase_if(next, [&](const HistoryEntry&) { return !keep[i++]; });
        }
    }

    auto replaced = locked.replace(std::move(next));
    if (!replaced) return std::unexpected(replaced.error());
    const std::vector<HistoryEntry> old_entries = std::move(*replaced);
    // Refers to the live list, as does added below; both may be used only until the lock is
    // released.
    const std::vector<HistoryEntry>& entries = locked.entries();
    const HistoryEntry& added = entries.front();

    // A save over the file of an older capture makes that capture's library text stale.
    if (added.kind == "save" && !added.location.empty() && services_.library_mark_stale) {
        if (auto folder = services_.data_folder()) {
            std::vector<std::string_view> stale;
            // Starts at 1 to pass over the new entry at the front, whose own text is not stale.
            for (std::size_t i = 1; i < entries.size(); ++i)
                if (entries[i].kind == "save" &&
                    equals_ignore_ascii_case(entries[i].location, added.location))
                    stale.push_back(entries[i].id);
            if (!stale.empty())
                if (auto error = services_.library_mark_stale(*folder, stale))
                    history_report_error(*error);
        }
    }

    // Comes after the history write, so a failed write of history.json leaves no capture file
    // without an entry. If the capture itself fails, the entry stays without one.
    if (editable != nullptr && editable_kind_kept(added.kind, settings.editable)) {
        auto folder = services_.data_folder();
        if (!folder) {
            history_report_error(folder.error());
        } else if (auto error = editable_.write_editable_capture(
                       *folder / kEditableCapturesFolder, id, *editable,
                       settings.editable.editable_capture_mib,
                       services_.check_image_within_limits)) {
            history_report_error(*error);
        }
    }

    if (auto error = history_purge_entry_files(old_entries, entries)) history_report_error(*error);
    // Released before the event goes out, so a window that answers it by asking for the list does
    // not have to wait for this call.
    locked.lock_.unlock();
    emit_changed_logging_failure();
    return id;
}

void History::history_add_entry_reporting(std::string kind, std::string location,
                                          const EditableCapture* editable) {
    auto added = history_add_entry(std::move(kind), std::move(location), std::nullopt, editable);
    if (!added) history_report_error(added.error());
}

// With a file given, the saved file is deleted along with the entry, and the entry must still name
// that file. Without one, just the entry and its side files go, and an unknown id still counts as
// success. Every entry with the id is removed, should there be more than one.
std::expected<void, std::string> History::history_delete_entry(
    std::string_view id, const std::optional<fs::path>& file) {
    std::vector<HistoryEntry> old_entries;
    std::vector<HistoryEntry> current;
    {
        Locked locked = lock();
        const auto& entries = locked.entries();
        if (file) {
            // The caller may hold an outdated view: if the entry was renamed meanwhile, deleting
            // by the old path could hit a different file.
            const bool found =
                std::any_of(entries.begin(), entries.end(), [&](const HistoryEntry& e) {
                    return e.id == id && e.kind == "save" && same_path(e.location, file->native());
                });
            if (!found) return std::unexpected(std::string("The saved result changed."));
        }
        std::vector<HistoryEntry> next;
        next.reserve(entries.size());
        std::copy_if(entries.begin(), entries.end(), std::back_inserter(next),
                     [&](const HistoryEntry& e) { return e.id != id; });
        // The history is written before the file is deleted, so a failed write leaves the saved
        // file untouched.
        auto replaced = locked.replace(std::move(next));
        if (!replaced) return std::unexpected(replaced.error());
        old_entries = std::move(*replaced);
        if (file) {
            if (auto failed = remove_file(*file)) {
                // Put the entry back so the history still names the file.
                auto restored = locked.replace(old_entries);
                if (!restored) return std::unexpected(restored.error());
                return std::unexpected(*failed);
            }
        }
        // Copied because the purge runs after the lock is released, when another thread may change
        // the live list.
        current = locked.entries();
    }
    auto purged = history_purge_entry_files(old_entries, current);
    // The change is done; a failed event is only logged.
    emit_changed_logging_failure();
    if (purged) return std::unexpected(*purged);
    return {};
}

// Replaces the list with an empty one, so the purge treats each old id as removed. The saved files
// themselves are not deleted.
std::expected<void, std::string> History::clear_history_job() {
    std::vector<HistoryEntry> old_entries;
    {
        Locked locked = lock();
        auto replaced = locked.replace({});
        if (!replaced) return std::unexpected(replaced.error());
        old_entries = std::move(*replaced);
    }
    auto purged = history_purge_entry_files(old_entries, {});
    emit_changed_logging_failure();
    if (purged) return std::unexpected(*purged);
    return {};
}

// Renames on disk first and then stores the new location; if the store fails, the file is moved
// back. Entries are matched by id and kind, so a copy or an upload gives NotFound.
std::expected<void, RenameFailure> History::history_update_location(std::string_view id,
                                                                    std::string_view new_name) {
    // A saved file may be linked as a still of recordings: their timelines
    // follow the rename, under the lock that orders timeline changes.
    std::unique_lock<std::mutex> timelines;
    if (services_.lock_timelines) timelines = services_.lock_timelines();
    Locked locked = lock();
    const auto& entries = locked.entries();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const HistoryEntry& e) {
        return e.id == id && e.kind == "save";
    });
    if (found == entries.end()) return std::unexpected(RenameFailure::NotFound);
    const fs::path old_path(found->location);
    if (!old_path.is_absolute()) return std::unexpected(RenameFailure::NotFound);
    struct stat st {};
    // lstat does not follow links, so a link is recognised as such and refused below instead of
    // its target being examined.
    if (::lstat(old_path.c_str(), &st) != 0) return std::unexpected(rename_failure_of(errno));
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return std::unexpected(RenameFailure::NotFound);

    const auto extension = extension_of(old_path.filename().string());
    if (!extension || !text::is_valid_utf8(*extension))
        return std::unexpected(RenameFailure::InvalidName);
    const auto file_name = file_names::trim_file_stem(new_name, *extension);
    if (!file_name) return std::unexpected(RenameFailure::InvalidName);
    const fs::path new_path = old_path.parent_path() / *file_name;
    // An unchanged name succeeds without a write or an event. Passing it on to the rename would
    // find the name taken by the file itself.
    if (new_path.native() == old_path.native()) return {};

    if (auto moved = rename_file_in_folder(old_path, new_path); !moved)
        return std::unexpected(rename_failure_of(moved.error().code));

    std::vector<HistoryEntry> next = entries;
    const std::string new_location = text::to_valid_utf8(new_path.native());
    bool timeline_changed = false;
    // Goes through the whole list, since several entries may name the same file and any recording
    // may link to it. Changing just the requested entry would leave the others pointing at the old
    // name.
    for (HistoryEntry& entry : next) {
        if (entry.kind == "save" && same_path(entry.location, old_path.native()))
            entry.location = new_location;
        if (entry.recording_timeline &&
            recording_timeline::relink_saved_stills(*entry.recording_timeline, old_path.native(),
                                                    new_location))
            timeline_changed = true;
    }
    // The timelines in next were already relinked, but next is a copy, so a failed write leaves
    // the live list as it was and just the file needs to be moved back.
    if (auto replaced = locked.replace(std::move(next)); !replaced) {
        (void)rename_file_in_folder(new_path, old_path);
        return std::unexpected(RenameFailure::Failed);
    }
    // The rename stands with the history; a running recording that cannot
    // follow it is told on standard error, as a failed still link is.
    if (services_.saved_file_renamed)
        if (auto failed = services_.saved_file_renamed(old_path, new_path))
            platform::diagnostic("Linked still: ", *failed);
    // Both locks are released before the events, so that their receivers can read the history or
    // the timelines at once.
    locked.lock_.unlock();
    if (timelines.owns_lock()) timelines.unlock();
    if (services_.emit) {
        (void)services_.emit(runtime::event::history_changed, json::Value());
        if (timeline_changed)
            (void)services_.emit(runtime::event::recording_timeline_changed, json::Value());
    }
    return {};
}

// Accepts a location only if an entry has exactly this text. A link then goes through the https
// check and is opened, while a file is revealed in its folder. The lock is dropped before the
// opener is called.
std::expected<void, std::string> History::open_location_job(std::string_view location,
                                                            ShellOpener& opener) {
    bool known = false;
    // Copies may have an empty location, so without this test an empty request could match one of
    // them.
    if (!location.empty()) {
        Locked locked = lock();
        known = std::any_of(locked.entries().begin(), locked.entries().end(),
                            [&](const HistoryEntry& e) { return e.location == location; });
    }
    const std::string language =
        services_.settings ? services_.settings().language : HistorySettings{}.language;
    if (!known)
        return std::unexpected(std::string(i18n::native_text(language, kLocationUnknownText)));
    if (location.size() > 7 && location.starts_with("https://")) {
        if (auto refused = services_.check_https_link(location)) return std::unexpected(*refused);
        return opener.open(location);
    }
    const fs::path path{std::string(location)};
    struct stat st {};
    // A file that is gone, or has been replaced by a folder or a link since it was saved, is
    // reported as missing.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
        return std::unexpected(std::string(i18n::native_text(language, kFileMissingText)));
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    // If the absolute path cannot be worked out, the path is passed on as stored.
    return opener.reveal(ec ? path : absolute);
}

// Carries on after a failed step, so one stubborn file does not keep the rest from being cleaned
// up. The errors are gathered by area and one is returned at the end. history_add_entry calls this
// with the history lock held, so nothing called here may take that lock.
std::optional<std::string> History::history_purge_entry_files(
    const std::vector<HistoryEntry>& old_entries, const std::vector<HistoryEntry>& new_entries) {
    auto folder = services_.data_folder();
    if (!folder) return folder.error();
    // The views point at the id strings in old_entries, which must therefore stay unchanged until
    // this method returns.
    const std::vector<std::string_view> removed =
        history_entries_difference(old_entries, new_entries);
    if (removed.empty()) return std::nullopt;
    const std::unordered_set<std::string_view> removed_set(removed.begin(), removed.end());

    std::optional<std::string> editable_error;
    {
        // File deletion and the update of the loaded ids share one lock, so that holders of the
        // store lock do not see one without the other.
        std::lock_guard store(editable_.store_lock());
        const fs::path captures = *folder / kEditableCapturesFolder;
        for (auto id : removed)
            if (auto path = capture_file_path_for_id(captures, id))
                keep_first(editable_error, remove_file(*path));
        editable_.remove_if_loaded(removed);
    }

    std::optional<std::string> stills_error;
    {
        // A still may be named by more than one timeline. If A and B both use the same still and A
        // is removed, the name is found in B and the file stays; it is deleted when B goes too.
        std::unordered_set<std::string> still_in_use;
        for (const HistoryEntry& entry : new_entries)
            for (auto& name : private_still_names(entry)) still_in_use.insert(std::move(name));
        for (const HistoryEntry& entry : old_entries) {
            if (!entry.recording_timeline || !removed_set.contains(entry.id)) continue;
            for (const auto& name : private_still_names(entry))
                if (!still_in_use.contains(name))
                    keep_first(stills_error, remove_file(*folder / "recording-stills" / name));
        }
    }

    std::optional<std::string> data_error;
    for (auto id : removed) {
        // An id that does not fit the rule is skipped without an error; its other side files are
        // still handled.
        if (!is_recording_data_id(id)) continue;
        std::error_code ec;
        fs::remove_all(*folder / "recording-data" / std::string(id), ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            keep_first(data_error, platform::IoError::from_errno(ec.value()).text());
    }

    // Failed thumbnail deletions are ignored here and below, so they do not affect the returned
    // error.
    if (services_.document_thumbnail_path)
        for (auto id : removed)
            if (auto thumbnail = services_.document_thumbnail_path(*folder, id))
                (void)remove_file(*thumbnail);

    if (services_.media_cache_forget) services_.media_cache_forget(removed);
    if (services_.media_thumbnail_folder)
        if (auto thumbnails = services_.media_thumbnail_folder())
            for (auto id : removed)
                if (is_hex_id(id)) (void)remove_file(*thumbnails / (std::string(id) + ".thumb"));

    std::optional<std::string> library_error;
    if (services_.library_forget) library_error = services_.library_forget(*folder, removed);

    // The order of this list decides which error is returned when several areas failed: captures
    // first, library last.
    for (auto* error : {&editable_error, &stills_error, &data_error, &library_error})
        if (*error) return *error;
    return std::nullopt;
}

// Compares ids alone, so an entry whose location changed is not counted as removed: {a, b, c}
// against {b} gives a, c. The views refer to strings in first, which must outlive the result.
std::vector<std::string_view> history_entries_difference(const std::vector<HistoryEntry>& first,
                                                         const std::vector<HistoryEntry>& second) {
    std::unordered_set<std::string_view> kept;
    kept.reserve(second.size());
    for (const HistoryEntry& entry : second) kept.insert(entry.id);
    std::vector<std::string_view> ids;
    for (const HistoryEntry& entry : first)
        if (!kept.contains(entry.id)) ids.push_back(entry.id);
    return ids;
}

platform::IoResult<void> rename_file_in_folder(const fs::path& old_path, const fs::path& new_path) {
    const fs::path parent = old_path.parent_path();
    if (parent.empty() || !old_path.has_filename() || !new_path.has_filename())
        return std::unexpected(platform::IoError::custom("invalid input parameter", EINVAL));
    std::error_code ec;
    // Resolves links in the folder but not in the file name, so a link would itself be renamed,
    // not its target. The folder of new_path is ignored: from /a/x.png to /b/y.png the file ends
    // up as y.png in /a.
    const fs::path folder = fs::canonical(parent, ec);
    if (ec) return std::unexpected(platform::IoError::from_errno(ec.value()));
    return platform::rename_no_replace(folder / old_path.filename(), folder / new_path.filename());
}

}  // namespace quillex::settings
