/*
 * Serves a capture session on the real desktop by passing window, screen and pointer requests to
 * the platform layer. Window calls that report failure turn a platform error into its message
 * string, and a null web() into the not-ready text. Delayed work takes another path: run_later
 * queues it in Timers, whose thread waits for the due time and passes the task to the subclass's
 * spawn. That thread starts with the host, so it has to be stopped before the subclass that
 * supplies spawn is destroyed.
 */
#include "app/capture/capture_session_host.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "app/capture/window_list.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/global_shortcuts.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/system.hpp"

namespace quillex::capture {
namespace {

using Done = std::expected<void, std::string>;

// Keeps only the message of a platform error. A void result has no value to dereference, hence the
// separate branch; other values are moved out of the by-value parameter.
template <class T>
std::expected<T, std::string> gui(platform::GuiResult<T> result) {
    if (!result) return std::unexpected(result.error().message);
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

}  // namespace

// Delayed tasks on one thread; each is handed to the task pool when due.
class DesktopCaptureHost::Timers {
  public:
    explicit Timers(std::function<void(std::function<void()>)> spawn) : spawn_(std::move(spawn)) {
        thread_ = std::thread([this] {
            (void)platform::set_current_thread_name("capture-timers");
            run();
        });
    }
    ~Timers() { stop(); }
    // Ends the thread and drops what is still queued. Once it returns on another thread, no
    // further spawn_ call can come. A second call finds nothing to join, which matters because
    // shutdown and both destructors end up here.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            due_.clear();
        }
        wake_.notify_all();
        // A thread cannot join itself, so a stop on the timer thread only sets the flag, and run
        // leaves its loop at the next check.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }
    // Wakes the thread even if the new task is not the earliest, and run works out its wait again.
    // With a task due in 500 ms waiting, one added for 200 ms becomes the first entry and shortens
    // the wait. After stop the task is dropped silently.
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
            // Copied, not referenced: wait_until releases the mutex, and stop may clear the map
            // meanwhile.
            const auto next = due_.begin()->first;
            if (std::chrono::steady_clock::now() < next) {
                wake_.wait_until(lock, next);
                continue;
            }
            auto task = std::move(due_.begin()->second);
            due_.erase(due_.begin());
            // spawn_ runs unlocked, so work it starts can call add without a deadlock. The entry
            // is already off the map, and the loop reads stopping_ again after relocking.
            lock.unlock();
            spawn_(std::move(task));
            lock.lock();
        }
    }

    std::function<void(std::function<void()>)> spawn_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Sorted by due time, so begin() is the next task; a multimap because two tasks due at the
    // same instant must both be kept.
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
    bool stopping_ = false;
    std::thread thread_;
};

// The lambda calls a virtual that the subclass supplies. The timer thread already runs while this
// base is being built, but its empty queue gives it nothing to spawn until run_later adds a task.
DesktopCaptureHost::DesktopCaptureHost()
    : timers_(std::make_unique<Timers>(
          [this](std::function<void()> task) { spawn(std::move(task)); })) {}

DesktopCaptureHost::~DesktopCaptureHost() { timers_->stop(); }

namespace {

template <class F>
Done with_web(platform::WebHost* web, F&& f) {
    if (web == nullptr) return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
    return f(*web);
}

}  // namespace

// No shell counts as no window here, not as an error.
bool DesktopCaptureHost::window_exists(std::string_view label) {
    auto* host = web();
    return host != nullptr && host->has_window(label);
}
std::expected<bool, std::string> DesktopCaptureHost::window_visible(std::string_view label) {
    if (auto* host = web()) return gui(host->is_visible(label));
    return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
}
std::expected<bool, std::string> DesktopCaptureHost::window_minimized(std::string_view label) {
    if (auto* host = web()) return gui(host->is_minimized(label));
    return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
}
Done DesktopCaptureHost::show_window(std::string_view label) {
    return with_web(web(), [&](auto& w) { return gui(w.show(label)); });
}
Done DesktopCaptureHost::hide_window(std::string_view label) {
    return with_web(web(), [&](auto& w) { return gui(w.hide(label)); });
}
Done DesktopCaptureHost::hide_for_grab(std::string_view label) {
    return with_web(web(), [&](auto& w) { return gui(w.hide_and_wait(label)); });
}
std::expected<bool, std::string> DesktopCaptureHost::window_focused(std::string_view label) {
    if (auto* host = web()) return gui(host->is_focused(label));
    return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
}
Done DesktopCaptureHost::destroy_window(std::string_view label) {
    return with_web(web(), [&](auto& w) { return gui(w.close(label)); });
}
void DesktopCaptureHost::focus_window(std::string_view label) {
    if (auto* host = web()) (void)host->focus(label);
}
std::expected<platform::ScreenRect, std::string> DesktopCaptureHost::client_rect(
    std::string_view label) {
    auto* host = web();
    if (host == nullptr) return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
    auto bounds = host->bounds(label);
    if (!bounds) return std::unexpected(bounds.error().message);
    return bounds->inner;
}
Done DesktopCaptureHost::set_window_position(std::string_view label, std::int32_t x,
                                             std::int32_t y) {
    return with_web(web(), [&](auto& w) { return gui(w.set_position(label, {x, y})); });
}
Done DesktopCaptureHost::set_window_size(std::string_view label, std::uint32_t width,
                                         std::uint32_t height) {
    // The size is logical; the capture window lives on a scale-1 desktop
    // until the exact fit corrects it.
    return with_web(web(), [&](auto& w) { return gui(w.set_size(label, {width, height})); });
}

