// The library's status, reset, view and search, the history's hooks,
// retention, settings changes and the start-up job.
#include <thread>

#include "app/library/library.hpp"
#include "app/ocr/library_text.hpp"
#include "app/ocr/ocr_queue.hpp"
#include "app/runtime/window_event_names.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::library {
namespace fs = std::filesystem;

namespace {

// Uses the context's own clock when one is set, which lets a caller fix the time that retention by
// days is measured against.
settings::TimePoint now_of(const LibraryContext& context) {
    return context.now ? context.now() : std::chrono::system_clock::now();
}

void emit_changed(LibraryContext& context) {
    (void)context.emit(runtime::event::history_changed, json::Value());
}

// Keeps the first failure and drops later ones, so a sequence of clean-up steps can run to its end
// and still report what went wrong first.
void keep_first(std::optional<std::string>& kept, std::optional<std::string> error) {
    if (!kept && error) kept = std::move(error);
}

std::optional<std::string> error_of(const std::expected<void, std::string>& result) {
    if (result) return std::nullopt;
    return result.error();
}

// Entries whose text is "done" or which have a title, in id order.
std::vector<app_ocr::CorpusSource> corpus_candidates(const LibraryMap& map) {
    // A title is enough without recognised text: title "A" with text "failed" gives {id, "A",
    // false}. An entry with text "stale" and no title is left out.
    std::vector<app_ocr::CorpusSource> sources;
    for (const auto& [id, entry] : map)
        if (entry.text == "done" || entry.title)
            sources.push_back({id, entry.title, entry.text == "done"});
    return sources;
}

}  // namespace

// Without a spawner the work runs right here, before the call returns. Callers must therefore not
// hold a lock that the work needs.
void library_spawn(LibraryContext& context, const char* name, std::function<void()> work) {
    if (!context.spawn_thread) {
        work();
        return;
    }
    context.spawn_thread(name, std::move(work));
}

std::optional<std::string> library_status(LibraryContext& context) {
    auto store = context.store.library_index_load();
    if (store.failed()) return store.failure();
    return std::nullopt;
}

std::expected<void, std::string> library_reset(LibraryContext& context) {
    auto folder = context.data_folder();
    if (!folder) return std::unexpected(folder.error());
    {
        auto history = context.history.lock();
        auto store = context.store.library_index_load();
        // Resets a failed index and nothing else; otherwise the call succeeds without touching a
        // file or sending an event.
        if (!store.failed()) return {};
        // The index file goes first. If it cannot be deleted, the function returns with the stored
        // texts and the corpus still in place. A file that is already missing counts as deleted.
        if (::unlink(library_index_path(*folder).c_str()) != 0 && errno != ENOENT)
            return std::unexpected(platform::IoError::from_errno(errno).text());
        if (context.ocr_notify) context.ocr_notify();
        app_ocr::library_text_cache_clear(context.corpus);
        (void)app_ocr::library_text_remove_all(*folder);
        store.set_map({});
    }
    // Sent after the block has released the history lock.
    emit_changed(context);
    return {};
}

std::expected<LibraryView, std::string> library_view(LibraryContext& context) {
    context.store.library_register_app(library_host(context));
    auto history = context.history.lock();
    const bool index_text = context.settings().index_capture_text;
    auto store = context.store.library_index_load();
    // An unavailable store is an error here, so the caller can tell it from a library without
    // entries.
    if (!store.loaded()) return std::unexpected(store.unavailable_message());
    return build_library_view(store.map(), history.entries(), index_text);
}

std::vector<std::string> library_search_text(LibraryContext& context, std::string_view query) {
    // Checks the setting before the corpus, so no text is found while indexing is off, whatever
    // the corpus holds.
    if (!context.settings().index_capture_text) return {};
    return app_ocr::library_text_search(context.corpus, query);
}

// History hooks --------------------------------------------------------------

std::optional<std::set<std::string>> library_protected_ids(LibraryContext& context) {
    auto store = context.store.library_index_load();
    // No value means that the favourites are unknown, which differs from an empty set. The
    // retention code below removes nothing in that case, since a favourite could be among the
    // entries.
    if (!store.loaded()) return std::nullopt;
    std::set<std::string> favourites;
    for (const auto& [id, entry] : store.map())
        if (entry.favourite) favourites.insert(id);
    return favourites;
}

// Removes every trace of the ids: text files, corpus items and index entries. A failure in one
// step does not stop the next, and the first error is returned.
std::optional<std::string> library_forget_ids(LibraryContext& context, const fs::path& data,
                                              std::span<const std::string_view> ids) {
    std::optional<std::string> error;
    auto store = context.store.library_index_load();
    // The texts go before the rows, so a text that stays on disk is the
    // failure reported, not a later index write.
    for (std::string_view id : ids)
        keep_first(error, error_of(app_ocr::library_text_delete(data, id)));
    {
        // One lock covers all ids and is passed to each removal.
        auto corpus = context.corpus.lock();
        for (std::string_view id : ids)
            app_ocr::library_text_cache_remove(context.corpus, corpus, id);
    }
    if (store.loaded()) {
        LibraryMap copy = store.map();
        bool changed = false;
        // erase stands left of || so that it runs for each id. With the operands swapped, the
        // first hit would end the erasing.
        for (std::string_view id : ids) changed = copy.erase(std::string(id)) > 0 || changed;
        if (changed) {
            if (auto saved = library_index_save(library_index_path(data), copy); !saved)
                keep_first(error, saved.error());
            else
                store.set_map(std::move(copy));
        }
    }
    return error;
}

