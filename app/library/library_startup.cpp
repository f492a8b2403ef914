// The library's start-up job and the "gallery-sweep" thread.
#include <dirent.h>

#include <unordered_map>
#include <unordered_set>

#include "app/library/library.hpp"
#include "app/ocr/library_text.hpp"
#include "app/ocr/ocr_queue.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::library {
namespace fs = std::filesystem;

namespace {

// Copied while the history lock is held, so the job and the sweep thread can go on reading the
// entries after it is released.
struct HistoryCopy {
    std::string id;
    std::string kind;
    std::string location;
};

struct Candidate {
    std::string id;
    std::optional<std::array<std::uint64_t, 2>> text_of;
    std::optional<std::string> title;
    bool done = false;
};

// The first "save" entry of each id.
using SavedById = std::unordered_map<std::string_view, const HistoryCopy*>;

// Keys view the id strings and values point at elements of `history`, so that vector must outlive
// the map and stay unchanged. try_emplace leaves an existing key alone, so a later "save" with the
// same id is ignored.
SavedById saved_by_id(const std::vector<HistoryCopy>& history) {
    SavedById saved;
    for (const HistoryCopy& h : history)
        if (h.kind == "save") saved.try_emplace(h.id, &h);
    return saved;
}

// Whether a "done" text still describes the saved file of its entry.
bool text_current(const Candidate& candidate, const SavedById& saved) {
    const auto found = saved.find(candidate.id);
    if (found == saved.end() || !fs::path(found->second->location).is_absolute()) return false;
    const auto stamp = app_ocr::image_file_stamp(found->second->location);
    if (!stamp) return false;
    // Without a recorded size and time there is nothing to compare, so a readable stamp is enough.
    if (!candidate.text_of) return true;
    // Both must match: {1, 1} recorded against an 11-byte file is out of date.
    return stamp->size == (*candidate.text_of)[0] && stamp->modified_ms == (*candidate.text_of)[1];
}

// Runs on its own thread. It sorts the candidates into search sources and stale ids, withdraws the
// stale texts from disk and index, and installs the corpus under the generation the job got from
// its reset.
void library_sweep(LibraryContext& context, std::vector<Candidate> candidates,
                   const fs::path& folder, const std::vector<HistoryCopy>& history,
                   bool history_trusted, std::uint64_t generation) {
    std::vector<app_ocr::CorpusSource> sources;
    std::vector<std::string> stale;
    const SavedById saved = saved_by_id(history);
    std::unordered_set<std::string_view> known;
    for (const HistoryCopy& h : history) known.insert(h.id);
    for (const Candidate& c : candidates) {
        // While the history failed to load, an id missing from it proves nothing.
        if (c.done && !text_current(c, saved) && (history_trusted || known.contains(c.id))) {
            stale.push_back(c.id);
            // The stale text leaves the search, but the title stays searchable; false marks a
            // source without text.
            if (c.title) sources.push_back({c.id, c.title, false});
            continue;
        }
        if (c.done)
            sources.push_back({c.id, c.title, true});
        else if (c.title)
            sources.push_back({c.id, c.title, false});
    }
    // The thread may run well after the job copied the settings, so the switch is read again
    // before anything is deleted.
    if (!stale.empty() && context.settings().index_capture_text) {
        std::optional<std::string> error;
        {
            // Held over the deletions, the save and the map swap, then dropped at the block's end,
            // before the error report and the corpus build.
            auto store = context.store.library_index_load();
            for (const std::string& id : stale)
                if (auto deleted = app_ocr::library_text_delete(folder, id); !deleted && !error)
                    error = deleted.error();
            if (store.loaded()) {
                // Edits go to a copy, so a failed save leaves the shared map as it was.
                LibraryMap copy = store.map();
                for (const std::string& id : stale) {
                    auto found = copy.find(id);
                    if (found == copy.end() || found->second.text != "done") continue;
                    found->second.text.reset();
                    found->second.text_of.reset();
                    if (found->second.empty()) copy.erase(found);
                }
                if (copy != store.map()) {
                    if (auto saved = library_index_save(library_index_path(folder), copy); !saved) {
                        if (!error) error = saved.error();
                    } else {
                        store.set_map(std::move(copy));
                    }
                }
            }
        }
        if (error) context.history.history_report_error(*error);
    }
    app_ocr::library_text_cache_install(context.corpus, generation,
                                        app_ocr::library_text_cache_build_items(folder, sources));
}

// The ids of the regular "<id>.txt" files of the text folder.
std::vector<std::string> text_file_ids(const fs::path& text_folder) {
    std::vector<std::string> files;
    DIR* dir = ::opendir(text_folder.c_str());
    if (dir == nullptr) return files;
    while (dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        const std::size_t dot = name.rfind('.');
        // For "0a.txt" the last dot is at 2 and the stem is "0a". A name such as ".tmpXyZ789" has
        // its only dot at 0 and is skipped.
        if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "txt") continue;
        const std::string stem(name.substr(0, dot));
        if (!is_history_id(stem)) continue;
        const fs::path path = text_folder / std::string(name);
        if (platform::is_regular_file_no_link(path)) files.push_back(stem);
    }
    ::closedir(dir);
    return files;
}

}  // namespace

