// The transport against stand-ins for the app: a socket server of this user
// and a "started app" that answers through response.json.
#include "shared/cli_ipc/transport.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/cli_ipc/wire.hpp"

namespace quillex::cli_ipc {
namespace {

using namespace std::chrono_literals;

class TransportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::mkdir((dir / "run").c_str(), 0700);
        dir.write("bin/quillex", "#!/bin/sh\n");
        options.environment =
            platform::fixed_environment({{"XDG_DATA_HOME", (dir / "share").string()},
                                         {"XDG_RUNTIME_DIR", (dir / "run").string()}});
        options.own_executable = [this]() -> platform::IoResult<fs::path> {
            return dir / "bin/quillex-cli";
        };
        options.start_app = [this](const platform::SpawnOptions& spawn) -> platform::IoResult<int> {
            started.push_back(spawn);
            if (on_start) on_start(spawn.arguments.back());
            return 4242;
        };
        // The stand-in app runs until a test says it ended.
        options.poll_app = [this](int pid) -> platform::IoResult<std::optional<std::uint32_t>> {
            EXPECT_EQ(pid, 4242);
            return app_exit;
        };
        options.timeout_seconds = 1;
    }
    void TearDown() override {
        if (server.joinable()) server.join();
        if (listener >= 0) ::close(listener);
    }

    fs::path data_folder() const { return dir / "share/com.tevran.quillex"; }
    fs::path request_folder(const std::string& name) const { return data_folder() / "cli" / name; }
    bool mailbox_is_empty() const { return fs::is_empty(data_folder() / "cli"); }

    void write_response(const std::string& name, const std::string& json) {
        const fs::path tmp = request_folder(name) / "response.tmp";
        std::FILE* f = std::fopen(tmp.c_str(), "wb");
        std::fwrite(json.data(), 1, json.size(), f);
        std::fclose(f);
        fs::rename(tmp, request_folder(name) / "response.json");
    }

    fs::path own_endpoint() const {
        auto path = cli_ipc::endpoint_path(options.environment, ::getuid(), data_folder(), true);
        EXPECT_TRUE(path.has_value());
        return path.value_or(fs::path());
    }

