/*
 * Drives a CliServer through request folders on disk and checks three things: what handle_request
 * returns, what lands in the folder, and how many times the fixture's `monitors` handler ran. A
 * typical test starts the server, places a folder as a client would, handles it by name without a
 * socket and reads response.json back. Tests that need other options build the server from
 * options() themselves. finish() destroys the server and waits for running requests, so it comes
 * before a handler is swapped or a background result is read. The last tests need no server: they
 * call peer_has_closed, CommandTable and check_screenshot_request directly.
 */
#include "app/cli_server/cli_server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "app/cli_server/cli_server_test_fixture.hpp"
#include "app/cli_server/listener.hpp"
#include "app/cli_server/request_folder.hpp"
#include "platform/testing/diagnostic_capture.hpp"
#include "platform/testing/waiting.hpp"
#include "shared/cli_ipc/frame.hpp"

namespace quillex::cli_server {
namespace {

namespace fs = std::filesystem;
using testing::ServerFixture;

class RequestHandling : public ServerFixture {
  protected:
    // Passes no client socket, so an answer shows up in response.json alone. Success does not mean
    // that the command worked: a malformed document also returns success, with the error in the
    // response, and a folder that is already claimed returns success with no response at all.
    std::expected<void, std::string> handle(std::string_view name) {
        return server->handle_request(name, std::nullopt);
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. The folder is
    // returned even after a failure, so the caller's own check still runs.
    cli_ipc::RequestFolder place_and_handle(std::string_view request) {
        auto folder = place(request);
        EXPECT_TRUE(handle(folder.name));
        return folder;
    }
};

TEST_F(RequestHandling, AnswersARequestAndKeepsTheFolder) {
    start();
    // The unknown key `extra` is tolerated for `monitors`; the same key on `windows` is refused in
    // the malformed request test.
    auto folder = place(R"({"command":"monitors","extra":1})");
    ASSERT_TRUE(handle(folder.name));
    EXPECT_EQ(response_of(folder), R"({"status":"success","data":{"monitors":[]}})");
    EXPECT_EQ(executed.load(), 1);
    // `processing` marks the folder as taken. It stays beside the request after the answer, since
    // the client is the one that removes the folder.
    EXPECT_TRUE(fs::exists(folder.path / "processing"));
    EXPECT_TRUE(fs::exists(folder.path / "request.json"));
}

// Checks that the server's descriptors outlive its answer by the linger time, and that they are
// let go afterwards.
TEST_F(RequestHandling, HoldsTheFolderAndItsFilesOpenAMomentAfterAnsweringWhateverTheOutcome) {
    auto opts = options();
    // Long enough that a busy machine still looks before it has passed.
    opts.folder_linger = std::chrono::seconds(3);
    server = CliServer::start(std::move(opts));
    // An answer and a refusal of the document.
    auto answered = place(R"({"command":"monitors"})");
    // The closing brace is missing, so this document fails to decode but is still answered through
    // response.json.
    auto refused = place(R"({"command":"monitors")");
    // The folder and the three files the app made or read in it.
    auto held = [](const fs::path& folder) {
        // These are plain path strings, compared with the link targets under /proc/self/fd, so
        // they stay usable once the files themselves are gone.
        return std::vector<fs::path>{folder, folder / "processing", folder / "request.json",
                                     folder / "response.json"};
    };
    for (const auto* folder : {&answered, &refused}) {
        ASSERT_TRUE(handle(folder->name));
        for (const fs::path& path : held(folder->path))
            EXPECT_TRUE(testing::open_here(path)) << path;
        // The client removes it as soon as it has the answer.
        fs::remove_all(folder->path);
        // Removing a file does not close it. The link target then reads as the old path plus "
        // (deleted)", which open_here also accepts.
        for (const fs::path& path : held(folder->path))
            EXPECT_TRUE(testing::open_here(path)) << path;
    }
    // The 30 seconds are an upper bound, not a delay: the wait ends as soon as a path is closed,
    // which is due about 3 seconds after the answer.
    for (const auto* folder : {&answered, &refused}) {
        for (const fs::path& path : held(folder->path))
            EXPECT_TRUE(platform::testing::wait_until([&] { return !testing::open_here(path); },
                                                      std::chrono::seconds(30)))
                << path;
    }
}

TEST_F(RequestHandling, MalformedRequestGetsAnErrorResponseAndRunsNothing) {
    start();
    // The text is the decoder's, whole; its syntax wording is the JSON reader's.
    const std::string_view cases[] = {R"({"command":"monitors")", "", "\xff",
                                      R"({"command":"windows","extra":1})"};
    // The four cases are a syntax error, an empty document, a byte that is not UTF-8, and a field
    // that `windows` does not know.
    for (std::string_view request : cases) {
        SCOPED_TRACE(request);
        auto folder = place(request);
        ASSERT_TRUE(handle(folder.name));
        // The expected text is built with the same decoder and writer, so this ties down the error
        // code and the wrapping but not the wording. The literal response after the loop ties down
        // the wording for one case.
        const std::string expected = cli_ipc::write_cli_response(std::unexpected(CliError{
            cli_ipc::decode_cli_request(request).error(), CliErrorCode::invalid_arguments}));
        EXPECT_EQ(response_of(folder), expected);
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder.path))
            files.push_back(entry.path().filename());
        // A directory iterator gives names in no set order, so they are sorted before the
        // comparison. The exact list also shows that no temporary file is left over.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"processing", "request.json", "response.json"}));
    }
    EXPECT_EQ(
        response_of(place_and_handle(R"({"command":"windows","extra":1})")),
        R"({"status":"error","data":{"error":"unknown field `extra`, expected `include_minimized`","code":"invalid_arguments"}})");
    EXPECT_EQ(executed.load(), 0);
}

// Both documents are well formed, but the fixture's table has a handler for `monitors` alone. The
// missing handler is reported in the response as `unsupported`, and handle still succeeds.
TEST_F(RequestHandling, OperationsWithoutAHandlerAreNotAvailable) {
    start();
    for (
        std::string_view request :
        {R"({"command":"recording_status"})",
         R"({"command":"screenshot","clipboard":true,"save_default":false,"return_image":false})"}) {
        auto folder = place(request);
        ASSERT_TRUE(handle(folder.name));
        EXPECT_EQ(
            response_of(folder),
            R"({"status":"error","data":{"error":"not available in this build","code":"unsupported"}})");
    }
}

TEST_F(RequestHandling, RefusesFoldersThatAreNotRealFolders) {
    start();
    auto real = place(R"({"command":"monitors"})");
    // A request folder that is a link to a real request folder.
    const std::string link_name = "request-LinkLinkLinkLinkLink";
    // The name has the required 20 letters after the prefix, so it passes the name check and the
    // refusal has to come from the kind of path it is.
    fs::create_directory_symlink(real.path, cli_folder() / link_name);
    EXPECT_EQ(handle(link_name).error(), "CLI request path is not a directory.");
    const std::string file_name = "request-FileFileFileFileFile";
    std::ofstream(cli_folder() / file_name) << "x";
    EXPECT_EQ(handle(file_name).error(), "CLI request path is not a directory.");
    // The last word is cut short to keep the name at 20 letters; otherwise the name check would
    // answer first.
    EXPECT_EQ(handle("request-MissingMissingMissin").error(),
              "No such file or directory (os error 2)");
    // No claim appeared in the real folder, so the link was not followed.
    EXPECT_FALSE(fs::exists(real.path / "processing"));
    EXPECT_EQ(executed.load(), 0);

    // The cli folder itself a link.
    const fs::path moved = dir / "elsewhere";
    // The request folder is now real again and only its parent is a link. It is refused with the
    // same message, and the claim is looked for under the moved path.
    fs::rename(cli_folder(), moved);
    fs::create_directory_symlink(moved, cli_folder());
    EXPECT_EQ(handle(real.name).error(), "CLI request path is not a directory.");
    EXPECT_FALSE(fs::exists(moved / real.name / "processing"));
}

// Ownership is checked at two levels, the folder and the request file inside it, and both refusals
// come back as the return value with no response.json written.
TEST_F(RequestHandling, RefusesFoldersAndFilesOfAnotherUser) {
    // Served for another user, every folder this test makes is foreign.
    ServerOptions foreign = options();
    // Changing the expected user has the same effect as changing the owner of the folder, and
    // needs no special rights.
    foreign.uid = ::getuid() + 1;
    server = CliServer::start(std::move(foreign));
    auto folder = place(R"({"command":"monitors"})");
    EXPECT_EQ(handle(folder.name).error(), kForeignRequestPath);
    EXPECT_FALSE(fs::exists(folder.path / "processing"));
    EXPECT_FALSE(fs::exists(folder.path / "response.json"));
    // The server that expects the other user has to go before start() puts one with the normal
    // options in its place.
    finish();

    // Our own folder holding a request file that someone else wrote; only
    // root can give a file away.
    if (::geteuid() != 0) return;
    start();
    auto planted = place(R"({"command":"monitors"})");
    // Only the file changes hands. The folder is still ours, so the folder check passes and the
    // refusal comes from the file.
    ASSERT_EQ(::chown((planted.path / "request.json").c_str(), 65534, 65534), 0);
    EXPECT_EQ(handle(planted.name).error(), kForeignRequestPath);
    EXPECT_FALSE(fs::exists(planted.path / "response.json"));
    EXPECT_EQ(executed.load(), 0);
}

TEST_F(RequestHandling, RefusesBadNames) {
    start();
    // A good name is "request-" and 20 ASCII letters. The second and third names miss that length
    // by one. Others have 20 bytes but the wrong characters, such as "../../" with 14 letters, or
    // ten two-byte letters, which a plain byte count would let through. "Request-" shows that the
    // prefix is case-sensitive.
    for (std::string_view name :
         {"request-abc", "request-AAAAAAAAAAAAAAAAAAA", "request-AAAAAAAAAAAAAAAAAAAAA",
          "request-AAAAAAAAAA-AAAAAAAAA", "request-AAAAAAAAAA_AAAAAAAAA",
          "request-../../AAAAAAAAAAAAAA", "Request-AAAAAAAAAAAAAAAAAAAA",
          "request-"
          "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(handle(name).error(), "Invalid CLI request name.");
    }
}

// A folder that already has a `processing` file belongs to an earlier delivery of the same
// request. Handling it again is a quiet success, not an error, and the command does not run twice.
TEST_F(RequestHandling, AClaimedFolderIsLeftAlone) {
    start();
    auto folder = place(R"({"command":"monitors"})");
    // The unnamed stream creates an empty file and closes it at the end of the statement, so the
    // marker exists before the request is handled.
    std::ofstream(folder.path / "processing");
    EXPECT_TRUE(handle(folder.name));
    EXPECT_FALSE(fs::exists(folder.path / "response.json"));
    EXPECT_EQ(executed.load(), 0);
}

// An app that died while it served left the folders it had taken: the next
// app's start removes those, and only those.
TEST_F(RequestHandling, AStartRemovesWhatAnEarlierAppTookAndNeverAnswered) {
    // Moves a marker's times five seconds into the past, so that it clearly predates the server
    // started below. An ASSERT in here leaves the lambda, not the test.
    const auto earlier = [](const fs::path& path) {
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - 5;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    };
    // The three folders cover the three states: taken without an answer, taken and answered, and
    // not yet taken. They must be in place before start(), because the clean-up happens there.
    auto unanswered = place(R"({"command":"monitors"})");
    std::ofstream(unanswered.path / "processing");
    earlier(unanswered.path / "processing");
    auto answered = place(R"({"command":"monitors"})");
    std::ofstream(answered.path / "processing");
    earlier(answered.path / "processing");
    std::ofstream(answered.path / "response.json") << R"({"status":"success","data":null})";
    // There is no `processing` file here, so a client may still be about to have this one served.
    auto waiting = place(R"({"command":"monitors"})");
    start();
    EXPECT_FALSE(fs::exists(unanswered.path));
    EXPECT_TRUE(fs::exists(answered.path / "response.json")) << "the tool reads it still";
    EXPECT_TRUE(fs::exists(waiting.path / "request.json")) << "not taken yet";
}

// Trouble with the file itself is returned as an error and leaves no response.json, unlike a
// readable file with a bad document, which gets an answer.
TEST_F(RequestHandling, RequestFileRules) {
    start();
    auto missing = place("{}");
    fs::remove(missing.path / "request.json");
    EXPECT_EQ(handle(missing.name).error(), "No such file or directory (os error 2)");

    auto linked = place("{}");
    // The target holds a valid request, so following the link would have succeeded; the refusal is
    // about the link.
    const fs::path target = dir.write("target.json", R"({"command":"monitors"})");
    fs::remove(linked.path / "request.json");
    fs::create_symlink(target, linked.path / "request.json");
    EXPECT_EQ(handle(linked.name).error(), "CLI data is not a regular file or is too large.");

    auto fifo = place("{}");
    fs::remove(fifo.path / "request.json");
    // An ordinary blocking open for reading would hang on a FIFO with no writer, so this case also
    // shows that handling returns at all.
    ASSERT_EQ(::mkfifo((fifo.path / "request.json").c_str(), 0600), 0);
    EXPECT_EQ(handle(fifo.name).error(), "CLI data is not a regular file or is too large.");

    // 262,144 bytes are read; one more is refused.
    std::string padded = R"({"command":"monitors","pad":")";
    // Fills the document up to the exact limit: the opening part is 29 bytes and the closing quote
    // and brace are 2, which leaves 262,113 for the padding.
    padded += std::string(262'144 - padded.size() - 2, 'x') + "\"}";
    ASSERT_EQ(padded.size(), 262'144u);
    auto at_cap = place(padded);
    ASSERT_TRUE(handle(at_cap.name));
    EXPECT_EQ(response_of(at_cap), R"({"status":"success","data":{"monitors":[]}})");
    // A trailing space is valid JSON, so size is the one thing that sets this document apart from
    // the accepted one.
    auto over = place(padded + " ");
    EXPECT_EQ(handle(over.name).error(), "CLI data is not a regular file or is too large.");
    for (const auto* f : {&missing, &linked, &fifo, &over})
        EXPECT_FALSE(fs::exists(f->path / "response.json"));
}

// The folder has no `processing` file, so the server takes the request and fails when it comes to
// file the answer.
TEST_F(RequestHandling, AnExistingResponseIsNeverReplaced) {
    start();
    auto folder = place(R"({"command":"monitors"})");
    std::ofstream(folder.path / "response.json") << "mine";
    auto result = handle(folder.name);
    ASSERT_FALSE(result);
    // Compares the start of the message alone, leaving out whatever follows the system's wording.
    EXPECT_TRUE(
        result.error().starts_with((folder.path / "response.json").string() + ": File exists"))
        << result.error();
    EXPECT_EQ(response_of(folder), "mine");
    // No temporary file stays behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path)) ++entries;
    // The three are request.json, processing and the response.json that was already there.
    EXPECT_EQ(entries, 3);
}

// A client on the socket is answered even when response.json cannot be
// written: closed without a frame, it would report an app that stopped.
TEST_F(RequestHandling, AnAnswerThatCannotBeFiledStillReachesTheSocket) {
    struct Case {
        const char* what;
        bool remove_folder;  // the client gave up and removed its folder
    };
    for (const Case c : {Case{"folder removed", true}, Case{"response.json in the way", false}}) {
        SCOPED_TRACE(c.what);
        // The handler itself spoils the folder, so the request is read and claimed normally and
        // only the filing of the answer fails. It refers to `c`, so the server must be finished
        // before this turn of the loop ends.
        table->set(Command::monitors,
                   [&c](const CliRequest&, const RequestContext& context) -> CliOutcome {
                       if (c.remove_folder)
                           fs::remove_all(context.request_folder);
                       else
                           std::ofstream(context.request_folder / "response.json") << "mine";
                       return std::unexpected(CliError{"The screenshot request expired.",
                                                       CliErrorCode::app_unavailable});
                   });
        start();
        auto folder = place(R"({"command":"monitors"})");
        // One end is handed over to the server as the client's connection; the test keeps the
        // other and reads the answer from it.
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        platform::UniqueFd client(pair[1]);
        auto result = server->handle_request(folder.name, platform::UniqueFd(pair[0]));
        // The failed write is still reported to the caller, although the client has been answered.
        EXPECT_FALSE(result);
        finish();
        // The deadline keeps a missing frame from hanging the test.
        auto frame =
            cli_ipc::read_frame(client.get(), 1, cli_ipc::max_response_frame,
                                std::chrono::steady_clock::now() + std::chrono::seconds(10));
        ASSERT_TRUE(frame) << frame.error().message;
        // The frame carries the handler's own error, not the error about response.json.
        EXPECT_EQ(*frame, cli_ipc::write_cli_response(std::unexpected(CliError{
                              "The screenshot request expired.", CliErrorCode::app_unavailable})));
    }
}

// A file whose name is not UTF-8 (the app writes where the user asked) is
// named in response.json in its readable form, in an answer and in an error,
// so the tool can read what it is told.
TEST_F(RequestHandling, AnswersNamingAPathThatIsNotUtf8AreValidJson) {
    // Neither 0xFF nor 0xC0 can occur in UTF-8, so each becomes one U+FFFD in the expected text.
    const std::string odd = "/tmp/bad\xFF\xC0.mp4";
    struct Case {
        bool fails;
        std::string response;
    };
    const Case cases[] = {
        {false, R"({"status":"success","data":{"path":"/tmp/bad)"
                "\uFFFD\uFFFD"
                R"(.mp4"}})"},
        {true, R"({"status":"error","data":{"error":"/tmp/bad)"
               "\uFFFD\uFFFD"
               R"(.mp4: Permission denied"}})"},
    };
    for (const Case& c : cases) {
        // The handler is replaced while no server is running, since finish() ended the previous
        // one. It holds `c` and `odd` by reference.
        table->set(Command::monitors, [&](const CliRequest&, const RequestContext&) -> CliOutcome {
            if (c.fails)
                return std::unexpected(
                    CliError{odd + ": Permission denied", CliErrorCode::failure});
            return json::Value(json::Object{{"path", odd}});
        });
        start();
        auto folder = place_and_handle(R"({"command":"monitors"})");
        EXPECT_EQ(response_of(folder), c.response);
        finish();
    }
}

