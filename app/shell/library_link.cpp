#include "app/shell/library_link.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/capture/editable_captures.hpp"
#include "app/cli_server/executor.hpp"
#include "app/library/gallery_tools.hpp"
#include "app/library/library_ocr.hpp"
#include "app/library/library_task.hpp"
#include "app/shell/app.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/clipboard_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/command_glue.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/media_scheme.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/shell_commands.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/opener.hpp"
#include "shared/ocr/ocr.hpp"

namespace quillex::shell {
// What the library keeps per app: its store, corpus and context, the
// recognition queue and its worker's access, and the retention timer.
struct LibrarySlot {
    library::LibraryStore store;
    app_ocr::LibraryTextCache corpus;
    std::optional<library::LibraryContext> context;
    std::optional<library::LibraryOcrAccess> access;
    std::unique_ptr<app_ocr::OcrQueue> queue;
    library::RetentionTimer timer;
    std::once_flag started;
    std::atomic<bool> running{false};
};

namespace {

namespace fs = std::filesystem;

library::LibrarySettings library_settings_of(const settings::Settings& s) {
    return {s.index_capture_text, s.remember_source_app, s.history_retention, s.editable};
}

LibrarySlot& slot_of(App& app) {
    return app.services().library.get([&app] {
        auto slot = std::make_shared<LibrarySlot>();
        LibrarySlot* raw = slot.get();
        raw->context.emplace(library::LibraryContext{
            app.state().history,
            raw->store,
            raw->corpus,
            [&app] {
                return app.state().settings.read(
                    [](const settings::Settings& s) { return library_settings_of(s); });
            },
            [&app] { return app.data_folder(); },
            [&app](std::string_view event, const json::Value& payload) {
                return app.emit(event, payload);
            },
            [raw] {
                if (raw->queue) app_ocr::ocr_queue_notify(*raw->queue);
            },
            {},
            [](const char* name, std::function<void()> work) {
                try {
                    std::thread([name, work = std::move(work)] {
                        pthread_setname_np(pthread_self(), name);
                        work();
                    }).detach();
                } catch (const std::system_error&) {
                    // The work stays undone until its next run.
                }
            }});
        raw->access.emplace(*raw->context);
        app_ocr::OcrQueue::Host host;
        host.recording_running = [&app] { return recording_holds_capture_ocr(app); };
        host.process = [raw](const std::string& id, const std::function<bool()>& current) {
            app_ocr::process_ocr_item(id, current, *raw->access, [](const image::Image& image) {
                return ocr::ocr_recognize(image);
            });
        };
        raw->queue = std::make_unique<app_ocr::OcrQueue>(std::move(host));
        return slot;
    });
}

template <class F>
auto on_blocking(App& app, F&& work) {
    return app.blocking().submit(std::forward<F>(work)).get();
}

Reply<library::LibraryView> view_answer(std::expected<library::LibraryView, std::string> view) {
    if (!view) return refusal(view.error());
    return std::move(*view);
}

}  // namespace

library::LibraryContext& app_library(App& app) { return *slot_of(app).context; }

bool recording_holds_capture_ocr(App& app) {
    recording::Recorder* recorder = made_recorder(app);
    return recorder != nullptr && recorder->capture_place().has_value();
}

std::optional<std::string> saved_location(App& app, std::string_view id) {
    auto history = app.state().history.lock();
    for (const settings::HistoryEntry& entry : history.entries())
        if (entry.id == id && entry.kind == "save" && fs::path(entry.location).is_absolute())
            return entry.location;
    return std::nullopt;
}

void connect_history_to_library(App& app, settings::HistoryServices& services) {
    services.library_protected_ids = [&app] {
        return library::library_protected_ids(app_library(app));
    };
    services.library_forget = [&app](const fs::path& data, std::span<const std::string_view> ids) {
        return library::library_forget_ids(app_library(app), data, ids);
    };
    services.library_mark_stale = [&app](const fs::path& data,
                                         std::span<const std::string_view> ids) {
        return library::library_mark_stale(app_library(app), data, ids);
    };
}

void start_library_background_task(App& app) {
    LibrarySlot& slot = slot_of(app);
    std::call_once(slot.started, [&app, &slot] {
        slot.store.library_register_app(library::library_host(*slot.context));
        library::LibraryContext* context = &*slot.context;
        slot.timer.start([context] { library::library_startup_job(*context); },
                         [context] { library::history_apply_retention(*context); },
                         library::kRetentionPeriod);
        slot.running = true;
    });
}

bool library_background_task_started(App& app) { return slot_of(app).running.load(); }

void library_capture_added(App& app, std::string_view kind, std::string_view location,
                           const std::string& id, const capture::CaptureOrigin& origin) {
    LibrarySlot& slot = slot_of(app);
    const library::LibrarySettings current = slot.context->settings();
    std::optional<app_ocr::CaptureSource> source;
    if (origin.window)
        source = app_ocr::CaptureSource{origin.window->app_name, origin.window->title};
    const app_ocr::CaptureIndexInfo info =
        app_ocr::capture_index_info(origin.captured_at, origin.annotations, source,
                                    current.remember_source_app, current.index_capture_text);
    library::ocr_queue_add_capture(*slot.context, slot.queue.get(), info, kind, location, id);
}

namespace commands {

Reply<std::optional<std::string>> cmd_library_status(App& app, const Call&) {
    auto failure = library::library_status(app_library(app));
    return failure;
}

Reply<Unit> cmd_library_reset(App& app, const Call&) {
    auto reset = on_blocking(app, [&] { return library::library_reset(app_library(app)); });
    if (!reset) return refusal(reset.error());
    return Unit{};
}

Reply<library::LibraryView> cmd_library_view(App& app, const Call&) {
    return view_answer(on_blocking(app, [&] { return library::library_view(app_library(app)); }));
}

Reply<library::LibraryView> cmd_library_update(App& app, const Call& call,
                                               const LibraryUpdateArgs& args) {
    // The parsed change keeps one of two repeats; the text shows both.
    if (auto repeated = repeated_key_error(call, "change")) return refusal(*repeated);
    return view_answer(on_blocking(app, [&] {
        return library::gallery_apply_change(app_library(app), args.ids, args.change);
    }));
}

Reply<std::vector<std::string>> cmd_library_search_text(App& app, const Call&,
                                                        const LibrarySearchTextArgs& args) {
    const auto ids = on_blocking(
        app, [&] { return library::library_search_text(app_library(app), args.query); });
    return ids;
}

Reply<std::uint64_t> cmd_library_retention_preview(App& app, const Call&,
                                                   const LibraryRetentionPreviewArgs& args) {
    const std::uint64_t count = on_blocking(
        app, [&] { return library::library_retention_preview(app_library(app), args.value); });
    return count;
}

Reply<Unit> cmd_delete_history_entries(App& app, const Call&, const IdsArgs& args) {
    auto deleted = on_blocking(
        app, [&] { return library::gallery_delete_entries(app_library(app), args.ids); });
    if (!deleted) return refusal(deleted.error());
    return Unit{};
}

Reply<Unit> cmd_copy_gallery_path(App& app, const Call&, const IdArgs& args) {
    auto location = on_blocking(app, [&] { return saved_location(app, args.id); });
    if (!location) return refusal("missing");
    if (!on_blocking(app, [&] { return clipboard_set_text(*location); })) return refusal("failed");
    return Unit{};
}

Reply<std::uint64_t> cmd_copy_gallery_locations(App& app, const Call&, const IdsArgs& args) {
    if (args.ids.size() > library::kMaxIds) return refusal(std::string(library::kTooManyIds));
    const std::set<std::string, std::less<>> wanted(args.ids.begin(), args.ids.end());
    std::vector<std::string> locations;
    {
        auto history = app.state().history.lock();
        for (const settings::HistoryEntry& entry : history.entries()) {
            if (!wanted.contains(entry.id)) continue;
            if ((entry.kind == "save" && fs::path(entry.location).is_absolute()) ||
                (entry.kind == "upload" && entry.location.starts_with("https://")))
                locations.push_back(entry.location);
        }
    }
    if (locations.empty()) return 0;
    std::string joined;
    for (const std::string& location : locations) {
        if (!joined.empty()) joined += "\r\n";
        joined += location;
    }
    if (auto copied = on_blocking(app, [&] { return clipboard_set_text(joined); }); !copied)
        return refusal(copied.error());
    return locations.size();
}

Reply<Unit> cmd_rename_gallery_file(App& app, const Call&, const RenameGalleryFileArgs& args) {
    auto renamed = on_blocking(
        app, [&] { return app.state().history.history_update_location(args.id, args.name); });
    if (renamed) return Unit{};
    return refusal(std::string(*gallery_error_code(static_cast<int>(renamed.error()))));
}

Reply<std::optional<library::ExportReport>> cmd_export_gallery_files(App& app, const Call&,
                                                                     const IdsArgs& args) {
    // Refused before any dialog opens.
    if (args.ids.size() > library::kMaxIds) return refusal(std::string(library::kTooManyIds));
    platform::WebHost* web = app.web();
    if (web == nullptr || !web->has_window("main")) return refusal("Main window is unavailable.");
    const std::string title = app.native_text(94);
    auto chosen = on_blocking(app, [&] { return web->choose_folder("main", title, {}); });
    if (!chosen) return refusal(chosen.error().message);
    if (!*chosen) return std::nullopt;
    const std::set<std::string, std::less<>> wanted(args.ids.begin(), args.ids.end());
    return on_blocking(
        app, [&] { return library::export_saved_files(app.state().history, wanted, **chosen); });
}

Reply<Unit> cmd_drag_gallery_file(App& app, const Call& call, const IdArgs& args) {
    if (call.window_label != "main") return refusal(app.native_text(76));
    auto media = resolve_history_media(app, args.id);
    if (!media) return refusal(app.native_text(76));
    // The drag starts after the answer, while the button is still held.
    platform::post_to_main([&app, path = media->path] {
        if (platform::WebHost* web = app.web())
            if (auto dragged = web->drag_file_out("main", path); !dragged)
                platform::diagnostic("Quillex gallery: ", dragged.error().message);
    });
    return Unit{};
}

}  // namespace commands

void register_gallery_handlers(cli_server::CommandTable& table, App& app) {
    using cli_ipc::Command;
    using cli_server::CliRequest;
    using cli_server::RequestContext;
    App* a = &app;
    table.set(Command::gallery_list, [a](const CliRequest& r, const RequestContext&) {
        return library::gallery_list_tool(app_library(*a), *r.as<cli_ipc::GalleryList>());
    });
    table.set(Command::gallery_get, [a](const CliRequest& r, const RequestContext&) {
        return library::gallery_get_tool(app_library(*a), r.as<cli_ipc::GalleryGet>()->id);
    });
    table.set(Command::gallery_search, [a](const CliRequest& r, const RequestContext&) {
        return library::gallery_search_tool(app_library(*a), r.as<cli_ipc::GallerySearch>()->query);
    });
    table.set(Command::gallery_tag, [a](const CliRequest& r, const RequestContext&) {
        return library::gallery_tag_tool(app_library(*a), *r.as<cli_ipc::GalleryTag>());
    });
    table.set(Command::gallery_rename, [a](const CliRequest& r, const RequestContext&) {
        const auto& request = *r.as<cli_ipc::GalleryRename>();
        return library::gallery_rename_tool(app_library(*a), request.id, request.name);
    });
    table.set(Command::gallery_delete, [a](const CliRequest& r, const RequestContext&) {
        return library::gallery_delete_tool(app_library(*a), *r.as<cli_ipc::GalleryDelete>(),
                                            [a] { return clear_history_async(*a); });
    });
    table.set(Command::gallery_export, [a](const CliRequest& r, const RequestContext&) {
        const auto& request = *r.as<cli_ipc::GalleryExport>();
        return library::gallery_export_tool(app_library(*a), request.ids, request.output_dir);
    });
    table.set(Command::gallery_open,
              [a](const CliRequest& r, const RequestContext&) -> cli_ipc::CliOutcome {
                  const auto& request = *r.as<cli_ipc::GalleryOpen>();
                  if (request.editor) {
                      auto opened = open_gallery_in_editor(
                          *a, request.id, capture::editable_tool_catalog(), std::nullopt);
                      if (!opened) return std::unexpected(cli_ipc::CliError{opened.error()});
                      json::Object out;
                      out.emplace("id", request.id);
                      out.emplace("mode", "editor");
                      out.emplace("opened", *opened);
                      return json::Value(std::move(out));
                  }
                  auto location = saved_location(*a, request.id);
                  if (!location)
                      return std::unexpected(
                          cli_ipc::CliError{"Media is no longer in Quillex's history."});
                  if (!media_of_path(*location))
                      return std::unexpected(
                          cli_ipc::CliError{"This file type cannot be opened in Quillex."});
                  struct stat st {};
                  if (::stat(location->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                      return std::unexpected(cli_ipc::CliError{"Media file was moved or deleted."});
                  if (auto opened = platform::open_path(*location); !opened)
                      return std::unexpected(cli_ipc::CliError{opened.error().message});
                  json::Object out;
                  out.emplace("id", request.id);
                  out.emplace("mode", "external");
                  out.emplace("opened", true);
                  return json::Value(std::move(out));
              });
}

}  // namespace quillex::shell
