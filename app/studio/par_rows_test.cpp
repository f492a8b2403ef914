#include "app/studio/par_rows.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillex::studio {
namespace {

TEST(ParRows, EveryRowRunsOnceOnTheNamedWorkersOrTheCaller) {
    for (std::uint32_t rows : {1u, 3u, 7u, 64u, 1081u}) {
        std::vector<std::atomic<int>> counts(rows);
        std::mutex lock;
        std::set<std::string> names;
        par_rows(rows, 1920, [&](std::uint32_t y) {
            ++counts[y];
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            std::lock_guard guard(lock);
            names.insert(name);
        });
        for (std::uint32_t y = 0; y < rows; ++y) ASSERT_EQ(counts[y], 1) << rows << " " << y;
        for (const std::string& name : names)
            if (name.starts_with("studio-compose")) {
                EXPECT_NE(name, "studio-compose-0");
            }
    }
    // A small image stays on the calling thread.
    const auto caller = pthread_self();
    bool elsewhere = false;
    par_rows(64, 64, [&](std::uint32_t) { elsewhere |= !pthread_equal(pthread_self(), caller); });
    EXPECT_FALSE(elsewhere);
}

// A throwing row, on a worker or on the caller, fails the job after all
// rows ended, and the pool takes the next job as before.
TEST(ParRows, AFailingRowFailsTheJobAndThePoolGoesOn) {
    for (std::uint32_t bad : {0u, 1080u}) {
        std::atomic<std::uint32_t> ran{0};
        EXPECT_ANY_THROW(par_rows(1081, 1920, [&](std::uint32_t y) {
            if (y == bad) throw std::runtime_error("row failed");
            ++ran;
        })) << bad;
        EXPECT_LT(ran, 1081u) << bad;
    }
    std::atomic<std::uint32_t> ran{0};
    par_rows(1081, 1920, [&](std::uint32_t) { ++ran; });
    EXPECT_EQ(ran, 1081u);
}

}  // namespace
}  // namespace quillex::studio
