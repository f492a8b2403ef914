// The capture session's services in the running app: windows through the
// web-view shell, the real screen and clock, and the app's own services
// handed in by the shell as functions.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/capture/capture_session.hpp"

namespace quillex::capture {

struct AppCaptureServices {
    std::function<platform::WebHost*()> web;  // null while there are no windows
    std::function<settings::Settings()> settings;
    std::function<std::string(i18n::TextId)> native_text;
    std::function<void(i18n::TextId)> notify;
    std::function<std::expected<void, std::string>(std::string_view, const json::Value&)> emit;
    std::function<std::expected<void, std::string>(std::string_view, std::string_view,
                                                   const json::Value&)>
        emit_to;
    std::function<void(std::function<void()>)> spawn;
    std::function<void(std::function<void()>)> spawn_blocking;
    std::function<std::expected<void, std::string>()> show_main_window;
    std::function<std::expected<void, std::string>(std::string_view, const platform::ScreenRect&)>
        place_window_rect;
    std::function<std::expected<void, std::string>(const image::Image&)> clipboard_set_image;
    std::function<std::expected<void, std::string>(std::string_view)> clipboard_set_text;
    settings::History* history = nullptr;
    // After a result's history entry was written: the library records it.
    std::function<void(std::string_view kind, std::string_view location, const std::string& id,
                       settings::TimePoint captured_at)>
        library_capture_added;
    std::function<std::expected<std::filesystem::path, std::string>()> data_folder;
    std::function<std::expected<std::filesystem::path, std::string>()> output_folder;
};

// Its timers stop, dropping what has not run, when it is destroyed.
std::unique_ptr<CaptureHost> make_app_capture_host(AppCaptureServices services);

}  // namespace quillex::capture
