#include "app/shell/timeline_link.hpp"

#include "app/settings/history_time.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/reply_records.hpp"
#include "app/shell/startup_cleanup.hpp"
#include "app/timeline/review.hpp"
#include "app/timeline/stills.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/opener.hpp"
#include "quillex/platform/system.hpp"

namespace quillex::shell {
namespace {

namespace rt = recording_timeline;

std::expected<json::Value, std::string> points_value(App& app, std::string_view id) {
    std::vector<timeline::ReviewPoint> points;
    {
        auto history = app.state().history.lock();
        points = timeline::list_review_points(history.entries(), id);
    }
    std::vector<TimelinePointEntry> entries;
    entries.reserve(points.size());
    for (auto& point : points)
        entries.push_back({std::move(point.id), point.millis, point.is_still});
    return timeline_points_to_value(entries);
}

}  // namespace

Answer cmd_recording_review_points(App& app, const Call& call) {
    auto id = arg_required<std::string>(call, "id");
    if (!id) return Answer::error(id.error());
    auto points = points_value(app, *id);
    if (!points) return Answer::error(points.error());
    return Answer::value(*points);
}

Answer cmd_open_recording_still(App& app, const Call& call) {
    auto id = arg_required<std::string>(call, "id");
    if (!id) return Answer::error(id.error());
    auto point_id = arg_required<std::string>(call, "pointId");
    if (!point_id) return Answer::error(point_id.error());
    std::expected<rt::Still, std::string> still;
    {
        auto history = app.state().history.lock();
        still = timeline::still_of_point(history.entries(), *id, *point_id);
    }
    if (!still) return Answer::error(still.error());
    std::filesystem::path path;
    if (const auto* saved = std::get_if<rt::Saved>(&*still)) {
        path = saved->path;
    } else {
        auto own = linked_still_path(app, std::get<rt::Private>(*still).name);
        if (!own) return Answer::error(own.error());
        path = *own;
    }
    if (auto usable = timeline::check_still_file(path); !usable)
        return Answer::error(usable.error());
    if (auto opened = platform::open_path(path); !opened)
        return Answer::error(opened.error().message);
    return Answer::null();
}

Answer cmd_delete_recording_marker(App& app, const Call& call) {
    auto id = arg_required<std::string>(call, "id");
    if (!id) return Answer::error(id.error());
    auto point_id = arg_required<std::string>(call, "pointId");
    if (!point_id) return Answer::error(point_id.error());
    auto history = app.state().history.lock();
    std::vector<settings::HistoryEntry> copy = history.entries();
    if (auto removed = timeline::remove_markers(copy, *id, *point_id); !removed)
        return Answer::error(removed.error());
    if (auto replaced = history.replace(std::move(copy)); !replaced)
        return Answer::error(replaced.error());
    // Sent before the lock goes, so no other change slips in between.
    (void)app.emit("recording-timeline-changed", json::Value());
    return Answer::null();
}

std::function<void(const std::filesystem::path& saved)> recording_still_link(App& app) {
    recording::Recorder* recorder = made_recorder(app);
    if (recorder == nullptr) return {};
    auto place = recorder->capture_place();
    if (!place) return {};
    std::array<std::uint8_t, 16> random{};
    if (!platform::random_bytes(random)) return {};
    timeline::CapturePoint point{std::move(place->session), settings::uuid_v4(random),
                                 place->millis};
    return [&app, point = std::move(point)](const std::filesystem::path& saved) {
        timeline::StillServices services;
        auto data = app.data_folder();
        if (!data) {
            platform::diagnostic("Linked still: ", data.error());
            return;
        }
        services.data_folder = *data;
        services.history = &app.state().history;
        services.timeline_changed = [&app] {
            (void)app.emit("recording-timeline-changed", json::Value());
        };
        services.report = [&app](const std::string& error) {
            platform::diagnostic("Linked still: ", error);
            (void)app.emit("history-error", json::Value(app.native_text(134)));
        };
        timeline::add_timeline_saved_still(services, point, saved);
    };
}

void register_timeline_requests(cli_server::CommandTable& table, App& app) {
    table.set(cli_ipc::Command::media_timeline,
              [&app](const cli_ipc::CliRequest& request,
                     const cli_server::RequestContext&) -> cli_ipc::CliOutcome {
                  const auto* r = request.as<cli_ipc::MediaTimeline>();
                  if (r == nullptr)
                      return std::unexpected(
                          cli_ipc::CliError{"invalid request", cli_ipc::CliErrorCode::failure});
                  auto points = points_value(app, r->id);
                  if (!points)
                      return std::unexpected(
                          cli_ipc::CliError{points.error(), cli_ipc::CliErrorCode::failure});
                  json::Value out = json::Value(json::Object{});
                  out["points"] = std::move(*points);
                  return out;
              });
}

}  // namespace quillex::shell
