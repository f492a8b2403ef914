// Tests: small MP4 files built box by box (movie header, tracks with their
// headers, handler, media header and time-to-sample table).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillex::encoding::testing {

// Writes the most significant byte first, the byte order of MP4 fields: 640 is 0x280 and gives the
// bytes 00 00 02 80.
inline std::string u32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The size field counts its own 4 bytes and the 4 of the type, so an empty body gives size 8.
// `type` must be four characters long, or the size no longer matches the bytes.
inline std::string box(std::string_view type, const std::string& body) {
    return u32(std::uint32_t(body.size() + 8)) + std::string(type) + body;
}

inline std::string full(std::uint32_t version_flags, const std::string& rest) {
    return u32(version_flags) + rest;
}

// A track header (version 0) with the identity matrix and a display size.
inline std::string tkhd(std::uint32_t id, std::uint32_t width, std::uint32_t height) {
    std::string body =
        u32(0) + u32(0) + u32(id) + u32(0) + u32(0) + std::string(8, '\0') + std::string(8, '\0');
    // The scale entries are 1.0 in 16.16 fixed point, and the last one is 1.0 in 2.30.
    const std::uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (std::uint32_t m : matrix) body += u32(m);
    // Sizes are 16.16 fixed point, so 640 is stored as 0x02800000 and only the low 16 bits of a
    // size survive the shift.
    body += u32(width << 16) + u32(height << 16);
    return box("tkhd", full(0, body));
}

inline std::string mdhd(std::uint32_t timescale, std::uint32_t duration) {
    return box("mdhd", full(0, u32(0) + u32(0) + u32(timescale) + u32(duration) + u32(0)));
}

inline std::string hdlr(std::string_view handler) {
    return box("hdlr", full(0, u32(0) + std::string(handler) + std::string(12, '\0')));
}

inline std::string stts(std::uint32_t samples, std::uint32_t delta) {
    return box("stts", full(0, u32(1) + u32(samples) + u32(delta)));
}

inline std::string trak(std::uint32_t id, std::string_view handler, std::uint32_t w,
                        std::uint32_t h, std::uint32_t timescale, std::uint32_t duration,
                        std::uint32_t samples) {
    // With 0 samples there is no division and `minf` stays empty. Otherwise the division drops the
    // remainder: 1000 over 3 samples gives a delta of 333, 999 in all.
    const std::string stbl = samples ? box("stbl", stts(samples, duration / samples)) : "";
    return box("trak", tkhd(id, w, h) + box("mdia", mdhd(timescale, duration) + hdlr(handler) +
                                                        box("minf", stbl)));
}

inline std::string mvhd(std::uint32_t timescale, std::uint32_t duration) {
    return box("mvhd",
               full(0, u32(0) + u32(0) + u32(timescale) + u32(duration) + std::string(80, '\0')));
}

inline const std::string ftyp = box("ftyp", "isom" + u32(512) + "isomiso2");

}  // namespace quillex::encoding::testing
