#include "app/media_preview/mp4_box.hpp"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

#include "app/encoding/mp4_box_reader.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::media_preview {

bool mp4_read_exact(std::FILE* file, void* out, std::size_t n) {
    return std::fread(out, 1, n, file) == n;
}

bool mp4_seek_to(std::FILE* file, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

Mp4BoxRead mp4_read_box_header(std::FILE* file, std::uint64_t parent_end) {
    const off_t at = ftello(file);
    if (at < 0) return Mp4IoError{};
    // The header's bytes are asked for in order from `at`, so the stream is
    // already where each read starts.
    auto read = [file](std::uint64_t, unsigned char* out, std::size_t n) {
        return mp4_read_exact(file, out, n);
    };
    const auto read_box =
        encoding::mp4::read_box_header(read, static_cast<std::uint64_t>(at), parent_end);
    if (!read_box) {
        if (read_box.error() == encoding::mp4::BoxStop::io_error) return Mp4IoError{};
        return Mp4EndOfList{};
    }
    Mp4Box box;
    box.end = read_box->end;
    box.payload = read_box->end - read_box->body;
    std::copy(read_box->type, read_box->type + 4, box.type);
    return box;
}

std::optional<Mp4File> mp4_open(const std::filesystem::path& path) {
    auto opened = platform::open_regular_file(path);
    if (!opened) return std::nullopt;
    Mp4File out;
    out.file.reset(::fdopen(opened->fd.get(), "rb"));
    if (!out.file) return std::nullopt;
    (void)opened->fd.release();  // the stream closes it
    out.size = opened->size;
    return out;
}

bool mp4_fragmented_from_start(const std::filesystem::path& path) {
    // A FIFO or device at the path is no video, and opening it must not wait.
    auto opened = mp4_open(path);
    if (!opened) return false;
    const std::uint64_t size = opened->size;
    std::FILE* const file = opened->file.get();
    bool moov = false;
    // The top-level boxes up to the first media data: `moov`, then a `moof`.
    for (int boxes = 0; boxes < 16; ++boxes) {
        Mp4BoxRead read = mp4_read_box_header(file, size);
        if (!std::holds_alternative<Mp4Box>(read)) return false;
        const Mp4Box box = std::get<Mp4Box>(read);
        if (box.is("mdat")) return false;
        if (box.is("moof")) return moov;
        if (box.is("moov")) moov = true;
        if (!mp4_seek_to(file, box.end)) return false;
    }
    return false;
}

}  // namespace quillex::media_preview
