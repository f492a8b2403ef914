#include "app/encoding/media_file.hpp"

#include <cstdint>
#include <fstream>

#include "app/encoding/mp4_box_reader.hpp"

namespace quillex::encoding {
namespace fs = std::filesystem;

namespace {

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool read_at(std::ifstream& in, std::uint64_t offset, unsigned char* out, std::size_t n) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) return false;
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(in.gcount()) == n;
}

bool wav_has_data(std::ifstream& in, std::uint64_t size, const unsigned char* head) {
    if (std::string_view(reinterpret_cast<const char*>(head), 4) != "RIFF" ||
        std::string_view(reinterpret_cast<const char*>(head) + 8, 4) != "WAVE" || size < 20)
        return false;
    std::uint64_t offset = 12;
    while (offset + 8 <= size) {
        unsigned char chunk[8];
        if (!read_at(in, offset, chunk, 8)) return false;
        const std::uint64_t length = le32(chunk + 4);
        if (std::string_view(reinterpret_cast<const char*>(chunk), 4) == "data")
            return length != 0 && offset + 8 < size;
        offset = offset + 8 + length + (length % 2);
    }
    return false;
}

bool mp4_has_media(std::ifstream& in, std::uint64_t size, const unsigned char* head) {
    if (std::string_view(reinterpret_cast<const char*>(head) + 4, 4) != "ftyp") return false;
    auto read = [&in](std::uint64_t offset, unsigned char* out, std::size_t n) {
        return read_at(in, offset, out, n);
    };
    for (std::uint64_t offset = 0;;) {
        const auto box = mp4::read_box_header(read, offset, size);
        if (!box) return false;
        if (box->is("mdat")) return box->end > box->body;
        offset = box->end;
    }
}

}  // namespace

std::optional<std::string> file_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(name.substr(dot + 1));
}

bool is_recording_media_file(const fs::path& path) {
    const auto extension = file_extension(path.filename().string());
    if (!extension || (*extension != "wav" && *extension != "mp4")) return false;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec) return false;
    std::ifstream in(path, std::ios::binary);
    unsigned char head[12];
    if (!in || !read_at(in, 0, head, 12)) return false;
    return *extension == "wav" ? wav_has_data(in, size, head) : mp4_has_media(in, size, head);
}

}  // namespace quillex::encoding
