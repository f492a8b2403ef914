// The capture session's services on the real desktop: windows through the
// web-view shell, the real screen, window system and clock, and timers on
// their own thread. What only the app knows (its settings, texts, events,
// task pools, clipboard, folders, history and countdown) stays open for the
// shell, which fills it once in its subclass.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "app/capture/capture_session.hpp"

namespace quillex::capture {

class DesktopCaptureHost : public CaptureHost {
  public:
    DesktopCaptureHost();
    // Timers that have not run yet are dropped. A subclass calls shutdown()
    // in its own destructor, so no timer reaches it half destroyed.
    ~DesktopCaptureHost() override;

    // The web-view shell; null while there are no windows.
    virtual platform::WebHost* web() = 0;

    bool window_exists(std::string_view label) override;
    std::expected<bool, std::string> window_visible(std::string_view label) override;
    std::expected<bool, std::string> window_minimized(std::string_view label) override;
    std::expected<void, std::string> show_window(std::string_view label) override;
    std::expected<void, std::string> hide_window(std::string_view label) override;
    std::expected<void, std::string> hide_for_grab(std::string_view label) override;
    std::expected<bool, std::string> window_focused(std::string_view label) override;
    std::expected<void, std::string> destroy_window(std::string_view label) override;
    void focus_window(std::string_view label) override;
    std::expected<platform::ScreenRect, std::string> client_rect(std::string_view label) override;
    std::expected<void, std::string> set_window_position(std::string_view label, std::int32_t x,
                                                         std::int32_t y) override;
    std::expected<void, std::string> set_window_size(std::string_view label, std::uint32_t width,
                                                     std::uint32_t height) override;

    bool shift_held() override;
    std::expected<platform::ScreenPoint, std::string> pointer_position() override;
    std::expected<std::optional<platform::MonitorInfo>, std::string> monitor_at(
        platform::ScreenPoint p) override;
    std::expected<std::optional<platform::MonitorInfo>, std::string> primary_monitor() override;
    std::optional<std::uint64_t> foreign_foreground_window() override;
    void restore_foreground(std::uint64_t window) override;

    bool on_main_thread() override;
    std::expected<void, std::string> post_to_main(std::function<void()> work) override;
    void run_later(std::chrono::milliseconds delay, std::function<void()> task) override;
    void shutdown() override;
    void sleep(std::chrono::milliseconds delay) override;

    platform::ScreenCapture& screen() override;
    platform::WindowSystem& window_system() override;
    const platform::Clock& clock() override;
    std::expected<std::optional<std::filesystem::path>, std::string> save_dialog(
        const SaveDialog& dialog) override;
    void diagnostic(std::string_view message) override;
    std::vector<std::uint8_t> random_bytes(std::size_t count) override;

  private:
    class Timers;
    std::unique_ptr<Timers> timers_;
};

}  // namespace quillex::capture
