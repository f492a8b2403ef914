// The studio's export commands: one export per recording, rendered in a
// hidden stage folder beside its destination, then placed under the
// recording naming rules, entered in the history and shown on a card.
#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <system_error>

#include "app/cli_server/executor.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/encoding/recording_options.hpp"
#include "app/media_review/export_staging.hpp"
#include "app/media_review/media_lookup.hpp"
#include "app/quick_access/overlay.hpp"
#include "app/runtime/progress_event.hpp"
#include "app/runtime/window_event_names.hpp"
#include "app/settings/settings_accessors.hpp"
#include "app/shell/app.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/media_review_link.hpp"
#include "app/shell/quick_access_link.hpp"
#include "app/shell/studio_link.hpp"
#include "app/studio/plain_clip.hpp"
#include "app/studio/studio_cli.hpp"
#include "app/studio/studio_export.hpp"
#include "quillex/platform/clock.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/name_template.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
namespace qa = quick_access;

// Resolves the folder from the live settings at each call. A failure comes back as text, and the
// caller decides whether it matters.
std::expected<fs::path, std::string> recordings_folder(App& app) {
    return settings::resolve_output_directory(app.state().settings,
                                              file_names::MediaKind::recording,
                                              file_names::UserFolders::from_environment());
}

// What is settled about the output before the render starts. Without a target, no file was chosen
// in a dialog and the export goes to the recordings folder; proposed_name is then empty too. The
// width and height in naming are provisional until export_into_place has the finished file.
struct Destination {
    std::optional<fs::path> target;  // the file the user chose
    std::string proposed_name;       // what the dialog offered
    media_review::ExportNaming naming;
    platform::LocalTime started;
};

// Every window hears how far an export is.
void emit_export_progress(App& app, std::string_view id, std::uint64_t done, std::uint64_t total) {
    (void)app.emit_json(runtime::event::studio_export_progress,
                        json::to_text(runtime::ProgressPayload{std::string(id), done, total}));
}

// The front-end road after the dialog: render, place, history, card.
Reply<std::optional<std::string>> export_into_place(App& app, studio::StudioExportSlot& slot,
                                                    const studio::StudioExportPlan& plan,
                                                    const fs::path& ffmpeg,
                                                    const fs::path& recording_data, double volume,
                                                    const encoding::VideoSettings& video,
                                                    const Destination& destination, bool card,
                                                    qa::Anchor anchor) {
    // Kept as a result instead of being refused here: when the user chose a target, an unresolved
    // recordings folder does not stop the render. Without a target, place stays empty and
    // review_export_target receives the error along with the rest.
    const auto output_folder = recordings_folder(app);
    std::optional<fs::path> place;
    if (destination.target)
        place = destination.target->parent_path();
    else if (output_folder)
        place = *output_folder;
    studio::StudioExportJob job;
    job.ffmpeg = ffmpeg;
    // The job points at the caller's plan, which must therefore stay alive until run_studio_export
    // returns.
    job.plan = &plan;
    job.recording_data = recording_data;
    job.volume = volume;
    job.video = video;
    job.place = place;
    // The id is copied into the callback, while app is only referenced.
    job.progress = [&app, id = slot.id](std::uint64_t done, std::uint64_t total) {
        emit_export_progress(app, id, done, total);
    };
    auto staged = studio::run_studio_export(slot, job);
    // Tested before the render's own result, so a cancelled export answers null whatever the
    // render returned. In the other order, a render that failed because of the cancel would be
    // shown as an error.
    if (slot.cancelled) return std::nullopt;
    // The window matches the code alone.
    if (!staged) return refusal(staged.error().error);

    media_review::ExportNaming naming = destination.naming;
    // The size in the name is read from the rendered file and replaces the planned one set in
    // export_studio. It has to happen before review_export_target, which builds on this naming.
    const media_review::DisplaySize size = media_review::mp4_display_size(staged->file);
    naming.width = size.width;
    naming.height = size.height;
    auto placed = media_review::review_export_target(
        app.data_folder(), output_folder,
        media_review::ExportTarget{destination.target, destination.proposed_name},
        destination.started, naming, destination.target.has_value(), staged->file, true);
    if (!placed) return refusal(placed.error());

    const std::string location = placed->string();
    // The file already has its final place here, so a failed history entry is reported to the
    // history and the export still succeeds.
    auto entry = app.state().history.history_add_entry("save", location, std::nullopt, nullptr);
    if (!entry) app.state().history.history_report_error(entry.error());
    if (card) {
        // Stays empty when the history entry failed; the card is shown all the same, without an
        // id.
        std::optional<std::string> history_id;
        if (entry) history_id = *entry;
        qa::quick_access_present(app_quick_access(app), anchor,
                                 qa::QuickAccessItem{qa::SavedFile{*placed}, history_id, false},
                                 std::nullopt);
    }
    // A path means the file was placed. The null answers come from a cancel, here or in
    // export_studio, or from a dismissed dialog.
    return location;
}

