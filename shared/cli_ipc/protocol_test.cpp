/*
 * Exercises the command-line protocol from response text down to descriptors, without a running
 * app. Outcomes go through the writer and the reader and must come back equal, while malformed
 * answers must give exact error texts. Endpoint names, socket folders and request folders are
 * checked against the real file system, including owners and permission bits. The frame tests
 * share a fixture holding a connected socket pair: bytes or a descriptor go in at one end and
 * read_frame takes them out at the other before a deadline. The last test checks which kinds of
 * descriptor count as stream output.
 */
#include "shared/cli_ipc/protocol.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "platform/testing/fake_random.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/cli_ipc/client.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/cli_ipc/frame.hpp"

namespace quillex::cli_ipc {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

// "width" is put in first, yet "appName" is expected first: the written order does not follow the
// order of insertion.
TEST(CliResponse, WrittenForms) {
    json::Object data;
    data["width"] = 3;
    data["appName"] = "x";
    EXPECT_EQ(write_cli_response(json::Value(data)),
              R"({"status":"success","data":{"appName":"x","width":3}})");
    EXPECT_EQ(write_cli_response(json::Value(nullptr)), R"({"status":"success","data":null})");
    // A plain failure carries only its message, whereas the unsupported outcome below also has a
    // "code" key.
    EXPECT_EQ(
        write_cli_response(std::unexpected(CliError{"GIF export failed.", CliErrorCode::failure})),
        R"({"status":"error","data":{"error":"GIF export failed."}})");
    EXPECT_EQ(
        write_cli_response(not_available()),
        R"({"status":"error","data":{"error":"not available in this build","code":"unsupported"}})");
}

TEST(CliResponse, ReadBackByClients) {
    // The `failure` entry covers the default: its code is left out on writing and has to come back
    // from the key's absence. The quoted message checks that escaping survives the round trip.
    const CliOutcome outcomes[] = {
        json::Value(json::Array{1, "a"}),
        std::unexpected(CliError{"x \"quoted\"", CliErrorCode::failure}),
        std::unexpected(CliError{"big", CliErrorCode::too_large}),
        std::unexpected(CliError{"gone", CliErrorCode::app_unavailable}),
    };
    for (const CliOutcome& outcome : outcomes) {
        auto read = parse_cli_response(write_cli_response(outcome));
        ASSERT_TRUE(read) << read.error().text;
        EXPECT_EQ(*read, outcome);
    }
    // An unknown code name makes the whole answer unusable instead of falling back to `failure`,
    // which is kept for a missing code.
    EXPECT_EQ(parse_cli_response(R"({"status":"error","data":{"error":"e","code":"bogus"}})")
                  .error()
                  .text,
              "invalid value: string \"bogus\", expected a CLI error code");
    EXPECT_EQ(parse_cli_response(R"({"data":1})").error().text, "missing field `status`");
    EXPECT_FALSE(parse_cli_response("{"));
}

// The read answer in one line: "data: ...", "error <code>: ...",
// "unreadable: <the reader's text>" or "data refused: <its reader's text>".
std::string read_back(std::string_view text) {
    // Two results are nested here. The outer one says whether the bytes were an answer at all, the
    // inner one whether that answer was a success, so `**read` is reached only after both were
    // tested.
    auto read = parse_cli_response(text);
    if (!read)
        return (read.error().in_data ? "data refused: " : "unreadable: ") + read.error().text;
    if (*read) return "data: " + json::write_compact(**read);
    return "error " + std::string(error_code_name(read->error().code)) + ": " +
           read->error().message;
}

TEST(CliResponse, ReadOnlyWhenItSaysOneThing) {
    // Columns count from 1 and point at the closing quote of the repeated key. In the first case
    // the text up to the comma after the data takes 44 characters and the second "status" fills
    // columns 45 to 52, hence column 52.
    const std::pair<std::string_view, std::string_view> cases[] = {
        // A later "status" must not turn an error into a success.
        {R"({"status":"error","data":{"error":"denied"},"status":"success"})",
         "unreadable: duplicate field `status` at line 1 column 52"},
        {R"({"status":"success","data":1,"data":2})",
         "unreadable: duplicate field `data` at line 1 column 35"},
        {R"({"status":"error","data":{"error":"a","error":"b"}})",
         "unreadable: duplicate field `error` at line 1 column 45"},
        // A success whose data repeats a key reads as an answer; its data is
        // refused by the reader of the data.
        {R"({"status":"success","data":{"id":"a","id":"b"}})",
         "data refused: duplicate field `id` at line 1 column 41"},
        {R"({"data":[{"x":{"y":1,"y":2}}],"status":"success"})",
         "data refused: duplicate field `y` at line 1 column 24"},
        {R"(["success",{"id":1,"id":1}])",
         "data refused: duplicate field `id` at line 1 column 23"},
        // Beside a repeat in the data, one outside it, or a repeat in an error's data.
        {R"({"status":"success","data":{"id":1,"id":2},"more":{"k":1,"k":1}})",
         "unreadable: duplicate field `id` at line 1 column 39"},
        {R"({"status":"success","data":{"id":1,"id":2},"status":"success"})",
         "unreadable: duplicate field `id` at line 1 column 39"},
        {R"({"status":"error","data":{"error":"a","x":1,"x":2}})",
         "unreadable: duplicate field `x` at line 1 column 47"},
        // The pair form: status, then data.
        {R"(["success",{"width":3}])", R"(data: {"width":3})"},
        {R"(["error",{"error":"gone","code":"cancelled"}])", "error cancelled: gone"},
        {R"(["success"])",
         "unreadable: invalid length 1, expected struct CliResponse with 2 elements"},
        {R"(["success",1,2])",
         "unreadable: invalid length 3, expected struct CliResponse with 2 elements"},
        {R"([1,null])", "unreadable: invalid type: integer `1`, expected a string"},
        {R"("success")",
         "unreadable: invalid type: string \"success\", expected struct CliResponse"},
        {R"({"status":"success"})", "unreadable: missing field `data`"},
        // Data before status, and keys the reader does not know.
        {R"({"data":{"error":"e","extra":1},"extra":[],"status":"error"})", "error failure: e"},
    };
    // The input is printed on a mismatch, since the cases share this one line.
    for (const auto& [text, read] : cases) EXPECT_EQ(read_back(text), read) << text;
}

TEST(CliErrorCode, NumbersAreExitStatuses) {
    const std::pair<std::string_view, int> codes[] = {
        {"failure", 1},           {"cancelled", 2},         {"permission_denied", 3},
        {"app_unavailable", 5},   {"invalid_arguments", 6}, {"restricted", 7},
        {"password_required", 8}, {"wrong_password", 9},    {"unsupported", 10},
        {"too_large", 11},
    };
    // Both directions are checked for each name, so a code added to only one of the two mappings
    // would show up here.
    for (const auto& [name, number] : codes) {
        auto code = error_code_from_name(name);
        ASSERT_TRUE(code) << name;
        EXPECT_EQ(error_code_number(*code), number);
        EXPECT_EQ(error_code_name(*code), name);
    }
    // Names are matched with their case; a capital letter is enough to find nothing.
    EXPECT_FALSE(error_code_from_name("Failure"));
}

TEST(RequestNames, OnlyTheTwentyCharacterForm) {
    EXPECT_TRUE(is_valid_cli_request_name("request-AbCdEfGhIj0123456789"));
    // The first two have 19 and 21 characters after the prefix. The next three and the one ending
    // in a lone \xc3 byte have the right length of 28, so only the character check can refuse
    // them.
    for (std::string_view bad : {"request-AbCdEfGhIj012345678", "request-AbCdEfGhIj01234567890",
                                 "request-AbCdEfGhIj-123456789", "request-AbCdEfGhIj_123456789",
                                 "request-AbCdEfGhIj/123456789", "REQUEST-AbCdEfGhIj0123456789",
                                 "request-AbCdEfGhIj012345678\xc3", "", "request-"}) {
        EXPECT_FALSE(is_valid_cli_request_name(bad)) << bad;
    }
    // A generated name must satisfy the same check that is applied to names received from outside.
    platform::testing::FakeRandom random;
    auto name = new_request_name(random);
    ASSERT_TRUE(name);
    EXPECT_TRUE(is_valid_cli_request_name(*name)) << *name;
}

TEST(Endpoint, OneNameForAppToolAndBridge) {
    // Pinned: the three programs must keep deriving exactly this.
    EXPECT_EQ(endpoint_name(1000, "/home/ana/.local/share/com.tevran.quillex"),
              "quillex-cli-15ed7111f8f0636b");
    // The value all later comparisons use; user id and folder are varied one at a time against it.
    const std::string base = endpoint_name(1000, "/home/ana/.local/share/com.tevran.quillex");
    // Spellings of the same folder meet; another user or folder does not.
    for (std::string_view same : {"/home/ana/.local/share/com.tevran.quillex/",
                                  "/home/ana/.local/./share/com.tevran.quillex",
                                  "/home/ana/x/../.local/share/com.tevran.quillex",
                                  "/HOME/Ana/.local/share/com.tevran.QUILLEX"})
        EXPECT_EQ(endpoint_name(1000, same), base) << same;
    EXPECT_NE(endpoint_name(1001, "/home/ana/.local/share/com.tevran.quillex"), base);
    EXPECT_NE(endpoint_name(1000, "/home/ana/.local/share/com.tevran.quillex2"), base);
    // Relative folders are made absolute from the working folder.
    EXPECT_EQ(endpoint_name(1000, "data"), endpoint_name(1000, fs::current_path() / "data"));
    // Links are not resolved: a folder reached through one is named by the
    // path as written, and ".." is taken from the text, not from the link.
    platform::testing::ScopedTempDir dir;
    // Real folders and a real link are needed, because a name taken from a resolved path would
    // differ from one taken from the text only when the link exists on disk.
    fs::create_directory(dir.path() / "real");
    fs::create_directory(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "link");
    EXPECT_NE(endpoint_name(1000, dir.path() / "link"), endpoint_name(1000, dir.path() / "real"));
    EXPECT_NE(endpoint_name(1000, dir.path() / "link"),
              endpoint_name(1000, dir.path() / "elsewhere"));
    EXPECT_EQ(endpoint_name(1000, dir.path() / "link" / ".." / "real"),
              endpoint_name(1000, dir.path() / "real"));
    // The invalid byte \xff becomes U+FFFD, the three bytes ef bf bd, and \x41, a capital A, is
    // folded to "a". The expected literal is split because "a" is a hex digit and would otherwise
    // be read as part of the \xbd escape.
    EXPECT_EQ(data_folder_key("/tmp/\xff\x41"),
              "/tmp/\xef\xbf\xbd"
              "a");
}

TEST(Endpoint, SocketFolder) {
    auto env = [](std::map<std::string, std::string, std::less<>> vars) {
        return platform::fixed_environment(std::move(vars));
    };
    EXPECT_EQ(endpoint_folder(env({{"XDG_RUNTIME_DIR", "/run/user/7"}}), 7, false).value(),
              "/run/user/7");
    // The socket's path is the folder from endpoint_folder joined with the name from
    // endpoint_name, for the same uid and data folder.
    EXPECT_EQ(endpoint_path(env({{"XDG_RUNTIME_DIR", "/run/user/7"}}), 7, "/d", false).value(),
              fs::path("/run/user/7") / endpoint_name(7, "/d"));

    // Without a runtime folder (or with a relative one): /tmp/quillex-<uid>,
    // which must be ours alone. A uid nobody has keeps the test to itself.
    const std::uint32_t uid = 3'900'000'000u + static_cast<std::uint32_t>(::getpid() % 1000);
    // Process id 12345, for example, gives uid 3900000345 and the folder /tmp/quillex-3900000345.
    // The largest possible sum, 3900000999, still fits in 32 bits.
    const fs::path fallback = "/tmp/quillex-" + std::to_string(uid);
    // A run that stopped early may have left this path behind. If it is a link, only the link is
    // removed, not the folder it leads to.
    fs::remove_all(fallback);
    platform::testing::ScopedTempDir elsewhere;
    // The fallback path now exists but is a link to a folder, which must be refused even when the
    // call may create the folder.
    fs::create_directory_symlink(elsewhere.path(), fallback);
    EXPECT_EQ(endpoint_folder(env({{"XDG_RUNTIME_DIR", "relative"}}), uid, true).error().message,
              "unsafe socket folder");
    // Removes the link alone, so that the next call finds nothing at the path and has to make the
    // folder itself.
    fs::remove(fallback);
    auto made = endpoint_folder(env({}), uid, true);
    // Ownership decides the result: the folder belongs to the user running the test, so the call
    // succeeds only if that user happens to have the made-up uid.
    if (::getuid() == uid) {
        EXPECT_TRUE(made);
    } else {
        // Made with 0700 but owned by whoever ran this: refused for `uid`...
        EXPECT_EQ(made.error().message, "unsafe socket folder");
        // The folder stays on disk after the refusal, so its mode can still be read; lstat looks
        // at the entry itself and would not follow a link.
        struct stat st {};
        ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // ...until it belongs to `uid`, and then only while nobody else may enter.
        if (::chown(fallback.c_str(), uid, uid) == 0) {
            // Owner and mode now both fit, so the existing folder is accepted. This part runs only
            // where chown is permitted, usually as root; elsewhere it is skipped.
            EXPECT_EQ(endpoint_folder(env({}), uid, false).value(), fallback);
            ::chmod(fallback.c_str(), 0755);
            // Mode 0755 lets group and others in, and the right owner does not make up for that.
            EXPECT_EQ(endpoint_folder(env({}), uid, false).error().message, "unsafe socket folder");
        }
    }
    fs::remove_all(fallback);
}

TEST(RequestFolders, OwnerOnlyAndNothingLeftWhenTheWriteFails) {
    platform::testing::ScopedTempDir dir;
    const std::string request =
        R"({"command":"ai_set_key","payload":{"provider":"openai","key":"sk-secret"}})";
    auto made = create_request_folder(dir.path(), request);
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_TRUE(is_valid_cli_request_name(made->name));
    // The returned path is the data folder, then "cli", then the generated name, so callers need
    // not rebuild it.
    EXPECT_EQ(made->path, dir / "cli" / made->name);
    EXPECT_EQ(dir.read("cli/" + made->name + "/request.json"), request);
    struct stat st {};
    ASSERT_EQ(::lstat(made->path.c_str(), &st), 0);
    // The folder needs the execute bit for its owner to enter it, hence 0700 here and 0600 for the
    // file below.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat((made->path / "request.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Both is_empty checks below rely on this: with the first request gone, whatever is found in
    // "cli" was left by the failing call. The "cli" folder itself must stay, as is_empty throws on
    // a missing path.
    fs::remove_all(made->path);

    // A file size limit cuts the write short: the call fails and neither the
    // folder nor a piece of the request stays behind.
    const auto write_with_small_limit = [&] {
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write fail with an error that create_request_folder can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        // Sixteen bytes are less than the request, so the file can be opened and begun but not
        // completed.
        limit.rlim_cur = limit.rlim_max = 16;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto cut = create_request_folder(dir.path(), request);
        // Exit status 0 needs both halves: the call failed and "cli" is empty. _Exit leaves at
        // once, without running exit handlers in the child.
        std::_Exit(!cut && fs::is_empty(dir / "cli") ? 0 : 1);
    };
    // The death test runs the lambda in a child process, so the size limit and the ignored signal
    // do not reach the other tests.
    EXPECT_EXIT(write_with_small_limit(), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::is_empty(dir / "cli"));
}

// Gives each test two connected stream sockets: `a` plays the sender and `b` the reader.
class Frames : public ::testing::Test {
  protected:
    // Can be called again within a test: assigning to `a` and `b` closes the old pair, and unread
    // bytes go with it.
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        a = UniqueFd(fds[0]);
        b = UniqueFd(fds[1]);
    }
    // The deadline is a point in time, not a duration, so it has to be computed anew for each
    // read. A test that expects a timeout waits the full 200 ms.
    static Deadline soon() {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    }
    UniqueFd a, b;
};

