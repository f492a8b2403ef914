// The requests this build carries out for real: `monitors`, `windows`,
// `screenshot`, `copy_image` and the colour picks. Everything they need from
// the desktop and the app comes from the capture host, so tests hand in a
// fake one.
#pragma once

#include "app/capture/capture_session.hpp"
#include "app/cli_server/cli_selection.hpp"
#include "app/cli_server/executor.hpp"

namespace quillex::cli_server {

// Each handler translates its request into calls of the capture subsystem
// and writes the reply: the host gives the screen, the window system and the
// app's settings, clipboard, folders, history and countdown slot; the
// capture system our windows kept out of a grab; the selection a drawn area.
CliOutcome run_monitors(capture::CaptureGrab& grab);
CliOutcome run_windows(const cli_ipc::Windows& request, capture::CaptureGrab& grab,
                       capture::CaptureWindows& windows);
// Without a selection a drawn area is "not available in this build".
CliOutcome run_screenshot(const cli_ipc::Screenshot& request, const RequestContext& context,
                          capture::CaptureSystem& system, CliSelection* selection);
CliOutcome run_copy_image(const RequestContext& context, capture::CaptureResults& results);
// `color_pick` (a pixel at a point, under the pointer or picked in the
// overlay while the request folder exists) and `color_history`.
CliOutcome run_colour_pick(const cli_ipc::ColorPick& request, const RequestContext& context,
                           capture::CaptureSystem& system);
CliOutcome run_colour_history(capture::CaptureSystem& system);

// Registers the handlers above over `capture`, which must outlive the
// table, and answers the capture's waiting command-line selections.
void register_exec_handlers(CommandTable& table, capture::CaptureSystem& capture);

}  // namespace quillex::cli_server
