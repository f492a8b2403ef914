// Where the desktop app listens for command-line requests: one Unix stream
// socket per user and data folder. The app, quillex-cli and quillex-bridge
// all derive the name here, so they always meet.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "quillex/platform/environment.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::cli_ipc {

// The data folder as the name derivation sees it: made absolute without
// resolving links (lexically normalised, no trailing separator), invalid
// UTF-8 replaced, ASCII letters lower-cased.
std::string data_folder_key(const std::filesystem::path& data_folder);

// "quillex-cli-" and the first 8 bytes, in lowercase hex, of the SHA-256 of
// "uid:<uid>", one 0x00 byte and data_folder_key(data_folder).
std::string endpoint_name(std::uint32_t uid, const std::filesystem::path& data_folder);

// The folder that holds the socket: $XDG_RUNTIME_DIR when it is set and
// absolute, else /tmp/quillex-<uid>. With `create`, a missing fallback folder
// is made with mode 0700. The fallback must be a real folder (not a link)
// owned by `uid` that nobody else may enter, else "unsafe socket folder".
platform::IoResult<std::filesystem::path> endpoint_folder(
    const platform::EnvironmentLookup& environment, std::uint32_t uid, bool create);

// endpoint_folder() joined with endpoint_name().
platform::IoResult<std::filesystem::path> endpoint_path(
    const platform::EnvironmentLookup& environment, std::uint32_t uid,
    const std::filesystem::path& data_folder, bool create);

// The process and user at the other end of a connected Unix socket.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
};
platform::IoResult<PeerCredentials> peer_credentials(int socket_fd);

// True when the peer runs as `uid` and is a process this system can name
// (a peer in another pid namespace reports pid 0).
bool is_trusted_peer(const PeerCredentials& peer, uid_t uid);

}  // namespace quillex::cli_ipc
