// The recording controls in the running app: the snapshot of the recording
// they show, the loop that keeps their window, its state and the outline
// up to date, and their two commands.
#pragma once

#include "app/shell/app.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::shell {

// After a recording change: the controls read the recording again.
void hud_recording_changed(App& app);

Answer cmd_recording_hud_state(App& app, const Call& call);
Answer cmd_recording_hud_action(App& app, const Call& call, const ActionArgs& args);
// The clicks and length of a saved recording's pointer track, or null.
Answer cmd_recording_pointer_track(App& app, const Call& call, const IdArgs& args);

}  // namespace quillex::shell
