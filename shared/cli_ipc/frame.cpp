#include "shared/cli_ipc/frame.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quillex/platform/files.hpp"

namespace quillex::cli_ipc {

namespace {

FrameError system_error(int err) {
    return {FrameErrorKind::io, platform::IoError::from_errno(err).text()};
}

// Waits until `fd` is readable or the deadline passes.
FrameResult<void> wait_readable(int fd, Deadline deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::unexpected(FrameError{FrameErrorKind::timed_out, "client sent no token"});
        pollfd p{fd, POLLIN, 0};
        const int ready =
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1'000'000)));
        if (ready > 0) return {};
        if (ready < 0 && errno != EINTR) return std::unexpected(system_error(errno));
    }
}

}  // namespace

std::string encode_frame(std::string_view payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string out;
    out.reserve(4 + payload.size());
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((n >> shift) & 0xff));
    out.append(payload);
    return out;
}

FrameResult<void> read_exact(int fd, std::span<std::uint8_t> out, Deadline deadline) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (auto ready = wait_readable(fd, deadline); !ready) return ready;
        const ssize_t n = ::recv(fd, out.data() + done, out.size() - done, MSG_DONTWAIT);
        // A reset is the other end closing with bytes of ours unread.
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return std::unexpected(FrameError{FrameErrorKind::closed, "pipe closed"});
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return std::unexpected(system_error(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

FrameResult<std::string> read_frame(int fd, std::uint32_t min_length, std::uint32_t max_length,
                                    Deadline deadline) {
    std::uint8_t prefix[4];
    if (auto r = read_exact(fd, prefix, deadline); !r) return std::unexpected(r.error());
    const std::uint32_t n = std::uint32_t(prefix[0]) | std::uint32_t(prefix[1]) << 8 |
                            std::uint32_t(prefix[2]) << 16 | std::uint32_t(prefix[3]) << 24;
    if (n < min_length || n > max_length)
        return std::unexpected(FrameError{FrameErrorKind::invalid_length, "invalid token length"});
    std::string payload(n, '\0');
    if (auto r =
            read_exact(fd, std::span(reinterpret_cast<std::uint8_t*>(payload.data()), n), deadline);
        !r)
        return std::unexpected(r.error());
    return payload;
}

FrameResult<void> write_exact(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n == 0)
            return std::unexpected(FrameError{FrameErrorKind::write_zero, "pipe write zero"});
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace quillex::cli_ipc
