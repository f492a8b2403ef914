#include "app/capture/capture_session_host.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/global_shortcuts.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/system.hpp"

namespace quillex::capture {
namespace {

using Done = std::expected<void, std::string>;

template <class T>
std::expected<T, std::string> gui(platform::GuiResult<T> result) {
    if (!result) return std::unexpected(result.error().message);
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

// Delayed tasks on one thread; each is handed to the task pool when due.
class Timers {
  public:
    explicit Timers(std::function<void(std::function<void()>)> spawn) : spawn_(std::move(spawn)) {
        thread_ = std::thread([this] {
            (void)platform::set_current_thread_name("capture-timers");
            run();
        });
    }
    ~Timers() { stop(); }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            due_.clear();
        }
        wake_.notify_all();
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }
    void add(std::chrono::milliseconds delay, std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            due_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
        }
        wake_.notify_all();
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (due_.empty()) {
                wake_.wait(lock);
                continue;
            }
            const auto next = due_.begin()->first;
            if (std::chrono::steady_clock::now() < next) {
                wake_.wait_until(lock, next);
                continue;
            }
            auto task = std::move(due_.begin()->second);
            due_.erase(due_.begin());
            lock.unlock();
            spawn_(std::move(task));
            lock.lock();
        }
    }

    std::function<void(std::function<void()>)> spawn_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
    bool stopping_ = false;
    std::thread thread_;
};

class AppCaptureHost final : public CaptureHost {
  public:
    explicit AppCaptureHost(AppCaptureServices services)
        : s_(std::move(services)), timers_(s_.spawn) {}

    bool window_exists(std::string_view label) override {
        auto* web = s_.web();
        return web != nullptr && web->has_window(label);
    }
    std::expected<bool, std::string> window_visible(std::string_view label) override {
        if (auto* web = s_.web()) return gui(web->is_visible(label));
        return std::unexpected(std::string(kCaptureWindowNotReady));
    }
    Done show_window(std::string_view label) override {
        return with_web([&](auto& w) { return gui(w.show(label)); });
    }
    Done hide_window(std::string_view label) override {
        return with_web([&](auto& w) { return gui(w.hide(label)); });
    }
    Done destroy_window(std::string_view label) override {
        return with_web([&](auto& w) { return gui(w.close(label)); });
    }
    void focus_window(std::string_view label) override {
        if (auto* web = s_.web()) (void)web->focus(label);
    }
    std::expected<platform::ScreenRect, std::string> client_rect(std::string_view label) override {
        auto* web = s_.web();
        if (web == nullptr) return std::unexpected(std::string(kCaptureWindowNotReady));
        auto bounds = web->bounds(label);
        if (!bounds) return std::unexpected(bounds.error().message);
        return bounds->inner;
    }
    Done set_window_position(std::string_view label, std::int32_t x, std::int32_t y) override {
        return with_web([&](auto& w) { return gui(w.set_position(label, {x, y})); });
    }
    Done set_window_size(std::string_view label, std::uint32_t width,
                         std::uint32_t height) override {
        // The size is logical; the capture window lives on a scale-1 desktop
        // until the exact fit below corrects it.
        return with_web([&](auto& w) { return gui(w.set_size(label, {width, height})); });
    }
    Done place_window_rect(std::string_view label, const platform::ScreenRect& rect) override {
        return s_.place_window_rect(label, rect);
    }
    Done show_main_window() override { return s_.show_main_window(); }

