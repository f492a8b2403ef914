/*
 * Checks, claims, reads, scrubs and writes the files of one request folder, keeping no state
 * between calls: a claim exists only as a marker file on disk. Apart from scrubbing, which reports
 * nothing, failures come back as text for the caller. Where a `keep` pointer is given, the open
 * descriptor moves to the caller, who then decides when the last close happens.
 */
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

// Shared by the checks before, during and after the open, so a link gets the same answer whichever
// of them meets it.
constexpr std::string_view not_regular = "CLI data is not a regular file or is too large.";

}  // namespace

std::expected<void, std::string> check_request_directory(const fs::path& path, uid_t owner) {
    struct stat st {};
    // lstat looks at the entry itself, so a link to a folder fails the directory test below
    // instead of being judged by its target.
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected("CLI request path is not a directory.");
    // Another user's folder could feed us requests or read our answers.
    if (st.st_uid != owner) return std::unexpected(std::string(kForeignRequestPath));
    return {};
}

std::expected<Claim, std::string> claim_request_folder(const fs::path& folder, UniqueFd* keep) {
    const fs::path marker = folder / "processing";
    // O_EXCL leaves the decision to the kernel: of two handlers racing for one folder, one creates
    // the marker and the other gets EEXIST.
    auto fd = platform::open_no_follow(marker, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!fd) {
        if (fd.error().code == EEXIST) return Claim::taken;
        return std::unexpected(fd.error().text());
    }
    // The marker is the claim; nothing is written to it.
    UniqueFd claim(*fd);
    // Without `keep` the descriptor closes on return, but the claim stands, because it rests on
    // the marker's existence and not on the open file.
    if (keep != nullptr) *keep = std::move(claim);
    return Claim::claimed;
}

std::expected<std::string, std::string> read_cli_data_file(const fs::path& path, std::uint64_t cap,
                                                           uid_t owner, UniqueFd* keep) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
    // Only regular files: a FIFO or a device would block or never end.
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > cap)
        return std::unexpected(std::string(not_regular));
    // O_NONBLOCK matters if a FIFO has replaced the file since the lstat: a plain open for reading
    // would wait for a writer.
    auto opened = platform::open_no_follow(path, O_RDONLY | O_NONBLOCK);
    if (!opened)
        return std::unexpected(opened.error().code == ELOOP ? std::string(not_regular)
                                                            : opened.error().text());
    UniqueFd fd(*opened);
    // The entry may have been swapped since the lstat: judge what was opened.
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(not_regular));
    if (st.st_uid != owner) return std::unexpected(std::string(kForeignRequestPath));
    // The size is not compared again after the fstat; the cap passed here bounds the read. With a
    // cap of 100, a file of 101 bytes is refused at the lstat, while one that passed at 100 and
    // then grew ends in EFBIG.
    auto bytes = platform::read_all(fd.get(), cap);
    if (!bytes) {
        if (bytes.error().code == EFBIG) return std::unexpected("CLI data exceeds its size limit.");
        return std::unexpected(bytes.error().text());
    }
    // Reached only on success: after any failure `*keep` is left as it was and the file is closed.
    if (keep != nullptr) *keep = std::move(fd);
    return std::move(*bytes);
}

void scrub_request_file(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Truncating and overwriting change the file itself, so another hard link or open descriptor
    // sees "{}" too. The unlink below runs even when this open fails.
    if (auto opened = platform::open_no_follow(path, O_WRONLY | O_TRUNC); opened) {
        UniqueFd fd(*opened);
        (void)platform::write_all(fd.get(), std::string_view("{}"));
        (void)::fsync(fd.get());
    }
    (void)::unlink(path.c_str());
}

std::expected<void, std::string> write_new_request_file(const fs::path& folder,
                                                        std::string_view name,
                                                        std::string_view bytes, UniqueFd* keep) {
    // The error_code overload turns a failure to resolve a relative folder into a returned text
    // instead of an exception.
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    if (ec) return std::unexpected(folder.string() + ": " + IoError::from_errno(ec.value()).text());
    const fs::path target = absolute / name;
    const std::string_view parts[] = {bytes};
    // The folder is the tool's and goes when the command ends: a crash loses
    // the exchange whatever is synced, so nothing is.
    auto written = platform::write_file_atomic(
        target, parts,
        platform::AtomicWrite{.replace = false, .durable = false, .keep_open = keep});
    if (!written) {
        if (written.error().step == platform::AtomicStep::move)
            return std::unexpected(target.string() + ": " + written.error().error.text());
        return std::unexpected(written.error().error.text());
    }
    return {};
}

}  // namespace quillex::cli_server
