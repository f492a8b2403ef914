/*
 * Builds PNG and JPEG headers byte by byte and checks what the job file helpers read from them:
 * density, image size and the exact refusal messages. Small writers stack up: put32 feeds chunk,
 * chunk feeds png_header, and the tests pass the bytes on directly or through a file in a
 * temporary folder. The other tests cover paths inside a job folder, CSS rectangles and digest
 * text. Most cases sit in tables whose rows carry the expected error, so a reworded message has to
 * be changed here too.
 */
#include "app/document_capture/job_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <fstream>

#include "platform/testing/fifo_deadline.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::document_capture {
namespace {

namespace fs = std::filesystem;
using Kind = document::DocumentError::Kind;
using Bytes = std::vector<std::uint8_t>;

// Appends the highest byte first, as PNG stores its numbers: 300 becomes 0, 0, 1, 44.
void put32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

// Writes length, type, data and checksum. The length counts the data alone while the CRC covers
// type and data together, which is why both are joined in body first. An empty IDAT therefore has
// length 0 but still a CRC over its four type bytes.
void chunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, std::uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// The nine bytes of a pHYs body: two densities of four bytes and the unit, where 1 means per metre
// and 0 leaves the unit open.
Bytes phys(std::uint32_t x, std::uint32_t y, std::uint8_t unit) {
    Bytes d;
    put32(d, x);
    put32(d, y);
    d.push_back(unit);
    return d;
}

// A PNG's signature and IHDR (8-bit RGBA), then the given chunks.
Bytes png_header(std::uint32_t w, std::uint32_t h,
                 std::vector<std::pair<const char*, Bytes>> chunks = {}) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    // Five single bytes after two 32-bit sides make the 13 bytes an IHDR must have.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    for (const auto& [type, data] : chunks) chunk(out, type, data);
    return out;
}

// A header a reader takes for a whole file: IHDR, an empty IDAT and IEND.
Bytes png_file(std::uint32_t w, std::uint32_t h) {
    return png_header(w, h, {{"IDAT", {}}, {"IEND", {}}});
}

// Twenty bytes: the start marker, then one APP0 segment whose length of 16 counts itself but not
// its marker. Unit 1 is per inch and 2 per centimetre. No frame header follows, so there is a
// density to read but no image size.
Bytes jfif(std::uint8_t unit, std::uint16_t x, std::uint16_t y) {
    return {0xFF,
            0xD8,
            0xFF,
            0xE0,
            0,
            16,
            'J',
            'F',
            'I',
            'F',
            0,
            1,
            1,
            unit,
            std::uint8_t(x >> 8),
            std::uint8_t(x),
            std::uint8_t(y >> 8),
            std::uint8_t(y),
            0,
            0};
}