// Registers the host, copies the history, tidies files and index under the store lock, then leaves
// the check of each image to the sweep thread. Retention runs last on every path, and without a
// data folder it is the only step after registration.
void library_startup_job(LibraryContext& context) {
    context.store.library_register_app(library_host(context));
    auto data = context.data_folder();
    if (!data) {
        history_apply_retention(context);
        return;
    }
    const fs::path folder = *data;
    std::vector<HistoryCopy> history;
    LibrarySettings current;
    {
        auto locked = context.history.lock();
        current = context.settings();
        for (const settings::HistoryEntry& e : locked.entries())
            history.push_back({e.id, e.kind, e.location});
    }
    // A history that failed to load is no picture of what exists.
    const bool history_trusted = !context.history.load_error();
    std::set<std::string, std::less<>> ids;
    for (const HistoryCopy& h : history) ids.insert(h.id);

    // This lock stays held until the unlock() in either branch below, so no other holder can
    // change the index between the tidying and the save.
    auto store = context.store.library_index_load();
    library_remove_temp_files(folder / "library");
    library_remove_temp_files(folder / "library" / "text");

    std::optional<std::string> error;
    bool changed = false;
    LibraryMap copy = store.loaded() ? store.map() : LibraryMap{};
    if (current.index_capture_text) {
        for (const std::string& id : text_file_ids(folder / "library" / "text")) {
            // History and index each count only if they loaded. With a damaged index, a file stays
            // if its id is in the history; with a damaged history, the index decides; with both
            // damaged, every file stays.
            bool keep = !history_trusted || ids.contains(id);
            if (keep && store.loaded()) {
                auto found = copy.find(id);
                keep = found != copy.end() && found->second.text == "done";
            }
            if (keep) continue;
            if (auto deleted = app_ocr::library_text_delete(folder, id); !deleted && !error)
                error = deleted.error();
        }
    } else if (auto removed = app_ocr::library_text_remove_all(folder); !removed) {
        error = removed.error();
    }
    if (store.loaded()) {
        // The call stands left of ||, so it runs even when `changed` is already true.
        if (history_trusted) changed = library_prune_to_ids(copy, ids) || changed;
        if (!current.remember_source_app) changed = library_forget_apps(copy) || changed;
        if (!current.index_capture_text) changed = library_forget_text(copy) || changed;
    }
    std::optional<std::string> save_error;
    if (changed) {
        // The file is written before the shared map is replaced. If the save fails, the candidates
        // below still come from the former entries.
        if (auto saved = library_index_save(library_index_path(folder), copy); !saved)
            save_error = saved.error();
        else
            store.set_map(copy);
    }
    if (error || save_error) context.history.history_report_error(error ? *error : *save_error);

    if (current.index_capture_text) {
        std::vector<Candidate> candidates;
        if (store.loaded())
            for (const auto& [id, entry] : store.map())
                if (entry.text == "done" || entry.title)
                    candidates.push_back({id, entry.text_of, entry.title, entry.text == "done"});
        store.unlock();
        const std::uint64_t generation = app_ocr::library_text_cache_reset(context.corpus);
        LibraryContext* shared = &context;
        // The closure owns its copies of the history and the candidates, since this function may
        // return while the thread still runs. The context is only pointed at and must outlive the
        // thread.
        library_spawn(context, "gallery-sweep",
                      [shared, candidates = std::move(candidates), folder, history, history_trusted,
                       generation]() mutable {
                          library_sweep(*shared, std::move(candidates), folder, history,
                                        history_trusted, generation);
                      });
    } else {
        store.unlock();
        app_ocr::library_text_cache_clear(context.corpus);
    }
    history_apply_retention(context);
}

}  // namespace quillex::library
