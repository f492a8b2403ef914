/*
 * Carries out command-line requests against the capture subsystem and turns each result into a
 * JSON reply or a CliError. Handlers take only the part of the capture host they use, and shared
 * steps such as reading the desktop bounds and listing windows convert capture errors through
 * screen_error. register_exec_handlers ties the handlers to the command table and connects the
 * overlay's result to the request that waits for a drawn area.
 */
#include "app/cli_server/exec_requests.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "app/capture/capture_cli.hpp"
#include "app/capture/colour_picker.hpp"
#include "app/capture/screen_grab.hpp"
#include "app/capture/window_list.hpp"
#include "app/cli_server/desktop_geometry.hpp"
#include "app/cli_server/error_codes.hpp"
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
    return {std::move(error.message), cli_error_code(error.kind)};
}

CliError screen_error(std::string message) {
    // Known only by its text: the permission refusal keeps its own code.
    const capture::ErrorKind kind = capture::failure_kind(message);
    // The kind has to be worked out before this move, which leaves the message's text unspecified.
    return screen_error({std::move(message), kind});
}

std::expected<capture::DesktopBounds, CliError> desktop_bounds(capture::CaptureGrab& grab) {
    auto bounds = capture::virtual_desktop_bounds(grab.screen());
    if (!bounds) return std::unexpected(screen_error(std::move(bounds.error())));
    return std::move(*bounds);
}

std::expected<std::vector<capture::WindowRecord>, CliError> list_windows(
    capture::CaptureWindows& windows, bool with_details, bool include_minimized) {
    auto listed =
        capture::list_capturable_windows(windows.window_system(), with_details, include_minimized);
    if (!listed) return std::unexpected(screen_error(std::move(listed.error())));
    return std::move(*listed);
}

CliOutcome run_monitors(capture::CaptureGrab& grab) {
    auto bounds = desktop_bounds(grab);
    if (!bounds) return failed(std::move(bounds.error().message));
    return monitors_data(capture::desktop_layout(*bounds));
}

// The bounds come first, so a desktop that cannot be read ends the request before any window is
// listed. They are also what turns window positions into image pixels.
CliOutcome run_windows(const cli_ipc::Windows& request, capture::CaptureGrab& grab,
                       capture::CaptureWindows& windows) {
    auto bounds = desktop_bounds(grab);
    if (!bounds) return std::unexpected(std::move(bounds.error()));
    auto records = list_windows(windows, true, request.include_minimized);
    if (!records) return std::unexpected(std::move(records.error()));
    // The flag is needed twice: the listing above uses it to gather minimized windows, and
    // windows_data to keep them in the reply.
    return windows_data(listed_windows(*records), capture::desktop_layout(*bounds),
                        request.include_minimized);
}

// The client leaves the image as clipboard.png in its request folder; the app decodes it and puts
// it on the clipboard itself. Each check returns its own message, and the clipboard is touched
// only after decoding succeeds.
CliOutcome run_copy_image(const RequestContext& context, capture::CaptureResults& results) {
    const std::filesystem::path path = context.request_folder / "clipboard.png";
    struct stat info {};
    // lstat describes the entry itself, so a symbolic link is refused as not regular instead of
    // being followed. errno is read at once, before another call can overwrite it.
    if (::lstat(path.c_str(), &info) != 0)
        return failed(platform::IoError::from_errno(errno).text());
    if (!S_ISREG(info.st_mode)) return failed("Clipboard payload is not a regular file.");
    // The file must belong to the user the request is carried out for, not merely sit in the right
    // folder.
    if (info.st_uid != context.owner) return failed(std::string(kForeignRequestPath));
    auto decoded = image::read_image_input_file(path);
    if (!decoded) return failed(decoded.error());
    if (auto copied = results.clipboard_set_image(*decoded); !copied) return failed(copied.error());
    json::Object data;
    data.emplace("clipboard", json::Value(true));
    return json::Value(std::move(data));
}

// Passes the point, the cursor flag and the format on unjudged; conflicts such as a point together
// with the cursor are refused by the colour picker. The request folder goes along because an
// interactive pick ends when that folder disappears.
CliOutcome run_colour_pick(const cli_ipc::ColorPick& request, const RequestContext& context,
                           capture::CaptureSystem& system) {
    capture::ColourPickRequest pick{std::nullopt, request.cursor, request.format,
                                    request.clipboard};
    if (request.at) pick.at = std::pair{request.at->x, request.at->y};
    auto picked = capture::cli_colour_pick(system, pick, context.request_folder);
    if (!picked) return std::unexpected(screen_error(std::move(picked.error())));
    return std::move(*picked);
}

CliOutcome run_colour_history(capture::CaptureSystem& system) {
    return capture::cli_colour_history(system.host);
}

void register_exec_handlers(CommandTable& table, capture::CaptureSystem& capture) {
    // A drawn area comes from the capture overlay in its "cliSelect" mode.
    auto selection = std::make_shared<CliSelection>(capture);
    // When the overlay finishes, its outcome goes to the same CliSelection that the screenshot and
    // select handlers use. The lambdas share ownership of it, so it lives on after this function
    // returns.
    capture.settle_waiting_request = [selection](capture::CaptureAction action,
                                                 const capture::FinishOutcome& outcome) {
        selection->cli_selection_finish(action, outcome);
    };
    // The lambdas below capture this reference, which names the host inside `capture` and not a
    // local copy, so they stay valid for as long as `capture` does.
    capture::CaptureHost& host = capture.host;
    table.set(Command::monitors,
              [&host](const CliRequest&, const RequestContext&) { return run_monitors(host); });
    table.set(Command::windows, [&host](const CliRequest& request, const RequestContext&) {
        const auto* payload = request.as<cli_ipc::Windows>();
        // One host serves as both the screen and the window source. A request without a payload
        // runs with the default options.
        return run_windows(payload ? *payload : cli_ipc::Windows{}, host, host);
    });
    table.set(Command::screenshot,
              [&capture, selection](const CliRequest& request, const RequestContext& context) {
                  const auto* payload = request.as<cli_ipc::Screenshot>();
                  // Unlike windows and color_pick, a screenshot has no default to fall back on, so
                  // a missing payload is an error.
                  if (payload == nullptr) return failed("The screenshot request has no payload.");
                  return run_screenshot(*payload, context, capture, selection.get());
              });
    table.set(Command::select, [selection](const CliRequest&, const RequestContext& context) {
        auto drawn = selection->run_cli_selection(context.request_folder, context.client_gone);
        // Both returns are wrapped in CliOutcome because a lambda without a stated return type
        // needs them to agree.
        if (!drawn) return CliOutcome(std::unexpected(std::move(drawn.error())));
        return CliOutcome(rect_value(*drawn));
    });
    table.set(Command::copy_image, [&host](const CliRequest&, const RequestContext& context) {
        return run_copy_image(context, host);
    });
    table.set(
        Command::color_pick, [&capture](const CliRequest& request, const RequestContext& context) {
            const auto* payload = request.as<cli_ipc::ColorPick>();
            return run_colour_pick(payload ? *payload : cli_ipc::ColorPick{}, context, capture);
        });
    table.set(Command::color_history, [&capture](const CliRequest&, const RequestContext&) {
        return run_colour_history(capture);
    });
}

}  // namespace quillex::cli_server
