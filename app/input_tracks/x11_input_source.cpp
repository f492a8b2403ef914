#include "app/input_tracks/x11_input_source.hpp"

#include <mutex>

#include "app/capture/cursor_capture.hpp"
#include "quillex/platform/input_events.hpp"
#include "quillex/platform/screen.hpp"

namespace quillex::input_tracks {
namespace {

class X11InputSource final : public InputSource {
  public:
    explicit X11InputSource(std::string display) : display_(std::move(display)) {}

    std::optional<std::pair<std::int32_t, std::int32_t>> pointer_position() override {
        // Opened on first use by the recorder thread, which alone reads it.
        if (!pointer_) {
            auto opened = platform::PointerReader::open(display_);
            if (!opened) return std::nullopt;
            pointer_ = std::move(*opened);
        }
        return pointer_->position();
    }

    std::expected<std::shared_ptr<void>, std::string> watch_buttons(
        std::function<void(const ButtonEvent&)> sink) override {
        auto watch = platform::RawInputWatch::open(
            display_, [sink = std::move(sink)](const platform::RawButtonEvent& e) {
                sink({e.button, e.pressed, e.x, e.y, e.at, e.over_own_window});
            });
        if (!watch) return std::unexpected(watch.error());
        return std::shared_ptr<void>(std::move(*watch));
    }

    std::expected<std::shared_ptr<void>, std::string> watch_keys() override {
        auto watch =
            platform::RawInputWatch::open(display_, [](const platform::RawButtonEvent&) {});
        if (!watch) return std::unexpected(watch.error());
        std::shared_ptr<platform::RawInputWatch> shared = std::move(*watch);
        std::lock_guard lock(keys_mutex_);
        keys_ = shared;
        return std::shared_ptr<void>(shared);
    }

    std::vector<std::uint32_t> held_keys() override {
        std::shared_ptr<platform::RawInputWatch> keys;
        {
            std::lock_guard lock(keys_mutex_);
            keys = keys_.lock();
        }
        return keys ? keys->held_keys() : std::vector<std::uint32_t>{};
    }

    CursorReading cursor() override {
        if (!screen_) screen_ = platform::open_screen(display_, false);
        if (!screen_) return CursorUnreadable{};
        auto read = capture::capture_system_cursor(*screen_);
        if (!read) return CursorUnreadable{};
        if (!*read) return CursorHidden{};
        const capture::SystemCursor& c = **read;
        CursorImage out;
        out.handle = c.serial;
        out.width = c.image.width;
        out.height = c.image.height;
        out.rgba.reserve(std::size_t{out.width} * out.height * 4);
        for (std::uint32_t y = 0; y < out.height; ++y)
            out.rgba.insert(out.rgba.end(), c.image.row(y), c.image.row(y) + out.width * 4);
        out.invert_mask = c.invert_mask;
        out.hot_x = c.hot_x;
        out.hot_y = c.hot_y;
        out.scale = c.scale;
        return out;
    }

  private:
    std::string display_;
    std::unique_ptr<platform::ScreenCapture> screen_;
    std::unique_ptr<platform::PointerReader> pointer_;
    std::mutex keys_mutex_;
    std::weak_ptr<platform::RawInputWatch> keys_;
};

}  // namespace

std::shared_ptr<InputSource> make_x11_input_source(std::string display_name) {
    return std::make_shared<X11InputSource>(std::move(display_name));
}

}  // namespace quillex::input_tracks
