/*
 * Passes clipboard content to a separate quillex-clipboard process and waits for its one-line
 * verdict. Both copy functions reduce their input to a mode word and a run of bytes for
 * hand_to_holder, which spawns the program, writes the bytes, closes the pipe to mark their end,
 * and reads the reply up to a newline. Errors come back as plain text, which
 * clipboard_failure_error wraps as a CLI error, naming a file that was already saved.
 */
#include "cli/front/clipboard.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"

namespace quillex::cli_front {

namespace {

using platform::UniqueFd;

// Taking the clipboard is quick; a display that does not answer is not.
constexpr auto answer_wait = std::chrono::seconds(10);

// Reads errno, so call it directly after the failing call, before another one can overwrite it.
std::string system_error() { return platform::IoError::from_errno(errno).text(); }

std::expected<void, std::string> hand_to_holder(std::string_view mode, std::string_view content) {
    auto self = platform::current_executable();
    if (!self) return std::unexpected(self.error().text());
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return std::unexpected(system_error());
    UniqueFd input_read(input[0]), input_write(input[1]);
    if (::pipe2(output, O_CLOEXEC) != 0) return std::unexpected(system_error());
    UniqueFd output_read(output[0]), output_write(output[1]);

    platform::SpawnOptions options;
    options.program = self->parent_path() / "quillex-clipboard";
    options.arguments = {std::string(mode)};
    options.stdin_mode = platform::StdioMode::descriptor;
    options.stdout_mode = platform::StdioMode::descriptor;
    options.stderr_mode = platform::StdioMode::null;
    options.descriptors = {input_read.get(), output_write.get(), -1};
    // Detached: it must outlive the tool and its terminal.
    if (auto started = platform::spawn_detached(options); !started)
        return std::unexpected(started.error().text());
    // The parent must drop its copies of the child's ends. If it kept output_write, the read below
    // would never reach end of file when the child dies without answering.
    input_read = UniqueFd();
    output_write = UniqueFd();

    if (auto written = platform::write_all(input_write.get(), content); !written)
        return std::unexpected(written.error().text());
    // Closing the write end tells the holder that the content is complete; no length is sent.
    input_write = UniqueFd();

    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + answer_wait;
    // The time left is worked out afresh on each pass, so interrupted calls and partial answers
    // cannot stretch the total wait.
    while (answer.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::unexpected(std::string("The clipboard did not answer."));
        pollfd ready{output_read.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) return std::unexpected(system_error());
        if (polled == 0) continue;
        char buffer[512];
        const ssize_t n = ::read(output_read.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(system_error());
        // End of file before a newline leaves the loop with whatever arrived; the checks below
        // then judge that text as the line.
        if (n == 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string line = answer.substr(0, answer.find('\n'));
    if (line == "ok") return {};
    constexpr std::string_view error_prefix = "error: ";
    if (line.starts_with(error_prefix)) return std::unexpected(line.substr(error_prefix.size()));
    return std::unexpected(
        std::string("The clipboard program stopped before taking the clipboard."));
}

}  // namespace

cli_ipc::CliError clipboard_failure_error(const std::optional<std::string>& saved,
                                          const std::string& error) {
    if (!saved) return cli_ipc::cli_error(cli_ipc::CliErrorCode::failure, error);
    return cli_ipc::cli_error(cli_ipc::CliErrorCode::failure,
                              fmt::format("Saved {}. Clipboard write failed: {}", *saved, error));
}

std::expected<void, std::string> copy_png_to_clipboard(std::string_view png) {
    return hand_to_holder("image", png);
}

std::expected<void, std::string> copy_files_to_clipboard(
    const std::vector<std::filesystem::path>& paths) {
    std::string list;
    for (const auto& path : paths) {
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(path, ec);
        // The path is made absolute where possible; otherwise it goes as given. A NUL ends each
        // entry, the last included, because a path cannot contain one.
        list += (ec ? path : absolute).string();
        list += '\0';
    }
    return hand_to_holder("files", list);
}

}  // namespace quillex::cli_front
