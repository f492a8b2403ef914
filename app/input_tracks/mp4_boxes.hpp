// Reading ISO base media (MP4) boxes held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::input_tracks::mp4 {

inline std::uint32_t read_u32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

inline std::uint64_t read_u64(const unsigned char* p) {
    return (std::uint64_t(read_u32(p)) << 32) | read_u32(p + 4);
}

// Walks the boxes of `data` in [begin, end) and calls on(type, body begin,
// box end) for each until it returns false; a box that does not fit ends
// the walk.
template <class F>
void each_box(const std::string& data, std::size_t begin, std::size_t end, F on) {
    std::size_t at = begin;
    while (at + 8 <= end) {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
        std::uint64_t size = read_u32(p);
        std::size_t header = 8;
        if (size == 1 && at + 16 <= end) {
            size = read_u64(p + 8);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || size > end - at) return;
        if (!on(std::string_view(data.data() + at + 4, 4), at + header, at + size)) return;
        at += size;
    }
}

// A box header read from a file: its type, where its body starts and where
// the box ends. Size 0 runs to `file_end`.
struct BoxHeader {
    std::string type;
    std::uint64_t body = 0;
    std::uint64_t end = 0;
};
inline std::optional<BoxHeader> read_box_header(std::istream& in, std::uint64_t at,
                                                std::uint64_t file_end) {
    unsigned char head[16];
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(head), 8)) return std::nullopt;
    std::uint64_t size = read_u32(head);
    std::uint64_t header = 8;
    if (size == 1) {
        if (!in.read(reinterpret_cast<char*>(head + 8), 8)) return std::nullopt;
        size = read_u64(head + 8);
        header = 16;
    } else if (size == 0) {
        size = file_end > at ? file_end - at : 0;
    }
    if (size < header || size > UINT64_MAX - at) return std::nullopt;
    return BoxHeader{std::string(reinterpret_cast<char*>(head) + 4, 4), at + header, at + size};
}

// The body of a box read whole, when it is at most `limit` bytes.
inline std::optional<std::string> read_box_body(std::istream& in, const BoxHeader& box,
                                                std::uint64_t limit) {
    if (box.end - box.body > limit) return std::nullopt;
    std::string body(box.end - box.body, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(box.body));
    if (!in.read(body.data(), static_cast<std::streamsize>(body.size()))) return std::nullopt;
    return body;
}

}  // namespace quillex::input_tracks::mp4
