/*
 * Answers command-line gallery requests with a JSON value or an error that carries a code. List
 * and get work on copies of the history and the library index made by take_snapshot, so they
 * filter and build items without the history lock. Search reads the live corpus or history
 * instead. Tag, delete and export check or reshape their arguments and hand the work to the
 * library's operations, while rename changes the history and then reads the item back through get.
 */
#include "app/library/gallery_tools.hpp"

#include <sys/stat.h>

#include "app/library/tags.hpp"

namespace quillex::library {
namespace {

using cli_ipc::CliError;
using cli_ipc::CliErrorCode;

// Bytes outside A to Z pass through unchanged, so UTF-8 text stays intact, but letters beyond
// ASCII match only in the same case.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::unexpected<CliError> failure(std::string message) {
    return std::unexpected(CliError{std::move(message), CliErrorCode::failure});
}

json::Value strings_value(const std::vector<std::string>& texts) {
    json::Array out;
    for (const std::string& text : texts) out.emplace_back(text);
    return json::Value(std::move(out));
}

// Copies of every entry with its editable flag, and the store's map (empty
// when it is not loaded).
struct Snapshot {
    // These are copies, so setting their editable flags does not touch the history's own entries.
    std::vector<settings::HistoryEntry> entries;
    std::optional<LibraryMap> map;
    bool index_text = false;
};

Snapshot take_snapshot(LibraryContext& context) {
    Snapshot snapshot;
    LibrarySettings current;
    {
        // The settings are read while the history lock is held, the order library.hpp lays down,
        // so entries and settings belong to one moment. The block ends the lock before the
        // editable marking and the store load.
        auto history = context.history.lock();
        current = context.settings();
        snapshot.entries = history.entries();
    }
    snapshot.index_text = current.index_capture_text;
    context.history.mark_editable_entries(snapshot.entries, current.editable);
    auto store = context.store.library_index_load();
    // A store that is not loaded is no error here: the map stays empty and items come out without
    // tags, app or favourite.
    if (store.loaded()) snapshot.map = store.map();
    return snapshot;
}

// Null means either that the store was not loaded or that the id has no index entry; callers treat
// both alike. The pointer leads into the snapshot's map, so it must not outlive the snapshot.
const LibraryEntry* library_entry(const Snapshot& snapshot, std::string_view id) {
    if (!snapshot.map) return nullptr;
    auto found = snapshot.map->find(id);
    return found == snapshot.map->end() ? nullptr : &found->second;
}

json::Object item_base(const settings::HistoryEntry& entry, const LibraryEntry* library) {
    json::Object item;
    // An unknown app is written as null and missing tags as an empty array, so each key is present
    // in every item.
    item.emplace("app", library && library->app ? json::Value(*library->app) : json::Value());
    item.emplace("createdAt", entry.created_at);
    item.emplace("editable", entry.editable);
    item.emplace("favourite", library != nullptr && library->favourite);
    item.emplace("id", entry.id);
    item.emplace("kind", entry.kind);
    item.emplace("location", entry.location);
    item.emplace("tags", strings_value(library ? library->tags : std::vector<std::string>{}));
    return item;
}

}  // namespace

std::vector<std::string> location_match_ids(const std::vector<settings::HistoryEntry>& history,
                                            std::string_view query) {
    // An empty query gives an empty needle, which is found at position 0 of any location, so every
    // id is returned, even for an entry with an empty location.
    const std::string needle = ascii_lower(query);
    std::vector<std::string> ids;
    for (const settings::HistoryEntry& entry : history)
        if (ascii_lower(entry.location).find(needle) != std::string::npos) ids.push_back(entry.id);
    return ids;
}

cli_ipc::CliOutcome gallery_list_tool(LibraryContext& context,
                                      const cli_ipc::GalleryList& request) {
    const Snapshot snapshot = take_snapshot(context);
    // A search that folds to nothing, such as three spaces, counts as no search and filters
    // nothing out.
    const bool searching = request.search && !search_fold(*request.search).empty();
    std::set<std::string, std::less<>> hits;
    if (searching && snapshot.index_text)
        for (std::string& id : app_ocr::library_text_search(context.corpus, *request.search))
            hits.insert(std::move(id));
    // Tag and app are folded here once and compared with folded stored values below, so " WORK "
    // finds both "Work" and "work".
    const std::optional<std::string> tag =
        request.tag ? std::optional(search_fold(*request.tag)) : std::nullopt;
    const std::optional<std::string> app =
        request.app ? std::optional(search_fold(*request.app)) : std::nullopt;
    const std::string path_query = searching ? ascii_lower(*request.search) : std::string();
    const std::optional<std::string> kind =
        request.kind ? std::optional(ascii_lower(*request.kind)) : std::nullopt;

    json::Array items;
    // Items keep the history's order, and the limit counts matches rather than entries looked at:
    // tag "work" with limit 1 passes over entries without the tag until one fits.
    for (const settings::HistoryEntry& entry : snapshot.entries) {
        // The limit is checked before an item is added: 0 lists nothing.
        if (request.limit && items.size() >= request.limit->value) break;
        if (kind && ascii_lower(entry.kind) != *kind) continue;
        const LibraryEntry* library = library_entry(snapshot, entry.id);
        if (library) {
            if (request.favourite && !library->favourite) continue;
            if (tag && std::none_of(library->tags.begin(), library->tags.end(),
                                    [&](const std::string& t) { return search_fold(t) == *tag; }))
                continue;
            if (app && (!library->app || search_fold(*library->app) != *app)) continue;
        } else if (tag || app || request.favourite) {
            // An entry without index data cannot meet a tag, app or favourite filter. With the
            // store not loaded, such a request therefore lists nothing instead of failing.
            continue;
        }
        // A match in either the path or the recognised text is enough. While text indexing is off,
        // hits is empty and the path alone decides.
        if (searching && ascii_lower(entry.location).find(path_query) == std::string::npos &&
            !hits.contains(entry.id))
            continue;
        json::Object item = item_base(entry, library);
        item.emplace("hasTimeline", entry.recording_timeline.has_value());
        items.emplace_back(std::move(item));
    }
    json::Object out;
    // The count must be taken before the next line moves items away.
    out.emplace("count", static_cast<std::uint64_t>(items.size()));
    out.emplace("items", std::move(items));
    return json::Value(std::move(out));
}

