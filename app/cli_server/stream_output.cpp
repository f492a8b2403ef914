#include "app/cli_server/stream_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "quillex/platform/files.hpp"
#include "quillex/platform/sigpipe.hpp"

namespace quillex::cli_server {

using platform::UniqueFd;

std::expected<StreamWrite, std::string> write_stream_output(int fd,
                                                            std::span<const std::uint8_t> bytes,
                                                            const std::function<bool()>& give_up) {
    const platform::SigpipeBlocked no_signal;
    struct stat st {};
    UniqueFd own;
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        // A description of the pipe of our own, so that it can be made
        // non-blocking without changing the caller's.
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        own = UniqueFd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        const int why = errno;
        // Without a reader there is none: the caller's own write would fail
        // with EPIPE too.
        if (!own && why == ENXIO)
            return std::unexpected(platform::IoError::from_errno(EPIPE).text());
        // The caller's description may block for as long as the reader
        // pleases, with no way to give up; the caller's copy of the file
        // waits for the reader instead, as it always did.
        if (!own) return StreamWrite::use_file;
    }
    const int out = own ? own.get() : fd;
    while (!bytes.empty()) {
        const ssize_t n = ::write(out, bytes.data(), std::min(bytes.size(), platform::kWritePiece));
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (give_up && give_up()) return std::unexpected("The screenshot request expired.");
            pollfd ready{out, POLLOUT, 0};
            (void)::poll(&ready, 1, 100);
            continue;
        }
        return std::unexpected(platform::IoError::from_errno(n < 0 ? errno : EIO).text());
    }
    return StreamWrite::written;
}

}  // namespace quillex::cli_server
