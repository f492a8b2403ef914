// The server over its socket, with real clients in this process and in a
// child that runs as another user.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

#include "app/cli_server/cli_server_test_fixture.hpp"
#include "app/cli_server/listener.hpp"
#include "platform/testing/diagnostic_capture.hpp"
#include "platform/testing/waiting.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/cli_ipc/frame.hpp"

namespace quillex::cli_server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::UniqueFd;

UniqueFd connect_to(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // The descriptor is owned from the moment it exists, so a failed connect closes it and hands
    // back an empty UniqueFd. Callers test for that to tell a refused connection from an open one.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return UniqueFd();
    return fd;
}

// How long until the server ends the connection; nullopt when it sent
// bytes instead or kept it open past `limit`.
std::optional<std::chrono::milliseconds> time_to_close(int fd, std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    std::uint8_t byte = 0;
    // One byte is asked for only as a probe. A successful read means the server sent something,
    // and an error other than closed covers the deadline at start + limit; both give nullopt.
    auto r = cli_ipc::read_exact(fd, std::span(&byte, 1), start + limit);
    if (r || r.error().kind != cli_ipc::FrameErrorKind::closed) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// Gives each test a server that is already listening, and a client call that goes through the real
// socket instead of calling handle_request directly.
class SocketServer : public testing::ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        start();
        // CliServer::start returns a server even when its listener failed, so only socket_path()
        // shows that the socket is up. The message then carries the listener's own reason.
        ASSERT_TRUE(server->socket_path()) << server->listener_error().value_or("");
        socket = *server->socket_path();
    }
    cli_ipc::Exchange send(std::string_view name) {
        // The deadline is a point in time ten seconds from this call, so a server that stays
        // silent fails the test instead of hanging it.
        return cli_ipc::send_request_name(socket, name, std::chrono::steady_clock::now() + 10s);
    }
    // The path of the listening socket, not a descriptor; each client opens its own connection to
    // it.
    fs::path socket;
};

TEST_F(SocketServer, SocketIsPrivateAndNamedForTheDataFolder) {
    struct stat st {};
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask leaves only the permission bits: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(socket, dir / "run" / cli_ipc::endpoint_name(::getuid(), data_folder()));
}

TEST_F(SocketServer, ResponseFrameIsTheResponseFile) {
    auto folder = place(R"({"command":"monitors"})");
    cli_ipc::Exchange reply = send(folder.name);
    ASSERT_EQ(reply.status, cli_ipc::ExchangeStatus::answered) << reply.detail;
    EXPECT_EQ(reply.response, R"({"status":"success","data":{"monitors":[]}})");
    // handle_request writes one string to response.json and then sends that same string, so the
    // two must match byte for byte.
    EXPECT_EQ(reply.response, response_of(folder));
}

TEST_F(SocketServer, BadNameFramesAreDroppedWithoutAReply) {
    auto folder = place(R"({"command":"monitors"})");
    // Eight bytes of prefix and twenty of 0xff make 28, the length of a real name. Only the
    // content is wrong: 0xff cannot occur in UTF-8.
    std::string invalid_utf8 = "request-";
    invalid_utf8 += std::string(20, '\xff');
    // The first four bytes are the length, lowest byte first: 0x41 announces 65 and is followed by
    // 65 bytes, while the last entry announces 16,777,216 and sends none of them. The explicit
    // size 4 keeps the zero bytes, which would otherwise end the string.
    const std::string frames[] = {
        std::string("\0\0\0\0", 4),
        std::string("\x41\0\0\0", 4) + std::string(65, 'a'),
        cli_ipc::encode_frame(invalid_utf8),
        cli_ipc::encode_frame("request-abc"),
        cli_ipc::encode_frame(folder.name + "x"),
        std::string("\0\0\0\x01", 4),
    };
    for (const std::string& frame : frames) {
        SCOPED_TRACE(::testing::PrintToString(frame.substr(0, 8)));
        UniqueFd fd = connect_to(socket);
        ASSERT_TRUE(fd);
        ASSERT_TRUE(cli_ipc::write_exact(fd.get(), frame));
        auto closed = time_to_close(fd.get(), 3s);
        ASSERT_TRUE(closed);
        // Two seconds is well under the wait given to an incomplete name, so passing shows that
        // the frame was dropped on sight and not by a timeout.
        EXPECT_LT(closed->count(), 2000);
    }
    // The folder was real and waiting, so a missing marker shows that no near miss, such as its
    // name with an extra x, led to a claim.
    EXPECT_FALSE(fs::exists(folder.path / "processing"));
    EXPECT_EQ(executed.load(), 0);
}

