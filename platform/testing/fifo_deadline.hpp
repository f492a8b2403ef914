// Running code that must refuse a FIFO without waiting on it: the call runs
// on its own thread with a deadline, and a call still stuck in the FIFO's
// open when the deadline passes is let go by a reader and a writer, so that the test
// ends with a failure instead of hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <utility>

namespace quillex::platform::testing {

// The call's result, or nothing when it did not end within `deadline`.
template <class Call>
auto call_refusing_fifo(const std::filesystem::path& fifo, Call call,
                        std::chrono::seconds deadline = std::chrono::seconds(20))
    -> std::optional<decltype(call())> {
    auto run = std::async(std::launch::async, std::move(call));
    if (run.wait_for(deadline) == std::future_status::ready) return run.get();
    // A reader lets go of a writer's open, a writer of a reader's.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    run.wait();
    if (writer >= 0) ::close(writer);
    if (reader >= 0) ::close(reader);
    return std::nullopt;
}

}  // namespace quillex::platform::testing
