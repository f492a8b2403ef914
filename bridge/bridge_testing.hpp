// Test helpers: the frames, images and messages of a small job.
#pragma once

#include <fmt/format.h>
#include <zlib.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/protocol.hpp"
#include "shared/image/base64.hpp"

namespace quillex::bridge {
// GoogleTest finds this by argument-dependent lookup, so it must stay in BridgeError's own
// namespace, not in `testing`.
inline void PrintTo(const BridgeError& e, std::ostream* os) {
    *os << enumerator_name(e.code) << ": " << e.message;
}
}  // namespace quillex::bridge

namespace quillex::bridge::testing {

// The builders below use this id, and only begin() can be given another, so a test can start a job
// the later messages do not belong to.
inline constexpr std::string_view job_id = "0b6f3c1e-8a2d-4f5e-9c7b-1a2b3c4d5e6f";

// Puts the body's length in front as four bytes, lowest first: 300 becomes 2C 01 00 00. An empty
// body is a valid call and gives four zero bytes.
inline std::string frame(std::string_view body) {
    std::string out;
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((n >> shift) & 0xff));
    out.append(body);
    return out;
}

// PNG stores its numbers highest byte first, the reverse of frame(): 800 becomes 00 00 03 20.
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A real PNG of `w` by `h` pixels, every pixel `rgb`.
inline std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h,
                                     std::uint32_t rgb = 0xff0000) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The length counts the data alone, while the checksum covers the four type letters and the
    // data, hence the joined `body`.
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        put32(out, static_cast<std::uint32_t>(data.size()));
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        put32(out,
              static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    std::vector<std::uint8_t> header;
    put32(header, w);
    put32(header, h);
    // Eight bits a sample in RGB without interlacing, which the three bytes per pixel below have
    // to match.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", header);
    std::vector<std::uint8_t> raw;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Each row starts with its filter byte, 0 for none, so 800 by 600 pixels take 600 * (1 + 3
        // * 800) = 1440600 bytes before packing.
        raw.push_back(0);
        for (std::uint32_t x = 0; x < w; ++x)
            raw.insert(raw.end(),
                       {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                        static_cast<std::uint8_t>(rgb)});
    }
    // `size` goes in as the room available, the worst case for this input, and comes back as the
    // length used. Without the resize the chunk would carry unused zeros after the packed data.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

inline std::string b64(const std::vector<std::uint8_t>& bytes) {
    return image::base64_encode(bytes);
}
// Encodes the text's bytes as they are, for payloads that need not be images.
inline std::string b64(std::string_view text) {
    return image::base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Here and in the builders below, doubled braces are fmt's escape for one brace, and the values go
// in unescaped, so a quote or backslash in an argument breaks the JSON.
inline std::string hello(std::string_view browser = "firefox", std::string_view ext = "1.2.0") {
    return fmt::format(R"({{"type":"hello","v":1,"ext":"{}","browser":"{}"}})", ext, browser);
}
// Starts the count at 0 by default; the caller numbers the messages that follow.
inline std::string begin(std::uint64_t seq = 0, std::uint32_t sections = 1,
                         std::string_view job = job_id) {
    return fmt::format(
        R"({{"type":"begin","job":"{}","seq":{},"source":"web","engine":"scroll",)"
        R"("createdAt":"2026-03-01T09:15:02Z","output":{{"action":"review","combine":"one",)"
        R"("folderPerTask":false,"revealFolder":false}},"sections":{}}})",
        job, seq, sections);
}
// `extra` lands just before the closing brace, so it must begin with a comma, as in `,"name":1`.
inline std::string section(std::uint64_t seq, std::uint32_t index, std::string_view extra = "") {
    return fmt::format(
        R"({{"type":"section","job":"{}","seq":{},"index":{},"title":"Page","url":"https://example.com/",)"
        R"("dpr":2,"zoom":1.25,"viewport":{{"w":800,"h":600}},"doc":{{"w":800,"h":1200}}{}}})",
        job_id, seq, index, extra);
}
// `data` is expected in base64 already, as b64() gives it. The section is 1200 high and a tile
// 600, so a second tile at `y` 600 would cover the rest.
inline std::string tile(std::uint64_t seq, std::uint32_t sec, std::string_view data,
                        std::string_view mime = "image/png", double y = 0) {
    return fmt::format(
        R"({{"type":"tile","job":"{}","seq":{},"section":{},"x":0,"y":{},"w":800,"h":600,)"
        R"("masked":[],"mime":"{}","data":"{}"}})",
        job_id, seq, sec, y, mime, data);
}
// The caller splits the data and keeps `offset`, `total` and `last` in step; nothing here checks
// them, so a test can also send parts that disagree. An empty `sha` leaves the whole field out
// rather than sending an empty one.
inline std::string source(std::uint64_t seq, std::uint32_t sec, std::uint64_t total,
                          std::uint64_t offset, bool last, std::string_view data,
                          std::string_view sha = "") {
    return fmt::format(
        R"({{"type":"source","job":"{}","seq":{},"section":{},"mime":"application/pdf",)"
        R"("role":"original","total":{},"offset":{},"last":{},{}"data":"{}"}})",
        job_id, seq, sec, total, offset, last ? "true" : "false",
        sha.empty() ? std::string() : fmt::format(R"("sha256":"{}",)", sha), data);
}
inline std::string layer(std::uint64_t seq, std::uint32_t sec, std::string_view text) {
    return fmt::format(
        R"({{"type":"layer","job":"{}","seq":{},"section":{},"text":[{{"text":"{}","x":1,"y":2,"w":3,"h":4}}],"links":[]}})",
        job_id, seq, sec, text);
}
// `tiles` is written as given, not counted, so a test can state a number that differs from the
// tiles it sent.
inline std::string commit(std::uint64_t seq, std::uint32_t tiles) {
    return fmt::format(R"({{"type":"commit","job":"{}","seq":{},"tiles":{}}})", job_id, seq, tiles);
}
inline std::string abort_job(std::uint64_t seq) {
    return fmt::format(R"({{"type":"abort","job":"{}","seq":{}}})", job_id, seq);
}

}  // namespace quillex::bridge::testing