// A name frame that is there when the connection is taken is read at once;
// one still on its way is waited for. Both get the one answer.
TEST_F(SocketServer, ANameFrameIsAnsweredWhereverItIsSplit) {
    // The frame is 4 + 28 = 32 bytes. The splits send nothing first, half of the length, the whole
    // length without a name, and everything but the last byte.
    for (std::size_t split : {std::size_t(0), std::size_t(2), std::size_t(4), std::size_t(31)}) {
        SCOPED_TRACE(split);
        auto folder = place(R"({"command":"monitors"})");
        const std::string frame = cli_ipc::encode_frame(folder.name);
        ASSERT_LT(split, frame.size());
        UniqueFd fd = connect_to(socket);
        ASSERT_TRUE(fd);
        ASSERT_TRUE(cli_ipc::write_exact(fd.get(), std::string_view(frame).substr(0, split)));
        // The rest comes later, as from a slow client.
        if (split > 0) std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(cli_ipc::write_exact(fd.get(), std::string_view(frame).substr(split)));
        auto reply = cli_ipc::read_frame(fd.get(), 1, cli_ipc::max_response_frame,
                                         std::chrono::steady_clock::now() + 10s);
        ASSERT_TRUE(reply) << reply.error().message;
        EXPECT_EQ(*reply, R"({"status":"success","data":{"monitors":[]}})");
        EXPECT_EQ(*reply, response_of(folder));
    }
}

TEST_F(SocketServer, IncompleteNamesEndAtTheNamePhaseLimit) {
    auto folder = place(R"({"command":"monitors"})");
    UniqueFd silent = connect_to(socket);
    UniqueFd short_name = connect_to(socket);
    ASSERT_TRUE(silent && short_name);
    // Announces 64 bytes and sends a complete 28-byte name.
    ASSERT_TRUE(cli_ipc::write_exact(short_name.get(), std::string("\x40\0\0\0", 4) + folder.name));
    // Both connections are timed at once because their limits run side by side. Timed one after
    // the other, the second would already be closed and would measure close to zero.
    auto first = std::async(std::launch::async, [&] { return time_to_close(silent.get(), 8s); });
    auto second = time_to_close(short_name.get(), 8s);
    ASSERT_TRUE(second);
    EXPECT_GE(second->count(), 4500);
    ASSERT_TRUE(first.get());
    EXPECT_FALSE(fs::exists(folder.path / "processing"));
}

TEST_F(SocketServer, ResponseFrameLimit) {
    std::atomic<std::size_t> data_size{0};
    table->set(Command::recording_status,
               [&](const CliRequest&, const RequestContext&) -> CliOutcome {
                   return json::Value(std::string(data_size.load(), 'x'));
               });
    // The text around the data is 30 bytes, and a run of x needs no escaping, so 999,970
    // characters give a response of exactly 1,000,000 bytes.
    const std::size_t envelope = std::string_view(R"({"status":"success","data":""})").size();
    for (std::size_t total : {std::size_t(1'000'000), std::size_t(1'000'001)}) {
        SCOPED_TRACE(total);
        data_size = total - envelope;
        auto folder = place(R"({"command":"recording_status"})");
        cli_ipc::Exchange reply = send(folder.name);
        // The file is complete in both cases: it is written before the reply, and the frame limit
        // does not apply to it.
        EXPECT_EQ(response_of(folder).size(), total);
        if (total == 1'000'000) {
            ASSERT_EQ(reply.status, cli_ipc::ExchangeStatus::answered);
            EXPECT_EQ(reply.response, response_of(folder));
        } else {
            // One byte over the limit, send_response returns without sending, and the socket
            // closes as it goes out of scope. That tells the client to read response.json.
            EXPECT_EQ(reply.status, cli_ipc::ExchangeStatus::closed);
        }
    }
}

