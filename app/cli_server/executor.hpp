// How a decoded request is carried out. The server hands every request to a
// RequestExecutor; CommandTable is the one the app uses: subsystems register
// a handler per operation, and an operation without one answers `unsupported`
// with "not available in this build".
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "app/settings/settings_accessors.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/cli_ipc/request.hpp"

namespace quillex::cli_server {

using cli_ipc::CliError;
using cli_ipc::CliErrorCode;
using cli_ipc::CliOutcome;
using cli_ipc::CliRequest;
using cli_ipc::Command;

struct RequestContext {
    // The absolute request folder: attachments are read from it, and its
    // disappearance tells a long request that the caller gave up.
    std::filesystem::path request_folder;
    std::filesystem::path data_folder;
    // The user whose files the request folder must hold.
    uid_t owner = ::getuid();
    // True once the caller's connection has closed (it gave up or died);
    // absent when the request came without one.
    std::function<bool()> client_gone;
    // The caller's standard output when it came with the request (-1 when
    // not): a streamed image may be written there instead of into the
    // request folder. The server closes it when the request ends.
    int stream_output = -1;
};

class RequestExecutor {
  public:
    virtual ~RequestExecutor() = default;
    // Runs on a request task, never on the main thread; may block.
    virtual CliOutcome execute(const CliRequest& request, const RequestContext& context) = 0;
};

class CommandTable final : public RequestExecutor {
  public:
    using Handler = std::function<CliOutcome(const CliRequest&, const RequestContext&)>;

    // Replaces the operation's handler; safe while requests run.
    void set(Command command, Handler handler);
    bool has(Command command) const;

    // Makes the checks that come before any handler (the annotation id, the
    // job folder name), then runs the handler or answers "not available".
    CliOutcome execute(const CliRequest& request, const RequestContext& context) override;

  private:
    mutable std::mutex mutex_;
    std::array<Handler, cli_ipc::command_count> handlers_;
};

// 1 to 64 bytes, each an ASCII letter, digit, '-' or '_'.
bool is_safe_identifier(std::string_view text);

// The checks a screenshot request must pass before any capture starts, in
// their order; the first failure is returned. `agent_capture` is the
// answer of settings::agent_capture_allowed_check, its refusal given to an
// agent capture as it is.
std::optional<CliError> check_screenshot_request(
    const cli_ipc::Screenshot& request,
    const std::expected<void, settings::CodedError>& agent_capture);

}  // namespace quillex::cli_server