cli_ipc::CliOutcome gallery_get_tool(LibraryContext& context, std::string_view id) {
    const Snapshot snapshot = take_snapshot(context);
    for (const settings::HistoryEntry& entry : snapshot.entries) {
        if (entry.id != id) continue;
        json::Object item = item_base(entry, library_entry(snapshot, id));
        // The number of timeline points, or null without a timeline, so a timeline with no points
        // gives 0 and stays distinct from null.
        item.emplace(
            "timeline",
            entry.recording_timeline
                ? json::Value(static_cast<std::uint64_t>(entry.recording_timeline->points.size()))
                : json::Value());
        return json::Value(std::move(item));
    }
    return failure(std::string(kGalleryItemNotFound));
}

// Uses one source, not both: the text search while indexing is on, otherwise the paths. The list
// request's search differs, as it joins the two. textIndexed tells the caller which source
// answered.
cli_ipc::CliOutcome gallery_search_tool(LibraryContext& context, std::string_view query) {
    const bool index_text = context.settings().index_capture_text;
    std::vector<std::string> ids;
    if (index_text) {
        ids = app_ocr::library_text_search(context.corpus, query);
    } else {
        // The lock stays held through the matching, because history.entries() is read in place and
        // not copied.
        auto history = context.history.lock();
        ids = location_match_ids(history.entries(), query);
    }
    json::Value out{json::Object{}};
    out["ids"] = strings_value(ids);
    out["textIndexed"] = index_text;
    return out;
}

cli_ipc::CliOutcome gallery_tag_tool(LibraryContext& context, const cli_ipc::GalleryTag& request) {
    LibraryChange change;
    // An empty list is left absent in the change, so a request that only sets the favourite
    // carries no tag edit.
    if (!request.add.empty()) change.add_tags = request.add;
    if (!request.remove.empty()) change.remove_tags = request.remove;
    change.favourite = request.favourite;
    auto view = gallery_apply_change(context, request.ids, change);
    if (!view) return failure(view.error());
    return library_view_value(*view);
}

cli_ipc::CliOutcome gallery_rename_tool(LibraryContext& context, std::string_view id,
                                        std::string_view name) {
    auto renamed = context.history.history_update_location(id, name);
    if (!renamed) {
        // Causes the caller can cure with another id or name answer invalid_arguments; Failed
        // leaves the switch for the general failure below.
        switch (renamed.error()) {
            case settings::RenameFailure::NotFound:
                return std::unexpected(CliError{"Gallery file was not found on disk.",
                                                CliErrorCode::invalid_arguments});
            case settings::RenameFailure::NameTaken:
                return std::unexpected(
                    CliError{"Target file name already exists.", CliErrorCode::invalid_arguments});
            case settings::RenameFailure::InvalidName:
                return std::unexpected(
                    CliError{std::string(kInvalidFileName), CliErrorCode::invalid_arguments});
            case settings::RenameFailure::Failed:
                break;
        }
        return failure("Could not rename gallery file.");
    }
    // Reads the entry afresh, so the reply shows the location after the rename.
    return gallery_get_tool(context, id);
}

cli_ipc::CliOutcome gallery_delete_tool(
    LibraryContext& context, const cli_ipc::GalleryDelete& request,
    const std::function<std::expected<void, std::string>()>& clear_history) {
    json::Object out;
    // The all flag wins over any ids given along with it, and clear_history runs on this path
    // only.
    if (request.all) {
        if (auto cleared = clear_history(); !cleared) return failure(cleared.error());
        out.emplace("cleared", true);
        return json::Value(std::move(out));
    }
    if (request.ids.empty())
        return std::unexpected(
            CliError{"Specify one or more gallery IDs, or use 'gallery clear --confirm'.",
                     CliErrorCode::invalid_arguments});
    auto deleted = gallery_delete_entries(context, request.ids);
    if (!deleted) return failure(deleted.error());
    out.emplace("deleted", static_cast<std::uint64_t>(*deleted));
    return json::Value(std::move(out));
}

cli_ipc::CliOutcome gallery_export_tool(LibraryContext& context,
                                        const std::vector<std::string>& ids,
                                        const std::filesystem::path& output_dir) {
    // Counts the ids as given, before duplicates fall away: 20001 copies of one id are refused.
    if (ids.size() > kMaxIds) return failure(std::string(kTooManyIds));
    struct stat st {};
    // Checked ahead because export_saved_files returns only a report, with no way to refuse the
    // whole request. stat follows symbolic links, so a link to a folder is accepted.
    if (::stat(output_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return failure("Output folder " + output_dir.string() + " does not exist.");
    // Building the set drops repeated ids, so an id given twice is exported once.
    return json::Value(export_report_object(
        export_saved_files(context.history, {ids.begin(), ids.end()}, output_dir)));
}

}  // namespace quillex::library
