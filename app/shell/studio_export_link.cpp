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
#include "app/settings/settings_accessors.hpp"
#include "app/shell/app.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/native_dialogs.hpp"
#include "app/shell/quick_access_link.hpp"
#include "app/shell/studio_link.hpp"
#include "app/studio/export_run.hpp"
#include "app/studio/plain_clip.hpp"
#include "quillex/platform/clock.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/name_template.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
namespace qa = quick_access;

constexpr std::string_view kExportUnsupported = "studio_export_unsupported";
constexpr std::string_view kRecordingGone = "Recording was moved or deleted.";

std::expected<fs::path, std::string> recordings_folder(App& app) {
    return settings::resolve_output_directory(app.state().settings,
                                              file_names::MediaKind::recording,
                                              file_names::UserFolders::from_environment());
}

// The save dialog of exports over the main window, proposing the name the
// recording rules would give.
std::expected<std::optional<fs::path>, std::string> export_save_dialog(
    App& app, const media_review::ExportNaming& naming, const platform::LocalTime& now) {
    platform::FileChoice choice;
    choice.mode = platform::FileChoice::Mode::save;
    choice.proposed_name = file_names::expand_name_template(naming, now, 1);
    choice.filter_name = "MP4";
    choice.extensions = {"mp4"};
    if (auto folder = recordings_folder(app)) choice.start_folder = *folder;
    return await_file_choice(app, choice, {});
}

struct Destination {
    std::optional<fs::path> target;  // the file the user chose
    media_review::ExportNaming naming;
    platform::LocalTime started;
};

struct Staged {
    media_review::StageDirectory stage;
    fs::path file;
};

// The export proper, shared by both roads: the recording must still be
// there; a stage folder in `place` (or the system's temporary folder) takes
// the render, progress goes to every window.
std::expected<Staged, std::string> render_staged(App& app, studio::StudioExportSlot& slot,
                                                 const studio::StudioExportPlan& plan,
                                                 const fs::path& ffmpeg,
                                                 const fs::path& recording_data, double volume,
                                                 std::uint8_t quality, bool hevc,
                                                 const std::optional<fs::path>& place) {
    if (!platform::is_regular_file_no_link(plan.source_path))
        return std::unexpected(std::string(kRecordingGone));
    auto stage = media_review::create_stage_directory(place, platform::system_clock().now());
    if (!stage) return std::unexpected(stage.error().text());
    studio::ExportProgress progress([&app, id = slot.id](std::uint64_t done, std::uint64_t total) {
        (void)app.emit("studio-export-progress",
                       json::Object{{"id", id}, {"done", done}, {"total", total}});
    });
    studio::StudioRun run;
    run.ffmpeg = ffmpeg;
    run.stage = stage->path();
    run.plan = &plan;
    run.recording_data = recording_data;
    run.volume = volume;
    run.slot = &slot;
    run.quality = quality;
    run.hevc = hevc;
    run.progress = [&progress](std::uint64_t done, std::uint64_t total) {
        progress.report(done, total);
    };
    auto finished = studio::studio_run_export(run);
    if (!finished) return std::unexpected(finished.error());
    return Staged{std::move(*stage), std::move(*finished)};
}

// The front-end road after the dialog: render, place, history, card.
Answer export_into_place(App& app, studio::StudioExportSlot& slot,
                         const studio::StudioExportPlan& plan, const fs::path& ffmpeg,
                         const fs::path& recording_data, double volume,
                         const encoding::VideoSettings& video, const Destination& destination,
                         bool card) {
    const auto output_folder = recordings_folder(app);
    std::optional<fs::path> place;
    if (destination.target)
        place = destination.target->parent_path();
    else if (output_folder)
        place = *output_folder;
    auto staged = render_staged(app, slot, plan, ffmpeg, recording_data, volume,
                                static_cast<std::uint8_t>(video.quality),
                                video.codec == encoding::VideoCodec::hevc, place);
    if (slot.cancelled) return Answer::null();
    if (!staged) return Answer::error(staged.error());

    media_review::ExportNaming naming = destination.naming;
    const media_review::DisplaySize size = media_review::mp4_display_size(staged->file);
    naming.width = size.width;
    naming.height = size.height;
    auto placed = media_review::review_export_target(
        app.data_folder(), output_folder,
        media_review::ExportTarget{destination.target, std::string()}, destination.started, naming,
        destination.target.has_value(), staged->file, true);
    if (!placed) return Answer::error(placed.error());

    const std::string location = placed->string();
    auto entry = app.state().history.history_add_entry("save", location, std::nullopt, nullptr);
    if (!entry) app.state().history.history_report_error(entry.error());
    if (card) {
        std::optional<std::string> history_id;
        if (entry) history_id = *entry;
        qa::quick_access_present(app_quick_access(app), std::nullopt,
                                 qa::QuickAccessItem{qa::SavedFile{*placed}, history_id, false},
                                 std::nullopt);
    }
    return Answer::value(json::Value(location));
}

using cli_ipc::CliError;
using cli_ipc::CliErrorCode;
using cli_ipc::CliOutcome;

