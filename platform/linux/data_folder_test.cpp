/*
 * Checks how the data folder is chosen from fixed sets of variables and how it is created on disk.
 * The first test compares computed paths and touches no files; the second works inside a temporary
 * folder and inspects the result with stat.
 */
#include "quillex/platform/data_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::platform {
namespace {

namespace fs = std::filesystem;

TEST(DataFolderTest, PathComesFromXdgDataHomeOrHome) {
    struct Case {
        std::map<std::string, std::string, std::less<>> env;
        std::string expected;  // empty: "unknown path"
    };
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/com.tevran.quillex"},
        {{{"XDG_DATA_HOME", "relative/data"}, {"HOME", "/home/u"}},
         "/home/u/.local/share/com.tevran.quillex"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.tevran.quillex"},
        {{{"HOME", "/home/u"}}, "/home/u/.local/share/com.tevran.quillex"},
        {{{"XDG_DATA_HOME", "/data"}}, "/data/com.tevran.quillex"},
        {{{"HOME", "home/u"}}, ""},
        {{{"HOME", ""}}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        auto path = data_folder_path(fixed_environment(c.env));
        if (c.expected.empty()) {
            // The streamed path is evaluated only if the assertion fails, which is when there is a
            // path to print.
            ASSERT_FALSE(path) << *path;
            EXPECT_EQ(path.error().text(), "unknown path");
        } else {
            ASSERT_TRUE(path) << c.expected;
            EXPECT_EQ(*path, fs::path(c.expected));
        }
    }
}

TEST(DataFolderTest, EnsureCreatesThePrivateFolderWithItsParents) {
    testing::ScopedTempDir dir;
    // This test has not made x or share, so the call has to create three levels.
    auto env = fixed_environment({{"XDG_DATA_HOME", (dir / "x/share").string()}});
    auto made = ensure_data_folder(env);
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_EQ(*made, dir / "x/share/com.tevran.quillex");
    struct stat st {};
    ASSERT_EQ(::stat(made->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Masking off the file type bits leaves 0700, no access for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(ensure_data_folder(env)) << "an existing folder is no error";

    dir.write("blocked/com.tevran.quillex", "a file in the way");
    auto blocked =
        ensure_data_folder(fixed_environment({{"XDG_DATA_HOME", (dir / "blocked").string()}}));
    ASSERT_FALSE(blocked);
    // mkdir reports EEXIST for the file in the way, and create_folders turns that into ENOTDIR.
    EXPECT_EQ(blocked.error().code, ENOTDIR);
    // With no variables set, the path step fails before a folder is made.
    EXPECT_FALSE(ensure_data_folder(fixed_environment({})));
}

}  // namespace
}  // namespace quillex::platform
