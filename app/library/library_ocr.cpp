/*
 * Ties the recognition worker and finished captures to the library index. For the worker it looks
 * up where a capture was saved and later stores the outcome for that id. In the other direction, a
 * new capture is matched to a history entry, its app and title are stored, and its id may go to
 * the queue. Both writing paths lock the history before they load the store, then edit a copy of
 * the map that replaces the loaded one after a successful save, so a failed save leaves memory as
 * it was.
 */
#include "app/library/library_ocr.hpp"

#include "app/runtime/window_event_names.hpp"

namespace quillex::library {
namespace fs = std::filesystem;

std::optional<fs::path> LibraryOcrAccess::data_folder() {
    auto folder = context_.data_folder();
    if (!folder) return std::nullopt;
    return *folder;
}

// Gives nothing when text indexing is off, when no "save" entry has this id, or when its location
// is relative. The path is returned by value, so it stays usable after the history lock is
// released.
std::optional<fs::path> LibraryOcrAccess::saved_location(std::string_view id) {
    auto history = context_.history.lock();
    if (!context_.settings().index_capture_text) return std::nullopt;
    for (const settings::HistoryEntry& entry : history.entries()) {
        if (entry.id != id || entry.kind != "save") continue;
        const fs::path location(entry.location);
        if (location.is_absolute()) return location;
        // The first matching entry decides; a relative location ends the search.
        return std::nullopt;
    }
    return std::nullopt;
}

std::expected<void, std::string> LibraryOcrAccess::record(
    const app_ocr::OcrOutcome& outcome, const fs::path& folder, std::string_view id,
    const app_ocr::FileStamp& stamp1, const std::optional<app_ocr::FileStamp>& stamp2) {
    // Held until record_ocr_outcome returns, so the history facts put into the view still hold
    // while it acts on them.
    auto history = context_.history.lock();
    const bool index_text = context_.settings().index_capture_text;
    auto store = context_.store.library_index_load();
    app_ocr::LibraryRecordView view;
    view.history_has_saved_entry = std::any_of(
        history.entries().begin(), history.entries().end(),
        [&](const settings::HistoryEntry& e) { return e.id == id && e.kind == "save"; });
    view.store_loaded = store.loaded();
    // Without a loaded store, save_entry stays unset and entry_stale keeps its initial value;
    // store_loaded tells the two situations apart.
    if (store.loaded()) {
        auto found = store.map().find(id);
        view.entry_stale = found != store.map().end() && found->second.text == "stale";
        // Captures the store and the folder by reference, so it must not be kept or called after
        // this function returns.
        view.save_entry = [&](app_ocr::TextState state,
                              const app_ocr::FileStamp& stamp) -> std::expected<void, std::string> {
            LibraryMap copy = store.map();
            // Creates the entry if the id has none yet; in an existing one the tags, favourite
            // mark, app and title stay as they are.
            LibraryEntry& entry = copy[std::string(id)];
            // Any state other than done or skipped is stored as "failed".
            entry.text = state == app_ocr::TextState::done      ? "done"
                         : state == app_ocr::TextState::skipped ? "skipped"
                                                                : "failed";
            // Ties the stored state to the size and modification time of one particular file.
            entry.text_of = std::array<std::uint64_t, 2>{stamp.size, stamp.modified_ms};
            if (auto saved = library_index_save(library_index_path(folder), copy); !saved)
                return saved;
            store.set_map(std::move(copy));
            return {};
        };
    }
    return app_ocr::record_ocr_outcome(outcome, folder, id, stamp1, stamp2, index_text, view,
                                       context_.corpus);
}

void LibraryOcrAccess::report_error(const std::string& message) {
    context_.history.history_report_error(message);
}

void ocr_queue_add_capture(LibraryContext& context, app_ocr::OcrQueue* queue,
                           const app_ocr::CaptureIndexInfo& info, std::string_view action,
                           std::string_view location,
                           const std::optional<std::string>& history_id) {
    auto folder = context.data_folder();
    if (!folder) return;
    std::string id;
    // These results are declared outside the locked block because reporting, the event and the
    // queueing happen after the history lock is released.
    app_ocr::IndexingDecision decision;
    std::optional<std::string> error;
    bool written = false;
    {
        auto history = context.history.lock();
        const LibrarySettings current = context.settings();
        auto chosen = app_ocr::choose_history_entry(history.entries(), action, location, history_id,
                                                    info.captured_at);
        // With no matching history entry, nothing is recorded and nothing is queued.
        if (!chosen) return;
        id = *chosen;
        decision = app_ocr::indexing_decision(info, action, location, current.remember_source_app,
                                              current.index_capture_text);
        if (decision.record_app || decision.record_title) {
            auto store = context.store.library_index_load();
            if (store.loaded()) {
                LibraryMap copy = store.map();
                LibraryEntry& entry = copy[id];
                bool changed = false;
                // Comparing first avoids needless writes: a capture whose app and title are
                // already stored leaves the file alone and sends no event. An entry newly created
                // in the copy is then discarded with it.
                if (decision.record_app && entry.app != info.app) {
                    entry.app = info.app;
                    changed = true;
                }
                if (decision.record_title && entry.title != info.title) {
                    entry.title = info.title;
                    changed = true;
                }
                if (changed) {
                    if (auto saved = library_index_save(library_index_path(*folder), copy);
                        !saved) {
                        error = saved.error();
                    } else {
                        store.set_map(std::move(copy));
                        written = true;
                    }
                }
            }
        }
    }
    // Depends on the index write, so the corpus does not gain a title that failed to reach the
    // file.
    if (written && decision.record_title && info.title)
        app_ocr::library_text_cache_set_title(context.corpus, id, *info.title);
    if (error) context.history.history_report_error(*error);
    if (written) (void)context.emit(runtime::event::history_changed, json::Value());
    // Rests on the decision alone: a failed or unneeded index write does not keep the capture from
    // recognition.
    if (decision.submit_ocr && queue != nullptr) app_ocr::ocr_queue_submit(*queue, id);
}

}  // namespace quillex::library
