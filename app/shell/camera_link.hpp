// The camera in the running app: the camera list of the recording setup,
// the camera bubble over the app's windows,
// its page's four commands and the recording start that opens it.
#pragma once

#include "app/camera/camera_bubble.hpp"
#include "app/shell/app.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::shell {

// The bubble of `app`, made on first use; its window steps out of grabs.
camera::CameraBubble& app_camera_bubble(App& app);

// The recording start's opening of the bubble over the recorded area
// (desktop pixels): nothing, or the camera code the start fails with.
std::expected<void, std::string> open_recording_camera(App& app,
                                                       const encoding::RecordingOptions& options,
                                                       const camera::BubbleRect& area);

// The code's text in the UI language for command-line callers; other
// texts unchanged.
std::string camera_text_for_cli(App& app, std::string text);

Reply<camera::CameraList> cmd_recording_cameras(App& app, const Call& call,
                                                const RecordingCamerasArgs& args);
Reply<std::optional<camera::BubbleConfig>> cmd_camera_bubble_config(App& app, const Call& call);
Reply<Unit> cmd_camera_bubble_ready(App& app, const Call& call);
Reply<Unit> cmd_camera_bubble_failed(App& app, const Call& call,
                                     const CameraBubbleFailedArgs& args);
Reply<Unit> cmd_camera_bubble_drag(App& app, const Call& call, const CameraBubbleDragArgs& args);

}  // namespace quillex::shell
