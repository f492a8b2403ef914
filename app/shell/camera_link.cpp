#include "app/shell/camera_link.hpp"

#include <algorithm>
#include <cmath>

#include "app/camera/camera_devices.hpp"
#include "app/runtime/window_event_names.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/notifications.hpp"
#include "app/shell/recording_link.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/main_loop.hpp"

namespace quillex::shell {
namespace {

constexpr i18n::TextId kCameraStoppedText = 106;
constexpr i18n::TextId kBubbleTitleText = 107;

platform::WindowOptions bubble_window_options(std::int32_t x, std::int32_t y,
                                              std::string_view title) {
    platform::WindowOptions o;
    o.label = std::string(camera::kBubbleLabel);
    o.url = std::string(camera::kBubblePage);
    o.title = std::string(title);
    o.position = platform::ScreenPoint{x, y};
    // Mapped from the start: WebKit gives a view that is not on the screen
    // no camera frames, so a hidden bubble would never become ready. FFmpeg
    // has not started yet, so nothing records it early; a failure takes it
    // away again.
    o.visible = true;
    o.focused = false;
    o.focusable = false;
    o.decorations = false;
    o.resizable = false;
    o.always_on_top = true;
    o.transparent = true;
    o.skip_taskbar = true;
    o.camera = true;
    return o;
}

class AppBubbleDesktop : public camera::BubbleDesktop {
  public:
    explicit AppBubbleDesktop(App& app) : app_(app) {}

