/*
 * Links recordings' timelines to the rest of the app: window commands that list, open, delete and
 * export points, the same listing and export for the command line, and the hooks that attach a
 * fresh capture to the running recording. Reads of saved timelines copy what they need under the
 * history lock and do file work after releasing it. Both exports pass through guide_source, which
 * refuses a recording without stills, and then write_guide. Changes to a timeline are announced
 * with one event, so windows can follow them.
 */
#include "app/shell/timeline_link.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/runtime/bounded_wait.hpp"
#include "app/runtime/window_event_names.hpp"
#include "app/settings/history_time.hpp"
#include "app/settings/settings_accessors.hpp"
#include "app/shell/clipboard_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/startup_cleanup.hpp"
#include "app/timeline/guide.hpp"
#include "app/timeline/review.hpp"
#include "app/timeline/stills.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/opener.hpp"
#include "quillex/platform/system.hpp"
#include "shared/file_names/app_paths.hpp"

namespace quillex::shell {
namespace {

namespace rt = recording_timeline;

// The recording's points in timeline order, read under the history lock.
std::vector<timeline::ReviewPoint> review_points(App& app, std::string_view id) {
    auto history = app.state().history.lock();
    return timeline::list_review_points(history.entries(), id);
}

// The location and a copy of the points of a recording with a usable
// timeline, taken under the history lock.
struct GuideSource {
    std::string location;
    std::vector<rt::Point> points;
};
// Callers pass their own no_still text, because the window and the command line word that refusal
// differently.
std::expected<GuideSource, std::string> guide_source(App& app, std::string_view id,
                                                     std::string_view no_still) {
    GuideSource source;
    {
        auto history = app.state().history.lock();
        // The pointer is used only while the lock is held; the points are copied out so that the
        // guide can be written without blocking the history.
        const rt::Timeline* timeline = timeline::usable_timeline(history.entries(), id);
        if (timeline == nullptr) return std::unexpected(timeline::recording_timeline_unavailable());
        for (const auto& entry : history.entries())
            if (entry.id == id) {
                source.location = entry.location;
                break;
            }
        source.points = timeline->points;
    }
    // One point with a still is enough. An empty list of points is refused here too, since none_of
    // is true for it.
    if (std::none_of(source.points.begin(), source.points.end(),
                     [](const rt::Point& p) { return p.still.has_value(); }))
        return std::unexpected(std::string(no_still));
    return source;
}

// Without a destination the guide goes to the output folder that the settings give for recordings.
// The source is taken by value so that its strings and points can be moved into the input.
std::expected<std::filesystem::path, text::ReasonedError> write_guide(
    App& app, GuideSource source, std::optional<std::filesystem::path> destination) {
    if (!destination) {
        auto folder = settings::resolve_output_directory(
            app.state().settings, file_names::MediaKind::recording,
            file_names::UserFolders::from_environment());
        if (!folder) return std::unexpected(text::ReasonedError{folder.error(), {}});
        destination = *folder;
    }
    timeline::GuideInput input;
    input.destination = *destination;
    input.location = std::move(source.location);
    input.points = std::move(source.points);
    input.texts = {app.native_text(135), app.native_text(136), app.native_text(137)};
    input.file_url = [](const std::filesystem::path& path) { return platform::file_url(path); };
    // A private still is known by name alone, so the guide writer needs this hook to turn the name
    // into a path.
    input.private_still_path = [&app](const std::string& name) {
        return linked_still_path(app, name);
    };
    return timeline::write_recording_guide(input);
}

}  // namespace

Reply<std::optional<std::string>> cmd_export_recording_guide(App& app, const Call&,
                                                             const IdArgs& args) {
    // Checked before the folder chooser opens, so nobody is asked to pick a folder for a guide
    // that cannot be made.
    auto source = guide_source(app, args.id, timeline::kStillUnavailable);
    if (!source) return refusal(source.error());
    const auto mode = app.state().settings.read(
        [](const settings::Settings& s) { return s.recording_destination; });
    std::optional<std::filesystem::path> destination;
    if (mode == upload_profiles::ImageDestination::ask) {
        platform::WebHost* web = app.web();
        if (web == nullptr || !web->has_window("main"))
            return refusal("Main window is unavailable.");
        auto chosen = web->choose_folder("main", app.native_text(94), {});
        if (!chosen) return refusal(chosen.error().message);
        // Closing the chooser without a folder is a success with no value, which the caller can
        // tell from both a refusal and a written path.
        if (!*chosen) return std::nullopt;
        destination = **chosen;
    }
    auto folder = write_guide(app, std::move(*source), destination);
    // The window matches the code alone.
    if (!folder) return refusal(folder.error().error);
    // In this mode destination is still empty, so the guide is first written to the settings'
    // folder and that folder is then put on the clipboard. If the copy fails the guide stays on
    // disk, which is why the refusal names its path.
    if (mode == upload_profiles::ImageDestination::clipboard) {
        if (auto copied = clipboard_write_file_drop(*folder); !copied)
            return refusal(
                fmt::format("{} {} ({})", app.native_text(96), folder->string(), copied.error()));
    }
    return folder->string();
}

Reply<std::vector<timeline::ReviewPoint>> cmd_recording_review_points(App& app, const Call&,
                                                                      const IdArgs& args) {
    return review_points(app, args.id);
}

Reply<Unit> cmd_open_recording_still(App& app, const Call&, const IdPointArgs& args) {
    // The still is copied out under the lock, and the file is checked and opened after it is
    // released, so a slow disk or viewer does not hold up the history.
    std::expected<rt::Still, std::string> still;
    {
        auto history = app.state().history.lock();
        still = timeline::still_of_point(history.entries(), args.id, args.point_id);
    }
    if (!still) return refusal(still.error());
    std::filesystem::path path;
    // A saved still carries its full path, while a private one carries just a name that must be
    // resolved and may fail.
    if (const auto* saved = std::get_if<rt::Saved>(&*still)) {
        path = saved->path;
    } else {
        auto own = linked_still_path(app, std::get<rt::Private>(*still).name);
        if (!own) return refusal(own.error());
        path = *own;
    }
    if (auto usable = timeline::check_still_file(path); !usable) return refusal(usable.error());
    if (auto opened = platform::open_path(path); !opened) return refusal(opened.error().message);
    return Unit{};
}

Reply<Unit> cmd_delete_recording_marker(App& app, const Call&, const IdPointArgs& args) {
    auto history = app.state().history.lock();
    // The markers are removed from a copy, so a failed removal leaves the history as it was. The
    // lock is held from this read to the replace, otherwise a change made in between would be
    // overwritten by the older copy.
    std::vector<settings::HistoryEntry> copy = history.entries();
    if (auto removed = timeline::remove_markers(copy, args.id, args.point_id); !removed)
        return refusal(removed.error());
    if (auto replaced = history.replace(std::move(copy)); !replaced)
        return refusal(replaced.error());
    // Sent before the lock goes, so no other change slips in between.
    (void)app.emit(runtime::event::recording_timeline_changed, json::Value());
    return Unit{};
}

void connect_history_to_timelines(App& app, settings::HistoryServices& services) {
    // The returned unique_lock owns the manifest lock, so the timelines stay locked for as long as
    // the caller keeps it.
    services.lock_timelines = [] { return std::unique_lock(recording::session_manifest_lock()); };
    // A returned text is an error. The data folder is resolved at each rename, and its failure is
    // reported the same way.
    services.saved_file_renamed =
        [&app](const std::filesystem::path& from,
               const std::filesystem::path& to) -> std::optional<std::string> {
        auto data = app.data_folder();
        if (!data) return data.error();
        return timeline::relink_running_saved_stills(*data, from, to);
    };
}

// The returned hooks keep a reference to the app and must not run after it is gone. With no
// recorder, no place on the timeline or no random bytes, the result has no hooks and the capture
// goes ahead unlinked.
capture::RecordingStill recording_still(App& app) {
    recording::Recorder* recorder = made_recorder(app);
    if (recorder == nullptr) return {};
    // A capture never waits behind a recording operation: when the state
    // stays taken, the capture is simply not linked to the recording.
    auto place = recorder->capture_place();
    if (!place) return {};
    std::array<std::uint8_t, 16> random{};
    if (!platform::random_bytes(random)) return {};
    // Session, id and time are fixed now, while the screen is being grabbed. A hook that runs
    // seconds later still marks the moment of the capture, and whichever hook runs uses the same
    // point id.
    timeline::CapturePoint point{std::move(place->session), settings::uuid_v4(random),
                                 place->millis};
    // The services are resolved when a hook runs: linking happens later, on
    // a worker, and the data folder may not resolve then.
    const auto services = [&app]() -> std::optional<timeline::StillServices> {
        // The detailed error goes to the diagnostics, while the windows get a general translated
        // text.
        const auto report = [&app](const std::string& error) {
            platform::diagnostic("Linked still: ", error);
            (void)app.emit(runtime::event::history_error, json::Value(app.native_text(134)));
        };
        auto data = app.data_folder();
        if (!data) {
            report(data.error());
            return std::nullopt;
        }
        timeline::StillServices s;
        s.data_folder = *data;
        s.history = &app.state().history;
        s.timeline_changed = [&app] {
            (void)app.emit(runtime::event::recording_timeline_changed, json::Value());
        };
        s.report = report;
        return s;
    };
    capture::RecordingStill still;
    // The hooks hold services and point by value, since they outlive this function. When the
    // services do not resolve, the error has already been reported and the still is skipped.
    still.saved = [services, point](const std::filesystem::path& saved) {
        if (auto s = services()) timeline::add_timeline_saved_still(*s, point, saved);
    };
    still.encoded = [services, point](std::span<const std::uint8_t> bytes,
                                      std::string_view extension) {
        if (auto s = services()) timeline::add_timeline_still_bytes(*s, point, bytes, extension);
    };
    still.pixels = [services, point](const image::Image& picture) {
        if (auto s = services()) timeline::add_timeline_still(*s, point, picture);
    };
    return still;
}

void register_timeline_requests(cli_server::CommandTable& table, App& app) {
    table.set(cli_ipc::Command::media_timeline,
              [&app](const cli_ipc::CliRequest& request,
                     const cli_server::RequestContext&) -> cli_ipc::CliOutcome {
                  const auto* r = request.as<cli_ipc::MediaTimeline>();
                  // Null means the request holds some other type than the command it came under.
                  if (r == nullptr)
                      return std::unexpected(
                          cli_ipc::CliError{"invalid request", cli_ipc::CliErrorCode::failure});
                  json::Value out = json::Value(json::Object{});
                  out["id"] = json::Value(r->id);
                  out["points"] = json::to_value(review_points(app, r->id));
                  return out;
              });
    table.set(cli_ipc::Command::media_guide,
              [&app](const cli_ipc::CliRequest& request,
                     const cli_server::RequestContext&) -> cli_ipc::CliOutcome {
                  const auto failed = [](std::string text) {
                      return std::unexpected(
                          cli_ipc::CliError{std::move(text), cli_ipc::CliErrorCode::failure});
                  };
                  const auto* r = request.as<cli_ipc::MediaGuide>();
                  if (r == nullptr) return failed("invalid request");
                  // A folder named by the caller must already exist. The error_code overload keeps
                  // a failed lookup from throwing and makes it count as no folder. Without a name,
                  // write_guide falls back to the settings' folder; this handler opens no chooser
                  // and copies nothing to the clipboard.
                  if (r->output_dir) {
                      std::error_code ec;
                      if (!std::filesystem::is_directory(*r->output_dir, ec))
                          return failed(fmt::format("Output folder {} does not exist.",
                                                    r->output_dir->string()));
                  }
                  auto source = guide_source(app, r->id, timeline::kNoLinkedStills);
                  if (!source) return failed(source.error());
                  auto folder = write_guide(app, std::move(*source), r->output_dir);
                  // The command line gets message() here, where the window command passes on the
                  // bare error field.
                  if (!folder) return failed(folder.error().message());
                  json::Value out = json::Value(json::Object{});
                  out["id"] = json::Value(r->id);
                  out["path"] = json::Value(folder->string());
                  return out;
              });
}

}  // namespace quillex::shell