    bool shift_held() override {
        // The X connection is the main thread's; a state that cannot be read
        // counts as no Shift.
        auto keys = platform::call_on_main([] { return platform::live_shift_keys(); },
                                           std::chrono::seconds(2));
        return keys && (keys->left || keys->right);
    }
    std::expected<platform::ScreenPoint, std::string> pointer_position() override {
        auto* web = s_.web();
        if (web == nullptr) return std::unexpected(std::string(kCaptureWindowNotReady));
        return gui(web->cursor_position());
    }
    std::expected<std::optional<platform::MonitorInfo>, std::string> monitor_at(
        platform::ScreenPoint p) override {
        auto* web = s_.web();
        if (web == nullptr) return std::unexpected(std::string(kCaptureWindowNotReady));
        return gui(web->monitor_at(p));
    }
    std::expected<std::optional<platform::MonitorInfo>, std::string> primary_monitor() override {
        auto* web = s_.web();
        if (web == nullptr) return std::unexpected(std::string(kCaptureWindowNotReady));
        return gui(web->primary_monitor());
    }
    // The platform layer does not yet tell the focused window of another
    // process, so the focus is left to the window manager.
    std::optional<std::uint64_t> foreign_foreground_window() override { return std::nullopt; }
    void restore_foreground(std::uint64_t) override {}

    Done emit(std::string_view event, const json::Value& payload) override {
        return s_.emit(event, payload);
    }
    Done emit_to(std::string_view label, std::string_view event,
                 const json::Value& payload) override {
        return s_.emit_to(label, event, payload);
    }
    void notify(i18n::TextId text) override { s_.notify(text); }
    std::string native_text(i18n::TextId text) override { return s_.native_text(text); }

    bool on_main_thread() override { return platform::is_main_thread(); }
    Done post_to_main(std::function<void()> work) override {
        if (!platform::gui_ready()) return std::unexpected(std::string(kCaptureWindowNotReady));
        platform::post_to_main(std::move(work));
        return {};
    }
    void spawn(std::function<void()> task) override { s_.spawn(std::move(task)); }
    void spawn_blocking(std::function<void()> job) override { s_.spawn_blocking(std::move(job)); }
    void run_later(std::chrono::milliseconds delay, std::function<void()> task) override {
        timers_.add(delay, std::move(task));
    }
    void shutdown() override { timers_.stop(); }
    void sleep(std::chrono::milliseconds delay) override { std::this_thread::sleep_for(delay); }

    settings::Settings settings() override { return s_.settings(); }
    platform::ScreenCapture& screen() override { return platform::system_screen(); }
    platform::WindowSystem& window_system() override { return platform::system_windows(); }
    const platform::Clock& clock() override { return platform::system_clock(); }
    std::expected<std::filesystem::path, std::string> data_folder() override {
        return s_.data_folder();
    }
    std::expected<std::filesystem::path, std::string> output_folder() override {
        return s_.output_folder();
    }
    // The platform layer has no file dialog yet.
    std::expected<std::optional<std::filesystem::path>, std::string> save_dialog(
        const SaveDialog&) override {
        return std::unexpected(std::string(kNotAvailable));
    }
    Done clipboard_set_image(const image::Image& image) override {
        return s_.clipboard_set_image(image);
    }
    Done clipboard_set_text(std::string_view text) override { return s_.clipboard_set_text(text); }
    std::expected<std::string, std::string> history_add(
        std::string kind, std::string location,
        const settings::EditableCapture* editable) override {
        if (s_.history == nullptr) return std::unexpected(std::string(kNotAvailable));
        const settings::TimePoint captured_at = std::chrono::system_clock::now();
        auto added = s_.history->history_add_entry(kind, location, std::nullopt, editable);
        if (added && s_.library_capture_added)
            s_.library_capture_added(kind, location, *added, captured_at);
        return added;
    }
    settings::History* history() override { return s_.history; }
    void diagnostic(std::string_view message) override {
        platform::diagnostic("Quillex capture: ", message);
    }
    std::vector<std::uint8_t> random_bytes(std::size_t count) override {
        std::random_device device;
        std::vector<std::uint8_t> out(count);
        for (auto& b : out) b = static_cast<std::uint8_t>(device());
        return out;
    }

  private:
    template <class F>
    Done with_web(F&& f) {
        auto* web = s_.web();
        if (web == nullptr) return std::unexpected(std::string(kCaptureWindowNotReady));
        return f(*web);
    }

    AppCaptureServices s_;
    Timers timers_;
};

}  // namespace

std::unique_ptr<CaptureHost> make_app_capture_host(AppCaptureServices services) {
    return std::make_unique<AppCaptureHost>(std::move(services));
}

}  // namespace quillex::capture