TEST_F(RequestHandling, AKeyRequestLeavesNoKeyOnDisk) {
    start();
    // Starts capturing before the first request, so that log lines written while the key requests
    // are handled can be searched as well.
    platform::testing::DiagnosticCapture diagnostics;
    // One well-formed request, one with a wrong type for `provider`, one cut short and one that is
    // not an object. The file has to go in all four cases, so its removal cannot depend on the
    // document decoding.
    const std::string_view cases[] = {
        R"({"command":"ai_set_key","provider":"openai","key":"sk-SECRET-1"})",
        R"({"key":"sk-SECRET-1","command":"ai_set_key","provider":7})",
        R"({"command":"ai_set_key","key":"sk-SECRET-1")",
        R"(["ai_set_key","openai","sk-SECRET-1"])",
    };
    for (std::string_view request : cases) {
        SCOPED_TRACE(request);
        auto folder = place(request);
        ASSERT_TRUE(handle(folder.name));
        EXPECT_FALSE(fs::exists(folder.path / "request.json"));
        EXPECT_TRUE(fs::exists(folder.path / "processing"));
        const std::string response = response_of(folder);
        // An empty response would pass the search below without proving anything.
        EXPECT_FALSE(response.empty());
        EXPECT_EQ(response.find("SECRET"), std::string::npos) << response;
    }
    for (const std::string& line : diagnostics.lines())
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;

    // Other requests keep their file.
    auto plain = place(R"({"command":"ai_status"})");
    ASSERT_TRUE(handle(plain.name));
    EXPECT_TRUE(fs::exists(plain.path / "request.json"));
}

