/*
 * Tests the caller check and the message cut directly, and whole bridge runs through pipes. The
 * fixture points the environment and the bridge's own path into a temporary folder, so the mailbox
 * and the app's place lie there. Its run() writes the input, calls run_bridge on the test's
 * thread, then collects the reply frames and the diagnostics text for the test to compare. Most
 * runs also check the mailbox, which has to be empty however the job ended.
 */
#include "bridge/bridge.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "bridge/bridge_testing.hpp"
#include "shared/file_names/testing_folder.hpp"

namespace quillex::bridge {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::chrono_literals;

const std::string extension_id(document_contract::kCompanionExtensionId);

TEST(OriginCheck, AcceptsOnlyTheCompanionExtension) {
    using Args = std::vector<std::string>;
    // The second case shows that "--parent-window" is dropped before positions are counted and
    // that arguments after the id do not matter.
    const Args accepted[] = {
        {"/home/u/.mozilla/native-messaging-hosts/com.tevran.quillex.json", extension_id},
        {"--parent-window=7", "/m.json", extension_id, "more"},
    };
    for (const Args& a : accepted) EXPECT_TRUE(is_accepted_caller(a)) << a[0];
    std::string one_off = extension_id;
    // The changed ids are refused only because they differ from the real one, so a new id ending
    // in "n" would need another letter here.
    one_off.back() = 'n';
    std::string upper = extension_id;
    upper[0] = 'C';
    // The id alone is refused because it has to come second, after the manifest path.
    const Args refused[] = {
        {},
        {"--parent-window=1"},
        {extension_id},
        {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/", "--parent-window=1"},
        {"chrome-extension://"},
        {"/m.json", one_off},
        {"/m.json", upper},
    };
    for (const Args& a : refused)
        EXPECT_FALSE(is_accepted_caller(a)) << (a.empty() ? "(none)" : a.back());
}

// Each character here is two bytes, so 1000 of the 1500 take 2000 bytes; a cut by bytes would keep
// half as many.
TEST(CutMessage, KeepsTheFirstThousandCharacters) {
    std::string long_text;
    for (int i = 0; i < 1500; ++i) long_text += "\xc3\xa9";
    EXPECT_EQ(cut_message(long_text), long_text.substr(0, 2000));
    EXPECT_EQ(cut_message("short"), "short");
}

struct Pipe {
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_end = platform::UniqueFd(fds[0]);
        write_end = platform::UniqueFd(fds[1]);
    }
    // Closes its own write end first; while that is open, the read would wait forever instead of
    // meeting the end. The pipe cannot be written to afterwards.
    std::string drain() {
        write_end = platform::UniqueFd();
        std::string out;
        char buffer[4096];
        for (ssize_t n; (n = ::read(read_end.get(), buffer, sizeof buffer)) > 0;)
            out.append(buffer, n);
        return out;
    }
    platform::UniqueFd read_end, write_end;
};

// The replies' JSON texts, frame by frame.
std::vector<std::string> replies_of(const std::string& bytes) {
    std::vector<std::string> out;
    // The length is little-endian, so the bytes are taken from the last to the first: 02 00 00 00
    // gives 2, and the next frame starts 6 bytes on. A length past the end gives what is left and
    // ends the loop.
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        std::uint32_t n = 0;
        for (int k = 3; k >= 0; --k) n = (n << 8) | static_cast<unsigned char>(bytes[at + k]);
        out.push_back(bytes.substr(at + 4, n));
        at += 4 + n;
    }
    return out;
}

