#include "quillex/platform/keep_awake.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace quillex::platform {
namespace {

// The suspension lasts as long as the connection that asked for it.
class ScreenSaverHold final : public AwakeHold {
  public:
    explicit ScreenSaverHold(Display* display) : display_(display) {}
    ~ScreenSaverHold() override {
        XScreenSaverSuspend(display_, False);
        XCloseDisplay(display_);
    }

  private:
    Display* display_;
};

}  // namespace

std::expected<std::unique_ptr<AwakeHold>, std::string> keep_display_awake() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::unexpected(std::string("XOpenDisplay failed"));
    int event_base = 0;
    int error_base = 0;
    if (!XScreenSaverQueryExtension(display, &event_base, &error_base)) {
        XCloseDisplay(display);
        return std::unexpected(std::string("XScreenSaverSuspend failed"));
    }
    XScreenSaverSuspend(display, True);
    XSync(display, False);
    return std::make_unique<ScreenSaverHold>(display);
}

}  // namespace quillex::platform
