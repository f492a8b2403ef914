// Waiting in tests for something another process or thread does.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quillex::platform::testing {

// Checks `done` every `step` until it holds or `timeout` passes; true when it held.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5),
                       std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace quillex::platform::testing