class RunBridgeTest : public ::testing::Test {
  protected:
    RunBridgeTest() {
        fs::create_directories(programs);
        // Names not listed here read as unset, so nothing from the real environment reaches a run.
        io.environment = [this](std::string_view name) -> std::optional<std::string> {
            if (name == "XDG_DATA_HOME") return folder.path().string();
            if (name == "HOME") return folder.path().string();
            if (name == "XDG_RUNTIME_DIR") return (folder.path() / "runtime").string();
            return std::nullopt;
        };
        fs::create_directories(folder.path() / "runtime");
        io.own_executable = [this]() -> platform::IoResult<fs::path> {
            return programs / "quillex-bridge";
        };
    }
    // Runs the bridge on `input`; with `keep_open` the input stays open
    // until the run ends.
    int run(const std::vector<std::string>& arguments, const std::string& input,
            bool keep_open = false) {
        in = Pipe();
        // New pipes for each run, since the last run's were closed by draining.
        out = Pipe();
        err = Pipe();
        ::write(in.write_end.get(), input.data(), input.size());
        // The input was written whole before anything reads it, so it has to fit in the pipe's
        // buffer. Closing the write end is what the bridge sees as the end of input.
        if (!keep_open) in.write_end = platform::UniqueFd();
        io.input = in.read_end.get();
        io.output = out.write_end.get();
        io.error = err.write_end.get();
        const int status = run_bridge(arguments, io);
        // With `keep_open` a reader thread may still be waiting on this pipe; closing it now lets
        // that read end.
        in.write_end = platform::UniqueFd();
        replies = replies_of(out.drain());
        diagnostics = err.drain();
        return status;
    }
    std::vector<std::string> accepted_caller() const { return {"/m.json", extension_id}; }
    fs::path mailbox() const { return folder.path() / "com.tevran.quillex/cli"; }

    // Declared before `programs`, whose initializer uses it.
    file_names::testing::TestFolder folder;
    fs::path programs = folder.path() / "programs";
    BridgeIo io;
    Pipe in, out, err;
    std::vector<std::string> replies;
    std::string diagnostics;
};

TEST_F(RunBridgeTest, VersionAlone) {
    EXPECT_EQ(run({"--version"}, ""), 0);
    EXPECT_EQ(diagnostics, "");
    // The first four letters of the text are read as a huge length, so the rest of the line comes
    // back as a single clipped frame.
    EXPECT_EQ(replies.size(), 1u);  // the version line, read as a "frame"
    // With a second argument "--version" is no longer special and goes through the caller check,
    // which refuses it.
    EXPECT_EQ(run_bridge(std::vector<std::string>{"--version", "x"}, io), 2);
}

TEST_F(RunBridgeTest, RefusedCallerExitsTwoWithoutReadingInput) {
    EXPECT_EQ(run({"/m.json"}, "unread", true), 2);
    EXPECT_EQ(
        replies,
        (std::vector<std::string>{
            R"({"type":"error","job":null,"code":"origin","message":"This extension may not use quillex."})"}));
    EXPECT_EQ(diagnostics, "quillex-bridge: This extension may not use quillex.\n");
    // The bytes are still in the pipe because the reader thread starts only after the caller is
    // accepted.
    EXPECT_EQ(in.drain(), "unread");
}

TEST_F(RunBridgeTest, ClosedInputExitsZero) {
    EXPECT_EQ(run(accepted_caller(), ""), 0);
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(diagnostics, "");
    // Ended in the middle of a job: the job goes, quietly.
    EXPECT_EQ(run(accepted_caller(), frame(hello()) + frame(begin()) + frame(section(1, 0))), 0);
    // One reply each to hello, begin and section, and no error after them; index 1 is the answer
    // to begin, whose seq is 0.
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[1], fmt::format(R"({{"type":"ack","job":"{}","seq":0}})", job_id));
    EXPECT_EQ(diagnostics, "");
    EXPECT_TRUE(fs::is_empty(mailbox()));
}

