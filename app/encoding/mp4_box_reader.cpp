/*
 * Reads an MP4 file at explicit offsets for the box walks. Reads are bounded by the size noted at
 * opening, and a file that has shrunk since then fails the read.
 */
#include "app/encoding/mp4_box_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>

namespace quillex::encoding::mp4 {

std::optional<BoxFile> BoxFile::open(const std::filesystem::path& path) {
    auto opened = platform::open_regular_file(path);
    if (!opened) return std::nullopt;
    return BoxFile(std::move(*opened));
}

bool BoxFile::read_at(std::uint64_t offset, void* out, std::size_t n) const {
    // Subtracting after the first test avoids offset + n, which could wrap.
    if (offset > size_ || size_ - offset < n) return false;
    auto* bytes = static_cast<unsigned char*>(out);
    while (n > 0) {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
        const ssize_t got = ::pread(file_.get(), bytes, n, static_cast<off_t>(offset));
        // pread may be interrupted or return fewer bytes than asked, so the loop goes on until n
        // reaches 0.
        if (got < 0 && errno == EINTR) continue;
        // A file cut short since it was opened has nothing more to give.
        if (got <= 0) return false;
        bytes += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::string> BoxFile::read_body(const BoxHeader& box, std::uint64_t limit) const {
    // The limit is checked before the string is allocated, so a huge box costs no memory.
    if (box.end < box.body || box.end - box.body > limit) return std::nullopt;
    std::string body(box.end - box.body, '\0');
    if (!read_at(box.body, body.data(), body.size())) return std::nullopt;
    return body;
}

}  // namespace quillex::encoding::mp4
