// Request folders, and the files in them, that the app keeps open for a
// moment after answering.
//
// Removing a folder frees its block, and on a file system mounted with
// online discard the kernel trims that block inside rmdir(): a disk round
// trip (0.3-0.4 ms on a virtual disk) that the client would pay on every
// command, after the answer and before it can exit. Removing a file's last
// name likewise drops its pages and frees its blocks inside unlink(). While
// the app still holds them open, the client's calls only unlink the names;
// the rest happens when the app lets go, on a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "quillex/platform/files.hpp"

namespace quillex::cli_server {

class HeldFolders {
  public:
    // Each one is let go `linger` after it was handed over; past `most`
    // held ones the oldest goes at once.
    explicit HeldFolders(std::chrono::milliseconds linger = std::chrono::seconds(1),
                         std::size_t most = 256);
    ~HeldFolders();  // lets go of everything still held
    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;

    // Takes `entry`, an open folder or file (an empty one is ignored).
    void hold(platform::UniqueFd entry);
    std::size_t held() const;

  private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        platform::UniqueFd entry;
        Clock::time_point until;
    };
    void run();

    const std::chrono::milliseconds linger_;
    const std::size_t most_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> entries_;
    bool stopping_ = false;
    std::thread closer_;  // started with the first entry
};

}  // namespace quillex::cli_server
