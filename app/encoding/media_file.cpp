/*
 * Decides from a file's extension and structure whether it holds recorded media. The extension
 * picks the WAV or the MP4 check, and both get the same first 12 bytes and then read only headers,
 * so the cost does not grow with the length of the recording.
 */
#include "app/encoding/media_file.hpp"

#include <cstdint>

#include "app/encoding/mp4_box_reader.hpp"

namespace quillex::encoding {
namespace fs = std::filesystem;

namespace {

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// 20 bytes are the 12-byte RIFF header plus one chunk header.
bool wav_has_data(const mp4::BoxFile& file, const unsigned char* head) {
    const std::uint64_t size = file.size();
    if (std::string_view(reinterpret_cast<const char*>(head), 4) != "RIFF" ||
        std::string_view(reinterpret_cast<const char*>(head) + 8, 4) != "WAVE" || size < 20)
        return false;
    std::uint64_t offset = 12;
    while (offset + 8 <= size) {
        unsigned char chunk[8];
        if (!file.read_at(offset, chunk, 8)) return false;
        const std::uint64_t length = le32(chunk + 4);
        if (std::string_view(reinterpret_cast<const char*>(chunk), 4) == "data")
            return length != 0 && offset + 8 < size;
        // Chunks are padded to even length: one of 5 bytes at 12 puts the next at 12 + 8 + 5 + 1 =
        // 26.
        offset = offset + 8 + length + (length % 2);
    }
    return false;
}

bool mp4_has_media(const mp4::BoxFile& file, const unsigned char* head) {
    if (std::string_view(reinterpret_cast<const char*>(head) + 4, 4) != "ftyp") return false;
    bool media = false;
    file.each_box(0, file.size(), [&](const mp4::BoxHeader& box) {
        // The first mdat decides, and the walk stops there.
        if (box.is("mdat")) media = box.end > box.body;
        return !box.is("mdat");
    });
    return media;
}

}  // namespace

std::optional<std::string> file_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // ".wav" has no extension, while "take." has an empty one.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(name.substr(dot + 1));
}

bool is_recording_media_file(const fs::path& path) {
    const auto extension = file_extension(path.filename().string());
    if (!extension || (*extension != "wav" && *extension != "mp4")) return false;
    // Opened without waiting: what is no regular file is no media.
    const auto file = mp4::BoxFile::open(path);
    unsigned char head[12];
    if (!file || !file->read_at(0, head, 12)) return false;
    return *extension == "wav" ? wav_has_data(*file, head) : mp4_has_media(*file, head);
}

}  // namespace quillex::encoding
