#include "app/cli_server/request_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "quillex/platform/files.hpp"

namespace quillex::cli_server {

namespace fs = std::filesystem;
using platform::IoError;
using platform::UniqueFd;

namespace {

std::string errno_text(int err) { return IoError::from_errno(err).text(); }

constexpr std::string_view not_regular = "CLI data is not a regular file or is too large.";

}  // namespace

std::expected<void, std::string> check_request_directory(const fs::path& path, uid_t owner) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected("CLI request path is not a directory.");
    // Another user's folder could feed us requests or read our answers.
    if (st.st_uid != owner) return std::unexpected(std::string(kForeignRequestPath));
    return {};
}

std::expected<Claim, std::string> claim_request_folder(const fs::path& folder) {
    const fs::path marker = folder / "processing";
    const int fd =
        ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return Claim::taken;
        return std::unexpected(errno_text(errno));
    }
    ::close(fd);
    return Claim::claimed;
}

std::expected<std::string, std::string> read_cli_data_file(const fs::path& path, std::uint64_t cap,
                                                           uid_t owner) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
    // Only regular files: a FIFO or a device would block or never end.
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > cap)
        return std::unexpected(std::string(not_regular));
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::unexpected(errno == ELOOP ? std::string(not_regular) : errno_text(errno));
    // The entry may have been swapped since the lstat: judge what was opened.
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(not_regular));
    if (st.st_uid != owner) return std::unexpected(std::string(kForeignRequestPath));
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(
                     std::min<std::uint64_t>(cap, static_cast<std::uint64_t>(st.st_size))) +
                 1);
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have > cap) break;
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap + 1, have * 2 + 1)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text(errno));
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    if (have > cap) return std::unexpected("CLI data exceeds its size limit.");
    bytes.resize(have);
    return bytes;
}

void scrub_request_file(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC)); fd) {
        (void)platform::write_all(fd.get(), std::string_view("{}"));
        (void)::fsync(fd.get());
    }
    (void)::unlink(path.c_str());
}

std::expected<void, std::string> write_new_request_file(const fs::path& folder,
                                                        std::string_view name,
                                                        std::string_view bytes) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    if (ec) return std::unexpected(folder.string() + ": " + IoError::from_errno(ec.value()).text());
    const fs::path target = absolute / name;
    auto temp = platform::create_temp_file(absolute);
    if (!temp) return std::unexpected(temp.error().text());
    UniqueFd fd(temp->fd);
    auto fail = [&](std::string message) -> std::expected<void, std::string> {
        (void)::unlink(temp->path.c_str());
        return std::unexpected(std::move(message));
    };
    if (auto written = platform::write_all(fd.get(), bytes); !written)
        return fail(written.error().text());
    if (::fsync(fd.get()) != 0) return fail(errno_text(errno));
    fd = UniqueFd();
    if (auto moved = platform::rename_no_replace(temp->path, target); !moved)
        return fail(target.string() + ": " + moved.error().text());
    return {};
}

}  // namespace quillex::cli_server
