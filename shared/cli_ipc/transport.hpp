// Handing one request to the desktop app: the request folder in the app's
// mailbox, the wake-up over the per-user socket, the start of the app when no
// verified app answers, and the wait for its answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quillex/platform/environment.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"
#include "shared/cli_ipc/frame.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/cli_ipc/request.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_ipc {

namespace fs = std::filesystem;

template <class T>
using CliResult = std::expected<T, CliError>;

inline CliError cli_error(CliErrorCode code, std::string message) {
    return CliError{std::move(message), code};
}

// The one extra file of a request: a path to copy ("-": standard input) or
// bytes held in memory.
struct AttachmentPath {
    std::string path;
};
struct RequestAttachment {
    std::string name;  // "annotation-image", "upload-image" or "ai-image"
    std::variant<AttachmentPath, std::string> source;
};

// A request folder that the caller owns; it is removed with everything in it
// when the object dies, and also when the tool is ended by a signal once
// `remove_request_folders_on_signals` runs.
class OwnedRequestFolder {
  public:
    OwnedRequestFolder() = default;
    explicit OwnedRequestFolder(fs::path path);
    OwnedRequestFolder(OwnedRequestFolder&& other) noexcept
        : path_(std::exchange(other.path_, {})) {}
    OwnedRequestFolder& operator=(OwnedRequestFolder&& other) noexcept;
    OwnedRequestFolder(const OwnedRequestFolder&) = delete;
    OwnedRequestFolder& operator=(const OwnedRequestFolder&) = delete;
    ~OwnedRequestFolder() { remove(); }

    const fs::path& path() const { return path_; }
    // Removes the folder now; errors are ignored.
    void remove();

