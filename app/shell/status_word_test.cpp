#include "app/shell/status_word.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quillex::shell {
namespace {

TEST(StatusWord, IsTamam) { EXPECT_EQ(ok_status_text(), "tamam"); }

TEST(BareName, JoinsOnlyAsASingleComponent) {
    const std::filesystem::path dir = "/data/recordings";
    struct Case {
        std::string_view name;
        const char* target;
        bool match;
    } cases[] = {
        {"clip.mp4", "/data/recordings/clip.mp4", true},
        {"clip.mp4", "/data/recordings\\clip.mp4", true},
        {"clip.mp4", "/data//recordings/./clip.mp4", true},
        {"clip.mp4", "/data/recordings/Clip.mp4", false},
        {"clip.mp4", "/data/recordings/other.mp4", false},
        {"sub/clip.mp4", "/data/recordings/sub/clip.mp4", false},
        {"sub\\clip.mp4", "/data/recordings/sub/clip.mp4", false},
        {"../recordings/clip.mp4", "/data/recordings/clip.mp4", false},
        {"..", "/data", false},
        {"", "/data/recordings", false},
        {"\xff.mp4", "/data/recordings/\xff.mp4", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bare_name_joins_to(dir, c.target, c.name), c.match) << c.name << " " << c.target;
}

TEST(BrowserRegistration, QueuedThreadsApplyTheLatestFlag) {
    std::mutex lock;
    std::atomic<bool> enabled{true};
    std::vector<bool> applied;
    std::unique_lock hold(lock);  // a registration is running
    std::thread first([&] {
        browser_registration_thread_main(lock, enabled, [&](bool on) { applied.push_back(on); });
    });
    enabled = false;  // changed again before the waiting thread got the lock
    std::thread second([&] {
        browser_registration_thread_main(lock, enabled, [&](bool on) { applied.push_back(on); });
    });
    hold.unlock();
    first.join();
    second.join();
    EXPECT_EQ(applied, (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace quillex::shell
