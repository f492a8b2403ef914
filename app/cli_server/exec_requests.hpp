// The requests this build carries out for real: `monitors`, `windows`,
// `screenshot` and `copy_image`. Everything they need from the desktop and
// the app comes in through ExecServices, so tests can hand in a fake screen.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/capture/capture_error.hpp"
#include "app/capture/capture_session.hpp"
#include "app/capture/cursor_capture.hpp"
#include "app/capture/own_windows.hpp"
#include "app/capture/screen_grab.hpp"
#include "app/capture/window_list.hpp"
#include "app/cli_server/executor.hpp"
#include "app/settings/settings.hpp"
#include "quillex/platform/clock.hpp"
#include "shared/image/image.hpp"

namespace quillex::cli_server {

struct ExecServices {
    // The screen: its monitors, the pixels of one desktop rectangle, the
    // pointer, the capturable windows (details, include minimized) and the
    // bringing back of a minimized window.
    // Errors carry their kind: a refused screen keeps permission_denied.
    std::function<std::expected<capture::DesktopBounds, capture::CaptureError>()> desktop_bounds;
    std::function<std::expected<image::Image, std::string>(std::int32_t x, std::int32_t y,
                                                           std::int32_t width, std::int32_t height)>
        grab;
    std::function<std::expected<std::optional<capture::SystemCursor>, std::string>()> cursor;
    std::function<std::expected<std::vector<capture::WindowRecord>, capture::CaptureError>(
        bool with_details, bool include_minimized)>
        list_windows;
    std::function<std::expected<bool, std::string>(std::uint32_t id)> restore_window;

    // The app: a copy of the settings, the clipboard, the history entry of
    // a copy, and the capture slot (nothing when it was taken, else the
    // refusal) with its release.
    std::function<settings::Settings()> settings;
    std::function<std::expected<void, std::string>(const image::Image& rgba)> set_clipboard_image;
    std::function<void()> record_copy;
    std::function<std::optional<CliError>()> begin_capture;
    std::function<void()> end_capture;
    // The refusal while a capture selection of the user is open; looked at
    // right before the grab, after any delay. Absent: never open.
    std::function<std::optional<CliError>()> open_capture_refusal;
    // Whether the user cancelled the countdown held by begin_capture (from
    // the tray or its shortcut) while a delay ran; absent: never.
    std::function<bool()> capture_cancelled;
    std::function<void(std::chrono::milliseconds)> sleep;

    // Saving into the image output folder (`save_default`): the folder, the
    // data folder that holds the file counter, the local time for the name,
    // and the history entry of the saved file (a failure is reported there
    // and never fails the capture). Saving answers "not available in this
    // build" when either folder is missing.
    std::function<std::expected<std::filesystem::path, std::string>()> output_folder;
    std::function<std::expected<std::filesystem::path, std::string>()> data_folder;
    std::function<platform::LocalTime()> local_now;
    std::function<void(const std::filesystem::path& saved)> record_save;

    // Our own windows around a window capture, so that none is in the
    // picture: hiding those that show (they are off the screen when this
    // returns) and showing them again as they were. Absent: left alone.
    std::function<std::expected<std::vector<capture::HiddenWindow>, std::string>()>
        hide_own_windows;
    std::function<std::expected<void, std::string>(const std::vector<capture::HiddenWindow>&)>
        restore_own_windows;

    // The area the user draws for `options.select` (blocking); without it
    // the interactive target is "not available in this build".
    std::function<std::expected<cli_ipc::Rect, CliError>(const RequestContext& context)>
        select_area;
};

// The screen functions of the capture module on the real display; the app
// side is left empty for the caller.
ExecServices screen_exec_services();

// The screen functions, with the app side (settings, clipboard, folders,
// local time, history) taken from the capture subsystem's services, so the
// app wires those once. The capture slot, the selection and our windows
// are left to the caller.
ExecServices capture_exec_services(capture::CaptureHost& host);

CliOutcome run_monitors(const ExecServices& services);
CliOutcome run_windows(const cli_ipc::Windows& request, const ExecServices& services);
CliOutcome run_screenshot(const cli_ipc::Screenshot& request, const RequestContext& context,
                          const ExecServices& services);
CliOutcome run_copy_image(const RequestContext& context, const ExecServices& services);

// Registers the four handlers above.
void register_exec_handlers(CommandTable& table, ExecServices services);

}  // namespace quillex::cli_server
