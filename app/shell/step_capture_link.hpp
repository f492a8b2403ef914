// Step capture in the running app: the one session of the app over its
// pointer input, its screen grab with our windows kept out, the counter
// window and the app's events.
#pragma once

#include "app/shell/app.hpp"
#include "app/shell/call.hpp"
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
Answer cmd_step_capture(App& app, const Call& call);

// `step_guide` {request}: the guide window's list, get, update, delete and
// openWindow requests.
Answer cmd_step_guide(App& app, const Call& call);

}  // namespace quillex::shell
