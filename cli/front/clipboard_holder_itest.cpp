// The program that holds what quillex-cli puts on the clipboard: it answers
// once it owns the clipboard, serves the content to other programs after the
// tool is gone, and ends when another program takes the clipboard.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace platform = quillex::platform;
using namespace std::chrono_literals;

// Runs a program to its end and captures its output. A failed run is recorded as a test failure
// and yields a default result, so callers can use the output without checking.
platform::CapturedRun run(const fs::path& program, std::vector<std::string> args,
                          std::string_view input = {}) {
    platform::SpawnOptions options;
    options.program = program;
    options.arguments = std::move(args);
    options.stdin_mode = platform::StdioMode::pipe;
    options.stdout_mode = platform::StdioMode::pipe;
    options.stderr_mode = platform::StdioMode::pipe;
    auto done = platform::run_captured(std::move(options), 30s, input);
    EXPECT_TRUE(done.has_value());
    return done ? *done : platform::CapturedRun{};
}

std::string clipboard(const std::string& format) {
    return run(QUILLEX_GUI_PROBE, {"clipboard-read", format}).out;
}

class ClipboardHolder : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the test desktop";
    }
    // Starts the holder as the tool does: its answer line, while it runs on.
    std::string hold(std::string_view mode, std::string_view content) {
        platform::SpawnOptions options;
        options.program = fs::path(QUILLEX_PROGRAM_DIR) / "quillex-clipboard";
        options.arguments = {std::string(mode)};
        options.stdin_mode = platform::StdioMode::pipe;
        options.stdout_mode = platform::StdioMode::pipe;
        options.stderr_mode = platform::StdioMode::null;
        auto child = platform::spawn(options);
        EXPECT_TRUE(child.has_value());
        if (!child) return {};
        (void)platform::write_all(child->stdin_pipe().get(), content);
        // Assigning an empty descriptor closes the pipe, which is how the holder learns that the
        // content has ended.
        child->stdin_pipe() = platform::UniqueFd();
        auto answer = platform::read_all(child->stdout_pipe().get(), 4096);
        // The fixture keeps one child at a time, so a second hold() replaces the first. A test
        // that still needs the earlier process moves it out of holder_ beforehand.
        holder_ = std::move(*child);
        return answer.value_or("");
    }
    std::optional<platform::Child> holder_;
    quillex::platform::testing::ScopedTempDir dir;
};

TEST_F(ClipboardHolder, ServesAFileListUntilAnotherProgramTakesTheClipboard) {
    dir.write("take one.mp4", "x");
    const fs::path file = dir / "take one.mp4";
    // The entry ends in NUL, as copy_files_to_clipboard writes it, so the space in the name needs
    // no quoting.
    EXPECT_EQ(hold("files", file.string() + std::string(1, '\0')), "ok\n");
    // As a URI list the space becomes %20 and the line ends in CR LF. The folder is compared in
    // its canonical form.
    EXPECT_EQ(clipboard("text/uri-list"),
              "file://" + fs::canonical(dir.path()).string() + "/take%20one.mp4\r\n");
    // Another owner: the holder lets go and ends.
    ASSERT_EQ(hold("image", std::string("\x89PNG\r\n\x1a\n", 8)), "ok\n");
    // The new owner holds an image, so an empty read of the list format shows that the old content
    // is gone.
    EXPECT_TRUE(clipboard("text/uri-list").empty());
}

TEST_F(ClipboardHolder, EndsOnceAnotherOwnerTakesOver) {
    // The payload is the eight-byte PNG signature alone, which is enough for the holder to accept
    // it as an image.
    ASSERT_EQ(hold("image", std::string("\x89PNG\r\n\x1a\n", 8)), "ok\n");
    platform::Child first = std::move(*holder_);
    // Four extra bytes make this payload differ from the first, so the final read tells which
    // holder is serving.
    ASSERT_EQ(hold("image", std::string("\x89PNG\r\n\x1a\nmore", 12)), "ok\n");
    auto ended = first.wait_for(20s);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->kind, platform::ChildExit::Kind::exited);
    EXPECT_EQ(clipboard("image/png"), std::string("\x89PNG\r\n\x1a\nmore", 12));
}

TEST_F(ClipboardHolder, RefusesWhatCannotBeOffered) {
    // The answer is compared character for character, with the "error: " prefix that
    // hand_to_holder strips before passing the text on.
    const std::string refused =
        "error: The image or the text that was about the be transferred to/from the clipboard "
        "could not be converted to the appropriate format.\n";
    EXPECT_EQ(hold("files", (dir / "missing.mp4").string() + std::string(1, '\0')), refused);
    EXPECT_EQ(hold("image", "not a png"), refused);
}

}  // namespace
