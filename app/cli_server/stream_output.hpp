// Writing a streamed image to the caller's own standard output, which came
// with the request, instead of a file in the request folder that the caller
// would copy there.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

namespace quillex::cli_server {

enum class StreamWrite {
    written,
    // Nothing was written: the bytes go into the request folder's file, which
    // the caller copies to its output itself.
    use_file,
};

// Writes every byte to `fd`, which cli_ipc::is_stream_output accepted. A pipe is written without
// blocking, so a reader that stops reading holds the request only while `give_up` is false (it is
// asked every 100 ms of waiting). A pipe with no reader fails with the
// system's text for EPIPE, never with a signal. A pipe that cannot be
// written without blocking (no description of its own could be opened) is
// left alone: use_file.
std::expected<StreamWrite, std::string> write_stream_output(int fd,
                                                            std::span<const std::uint8_t> bytes,
                                                            const std::function<bool()>& give_up);

}  // namespace quillex::cli_server
