/*
 * Runs one browser session from the command line to an exit status: 0 for a finished or quietly
 * ended run, 1 for a failed job, 2 for a refused caller. The caller is checked before any input is
 * read. A detached thread then turns the input into events on a shared channel, and the loop in
 * run_bridge passes each message to the session, whose outcome is a reply, an error or a committed
 * job. An error or a committed job ends the loop, the latter after its hand-off to the app.
 */
#include "bridge/bridge.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "bridge/framing.hpp"
#include "shared/document_contract/document_contract.hpp"

namespace quillex::bridge {

namespace {

constexpr std::string_view chromium_prefix = "chrome-extension://";
constexpr std::string_view refusal = "This extension may not use quillex.";
// No Chromium-family extension is published, so none is accepted.
constexpr std::span<const std::string_view> accepted_chromium_ids{};

// A failed write is ignored: there is no further place to report it.
void diagnostic(int fd, std::string_view text) {
    const std::string line = "quillex-bridge: " + std::string(text) + "\n";
    (void)platform::write_all(fd, line);
}

// An app that cannot be located does not stop the run. The error text travels in the config, so
// the session can still answer and the job fails only at the hand-off.
BridgeConfig make_config(const BridgeIo& io) {
    BridgeConfig config;
    config.data_folder = cli_ipc::app_data_dir(io.environment);
    cli_ipc::TransportOptions transport;
    transport.environment = io.environment;
    transport.own_executable = io.own_executable;
    auto app = cli_ipc::locate_app_executable(transport);
    if (app)
        config.app = *app;
    else
        config.app = std::unexpected(app.error().message);
    config.message_wait = io.message_wait;
    config.accept_wait = io.accept_wait;
    return config;
}

}  // namespace

bool is_accepted_caller(std::span<const std::string> arguments) {
    std::vector<std::string_view> left;
    for (const std::string& a : arguments)
        if (!a.starts_with("--parent-window")) left.push_back(a);
    if (left.empty()) return false;
    if (left[0].size() >= chromium_prefix.size() && left[0].starts_with(chromium_prefix)) {
        std::string_view id = left[0].substr(chromium_prefix.size());
        if (id.ends_with('/')) id.remove_suffix(1);
        for (std::string_view accepted : accepted_chromium_ids)
            if (!id.empty() && id == accepted) return true;
        return false;
    }
    // Firefox passes the path of the host manifest first and the extension's id second; further
    // arguments are ignored.
    return left.size() >= 2 && left[1] == document_contract::kCompanionExtensionId;
}

// Steps over one lead byte and its continuation bytes (10xxxxxx) at a time, so a cut never splits
// a UTF-8 character: of 1500 two-byte characters, the first 2000 bytes stay.
std::string cut_message(std::string_view message) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < message.size() && count < 1000; ++count) {
        ++i;
        while (i < message.size() && (static_cast<unsigned char>(message[i]) & 0xC0) == 0x80) ++i;
    }
    return std::string(message.substr(0, i));
}

int run_bridge(std::span<const std::string> arguments, const BridgeIo& io) {
    if (arguments.size() == 1 && arguments[0] == "--version") {
        (void)platform::write_all(io.output, fmt::format("quillex-bridge {} (protocol v{})\n",
                                                         host_version, protocol_version));
        return 0;
    }
    // Nothing the bridge starts later may hold the browser's pipes open.
    for (int fd : {io.input, io.output, io.error})
        if (int flags = ::fcntl(fd, F_GETFD); flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);

    if (!is_accepted_caller(arguments)) {
        (void)write_response(io.output,
                             ErrorReply{std::nullopt, ErrorCode::Origin, std::string(refusal)});
        diagnostic(io.error, refusal);
        return 2;
    }

    // The reader can sit in a blocking read after the loop has ended, so it is detached rather
    // than joined, and shared ownership keeps the channel alive for it.
    auto channel = std::make_shared<InputChannel>();
    std::thread([channel, fd = io.input] { read_frames(fd, *channel); }).detach();

    const BridgeConfig config = make_config(io);
    JobSession session(config);
    std::optional<ErrorCode> failed;
    // The writer goes before the reply is sent, so the unfinished job is dropped by the time the
    // browser hears of the error. Setting `failed` is what turns the exit status into 1.
    auto fail_session = [&](const BridgeError& error) {
        session.writer.reset();
        (void)write_response(
            io.output, ErrorReply{session.sequencer.job, error.code, cut_message(error.message)});
        failed = error.code;
    };

    for (bool running = true; running;) {
        InputEvent event;
        const auto waited = channel->receive(config.message_wait, event);
        if (waited == InputChannel::Wait::timed_out) {
            fail_session({ErrorCode::Timeout, "No message arrived in time."});
            break;
        }
        // Input that ends between messages is no failure, even in the middle of a job: nothing is
        // sent and the status stays 0.
        if (waited == InputChannel::Wait::sender_gone ||
            event.kind == InputEvent::Kind::end_of_input)
            break;
        if (event.kind == InputEvent::Kind::read_error) {
            fail_session(event.error);
            break;
        }
        SessionOutcome outcome = handle_message(session, event.body);
        if (auto* reply = std::get_if<Response>(&outcome)) {
            // A reply that cannot be written ends the loop without marking the job failed.
            running = write_response(io.output, *reply).has_value();
        } else if (auto* error = std::get_if<BridgeError>(&outcome)) {
            fail_session(*error);
            running = false;
        } else {
            CommittedJob& job = std::get<CommittedJob>(outcome);
            // Copied first, because the job is moved into the hand-off and the reply still needs
            // its id.
            const std::string id = job.job;
            std::optional<std::filesystem::path> data;
            if (config.data_folder) data = *config.data_folder;
            auto accepted =
                hand_off_job(std::move(job), data, config.app, config.accept_wait, io.hand_off);
            if (accepted)
                (void)write_response(io.output, AcceptedReply{id, *accepted});
            else
                fail_session(accepted.error());
            running = false;
        }
    }
    channel->receiver_done();
    // Covers the exits that did not go through fail_session, such as input closed before a commit.
    session.writer.reset();
    if (failed) {
        diagnostic(io.error, fmt::format("job failed ({})", enumerator_name(*failed)));
        return 1;
    }
    return 0;
}

}  // namespace quillex::bridge
