// Tests: the smallest files that count as recorded media (a WAV with a data
// chunk, an MP4 with ftyp and mdat boxes), built from raw bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quillex::recording::testing {

inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}
inline std::string le32(std::uint32_t v) {
    return bytes({int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255), int(v >> 24 & 255)});
}
inline std::string be32(std::uint32_t v) {
    return bytes({int(v >> 24 & 255), int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)});
}
inline std::string wav(std::uint32_t data_size, std::string_view payload) {
    return "RIFF" + le32(36 + data_size) + "WAVEfmt " + le32(16) + std::string(16, '\1') + "data" +
           le32(data_size) + std::string(payload);
}
inline std::string box(std::string_view type, std::string_view payload) {
    return be32(std::uint32_t(8 + payload.size())) + std::string(type) + std::string(payload);
}
// An MP4 that the media check accepts.
inline std::string tiny_mp4() {
    return box("ftyp", "isom" + std::string(4, '\0')) + box("mdat", "x");
}

}  // namespace quillex::recording::testing
