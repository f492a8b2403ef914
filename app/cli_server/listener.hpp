// The accepting side of the request socket.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "quillex/platform/files.hpp"

namespace quillex::cli_server {

// At most this many connections may be reading their request name at once.
inline constexpr unsigned max_name_phase_connections = 16;

// True once the other end of a connected socket has closed it (the client
// gave up or died). Never blocks.
bool peer_has_closed(int socket);

class Listener {
  public:
    // Gets each valid request name with its connection and the descriptor
    // that came with the name, if any, on a thread that serves only that
    // connection: it may take as long as the request does.
    using RequestHook =
        std::function<void(std::string name, platform::UniqueFd socket, platform::UniqueFd passed)>;

    // Binds `path` (mode 0600) and starts a `quillex-cli-ipc` thread. A
    // socket file left by an ended process is replaced; one that answers
    // belongs to a running app and makes this fail.
    static std::expected<std::unique_ptr<Listener>, std::string> start(
        const std::filesystem::path& path, uid_t uid, RequestHook hook);
    ~Listener();  // stops, waits for the serving threads, removes the socket file
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void stop();

    struct Shared;  // state shared with the serving threads

  private:
    Listener(std::filesystem::path path, platform::UniqueFd socket, std::shared_ptr<Shared> shared);

    std::filesystem::path path_;
    platform::UniqueFd socket_;
    std::shared_ptr<Shared> shared_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::atomic<bool> stopped_{false};
};

}  // namespace quillex::cli_server
