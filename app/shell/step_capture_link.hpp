// Step capture in the running app: the one session of the app over its
// pointer input, its screen grab with our windows kept out, the counter
// window and the app's events.
#pragma once

#include "app/shell/app.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"
#include "app/steps/guide_exports.hpp"
#include "app/steps/step_session.hpp"

namespace quillex::shell {

// Made on first use; a session still running at exit is finished first.
steps::StepCapture& app_step_capture(App& app);
// The running session's guide.
std::optional<std::string> capturing_step_guide(App& app);
// A session runs or is starting or stopping: a recording must wait.
bool step_capture_busy(App& app);

// `step_capture` {action}: start, pause, resume, stop or status, from the
// main window, the guide window or the counter.
Reply<steps::StepStatus> cmd_step_capture(App& app, const Call& call, const ActionArgs& args);

// `step_guide` {request}: the guide window's list, get, update, delete and
// openWindow requests, and the three export calls.
Reply<SortedKeys<steps::GuideAnswer>> cmd_step_guide(App& app, const Call& call);

// `step_guide_export_image`: one rendered step picture of an open export,
// the raw PNG as body with the token and step index in headers.
Reply<Unit> cmd_step_guide_export_image(App& app, const Call& call);

// The guide window is gone: its open exports end with it.
void step_guide_window_destroyed(App& app);

// The guide window's open exports, made on first use; the command line's
// guide deletion ends a guide's exports there too.
std::shared_ptr<steps::GuideExports> app_guide_exports(App& app);

}  // namespace quillex::shell