using cli_ipc::CliError;
using cli_ipc::CliOutcome;

// Gives every message the general failure code. The load, auto-zoom and save handlers use it; the
// export handler returns the outcome of cli_studio_export with its own codes.
CliOutcome refuse(std::string message) {
    return std::unexpected(CliError{std::move(message), cli_ipc::CliErrorCode::failure});
}

// The studio's command line over this app.
class AppStudioHost final : public studio::StudioHost {
  public:
    // Only refers to the app, so a host must not outlive it; the export handler makes one on its
    // stack for each request.
    explicit AppStudioHost(App& app) : app_(app) {}
    // The same slots as the window commands use, so an export running from one side makes the
    // recording busy for the other.
    studio::StudioExports& exports() override { return app_studio_exports(app_); }
    studio::StudioRecordings recordings() override { return studio_recordings(app_); }
    // Sends the same event as an export started from a window, so the windows can follow
    // command-line exports as well.
    void export_progress(std::string_view id, std::uint64_t done, std::uint64_t total) override {
        emit_export_progress(app_, id, done, total);
    }

  private:
    App& app_;
};

}  // namespace

studio::StudioExports& app_studio_exports(App& app) { return app.services().studio_exports.get(); }

Reply<studio::StudioCapabilities> cmd_studio_capabilities(App&, const Call&) {
    return studio::StudioCapabilities{encoding::ffmpeg_available()};
}

Reply<bool> cmd_cancel_studio_export(App& app, const Call&, const IdArgs& args) {
    return app_studio_exports(app).cancel(args.id);
}

Reply<std::optional<std::string>> cmd_export_studio(App& app, const Call&,
                                                    const ExportStudioArgs& args) {
    return export_studio(app, args);
}

