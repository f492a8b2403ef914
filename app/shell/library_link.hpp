// The capture library as the app runs it: its context over the app's
// history, settings and events, the text-recognition queue, the background
// task (start-up job, then retention every 600 s), the front-end commands
// and the command-line gallery handlers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/capture/capture_session.hpp"
#include "app/library/library.hpp"
#include "app/ocr/ocr_queue.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::cli_server {
class CommandTable;
}

namespace quillex::shell {

class App;

// Made on first use; lives as long as the app.
library::LibraryContext& app_library(App& app);
// Whether a screen recording runs and would take a still now: the text
// recognition of saved captures waits while one does. False when the
// recording's state stays taken past a moment.
bool recording_holds_capture_ocr(App& app);
// The first saved file of history item `id` with an absolute location.
std::optional<std::string> saved_location(App& app, std::string_view id);

// The hooks the history calls for the library (favourites, purge, stale texts).
void connect_history_to_library(App& app, settings::HistoryServices& services);

// Registers the app with the store and starts the background task once.
void start_library_background_task(App& app);
bool library_background_task_started(App& app);

// After a capture's history entry `id` was written: records it in the
// library and queues a saved image for recognition.
void library_capture_added(App& app, std::string_view kind, std::string_view location,
                           const std::string& id, const capture::CaptureOrigin& origin);

void register_gallery_handlers(cli_server::CommandTable& table, App& app);

namespace commands {
Reply<std::optional<std::string>> cmd_library_status(App& app, const Call& call);
Reply<Unit> cmd_library_reset(App& app, const Call& call);
Reply<library::LibraryView> cmd_library_view(App& app, const Call& call);
Reply<library::LibraryView> cmd_library_update(App& app, const Call& call,
                                               const LibraryUpdateArgs& args);
Reply<std::vector<std::string>> cmd_library_search_text(App& app, const Call& call,
                                                        const LibrarySearchTextArgs& args);
Reply<std::uint64_t> cmd_library_retention_preview(App& app, const Call& call,
                                                   const LibraryRetentionPreviewArgs& args);
Reply<Unit> cmd_delete_history_entries(App& app, const Call& call, const IdsArgs& args);
Reply<Unit> cmd_copy_gallery_path(App& app, const Call& call, const IdArgs& args);
Reply<std::uint64_t> cmd_copy_gallery_locations(App& app, const Call& call, const IdsArgs& args);
Reply<Unit> cmd_rename_gallery_file(App& app, const Call& call, const RenameGalleryFileArgs& args);
Reply<std::optional<library::ExportReport>> cmd_export_gallery_files(App& app, const Call& call,
                                                                     const IdsArgs& args);
Reply<Unit> cmd_drag_gallery_file(App& app, const Call& call, const IdArgs& args);
}  // namespace commands

}  // namespace quillex::shell