bool DesktopCaptureHost::shift_held() {
    // The X connection is the main thread's; a state that cannot be read
    // counts as no Shift.
    auto keys =
        platform::call_on_main([] { return platform::live_shift_keys(); }, std::chrono::seconds(2));
    return keys && (keys->left || keys->right);
}
std::expected<platform::ScreenPoint, std::string> DesktopCaptureHost::pointer_position() {
    auto* host = web();
    if (host == nullptr) return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
    return gui(host->cursor_position());
}
// The outer result carries failure; an empty optional inside it is a successful answer without a
// monitor.
std::expected<std::optional<platform::MonitorInfo>, std::string> DesktopCaptureHost::monitor_at(
    platform::ScreenPoint p) {
    auto* host = web();
    if (host == nullptr) return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
    return gui(host->monitor_at(p));
}
std::expected<std::optional<platform::MonitorInfo>, std::string>
DesktopCaptureHost::primary_monitor() {
    auto* host = web();
    if (host == nullptr) return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
    return gui(host->primary_monitor());
}
std::optional<std::uint64_t> DesktopCaptureHost::foreign_foreground_window() {
    return foreign_focused_window(window_system());
}
// The range check comes before the cast because a larger id would be cut down to a different one:
// 0x100000005 would become 5. Such an id is ignored, and so is a failure to give the focus back.
void DesktopCaptureHost::restore_foreground(std::uint64_t window) {
    // Window ids are X ids, which always fit 32 bits.
    if (window <= UINT32_MAX)
        (void)give_focus_back(window_system(), static_cast<std::uint32_t>(window));
}

bool DesktopCaptureHost::on_main_thread() { return platform::is_main_thread(); }
// Success means the work was handed over, not that it has run. With no GUI ready the work is
// discarded.
Done DesktopCaptureHost::post_to_main(std::function<void()> work) {
    if (!platform::gui_ready())
        return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
    platform::post_to_main(std::move(work));
    return {};
}
// The task runs wherever spawn puts it, not on the timer thread, and not at all if shutdown comes
// before it is due.
void DesktopCaptureHost::run_later(std::chrono::milliseconds delay, std::function<void()> task) {
    timers_->add(delay, std::move(task));
}
void DesktopCaptureHost::shutdown() { timers_->stop(); }
void DesktopCaptureHost::sleep(std::chrono::milliseconds delay) {
    std::this_thread::sleep_for(delay);
}

platform::ScreenCapture& DesktopCaptureHost::screen() { return platform::system_screen(); }
platform::WindowSystem& DesktopCaptureHost::window_system() { return platform::system_windows(); }
const platform::Clock& DesktopCaptureHost::clock() { return platform::system_clock(); }
std::expected<std::optional<std::filesystem::path>, std::string> DesktopCaptureHost::save_dialog(
    const SaveDialog& dialog) {
    platform::FileChoice choice;
    choice.mode = platform::FileChoice::Mode::save;
    choice.title = dialog.title;
    choice.proposed_name = dialog.proposed_name;
    choice.filter_name = dialog.filter_name;
    choice.extensions = {dialog.extension};
    choice.start_folder = dialog.start_folder;
    choice.confirm_replace = dialog.confirm_replace;
    platform::WebHost* host = web();
    if (host == nullptr) return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
    // Without a parent the dialog belongs to no window: a caller leaves it
    // empty when its window is hidden, and a hidden owner is no place for it.
    auto chosen = host->choose_file(dialog.parent, choice);
    if (!chosen) return std::unexpected(chosen.error().message);
    return *chosen;
}
void DesktopCaptureHost::diagnostic(std::string_view message) {
    platform::diagnostic("Quillex capture: ", message);
}
std::vector<std::uint8_t> DesktopCaptureHost::random_bytes(std::size_t count) {
    std::random_device device;
    std::vector<std::uint8_t> out(count);
    // One draw per byte, of which the low eight bits are kept: 0x1A2B3C4D gives 0x4D.
    for (auto& b : out) b = static_cast<std::uint8_t>(device());
    return out;
}

}  // namespace quillex::capture