TEST_F(RequestHandling, WaitsForTheAppToStart) {
    // Atomic because the second half sets it from another thread while the server is polling it.
    std::atomic<bool> ready{false};
    auto o = options();
    o.app_ready = [&] { return ready.load(); };
    // Three tries one millisecond apart, with `ready` still false, make the server give up
    // quickly.
    o.readiness_attempts = 3;
    o.readiness_interval = std::chrono::milliseconds(1);
    server = CliServer::start(o);
    auto folder = place(R"({"command":"monitors"})");
    EXPECT_EQ(handle(folder.name).error(), "The desktop app has not finished starting.");
    // Giving up happens before the claim, which is why the same folder can be handled again below.
    EXPECT_FALSE(fs::exists(folder.path / "processing"));

    // 200 tries at 5 milliseconds allow about a second, far more than the 30 milliseconds after
    // which the app reports ready.
    o.readiness_attempts = 200;
    o.readiness_interval = std::chrono::milliseconds(5);
    finish();
    server = CliServer::start(o);
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ready = true;
    });
    // Must not be an ASSERT: returning from the test before join() would destroy a running thread
    // and end the process.
    EXPECT_TRUE(handle(folder.name));
    later.join();
    EXPECT_EQ(executed.load(), 1);
}

// The return value tells whether `--cli-request` was among the arguments, not whether the request
// worked: a missing name and a bad name both give true.
TEST_F(RequestHandling, CliRequestArgument) {
    start();
    auto folder = place(R"({"command":"monitors"})");
    using Args = std::vector<std::string>;
    EXPECT_FALSE(server->handle_cli_request_arg(Args{"quillex", "--background"}));
    EXPECT_TRUE(server->handle_cli_request_arg(Args{"quillex", "--cli-request"}));
    EXPECT_TRUE(server->handle_cli_request_arg(Args{"quillex", "--cli-request", "request-abc"}));
    EXPECT_TRUE(server->handle_cli_request_arg(
        Args{"quillex", "--background", "--cli-request", folder.name}));
    // The request may still be running when the call returns. Destroying the server waits for it,
    // so the count and the response are read after this.
    finish();
    EXPECT_EQ(executed.load(), 1);
    EXPECT_EQ(response_of(folder), R"({"status":"success","data":{"monitors":[]}})");
}

