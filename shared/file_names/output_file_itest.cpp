// Several processes reserving output names in one data folder at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "shared/file_names/output_file.hpp"
#include "shared/file_names/testing_folder.hpp"

namespace quillex::file_names {
namespace {

namespace fs = std::filesystem;

// Two children make 600 reservations in all, so the numbers 1 to 600 must each be used once.
constexpr int kPerProcess = 300;

// Child side: stage and reserve kPerProcess outputs; exit status 0 when all worked.
int reserve_many(const fs::path& data, const fs::path& out, int process) {
    const FileNameRequest request{"shot {counter}", "", "png", "", 0, 0};
    for (int i = 0; i < kPerProcess; ++i) {
        // Both children stage in the same folder; the process number keeps their files apart.
        const fs::path staged =
            out / (".stage-" + std::to_string(process) + "-" + std::to_string(i));
        testing::write_text(staged, std::to_string(process));
        if (!reserve_output_file(data, StagedFile{staged, false, std::nullopt}, out,
                                 LocalDateTime{}, request, {}))
            return 1;
    }
    return 0;
}

TEST(FileCounterAcrossProcesses, NoTwoReservationsGetTheSameName) {
    testing::TestFolder folder;
    const fs::path data = folder / "data";
    const fs::path out = folder / "out";
    fs::create_directories(out);

    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        // _exit ends the child without running the destructors and exit handlers it inherited from
        // the test process.
        if (children[p] == 0) ::_exit(reserve_many(data, out, p));
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit status has a meaning only if the child ended normally and not by a signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(out))
        names.insert(entry.path().filename().string());
    // The exact count also shows that no staged file was left behind.
    ASSERT_EQ(names.size(), 2u * kPerProcess);
    // Had two processes read the same counter value, one output would be called "shot N-1.png" and
    // a later number would be absent.
    for (int n = 1; n <= 2 * kPerProcess; ++n)
        EXPECT_TRUE(names.contains("shot " + std::to_string(n) + ".png")) << n;
    EXPECT_EQ(testing::read_text(data / kFileCounterName), std::to_string(2 * kPerProcess));
}

}  // namespace
}  // namespace quillex::file_names
