// Bounded waits: the brief attempt at the recording state's lock and fixed
// deadlines for a reply.
#pragma once

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace quillex::runtime {

inline constexpr std::chrono::milliseconds kBriefLockWait{250};
inline constexpr std::chrono::milliseconds kBriefLockRetry{2};
inline constexpr std::chrono::seconds kEditorHandoffTimeout{120};
inline constexpr std::chrono::seconds kCaptureStartTimeout{15};

// Takes `mutex` within about 250 ms, retrying every 2 ms and holding
// nothing while it sleeps; an empty lock when it stayed taken.
template <class Mutex>
std::unique_lock<Mutex> try_lock_briefly(Mutex& mutex) {
    const auto deadline = std::chrono::steady_clock::now() + kBriefLockWait;
    std::unique_lock<Mutex> lock(mutex, std::try_to_lock);
    while (!lock.owns_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) return {};
        std::this_thread::sleep_for(kBriefLockRetry);
        lock.try_lock();
    }
    return lock;
}

// The reply when it comes within `limit` (the deadline is fixed once, now);
// nothing when it elapsed, and the wait is then given up.
template <class T>
std::optional<T> wait_with_deadline(std::future<T> reply,
                                    std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (reply.wait_until(deadline) != std::future_status::ready) return std::nullopt;
    return reply.get();
}

template <class T>
std::optional<T> editor_handoff_timeout(std::future<T> reply) {
    return wait_with_deadline(std::move(reply), kEditorHandoffTimeout);
}
template <class T>
std::optional<T> capture_start_timeout(std::future<T> step) {
    return wait_with_deadline(std::move(step), kCaptureStartTimeout);
}

}  // namespace quillex::runtime