TEST(PeerHasClosed, SeesTheOtherEndGoButNotPendingBytes) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    platform::UniqueFd ours(pair[0]);
    platform::UniqueFd theirs(pair[1]);
    EXPECT_FALSE(peer_has_closed(ours.get()));
    // A pending byte makes the socket readable, so being readable cannot by itself count as
    // closed.
    ASSERT_EQ(::write(theirs.get(), "x", 1), 1);
    EXPECT_FALSE(peer_has_closed(ours.get()));  // still there, only talking
    // Assigning an empty descriptor closes the other end. The byte is still unread, and the close
    // must be seen despite it.
    theirs = platform::UniqueFd();
    EXPECT_TRUE(peer_has_closed(ours.get()));
}

TEST(CommandTable, ChecksBeforeAnyHandler) {
    CommandTable table;
    int calls = 0;
    // Counts the calls that get past the table's own checks.
    auto count = [&](const CliRequest&, const RequestContext&) -> CliOutcome {
        ++calls;
        return json::Value(nullptr);
    };
    table.set(Command::get_annotation, count);
    table.set(Command::document_job, count);
    // These all decode, as the ASSERT in the loop confirms, so it is the table that refuses them.
    // Job names are matched exactly: `JOB` and `./job` are both unknown, while `job` is accepted
    // below.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"({"command":"get_annotation","id":""})", "Invalid annotation ID."},
        {R"({"command":"get_annotation","id":"a.b"})", "Invalid annotation ID."},
        {R"({"command":"get_annotation","id":"a b"})", "Invalid annotation ID."},
        {R"({"command":"document_job","job":"JOB"})", "Unknown job directory."},
        {R"({"command":"document_job","job":"./job"})", "Unknown job directory."},
    };
    for (const auto& [text, message] : refused) {
        auto request = cli_ipc::decode_cli_request(text);
        ASSERT_TRUE(request);
        EXPECT_EQ(table.execute(*request, {}).error(),
                  (CliError{std::string(message), CliErrorCode::invalid_arguments}));
    }
    EXPECT_EQ(calls, 0);
    // 64 characters is the longest annotation ID accepted; 65 is refused.
    auto id64 = cli_ipc::decode_cli_request(R"({"command":"get_annotation","id":")" +
                                            std::string(64, 'a') + "\"}");
    EXPECT_TRUE(table.execute(*id64, {}));
    auto id65 = cli_ipc::decode_cli_request(R"({"command":"get_annotation","id":")" +
                                            std::string(65, 'a') + "\"}");
    EXPECT_FALSE(table.execute(*id65, {}));
    auto job = cli_ipc::decode_cli_request(R"({"command":"document_job","job":"job"})");
    EXPECT_TRUE(table.execute(*job, {}));
    // The two accepted requests, the 64-character ID and `job`, are the only ones that reached a
    // handler.
    EXPECT_EQ(calls, 2);
}