// The order of steps matters. FFmpeg is looked up first, then the slot is taken, so a second
// export of the same recording is refused before any planning or dialog. The plan and the data
// folder come before the dialog, so the user is not asked for a file name when the export cannot
// be prepared.
Reply<std::optional<std::string>> export_studio(App& app, const ExportStudioArgs& args) {
    const std::string& id = args.id;
    // A copy, because the steps below consume the project by move and args is const.
    studio::StudioProject project = args.project;
    // Absent: the defaults (H.264, balanced).
    const encoding::VideoSettings choices = args.video.value_or(encoding::VideoSettings{});

    auto ffmpeg = encoding::find_ffmpeg();
    if (!ffmpeg) return refusal(std::string(studio::kExportUnsupported));
    // One copy supplies the name template and the ask setting, so a settings change during this
    // call does not mix old and new values of the two. The recordings folder is resolved later,
    // from the live settings.
    const settings::Settings current = app_settings_snapshot(app.state());
    // The card goes to the monitor of the main window the export was asked
    // from, as for the media review's exports.
    const std::optional<MediaExportCard> card = quick_access_media_request(app);
    auto slot = app_studio_exports(app).busy_guard(id);
    if (!slot) return refusal(slot.error());
    // Lives until this function returns by whichever path, so the slot stays held through the
    // dialog as well as the render.
    const studio::ExportSlotGuard guard(std::move(*slot));

    // An absent flag counts as false. The replacement comes before planning, so plan and render
    // see only the plain project.
    if (args.plain.value_or(false)) project = studio::plain_project(std::move(project));
    // Filled in by studio_prepare_render_input and handed on to the render job; 1 is the starting
    // value.
    double volume = 1;
    const studio::StudioRecordings recordings = studio_recordings(app);
    auto plan =
        studio::studio_prepare_render_input(recordings, id, std::move(project), args.edit, &volume);
    if (!plan) return refusal(plan.error().text);
    auto folder = studio::recording_data_dir(recordings, id);
    if (!folder) return refusal(folder.error());

    Destination destination;
    // Read once, before the dialog. The fallback name and the later placing share this time, so
    // minutes spent in the dialog or the render do not shift it.
    destination.started = platform::system_clock().local_now();
    destination.naming.name_template = current.recording_name_template;
    destination.naming.fallback = file_names::timestamp_file_stem(destination.started, true);
    destination.naming.extension = "mp4";
    destination.naming.type = "recording";
    // The planned size serves the name that the dialog offers.
    destination.naming.width = plan->output_width;
    destination.naming.height = plan->output_height;
    // Either the caller or the setting is enough to open the dialog.
    if (args.ask || current.recording_destination == settings::ImageDestination::ask) {
        auto chosen = ask_export_target(app, destination.naming, true);
        // Two layers: the outer one holds an error, which is refused, and the inner one is empty
        // when no file was chosen, which answers null.
        if (!chosen) return refusal(chosen.error());
        if (!*chosen) return std::nullopt;
        destination.target = std::move((*chosen)->path);
        destination.proposed_name = std::move((*chosen)->default_name);
    }
    // A cancel can arrive while the dialog is open; this stops it before the encoder starts.
    if ((*guard).cancelled) return std::nullopt;
    // The plan, FFmpeg path and data folder are locals passed by reference, which is sound because
    // the call returns only after the render. The default anchor is never used, as card is false
    // in that case.
    return export_into_place(app, *guard, *plan, *ffmpeg, *folder, volume, choices, destination,
                             card.has_value(), card ? card->anchor : qa::Anchor{});
}

// The handlers keep a plain pointer to the app, so the app must outlive the table. They
// dereference the result of r.as directly and so rely on each request carrying the payload type of
// the command it is registered under.
void register_studio_requests(cli_server::CommandTable& table, App& app) {
    using cli_ipc::Command;
    using cli_server::RequestContext;
    App* a = &app;
    table.set(Command::studio_capabilities, [](const cli_ipc::CliRequest&, const RequestContext&) {
        return CliOutcome(json::to_value(studio::StudioCapabilities{encoding::ffmpeg_available()}));
    });
    table.set(Command::studio_load,
              [a](const cli_ipc::CliRequest& r, const RequestContext&) -> CliOutcome {
                  auto loaded =
                      studio::studio_load(studio_recordings(*a), r.as<cli_ipc::StudioLoad>()->id);
                  if (!loaded) return refuse(loaded.error());
                  return json::to_value(*loaded);
              });
    table.set(
        Command::studio_auto_zoom,
        [a](const cli_ipc::CliRequest& r, const RequestContext&) -> CliOutcome {
            const auto& request = *r.as<cli_ipc::StudioAutoZoom>();
            auto zoom =
                studio::studio_auto_zoom_forms(studio_recordings(*a), request.id, request.strength);
            if (!zoom) return refuse(zoom.error());
            return json::Value(json::Object{{"id", request.id}, {"zoom", json::to_value(*zoom)}});
        });
    table.set(Command::studio_save,
              [a](const cli_ipc::CliRequest& r, const RequestContext&) -> CliOutcome {
                  const auto& request = *r.as<cli_ipc::StudioSave>();
                  // Sanitising comes first, so a rejected project is refused without studio_save
                  // being called.
                  auto project = studio::studio_sanitize_project(request.project);
                  if (!project) return refuse(project.error());
                  if (auto saved = studio::studio_save(studio_recordings(*a), request.id,
                                                       std::move(*project));
                      !saved)
                      return refuse(saved.error());
                  return json::Value(json::Object{{"id", request.id}, {"saved", true}});
              });
    table.set(Command::studio_export,
              [a](const cli_ipc::CliRequest& r, const RequestContext&) -> CliOutcome {
                  AppStudioHost host(*a);
                  return studio::cli_studio_export(host, *r.as<cli_ipc::StudioExport>());
              });
}

}  // namespace quillex::shell
