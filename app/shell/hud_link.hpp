// The recording controls in the running app: the snapshot of the recording
// they show, the loop that keeps their window, its state and the outline
// up to date, and their two commands.
#pragma once

#include <optional>
#include <vector>

#include "app/recording/recording_status.hpp"
#include "app/recording_overlays/hud.hpp"
#include "app/shell/app.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::shell {

// Where a freshly placed HUD of `outer` size goes: the place saved for the
// monitor layout, else centred at the bottom of `target`'s work area one
// margin up; either way moved onto the monitor it overlaps most, so a
// place saved half off the screen never hides the controls.
platform::ScreenPoint hud_placement(std::optional<platform::ScreenPoint> saved,
                                    const platform::MonitorInfo& target, platform::ScreenSize outer,
                                    const std::vector<platform::MonitorInfo>& monitors);

// The controls' phase for a recording status: none while a start runs
// or nothing records, else the transition's own (a pause under way is
// "pausing", not yet "paused").
std::optional<recording_overlays::HudPhase> hud_phase_of(const recording::RecordingStatus& status);
// Whether the controls keep out of the recorded area: a video may show
// them. Without the start's options (a restart, a start just answered) it
// may be a video.
bool hud_conceals(const std::optional<encoding::RecordingOptions>& started_with);

// After a recording change: the controls read the recording again.
void hud_recording_changed(App& app);
// At exit: the controls' loop ends at its next turn, without waiting for
// it; their window is no longer kept. False when the loop never started.
bool stop_hud_loop(App& app);

Reply<std::optional<recording_overlays::HudView>> cmd_recording_hud_state(App& app,
                                                                          const Call& call);
Reply<Unit> cmd_recording_hud_action(App& app, const Call& call, const HudActionArgs& args);
// The clicks and length of a saved recording's pointer track, or null.
Reply<std::optional<input_tracks::pointer_track::ClickTrack>> cmd_recording_pointer_track(
    App& app, const Call& call, const IdArgs& args);

}  // namespace quillex::shell
