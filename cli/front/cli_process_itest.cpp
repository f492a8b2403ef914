// The built quillex-cli as a process: start of the app, reuse of a running
// one, exit statuses, and which bytes reach which stream.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/environment.hpp"
#include "quillex/platform/process.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/cli_ipc/frame.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using quillex::cli_testing::Outcome;

// Runs quillex-cli with `args`; standard input is /dev/null.
Outcome run_cli(const std::vector<std::string>& args) {
    quillex::platform::SpawnOptions options;
    // options.program is left unset here; the tests that need their own program or streams build
    // SpawnOptions themselves instead. The 20 s passed along bounds the run, so a tool that hangs
    // fails its test instead of stalling the suite.
    options.arguments = args;
    return quillex::cli_testing::run_quillex_cli(std::move(options), 20s);
}

// A PNG signature and the start of an IHDR chunk, NUL bytes included.
constexpr char png_text[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR-pattern";
// The length is passed because the text holds NULs: built from the pointer alone, the string would
// stop after the 8 signature bytes. sizeof counts 25 with the closing NUL, so 24 bytes remain.
const std::string png_bytes(png_text, sizeof png_text - 1);

// A stand-in app: answers the request named on its command line through
// response.json, as a freshly started app does, and leaves a mark.
constexpr std::string_view fake_app = R"sh(#!/bin/sh
[ "$1" = --background ] && [ "$2" = --cli-request ] || exit 3
dir="$XDG_DATA_HOME/com.tevran.quillex/cli/$3"
touch "$FAKE_APP_MARK"
case "$(cat "$dir/request.json")" in
  *'"command":"screenshot"'*) cp "$FAKE_PNG" "$dir/screenshot"; echo '{"status":"success","data":{"format":"png"}}' > "$dir/r.tmp" ;;
  *'"command":"monitors"'*) echo '{"status":"success","data":[{"id":1,"name":"Xvfb"}]}' > "$dir/r.tmp" ;;
  *) echo '{"status":"error","data":{"error":"not available in this build","code":"unsupported"}}' > "$dir/r.tmp" ;;
esac
mv "$dir/r.tmp" "$dir/response.json"
)sh";

// Gives each test a fresh directory tree and points the tool and the fake app at it through the
// environment, which child processes inherit.
class CliProcess : public ::testing::Test {
  protected:
    // The environment belongs to the whole test process and outlives the fixture. The overwrite
    // flag 1 is therefore needed: without it a later test would keep the paths of an earlier
    // test's directory.
    void SetUp() override {
        ::mkdir((dir / "run").c_str(), 0700);
        dir.write("app/quillex", fake_app);
        // The script is started as a program, so it needs the execute bit; the call replaces the
        // whole mode with 0700.
        fs::permissions(dir / "app/quillex", fs::perms::owner_all);
        dir.write("pattern.png", png_bytes);
        ::setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::setenv("FAKE_PNG", (dir / "pattern.png").c_str(), 1);
        ::setenv("FAKE_APP_MARK", (dir / "started").c_str(), 1);
        app = "--app=" + (dir / "app/quillex").string();
    }
    // A std::thread destroyed while still joinable ends the process, so a test that leaves early
    // must not leave the join undone.
    void TearDown() override {
        if (server.joinable()) server.join();
    }

    // The option goes in front of the subcommand, so {"monitors"} becomes
    // {"--app=<dir>/app/quillex", "monitors"}. The list is taken by value and the caller's copy
    // stays as it was.
    std::vector<std::string> with_app(std::vector<std::string> args) {
        args.insert(args.begin(), app);
        return args;
    }
    // Parent of the request folders, each named by the id that the fake app receives as its third
    // argument.
    fs::path cli_folder() const { return dir / "share/com.tevran.quillex/cli"; }

    quillex::platform::testing::ScopedTempDir dir;
    std::string app;
    std::thread server;
};

TEST_F(CliProcess, AScreenshotStartsTheAppAndWritesItsImage) {
    const Outcome run = run_cli(with_app({"screenshot", "--output", (dir / "shot.png").string()}));
    EXPECT_EQ(run.status, 0) << run.err;
    // The printed path is the resolved one, so the expectation resolves the temporary directory
    // too; it would differ if that directory were reached through a symbolic link. The refusal
    // further down quotes the path as it was given.
    EXPECT_EQ(run.out, fs::canonical(dir.path()).string() + "/shot.png\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.read("shot.png"), png_bytes);
    EXPECT_TRUE(fs::exists(dir / "started"));
    // Only the folder of the single request has to go. The parent must still exist, since is_empty
    // throws on a missing path.
    EXPECT_TRUE(fs::is_empty(cli_folder())) << "the request folder is gone";

    // The same output again is refused before the app is asked.
    fs::remove(dir / "started");
    // The mark was removed just before, so its absence afterwards proves that this second run did
    // not start the app.
    const Outcome again =
        run_cli(with_app({"--json", "screenshot", "--output", (dir / "shot.png").string()}));
    EXPECT_EQ(again.status, 6);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "{\"code\":\"invalid_arguments\",\"error\":\"" +
                             (dir / "shot.png").string() +
                             " already exists. Choose a new file.\"}\n");
    EXPECT_FALSE(fs::exists(dir / "started"));
    EXPECT_EQ(dir.read("shot.png"), png_bytes);
}

