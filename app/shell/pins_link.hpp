// The pins joined to the running app: the app's `Pins`, the
// request server's pin operations, the pin commands of the front end, the
// tray's pin entries and the pins' part in every grab.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/capture/capture_session.hpp"
#include "app/cli_server/executor.hpp"
#include "app/pins/pins.hpp"
#include "app/shell/call.hpp"
#include "app/shell/tray_menu_actions.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::shell {

class App;

// Made once, at the app's setup, on the main thread.
pins::Pins& app_pins(App& app);
void start_pins(App& app);
// At exit, on the main thread: closes every pin window before the app goes.
void close_pins(App& app);

// The pin menu texts and whether pins show in grabs, from the settings as
// they are now; after every settings change too.
void refresh_pin_settings(App& app);

// Pins an image file, with the editable capture kept for its history entry
// (when it has one) as the pin's draft; the pin's message on failure.
std::expected<void, std::string> pin_file_of_history(App& app, const std::filesystem::path& file,
                                                     const std::optional<std::string>& history_id);

// Makes a pin of the capture session's picture, then ends the session.
std::expected<void, std::string> pin_capture_impl(App& app, capture::CapturePinRequest request);

namespace commands {
Reply<Unit> cmd_pin_capture(App& app, const Call& call, const PinCaptureArgs& args);
Reply<Unit> cmd_pin_history_image(App& app, const Call& call, const IdArgs& args);
}  // namespace commands

void register_pin_requests(cli_server::CommandTable& table, App& app);
void fill_pin_actions(EntryPointActions& actions);

}  // namespace quillex::shell