    // Serves one connection at `at` (the tool's own endpoint by default):
    // reads the name frame and lets `answer` reply.
    void serve_once(std::function<void(int fd, const std::string& name)> answer,
                    std::optional<fs::path> at = std::nullopt) {
        const fs::path path = at.value_or(own_endpoint());
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        server = std::thread([this, answer] {
            pollfd waiting{listener, POLLIN, 0};
            if (::poll(&waiting, 1, 10'000) != 1) return;  // the tool never came
            const int fd = ::accept(listener, nullptr, nullptr);
            auto name = cli_ipc::read_frame(fd, 1, 64, std::chrono::steady_clock::now() + 5s,
                                            &passed_output);
            if (name) {
                received = *name;
                request_json = dir.read((request_folder(*name) / "request.json")
                                            .lexically_relative(dir.path())
                                            .string());
                answer(fd, *name);
            }
            ::close(fd);
        });
    }

    // The app's answer to monitors(), on the socket.
    static void answer_monitors(int fd) {
        (void)cli_ipc::write_exact(
            fd, cli_ipc::encode_frame(R"({"status":"success","data":{"monitors":[]}})"));
    }
    cli_ipc::CliRequest monitors() const {
        cli_ipc::CliRequest r;
        r.command = cli_ipc::Command::monitors;
        return r;
    }

    platform::testing::ScopedTempDir dir;
    TransportOptions options;
    std::vector<platform::SpawnOptions> started;
    std::function<void(const std::string&)> on_start;
    std::optional<std::uint32_t> app_exit;
    int listener = -1;
    std::thread server;
    std::string received;
    std::string request_json;
    platform::UniqueFd passed_output;  // what came with the name
};

TEST_F(TransportTest, ARunningAppAnswersOverTheSocket) {
    serve_once([](int fd, const std::string&) { answer_monitors(fd); });
    auto reply = send_app_request(options, monitors());
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_EQ(json::write_compact(reply->data), R"({"monitors":[]})");
    EXPECT_TRUE(cli_ipc::is_valid_cli_request_name(received));
    EXPECT_EQ(request_json, R"({"command":"monitors"})");
    EXPECT_TRUE(started.empty());
    struct stat st {};
    ASSERT_EQ(::stat(reply->folder.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "request folders are the user's alone";
    ASSERT_EQ(::stat((reply->folder.path() / "request.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    reply->folder.remove();
    EXPECT_TRUE(mailbox_is_empty());
}

// The tool's output goes beside the name frame, which stays as it was, and
// a reader that has not yet taken what the app wrote there keeps the wait
// going past the deadline, as the tool's own copy would have waited.
TEST_F(TransportTest, AnOutputGoesWithTheNameAndASlowReaderKeepsTheWait) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    platform::UniqueFd read_end(fds[0]), write_end(fds[1]);
    const auto began = std::chrono::steady_clock::now();
    serve_once([&](int fd, const std::string&) {
        ASSERT_TRUE(passed_output);
        ASSERT_EQ(::write(passed_output.get(), "png", 3), 3);
        // The reader takes the bytes only after the tool's 1 s deadline.
        std::this_thread::sleep_for(1500ms);
        char bytes[3];
        ASSERT_EQ(::read(read_end.get(), bytes, 3), 3);
        EXPECT_EQ(std::string_view(bytes, 3), "png");
        passed_output = platform::UniqueFd();
        answer_monitors(fd);
    });
    auto reply = send_app_request(options, monitors(), std::nullopt, write_end.get());
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_GE(std::chrono::steady_clock::now() - began, 1500ms);
    EXPECT_EQ(json::write_compact(reply->data), R"({"monitors":[]})");
    EXPECT_TRUE(cli_ipc::is_valid_cli_request_name(received));
    EXPECT_EQ(request_json, R"({"command":"monitors"})");
    EXPECT_TRUE(started.empty());
}

// Unread bytes in the passed pipe keep the wait going only while they move
// or fill the pipe: an app that stopped after writing some, with a reader
// that never reads, ends in the usual time-out, not in a wait for ever.
TEST_F(TransportTest, AnAppThatStopsAfterWritingTimesOutDespiteUnreadBytes) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    platform::UniqueFd read_end(fds[0]), write_end(fds[1]);
    std::atomic<bool> returned{false};
    serve_once([&](int, const std::string&) {
        ASSERT_TRUE(passed_output);
        ASSERT_EQ(::write(passed_output.get(), "png", 3), 3);
        // Stuck: it neither answers nor closes until the tool has given up
        // (or, for a tool that never would, a while later).
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (!returned && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(10ms);
        char bytes[3];
        (void)::read(read_end.get(), bytes, 3);  // lets such a tool go
    });
    const auto began = std::chrono::steady_clock::now();
    auto reply = send_app_request(options, monitors(), std::nullopt, write_end.get());
    const auto waited = std::chrono::steady_clock::now() - began;
    returned = true;
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().code, CliErrorCode::app_unavailable);
    EXPECT_EQ(reply.error().message,
              "Quillex did not respond in time. Check the desktop session for an open selection "
              "or permission prompt.");
    // The 1 s deadline and 1 s of bytes standing still, with room for a busy machine.
    EXPECT_LT(waited, 15s);
    EXPECT_TRUE(started.empty());
}

// A pipe filled to the brim waits on its reader alone, however long: the
// app can put nothing more in, as the tool's own copy could not have.
TEST_F(TransportTest, AFullPipeKeepsTheWaitUntilItsReaderReads) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    platform::UniqueFd read_end(fds[0]), write_end(fds[1]);
    const auto began = std::chrono::steady_clock::now();
    serve_once([&](int fd, const std::string&) {
        ASSERT_TRUE(passed_output);
        ASSERT_EQ(::fcntl(passed_output.get(), F_SETFL, O_NONBLOCK), 0);
        const std::string chunk(4096, 'p');
        std::size_t written = 0;
        while (::write(passed_output.get(), chunk.data(), chunk.size()) > 0) written += 4096;
        ASSERT_EQ(errno, EAGAIN);
        // The reader stays away past the deadline and past a stall's length.
        std::this_thread::sleep_for(3500ms);
        ::fcntl(read_end.get(), F_SETFL, O_NONBLOCK);
        std::vector<char> taken(written + 1);
        EXPECT_EQ(::read(read_end.get(), taken.data(), taken.size()), ssize_t(written));
        passed_output = platform::UniqueFd();
        answer_monitors(fd);
    });
    auto reply = send_app_request(options, monitors(), std::nullopt, write_end.get());
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_GE(std::chrono::steady_clock::now() - began, 3500ms);
    EXPECT_EQ(json::write_compact(reply->data), R"({"monitors":[]})");
}

TEST_F(TransportTest, AClosedConnectionIsDecidedByResponseFile) {
    serve_once([this](int, const std::string& name) {
        write_response(
            name,
            R"({"data":{"error":"Target window is protected from capture.","code":"restricted"},"status":"error"})");
    });
    auto reply = send_app_request(options, monitors());
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().code, CliErrorCode::restricted);
    EXPECT_EQ(reply.error().message, "Target window is protected from capture.");
    EXPECT_TRUE(mailbox_is_empty()) << "an error answer leaves no folder behind";
    EXPECT_TRUE(started.empty());
}

TEST_F(TransportTest, AConnectionClosedWithoutAnAnswerIsDecidedByTheFolder) {
    // Closed without a frame and without response.json: an app that took the
    // folder (its processing marker) stopped before answering, and that is
    // said at once. One that never took it may serve another data folder
    // under the same name (the name ignores letter case); otherwise it may
    // have dropped the connection, and the app is started as usual.
    const fs::path other = dir / "Share/com.tevran.quillex";
    struct Case {
        bool takes_folder;
        std::optional<fs::path> app_folder;
        std::string message;  // empty: the app is started and answers
    };
    const Case cases[] = {
        {true, std::nullopt,
         "Quillex stopped before answering. Open the desktop app and try again."},
        {false, other,
         "The running Quillex app serves another data folder (" + other.string() + "), not " +
             data_folder().string() +
             ". Run quillex-cli with the app's XDG_DATA_HOME, or quit Quillex and try again."},
        {false, data_folder(), ""},
        {false, std::nullopt, ""},
    };
    options.timeout_seconds = 20;
    on_start = [this](const std::string& name) {
        write_response(name, R"({"status":"success","data":"started"})");
    };
    for (const Case& c : cases) {
        options.app_data_folder = [&c](int pid) {
            EXPECT_EQ(pid, ::getpid()) << "the folder of the process serving the socket";
            return c.app_folder;
        };
        started.clear();
        fs::remove(own_endpoint());
        serve_once([this, &c](int, const std::string& name) {
            if (c.takes_folder)
                dir.write(
                    (request_folder(name) / "processing").lexically_relative(dir.path()).string(),
                    "");
        });
        const auto began = std::chrono::steady_clock::now();
        auto reply = send_app_request(options, monitors());
        server.join();
        ::close(listener);
        listener = -1;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << c.message;
        if (c.message.empty()) {
            ASSERT_TRUE(reply.has_value()) << reply.error().message;
            EXPECT_EQ(reply->data.as_string(), "started");
            EXPECT_EQ(started.size(), 1u);
            reply->folder.remove();
        } else {
            ASSERT_FALSE(reply.has_value()) << c.message;
            EXPECT_EQ(reply.error().code, CliErrorCode::app_unavailable);
            EXPECT_EQ(reply.error().message, c.message);
            EXPECT_TRUE(started.empty()) << "no second app for " << c.message;
        }
        EXPECT_TRUE(mailbox_is_empty()) << c.message;
    }
}

TEST_F(TransportTest, AnAppServingAnotherDataFolderIsNamedAtOnce) {
    // Nothing serves the tool's own socket, but the user's app listens under
    // the name of another folder: a start of the app would only be handed
    // to it, so the tool says so instead of waiting out its time-out.
    const fs::path other = dir / "elsewhere/com.tevran.quillex";
    fs::create_directories(other);
    std::optional<fs::path> app_folder = other;
    options.app_data_folder = [&](int) { return app_folder; };
    options.timeout_seconds = 20;
    const fs::path their_endpoint = dir / "run/quillex-cli-0123456789abcdef";
    std::string sent;
    serve_once([&sent](int, const std::string& name) { sent = name; }, their_endpoint);
    auto reply = send_app_request(options, monitors());
    server.join();
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().code, CliErrorCode::app_unavailable);
    EXPECT_EQ(reply.error().message,
              "The running Quillex app serves another data folder (" + other.string() + "), not " +
                  data_folder().string() +
                  ". Run quillex-cli with the app's XDG_DATA_HOME, or quit Quillex and try again.");
    EXPECT_EQ(sent, "") << "the other app is never sent a request";
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(mailbox_is_empty());

    // The same folder reached through a link is ours: the app is started,
    // and the running one takes the request over from it.
    ::close(listener);
    listener = -1;
    fs::remove(their_endpoint);
    fs::create_directory_symlink(dir / "share", dir / "linked");
    app_folder = dir / "linked/com.tevran.quillex";
    on_start = [this](const std::string& name) {
        write_response(name, R"({"status":"success","data":1})");
    };
    serve_once([](int, const std::string&) {}, their_endpoint);
    auto linked = send_app_request(options, monitors());
    server.join();
    ASSERT_TRUE(linked.has_value()) << linked.error().message;
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(TransportTest, UnreadableAnswersFail) {
    serve_once([](int fd, const std::string&) {
        (void)cli_ipc::write_exact(fd, cli_ipc::encode_frame(R"({"status":"maybe","data":null})"));
    });
    auto reply = send_app_request(options, monitors());
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().code, CliErrorCode::failure);
    EXPECT_TRUE(mailbox_is_empty());
}

TEST_F(TransportTest, WithoutAServerTheAppIsStartedWithTheRequestName) {
    std::thread app;
    on_start = [&](const std::string& name) {
        app = std::thread([this, name] {
            std::this_thread::sleep_for(100ms);
            write_response(name, R"({"status":"success","data":null})");
        });
    };
    auto reply = send_app_request(options, monitors());
    app.join();
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_TRUE(reply->data.is_null());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, fs::canonical(dir / "bin/quillex"));
    ASSERT_EQ(started[0].arguments.size(), 3u);
    EXPECT_EQ(started[0].arguments[0], "--background");
    EXPECT_EQ(started[0].arguments[1], "--cli-request");
    EXPECT_EQ(reply->folder.path().filename(), started[0].arguments[2]);
}

// A request.json the app would refuse unanswered is never sent: the tool
// names the limit instead of reporting an app that stopped.
TEST_F(TransportTest, ARequestOverTheAppsLimitIsRefusedBeforeItIsSent) {
    on_start = [&](const std::string& name) {
        write_response(name, R"({"status":"success","data":null})");
    };
    // The ids fill the document to a chosen size exactly.
    auto request_of_size = [](std::size_t size) {
        cli_ipc::CliRequest r;
        r.command = cli_ipc::Command::gallery_delete;
        r.payload = cli_ipc::GalleryDelete{{""}, false};
        const std::size_t base = serialize_cli_request(r).value().size();
        EXPECT_LT(base, size);
        std::get<cli_ipc::GalleryDelete>(r.payload).ids[0].assign(size - base, 'a');
        EXPECT_EQ(serialize_cli_request(r).value().size(), size);
        return r;
    };
    for (const std::size_t size : {cli_ipc::max_request_bytes, cli_ipc::max_request_bytes + 1}) {
        started.clear();
        auto reply = send_app_request(options, request_of_size(size));
        if (size <= cli_ipc::max_request_bytes) {
            EXPECT_TRUE(reply.has_value()) << reply.error().message;
            EXPECT_EQ(started.size(), 1u);
            continue;
        }
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error().code, CliErrorCode::too_large);
        EXPECT_EQ(reply.error().message, "CLI data is not a regular file or is too large.");
        EXPECT_TRUE(started.empty());
        EXPECT_TRUE(mailbox_is_empty());
    }
}