// The stream is a temporary, so it is closed and flushed when the statement ends and the caller
// can read the file at once.
void write(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The expected values follow from the units: 11811 per metre x 0.0254 = 299.9994, and 118 per
// centimetre x 2.54 = 299.72. 94489 per metre gives about 2400.02, just over the limit of 2400.
TEST(ImageDpiFromHeader, ReadsPhysBeforePixelDataAndALeadingJfifSegment) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::optional<double> dpi;
    };
    // An APP1 segment of length 2 is empty, since the length counts itself. It pushes the JFIF
    // segment into second place; the copy starts two bytes in so that the start marker is not
    // repeated.
    Bytes jfif_later = {0xFF, 0xD8, 0xFF, 0xE1, 0, 2};
    const Bytes j = jfif(1, 300, 300);
    jfif_later.insert(jfif_later.end(), j.begin() + 2, j.end());
    const Case cases[] = {
        {"pHYs 11811 per metre", png_header(4, 4, {{"pHYs", phys(11811, 11811, 1)}}), 299.9994},
        {"pHYs after IDAT", png_header(4, 4, {{"IDAT", {1, 2}}, {"pHYs", phys(11811, 11811, 1)}}),
         std::nullopt},
        {"pHYs of unit 0", png_header(4, 4, {{"pHYs", phys(11811, 11811, 0)}}), std::nullopt},
        {"pHYs above 2400", png_header(4, 4, {{"pHYs", phys(94489, 94489, 1)}}), std::nullopt},
        {"pHYs unequal", png_header(4, 4, {{"pHYs", phys(11811, 11812, 1)}}), std::nullopt},
        {"JFIF per inch", jfif(1, 300, 300), 300},
        {"JFIF per cm", jfif(2, 118, 118), 299.72},
        {"JFIF unequal", jfif(1, 300, 301), std::nullopt},
        {"JFIF not first", jfif_later, std::nullopt},
        {"nothing", Bytes(40, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto dpi = image_dpi_from_header(c.bytes);
        // Stops the test when only one side has a value, so that the comparison below dereferences
        // both or neither.
        ASSERT_EQ(dpi.has_value(), c.dpi.has_value()) << c.what;
        if (dpi) {
            EXPECT_NEAR(*dpi, *c.dpi, 1e-6) << c.what;
        }
    }
}

// The first two rows straddle the pixel limit: 32768 x 1953 is 63995904 and passes, 32768 x 1954
// is 64028672 and does not. The third breaks the edge limit alone. The last two have names that
// disagree with their content, so the content must decide.
TEST(ReadImageSize, ChecksFormatEmptinessAndLimitsFromTheHeader) {
    platform::testing::ScopedTempDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
        image::ImageFormat expected;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
        Kind kind;
        std::string message;  // "{}" stands for the path
    };
    const Case cases[] = {
        {"ok.png", png_file(32768, 1953), image::ImageFormat::png, std::make_pair(32768u, 1953u),
         Kind::Invalid, ""},
        {"big.png", png_file(32768, 1954), image::ImageFormat::png, std::nullopt, Kind::TooLarge,
         "An image is 32768 x 1954 px; at most 32768 px per edge and 64000000 pixels are "
         "allowed."},
        {"wide.png", png_file(32769, 1), image::ImageFormat::png, std::nullopt, Kind::TooLarge,
         "An image is 32769 x 1 px; at most 32768 px per edge and 64000000 pixels are allowed."},
        {"jpeg.png", jfif(1, 1, 1), image::ImageFormat::png, std::nullopt, Kind::Invalid,
         "{} is not a PNG image."},
        {"png.jpg", png_file(2, 2), image::ImageFormat::jpeg, std::nullopt, Kind::Invalid,
         "{} is not a JPEG image."},
    };
    for (const Case& c : cases) {
        const fs::path path = dir.path() / c.name;
        write(path, c.bytes);
        auto size = read_image_size(path, c.expected);
        if (c.size) {
            ASSERT_TRUE(size) << c.name << ": " << size.error().message;
            EXPECT_EQ(*size, *c.size);
            continue;
        }
        ASSERT_FALSE(size) << c.name;
        std::string message = c.message;
        // The folder is known only at run time, so the table holds a placeholder and the real path
        // goes in here.
        if (auto at = message.find("{}"); at != std::string::npos)
            message.replace(at, 2, path.string());
        EXPECT_EQ(size.error(), (document::DocumentError{c.kind, message})) << c.name;
    }
}

// A job's files come from the browser: a FIFO that took a checked file's
// place is refused at once, never waited on.
TEST(ReadImageSize, AFifoIsRefusedWithoutWaiting) {
    platform::testing::ScopedTempDir dir;
    const fs::path fifo = dir.path() / "t0.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The result has two layers: the outer one tells whether the call came back at all, the inner
    // one is what read_image_size returned.
    auto size = platform::testing::call_refusing_fifo(
        fifo, [&] { return read_image_size(fifo, image::ImageFormat::png); });
    ASSERT_TRUE(size) << "the read waits on the FIFO";
    ASSERT_FALSE(*size);
    EXPECT_EQ(size->error(),
              (document::DocumentError{Kind::Invalid, fifo.string() + " is not a regular file."}));
}