TEST_F(RunBridgeTest, FailuresReplyOnceAndExitOne) {
    // The third input's length bytes are 0x02000001, or 33554433, one more than 32 MiB, and are
    // refused with no body behind them. The last input stops after the four length bytes and one
    // of the two body bytes. The job is null in a reply until a begin has named it.
    const struct {
        std::string input;
        std::string reply;
        std::string line;
    } cases[] = {
        {frame(""),
         R"({"type":"error","job":null,"code":"bad_message","message":"EOF while parsing a value at line 1 column 0"})",
         "quillex-bridge: job failed (BadMessage)\n"},
        // 16 bytes: the string it is read into grows to more than that.
        {frame(R"({"type":"hello"})"),
         R"({"type":"error","job":null,"code":"bad_message","message":"missing field `v`"})",
         "quillex-bridge: job failed (BadMessage)\n"},
        {frame(hello()) + std::string("\x01\x00\x00\x02", 4),
         R"({"type":"error","job":null,"code":"too_large","message":"Message exceeds 32 MiB."})",
         "quillex-bridge: job failed (TooLarge)\n"},
        {frame(hello()) + frame(begin()) + frame("{}").substr(0, 5),
         fmt::format(
             R"({{"type":"error","job":"{}","code":"bad_message","message":"The input ended inside a message."}})",
             job_id),
         "quillex-bridge: job failed (BadMessage)\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(accepted_caller(), c.input), 1);
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(replies.back(), c.reply);
        EXPECT_EQ(diagnostics, c.line);
    }
    EXPECT_TRUE(fs::is_empty(mailbox()));
}

TEST_F(RunBridgeTest, NoMessageInTimeRemovesTheJob) {
    // The input stays open, so only this wait can end the run; the default is two minutes.
    io.message_wait = 1500ms;
    EXPECT_EQ(run(accepted_caller(), frame(hello()) + frame(begin()), true), 1);
    EXPECT_EQ(
        replies.back(),
        fmt::format(
            R"({{"type":"error","job":"{}","code":"timeout","message":"No message arrived in time."}})",
            job_id));
    EXPECT_EQ(diagnostics, "quillex-bridge: job failed (Timeout)\n");
    EXPECT_TRUE(fs::is_empty(mailbox()));
}

TEST_F(RunBridgeTest, HandsTheCommittedJobToTheApp) {
    // Sequence numbers run on through the job from begin's 0 to the commit's 3, and the commit
    // states the one tile sent.
    const std::string job = frame(hello()) + frame(begin()) + frame(section(1, 0)) +
                            frame(tile(2, 0, b64(png(800, 600)))) + frame(commit(3, 1));
    // No app beside the bridge.
    EXPECT_EQ(run(accepted_caller(), job), 1);
    EXPECT_EQ(
        replies.front(),
        R"({"type":"hello","v":1,"host":"0.4.3","app":"missing","maxMessageBytes":33554432,"maxJobBytes":1073741824})");
    // Only the start of the message is compared, since it ends in a path inside the temporary
    // folder.
    EXPECT_NE(replies.back().find(
                  R"("code":"app_missing","message":"Quillex desktop executable is missing at )"),
              std::string::npos)
        << replies.back();
    EXPECT_TRUE(fs::is_empty(mailbox()));

    // An app that accepts whatever it is given.
    file_names::testing::write_text(programs / "quillex", "#!/bin/sh\n");
    // The file has to be there and executable to be found, but is not run: start_app below stands
    // in for it.
    fs::permissions(programs / "quillex", fs::perms::owner_all);
    // The hand-off has an environment of its own, which would otherwise not point at the test's
    // folder.
    io.hand_off.environment = io.environment;
    // Plays the app: finds the request folder by the name in the third argument, checks that the
    // tile was stored, and leaves the answer before returning, so it is already there when the
    // bridge looks.
    io.hand_off.start_app = [this](const platform::SpawnOptions& spawn) -> platform::IoResult<int> {
        const fs::path request = mailbox() / spawn.arguments.at(2);
        EXPECT_TRUE(fs::exists(request / "job/s000/t00000.png"));
        file_names::testing::write_text(
            request / "response.json",
            R"({"status":"success","data":{"documentId":"00112233445566778899aabbccddeeff","state":"accepted"}})");
        return 4242;
    };
    // No exit status is ever given, so the run can succeed only through the response file.
    io.hand_off.poll_app = [](int) -> platform::IoResult<std::optional<std::uint32_t>> {
        return std::nullopt;
    };
    EXPECT_EQ(run(accepted_caller(), job), 0);
    EXPECT_EQ(
        replies.back(),
        fmt::format(
            R"({{"type":"accepted","job":"{}","documentId":"00112233445566778899aabbccddeeff"}})",
            job_id));
    EXPECT_EQ(diagnostics, "");
    EXPECT_TRUE(fs::is_empty(mailbox()));
}

}  // namespace
}  // namespace quillex::bridge
