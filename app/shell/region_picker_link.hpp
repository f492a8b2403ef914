// The recording region picker: a borderless window over one monitor where
// the user draws the area a recording covers. The caller of
// open_recording_region waits until the window is gone; whatever ends the
// window answers it exactly once.
#pragma once

#include "app/shell/app.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::shell {

inline constexpr std::string_view kRegionPickerLabel = "region";
inline constexpr std::string_view kRegionPickerPage = "index.html?pickRegion=1";

// The refusal while a screenshot selection or its countdown owns the
// screen; none when it is free.
std::optional<std::string> screenshot_selection_refusal(App& app);

Reply<std::optional<capture::Region>> cmd_open_recording_region(
    App& app, const Call& call, const OpenRecordingRegionArgs& args);
Reply<Unit> cmd_finish_recording_region(App& app, const Call& call,
                                        const FinishRecordingRegionArgs& args);
Reply<std::optional<std::string>> cmd_recording_region_preview(App& app, const Call& call);

// The picker window is gone: its caller gets the stored region, or none.
void region_picker_destroyed(App& app);

}  // namespace quillex::shell
