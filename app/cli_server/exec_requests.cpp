#include "app/cli_server/exec_requests.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include "app/capture/capture_actions.hpp"
#include "app/capture/capture_start.hpp"
#include "app/cli_server/desktop_geometry.hpp"
#include "app/cli_server/exec_support.hpp"
#include "app/cli_server/request_folder.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/limits.hpp"

namespace quillex::cli_server {

namespace {

CliOutcome failed(std::string message) {
    return std::unexpected(CliError{std::move(message), CliErrorCode::failure});
}

}  // namespace

CliError screen_error(capture::CaptureError error) {
    const auto code = cli_ipc::error_code_from_name(capture::error_kind_name(error.kind));
    return {std::move(error.message), code.value_or(CliErrorCode::failure)};
}

CliOutcome run_monitors(const ExecServices& services) {
    auto bounds = services.desktop_bounds();
    if (!bounds) return failed(bounds.error().message);
    return monitors_data(capture::desktop_layout(*bounds));
}

CliOutcome run_windows(const cli_ipc::Windows& request, const ExecServices& services) {
    auto bounds = services.desktop_bounds();
    if (!bounds) return std::unexpected(screen_error(bounds.error()));
    auto records = services.list_windows(true, request.include_minimized);
    if (!records) return std::unexpected(screen_error(records.error()));
    std::vector<ListedWindow> windows;
    for (const capture::WindowRecord& r : *records)
        windows.push_back({r.id, r.app_name, r.title, r.x, r.y, r.width, r.height, r.minimized});
    return windows_data(windows, capture::desktop_layout(*bounds), request.include_minimized);
}

CliOutcome run_copy_image(const RequestContext& context, const ExecServices& services) {
    const std::filesystem::path path = context.request_folder / "clipboard.png";
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return failed(platform::IoError::from_errno(errno).text());
    if (!S_ISREG(info.st_mode)) return failed("Clipboard payload is not a regular file.");
    if (info.st_uid != context.owner) return failed(std::string(kForeignRequestPath));
    auto decoded = image::read_image_input_file(path);
    if (!decoded) return failed(decoded.error());
    if (auto copied = services.set_clipboard_image(*decoded); !copied)
        return failed(copied.error());
    json::Object data;
    data.emplace("clipboard", json::Value(true));
    return json::Value(std::move(data));
}

ExecServices screen_exec_services() {
    ExecServices s;
    s.desktop_bounds = []() -> std::expected<capture::DesktopBounds, capture::CaptureError> {
        auto bounds = capture::virtual_desktop_bounds();
        if (!bounds) return std::unexpected(capture::CaptureError{bounds.error()});
        return std::move(*bounds);
    };
    s.grab = [](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        return capture::gdi_capture_screen_rect(x, y, w, h);
    };
    s.cursor = [] { return capture::capture_system_cursor(); };
    s.list_windows = [](bool details, bool minimized)
        -> std::expected<std::vector<capture::WindowRecord>, capture::CaptureError> {
        auto listed = capture::list_capturable_windows(details, minimized);
        if (!listed) return std::unexpected(capture::CaptureError{listed.error()});
        return std::move(*listed);
    };
    s.restore_window = [](std::uint32_t id) { return capture::restore_target_window(id); };
    s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    s.local_now = [] { return platform::system_clock().local_now(); };
    return s;
}

ExecServices capture_exec_services(capture::CaptureHost& host) {
    ExecServices s = screen_exec_services();
    s.settings = [&host] { return host.settings(); };
    s.set_clipboard_image = [&host](const image::Image& rgba) {
        return host.clipboard_set_image(rgba);
    };
    s.record_copy = [&host] { capture::record_history(host, "copy", "", std::nullopt); };
    s.output_folder = [&host] { return host.output_folder(); };
    s.data_folder = [&host] { return host.data_folder(); };
    s.local_now = [&host] { return host.clock().local_now(); };
    s.record_save = [&host](const std::filesystem::path& saved) {
        capture::record_history(host, "save", saved.string(), std::nullopt);
    };
    return s;
}

void register_exec_handlers(CommandTable& table, ExecServices services) {
    auto shared = std::make_shared<const ExecServices>(std::move(services));
    table.set(Command::monitors,
              [shared](const CliRequest&, const RequestContext&) { return run_monitors(*shared); });
    table.set(Command::windows, [shared](const CliRequest& request, const RequestContext&) {
        const auto* payload = request.as<cli_ipc::Windows>();
        return run_windows(payload ? *payload : cli_ipc::Windows{}, *shared);
    });
    table.set(Command::screenshot,
              [shared](const CliRequest& request, const RequestContext& context) {
                  const auto* payload = request.as<cli_ipc::Screenshot>();
                  if (payload == nullptr) return failed("The screenshot request has no payload.");
                  return run_screenshot(*payload, context, *shared);
              });
    if (shared->set_clipboard_image)
        table.set(Command::copy_image, [shared](const CliRequest&, const RequestContext& context) {
            return run_copy_image(context, *shared);
        });
}

}  // namespace quillex::cli_server