// Unlike library_forget_ids, this keeps the entry with its tags, favourite mark and app. What was
// derived from the old image goes: its text, its title and the file stamp.
std::optional<std::string> library_mark_stale(LibraryContext& context, const fs::path& data,
                                              std::span<const std::string_view> ids) {
    std::optional<std::string> error;
    for (std::string_view id : ids)
        keep_first(error, error_of(app_ocr::library_text_delete(data, id)));
    auto store = context.store.library_index_load();
    {
        auto corpus = context.corpus.lock();
        for (std::string_view id : ids)
            app_ocr::library_text_cache_remove(context.corpus, corpus, id);
    }
    if (!store.loaded()) return error;
    LibraryMap copy = store.map();
    for (std::string_view id : ids) {
        auto found = copy.find(id);
        // An id without an entry is skipped, so marking does not create one.
        if (found == copy.end()) continue;
        found->second.title.reset();
        found->second.text_of.reset();
        found->second.text = "stale";
    }
    // Comparing whole maps means that marking an entry that is already stale and bare does not
    // rewrite the file.
    if (copy != store.map()) {
        if (auto saved = library_index_save(library_index_path(data), copy); !saved)
            keep_first(error, saved.error());
        else
            store.set_map(std::move(copy));
    }
    return error;
}

// Retention ----------------------------------------------------------------

std::uint64_t retention_removal_count(LibraryContext& context,
                                      const std::vector<settings::HistoryEntry>& history,
                                      const settings::HistoryRetention& rule) {
    using Kind = settings::HistoryRetention::Kind;
    // A history that failed to load has no dependable entries to count.
    if (context.history.load_error()) return 0;
    // These cases cannot remove anything and are settled before the store is loaded: a count rule
    // of 100 with 80 entries gives 0.
    if (rule.kind == Kind::all || (rule.kind == Kind::count && history.size() <= rule.value) ||
        (rule.kind == Kind::days && history.empty()))
        return 0;
    auto favourites = library_protected_ids(context);
    // Agrees with retention_kept_entries, which also removes nothing while the favourites are
    // unknown.
    if (!favourites) return 0;
    const std::vector<bool> keep =
        settings::retention_keep_flags(history, rule, *favourites, now_of(context));
    // There is one flag per entry, and false marks an entry that would go.
    return static_cast<std::uint64_t>(std::count(keep.begin(), keep.end(), false));
}

std::expected<settings::HistoryHold, std::string> retention_change_check(
    LibraryContext& context, const settings::HistoryRetention& stored,
    const settings::HistoryRetention& next, std::uint64_t approved) {
    // An unchanged rule needs no approval and returns an empty hold, without locking the history.
    if (next == stored) return settings::HistoryHold{};
    // The lock lives on the heap so that it can travel out inside the returned hold. Until the
    // caller lets go of it, the history cannot change between this count and the use of the new
    // rule.
    auto held = std::make_shared<settings::History::Locked>(context.history.lock());
    // Fewer removals than approved are fine: with 5 approved, 5 or 3 pass and 6 is refused. A
    // refusal releases the lock on return.
    if (retention_removal_count(context, held->entries(), next) > approved)
        return std::unexpected(std::string(kRetentionChanged));
    return settings::HistoryHold(std::move(held));
}

// No value means there is nothing to replace: the favourites are unknown, the rule is already met,
// or each entry is kept. The caller can then skip rewriting the history.
std::optional<std::vector<settings::HistoryEntry>> retention_kept_entries(
    const std::optional<std::set<std::string>>& favourites,
    const std::vector<settings::HistoryEntry>& entries, const settings::HistoryRetention& rule,
    settings::TimePoint now) {
    using Kind = settings::HistoryRetention::Kind;
    if (!favourites) return std::nullopt;
    if ((rule.kind == Kind::count && entries.size() <= rule.value) ||
        (rule.kind == Kind::days && entries.empty()))
        return std::nullopt;
    const std::vector<bool> keep = settings::retention_keep_flags(entries, rule, *favourites, now);
    if (std::find(keep.begin(), keep.end(), false) == keep.end()) return std::nullopt;
    std::vector<settings::HistoryEntry> kept;
    // Flags and entries share their index, and the kept entries stay in their order.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (keep[i]) kept.push_back(entries[i]);
    return kept;
}