TEST_F(Frames, LengthLimits) {
    struct Case {
        std::string bytes;
        std::optional<std::string> payload;  // nullopt: refused
        FrameErrorKind kind = FrameErrorKind::invalid_length;
    };
    // The length comes first as four bytes, lowest byte first. Lengths 1 and 64 bound a name: 0
    // and \x41, which is 65, are refused as invalid. The last case announces 5 bytes but delivers
    // 3, so the reader waits for the rest until its deadline.
    const Case cases[] = {
        {encode_frame("request-x"), "request-x"},
        {encode_frame(std::string(64, 'n')), std::string(64, 'n')},
        {std::string("\0\0\0\0", 4), std::nullopt},
        {std::string("\x41\0\0\0", 4) + std::string(65, 'n'), std::nullopt},
        {std::string("\x05\0\0\0abc", 7), std::nullopt, FrameErrorKind::timed_out},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(write_exact(a.get(), c.bytes));
        auto frame = read_frame(b.get(), 1, max_name_frame, soon());
        if (c.payload) {
            ASSERT_TRUE(frame) << frame.error().message;
            EXPECT_EQ(*frame, *c.payload);
        } else {
            ASSERT_FALSE(frame);
            EXPECT_EQ(frame.error().kind, c.kind);
        }
        // Start each case on a clean stream.
        SetUp();
    }
    EXPECT_EQ(encode_frame("ab"), std::string("\x02\0\0\0ab", 6));
}

