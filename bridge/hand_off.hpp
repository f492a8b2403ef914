// Giving a committed job to the desktop app the way quillex-cli gives it a
// request: over the app's socket, else by starting the app, then waiting for
// its answer for as long as the app shows that it is still importing.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "bridge/job_writer.hpp"
#include "bridge/protocol.hpp"
#include "shared/cli_ipc/transport.hpp"

namespace quillex::bridge {

// The outside world of the hand-off, so tests choose it.
struct HandOffOptions {
    platform::EnvironmentLookup environment = platform::process_environment();
    std::function<platform::IoResult<int>(const platform::SpawnOptions&)> start_app =
        cli_ipc::start_app_process;
    cli_ipc::PollApp poll_app = cli_ipc::poll_app_process;
};

// The new document's id, or the failure. The request folder is removed and
// the job lock released before it returns, whatever the outcome.
BridgeResult<std::string> hand_off_job(CommittedJob job,
                                       const std::optional<std::filesystem::path>& data_folder,
                                       const std::expected<std::filesystem::path, std::string>& app,
                                       std::chrono::milliseconds accept_wait,
                                       const HandOffOptions& options = {});

// The app's answer turned into the document id or the bridge's failure.
BridgeResult<std::string> read_app_answer(const cli_ipc::CliOutcome& answer);

}  // namespace quillex::bridge
