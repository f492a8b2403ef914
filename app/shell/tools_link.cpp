#include "app/shell/tools_link.hpp"

#include <chrono>

#include "app/cli_server_tools/tool_dispatch.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/shell/app.hpp"
#include "app/shell/library_link.hpp"
#include "app/shell/native_status.hpp"
#include "app/shell/window_ops.hpp"
#include "quillex/platform/main_loop.hpp"

namespace quillex::shell {

void register_tool_requests(cli_server::CommandTable& table, App& app) {
    cli_server_tools::ToolServices services;
    services.settings_context = [&app] { return app.settings_context(); };
    services.show_settings_tab = [&app](std::string_view tab) -> std::expected<void, std::string> {
        auto shown = platform::call_on_main([&] { return show_settings_tab(app, tab); },
                                            std::chrono::seconds(10));
        if (!shown) return std::unexpected(shown.error().message);
        return *shown;
    };
    cli_server_tools::StatusSources& status = services.status;
    status.native_status = [&app] { return native_status_report(app); };
    // Document capture, which owns the browser bridge, is not built.
    status.browser_integration = [] { return json::Value(nullptr); };
    status.settings_with_autostart = [&app] {
        auto context = app.settings_context();
        return settings::settings_with_autostart_status(context);
    };
    status.ffmpeg_available = [] { return encoding::ffmpeg_available(); };
    status.library_error = [&app]() -> std::optional<std::string> {
        auto locked = app_library(app).store.library_index_load();
        if (locked.failed()) return locked.failure();
        return std::nullopt;
    };
    status.version = std::string(kAppVersion);
    cli_server_tools::register_tool_handlers(table, std::move(services));
}

}  // namespace quillex::shell