TEST_F(TransportTest, NoAnswerInTimeRemovesTheFolder) {
    auto reply = send_app_request(options, monitors());
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().code, CliErrorCode::app_unavailable);
    EXPECT_EQ(reply.error().message,
              "Quillex did not respond in time. Check the desktop session for an open selection or "
              "permission prompt.");
    EXPECT_TRUE(mailbox_is_empty());

    dir.write("in.png", "\x89PNG");
    auto editor = send_app_request(
        options, monitors(),
        RequestAttachment{"annotation-image", AttachmentPath{(dir / "in.png").string()}});
    ASSERT_FALSE(editor.has_value());
    EXPECT_EQ(editor.error().message,
              "Quillex did not respond in time. Open Quillex in your desktop session and check the "
              "image editor for a prompt.");
}

// A long export passes the deadline while the app works on and saves its
// result: once the app has taken the request, the tool says so (in the
// user's language), with the same exit code, over either way in.
TEST_F(TransportTest, ADeadlinePassedAfterTheAppTookTheRequestSaysItIsStillWorking) {
    const auto mark_taken = [this](const std::string& name) {
        dir.write((request_folder(name) / "processing").lexically_relative(dir.path()).string(),
                  "");
    };
    const std::pair<const char*, const char*> languages[] = {
        {"en",
         "Quillex is still working on this request; its result is saved when done. Use "
         "--timeout SECONDS to wait for it."},
        {"tr",
         "Quillex bu istek üzerinde çalışmayı sürdürüyor; sonucu bitince kaydedilir. "
         "Beklemek için --timeout SECONDS kullanın."},
    };
    for (const auto& [language, message] : languages) {
        SCOPED_TRACE(language);
        options.label = [language](i18n::TextId id) {
            return std::string(i18n::native_text(language, id));
        };
        // An app started for the request takes it and does not answer in time.
        on_start = mark_taken;
        auto started_app = send_app_request(options, monitors());
        ASSERT_FALSE(started_app.has_value());
        EXPECT_EQ(started_app.error().code, CliErrorCode::app_unavailable);
        EXPECT_EQ(started_app.error().message, message);
        EXPECT_TRUE(mailbox_is_empty());

        // A running app takes it over the socket and is still at work when
        // the tool gives up.
        started.clear();
        on_start = nullptr;
        fs::remove(own_endpoint());
        std::atomic<bool> returned{false};
        serve_once([&](int, const std::string& name) {
            mark_taken(name);
            const auto limit = std::chrono::steady_clock::now() + 20s;
            while (!returned && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(10ms);
        });
        auto running_app = send_app_request(options, monitors());
        returned = true;
        server.join();
        ::close(listener);
        listener = -1;
        ASSERT_FALSE(running_app.has_value());
        EXPECT_EQ(running_app.error().code, CliErrorCode::app_unavailable);
        EXPECT_EQ(running_app.error().message, message);
        EXPECT_TRUE(started.empty());
        EXPECT_TRUE(mailbox_is_empty());
    }
}

TEST_F(TransportTest, AStartedAppThatEndsWithoutAnAnswerIsReported) {
    struct Case {
        std::uint32_t status;
        std::string message;
    };
    for (const Case& c :
         {Case{1, "Quillex could not start (exit code: 1). Open the desktop app and try again."},
          Case{0xC0000135u,
               "Quillex could not start (exit code: 0xc0000135). Open the desktop app "
               "and try again."}}) {
        app_exit = c.status;
        const auto began = std::chrono::steady_clock::now();
        auto reply = send_app_request(options, monitors());
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error().code, CliErrorCode::app_unavailable);
        EXPECT_EQ(reply.error().message, c.message);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 500ms)
            << "reported without waiting out the time-out";
        EXPECT_TRUE(mailbox_is_empty());
    }

    // An answer already written wins over the failed exit.
    on_start = [&](const std::string& name) {
        write_response(name, R"({"status":"success","data":1})");
    };
    auto answered = send_app_request(options, monitors());
    ASSERT_TRUE(answered.has_value()) << answered.error().message;
    EXPECT_EQ(json::write(answered->data), "1");
}

