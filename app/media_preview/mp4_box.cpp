#include "app/media_preview/mp4_box.hpp"

#include <sys/types.h>

#include <cstdio>
#include <limits>
#include <memory>

#include "quillex/platform/files.hpp"

namespace quillex::media_preview {
namespace {

bool read_exact(std::FILE* file, unsigned char* out, std::size_t n) {
    return std::fread(out, 1, n, file) == n;
}

std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

}  // namespace

Mp4BoxRead mp4_read_box_header(std::FILE* file, std::uint64_t parent_end) {
    const off_t at = ftello(file);
    if (at < 0) return Mp4IoError{};
    const auto start = static_cast<std::uint64_t>(at);
    if (start > parent_end || parent_end - start < 8) return Mp4EndOfList{};
    unsigned char head[8];
    if (!read_exact(file, head, 8)) return Mp4IoError{};
    std::uint64_t size = be32(head);
    std::uint64_t header_end = start + 8;
    if (size == 1) {
        unsigned char wide[8];
        if (!read_exact(file, wide, 8)) return Mp4IoError{};
        size = (std::uint64_t(be32(wide)) << 32) | be32(wide + 4);
        header_end += 8;
    } else if (size == 0) {
        size = parent_end - start;
    }
    if (size > std::numeric_limits<std::uint64_t>::max() - start) return Mp4EndOfList{};
    const std::uint64_t end = start + size;
    if (end < header_end || end > parent_end) return Mp4EndOfList{};
    Mp4Box box;
    box.end = end;
    box.payload = end - header_end;
    std::copy(head + 4, head + 8, box.type);
    return box;
}

bool mp4_fragmented_from_start(const std::filesystem::path& path) {
    // A FIFO or device at the path is no video, and opening it must not wait.
    auto opened = platform::open_regular_file(path);
    if (!opened) return false;
    const std::uint64_t size = opened->size;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(opened->fd.get(), "rb"),
                                                         &std::fclose);
    if (!file) return false;
    (void)opened->fd.release();  // the stream closes it
    bool moov = false;
    // The top-level boxes up to the first media data: `moov`, then a `moof`.
    for (int boxes = 0; boxes < 16; ++boxes) {
        Mp4BoxRead read = mp4_read_box_header(file.get(), size);
        if (!std::holds_alternative<Mp4Box>(read)) return false;
        const Mp4Box box = std::get<Mp4Box>(read);
        if (box.is("mdat")) return false;
        if (box.is("moof")) return moov;
        if (box.is("moov")) moov = true;
        if (box.end > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
            fseeko(file.get(), static_cast<off_t>(box.end), SEEK_SET) != 0)
            return false;
    }
    return false;
}

}  // namespace quillex::media_preview