TEST_F(SocketServer, AnotherUserIsRefused) {
    auto folder = place(R"({"command":"monitors"})");
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t nobody = 65534;
    // As another user: 0 = refused as expected, 1 = served, 2 = setup failed.
    auto as_nobody = [&](bool expect_connect) {
        const pid_t child = ::fork();
        if (child == 0) {
            // The group has to change first, since a process that has given up root may no longer
            // set it.
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
            UniqueFd fd = connect_to(socket);
            if (!fd) ::_exit(expect_connect ? 2 : 0);
            if (!expect_connect) ::_exit(1);
            const std::string frame = cli_ipc::encode_frame(folder.name);
            // The server may have closed the connection already. MSG_NOSIGNAL turns that into a
            // failed send, which counts as refused, where SIGPIPE would kill the child.
            if (::send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(frame.size()))
                ::_exit(0);
            char byte = 0;
            ::_exit(::read(fd.get(), &byte, 1) <= 0 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal has no exit status, so 3 keeps it apart from the three
        // expected results.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
    };
    // The folder and the socket admit nobody else...
    EXPECT_EQ(as_nobody(false), 0);
    // ...and with both opened up, the server itself refuses the peer.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    // 0711 lets other users pass through a folder without listing it, which is enough to reach the
    // socket by its path.
    ASSERT_EQ(::chmod((dir / "run").c_str(), 0711), 0);
    ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
    EXPECT_EQ(as_nobody(true), 0);
    EXPECT_FALSE(fs::exists(folder.path / "processing"));
    EXPECT_EQ(executed.load(), 0);
    // The owner is still served.
    EXPECT_EQ(send(folder.name).status, cli_ipc::ExchangeStatus::answered);
}

TEST_F(SocketServer, AtMostSixteenConnectionsWaitForTheirName) {
    std::vector<UniqueFd> waiting;
    // These connections send nothing, so each one keeps its place while the extra client tries.
    for (unsigned i = 0; i < max_name_phase_connections; ++i) waiting.push_back(connect_to(socket));
    UniqueFd extra = connect_to(socket);
    ASSERT_TRUE(extra);
    auto closed = time_to_close(extra.get(), 3s);
    ASSERT_TRUE(closed);
    EXPECT_LT(closed->count(), 2000);
    waiting.clear();
    // The server frees the places as it sees the connections close; a name
    // sent before that is dropped unread, so it is sent again until served.
    auto folder = place(R"({"command":"monitors"})");
    // Sending the same name again works because a dropped name leaves the folder unclaimed. Once
    // claimed, a further send would find it taken and get no answer.
    EXPECT_TRUE(platform::testing::wait_until(
        [&] { return send(folder.name).status == cli_ipc::ExchangeStatus::answered; }, 10s, 20ms));
}

TEST_F(SocketServer, ALongRequestDoesNotHoldUpOthers) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    table->set(Command::recording_stop,
               [released](const CliRequest&, const RequestContext&) -> CliOutcome {
                   released.wait();
                   return json::Value(true);
               });
    auto slow = place(R"({"command":"recording_stop"})");
    // This send blocks until the handler is released, so it needs a thread of its own while the
    // loop below runs.
    auto slow_reply = std::async(std::launch::async, [&] { return send(slow.name); });
    for (int i = 0; i < 20; ++i) {
        auto folder = place(R"({"command":"monitors"})");
        // EXPECT lets the loop go on to the release. An early return would block in the destructor
        // of slow_reply while its send is still waiting.
        EXPECT_EQ(send(folder.name).status, cli_ipc::ExchangeStatus::answered);
    }
    release.set_value();
    EXPECT_EQ(slow_reply.get().response, R"({"status":"success","data":true})");
}

TEST_F(SocketServer, BurstOfClientsAllAnswered) {
    constexpr int clients = 8;
    constexpr int per_client = 200;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            for (int i = 0; i < per_client; ++i) {
                auto folder =
                    cli_ipc::create_request_folder(data_folder(), R"({"command":"monitors"})");
                // A folder that could not be made just goes uncounted, and the total of 1600
                // checked at the end shows the loss.
                if (!folder) continue;
                cli_ipc::Exchange reply = send(folder->name);
                if (reply.status == cli_ipc::ExchangeStatus::answered &&
                    reply.response == R"({"status":"success","data":{"monitors":[]}})")
                    ++answered;
                std::error_code ec;
                // The client removes its folder as soon as it has the answer, while the server
                // still holds descriptors on it.
                fs::remove_all(folder->path, ec);
            }
        });
    }
    for (auto& t : threads) t.join();
    finish();
    EXPECT_EQ(answered.load(), clients * per_client);
    // An exact match also rules out a request that was executed twice.
    EXPECT_EQ(executed.load(), clients * per_client);
    EXPECT_TRUE(fs::is_empty(cli_folder()));
}

TEST_F(SocketServer, OneAppPerSocketAndStaleSocketsAreReplaced) {
    platform::testing::DiagnosticCapture diagnostics;
    // A second server for the same data folder resolves to the same endpoint, which the first
    // still holds.
    auto second = CliServer::start(options());
    ASSERT_TRUE(second->listener_error());
    EXPECT_NE(second->listener_error()->find("Address already in use"), std::string::npos);
    ASSERT_EQ(diagnostics.lines().size(), 1u);
    EXPECT_TRUE(diagnostics.lines()[0].starts_with(
        "Quillex CLI IPC listener unavailable (falling back to mailbox): "));
    // The one that could not listen still serves --cli-request launches.
    auto folder = place(R"({"command":"monitors"})");
    // With no socket passed, the answer goes only to response.json, as for a --cli-request launch.
    EXPECT_TRUE(second->handle_request(folder.name, std::nullopt));
    second.reset();
    EXPECT_TRUE(fs::exists(socket));  // not its file to remove

    finish();
    EXPECT_FALSE(fs::exists(socket));
    // A socket file left by an app that ended without removing it.
    {
        // Binding creates the file and closing the descriptor does not remove it. The inner scope
        // closes it before the restart, leaving a path that nobody listens on.
        UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        ASSERT_EQ(::bind(stale.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  0);
    }
    start();
    ASSERT_TRUE(server->socket_path()) << server->listener_error().value_or("");
    auto after = place(R"({"command":"monitors"})");
    EXPECT_EQ(send(after.name).status, cli_ipc::ExchangeStatus::answered);
}

}  // namespace
}  // namespace quillex::cli_server