  private:
    fs::path path_;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the live request folders and then
// end the process by the same signal. Call once at start.
void remove_request_folders_on_signals();

// The longest a request of this tool can wait for its answer: the largest
// --timeout, the longest screenshot delay and the extra wait of a recording
// stop. A request folder left unchanged for longer has lost its tool.
inline constexpr std::chrono::seconds longest_request_wait{600 + 180 + 30};

// Removes the request folders in `mailbox` that this user made and that
// have not changed for longer than `longest_request_wait` before `now`:
// leftovers of a tool that was killed. Entries of any other name or kind
// (links, files, another user's folders) stay.
void remove_stale_request_folders(const fs::path& mailbox,
                                  std::chrono::system_clock::time_point now);

// Removes the request folders in `mailbox` that an app took before `started`
// (their `processing` marker is older) and never answered. Run by the app
// once it holds the instance: no earlier app is left to answer them, and
// a tool that still waits for one is told so by its own deadline. Folders
// not taken, or answered, are their tools' and stay.
void remove_unanswered_request_folders(const fs::path& mailbox,
                                       std::chrono::system_clock::time_point started);

// The data folder that the process `pid` serves, derived from the
// environment it was started with; none when that cannot be read.
using PeerDataFolder = std::function<std::optional<fs::path>(int pid)>;
std::optional<fs::path> peer_data_folder(int pid);

struct AppReply {
    json::Value data;
    OwnedRequestFolder folder;
};

// The start of the app for the request `name`: in the background, without
// standard streams, in the caller's data and socket folders.
platform::SpawnOptions app_start_options(const fs::path& app, std::string_view name,
                                         const platform::EnvironmentLookup& environment);
// Starts `options` as a child in a session of its own, so that it outlives
// the tool and no signal to the tool's group reaches it, yet the tool can
// still read its exit status while it waits for the answer.
platform::IoResult<int> start_app_process(const platform::SpawnOptions& options);
// waitpid without waiting: the exit code, or 128 + the signal that ended it.
platform::IoResult<std::optional<std::uint32_t>> poll_app_process(int pid);
// "exit code: 1"; a status with bit 31 set is shown as "exit code: 0x...".
std::string app_exit_text(std::uint32_t status);
// Whether the started app has ended, without waiting: its exit status
// (as `app_exit_text` shows it) once it has, nothing while it runs.
using PollApp = std::function<platform::IoResult<std::optional<std::uint32_t>>(int pid)>;

// What the transport needs from the outside world, so tests choose it.
struct TransportOptions {
    std::optional<std::string> app;  // --app PATH
    std::uint32_t timeout_seconds = 30;
    platform::EnvironmentLookup environment = platform::process_environment();
    // The running tool's own executable; the app is looked for beside it.
    std::function<platform::IoResult<fs::path>()> own_executable = [] {
        return platform::current_executable();
    };
    // Starts the app so that it outlives the tool; gives its process id.
    std::function<platform::IoResult<int>(const platform::SpawnOptions&)> start_app =
        start_app_process;
    PollApp poll_app = poll_app_process;
    int stdin_fd = 0;
    std::function<bool(int)> is_terminal;  // empty: isatty
    PeerDataFolder app_data_folder = peer_data_folder;
    // The catalogue text of an id in the user's language.
    std::function<std::string(i18n::TextId)> label = [](i18n::TextId id) {
        return std::string(i18n::localized_label(id));
    };
};

// Sends `request`, waits for the answer within the deadline and returns the
// data of a success answer with the request folder, or the error. Every
// error removes the request folder before it returns. `stream_output`, when
// not -1, goes to a running app with the request, for an image it writes
// there itself (an app started for the request never gets it).
CliResult<AppReply> send_app_request(
    const TransportOptions& options, const cli_ipc::CliRequest& request,
    const std::optional<RequestAttachment>& attachment = std::nullopt, int stream_output = -1);

// send_app_request bound to its options; commands take it so tests can
// answer in place of the app.
using SendRequest = std::function<CliResult<AppReply>(const cli_ipc::CliRequest&,
                                                      const std::optional<RequestAttachment>&)>;

// The app executable: beside the running program, or as --app names it.
CliResult<fs::path> locate_app_executable(const TransportOptions& options);

// The app's data folder, or "APPDATA is unavailable.".
std::expected<fs::path, std::string> app_data_dir(const platform::EnvironmentLookup& environment);

// The request folder `name` in `mailbox` after checking the name and that
// neither entry is a link or anything but a folder.
std::expected<fs::path, std::string> validate_request_dir(const fs::path& mailbox,
                                                          std::string_view name);

// A regular file of at most `limit` bytes, read without following a link.
std::expected<std::string, std::string> read_mailbox_file(const fs::path& path,
                                                          std::uint64_t limit);

// response.json of a request folder: the answer, nothing yet, or an error.
std::expected<std::optional<cli_ipc::CliOutcome>, ResponseFault> read_response_file(
    const fs::path& folder);

// The outcome of announcing a request on the app's socket.
struct PipeOutcome {
    enum class Kind {
        answered,
        timed_out,
        not_served,
        failed,
        // The app took the request folder and closed without an answer.
        unanswered,
        // The running app serves another data folder, so it never sees the
        // request and starting the app again would only hand it over there.
        other_data_folder,
    };
    Kind kind = Kind::not_served;
    cli_ipc::CliOutcome answer;  // answered
    std::string message;         // failed; other_data_folder: the app's folder
    bool in_data = false;        // failed: as ResponseFault::in_data
};

// Asked when the deadline passes while the answer is still awaited: true keeps
// reading for another round. Clients that have no such condition pass none.
using KeepWaiting = std::function<bool()>;

// How the wait for response.json after a start of the app ended.
struct WaitOutcome {
    enum class Kind { answered, timed_out, failed, app_exited };
    Kind kind = Kind::timed_out;
    cli_ipc::CliOutcome answer;  // answered
    std::string message;         // failed
    bool in_data = false;        // failed: as ResponseFault::in_data
    std::uint32_t status = 0;    // app_exited: the app's exit status
};

// Waits for response.json in `folder`, for the app `app_pid` started with
// it: looked for at once when the folder's names or writes change, and at
// least every 40 ms. An answer counts before the app's end (an app that
// answered and then failed still answered); an app that ends with status 0
// may have handed the request to a running one, so the wait goes on. An end
// with another status, and the deadline, end the wait unless `keep_waiting`
// (asked only then) says the app still works on the request.
WaitOutcome wait_mailbox_response(const fs::path& folder, const PollApp& poll_app, int app_pid,
                                  cli_ipc::Deadline deadline, const KeepWaiting& keep_waiting = {});

// `while_app_works` runs once the name is sent, before the answer is awaited:
// work of the client's own that the app need not wait for.
PipeOutcome pipe_send_request(const platform::EnvironmentLookup& environment,
                              const fs::path& data_folder, const fs::path& request_folder,
                              std::string_view name, cli_ipc::Deadline deadline,
                              const KeepWaiting& keep_waiting = {},
                              const PeerDataFolder& app_data_folder = peer_data_folder,
                              int stream_output = -1,
                              const std::function<void()>& while_app_works = {});

// True when `path` is the single component "-" (also "-/").
bool is_stdin_path(std::string_view path);

}  // namespace quillex::cli_ipc