TEST(ResolveJobFile, OnlyRegularFilesInsideTheJob) {
    platform::testing::ScopedTempDir dir;
    const fs::path job = dir.path() / "job";
    fs::create_directories(job / "sub.d");
    write(job / "t0.png", Bytes(7, 1));
    // The temporary folder may itself be reached through a link, so the expected path is built
    // from the canonical folder and not from job.
    const fs::path canonical = fs::canonical(job);

    auto ok = resolve_job_file(job, canonical, "t0.png");
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(ok->path, canonical / "t0.png");
    EXPECT_EQ(ok->size, 7u);

    auto folder = resolve_job_file(job, canonical, "sub.d");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(),
              (document::DocumentError{Kind::Invalid, "sub.d is not a regular file."}));
    auto missing = resolve_job_file(job, canonical, "none.png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Kind::NotFound);
    // Invalid and not NotFound: the reference is refused for its form, not because nothing was
    // found there.
    auto bad = resolve_job_file(job, canonical, "../t0.png");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, Kind::Invalid);
    fs::create_symlink(job / "t0.png", job / "l.png");
    // The link points to a regular file inside the same job and is refused all the same.
    EXPECT_FALSE(resolve_job_file(job, canonical, "l.png"));
    // A file that does not lie under the canonical job folder.
    auto outside = resolve_job_file(job, canonical / "sub.d", "t0.png");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(),
              (document::DocumentError{Kind::Invalid, "t0.png lies outside the job."}));
}

// With bounds of 100, a width of 101 uses up the one pixel of slack and 101.5 exceeds it. Negative
// zero passes because it does not compare below zero.
TEST(CssRects, AreCheckedWithOnePixelOfSlackAndScaledIntoTheirBounds) {
    struct Check {
        CssRect rect;
        std::string message;
    };
    const Check checks[] = {
        {{0, 0, 101, 10}, ""},
        {{-0.0, 0, 10, 10}, ""},
        {{0, 0, 101.5, 10}, "tile must lie inside its bounds."},
        {{0, 0, 0, 10}, "tile must not be empty."},
        {{-1, 0, 5, 5}, "tile must be finite and not negative."},
        {{0, NAN, 5, 5}, "tile must be finite and not negative."},
        {{0, 0, INFINITY, 5}, "tile must be finite and not negative."},
    };
    for (const Check& c : checks) {
        auto checked = check_css_rect(c.rect, "tile", 100, 100);
        // A passing check is turned into an empty string, so a row with an empty message is one
        // that must pass.
        EXPECT_EQ(checked ? std::string() : checked.error().message, c.message) << c.rect.w;
    }

    // Origin (10, 10), scale 2, bounds 100 x 80: the first lies left of the
    // origin, the third spills over and is clipped, the last has no width.
    const CssRect rects[] = {{0, 0, 5, 5}, {10, 10, 5, 5}, {40, 40, 100, 100}, {12, 12, 0, 3}};
    // The second rectangle maps to (10 - 10) x 2 = 0 up to (15 - 10) x 2 = 10. The third runs from
    // 60 to 260 and is cut to 100 and 80. Dropped rectangles leave no gap, so results do not line
    // up with inputs by index.
    const auto scaled = scale_rects_to_pixels(rects, 10, 10, 2, 100, 80);
    ASSERT_EQ(scaled.size(), 2u);
    EXPECT_EQ(scaled[0], (PixelRect{0, 0, 10, 10}));
    EXPECT_EQ(scaled[1], (PixelRect{60, 60, 100, 80}));
}

TEST(Sha256Text, LowercaseHexOfSixtyFourCharacters) {
    const std::string digest = sha256_hex("abc");
    EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(check_sha256_text(digest));
    // One character short, one too many, and the right length in uppercase.
    for (const std::string& bad : {digest.substr(1), digest + "0", std::string(64, 'A')}) {
        auto checked = check_sha256_text(bad);
        ASSERT_FALSE(checked) << bad;
        EXPECT_EQ(checked.error().message, "sha256 must be 64 lowercase hex characters.");
    }
}

}  // namespace
}  // namespace quillex::document_capture