TEST_F(Frames, EndsAndDeadlines) {
    // Nothing was written and the peer is still open, so this is the deadline passing before the
    // first byte, which has its own message.
    auto silent = read_frame(b.get(), 1, 64, soon());
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().message, "client sent no token");
    // Eight bytes are announced and four sent. Closing the sender then makes the read end with
    // "pipe closed" instead of waiting for the deadline.
    ASSERT_TRUE(write_exact(a.get(), std::string("\x08\0\0\0", 4) + "half"));
    a = UniqueFd();
    auto closed = read_frame(b.get(), 1, 64, soon());
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message, "pipe closed");
    // Writing to a closed peer fails instead of raising SIGPIPE.
    EXPECT_FALSE(write_exact(b.get(), "x"));
}

TEST_F(Frames, LargestResponseInOneFrame) {
    const std::string response(max_response_frame, 'r');
    // The frame can be larger than the socket's buffer, in which case the write blocks until
    // someone reads. Writing and reading on one thread could then wait forever.
    std::thread writer([&] { (void)write_exact(a.get(), encode_frame(response)); });
    auto frame = read_frame(b.get(), 1, max_response_frame,
                            std::chrono::steady_clock::now() + std::chrono::seconds(10));
    // The join comes before the assertions: a failing ASSERT returns from the test, and destroying
    // a thread that is still joinable terminates the program.
    writer.join();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), max_response_frame);
    // One byte more is refused from the length alone.
    ASSERT_TRUE(write_exact(a.get(), std::string("\x41\x42\x0f\0", 4)));
    EXPECT_EQ(read_frame(b.get(), 1, max_response_frame, soon()).error().kind,
              FrameErrorKind::invalid_length);
}

