// The one reader of MP4 box headers, for the file-based and the in-memory
// walks alike: each caller hands it a way to read bytes at an offset.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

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

}  // namespace quillex::encoding::mp4