TEST_F(TransportTest, AStartedAppThatHandsTheRequestOnKeepsTheWaitGoing) {
    // Status 0: the request went to an app that already ran, which answers later.
    app_exit = 0;
    std::thread app;
    on_start = [&](const std::string& name) {
        app = std::thread([this, name] {
            std::this_thread::sleep_for(200ms);
            write_response(name, R"({"status":"success","data":"late"})");
        });
    };
    auto reply = send_app_request(options, monitors());
    app.join();
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_EQ(reply->data.as_string(), "late");
}

TEST_F(TransportTest, TheStartedProcessIsWatchedUntilItEnds) {
    // A real child through the default start and poll.
    platform::SpawnOptions spawn;
    spawn.program = "/bin/sh";
    spawn.arguments = {"-c", "exit 3"};
    auto pid = start_app_process(spawn);
    ASSERT_TRUE(pid.has_value()) << pid.error().text();
    std::optional<std::uint32_t> status;
    for (int i = 0; i < 500 && !status; ++i) {
        auto polled = poll_app_process(*pid);
        ASSERT_TRUE(polled.has_value()) << polled.error().text();
        status = *polled;
        if (!status) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(app_exit_text(3), "exit code: 3");
}

TEST_F(TransportTest, TheAppMustExistBeforeAnythingIsCreated) {
    options.app = (dir / "nowhere/quillex").string();
    auto reply = send_app_request(options, monitors());
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().code, CliErrorCode::app_unavailable);
    EXPECT_EQ(reply.error().message, "Quillex desktop executable is missing at " + *options.app +
                                         ". Use --app PATH to locate it.");
    EXPECT_FALSE(fs::exists(data_folder()));

    options.app = (dir / "bin").string();  // a folder holds the app
    on_start = [this](const std::string& name) {
        write_response(name, R"({"status":"success","data":1})");
    };
    EXPECT_TRUE(send_app_request(options, monitors()).has_value());
}