void history_apply_retention(LibraryContext& context) {
    using Kind = settings::HistoryRetention::Kind;
    if (context.history.load_error()) return;
    // A cheap exit before locking. The rule is read again under the lock below, because the
    // settings may have changed by then.
    if (context.settings().retention.kind == Kind::all) return;
    std::vector<settings::HistoryEntry> old_entries;
    std::vector<settings::HistoryEntry> kept;
    {
        auto history = context.history.lock();
        const settings::HistoryRetention rule = context.settings().retention;
        const std::size_t n = history.entries().size();
        if (rule.kind == Kind::all || (rule.kind == Kind::count && n <= rule.value) || n == 0)
            return;
        auto favourites = library_protected_ids(context);
        auto next = retention_kept_entries(favourites, history.entries(), rule, now_of(context));
        if (!next) return;
        // Copied before the move, since the list is needed again when files are purged.
        kept = *next;
        auto replaced = history.replace(std::move(*next));
        if (!replaced) {
            context.history.history_report_error(replaced.error());
            return;
        }
        // replace hands back the previous entries, the sole record left of what was removed.
        old_entries = std::move(*replaced);
    }
    // Files are purged after the shorter history has been accepted and the lock released. If
    // replace fails, the function has already returned and no file is lost.
    if (auto purged = context.history.history_purge_entry_files(old_entries, kept))
        context.history.history_report_error(*purged);
    // Sent even when purging failed, because the entries themselves have changed.
    emit_changed(context);
}

// Uses the same count as retention_change_check, so the number shown here can be passed back as
// the approved one. A value that does not parse gives 0.
std::uint64_t library_retention_preview(LibraryContext& context, std::string_view value) {
    auto rule = settings::parse_history_retention(value);
    if (!rule) return 0;
    auto history = context.history.lock();
    return retention_removal_count(context, history.entries(), *rule);
}

// Settings changes ----------------------------------------------------------

namespace {

void start_corpus_build(LibraryContext& context, std::vector<app_ocr::CorpusSource> sources,
                        const fs::path& folder, std::uint64_t generation) {
    // The work takes a pointer to the corpus and its own sources and folder, so it does not depend
    // on the caller's locals. The corpus itself must outlive the thread.
    app_ocr::LibraryTextCache* corpus = &context.corpus;
    library_spawn(
        context, "gallery-corpus", [corpus, sources = std::move(sources), folder, generation] {
            app_ocr::library_text_cache_install(
                *corpus, generation, app_ocr::library_text_cache_build_items(folder, sources));
        });
}

}  // namespace

// Retention is applied first and on its own. After that the function acts on what was switched:
// turning text or app recording off erases stored data, while turning text on builds the corpus
// from what the index already holds.
void library_apply_settings_change(LibraryContext& context, const LibrarySettings& old_settings,
                                   const LibrarySettings& new_settings) {
    if (old_settings.retention != new_settings.retention) history_apply_retention(context);
    const bool text_off = old_settings.index_capture_text && !new_settings.index_capture_text;
    const bool app_off = old_settings.remember_source_app && !new_settings.remember_source_app;
    const bool text_on = !old_settings.index_capture_text && new_settings.index_capture_text;

    if (text_off || app_off) {
        if (text_off) {
            if (context.ocr_notify) context.ocr_notify();
            // Done before any lock is taken and without needing the data folder, so the search
            // text is dropped even if the folder is unavailable.
            app_ocr::library_text_cache_clear(context.corpus);
        }
        std::optional<std::string> error;
        if (auto folder = context.data_folder()) {
            // Locks are taken in the order history, store, corpus; other code that takes several
            // of them must follow it to avoid a deadlock.
            auto history = context.history.lock();
            auto store = context.store.library_index_load();
            auto corpus = context.corpus.lock();
            if (text_off) {
                // Clears again now that the corpus lock is held, which covers anything added since
                // the first clear.
                app_ocr::library_text_cache_clear_all(context.corpus, corpus);
                keep_first(error, error_of(app_ocr::library_text_remove_all(*folder)));
            }
            if (store.loaded()) {
                LibraryMap copy = store.map();
                bool changed = false;
                // The call stands left of || so that it runs regardless of the flag. Both kinds of
                // erasure share one copy and one save.
                if (app_off) changed = library_forget_apps(copy) || changed;
                if (text_off) changed = library_forget_text(copy) || changed;
                if (changed) {
                    if (auto saved = library_index_save(library_index_path(*folder), copy); !saved)
                        keep_first(error, saved.error());
                    else
                        store.set_map(std::move(copy));
                }
            }
        }
        // Reported once the locks above have been released.
        if (error) context.history.history_report_error(*error);
        emit_changed(context);
        return;
    }
    if (!text_on) return;
    if (auto folder = context.data_folder()) {
        // Stays empty if the store is not loaded. An empty list is different: it still resets the
        // corpus and starts a build.
        std::optional<std::vector<app_ocr::CorpusSource>> sources;
        {
            // The store is let go at the end of this block, before a build that may run on this
            // very thread.
            auto store = context.store.library_index_load();
            if (store.loaded()) sources = corpus_candidates(store.map());
        }
        if (sources) {
            // The reset comes before the build starts, and its generation goes along to be handed
            // over with the finished items.
            const std::uint64_t generation = app_ocr::library_text_cache_reset(context.corpus);
            start_corpus_build(context, std::move(*sources), *folder, generation);
        }
    }
    emit_changed(context);
}

}  // namespace quillex::library
