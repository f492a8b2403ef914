// Turning the GLib main loop in tests until something happens.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace quillex::platform::testing {

// Runs the main loop until `done` holds or `timeout` passes; true when it held.
inline bool spin_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the main loop for `duration`, to let things that should not happen show.
inline void spin_for(std::chrono::milliseconds duration) {
    spin_until([] { return false; }, duration);
}

}  // namespace quillex::platform::testing