TEST_F(TransportTest, ALinkedMailboxIsRefused) {
    fs::create_directories(data_folder());
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", data_folder() / "cli");
    auto reply = send_app_request(options, monitors());
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().code, CliErrorCode::app_unavailable);
    EXPECT_EQ(reply.error().message,
              "Could not access the Quillex mailbox: CLI request path is not a directory.");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(TransportTest, AttachmentsAreCopiedWithinTheirLimits) {
    std::string copied;
    on_start = [&](const std::string& name) {
        copied = dir.read(
            (request_folder(name) / "upload-image").lexically_relative(dir.path()).string());
        write_response(name, R"({"status":"success","data":{}})");
    };
    dir.write("in.png", "IMAGE");
    auto reply = send_app_request(
        options, monitors(),
        RequestAttachment{"upload-image", AttachmentPath{(dir / "in.png").string()}});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(copied, "IMAGE");

    // The user names the file: a link is followed and its file copied.
    fs::create_symlink(dir / "in.png", dir / "link.png");
    copied.clear();
    auto linked = send_app_request(
        options, monitors(),
        RequestAttachment{"upload-image", AttachmentPath{(dir / "link.png").string()}});
    ASSERT_TRUE(linked.has_value()) << linked.error().message;
    EXPECT_EQ(copied, "IMAGE");

    options.is_terminal = [](int) { return true; };
    auto terminal = send_app_request(options, monitors(),
                                     RequestAttachment{"upload-image", AttachmentPath{"-"}});
    ASSERT_FALSE(terminal.has_value());
    EXPECT_EQ(terminal.error().code, CliErrorCode::invalid_arguments);
    EXPECT_EQ(terminal.error().message, "Pipe or redirect an image into stdin.");
    reply->folder.remove();
    linked->folder.remove();
    EXPECT_TRUE(mailbox_is_empty());
}

