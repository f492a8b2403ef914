// A screen and a window system held in memory, for unit tests of the
// capture code: a monitor layout over one framebuffer, a pointer, and a
// scripted list of windows. Every failure can be injected; calls are counted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quillex/platform/screen.hpp"
#include "quillex/platform/windows.hpp"

namespace quillex::platform::testing {

class FakeScreen final : public ScreenCapture {
  public:
    // A framebuffer covering the desktop rectangle at x, y of width x height,
    // painted with `pixel_at` (R, G, B; alpha is always 255).
    struct Rgb {
        std::uint8_t r = 0, g = 0, b = 0;
    };
    void set_framebuffer(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                         const std::function<Rgb(std::int32_t x, std::int32_t y)>& pixel_at);

    std::vector<Monitor> monitor_list;
    std::optional<ScreenError> monitors_error;
    // Scale per monitor id; a monitor not listed has 1.0.
    std::map<std::uint32_t, float> scales;
    std::optional<ScreenError> scale_error;             // fails every scale query
    std::map<std::uint32_t, ScreenError> scale_errors;  // fails the scale of these monitor ids
    std::optional<ScreenError> grab_error;
    std::expected<std::optional<PointerImage>, ScreenError> pointer = std::optional<PointerImage>();

    int monitor_calls = 0;
    int grab_calls = 0;
    int cursor_calls = 0;

    std::expected<std::vector<Monitor>, ScreenError> monitors() override;
    std::expected<float, ScreenError> monitor_scale(const Monitor& monitor) override;
    // The framebuffer's pixels; outside it, opaque black.
    std::expected<ScreenPixels, ScreenError> grab(std::int32_t x, std::int32_t y,
                                                  std::uint32_t width,
                                                  std::uint32_t height) override;
    std::expected<std::optional<PointerImage>, ScreenError> cursor() override;

  private:
    std::int32_t fb_x_ = 0;
    std::int32_t fb_y_ = 0;
    std::uint32_t fb_width_ = 0;
    std::uint32_t fb_height_ = 0;
    std::vector<std::uint8_t> fb_;
};

class FakeWindowSystem final : public WindowSystem {
  public:
    // The current state of every window, by id; `describe` reads it.
    std::map<std::uint32_t, DesktopWindow> windows;
    // The ids `capturable_windows` gives, front to back (ids missing from
    // `windows` are skipped, as windows that closed meanwhile).
    std::vector<std::uint32_t> stacking;
    std::optional<ScreenError> list_error;
    std::map<std::uint32_t, std::expected<std::string, ScreenError>> titles;  // missing: ""
    std::map<std::uint32_t, std::expected<std::string, ScreenError>>
        app_names;  // missing: an error
    std::map<std::uint32_t, std::expected<std::string, ScreenError>>
        process_paths;                                    // missing: an error
    std::map<std::uint32_t, std::string> window_classes;  // missing: ""
    std::uint32_t own_pid = 4242;
    std::expected<std::optional<std::uint32_t>, ScreenError> active;  // none by default

    // Called by show_without_activation / restore / describe, so a test can
    // change `windows` as a window manager would.
    std::function<void(FakeWindowSystem&, std::uint32_t id)> on_show;
    std::function<void(FakeWindowSystem&, std::uint32_t id)> on_restore;
    std::function<void(FakeWindowSystem&, std::uint32_t id)> on_describe;

    int title_calls = 0;
    int app_name_calls = 0;
    std::map<std::uint32_t, int> process_path_calls;
    std::vector<std::string> actions;  // "show <id>", "restore <id>", "resize <id> <w> <h>"

    std::expected<std::vector<DesktopWindow>, ScreenError> capturable_windows() override;
    std::expected<std::optional<DesktopWindow>, ScreenError> describe(std::uint32_t id) override;
    std::expected<std::string, ScreenError> title(std::uint32_t id) override;
    std::expected<std::string, ScreenError> app_name(std::uint32_t id) override;
    std::expected<std::string, ScreenError> window_class(std::uint32_t id) override {
        auto it = window_classes.find(id);
        return it == window_classes.end() ? std::string() : it->second;
    }
    std::expected<std::string, ScreenError> process_path(std::uint32_t pid) override;
    std::expected<void, ScreenError> show_without_activation(std::uint32_t id) override;
    std::expected<void, ScreenError> restore(std::uint32_t id) override;
    // Set: resize_frame fails with it; otherwise it sets the frame's size.
    std::optional<ScreenError> resize_error;
    std::expected<FrameResize, ScreenError> resize_frame(
        std::uint32_t id, std::uint32_t width, std::uint32_t height,
        std::chrono::milliseconds timeout) override;
    std::expected<std::optional<std::uint32_t>, ScreenError> active_window() override {
        return active;
    }
    std::uint32_t own_process_id() const override { return own_pid; }
};

}  // namespace quillex::platform::testing
