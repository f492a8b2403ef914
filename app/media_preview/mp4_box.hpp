// Box headers of an MP4 file read one at a time from a stdio stream, for
// the few facts the media code needs without FFmpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

namespace quillex::media_preview {

struct Mp4Box {
    std::uint64_t end = 0;
    std::uint64_t payload = 0;
    char type[4] = {};
    bool is(std::string_view name) const { return std::string_view(type, 4) == name; }
};
struct Mp4EndOfList {};
struct Mp4IoError {};
using Mp4BoxRead = std::variant<Mp4Box, Mp4EndOfList, Mp4IoError>;

// Reads the box header at the file's position; after a box the position is
// at the start of its payload.
Mp4BoxRead mp4_read_box_header(std::FILE* file, std::uint64_t parent_end);

// Reads exactly n bytes at the file's position.
bool mp4_read_exact(std::FILE* file, void* out, std::size_t n);
// Moves to an absolute offset; false past what off_t can hold.
bool mp4_seek_to(std::FILE* file, std::uint64_t offset);

// An MP4 file open for reading, and its size when opened.
struct Mp4File {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
    std::uint64_t size = 0;
};
// Opens `path` without waiting on a FIFO or device in its place: nothing
// unless it is a regular file.
std::optional<Mp4File> mp4_open(const std::filesystem::path& path);

// True for an MP4 written in fragments with its `moov` first (as recordings
// are): its first frame can be read front to back without seeking.
bool mp4_fragmented_from_start(const std::filesystem::path& path);

}  // namespace quillex::media_preview
