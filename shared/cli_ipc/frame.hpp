// Frames on the request socket: a 32-bit little-endian length, then that
// many bytes. Clients send one frame with the request name (1 to 64 bytes);
// the app answers with at most one frame holding response.json's bytes (at
// most 1,000,000). The name frame may carry one open descriptor beside its
// bytes (SCM_RIGHTS): the tool's standard output, for an image the app
// writes there itself. The bytes are the same with or without it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "quillex/platform/files.hpp"

namespace quillex::cli_ipc {

inline constexpr std::uint32_t max_name_frame = 64;
inline constexpr std::uint32_t max_response_frame = 1'000'000;
// The whole name frame must arrive within this time of the connection.
inline constexpr std::chrono::seconds name_phase_limit{5};

using Deadline = std::chrono::steady_clock::time_point;

enum class FrameErrorKind {
    timed_out,       // "client sent no token"
    closed,          // "pipe closed": the other end ended before the count
    invalid_length,  // "invalid token length"
    write_zero,      // "pipe write zero"
    io,              // the system's error text
};

struct FrameError {
    FrameErrorKind kind = FrameErrorKind::io;
    std::string message;
};

template <class T>
using FrameResult = std::expected<T, FrameError>;

// The length prefix and the payload in one buffer.
std::string encode_frame(std::string_view payload);

// Reads exactly `out.size()` bytes before `deadline`, accepting partial reads.
// With `passed`, a descriptor that came with the bytes is kept there (the
// first one; any other is closed); without, the kernel drops any that came.
FrameResult<void> read_exact(int fd, std::span<std::uint8_t> out, Deadline deadline,
                             platform::UniqueFd* passed = nullptr);

// Reads one frame whose length lies in [min_length, max_length]; a length
// outside fails before any payload byte is read.
FrameResult<std::string> read_frame(int fd, std::uint32_t min_length, std::uint32_t max_length,
                                    Deadline deadline, platform::UniqueFd* passed = nullptr);

// True when `fd` may go with a name frame as the place of a streamed image:
// a pipe, a regular file or a character device (a terminal, /dev/null),
// open for writing. Anything else (a socket, a folder) is never passed nor
// written: the image goes into the request folder then.
bool is_stream_output(int fd);

// One send() of `bytes` on a connected Unix socket, with `descriptor` as
// SCM_RIGHTS when it is not -1; as send() returns (errno set on -1).
ssize_t send_with_descriptor(int socket, std::string_view bytes, int descriptor, int flags);

// Writes every byte (without raising SIGPIPE), continuing partial writes.
FrameResult<void> write_exact(int fd, std::string_view bytes);

}  // namespace quillex::cli_ipc
