/*
 * Fills in the hooks through which the capture system and the command line's tools reach the app:
 * its settings, data folder, notifications, clipboard and text recognition. The last region ties
 * them together. The overlay's window reports it through cmd_remember_capture_region, and capture
 * code reads or waits for it through hooks that share the same LastRegionState. The hooks keep a
 * reference to the app, so it must outlive the capture system and the command table.
 */
#include "app/shell/tools_link.hpp"

#include <chrono>

#include "app/capture/capture_session.hpp"
#include "app/cli_server_tools/remember_region.hpp"
#include "app/cli_server_tools/tool_dispatch.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/shell/ai_link.hpp"
#include "app/shell/app.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/document_capture_link.hpp"
#include "app/shell/library_link.hpp"
#include "app/shell/native_status.hpp"
#include "app/shell/notifications.hpp"
#include "app/shell/window_ops.hpp"
#include "quillex/platform/clipboard.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/notifications.hpp"
#include "shared/ocr/ocr.hpp"

namespace quillex::shell {

namespace {

// One per app: the overlay's reports and the readers that wait for them.
cli_server_tools::LastRegionState& last_region_state(App& app) {
    return app.services().last_region.get();
}

}  // namespace

void connect_capture_services(App& app, capture::CaptureSystem& system) {
    system.remembered_area = [&app](const capture::RememberedAreaQuery& query) {
        auto folder = app.data_folder();
        // Without a data folder the query gets a default area instead of an error, so a capture
        // can still start.
        if (!folder) return capture::RememberedArea{};
        // Both settings are read in one call, so they belong to the same state even if another
        // thread changes the settings.
        const auto [remember, language] = app.state().settings.read(
            [](const settings::Settings& s) { return std::pair(s.remember_region, s.language); });
        return cli_server_tools::remembered_area_for(last_region_state(app), *folder, query,
                                                     remember, language);
    };
    system.show_notification = [](std::string_view title,
                                  std::string_view body) -> std::expected<void, std::string> {
        auto shown = platform::show_notification(title, body);
        if (!shown) return std::unexpected(std::move(shown.error().message));
        return {};
    };
    system.text_capture.read_text = [](const image::Image& image,
                                       bool join) -> std::expected<std::string, std::string> {
        auto lines = ocr::ocr_recognize(image);
        if (!lines) return std::unexpected(std::move(lines.error()));
        return ocr::ocr_result_to_text(*lines, join);
    };
    // The caller learns just whether the copy worked; the platform's error text is dropped here.
    system.text_capture.copy_text = [](std::string_view text) {
        return platform::clipboard_write_text(text).has_value();
    };
    system.text_capture.tell = [&app](std::string_view body) { notify_desktop_text(app, body); };
    // Waits on the state that the overlay's reports go to, and is handed a reader for the region
    // stored in the data folder. Without that folder there is nothing to read, so it returns at
    // once.
    system.wait_for_last_region = [&app]() -> std::optional<capture::Rect> {
        auto folder = app.data_folder();
        if (!folder) return std::nullopt;
        return cli_server_tools::wait_for_last_region<capture::Rect>(
            last_region_state(app), [&] { return cli_server_tools::read_last_region(*folder); });
    };
}

Reply<Unit> cmd_remember_capture_region(App& app, const Call& call,
                                        const RememberCaptureRegionArgs& args) {
    std::optional<capture::Rect> region;
    // A missing region and a JSON null both mean that no region is reported, and are passed on as
    // an empty optional. Any other value must parse as a rectangle or the command is refused.
    if (args.region.has_value() && !(args.region)->is_null()) {
        region = cli_server_tools::rect_from_value(*args.region);
        if (!region)
            return refusal(
                invalid_args(call, "region", "expected a rectangle {x, y, width, height}"));
    }
    auto folder = app.data_folder();
    if (!folder) return refusal(std::move(folder.error()));
    capture::CaptureSystem& system = app_capture_system(app);
    // Passed as a function so that the session is looked up, under its mutex, when
    // remember_capture_region asks for it. The pointer is valid only under that lock, so the
    // answer is returned by value; a null pointer tells that no session is open.
    const auto open_session =
        [&system](std::string_view wanted) -> std::optional<cli_server_tools::ReportedSession> {
        std::lock_guard lock(system.state.session_mutex);
        const auto& session = system.state.session;
        return cli_server_tools::reported_region_session(session ? &*session : nullptr, wanted);
    };
    auto remembered = cli_server_tools::remember_capture_region(
        last_region_state(app), *folder, call.window_label, args.capture_id, region, open_session);
    if (!remembered) return refusal(std::move(remembered.error()));
    return Unit{};
}

void register_tool_requests(cli_server::CommandTable& table, App& app) {
    cli_server_tools::ToolServices services;
    services.settings_context = [&app] { return app.settings_context(); };
    services.show_settings_tab = [&app](std::string_view tab) -> std::expected<void, std::string> {
        // Handlers may run off the main thread, so the window work is sent there. Two results come
        // back: the outer one fails when the call itself did not complete, the inner one is what
        // show_settings_tab answered.
        auto shown = platform::call_on_main([&] { return show_settings_tab(app, tab); },
                                            std::chrono::seconds(10));
        if (!shown) return std::unexpected(shown.error().message);
        return *shown;
    };
    // A reference into services, so every source must be set before services is moved into the
    // registration at the end.
    cli_server_tools::StatusSources& status = services.status;
    status.native_status = [&app] { return native_status_report(app); };
    status.browser_integration = [&app] { return json::to_value(browser_integration_status(app)); };
    status.settings_with_autostart = [&app] {
        auto context = app.settings_context();
        return settings::settings_with_autostart_status(context);
    };
    status.ffmpeg_available = [] { return encoding::ffmpeg_available(); };
    status.library_error = [&app]() -> std::optional<std::string> {
        // The index is loaded anew for each status request, and no text means that it loaded.
        auto locked = app_library(app).store.library_index_load();
        if (locked.failed()) return locked.failure();
        return std::nullopt;
    };
    status.version = std::string(kAppVersion);
    // The table holds this handler, so it outlives every call.
    status.handles = [&table](cli_ipc::Command command) { return table.has(command); };
    // The AI side owns the MCP set-up record; `ai_status` and the upload
    // destinations are served by the AI and upload handlers.
    status.mcp_setup = [&app](const settings::Settings&) { return mcp_setup_value(app); };
    cli_server_tools::register_tool_handlers(table, std::move(services));
}

}  // namespace quillex::shell
