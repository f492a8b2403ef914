/*
 * Moves length-prefixed frames over a stream socket. read_frame calls read_exact for the prefix
 * and again for the payload, and read_exact alternates between waiting and a non-blocking receive
 * until the count is reached. One absolute deadline covers both parts, so a sender that trickles
 * bytes cannot extend it; writes have no deadline. A failed read may have consumed part of a
 * frame, so the connection cannot be used for another one.
 */
#include "shared/cli_ipc/frame.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
        // Worked out anew on each turn, because poll may end early on a signal or at the cap
        // below. Less than a whole millisecond left counts as passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::unexpected(FrameError{FrameErrorKind::timed_out, "client sent no token"});
        pollfd p{fd, POLLIN, 0};
        // The extra millisecond makes up for the rounding down: with 250.7 ms left, poll waits 251
        // and does not wake just before the deadline. The cap keeps the value within an int; a
        // later deadline simply takes more turns.
        const int ready =
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1'000'000)));
        // A hang-up or socket error also counts as ready; the receive that follows then reports
        // it.
        if (ready > 0) return {};
        if (ready < 0 && errno != EINTR) return std::unexpected(system_error(errno));
    }
}

// recv(), keeping the first descriptor that comes with the bytes in `passed`.
ssize_t receive(int fd, std::span<std::uint8_t> out, platform::UniqueFd* passed) {
    // Non-blocking even after poll, since readiness can be gone by now: read_exact then sees
    // EAGAIN and waits again under its deadline instead of hanging here.
    if (passed == nullptr) return ::recv(fd, out.data(), out.size(), MSG_DONTWAIT);
    iovec part{out.data(), out.size()};
    // Room for one descriptor: the kernel closes any more that were sent.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Close-on-exec is set as the descriptor arrives, leaving no gap in which a program started
    // from another thread could inherit it.
    const ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // cmsg_len covers the header and the data without end padding. On 64-bit Linux the header
        // takes 16 bytes, so one descriptor gives (20 - 16) / 4 = 1. Padding in the buffer can
        // leave room for a second one, which is why this loops.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
            // Each received number gets an owner at once, so one that is not kept is closed at the
            // end of its turn. A descriptor kept from an earlier receive is not replaced.
            platform::UniqueFd owned(received);
            if (!*passed) *passed = std::move(owned);
        }
    }
    return n;
}

}  // namespace

std::string encode_frame(std::string_view payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string out;
    out.reserve(4 + payload.size());
    // Lowest byte first, whatever the machine's own order: a length of 300 (0x12c) is sent as 2c
    // 01 00 00. The prefix has 32 bits, so the payload must be shorter than 4 GiB.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((n >> shift) & 0xff));
    out.append(payload);
    return out;
}

bool is_stream_output(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    if (!S_ISFIFO(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    // The access mode is a small number, not a set of independent bits (O_RDONLY is 0), so it has
    // to be masked and compared.
    return flags >= 0 && ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

ssize_t send_with_descriptor(int socket, std::string_view bytes, int descriptor, int flags) {
    if (descriptor < 0) return ::send(socket, bytes.data(), bytes.size(), flags);
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // CMSG_FIRSTHDR reads msg_control and msg_controllen, so both must be set before this. The
    // buffer size includes padding (CMSG_SPACE), while cmsg_len must not (CMSG_LEN).
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &descriptor, sizeof descriptor);
    return ::sendmsg(socket, &message, flags);
}

FrameResult<void> read_exact(int fd, std::span<std::uint8_t> out, Deadline deadline,
                             platform::UniqueFd* passed) {
    std::size_t done = 0;
    // An empty `out` succeeds without waiting or looking at the deadline.
    while (done < out.size()) {
        if (auto ready = wait_readable(fd, deadline); !ready) return ready;
        const ssize_t n = receive(fd, out.subspan(done), passed);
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
                                    Deadline deadline, platform::UniqueFd* passed) {
    std::uint8_t prefix[4];
    if (auto r = read_exact(fd, prefix, deadline, passed); !r) return std::unexpected(r.error());
    // Each byte is widened before its shift: as a plain int, 0x80 << 24 would not fit.
    const std::uint32_t n = std::uint32_t(prefix[0]) | std::uint32_t(prefix[1]) << 8 |
                            std::uint32_t(prefix[2]) << 16 | std::uint32_t(prefix[3]) << 24;
    // Checked before the payload buffer is allocated, so a prefix alone cannot ask for gigabytes
    // of memory.
    if (n < min_length || n > max_length)
        return std::unexpected(FrameError{FrameErrorKind::invalid_length, "invalid token length"});
    std::string payload(n, '\0');
    if (auto r = read_exact(fd, std::span(reinterpret_cast<std::uint8_t*>(payload.data()), n),
                            deadline, passed);
        !r)
        return std::unexpected(r.error());
    return payload;
}

FrameResult<void> write_exact(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        // Bytes are still left at this point, so going on after a zero could loop forever.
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
