// The one reader of MP4 boxes: box headers over a file or over bytes held
// in memory, and the walks of a box list in either.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quillex/platform/files.hpp"

namespace quillex::encoding::mp4 {

inline std::uint32_t read_u32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

inline std::uint64_t read_u64(const unsigned char* p) {
    return (std::uint64_t(read_u32(p)) << 32) | read_u32(p + 4);
}

// The version byte and the 24 flag bits that open a full box's body.
struct FullBox {
    std::uint8_t version = 0;
    std::uint32_t flags = 0;
};
inline FullBox read_full_box(const unsigned char* p) { return {p[0], read_u32(p) & 0xFFFFFF}; }

struct BoxHeader {
    char type[4] = {};
    std::uint64_t start = 0;
    std::uint64_t body = 0;  // where the payload starts
    std::uint64_t end = 0;
    std::string_view name() const { return {type, 4}; }
    bool is(std::string_view wanted) const { return name() == wanted; }
};

// Why no box was read: no box fits in what is left of the parent (the list
// ends), or the bytes of a header could not be read.
enum class BoxStop { end_of_list, io_error };

// Reads the header of the box at `start` inside a parent that ends at
// `parent_end`. `read(offset, out, n)` fills `out` with the n bytes at
// offset and returns false when it cannot; the header's bytes are asked for
// in order, the 8-byte header first, then a 64-bit size if there is one.
// Size 0 runs to the parent's end; a box smaller than its header or past
// the parent's end ends the list.
template <class Read>
std::expected<BoxHeader, BoxStop> read_box_header(Read&& read, std::uint64_t start,
                                                  std::uint64_t parent_end) {
    if (start > parent_end || parent_end - start < 8) return std::unexpected(BoxStop::end_of_list);
    unsigned char head[16];
    if (!read(start, head, std::size_t{8})) return std::unexpected(BoxStop::io_error);
    std::uint64_t size = read_u32(head);
    std::uint64_t header = 8;
    if (size == 1) {
        if (!read(start + 8, head + 8, std::size_t{8})) return std::unexpected(BoxStop::io_error);
        size = read_u64(head + 8);
        header = 16;
    } else if (size == 0) {
        size = parent_end - start;
    }
    if (size < header || size > parent_end - start) return std::unexpected(BoxStop::end_of_list);
    BoxHeader box;
    std::copy(head + 4, head + 8, box.type);
    box.start = start;
    box.body = start + header;
    box.end = start + size;
    return box;
}

// The same over bytes held in memory, `data` being the whole buffer that
// offsets count in and `parent_end` at most its size; a header that runs
// past the parent ends the list.
inline std::expected<BoxHeader, BoxStop> read_box_header(std::string_view data, std::uint64_t start,
                                                         std::uint64_t parent_end) {
    parent_end = std::min<std::uint64_t>(parent_end, data.size());
    auto read = [&](std::uint64_t at, unsigned char* out, std::size_t n) {
        if (at > parent_end || parent_end - at < n) return false;
        std::copy_n(data.data() + at, n, reinterpret_cast<char*>(out));
        return true;
    };
    auto box = read_box_header(read, start, parent_end);
    if (!box && box.error() == BoxStop::io_error) return std::unexpected(BoxStop::end_of_list);
    return box;
}

// Walks the boxes of `data` in [begin, end) and calls on(type, body begin,
// box end) for each until it returns false; a box that does not fit ends
// the walk.
template <class F>
void each_box(std::string_view data, std::size_t begin, std::size_t end, F on) {
    for (std::size_t at = begin;;) {
        const auto box = read_box_header(data, at, end);
        if (!box) return;
        if (!on(box->name(), std::size_t(box->body), std::size_t(box->end))) return;
        at = std::size_t(box->end);
    }
}

// An MP4 file read at offsets: no reader shares a file position with
// another, and only the bytes asked for are read, so a large media box is
// passed over, never read. Opened without waiting: a FIFO, a device or a
// folder at the path is no file.
class BoxFile {
  public:
    static std::optional<BoxFile> open(const std::filesystem::path& path);

    // The size when opened; the top-level box list ends there.
    std::uint64_t size() const { return size_; }
    // The n bytes at `offset`; false when the file holds fewer.
    bool read_at(std::uint64_t offset, void* out, std::size_t n) const;

    std::expected<BoxHeader, BoxStop> box_at(std::uint64_t start, std::uint64_t parent_end) const {
        auto read = [this](std::uint64_t at, unsigned char* out, std::size_t n) {
            return read_at(at, out, n);
        };
        return read_box_header(read, start, std::min(parent_end, size_));
    }
    // The body of a box read whole, when it is at most `limit` bytes.
    std::optional<std::string> read_body(const BoxHeader& box, std::uint64_t limit) const;

    // Calls on(box) for each box in [begin, end) until it returns false. The
    // walk ends at the list's end or at a read error; the result tells which
    // (true: the list ended or `on` stopped it).
    template <class F>
    bool each_box(std::uint64_t begin, std::uint64_t end, F on) const {
        for (std::uint64_t at = begin;;) {
            const auto box = box_at(at, end);
            if (!box) return box.error() == BoxStop::end_of_list;
            if (!on(*box)) return true;
            at = box->end;
        }
    }

  private:
    explicit BoxFile(platform::RegularFile file) : file_(std::move(file.fd)), size_(file.size) {}
    platform::UniqueFd file_;
    std::uint64_t size_ = 0;
};

}  // namespace quillex::encoding::mp4