// Sets the last change of `path` (not following a link) to `age` ago.
void age_entry(const fs::path& path, std::chrono::seconds age) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - age.count();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(TransportTest, StaleRequestFoldersOfKilledToolsAreRemoved) {
    // Left by tools that were killed: removed once unchanged for longer than
    // any request can wait. Anything else in the mailbox stays.
    const fs::path cli = data_folder() / "cli";
    fs::create_directories(cli);
    const auto stale = longest_request_wait + 60s;
    const fs::path leftover = cli / "request-AAAAAAAAAAAAAAAAAAAA";
    dir.write((leftover / "screenshot").lexically_relative(dir.path()).string(), "pixels");
    age_entry(leftover, stale);
    struct Kept {
        fs::path path;
        std::string why;
    };
    std::vector<Kept> kept;
    const fs::path recent = cli / "request-BBBBBBBBBBBBBBBBBBBB";
    fs::create_directory(recent);
    age_entry(recent, longest_request_wait - 60s);
    kept.push_back({recent, "a request that may still be waiting"});
    const fs::path other_name = cli / "request-CCCCCCCCCCCCCCCCCCC-";
    fs::create_directory(other_name);
    age_entry(other_name, stale);
    kept.push_back({other_name, "another name"});
    fs::create_directories(dir / "target");
    const fs::path link = cli / "request-DDDDDDDDDDDDDDDDDDDD";
    fs::create_directory_symlink(dir / "target", link);
    age_entry(link, stale);
    kept.push_back({link, "a link"});
    const fs::path file = cli / "request-EEEEEEEEEEEEEEEEEEEE";
    dir.write(file.lexically_relative(dir.path()).string(), "");
    age_entry(file, stale);
    kept.push_back({file, "a file"});
    if (::geteuid() == 0) {
        const fs::path foreign = cli / "request-FFFFFFFFFFFFFFFFFFFF";
        fs::create_directory(foreign);
        ASSERT_EQ(::lchown(foreign.c_str(), 65534, 65534), 0);
        age_entry(foreign, stale);
        kept.push_back({foreign, "another user's folder"});
    }

    // Whether an app is started for the request or one answers on the socket.
    for (const bool on_socket : {false, true}) {
        SCOPED_TRACE(on_socket ? "an app on the socket" : "an app started for the request");
        if (on_socket) {
            dir.write((leftover / "screenshot").lexically_relative(dir.path()).string(), "pixels");
            age_entry(leftover, stale);
            serve_once([](int fd, const std::string&) { answer_monitors(fd); });
        } else {
            on_start = [this](const std::string& name) {
                write_response(name, R"({"status":"success","data":null})");
            };
        }
        auto reply = send_app_request(options, monitors());
        ASSERT_TRUE(reply.has_value()) << reply.error().message;
        reply->folder.remove();
        if (server.joinable()) server.join();
        EXPECT_FALSE(fs::exists(fs::symlink_status(leftover)));
        for (const Kept& k : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(k.path))) << k.why;
        EXPECT_TRUE(fs::exists(dir / "target"));
    }
}

