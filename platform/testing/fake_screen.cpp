/*
 * Plays the screen and the window system out of plain fields: a stored framebuffer answers grabs,
 * maps answer questions about monitors and windows, and an error that is set replaces the result.
 * Counters and the `actions` log record what was asked. The hooks receive the fake itself, so a
 * test can change its state in the middle of a call. Nothing here takes a lock, so calls from
 * several threads must be serialised by the test.
 */
#include "platform/testing/fake_screen.hpp"

#include <fmt/format.h>

namespace quillex::platform::testing {

// `x` and `y` place the framebuffer on the desktop and may be negative. `pixel_at` is given
// desktop coordinates, not offsets: with x = -100, column 5 asks for -95.
void FakeScreen::set_framebuffer(std::int32_t x, std::int32_t y, std::uint32_t width,
                                 std::uint32_t height,
                                 const std::function<Rgb(std::int32_t, std::int32_t)>& pixel_at) {
    fb_x_ = x;
    fb_y_ = y;
    fb_width_ = width;
    fb_height_ = height;
    fb_.assign(std::size_t{width} * height * 4, 0);
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t col = 0; col < width; ++col) {
            const Rgb c =
                pixel_at(x + static_cast<std::int32_t>(col), y + static_cast<std::int32_t>(row));
            // Four bytes per pixel, rows without padding: at width 10, row 2, column 3 starts at
            // byte (20 + 3) * 4 = 92.
            std::uint8_t* p = fb_.data() + (std::size_t{row} * width + col) * 4;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
        }
    }
}

std::expected<std::vector<Monitor>, ScreenError> FakeScreen::monitors() {
    // Counted before the error check, so failed attempts count too; grabs do the same.
    ++monitor_calls;
    if (monitors_error) return std::unexpected(*monitors_error);
    return monitor_list;
}

std::expected<float, ScreenError> FakeScreen::monitor_scale(const Monitor& monitor) {
    // The general error wins over one set for a single monitor. A monitor with neither an error
    // nor a scale gets 1.0.
    if (scale_error) return std::unexpected(*scale_error);
    if (auto failed = scale_errors.find(monitor.id); failed != scale_errors.end())
        return std::unexpected(failed->second);
    auto it = scales.find(monitor.id);
    return it == scales.end() ? 1.0f : it->second;
}

std::expected<ScreenPixels, ScreenError> FakeScreen::grab(std::int32_t x, std::int32_t y,
                                                          std::uint32_t width,
                                                          std::uint32_t height) {
    ++grab_calls;
    if (grab_error) return std::unexpected(*grab_error);
    ScreenPixels out;
    out.width = width;
    out.height = height;
    out.rgba.assign(std::size_t{width} * height * 4, 0);
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t col = 0; col < width; ++col) {
            std::uint8_t* p = out.rgba.data() + (std::size_t{row} * width + col) * 4;
            // Worked out in 64 bits, since adding an unsigned column to a negative 32-bit `x`
            // would wrap. With the framebuffer at -100 and a grab from -110, column 5 gives -5,
            // which is outside, and column 10 gives 0, its first column.
            const std::int64_t fx = std::int64_t{x} + col - fb_x_;
            const std::int64_t fy = std::int64_t{y} + row - fb_y_;
            if (fx >= 0 && fy >= 0 && fx < fb_width_ && fy < fb_height_) {
                const std::uint8_t* s =
                    fb_.data() + (static_cast<std::size_t>(fy) * fb_width_ + fx) * 4;
                std::copy(s, s + 4, p);
            } else {
                // Outside the framebuffer the colour stays zero and only alpha is set, which makes
                // opaque black.
                p[3] = 255;
            }
        }
    }
    return out;
}

std::expected<std::optional<PointerImage>, ScreenError> FakeScreen::cursor() {
    ++cursor_calls;
    return pointer;
}

std::expected<std::vector<DesktopWindow>, ScreenError> FakeWindowSystem::capturable_windows() {
    if (list_error) return std::unexpected(*list_error);
    std::vector<DesktopWindow> out;
    // Keeps the order of `stacking`. An id without a window is skipped, and a window missing from
    // `stacking` is not listed though `describe` still finds it.
    for (std::uint32_t id : stacking) {
        if (auto it = windows.find(id); it != windows.end()) out.push_back(it->second);
    }
    return out;
}

std::expected<std::optional<DesktopWindow>, ScreenError> FakeWindowSystem::describe(
    std::uint32_t id) {
    // Runs before the lookup, so a hook that closes or changes the window affects this very
    // answer.
    if (on_describe) on_describe(*this, id);
    auto it = windows.find(id);
    if (it == windows.end()) return std::optional<DesktopWindow>();
    return std::optional<DesktopWindow>(it->second);
}

std::expected<std::string, ScreenError> FakeWindowSystem::title(std::uint32_t id) {
    ++title_calls;
    auto it = titles.find(id);
    // An unknown window has an empty title, not an error, unlike the application name and process
    // path below.
    return it == titles.end() ? std::expected<std::string, ScreenError>("") : it->second;
}

std::expected<std::string, ScreenError> FakeWindowSystem::app_name(std::uint32_t id) {
    ++app_name_calls;
    auto it = app_names.find(id);
    if (it == app_names.end())
        return std::unexpected(ScreenError{"XGetClassHint", "no application"});
    return it->second;
}

std::expected<std::string, ScreenError> FakeWindowSystem::process_path(std::uint32_t pid) {
    // Counted per process, so a test can tell a repeated lookup from lookups of different
    // processes.
    ++process_path_calls[pid];
    auto it = process_paths.find(pid);
    if (it == process_paths.end())
        return std::unexpected(ScreenError{"readlink", "No such file or directory (os error 2)"});
    return it->second;
}

std::expected<void, ScreenError> FakeWindowSystem::show_without_activation(std::uint32_t id) {
    // Logged before the hook runs, so anything the hook triggers comes later in `actions`. The
    // window itself changes only if the hook changes it.
    actions.push_back(fmt::format("show {}", id));
    if (on_show) on_show(*this, id);
    return {};
}

std::expected<void, ScreenError> FakeWindowSystem::restore(std::uint32_t id) {
    actions.push_back(fmt::format("restore {}", id));
    if (on_restore) on_restore(*this, id);
    return {};
}

std::expected<FrameResize, ScreenError> FakeWindowSystem::resize_frame(std::uint32_t id,
                                                                       std::uint32_t width,
                                                                       std::uint32_t height,
                                                                       std::chrono::milliseconds) {
    // The request is logged even when it then fails. The time argument is ignored, as the resize
    // takes effect at once.
    actions.push_back(fmt::format("resize {} {} {}", id, width, height));
    if (resize_error) return std::unexpected(*resize_error);
    auto it = windows.find(id);
    if (it == windows.end() || !it->second.frame)
        return std::unexpected(ScreenError{"XGetWindowAttributes", "the window is gone"});
    // The new frame starts as a copy of the old one, so its position stays and only the size
    // changes. Storing it back lets later `describe` calls see the new size.
    FrameResize out{*it->second.frame, *it->second.frame};
    out.after.width = width;
    out.after.height = height;
    it->second.frame = out.after;
    return out;
}

}  // namespace quillex::platform::testing