TEST_F(CliProcess, StreamedImagesAreTheOnlyOutput) {
    // "-" sends the image to standard output. Even with --json neither a path nor the answer's
    // data may be mixed in, as one extra byte would spoil the piped image.
    const Outcome run = run_cli(with_app({"--json", "screenshot", "--output", "-"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, png_bytes);
    EXPECT_EQ(run.err, "");
}

TEST_F(CliProcess, ExitStatusesFollowTheErrorCodes) {
    const Outcome json = run_cli(with_app({"--json", "monitors"}));
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, "[{\"id\":1,\"name\":\"Xvfb\"}]\n");

    // The fake app knows only screenshot and monitors; any other command gets its "unsupported"
    // answer, which the tool turns into status 10.
    const Outcome unsupported = run_cli(with_app({"gallery", "get", "x"}));
    EXPECT_EQ(unsupported.status, 10);
    EXPECT_EQ(unsupported.err, "quillex-cli: not available in this build\n");
    const Outcome unsupported_json = run_cli(with_app({"--json", "document", "capture"}));
    EXPECT_EQ(unsupported_json.status, 10);
    EXPECT_EQ(unsupported_json.out, "");
    EXPECT_EQ(unsupported_json.err,
              "{\"code\":\"unsupported\",\"error\":\"not available in this build\"}\n");

    // Here --app and its path are two arguments, unlike the joined form from with_app.
    const Outcome missing = run_cli({"--app", (dir / "nowhere").string(), "--json", "monitors"});
    EXPECT_EQ(missing.status, 5);
    EXPECT_EQ(
        missing.err,
        "{\"code\":\"app_unavailable\",\"error\":\"Quillex desktop executable is missing at " +
            (dir / "nowhere").string() + ". Use --app PATH to locate it.\"}\n");

    const Outcome parse = run_cli({"screenshot", "--bogus", "--json"});
    EXPECT_EQ(parse.status, 6);

    // 3000 bytes is over the limit of 2 KiB, 2048 bytes. Had the request reached the fake app, the
    // status would be 10 for unsupported, so 11 shows that the tool itself refused.
    dir.write("big.key", std::string(3000, 'k'));
    const Outcome large =
        run_cli(with_app({"ai", "set-key", "openai", "--key-file", (dir / "big.key").string()}));
    EXPECT_EQ(large.status, 11);
    EXPECT_EQ(large.err, "quillex-cli: The key file must be at most 2 KiB.\n");
}

// An image the request takes along that is a FIFO or a device is refused
// at once, before anything reaches the app, and never waited on or read.
TEST_F(CliProcess, AFifoOrADeviceAsAnAttachedImageIsRefusedAtOnce) {
    // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never
    // reaches an end; a tool that simply read the file would run into the 20 s limit.
    const fs::path fifo = dir / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& image : {fifo.string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(image);
        const Outcome refused = run_cli(with_app({"annotate", image}));
        // Status 1 also tells the refusal apart from the fake app's answer to annotate, which
        // would give 10.
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "quillex-cli: Choose a regular image file.\n");
    }
}

