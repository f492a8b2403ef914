// A queue between threads that either side can close: the receiver learns
// of a closed, drained queue, the sender of a closed one. Unbounded unless
// given a capacity: then a send waits while that many items are queued,
// and a try_send hands the item back instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace quillex::pdf {

template <class T>
class Channel {
  public:
    explicit Channel(std::size_t capacity = 0) : capacity_(capacity) {}

    enum class TrySend { sent, full, closed };
    // Never waits: a full queue hands the item back to the caller's policy.
    TrySend try_send(T item) {
        std::lock_guard lock(mutex_);
        if (closed_) return TrySend::closed;
        if (capacity_ > 0 && items_.size() >= capacity_) return TrySend::full;
        items_.push_back(std::move(item));
        ++queued_;
        ready_.notify_one();
        return TrySend::sent;
    }
    // False when the queue is closed (also while waiting for room).
    bool send(T item) {
        std::unique_lock lock(mutex_);
        if (capacity_ > 0) room_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        ++queued_;
        ready_.notify_one();
        return true;
    }
    // A send with no buffer: waits until a receiver has taken the item.
    // False when the queue closed before that.
    bool hand_over(T item) {
        std::unique_lock lock(mutex_);
        if (capacity_ > 0) room_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        const std::uint64_t ticket = ++queued_;
        ready_.notify_one();
        taken_cv_.wait(lock, [&] { return closed_ || taken_ >= ticket; });
        return taken_ >= ticket;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
        room_.notify_all();
        taken_cv_.notify_all();
    }
    // An item if one is queued, without waiting.
    std::optional<T> try_receive() {
        std::unique_lock lock(mutex_);
        return take(lock);
    }
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // Nothing once the queue is closed and empty.
    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
        return take(lock);
    }
    enum class Wait { item, closed, timed_out };
    // With no deadline the wait is unbounded.
    Wait receive_until(std::optional<std::chrono::steady_clock::time_point> deadline,
                       std::optional<T>& out) {
        std::unique_lock lock(mutex_);
        const auto ready = [&] { return closed_ || !items_.empty(); };
        if (deadline) {
            if (!ready_.wait_until(lock, *deadline, ready)) return Wait::timed_out;
        } else {
            ready_.wait(lock, ready);
        }
        out = take(lock);
        return out ? Wait::item : Wait::closed;
    }

  private:
    std::optional<T> take(std::unique_lock<std::mutex>&) {
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        ++taken_;
        room_.notify_one();
        taken_cv_.notify_all();
        return item;
    }
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::condition_variable taken_cv_;
    std::deque<T> items_;
    // Items ever queued and taken, in order: a hand-over waits for its own.
    std::uint64_t queued_ = 0, taken_ = 0;
    std::size_t capacity_;  // 0 for none
    bool closed_ = false;
};

template <class T>
using ChannelPtr = std::shared_ptr<Channel<T>>;

}  // namespace quillex::pdf