    std::optional<camera::BubbleRect> work_area_at(double x, double y) override {
        platform::WebHost* web = app_.web();
        if (web == nullptr || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
        auto monitor = web->monitor_at({static_cast<std::int32_t>(std::clamp(x, -2e9, 2e9)),
                                        static_cast<std::int32_t>(std::clamp(y, -2e9, 2e9))});
        if (!monitor || !*monitor) return std::nullopt;
        const platform::ScreenRect& w = (*monitor)->work_area;
        return camera::BubbleRect{double(w.x), double(w.y), double(w.width), double(w.height)};
    }
    std::expected<void, std::string> create_window(std::int32_t x, std::int32_t y,
                                                   std::uint32_t width, std::uint32_t height,
                                                   std::string_view title) override {
        platform::WebHost* web = app_.web();
        if (web == nullptr) return std::unexpected(std::string("no windows in this process"));
        if (auto made = web->create_window(bubble_window_options(x, y, title)); !made)
            return std::unexpected(made.error().message);
        if (auto sized = web->set_size(camera::kBubbleLabel, {width, height}); !sized)
            return std::unexpected(sized.error().message);
        if (auto moved = web->set_position(camera::kBubbleLabel, {x, y}); !moved)
            return std::unexpected(moved.error().message);
        return {};
    }
    bool window_exists() override {
        platform::WebHost* web = app_.web();
        return web != nullptr && web->has_window(camera::kBubbleLabel);
    }
    void destroy_window() override {
        if (platform::WebHost* web = app_.web()) (void)web->close(camera::kBubbleLabel);
    }
    std::expected<void, std::string> show_window() override {
        platform::WebHost* web = app_.web();
        if (web == nullptr) return std::unexpected(std::string("no windows in this process"));
        if (auto shown = web->show(camera::kBubbleLabel); !shown)
            return std::unexpected(shown.error().message);
        return {};
    }
    std::expected<void, std::string> move_window(std::int32_t x, std::int32_t y) override {
        platform::WebHost* web = app_.web();
        if (web == nullptr) return std::unexpected(std::string("no windows in this process"));
        if (auto moved = web->set_position(camera::kBubbleLabel, {x, y}); !moved)
            return std::unexpected(moved.error().message);
        return {};
    }
    std::expected<std::pair<double, double>, std::string> pointer() override {
        platform::WebHost* web = app_.web();
        if (web == nullptr) return std::unexpected(std::string("no windows in this process"));
        auto at = web->cursor_position();
        if (!at) return std::unexpected(at.error().message);
        return std::pair{double(at->x), double(at->y)};
    }
    void notify_camera_stopped() override { notify_desktop(app_, kCameraStoppedText); }
    void emit_camera_lost(std::string_view code) override {
        (void)app_.emit(runtime::event::recording_camera_lost, json::Value(std::string(code)));
    }
    void run_detached(std::function<void()> job) override { app_.blocking().spawn(std::move(job)); }
    std::optional<bool> recording_session() override {
        recording::Recorder* recorder = made_recorder(app_);
        if (recorder == nullptr) return false;
        auto status = recorder->status(false);
        if (!status) return std::nullopt;
        return status->recording || status->transition.has_value();
    }

  private:
    App& app_;
};

}  // namespace

struct CameraSlot {
    explicit CameraSlot(App& app) : desktop(app), bubble(desktop) {}
    AppBubbleDesktop desktop;
    camera::CameraBubble bubble;
};

namespace {

bool from_bubble(const Call& call) { return call.window_label == camera::kBubbleLabel; }

}  // namespace

camera::CameraBubble& app_camera_bubble(App& app) {
    // The bubble is what puts the camera into the video, so it is none of
    // the windows our grabs take off the screen: hiding it for a screenshot
    // would drop it from the recording's frames of that moment as well.
    auto make = [&app] { return std::make_shared<CameraSlot>(app); };
    return app.services().camera.get(make).bubble;
}

std::expected<void, std::string> open_recording_camera(App& app,
                                                       const encoding::RecordingOptions& options,
                                                       const camera::BubbleRect& area) {
    if (!options.camera.enabled) return {};
    // The page answers through the main thread; an opener there would wait
    // for itself until its limit.
    if (platform::is_main_thread()) {
        platform::diagnostic("Camera bubble: ", "opened from the main thread");
        return std::unexpected(
            std::string(camera::camera_failure_code(camera::CameraFailure::failed)));
    }
    double scale = 1.0;
    if (platform::WebHost* web = app.web())
        if (auto monitor = web->monitor_at({static_cast<std::int32_t>(area.x + area.width / 2),
                                            static_cast<std::int32_t>(area.y + area.height / 2)});
            monitor && *monitor)
            scale = (*monitor)->scale_factor;
    return app_camera_bubble(app).open(options.camera, options.mode == "video", area, scale,
                                       app.native_text(kBubbleTitleText));
}

std::string camera_text_for_cli(App& app, std::string text) {
    if (auto failure = camera::camera_failure_of_code(text))
        return app.native_text(camera::camera_failure_text(*failure));
    return text;
}

Reply<camera::CameraList> cmd_recording_cameras(App& app, const Call&,
                                                const RecordingCamerasArgs&) {
    // Asking changes nothing here: V4L2 needs no permission prompt.
    camera::CameraList list;
    list.cameras =
        app.blocking()
            .submit([] { return camera::list_camera_devices(camera::system_camera_probe()); })
            .get();
    return list;
}

Reply<std::optional<camera::BubbleConfig>> cmd_camera_bubble_config(App& app, const Call& call) {
    if (!from_bubble(call)) return std::nullopt;
    return app_camera_bubble(app).config();
}

Reply<Unit> cmd_camera_bubble_ready(App& app, const Call& call) {
    if (from_bubble(call)) app_camera_bubble(app).ready();
    return Unit{};
}

Reply<Unit> cmd_camera_bubble_failed(App& app, const Call& call,
                                     const CameraBubbleFailedArgs& args) {
    if (from_bubble(call)) app_camera_bubble(app).failed(args.kind);
    return Unit{};
}

Reply<Unit> cmd_camera_bubble_drag(App& app, const Call& call, const CameraBubbleDragArgs& args) {
    if (!from_bubble(call)) return Unit{};
    if (auto dragged = app_camera_bubble(app).drag(args.phase); !dragged)
        return refusal(dragged.error());
    return Unit{};
}

}  // namespace quillex::shell
