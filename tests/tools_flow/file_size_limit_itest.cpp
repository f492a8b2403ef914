// Under a file-size limit (`ulimit -f`, RLIMIT_FSIZE) a write past it
// raises SIGXFSZ, which ends a program by default with a partial file left
// behind. Every program ignores it, so the write fails with EFBIG and is
// reported, and the partial file goes as on any other failed write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "shared/document_contract/document_contract.hpp"
#include "shared/image/image.hpp"
#include "tests/flow_support/cli_flow.hpp"

namespace quillex {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Far below any picture of the whole screen: a PNG of 1920×1080 black
// pixels alone takes some 6 KB, since deflate packs at most about 1000 to 1.
constexpr std::uint64_t kLimit = 4096;

// The signals a process ignores, from /proc/<pid>/status.
std::uint64_t ignored_signals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("SigIgn:")) return std::stoull(line.substr(7), nullptr, 16);
    }
    return 0;
}

bool ignores_file_size_signal(pid_t pid) {
    return (ignored_signals(pid) & (std::uint64_t{1} << (SIGXFSZ - 1))) != 0;
}

std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".quillex-")) names.push_back(name);
    }
    return names;
}

using FileSizeLimit = testing::CliFlow;

// The app started under the limit: its capture does not fit, the tool says
// why, the app serves on and no staged file stays in the image folder.
TEST_F(FileSizeLimit, TheAppReportsACaptureThatDoesNotFitAndRunsOn) {
    const cli_testing::Outcome shot = run_cli_limited(kLimit, {"screenshot"});
    EXPECT_EQ(shot.status, 1) << shot.out << shot.err;
    EXPECT_NE(shot.err.find("File too large"), std::string::npos) << shot.err;
    const auto pid = app_pid();
    ASSERT_TRUE(pid.has_value()) << "the app ended";
    EXPECT_TRUE(ignores_file_size_signal(*pid));
    EXPECT_EQ(leftovers(dir.path() / "home/Pictures/Quillex"), std::vector<std::string>{});
    const json::Value monitors = answer({"monitors"});
    EXPECT_TRUE(monitors.is_object() || monitors.is_array()) << json::write_compact(monitors);
    EXPECT_EQ(app_pid(), pid);
}

// A file the tool writes itself does not fit: the same from quillex-cli
// and the sibling it becomes for local image edits.
TEST_F(FileSizeLimit, TheToolReportsAnOutputThatDoesNotFit) {
    // Noise: its PNG is far larger than the limit.
    image::Image noise{200, 200, 800, std::vector<std::uint8_t>(800 * 200)};
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : noise.pixels) {
        state = state * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    auto png = image::encode_png(image::view_of(noise));
    ASSERT_TRUE(png.has_value());
    dir.write("noise.png", std::string(png->begin(), png->end()));
    const cli_testing::Outcome edited = run_cli_limited(
        kLimit, {"edit", (dir.path() / "noise.png").string(), "-o", "out/edited.png"});
    EXPECT_EQ(edited.status, 1) << edited.out << edited.err;
    EXPECT_NE(edited.err.find("File too large"), std::string::npos) << edited.err;
    EXPECT_FALSE(fs::exists(dir.path() / "out/edited.png"));
    EXPECT_EQ(leftovers(dir.path() / "out"), std::vector<std::string>{});
}

// The other programs and the workers, each while it waits for its input.
TEST(FileSizeSignal, EveryProgramIgnoresIt) {
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"quillex-cli", {"mcp"}},
        {"quillex-cli-images", {"mcp"}},
        {"quillex-bridge", {"/dev/null", std::string(document_contract::kCompanionExtensionId)}},
        {"quillex-pdf-render-worker", {}},
        {"quillex-clipboard", {"image"}},
    };
    for (const Case& c : cases) {
        platform::SpawnOptions options;
        options.program = fs::path(QUILLEX_PROGRAM_DIR) / c.program;
        options.arguments = c.arguments;
        options.stdin_mode = platform::StdioMode::pipe;
        options.stdout_mode = platform::StdioMode::null;
        options.stderr_mode = platform::StdioMode::null;
        auto child = platform::spawn(options);
        ASSERT_TRUE(child.has_value()) << c.program;
        EXPECT_TRUE(platform::testing::wait_until(
            [&] { return ignores_file_size_signal(child->pid()); }, 20s))
            << c.program;
        child->stdin_pipe() = platform::UniqueFd();
        EXPECT_TRUE(child->wait_for(20s).has_value()) << c.program;
    }
}

}  // namespace
}  // namespace quillex
