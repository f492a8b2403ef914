/*
 * Copies an image from standard input or a named file into a target file, bounded by
 * max_image_input_bytes. Both entry points get the target from create_target and hand descriptors
 * to copy_limited, whose Copy result they turn into a CliError: too_large for the size limit,
 * failure for read and write errors. After such an error the target stays as it is, empty or
 * partly written, so its presence does not mean success.
 */
#include "shared/cli_ipc/attachments.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "quillex/platform/files.hpp"

namespace quillex::cli_ipc {

namespace {

using platform::UniqueFd;

constexpr std::string_view file_too_large =
    "The image file must be at most 280 MB and 64 megapixels.";

std::unexpected<CliError> fail(CliErrorCode code, std::string message) {
    return std::unexpected(CliError{std::move(message), code});
}
std::string system_text(int err) { return platform::IoError::from_errno(err).text(); }

enum class CopyEnd { complete, too_large, read_error, write_error };
// err holds an errno value only for read_error and write_error; the other two ends leave it 0.
struct Copy {
    CopyEnd end = CopyEnd::complete;
    int err = 0;
};

// Copies until the end of `from`, stopping once more than `limit` bytes came.
Copy copy_limited(int from, int to, std::uint64_t limit) {
    std::uint64_t total = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {CopyEnd::read_error, errno};
        if (n == 0) return {};
        total += static_cast<std::uint64_t>(n);
        // Checked before the write, so the target never gets more than limit bytes. With a limit
        // of 100000 and two full reads of 65536, the total reaches 131072 and the second block is
        // not written; an input of exactly 100000 bytes still passes.
        if (total > limit) return {CopyEnd::too_large, 0};
        if (auto written =
                platform::write_all(to, std::string_view(buffer, static_cast<std::size_t>(n)));
            !written)
            return {CopyEnd::write_error, written.error().code};
    }
}

std::expected<UniqueFd, CliError> create_target(const std::filesystem::path& target) {
    auto fd = platform::open_no_follow(target, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!fd) return fail(CliErrorCode::failure, fd.error().text());
    return UniqueFd(*fd);
}

}  // namespace

// An empty override_check falls through to isatty, which gives 0 for a bad descriptor too, so that
// counts as no terminal.
bool stream_is_terminal(int fd, const std::function<bool(int)>& override_check) {
    return override_check ? override_check(fd) : ::isatty(fd) == 1;
}

std::expected<void, CliError> read_stdin_image(int stdin_fd,
                                               const std::function<bool(int)>& is_terminal,
                                               const std::filesystem::path& target) {
    // Comes before the terminal check, so a refused terminal still leaves an empty target behind.
    auto out = create_target(target);
    if (!out) return std::unexpected(out.error());
    if (stream_is_terminal(stdin_fd, is_terminal))
        return fail(CliErrorCode::invalid_arguments, "Pipe or redirect an image into stdin.");
    // A pipe does not tell its length in advance, so the limit can only be enforced by counting
    // while copying.
    const Copy copy = copy_limited(stdin_fd, out->get(), max_image_input_bytes);
    switch (copy.end) {
        case CopyEnd::complete:
            return {};
        case CopyEnd::too_large:
            return fail(CliErrorCode::too_large, "The image input must be at most 280 MB.");
        case CopyEnd::read_error:
        case CopyEnd::write_error:
            return fail(CliErrorCode::failure, system_text(copy.err));
    }
    return {};
}

std::expected<void, CliError> check_image_file(const std::filesystem::path& source,
                                               const std::filesystem::path& target) {
    constexpr std::string_view not_regular = "Choose a regular image file.";
    struct stat st {};
    // A missing input, or a link that leads nowhere, is named, as the tool's
    // other file inputs are.
    if (::stat(source.c_str(), &st) != 0)
        return fail(CliErrorCode::failure, source.string() + ": " + system_text(errno));
    // The user names the file, so a link is followed to it; what it leads to
    // must be a regular file. Opened without waiting, so that a FIFO is
    // refused instead of waiting for a writer, and a device (/dev/zero) is no
    // image file either.
    auto in = platform::open_regular_file(source);
    if (!in) {
        const int code = in.error().code;
        // Code 0 and EISDIR both end in the fixed sentence about regular files; other codes are
        // reported with their own text.
        if (code == 0 || code == EISDIR)
            return fail(CliErrorCode::failure, std::string(not_regular));
        return fail(CliErrorCode::failure, in.error().text());
    }
    // Refusing here, before create_target, leaves an existing target untouched instead of
    // truncating it.
    if (in->size > max_image_input_bytes)
        return fail(CliErrorCode::too_large, std::string(file_too_large));
    auto out = create_target(target);
    if (!out) return std::unexpected(out.error());
    // The limit applies again because the file may grow after its size was taken.
    const Copy copy = copy_limited(in->fd.get(), out->get(), max_image_input_bytes);
    switch (copy.end) {
        case CopyEnd::complete:
            return {};
        case CopyEnd::too_large:
            return fail(CliErrorCode::too_large, std::string(file_too_large));
        case CopyEnd::read_error:
        case CopyEnd::write_error:
            return fail(CliErrorCode::failure, system_text(copy.err));
    }
    return {};
}

}  // namespace quillex::cli_ipc