TEST_F(CliProcess, EndedBySignalTheToolLeavesNoRequestFolder) {
    // An app start that hands the request on and ends at once: the tool then
    // waits for the answer until it is stopped.
    dir.write("app/handover", "#!/bin/sh\nexit 0\n");
    fs::permissions(dir / "app/handover", fs::perms::owner_all);
    // Each round relies on the one before having emptied the folder: a leftover request would make
    // waiting() true before the new tool is ready.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        quillex::platform::SpawnOptions options;
        options.program = QUILLEX_PROGRAM_DIR "/quillex-cli";
        options.arguments = {"--app", (dir / "app/handover").string(), "--timeout", "60",
                             "monitors"};
        options.stdin_mode = quillex::platform::StdioMode::null;
        options.stdout_mode = quillex::platform::StdioMode::null;
        options.stderr_mode = quillex::platform::StdioMode::null;
        // spawn returns while the tool is still running, which the test needs in order to signal
        // it midway.
        auto tool = quillex::platform::spawn(options);
        ASSERT_TRUE(tool.has_value()) << tool.error().text();
        const auto waiting_since = std::chrono::steady_clock::now();
        auto waiting = [&] {
            // With the error code the iterator does not throw when the folder does not exist yet;
            // it compares equal to the end and the answer is simply false.
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(cli_folder(), ec))
                if (fs::exists(entry.path() / "request.json")) return true;
            return false;
        };
        while (!waiting() && std::chrono::steady_clock::now() - waiting_since < 20s)
            std::this_thread::sleep_for(10ms);
        // Signalling before the request exists would prove nothing about its removal, so the test
        // stops here if the polling ran out.
        ASSERT_TRUE(waiting()) << "no request folder while the tool waits";
        ASSERT_TRUE(tool->kill_group(signal).has_value());
        auto ended = tool->wait_for(20s);
        ASSERT_TRUE(ended.has_value()) << ended.error().text();
        // The tool must clean up and still die of the signal. For SIGTERM that means signaled with
        // 15, not a normal exit with a status such as 143.
        EXPECT_EQ(*ended, (quillex::platform::ChildExit{
                              quillex::platform::ChildExit::Kind::signaled, signal}))
            << "ended as the signal ends a program";
        EXPECT_TRUE(fs::is_empty(cli_folder())) << "signal " << signal;
    }
}

TEST_F(CliProcess, AResultThatCannotBeWrittenIsAFailure) {
    // Standard output on a full device: the printed result, the JSON form
    // and the help text alike fail with the system's message, exit 1.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {with_app({"monitors"}), "quillex-cli: No space left on device (os error 28)\n"},
        {with_app({"--json", "monitors"}),
         "{\"code\":\"failure\",\"error\":\"No space left on device (os error 28)\"}\n"},
        {{"--help"}, "quillex-cli: No space left on device (os error 28)\n"},
    };
    for (const Case& c : cases) {
        quillex::platform::SpawnOptions options;
        options.program = "/bin/sh";
        // With sh -c the first argument after the script becomes $0, here the tool, and the rest
        // become "$@". exec replaces the shell, so the exit seen is the tool's own. Writes to
        // /dev/full fail with ENOSPC, number 28 on Linux.
        options.arguments = {"-c", "exec \"$0\" \"$@\" > /dev/full",
                             QUILLEX_PROGRAM_DIR "/quillex-cli"};
        options.arguments.insert(options.arguments.end(), c.args.begin(), c.args.end());
        auto run = quillex::platform::run_captured(options, 20s);
        ASSERT_TRUE(run.has_value()) << run.error().text();
        EXPECT_EQ(run->exit,
                  (quillex::platform::ChildExit{quillex::platform::ChildExit::Kind::exited, 1}))
            << c.args.back();
        EXPECT_EQ(run->err, c.err) << c.args.back();
    }
}

TEST_F(CliProcess, ARunningAppIsReusedOverItsSocket) {
    auto path = quillex::cli_ipc::endpoint_path(quillex::platform::process_environment(),
                                                ::getuid(), dir / "share/com.tevran.quillex", true);
    ASSERT_TRUE(path.has_value());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path->c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the tool does, so its connection is queued even if the thread has
    // not reached accept yet.
    ASSERT_EQ(::listen(listener, 4), 0);
    std::string request;
    server = std::thread([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        // The frame carries the name of the request folder, the counterpart of the fake app's
        // third argument. The 10 s deadline falls within the tool's own 20 s limit.
        auto name = quillex::cli_ipc::read_frame(fd, 1, 64, std::chrono::steady_clock::now() + 10s);
        if (name) {
            request = dir.read(("share/com.tevran.quillex/cli/" + *name + "/request.json"));
            (void)quillex::cli_ipc::write_exact(
                fd,
                quillex::cli_ipc::encode_frame(R"({"status":"success","data":{"monitors":2}})"));
        }
        ::close(fd);
    });
    const Outcome run = run_cli(with_app({"monitors"}));
    // The thread writes request, so it has to be joined before the string is compared below.
    server.join();
    ::close(listener);
    EXPECT_EQ(run.status, 0) << run.err;
    // Without --json an object is printed indented by two spaces, whereas the --json run of
    // monitors above stays on one line.
    EXPECT_EQ(run.out, "{\n  \"monitors\": 2\n}\n");
    EXPECT_EQ(request, R"({"command":"monitors"})");
    EXPECT_FALSE(fs::exists(dir / "started")) << "no second app was started";
}

TEST_F(CliProcess, McpSessionOverStandardStreams) {
    // Standard input is /dev/null here: the session ends at once, cleanly.
    const Outcome run = run_cli(with_app({"mcp"}));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

}  // namespace
