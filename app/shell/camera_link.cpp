#include "app/shell/camera_link.hpp"

#include "app/camera/camera_devices.hpp"
#include "app/shell/command_args.hpp"

namespace quillex::shell {

Answer cmd_recording_cameras(App& app, const Call& call) {
    // Asking changes nothing here: V4L2 needs no permission prompt.
    auto request = arg_required<bool>(call, "request");
    if (!request) return Answer::error(std::move(request.error()));
    auto cameras =
        app.blocking()
            .submit([] { return camera::list_camera_devices(camera::system_camera_probe()); })
            .get();
    return Answer::json_text(camera::write_camera_devices(cameras));
}

}  // namespace quillex::shell