TEST_F(TransportTest, ASocketOfAnotherUserIsNeverSentTheRequest) {
    // The other end's credentials are checked before the name is written.
    // Needs root to listen as another user; the peer's credentials are the
    // ones in force when it called listen().
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const fs::path path = own_endpoint();
    const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another user listens, takes one connection and reports what it got.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0 ||
            ::listen(socket_fd, 4) != 0)
            ::_exit(2);
        (void)::write(report[1], "L", 1);
        pollfd waiting{socket_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 10'000) != 1) ::_exit(3);
        const int fd = ::accept(socket_fd, nullptr, nullptr);
        char bytes[64];
        ssize_t total = 0;
        for (ssize_t n; (n = ::read(fd, bytes, sizeof bytes)) > 0;) total += n;
        const char got = total == 0 ? '0' : 'N';
        (void)::write(report[1], &got, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(socket_fd);
    char state = 0;
    ASSERT_EQ(::read(report[0], &state, 1), 1);
    ASSERT_EQ(state, 'L') << "the other user listens";
    on_start = [this](const std::string& name) {
        write_response(name, R"({"status":"success","data":null})");
    };
    auto reply = send_app_request(options, monitors());
    char got = 0;
    EXPECT_EQ(::read(report[0], &got, 1), 1);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(got, '0') << "the other user's socket received the request name";
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_EQ(started.size(), 1u) << "not served: the app is started instead";
}

TEST(MailboxFiles, ReadsOnlyRegularFilesWithinTheLimit) {
    platform::testing::ScopedTempDir dir;
    dir.write("ten", "0123456789");
    fs::create_symlink(dir / "ten", dir / "link");
    EXPECT_EQ(read_mailbox_file(dir / "ten", 10), "0123456789");
    EXPECT_EQ(read_mailbox_file(dir / "ten", 9).error(),
              "CLI data is not a regular file or is too large.");
    EXPECT_EQ(read_mailbox_file(dir / "link", 100).error(),
              "CLI data is not a regular file or is too large.");
    EXPECT_EQ(read_mailbox_file(dir.path(), 100).error(),
              "CLI data is not a regular file or is too large.");
}

// A signal removes every request folder still live, with what it holds
// (files, a folder inside, a link whose target stays), and then ends the
// process as the signal would; a folder already removed is given up, so a
// later folder of that name (not the tool's any more) is left alone.
TEST(RequestFolderSignals, TheSignalRemovesLiveFoldersAndEndsTheTool) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        platform::testing::ScopedTempDir dir;
        dir.write("kept/target", "stays");
        const fs::path first = dir / "request-AAAAAAAAAAAAAAAAAAAA";
        const fs::path second = dir / "request-BBBBBBBBBBBBBBBBBBBB";
        const fs::path gone = dir / "request-CCCCCCCCCCCCCCCCCCCC";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // As a tool started from a shell: none of the three ignored.
            std::signal(signal, SIG_DFL);
            remove_request_folders_on_signals();
            OwnedRequestFolder a(first), b(second), c(gone);
            for (const fs::path& p : {first, second, gone}) fs::create_directories(p / "inner");
            std::FILE* f = std::fopen((first / "request.json").c_str(), "wb");
            if (f != nullptr) std::fclose(f);
            f = std::fopen((second / "inner/staged.png").c_str(), "wb");
            if (f != nullptr) std::fclose(f);
            fs::create_symlink(dir / "kept", second / "link");
            c.remove();
            fs::create_directories(gone);
            ::raise(signal);
            std::_Exit(0);  // not reached when the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_FALSE(fs::exists(first));
        EXPECT_FALSE(fs::exists(fs::symlink_status(second)));
        EXPECT_TRUE(fs::exists(gone));
        EXPECT_TRUE(fs::exists(dir / "kept/target"));
    }
}