CliOutcome refuse(std::string message, CliErrorCode code = CliErrorCode::failure) {
    return std::unexpected(CliError{std::move(message), code});
}

bool valid_strength(double s) { return s == 1.5 || s == 2.0 || s == 2.5; }

// The command-line export: its checks in order, the preparation, then the
// render into the output's folder and the move to exactly `output`.
CliOutcome cli_studio_export(App& app, const cli_ipc::StudioExport& request) {
    auto ffmpeg = encoding::find_ffmpeg();
    if (!ffmpeg) return refuse(std::string(kExportUnsupported), CliErrorCode::unsupported);
    const fs::path& output = request.output;
    std::error_code ec;
    // A path that cannot be looked at counts as taken.
    if (fs::symlink_status(output, ec).type() != fs::file_type::not_found)
        return refuse(fmt::format("{} already exists. Choose a new file.", output.string()),
                      CliErrorCode::invalid_arguments);
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    if (!fs::is_directory(folder, ec))
        return refuse(fmt::format("Output folder {} does not exist.", folder.string()),
                      CliErrorCode::invalid_arguments);
    if (request.plain && (request.auto_zoom || request.project))
        return refuse("Cannot combine --plain with --auto-zoom or --project.",
                      CliErrorCode::invalid_arguments);
    if (request.start && !(std::isfinite(*request.start) && *request.start >= 0))
        return refuse("Clip start must be a finite non-negative number of seconds.",
                      CliErrorCode::invalid_arguments);
    if (request.end && !(std::isfinite(*request.end) && *request.end >= 0))
        return refuse("Clip end must be a finite non-negative number of seconds.",
                      CliErrorCode::invalid_arguments);
    if (request.start && request.end && *request.start >= *request.end)
        return refuse("Clip end must be greater than start.", CliErrorCode::invalid_arguments);
    // 0: no frame rate asked for.
    const std::uint32_t fps = request.video.frame_rate ? request.video.frame_rate->fps : 0;
    if (fps == 15)
        return refuse("Studio export supports 30 or 60 fps.", CliErrorCode::invalid_arguments);
    if (request.auto_zoom && !valid_strength(*request.auto_zoom))
        return refuse(std::string(studio::kInvalidProject), CliErrorCode::invalid_arguments);
    std::optional<studio::StudioProject> given;
    if (request.project) {
        auto sanitised = studio::studio_sanitize_project(*request.project);
        if (!sanitised) return refuse(sanitised.error(), CliErrorCode::invalid_arguments);
        given = std::move(*sanitised);
    }
    auto slot = app_studio_exports(app).busy_guard(request.id);
    if (!slot) return refuse(slot.error());
    const studio::ExportSlotGuard guard(std::move(*slot));

    auto source = studio_recording_for_history(app, request.id);
    if (!source) return refuse(source.error());
    auto facts = studio::studio_probe_source(*source);
    if (!facts) return refuse(facts.error());
    auto data = recording_data_dir(app, request.id);
    if (!data) return refuse(data.error());
    studio::StudioProject project;
    if (given) {
        project = std::move(*given);
    } else {
        auto stored = studio::studio_read_project(*data);
        if (!stored) return refuse(stored.error());
        if (*stored) project = std::move(**stored);
    }
    if (request.auto_zoom) {
        auto segments = studio_auto_zoom_segments(app, request.id, *request.auto_zoom);
        if (!segments) return refuse(segments.error());
        project.zoom = std::move(*segments);
        project.zoom_extra.clear();
        project.zoom_strength = *request.auto_zoom;
    }
    if (request.plain) project = studio::plain_project(std::move(project));
    if (fps != 0) project.output.fps = fps;
    if (request.video.resolution) {
        const std::string& r = *request.video.resolution;
        project.output.long_edge = r == "1080p" ? 1920 : r == "720p" ? 1280 : 3840;
    }
    media_review::EditRequest edit;
    const double start = request.start.value_or(0);
    double end = facts->duration;
    if (request.end && (*request.end < facts->duration || std::isnan(facts->duration)))
        end = *request.end;
    edit.ranges = {{start, end}};
    edit.duration = facts->duration;
    edit.dimensions = {facts->width, facts->height};
    if (request.crop)
        edit.crop = media_review::Crop{request.crop->x, request.crop->y, request.crop->width,
                                       request.crop->height};
    auto plan = studio_prepare_render_input(app, request.id, std::move(project), edit);
    if (!plan) {
        if (plan.error() == media_review::kInvalidEdit)
            return refuse("Invalid studio clip range or crop parameters.",
                          CliErrorCode::invalid_arguments);
        return refuse(plan.error());
    }
    double duration = 0;
    for (const auto& [a, b] : plan->render.time_map.ranges) duration += b - a;

    constexpr std::string_view kCancelled = "Studio export cancelled.";
    if ((*guard).cancelled) return refuse(std::string(kCancelled), CliErrorCode::cancelled);
    const std::string& quality = request.video.quality.value_or("balanced");
    const std::uint8_t quality_index = quality == "sharp" ? 0 : quality == "small" ? 2 : 1;
    const bool hevc = request.video.codec.value_or("h264") == "hevc";
    auto staged =
        render_staged(app, *guard, *plan, *ffmpeg, *data, 1.0, quality_index, hevc, folder);
    if ((*guard).cancelled) return refuse(std::string(kCancelled));
    if (!staged) return refuse(staged.error());
    if (auto placed = media_review::stage_export_file(staged->file, output, true); !placed)
        return refuse(placed.error().text());
    json::Object result{{"path", output.string()},
                        {"width", plan->output_width},
                        {"height", plan->output_height},
                        {"fps", plan->frame_rate}};
    result["duration"] = std::isfinite(duration) ? json::Value(duration) : json::Value();
    return json::Value(std::move(result));
}

}  // namespace