// A pipe's two ends, for a descriptor to pass and to watch.
struct Pipe {
    // EXPECT is used because ASSERT returns from the function on failure, which does not compile
    // in a constructor.
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_end = UniqueFd(fds[0]);
        write_end = UniqueFd(fds[1]);
    }
    // True once no writer is left, within a second: every copy of the write
    // end was closed.
    bool writers_gone() const {
        // When the last writer closes, poll reports a hang-up even though only POLLIN was asked
        // for, and the read then returns 0. A byte still in the pipe would make the read return 1,
        // so this works only on a pipe without unread data.
        pollfd p{read_end.get(), POLLIN, 0};
        if (::poll(&p, 1, 1000) != 1) return false;
        char byte = 0;
        return ::read(read_end.get(), &byte, 1) == 0;
    }
    UniqueFd read_end, write_end;
};

TEST_F(Frames, ADescriptorComesWithTheNameFrameAndOnlyWhereItIsAsked) {
    const std::string frame = encode_frame("request-x");
    {
        // Taken: the same name, and a descriptor that writes into the pipe.
        Pipe pipe;
        ASSERT_EQ(send_with_descriptor(a.get(), frame, pipe.write_end.get(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(frame.size()));
        UniqueFd passed;
        auto name = read_frame(b.get(), 1, max_name_frame, soon(), &passed);
        ASSERT_TRUE(name) << name.error().message;
        EXPECT_EQ(*name, "request-x");
        ASSERT_TRUE(passed);
        // Sender and receiver are the same process here, so the received descriptor is a second
        // number for the same pipe end and must not equal the first.
        EXPECT_NE(passed.get(), pipe.write_end.get());
        // The flag belongs to the descriptor and does not travel with it, so the receiving side
        // has to set it; otherwise a program started later would inherit the pipe.
        EXPECT_EQ(::fcntl(passed.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        ASSERT_EQ(::write(passed.get(), "x", 1), 1);
        char byte = 0;
        ASSERT_EQ(::read(pipe.read_end.get(), &byte, 1), 1);
        EXPECT_EQ(byte, 'x');
    }
    {
        // Not asked for: the kernel closes it.
        Pipe pipe;
        ASSERT_GT(send_with_descriptor(a.get(), frame, pipe.write_end.get(), MSG_NOSIGNAL), 0);
        EXPECT_EQ(read_frame(b.get(), 1, max_name_frame, soon()), "request-x");
        // The test's own copy has to go first. After that, only a descriptor leaked by read_frame
        // could keep the pipe open.
        pipe.write_end = UniqueFd();
        EXPECT_TRUE(pipe.writers_gone());
    }
    {
        // One per request: the first is kept, a second one closed.
        Pipe first, second;
        // The frame is sent in two parts, the four length bytes with one descriptor and the name
        // with the other, so the reader meets a descriptor in each part.
        ASSERT_GT(
            send_with_descriptor(a.get(), frame.substr(0, 4), first.write_end.get(), MSG_NOSIGNAL),
            0);
        ASSERT_GT(
            send_with_descriptor(a.get(), frame.substr(4), second.write_end.get(), MSG_NOSIGNAL),
            0);
        UniqueFd passed;
        EXPECT_EQ(read_frame(b.get(), 1, max_name_frame, soon(), &passed), "request-x");
        ASSERT_TRUE(passed);
        second.write_end = UniqueFd();
        EXPECT_TRUE(second.writers_gone());
        first.write_end = UniqueFd();
        // The second pipe has lost all its writers, so `passed` cannot belong to it. Writing after
        // the first pipe's original end was closed shows that the kept descriptor stands on its
        // own.
        ASSERT_EQ(::write(passed.get(), "y", 1), 1);
    }
    {
        // Without one the frame reads as before and nothing is handed over.
        ASSERT_TRUE(write_exact(a.get(), frame));
        UniqueFd passed;
        EXPECT_EQ(read_frame(b.get(), 1, max_name_frame, soon(), &passed), "request-x");
        // An empty descriptor is no error: the caller has to test `passed` even when the frame was
        // read.
        EXPECT_FALSE(passed);
    }
}

TEST(StreamOutput, OnlyWritablePipesFilesAndCharacterDevices) {
    platform::testing::ScopedTempDir dir;
    dir.write("file", "");
    // Each kind of descriptor is opened for real, and the owners must outlive the table below,
    // which holds bare numbers.
    Pipe pipe;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const UniqueFd socket_a(pair[0]), socket_b(pair[1]);
    const UniqueFd file_write(::open((dir / "file").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    // The same file as above, opened for reading only: the access mode decides, not just the file
    // type.
    const UniqueFd file_read(::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd null_write(::open("/dev/null", O_RDWR | O_CLOEXEC));
    const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct Case {
        const char* name;
        int fd;
        bool usable;
    };
    // The socket is writable and still refused, so being able to write is not enough; the type
    // must fit too. The value -1 must simply answer false.
    const Case cases[] = {
        {"pipe's write end", pipe.write_end.get(), true},
        {"pipe's read end", pipe.read_end.get(), false},
        {"file for writing", file_write.get(), true},
        {"file for reading", file_read.get(), false},
        {"/dev/null", null_write.get(), true},
        {"socket", socket_a.get(), false},
        {"folder", folder.get(), false},
        {"no descriptor", -1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_stream_output(c.fd), c.usable) << c.name;
}

}  // namespace
}  // namespace quillex::cli_ipc
