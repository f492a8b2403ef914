// Image files that travel with a request: copied into the request folder from
// a file or from standard input, never more than the image input limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "shared/cli_ipc/protocol.hpp"

namespace quillex::cli_ipc {

inline constexpr std::uint64_t max_image_input_bytes = 280'000'000;

// True when `fd` is a terminal; `override_check` replaces isatty when set.
bool stream_is_terminal(int fd, const std::function<bool(int)>& override_check);

// Copies standard input into the new file `target`. A terminal on standard
// input is refused (code 6); more than 280,000,000 bytes fail with code 11.
std::expected<void, cli_ipc::CliError> read_stdin_image(int stdin_fd,
                                                        const std::function<bool(int)>& is_terminal,
                                                        const std::filesystem::path& target);

// Copies the regular file `source` (not a link, not a folder) into the new
// file `target`, at most 280,000,000 bytes (code 11 beyond; other failures 1).
std::expected<void, cli_ipc::CliError> check_image_file(const std::filesystem::path& source,
                                                        const std::filesystem::path& target);

}  // namespace quillex::cli_ipc
