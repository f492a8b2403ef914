// The media review commands of the front end that the app answers, and the
// save dialog, card and history follow-ups every media export shares.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/media_review/export_staging.hpp"
#include "app/media_review/gif_export.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::cli_server {
class CommandTable;
}

namespace quillex::shell {

class App;

// The request server's media_gif, media_clip and media_frame handlers.
void register_media_review_requests(cli_server::CommandTable& table, App& app);

// The save dialog of a media export over the main window, named by
// `naming` (the counter is shown, not taken). None when the user cancelled.
std::expected<std::optional<media_review::ExportTarget>, std::string> ask_export_target(
    App& app, const media_review::ExportNaming& naming, bool recording);

// The centre of the monitor that shows window `label` (the main window by
// default), in desktop pixels.
std::optional<std::pair<double, double>> main_window_monitor_center(
    App& app, std::string_view label = "main");

// The app's one GIF export slot, shared by the front end and the command
// line; the loop's exit cancels and waits for what runs in it.
media_review::GifExportSlot& app_gif_export_slot(App& app);

// The card of a media export, settled as the export is asked for: none when
// the settings show no card for results of an app window, else one on the
// monitor of the main window.
struct MediaExportCard {
    std::optional<std::pair<double, double>> anchor;
};
std::optional<MediaExportCard> quick_access_media_request(App& app);

// A finished media export: its history entry ("save"), then `card`'s card.
void record_media_export(App& app, const std::filesystem::path& saved,
                         const std::optional<MediaExportCard>& card);

namespace commands {
Reply<Unit> cmd_open_review_external(App& app, const Call& call, const IdArgs& args);
Reply<std::optional<std::string>> cmd_export_review_clip(App& app, const Call& call,
                                                         const ExportReviewClipArgs& args);
Reply<std::optional<std::string>> cmd_export_review_gif(App& app, const Call& call,
                                                        const ExportReviewGifArgs& args);
Reply<Unit> cmd_copy_review_gif(App& app, const Call& call, const LocationArgs& args);
Reply<bool> cmd_cancel_review_gif(App& app, const Call& call, const TokenArgs& args);
Reply<std::optional<std::string>> cmd_save_review_frame(App& app, const Call& call);
Reply<std::optional<std::string>> cmd_save_review_image(App& app, const Call& call);
Reply<Unit> cmd_copy_review_image(App& app, const Call& call);
}  // namespace commands

}  // namespace quillex::shell
