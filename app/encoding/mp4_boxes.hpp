// Reading ISO base media (MP4) boxes held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "app/encoding/mp4_box_reader.hpp"

namespace quillex::encoding::mp4_boxes {

using mp4::read_full_box;
using mp4::read_u32;
using mp4::read_u64;

// Walks the boxes of `data` in [begin, end) and calls on(type, body begin,
// box end) for each until it returns false; a box that does not fit ends
// the walk.
template <class F>
void each_box(const std::string& data, std::size_t begin, std::size_t end, F on) {
    const std::string_view bytes(data);
    for (std::size_t at = begin;;) {
        const auto box = mp4::read_box_header(bytes, at, end);
        if (!box) return;
        if (!on(box->name(), std::size_t(box->body), std::size_t(box->end))) return;
        at = std::size_t(box->end);
    }
}

// A box header read from a file: its type, where its body starts and where
// the box ends. Size 0 runs to `file_end`; a box past it is none.
struct BoxHeader {
    std::string type;
    std::uint64_t body = 0;
    std::uint64_t end = 0;
};
inline std::optional<BoxHeader> read_box_header(std::istream& in, std::uint64_t at,
                                                std::uint64_t file_end) {
    auto read = [&in](std::uint64_t offset, unsigned char* out, std::size_t n) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        return bool(in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n)));
    };
    const auto box = mp4::read_box_header(read, at, file_end);
    if (!box) return std::nullopt;
    return BoxHeader{std::string(box->name()), box->body, box->end};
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

}  // namespace quillex::encoding::mp4_boxes
