/*
 * Exercises HeldFolders with real folders in a temporary directory, using open_here to see whether
 * a folder is still open. Closing happens on the closer thread, so a release caused by time or by
 * the limit is awaited with wait_until, while one caused by destruction can be checked straight
 * away.
 */
#include "app/cli_server/held_folders.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/cli_server/cli_server_test_fixture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"

namespace quillex::cli_server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::wait_until;
using testing::open_here;

class HeldFolderTest : public ::testing::Test {
  protected:
    fs::path folder(const std::string& name) {
        const fs::path path = dir.path() / name;
        fs::create_directory(path);
        return path;
    }
    // A failed open gives an empty UniqueFd, which hold() ignores, so a later check that the
    // folder is open would fail.
    static platform::UniqueFd opened(const fs::path& path) {
        return platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    platform::testing::ScopedTempDir dir;
};

TEST_F(HeldFolderTest, KeepsAFolderOpenThroughItsRemovalAndThenLetsGo) {
    // Long enough that a busy machine still looks before it has passed.
    HeldFolders held(3s);
    const fs::path path = folder("request");
    held.hold(opened(path));
    EXPECT_TRUE(open_here(path));
    // The client removes it meanwhile: the folder goes, the hold stays.
    ASSERT_EQ(::rmdir(path.c_str()), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(open_here(path));
    EXPECT_TRUE(wait_until([&] { return !open_here(path); }, 30s));
    // The closer takes an entry off the queue before closing it, so once the folder is closed the
    // count is already 0.
    EXPECT_EQ(held.held(), 0u);
}

TEST_F(HeldFolderTest, PastTheMostHeldTheOldestGoesAtOnce) {
    // With an hour's linger, only the limit can release anything here: the third hold makes 3
    // entries against a limit of 2, and the front one goes.
    HeldFolders held(1h, 2);
    const fs::path first = folder("a"), second = folder("b"), third = folder("c");
    held.hold(opened(first));
    held.hold(opened(second));
    held.hold(opened(third));
    EXPECT_TRUE(wait_until([&] { return !open_here(first); }));
    EXPECT_EQ(held.held(), 2u);
    EXPECT_TRUE(open_here(second));
    EXPECT_TRUE(open_here(third));
}

TEST_F(HeldFolderTest, EndingLetsGoOfEveryFolderAndAnEmptyHandIsNoFolder) {
    const fs::path first = folder("a"), second = folder("b");
    auto held = std::make_unique<HeldFolders>(1h);
    held->hold(platform::UniqueFd());
    EXPECT_EQ(held->held(), 0u);
    held->hold(opened(first));
    held->hold(opened(second));
    EXPECT_EQ(held->held(), 2u);
    // The destructor joins the closer, which empties the queue before it returns, so no waiting is
    // needed below.
    held.reset();
    EXPECT_FALSE(open_here(first));
    EXPECT_FALSE(open_here(second));
}

}  // namespace
}  // namespace quillex::cli_server