TEST(ScreenshotChecks, FirstFailingCheckInOrder) {
    // The settings' own gate words the refusal, in the language it is given.
    const std::expected<void, settings::CodedError> allowed =
        settings::agent_capture_allowed_check(true, "tr");
    const std::expected<void, settings::CodedError> refused =
        settings::agent_capture_allowed_check(false, "tr");
    // Looked up instead of spelled out, so the expected refusal follows the text table.
    const std::string refusal(i18n::native_text("tr", 28));
    struct Case {
        std::string_view payload;  // keys after "command"
        bool agents_allowed;
        std::optional<CliError> expected;
    };
    auto invalid = [](std::string_view m) {
        return CliError{std::string(m), CliErrorCode::invalid_arguments};
    };
    // Asks for the image back, so the cases below get past the check for a missing output; that
    // check has its own two requests at the end.
    const std::string_view outputs =
        R"("clipboard":false,"save_default":false,"return_image":true)";
    // Several cases sit on a limit. A delay of 180000 passes and 180001 does not; 8000 by 8000 is
    // exactly 64 megapixels and passes, while 8000 by 8001 is 64,008,000 pixels and fails. Options
    // set to false do not count as a second target beside `region`. Quality is checked even for
    // PNG.
    const Case cases[] = {
        {R"("options":{"agent":{}})", false,
         CliError{std::string(refusal), CliErrorCode::permission_denied}},
        {R"("options":{"agent":{},"select":true})", true,
         invalid("Agent captures must return image data to the caller.")},
        {R"("region":{"x":0,"y":0,"width":1,"height":1},"options":{"last_region":true})", true,
         invalid("Choose one screenshot target.")},
        {R"("region":{"x":0,"y":0,"width":1,"height":1},"options":{"last_region":false,"select":false})",
         true, std::nullopt},
        {R"("options":{"delay_ms":180000})", true, std::nullopt},
        {R"("options":{"delay_ms":180001})", true,
         invalid("Screenshot delay must be between 0 and 180 seconds.")},
        {R"("options":{"restore":true})", true, invalid("--restore requires --window.")},
        {R"("window":"active","options":{"recipe":{"window_size":{"width":1280,"height":720}}})",
         true, invalid("Recipe window resizing requires a Windows window ID.")},
        {R"("window":{"id":4521},"options":{"recipe":{"window_size":{"width":8000,"height":8000}}})",
         true, std::nullopt},
        {R"("window":{"id":4521},"options":{"recipe":{"window_size":{"width":8000,"height":8001}}})",
         true, invalid("Images must fit within 32,768 pixels per side and 64 megapixels.")},
        {R"("window":{"id":4521},"options":{"recipe":{"window_size":{"width":0,"height":100}}})",
         true, invalid("Images must fit within 32,768 pixels per side and 64 megapixels.")},
        {R"("quality":0,"format":"png")", true, invalid("JPEG quality must be between 1 and 100.")},
        {R"("quality":101)", true, invalid("JPEG quality must be between 1 and 100.")},
        {R"("quality":100)", true, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(R"({"command":"screenshot",)") + std::string(outputs) +
                                 "," + std::string(c.payload) + "}";
        SCOPED_TRACE(text);
        auto request = cli_ipc::decode_cli_request(text);
        // Out-of-range values such as a quality of 0 must survive decoding, or the check under
        // test would never see them.
        ASSERT_TRUE(request) << request.error();
        EXPECT_EQ(check_screenshot_request(*request->as<cli_ipc::Screenshot>(),
                                           c.agents_allowed ? allowed : refused),
                  c.expected);
    }
    // With no output at all, the presence of a recipe, even an empty one, selects the recipe's own
    // message ahead of the general one that the next request gets.
    auto no_output = cli_ipc::decode_cli_request(
        R"({"command":"screenshot","clipboard":false,"save_default":false,"return_image":false,"options":{"recipe":{}}})");
    EXPECT_EQ(check_screenshot_request(*no_output->as<cli_ipc::Screenshot>(), allowed),
              invalid("Recipe captures require a non-interactive mailbox output."));
    auto nothing = cli_ipc::decode_cli_request(
        R"({"command":"screenshot","clipboard":false,"save_default":false,"return_image":false})");
    EXPECT_EQ(check_screenshot_request(*nothing->as<cli_ipc::Screenshot>(), allowed),
              invalid("Choose a screenshot output or clipboard destination."));
}

}  // namespace
}  // namespace quillex::cli_server
