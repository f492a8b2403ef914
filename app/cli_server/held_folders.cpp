#include "app/cli_server/held_folders.hpp"

#include <utility>
#include <vector>

#include "quillex/platform/system.hpp"

namespace quillex::cli_server {

HeldFolders::HeldFolders(std::chrono::milliseconds linger, std::size_t most)
    : linger_(linger), most_(most) {}

HeldFolders::~HeldFolders() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (closer_.joinable()) closer_.join();
}

void HeldFolders::hold(platform::UniqueFd entry) {
    if (!entry) return;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // A closer already waiting for an earlier entry's time needs no word.
        wake = entries_.empty() || entries_.size() >= most_;
        entries_.push_back({std::move(entry), Clock::now() + linger_});
        if (!closer_.joinable()) closer_ = std::thread([this] { run(); });
    }
    if (wake) changed_.notify_all();
}

std::size_t HeldFolders::held() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void HeldFolders::run() {
    (void)platform::set_current_thread_name("quillex-held");
    std::unique_lock lock(mutex_);
    for (;;) {
        std::vector<platform::UniqueFd> due;
        const auto now = Clock::now();
        while (!entries_.empty() &&
               (stopping_ || entries_.size() > most_ || entries_.front().until <= now)) {
            due.push_back(std::move(entries_.front().entry));
            entries_.pop_front();
        }
        if (!due.empty()) {
            // The last close of a removed entry frees its blocks: not under
            // the lock, so that a request handing over its own never waits.
            lock.unlock();
            due.clear();
            lock.lock();
            continue;
        }
        if (stopping_) return;
        if (entries_.empty())
            changed_.wait(lock);
        else
            changed_.wait_until(lock, entries_.front().until);
    }
}

}  // namespace quillex::cli_server
