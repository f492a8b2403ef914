/*
 * Tests the box reader over bytes in memory and over a real file. A table runs each header through
 * both forms of read_box_header, which must find the same box but may give different reasons for
 * finding none. The file test then reads nested boxes by offset, shortens the file while it is
 * open and checks that this counts as a read error.
 */
#include "app/encoding/mp4_box_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::encoding::mp4 {
namespace {

// The braces build the string from four characters, so zero bytes are kept: be32(12) is 00 00 00
// 0C.
std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string be64(std::uint64_t v) { return be32(std::uint32_t(v >> 32)) + be32(std::uint32_t(v)); }

// The expected box without its start, which is the case's own start.
struct Found {
    std::string type;
    std::uint64_t body;
    std::uint64_t end;
};

struct Case {
    std::string name;
    std::string bytes;
    std::uint64_t start;
    std::uint64_t parent_end;  // may claim more than the bytes hold, as a file's parent can
    std::optional<Found> found;
    BoxStop from_file;  // what a reader over the bytes as a file says when nothing is found
};

TEST(Mp4BoxReader, HeadersFoundAndRefused) {
    const std::string free8 = be32(8) + "free";
    // The inner trak claims 100 bytes where its parent has only 16 left, from 8 to 24.
    const std::string moov = be32(24) + "moov" + be32(100) + "trak" + std::string(8, 'x');
    // In the wrapping case the size is the largest 64-bit value and the box starts at 8. start +
    // size would wrap to 7, so the reader has to compare the size with what is left of the parent
    // before adding.
    const std::vector<Case> cases = {
        {"plain box", be32(12) + "ftyp" + "isom", 0, 12, Found{"ftyp", 8, 12}, {}},
        {"box after another", free8 + be32(10) + "mdat" + "ab", 8, 18, Found{"mdat", 16, 18}, {}},
        {"64-bit size", be32(1) + "mdat" + be64(20) + "abcd", 0, 20, Found{"mdat", 16, 20}, {}},
        {"size 0 runs to the parent's end",
         be32(0) + "mdat" + "abcdef",
         0,
         14,
         Found{"mdat", 8, 14},
         {}},
        {"box filling the parent exactly", free8, 0, 8, Found{"free", 8, 8}, {}},
        {"fewer than 8 bytes left in the parent", free8 + "abc", 8, 11, std::nullopt,
         BoxStop::end_of_list},
        {"header cut short by the file's end", be32(16) + "mo", 0, 16, std::nullopt,
         BoxStop::io_error},
        {"start past the parent", free8, 9, 8, std::nullopt, BoxStop::end_of_list},
        {"size smaller than the header", be32(4) + "free" + "abcd", 0, 12, std::nullopt,
         BoxStop::end_of_list},
        {"64-bit size smaller than its header", be32(1) + "mdat" + be64(12) + "abcd", 0, 20,
         std::nullopt, BoxStop::end_of_list},
        {"64-bit size past the end", be32(1) + "mdat" + be64(4096) + "abcd", 0, 20, std::nullopt,
         BoxStop::end_of_list},
        {"64-bit size that would wrap past the top", free8 + be32(1) + "mdat" + be64(~0ULL), 8,
         ~0ULL, std::nullopt, BoxStop::end_of_list},
        {"64-bit size cut short by the file's end", be32(1) + "mdat" + be32(0), 0, 16, std::nullopt,
         BoxStop::io_error},
        {"size past the end", be32(40) + "free" + "abcd", 0, 12, std::nullopt,
         BoxStop::end_of_list},
        {"nested box past its parent", moov, 8, 24, std::nullopt, BoxStop::end_of_list},
        {"size 0 nested runs to its parent's end",
         be32(24) + "moov" + be32(0) + "trak" + "12345678",
         8,
         24,
         Found{"trak", 16, 24},
         {}},
    };
    for (const Case& c : cases) {
        const std::string& data = c.bytes;
        // Stands in for a file: it refuses a read past the bytes although parent_end may claim
        // more, which is how io_error arises.
        auto from_file = [&](std::uint64_t at, unsigned char* out, std::size_t n) {
            if (at > data.size() || data.size() - at < n) return false;
            std::copy_n(data.data() + at, n, reinterpret_cast<char*>(out));
            return true;
        };
        const auto file_box = read_box_header(from_file, c.start, c.parent_end);
        // The memory form first cuts parent_end down to the buffer. For the header cut short, 16
        // becomes 6, which is less than a header, so the list ends where the file form reports a
        // read error.
        const auto memory_box = read_box_header(std::string_view(data), c.start, c.parent_end);
        if (c.found) {
            ASSERT_TRUE(file_box.has_value()) << c.name;
            ASSERT_TRUE(memory_box.has_value()) << c.name;
            // Both forms must give the same type and offsets.
            for (const BoxHeader& box : {*file_box, *memory_box}) {
                EXPECT_EQ(box.name(), c.found->type) << c.name;
                EXPECT_EQ(box.start, c.start) << c.name;
                EXPECT_EQ(box.body, c.found->body) << c.name;
                EXPECT_EQ(box.end, c.found->end) << c.name;
            }
        } else {
            ASSERT_FALSE(file_box.has_value()) << c.name;
            EXPECT_EQ(file_box.error(), c.from_file) << c.name;
            ASSERT_FALSE(memory_box.has_value()) << c.name;
            // In memory the bytes past the buffer are simply not there: the list ends.
            EXPECT_EQ(memory_box.error(), BoxStop::end_of_list) << c.name;
        }
    }
}

TEST(Mp4BoxReader, FullBoxAndBigEndianFields) {
    // The length 4 is needed because the literal holds a zero byte, at which the string would
    // otherwise end after one character.
    const std::string bytes = std::string("\x01\x00\x03\x05", 4) + be64(0x0102030405060708ULL);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const FullBox full = read_full_box(p);
    EXPECT_EQ(full.version, 1);
    // The flags are the lower 24 bits of the first four bytes: 01 00 03 05 gives version 1 and
    // flags 0x000305.
    EXPECT_EQ(full.flags, 0x000305u);
    EXPECT_EQ(read_u32(p + 4), 0x01020304u);
    EXPECT_EQ(read_u64(p + 4), 0x0102030405060708ULL);
    // Bytes with the top bit set would spoil the result if they were widened as signed values.
    const std::string high = be32(0xFFFFFFFEu);
    EXPECT_EQ(read_u32(reinterpret_cast<const unsigned char*>(high.data())), 0xFFFFFFFEu);
}

// The file reader reads each box where it stands, never past the size the
// file had when opened: a file cut short since is a read error, not a box.
TEST(Mp4BoxFile, ReadsBoxesAtTheirOffsetsAndNothingPastTheFile) {
    platform::testing::ScopedTempDir temp;
    const auto path = temp.path() / "clip.mp4";
    const std::string trak = be32(16) + "trak" + "12345678";
    // ftyp fills 0 to 12 and moov 12 to 36; the moov body starts at 20 and is exactly the 16-byte
    // trak.
    const std::string bytes = be32(12) + "ftyp" + "isom" + be32(8 + 16) + "moov" + trak;
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before it is opened for reading.
    std::ofstream(path, std::ios::binary) << bytes;
    const auto file = BoxFile::open(path);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), bytes.size());
    std::vector<std::string> top;
    EXPECT_TRUE(file->each_box(0, file->size(), [&](const BoxHeader& box) {
        top.emplace_back(box.name());
        return true;
    }));
    EXPECT_EQ(top, (std::vector<std::string>{"ftyp", "moov"}));
    const auto moov = file->box_at(12, file->size());
    ASSERT_TRUE(moov);
    // The limit is inclusive: a 16-byte body passes at 16 and is refused at 15.
    EXPECT_EQ(file->read_body(*moov, 16), trak);
    EXPECT_FALSE(file->read_body(*moov, 15)) << "a body over the limit is not read";
    const auto child = file->box_at(moov->body, moov->end);
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->is("trak"));
    char past[8];
    // Starts at 32 and asks for 8 bytes, 4 more than the file holds.
    EXPECT_FALSE(file->read_at(bytes.size() - 4, past, sizeof past));

    // Leaves 4 bytes of the moov header. The open file still reports 36 bytes, so the header seems
    // to fit in the list and only the read itself fails.
    std::filesystem::resize_file(path, 16);
    const auto cut = file->box_at(12, file->size());
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), BoxStop::io_error);
    // ftyp is still read whole; the walk then fails at moov and returns false, unlike a list that
    // simply ends.
    EXPECT_FALSE(file->each_box(0, file->size(), [](const BoxHeader&) { return true; }));
    // Uses the header read before the cut: its offsets are within the noted size, but no bytes are
    // left at 20.
    EXPECT_FALSE(file->read_body(*moov, 16));

    // "." is the folder itself, which is refused like a missing file.
    for (const char* name : {"missing.mp4", "."})
        EXPECT_FALSE(BoxFile::open(temp.path() / name)) << name;
}

}  // namespace
}  // namespace quillex::encoding::mp4
