/*
 * Delivers a committed job to the app and turns the reply into a document id or a bridge error.
 * hand_off_job wraps deliver(), which tries the socket when there is a data folder and otherwise,
 * or when the socket gives no usable result, starts the app and waits on the request folder.
 * Replies from both routes go through read_app_answer, so they are judged alike. Both share one
 * deadline, and both pass on a check of the processing marker. Cleanup runs after delivery, folder
 * first and lock second.
 */
#include "bridge/hand_off.hpp"

#include <fmt/format.h>

#include "shared/cli_ipc/protocol.hpp"

namespace quillex::bridge {

namespace {

using Clock = std::chrono::steady_clock;

// With a single known state, any other word, such as "queued", fails while the answer is parsed,
// so no later code has to test `state`.
enum class JobState : std::uint8_t { accepted };
struct JobAccepted {
    std::string documentId;
    JobState state = JobState::accepted;
};

const json::Enumeration<JobState>& json_enum(json::For<JobState>) {
    static const json::Enumeration<JobState> e("JobState", {{"accepted", JobState::accepted}});
    return e;
}
// The record is closed: a key beyond these two makes the answer invalid, just as a missing one
// does.
const json::Record<JobAccepted>& json_record(json::For<JobAccepted>) {
    static const auto r = json::Record<JobAccepted>("JobAccepted")
                              .field("documentId", &JobAccepted::documentId)
                              .field("state", &JobAccepted::state)
                              .closed();
    return r;
}

std::unexpected<BridgeError> answer_unreadable(std::string_view why) {
    return fail(ErrorCode::AppFailed, fmt::format("Could not read the app's answer: {}", why));
}

std::unexpected<BridgeError> not_valid(std::string_view why) {
    return fail(ErrorCode::AppFailed, fmt::format("The app's answer is not valid: {}", why));
}

// A success whose data repeats a key is read, and refused as a JobAccepted.
std::unexpected<BridgeError> refused(std::string_view why, bool in_data) {
    return in_data ? not_valid(why) : answer_unreadable(why);
}

std::unexpected<BridgeError> late() {
    return fail(ErrorCode::Timeout, "quillex did not accept the job in time.");
}

// Starts the app with the request and waits for response.json.
BridgeResult<cli_ipc::CliOutcome> start_and_wait(const CommittedJob& job, const fs::path& app,
                                                 Clock::time_point deadline,
                                                 const HandOffOptions& options) {
    // The app gets the folder's name, not its path.
    auto started = options.start_app(cli_ipc::app_start_options(
        app, job.request_folder.filename().string(), options.environment));
    if (!started)
        return fail(ErrorCode::AppMissing,
                    fmt::format("Could not start quillex: {}", started.error().text()));
    // The started app keeps running after the wait; the bridge never ends it.
    const auto importing = [&] { return is_processing_live(job.request_folder); };
    // The deadline alone does not end this wait: `importing` is passed along so that a live marker
    // can carry it past that point, while poll_app tells whether the started process has ended.
    cli_ipc::WaitOutcome waited = cli_ipc::wait_mailbox_response(
        job.request_folder, options.poll_app, *started, deadline, importing);
    switch (waited.kind) {
        case cli_ipc::WaitOutcome::Kind::answered:
            return std::move(waited.answer);
        case cli_ipc::WaitOutcome::Kind::failed:
            return refused(waited.message, waited.in_data);
        case cli_ipc::WaitOutcome::Kind::app_exited:
            return fail(ErrorCode::AppMissing, fmt::format("quillex could not start ({}).",
                                                           cli_ipc::app_exit_text(waited.status)));
        case cli_ipc::WaitOutcome::Kind::timed_out:
            break;
    }
    return late();
}

BridgeResult<std::string> deliver(const CommittedJob& job,
                                  const std::optional<fs::path>& data_folder,
                                  const std::expected<fs::path, std::string>& app,
                                  std::chrono::milliseconds accept_wait,
                                  const HandOffOptions& options) {
    // Comes before the socket is tried, so without an app path the job fails even if a running app
    // could have taken it.
    if (!app) return fail(ErrorCode::AppMissing, app.error());
    // Fixed once for both routes: of a 10 s wait, 3 s spent on the socket leave 7 s for the
    // started app.
    const auto deadline = Clock::now() + accept_wait;
    if (data_folder) {
        using Kind = cli_ipc::PipeOutcome::Kind;
        const std::string name = job.request_folder.filename().string();
        cli_ipc::PipeOutcome outcome = cli_ipc::pipe_send_request(
            options.environment, *data_folder, job.request_folder, name, deadline,
            [&] { return is_processing_live(job.request_folder); });
        switch (outcome.kind) {
            case Kind::answered:
                return read_app_answer(outcome.answer);
            case Kind::timed_out:
                return late();
            case Kind::failed:
                return refused(outcome.message, outcome.in_data);
            // Only these outcomes go on to a start. An answer, a timeout or a failure on the
            // socket is final, so the app is not started for them.
            case Kind::not_served:
            case Kind::unanswered:
            case Kind::other_data_folder:
                break;  // the app is started with the request below
        }
    }
    auto answer = start_and_wait(job, *app, deadline, options);
    if (!answer) return std::unexpected(answer.error());
    return read_app_answer(*answer);
}

}  // namespace

BridgeResult<std::string> read_app_answer(const cli_ipc::CliOutcome& answer) {
    if (!answer) {
        using Code = cli_ipc::CliErrorCode;
        const Code code = answer.error().code;
        // Codes without a counterpart here end as AppFailed; the app's own message is kept in each
        // case.
        const ErrorCode ours = code == Code::app_unavailable ? ErrorCode::AppMissing
                               : code == Code::unsupported   ? ErrorCode::Unsupported
                               : code == Code::too_large     ? ErrorCode::TooLarge
                                                             : ErrorCode::AppFailed;
        return fail(ours, answer.error().message);
    }
    auto accepted = json::from_value<JobAccepted>(*answer);
    if (!accepted) return not_valid(accepted.error().to_string());
    // Both length and alphabet must hold, and `ok` cannot turn true again after a bad character.
    // Uppercase hex is refused.
    bool ok = accepted->documentId.size() == 32;
    for (char c : accepted->documentId)
        ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!ok) return fail(ErrorCode::AppFailed, "Document id must be 32 lowercase hex characters.");
    return accepted->documentId;
}

BridgeResult<std::string> hand_off_job(CommittedJob job, const std::optional<fs::path>& data_folder,
                                       const std::expected<fs::path, std::string>& app,
                                       std::chrono::milliseconds accept_wait,
                                       const HandOffOptions& options) {
    // The outcome is held while the cleanup runs, so nothing below can change it.
    auto result = deliver(job, data_folder, app, accept_wait, options);
    // Takes the error of a failed removal, which would otherwise be thrown and hide the result.
    std::error_code ignored;
    fs::remove_all(job.request_folder, ignored);
    // Dropped last: whoever takes the job lock next finds this request folder already dealt with.
    job.lock = platform::UniqueFd();
    return result;
}

}  // namespace quillex::bridge
