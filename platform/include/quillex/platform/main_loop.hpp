// The desktop app's main thread and its event loop (GTK).
//
// Threading rules:
// - `init_gui` and `run_main_loop` are called on the thread that becomes the
//   main thread (the process's first thread). Every window, web view and
//   clipboard operation ends up running there.
// - `post_to_main`, `run_on_main_and_wait`, `call_on_main`, `quit_main_loop`
//   and `is_main_thread` may be called from any thread at any time.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace quillex::platform {

// A failure of the desktop layer, as a text for logs and callers.
struct GuiError {
    std::string message;
    // Set for a shortcut that another program already holds.
    bool taken = false;
};

template <class T>
using GuiResult = std::expected<T, GuiError>;

// Opens the display and initialises GTK; the calling thread becomes the main
// thread. Calling it again after a success does nothing. Without a usable
// display it fails with "Cannot open the display ..." naming $DISPLAY.
GuiResult<void> init_gui();

// True once `init_gui` has succeeded in this process.
bool gui_ready();

// Runs the event loop on the main thread until `quit_main_loop`; returns the
// status given there.
int run_main_loop();

// Ends `run_main_loop` with `status`. Safe from any thread; work posted
// before the call still runs first.
void quit_main_loop(int status = 0);

// Queues `work` to run on the main thread's loop. Never blocks, never runs
// `work` inline (also not when called on the main thread).
void post_to_main(std::function<void()> work);

// Queues `work` to run on the main thread's loop once `delay` has passed;
// it never runs when the loop has ended by then.
void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work);

bool is_main_thread();

// Runs `work` on the main thread and waits for it to finish. On the main
// thread it runs inline. When the main thread has not *started* `work`
// within `timeout`, the call fails and `work` is dropped without running;
// once started, the call waits for it to end. So when this returns, `work`
// has either run to completion or will never run, and it may safely use the
// caller's locals by reference.
GuiResult<void> run_on_main_and_wait(std::function<void()> work, std::chrono::milliseconds timeout);
// The name of the main context's sources (`g_source_get_name`) that carry
// the work of `run_on_main_and_wait` called off the main thread.
inline constexpr const char* kAwaitedWorkName = "quillex awaited work";

// `run_on_main_and_wait` for work that gives a value.
template <class F>
auto call_on_main(F&& work, std::chrono::milliseconds timeout)
    -> GuiResult<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<T>) {
        return run_on_main_and_wait(std::forward<F>(work), timeout);
    } else {
        std::optional<T> out;
        auto done = run_on_main_and_wait([&] { out.emplace(work()); }, timeout);
        if (!done) return std::unexpected(done.error());
        return std::move(*out);
    }
}

}  // namespace quillex::platform