studio::StudioExports& app_studio_exports(App& app) {
    return made_once<studio::StudioExports>(app.studio_exports_once, app.studio_exports_slot);
}

Answer cmd_studio_capabilities(App&, const Call&) {
    return Answer::value(json::Object{{"export", encoding::ffmpeg_available()}});
}

Answer cmd_cancel_studio_export(App& app, const Call&, const IdArgs& args) {
    return Answer::value(json::Value(app_studio_exports(app).cancel(args.id)));
}

Answer cmd_export_studio(App& app, const Call&, const ExportStudioArgs& args) {
    const std::string& id = args.id;
    studio::StudioProject project = args.project;
    // Absent: the defaults (H.264, balanced).
    const encoding::VideoSettings choices = args.video.value_or(encoding::VideoSettings{});

    auto ffmpeg = encoding::find_ffmpeg();
    if (!ffmpeg) return Answer::error(std::string(kExportUnsupported));
    const settings::Settings current = app_settings_snapshot(app.state());
    const bool card = current.quick_access_show == settings::QuickAccessShow::always;
    auto slot = app_studio_exports(app).busy_guard(id);
    if (!slot) return Answer::error(slot.error());
    const studio::ExportSlotGuard guard(std::move(*slot));

    if (args.plain.value_or(false)) project = studio::plain_project(std::move(project));
    double volume = 1;
    auto plan = studio_prepare_render_input(app, id, std::move(project), args.edit, &volume);
    if (!plan) return Answer::error(plan.error());
    auto folder = recording_data_dir(app, id);
    if (!folder) return Answer::error(folder.error());

    Destination destination;
    destination.started = platform::system_clock().local_now();
    destination.naming.name_template = current.recording_name_template;
    destination.naming.fallback = file_names::timestamp_file_stem(destination.started, true);
    destination.naming.extension = "mp4";
    destination.naming.type = "recording";
    destination.naming.width = plan->output_width;
    destination.naming.height = plan->output_height;
    if (args.ask || current.recording_destination == settings::ImageDestination::ask) {
        auto chosen = export_save_dialog(app, destination.naming, destination.started);
        if (!chosen) return Answer::error(chosen.error());
        if (!*chosen) return Answer::null();
        destination.target = **chosen;
    }
    if ((*guard).cancelled) return Answer::null();
    return export_into_place(app, *guard, *plan, *ffmpeg, *folder, volume, choices, destination,
                             card);
}

void register_studio_requests(cli_server::CommandTable& table, App& app) {
    using cli_ipc::Command;
    using cli_server::RequestContext;
    App* a = &app;
    table.set(Command::studio_capabilities, [](const cli_ipc::CliRequest&, const RequestContext&) {
        return CliOutcome(json::Object{{"export", encoding::ffmpeg_available()}});
    });
    table.set(Command::studio_load,
              [a](const cli_ipc::CliRequest& r, const RequestContext&) -> CliOutcome {
                  auto loaded = studio_load_impl(*a, r.as<cli_ipc::StudioLoad>()->id);
                  if (!loaded) return refuse(loaded.error());
                  auto value = json::parse(*loaded);
                  if (!value) return refuse(value.error().to_string());
                  return *value;
              });
    table.set(Command::studio_auto_zoom,
              [a](const cli_ipc::CliRequest& r, const RequestContext&) -> CliOutcome {
                  const auto& request = *r.as<cli_ipc::StudioAutoZoom>();
                  auto zoom = studio_auto_zoom_impl(*a, request.id, request.strength);
                  if (!zoom) return refuse(zoom.error());
                  return json::Value(json::Object{{"id", request.id}, {"zoom", *zoom}});
              });
    table.set(Command::studio_save,
              [a](const cli_ipc::CliRequest& r, const RequestContext&) -> CliOutcome {
                  const auto& request = *r.as<cli_ipc::StudioSave>();
                  auto project = studio::studio_sanitize_project(request.project);
                  if (!project) return refuse(project.error());
                  if (auto saved = studio_save_impl(*a, request.id, std::move(*project)); !saved)
                      return refuse(saved.error());
                  return json::Value(json::Object{{"id", request.id}, {"saved", true}});
              });
    table.set(Command::studio_export,
              [a](const cli_ipc::CliRequest& r, const RequestContext&) -> CliOutcome {
                  return cli_studio_export(*a, *r.as<cli_ipc::StudioExport>());
              });
}

}  // namespace quillex::shell