// However a request ends, its folder goes with what it holds: the protocol's
// files alone, or more beside them; a link in its place goes, not what the
// link names.
TEST(RequestFolderRemoval, TheFolderGoesWithWhatItHolds) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        bool link = false;
    };
    const std::vector<Case> cases = {
        {"nothing", {}},
        {"the protocol's files", {"request.json", "processing", "response.json"}},
        {"an image handed back", {"request.json", "processing", "response.json", "screenshot"}},
        {"a staged input only", {"clipboard.png"}},
        {"a folder inside", {"request.json", "inner/deeper/file"}},
        {"a link in its place", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::testing::ScopedTempDir dir;
        dir.write("kept/target", "stays");
        const fs::path path = dir / "request-AAAAAAAAAAAAAAAAAAAA";
        if (c.link) {
            fs::create_symlink(dir / "kept", path);
        } else {
            fs::create_directory(path);
            for (const std::string& file : c.files) {
                fs::create_directories((path / file).parent_path());
                std::FILE* f = std::fopen((path / file).c_str(), "wb");
                ASSERT_NE(f, nullptr);
                std::fclose(f);
            }
        }
        OwnedRequestFolder folder(path);
        folder.remove();
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        EXPECT_TRUE(folder.path().empty());
        EXPECT_TRUE(fs::exists(dir / "kept/target"));
    }
}

TEST(MailboxFiles, RequestFolderNamesAreChecked) {
    platform::testing::ScopedTempDir dir;
    fs::create_directory(dir / "request-ABCDEFGHIJ0123456789");
    EXPECT_TRUE(validate_request_dir(dir.path(), "request-ABCDEFGHIJ0123456789").has_value());
    for (std::string_view bad : {"request-ABCDEFGHIJ012345678", "request-ABCDEFGHIJ012345678_",
                                 "../request-ABCDEFGHIJ01234567"})
        EXPECT_EQ(validate_request_dir(dir.path(), bad).error(), "Invalid CLI request name.")
            << bad;
}

TEST(StdinPaths, OnlyTheSingleDashComponent) {
    EXPECT_TRUE(is_stdin_path("-"));
    EXPECT_TRUE(is_stdin_path("-/"));
    EXPECT_FALSE(is_stdin_path("./-"));
    EXPECT_FALSE(is_stdin_path("--"));
    EXPECT_FALSE(is_stdin_path("-x"));
}

}  // namespace
}  // namespace quillex::cli_ipc
