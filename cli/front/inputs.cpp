/*
 * Turns the path arguments of commands into bytes, parsed JSON or canonical paths, and reports
 * each problem as a CliError. Content goes through read_limited_input, which picks standard input
 * or a regular file and reads the descriptor up to a cap; read_json_input parses what that
 * returns. The two path functions read no content: they check the file's status and return its
 * canonical path in display form, or the text itself where an ID is accepted. No state is kept
 * between calls.
 */
#include "cli/front/inputs.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "cli/front/output.hpp"
#include "quillex/platform/files.hpp"
#include "shared/cli_ipc/attachments.hpp"

namespace quillex::cli_front {

namespace {

using platform::UniqueFd;

constexpr std::uint64_t max_json_input = 180'000;

// The returned unexpected converts to a CliResult of any value type, so the string and the JSON
// functions share this helper.
std::unexpected<cli_ipc::CliError> fail(cli_ipc::CliErrorCode code, std::string message) {
    return std::unexpected(cli_ipc::cli_error(code, std::move(message)));
}
std::string system_text(int err) { return platform::IoError::from_errno(err).text(); }
std::string not_found(std::string_view path) { return fmt::format("File {} was not found.", path); }

// Reads at most limit + 1 bytes, so a stream past the limit never fills memory.
std::expected<std::string, int> read_at_most(int fd, std::uint64_t limit) {
    std::string bytes;
    char buffer[65536];
    while (bytes.size() <= limit) {
        // The one byte beyond the limit is what tells "exactly full" from "too long". With a limit
        // of 180,000 and full reads the requests are 65,536, 65,536 and 48,929 bytes, which ends
        // the loop at 180,001.
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(sizeof buffer, limit + 1 - bytes.size()));
        const ssize_t n = ::read(fd, buffer, want);
        // A signal that interrupts the read has consumed nothing, so the same request is made
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno);
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace

cli_ipc::CliResult<std::string> read_limited_input(const InputStreams& streams,
                                                   const std::string& path, std::uint64_t limit,
                                                   std::string_view too_large_message,
                                                   std::string_view terminal_message) {
    // Standard input is only borrowed. A file opened below is owned by `file`, which must stay in
    // scope until the read is done, because `fd` is just its number.
    int fd = streams.stdin_fd;
    UniqueFd file;
    if (cli_ipc::is_stdin_path(path)) {
        if (cli_ipc::stream_is_terminal(streams.stdin_fd, streams.is_terminal))
            return fail(cli_ipc::CliErrorCode::invalid_arguments, std::string(terminal_message));
    } else {
        // Opened without waiting: a FIFO, a device or a folder is no file to
        // read here (standard input is "-").
        auto opened = platform::open_regular_file(path);
        if (!opened) {
            const int code = opened.error().code;
            // A missing file and a folder get the same answer.
            if (code == ENOENT || code == EISDIR)
                return fail(cli_ipc::CliErrorCode::invalid_arguments, not_found(path));
            // A FIFO or a device is there, but it is no file to read whole.
            if (code == 0)
                return fail(cli_ipc::CliErrorCode::invalid_arguments, "Not a regular file.");
            return fail(cli_ipc::CliErrorCode::invalid_arguments,
                        fmt::format("{}: {}", path, opened.error().text()));
        }
        if (opened->size > limit)
            return fail(cli_ipc::CliErrorCode::too_large, std::string(too_large_message));
        file = std::move(opened->fd);
        fd = file.get();
    }
    auto bytes = read_at_most(fd, limit);
    if (!bytes) return fail(cli_ipc::CliErrorCode::failure, system_text(bytes.error()));
    // The size check at opening covers files only; this one catches a pipe that runs past the
    // limit and a file that grew after it was opened. Exactly `limit` bytes still pass.
    if (bytes->size() > limit)
        return fail(cli_ipc::CliErrorCode::too_large, std::string(too_large_message));
    return std::move(*bytes);
}

cli_ipc::CliResult<json::Value> read_json_input(const InputStreams& streams,
                                                const std::string& path) {
    auto bytes = read_limited_input(streams, path, max_json_input,
                                    "The JSON input exceeds the allowed size limit.");
    if (!bytes) return std::unexpected(bytes.error());
    std::string_view text = *bytes;
    // Only the view moves past the mark; `bytes` keeps the storage and has to outlive the parse.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto parsed = json::parse(text);
    if (!parsed)
        return fail(cli_ipc::CliErrorCode::invalid_arguments,
                    fmt::format("Invalid JSON: {}", parsed.error().to_string()));
    return std::move(*parsed);
}

cli_ipc::CliResult<std::string> check_input_path(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // `ec` needs no check of its own here: when the status cannot be read, exists() is false for
    // it, so that case is reported as not found too.
    if (!fs::exists(status) || fs::is_directory(status))
        return fail(cli_ipc::CliErrorCode::invalid_arguments, not_found(path));
    // Links are followed; what they lead to must be a regular file (a FIFO
    // or a device would hold whoever reads it).
    if (!fs::is_regular_file(status))
        return fail(cli_ipc::CliErrorCode::invalid_arguments, "Not a regular file.");
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) return fail(cli_ipc::CliErrorCode::failure, ec.message());
    return display_path(canonical);
}

cli_ipc::CliResult<std::string> resolve_id_or_file(const std::string& text) {
    std::error_code ec;
    const auto status = fs::status(text, ec);
    // An existing file wins over an ID of the same spelling. A folder does not count as a file, so
    // its bare name falls through and is returned as an ID.
    if (!ec && fs::exists(status) && !fs::is_directory(status)) {
        const fs::path canonical = fs::canonical(text, ec);
        if (ec) return fail(cli_ipc::CliErrorCode::failure, ec.message());
        return display_path(canonical);
    }
    // An ID holds no path separator: "abc" without such a file is returned unchanged, while
    // "shots/abc" is an error.
    if (text.find_first_of("/\\") != std::string::npos)
        return fail(cli_ipc::CliErrorCode::invalid_arguments, not_found(text));
    return text;
}

}  // namespace quillex::cli_front
