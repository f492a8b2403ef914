/*
 * Exercises the image encoders, decoders, size rules and input readers with files built in memory,
 * by hand or through the encoders themselves. Byte helpers feed the PNG, WebP, GIF and BMP
 * builders, and the tests then damage, cut or relabel the result and compare pixels, error texts
 * or the counted work with what the bytes should give. Pixel comparisons go through a copy without
 * row padding, so images of different strides can be held against each other. A replaced operator
 * new and delete pair records allocation sizes in two globals, which a scoped tracker resets and
 * switches on. The band threads and the choice of filter kernel are also process-wide state, so
 * the tests that touch them put them back or restart them.
 */
#include "shared/image/image.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

// clang-format off
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quillex/platform/spare_buffers.hpp"
#include "shared/image/band_threads.hpp"
#include "shared/image/capture_png.hpp"
#include "shared/image/codec_detail.hpp"
#include "shared/image/image_format.hpp"
#include "shared/image/limits.hpp"

// Records the largest single allocation made through operator new while a
// TrackAllocations is alive, so tests can show that an oversized header is
// refused before its pixel memory is requested.
namespace {
// Both atomics are initialised at compile time. Code that allocates before main, while other
// static objects are set up, therefore finds tracking off instead of an unset value.
std::atomic<bool> g_tracking{false};
// Holds a maximum and not a sum: many small requests leave it low, while one request for a whole
// picture shows at once.
std::atomic<std::size_t> g_largest{0};
}  // namespace

// Kept out of line: once inlined, GCC pairs the malloc and free below with
// the new and delete at each call site and warns about a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
    // The bookkeeping here must not allocate, or operator new would call itself without end. Two
    // atomics meet that, where a log or a container would not.
    if (g_tracking.load(std::memory_order_relaxed)) {
        // A failed exchange loads the current value into seen, so the loop tests again against
        // what another thread stored. With size 500 and seen 300, a thread that stores 800
        // meanwhile makes the exchange fail, seen becomes 800, and the loop ends with the larger
        // value kept.
        std::size_t seen = g_largest.load(std::memory_order_relaxed);
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
        }
    }
    // malloc(0) may return null, which would look like a failed allocation here, while operator
    // new has to give a valid pointer for a size of zero. Asking for one byte avoids that.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so it has to go back through free. The
// default array forms of new and delete call these plain ones, which brings the buffers of arrays
// into the count as well.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quillex::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Scoped switch for the two globals. Trackers share them, so two must not be alive at once: the
// second would wipe the first one's maximum, and the end of either would stop both. Only requests
// through operator new are seen; what a C library takes from malloc directly is not.
struct TrackAllocations {
    TrackAllocations() {
        // The maximum is cleared before tracking goes on. In the other order an allocation from
        // another thread could be recorded and then wiped.
        g_largest = 0;
        g_tracking = true;
    }
    ~TrackAllocations() { g_tracking = false; }
    // Can be read while tracking goes on. The figure includes what the test itself allocates
    // inside the scope, such as assertion texts, so callers compare it with a bound of a MiB
    // instead of expecting zero.
    std::size_t largest() const { return g_largest.load(); }
};

// ---- fixtures ------------------------------------------------------------

Image make_image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgba) {
    // Takes over the pixel buffer without checking its length. The caller has to pass w * h * 4
    // bytes, as row() steps through the buffer by the stride set here.
    Image image;
    image.width = w;
    image.height = h;
    // The width is widened before the multiplication, so that the product is formed in size_t and
    // cannot wrap in 32 bits.
    image.stride = std::size_t(w) * 4;
    image.pixels = std::move(rgba);
    return image;
}

// Varied colours and alpha, so a mix-up of channels, rows or filters shows.
Image pattern(std::uint32_t w, std::uint32_t h) {
    Bytes px;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The sums are unsigned and the casts keep their low eight bits, so values wrap
            // instead of saturating. Pixel (1, 2) becomes red 37 + 22 = 59, green 106 + 7 = 113,
            // blue 3 * 29 = 87 and alpha 255 - 13 - 6 = 236.
            px.push_back(std::uint8_t(x * 37 + y * 11));
            px.push_back(std::uint8_t(y * 53 + 7));
            px.push_back(std::uint8_t((x ^ y) * 29));
            px.push_back(std::uint8_t(255 - x * 13 - y * 3));
        }
    }
    return make_image(w, h, std::move(px));
}

// A smooth opaque picture that lossy codecs keep close to the original.
Image gradient(std::uint32_t w, std::uint32_t h) {
    Bytes px;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The divisions need a width and a height of at least 2. In a 16 x 8 picture, red
            // rises by 17 a column from 0 to 255, and green takes the steps 0, 36, 72 and so on,
            // ending at 255 in row 7.
            px.push_back(std::uint8_t(x * 255 / (w - 1)));
            px.push_back(std::uint8_t(y * 255 / (h - 1)));
            px.push_back(128);
            px.push_back(255);
        }
    }
    return make_image(w, h, std::move(px));
}

// Copies the visible part of each row and leaves out the padding behind it. The result has width *
// height * 4 bytes whatever the stride, which is the form the tests compare.
Bytes packed(const Image& image) {
    Bytes out;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        out.insert(out.end(), image.row(y), image.row(y) + std::size_t(image.width) * 4);
    }
    return out;
}

// Average distance per byte over all four channels. Both pictures need the same size, and at least
// one pixel, since the loop runs over the first one's bytes. Equal alpha pulls the figure down: an
// error of 4 in each colour byte with matching alpha gives 3.
double mean_error(const Image& a, const Image& b) {
    const Bytes pa = packed(a), pb = packed(b);
    double sum = 0;
    // The bytes are widened to int first, so that 10 minus 20 gives 10 after abs and not a wrapped
    // 246.
    for (std::size_t i = 0; i < pa.size(); ++i) sum += std::abs(int(pa[i]) - int(pb[i]));
    return sum / double(pa.size());
}

// The shift counter is signed because the loop ends when it drops below zero. The value 0x01020304
// is written as 01 02 03 04.
void put_be32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}
// Writes the low 16 bits and drops the rest, which lets put_le32 and the callers with wider types
// share it.
void put_le16(Bytes& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
// Low half first, then the high half, each low byte first: 0x00445566 is written as 66 55 44 00.
void put_le32(Bytes& out, std::uint32_t v) {
    put_le16(out, v & 0xffff);
    put_le16(out, v >> 16);
}
// n must not exceed the size, as the end iterator is formed from it without a check. Besides
// cutting files short, the tests use it to keep only a file's signature and header.
Bytes prefix(const Bytes& bytes, std::size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
}
// The text form takes a string_view, so a caller that needs zero bytes inside the text can give
// the length itself, as the EXIF marker does.
void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void put_le24(Bytes& out, std::uint32_t v) {
    append(out, Bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)});
}

// Lays out one chunk as length, type, data and checksum. The length counts the data alone, while
// the CRC covers type and data but not the length. IEND without data thus takes 12 bytes: a zero
// length, four letters and four bytes of CRC.
Bytes png_chunk(std::string_view type, const Bytes& data) {
    Bytes out;
    put_be32(out, std::uint32_t(data.size()));
    // Type and data are joined first because the CRC has to run over both in one pass.
    Bytes body(type.begin(), type.end());
    append(body, data);
    append(out, body);
    put_be32(out, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
    return out;
}

using NamedChunks = std::vector<std::pair<std::string, Bytes>>;

// A PNG put together chunk by chunk: the header, `extra` chunks, then `raw`
// (rows with their filter bytes) compressed as the image data.
Bytes png_file(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour,
               const NamedChunks& extra, const Bytes& raw) {
    // Nothing compares w, h, depth and colour with the length of raw. That is what lets the tests
    // build files whose header claims more, or less, than the image data holds.
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    // After depth and colour type come compression method, filter method and interlace method, all
    // zero here. A test that needs interlacing changes the last of these bytes and renews the CRC.
    append(ihdr, Bytes{depth, colour, 0, 0, 0});
    append(out, png_chunk("IHDR", ihdr));
    // The extra chunks go between header and image data, which is where a palette and its
    // transparency have to stand.
    for (const auto& [type, data] : extra) append(out, png_chunk(type, data));
    // compressBound is the worst case for this input, so compress has the room it needs. size goes
    // in as the room available and comes back as the length written, to which the buffer is then
    // cut.
    Bytes deflated(compressBound(uLong(raw.size())));
    uLongf size = uLongf(deflated.size());
    compress(deflated.data(), &size, raw.data(), uLong(raw.size()));
    deflated.resize(size);
    append(out, png_chunk("IDAT", deflated));
    append(out, png_chunk("IEND", {}));
    return out;
}

// A PNG whose header claims w x h RGBA pixels but whose image data is a few
// bytes only: enough for a header read, never enough for a decode.
Bytes png_claiming(std::uint32_t w, std::uint32_t h) {
    // Depth 8 and colour type 6 stand for RGBA with one byte a sample. The 64 zero bytes have
    // nothing to do with the claimed size.
    return png_file(w, h, 8, 6, {}, Bytes(64, 0));
}

// One chunk as read back from a file: its four letters and its data, without the length and the
// CRC.
struct PngChunk {
    std::string type;
    Bytes data;
};
// Walks the chunks behind the 8-byte signature. Lengths are taken as they stand and checksums are
// skipped, so the input has to be a well-formed PNG; damaged files are not meant to pass through
// here.
std::vector<PngChunk> png_chunks(const Bytes& png) {
    std::vector<PngChunk> chunks;
    std::size_t at = 8;
    // A chunk is at least 12 bytes long: length, type and CRC around empty data. An empty buffer,
    // as must_encode returns on failure, ends the loop at once and gives no chunks.
    while (at + 12 <= png.size()) {
        const std::uint32_t length =
            std::uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                          Bytes(png.begin() + at + 8, png.begin() + at + 8 + length)});
        // Steps over the data and the 12 bytes around it. The header's 13 bytes of data take the
        // position from 8 to 33.
        at += 12 + length;
    }
    return chunks;
}

// The filter type byte at the start of every row of an 8-bit PNG of
// `pixel_bytes` bytes per pixel (4: RGBA, 3: RGB).
std::vector<int> png_row_filters(const Bytes& png, std::uint32_t w, std::uint32_t h,
                                 std::size_t pixel_bytes = 4) {
    // The zlib stream may be spread over several IDAT chunks at arbitrary cuts, so the pieces are
    // joined before they are inflated.
    Bytes idat;
    for (const auto& c : png_chunks(png)) {
        if (c.type == "IDAT") append(idat, c.data);
    }
    // Each stored row is one filter byte followed by its pixels. A row of 7 RGBA pixels takes 29
    // bytes, so the filter bytes lie at 0, 29, 58 and so on.
    const std::size_t line = std::size_t(w) * pixel_bytes + 1;
    Bytes raw(line * h);
    uLongf size = uLongf(raw.size());
    // uncompress answers Z_OK for a complete stream whose checksum holds and whose output fits the
    // buffer. A wrong pixel_bytes or height that makes the buffer too small therefore shows here
    // too.
    EXPECT_EQ(uncompress(raw.data(), &size, idat.data(), uLong(idat.size())), Z_OK);
    std::vector<int> filters;
    for (std::uint32_t y = 0; y < h; ++y) filters.push_back(raw[y * line]);
    return filters;
}

// The offset 33 holds for PNG files in general: 8 bytes of signature, then IHDR as 4 of length, 4
// of type, 13 of data and 4 of CRC.
Bytes png_with_chunk_after_ihdr(const Bytes& png, const Bytes& chunk) {
    constexpr std::size_t after_ihdr = 8 + 25;
    Bytes out(png.begin(), png.begin() + after_ihdr);
    append(out, chunk);
    out.insert(out.end(), png.begin() + after_ihdr, png.end());
    return out;
}

// Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns one. After a failure the caller goes on with empty bytes, which its own checks then
// meet.
Bytes must_encode(Result<Bytes> encoded) {
    EXPECT_TRUE(encoded.has_value()) << (encoded ? "" : encoded.error().message);
    return encoded ? *encoded : Bytes{};
}

// The three fixtures are encoded anew on each call, so a caller may damage its copy freely. The
// tests that call one twice, once for the bytes and once for the size, rely on the encoder giving
// the same file each time.
Bytes fixture_png() { return must_encode(encode_png(view_of(pattern(5, 4)))); }
Bytes fixture_jpeg() { return must_encode(encode_jpeg(view_of(gradient(16, 8)))); }
Bytes fixture_webp() { return must_encode(encode_webp(view_of(pattern(5, 4)))); }

// A minimal EXIF block: TIFF header and one IFD holding `orientation`.
Bytes exif_block(bool big_endian, std::uint16_t orientation, std::uint16_t type = 3) {
    Bytes t;
    auto u16 = [&](std::uint16_t v) {
        if (big_endian) {
            t.push_back(std::uint8_t(v >> 8));
            t.push_back(std::uint8_t(v));
        } else {
            put_le16(t, v);
        }
    };
    auto u32 = [&](std::uint32_t v) {
        if (big_endian) {
            put_be32(t, v);
        } else {
            put_le32(t, v);
        }
    };
    // The header is the byte order mark, the number 42 and the offset 8 of the directory that
    // follows directly. The directory holds a count of one, a 12-byte entry with tag 0x0112, and a
    // zero for no further directory, which makes 26 bytes in all.
    append(t, big_endian ? "MM" : "II");
    u16(42);
    u32(8);
    u16(1);
    u16(0x0112);
    u16(type);
    u32(1);
    // The value field is four bytes wide and a SHORT fills its first two in either byte order, so
    // the zero comes after the value in both cases.
    u16(orientation);
    u16(0);
    u32(0);
    return t;
}

// Puts the TIFF block into an APP1 segment directly behind the two bytes of the start marker,
// ahead of the segments the encoder wrote.
Bytes jpeg_with_exif(const Bytes& jpeg, const Bytes& tiff) {
    Bytes segment = {0xff, 0xe1};
    Bytes payload;
    // The length is given because the marker ends in two zero bytes; without it the text would
    // stop after the four letters.
    append(payload, std::string_view("Exif\0\0", 6));
    append(payload, tiff);
    // The length field is big-endian and counts its own two bytes. A 26-byte TIFF block makes a
    // payload of 32 and a length of 34, written as 00 22. The field has 16 bits, so the payload
    // must stay below 65,534 bytes.
    segment.push_back(std::uint8_t((payload.size() + 2) >> 8));
    segment.push_back(std::uint8_t(payload.size() + 2));
    append(segment, payload);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);  // SOI
    append(out, segment);
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Position of the first SOFn marker's length field.
std::size_t jpeg_sof(const Bytes& jpeg) {
    // Looks at raw bytes and not at segments, for the baseline marker c0 or the progressive marker
    // c2. From the position returned, precision is at +2, height at +3, width at +5, the component
    // count at +7 and the first sampling byte at +9. It suits files where no earlier segment
    // happens to hold that byte pair.
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) return i + 2;
    }
    ADD_FAILURE() << "no SOF marker";
    return 0;
}

// The first chunk's name follows "RIFF", the file size and "WEBP", four bytes each. The file has
// to be at least 16 bytes long.
std::string riff_fourcc(const Bytes& webp) {
    return std::string(webp.begin() + 12, webp.begin() + 16);
}

// WebP containers: the chunks after "WEBP", and the extended header chunk.
Bytes riff_webp(const Bytes& chunks) {
    Bytes out;
    append(out, "RIFF");
    // The RIFF size counts from "WEBP" to the end of the file, so it is the chunks plus 4 and
    // leaves out the 8 bytes before.
    put_le32(out, std::uint32_t(4 + chunks.size()));
    append(out, "WEBP");
    append(out, chunks);
    return out;
}
// Chunks start at even offsets. Odd data gets a zero byte behind it that the size field does not
// count: 5 bytes of data say 5 and take up 6.
Bytes webp_chunk(std::string_view fourcc, const Bytes& data) {
    Bytes out;
    append(out, fourcc);
    put_le32(out, std::uint32_t(data.size()));
    append(out, data);
    if (data.size() % 2) out.push_back(0);
    return out;
}
Bytes vp8x_chunk(std::uint8_t flags, std::uint32_t w, std::uint32_t h) {
    // One byte of flags, three reserved bytes, then the canvas sides minus one in 24 bits each. A
    // side of 0 would wrap to the largest 24-bit value, so both have to be at least 1.
    Bytes data = {flags, 0, 0, 0};
    put_le24(data, w - 1);
    put_le24(data, h - 1);
    return webp_chunk("VP8X", data);
}
// The image chunk of a simple WebP file.
Bytes webp_image_chunk(const Bytes& webp) { return Bytes(webp.begin() + 12, webp.end()); }

// A simple WebP in the extended container, with an EXIF chunk.
Bytes webp_with_exif(const Bytes& webp, std::uint32_t w, std::uint32_t h, const Bytes& exif) {
    // Flag 0x08 announces the EXIF chunk. The chunk itself stands behind the image data.
    Bytes chunks = vp8x_chunk(0x08, w, h);
    append(chunks, webp_image_chunk(webp));
    append(chunks, webp_chunk("EXIF", exif));
    return riff_webp(chunks);
}

// An animation of simple WebP frames, each placed at an even offset.
struct WebpFrame {
    // Position and size on the canvas, and a complete simple WebP file, from which only the image
    // chunk is taken. The size is written into the frame header as given, so it has to match the
    // picture in that file.
    std::uint32_t x, y, w, h;
    Bytes webp;
};
Bytes animated_webp(std::uint32_t w, std::uint32_t h, const std::vector<WebpFrame>& frames) {
    Bytes chunks = vp8x_chunk(0x12, w, h);  // animation, alpha
    // The six bytes are the background colour and the loop count, all zero.
    append(chunks, webp_chunk("ANIM", Bytes(6, 0)));
    for (const auto& f : frames) {
        Bytes frame;
        // Offsets are stored halved and sizes minus one, which is why an odd offset cannot be
        // expressed: 3 would come back as 2. The last value is the display time of 100 ms.
        for (std::uint32_t v : {f.x / 2, f.y / 2, f.w - 1, f.h - 1, 100u}) put_le24(frame, v);
        frame.push_back(0x02);  // no blending, no disposal
        append(frame, webp_image_chunk(f.webp));
        append(chunks, webp_chunk("ANMF", frame));
    }
    return riff_webp(chunks);
}

// ---- GIF and BMP files written by hand -------------------------------------

struct GifFrame {
    // The tests fill this struct by position, so the order of the fields matters. Nothing ties the
    // number of indices to width * height, and the frame may reach past the canvas.
    std::uint16_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<std::uint8_t> local_palette;  // RGB triples; empty: use the global one
    std::vector<std::uint8_t> indices;        // rows in the order they are stored
    std::optional<std::uint8_t> transparent;
};

// Every pixel is a literal LZW code; a clear code after every second one
// keeps the code width at min_code_size + 1.
Bytes gif_lzw(const std::vector<std::uint8_t>& indices, int min_code_size) {
    // A minimum size of 2 gives clear = 4, end = 5 and codes of 3 bits. After a clear the first
    // code adds no table entry and the second adds entry 6, so the table never gets full enough
    // for wider codes. The indices have to be below the clear code.
    const int clear = 1 << min_code_size, end = clear + 1, width = min_code_size + 1;
    Bytes out;
    std::uint32_t acc = 0;
    int bits = 0;
    // Codes are packed from the lowest bit up and leave as soon as a byte is full. For the single
    // index 0 the codes 4, 0 and 5 combine to 4 + (5 << 6) = 324, which is written as 44 01.
    auto emit = [&](int code) {
        acc |= std::uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(std::uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0) emit(clear);
        emit(indices[i]);
    }
    emit(end);
    // Up to seven bits may be left after the end code. They go out in a last byte whose upper bits
    // are zero.
    if (bits) out.push_back(std::uint8_t(acc));
    return out;
}

Bytes gif_file(std::uint16_t w, std::uint16_t h, const std::vector<std::uint8_t>& global,
               const GifFrame& f) {
    // GIF stores a table's size as an exponent, so the number of colours is rounded up to a power
    // of two of at least 2. One or two colours give 0, four give 1 and five give 2, a table of 8.
    auto size_bits = [](std::size_t colours) {
        int n = 0;
        while ((2u << n) < colours) ++n;
        return n;  // the table holds 2^(n+1) entries
    };
    // Fills the palette with black up to the size its exponent announces, since the reader takes
    // that many entries. The single colour 1, 2, 3 grows from 3 to 6 bytes.
    auto padded = [&](std::vector<std::uint8_t> palette) {
        palette.resize(3 * (2u << size_bits(palette.size() / 3)), 0);
        return palette;
    };
    Bytes out;
    append(out, "GIF89a");
    put_le16(out, w);
    put_le16(out, h);
    // 0x80 says that a global table follows, 0x70 is the colour resolution, and the low three bits
    // are the exponent from size_bits. Without a global palette the byte is 0 and no table is
    // written.
    out.push_back(global.empty() ? 0 : std::uint8_t(0xf0 | size_bits(global.size() / 3)));
    append(out, Bytes{0, 0});
    if (!global.empty()) append(out, padded(global));
    // A graphic control extension: its introducer and label, a block of 4 bytes with the
    // transparency bit set, a delay of zero, the index, and an end byte. It applies to the image
    // that follows, so it has to come before the descriptor.
    if (f.transparent) append(out, Bytes{0x21, 0xf9, 4, 1, 0, 0, *f.transparent, 0});
    out.push_back(0x2c);
    for (std::uint16_t v : {f.left, f.top, f.width, f.height}) put_le16(out, v);
    // In the descriptor's flags 0x40 marks interlaced rows and 0x80 a palette of the frame's own,
    // which takes the place of the global one.
    std::uint8_t flags = f.interlaced ? 0x40 : 0;
    if (!f.local_palette.empty())
        flags |= std::uint8_t(0x80 | size_bits(f.local_palette.size() / 3));
    out.push_back(flags);
    if (!f.local_palette.empty()) append(out, padded(f.local_palette));
    // The minimum code size in the file must be the one gif_lzw packs with. With 2 the pixel
    // indices run from 0 to 3.
    out.push_back(2);
    const Bytes data = gif_lzw(f.indices, 2);
    // The compressed data is cut into blocks whose length fits in one byte, so at most 255 each.
    // The zero written after the loop is an empty block that ends the list, and 3b ends the file.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), data.begin() + at, data.begin() + at + n);
    }
    out.push_back(0);
    out.push_back(0x3b);
    return out;
}

// Describes a bitmap by its header fields, with values a reader should refuse just as welcome. The
// tests fill it by position, so a change of the field order would silently give their numbers
// another meaning.
struct BmpFields {
    std::uint32_t header_size = 40;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;           // negative: top-down
    std::vector<std::uint32_t> masks;  // R, G, B[, A]
    Bytes rows;                        // pixel data as stored
};

Bytes bmp_file(const BmpFields& s) {
    Bytes header;
    put_le32(header, s.header_size);
    // The sides are signed in the header. The cast keeps the two's complement bits, so a height of
    // -2 is written as fe ff ff ff.
    put_le32(header, std::uint32_t(s.width));
    put_le32(header, std::uint32_t(s.height));
    put_le16(header, 1);
    put_le16(header, s.bits);
    put_le32(header, s.compression);
    put_le32(header, std::uint32_t(s.rows.size()));
    // The last four fields of the 40-byte header: two resolutions in pixels per metre, then two
    // colour counts left at zero.
    for (int i = 0; i < 4; ++i) put_le32(header, i < 2 ? 2835 : 0);
    for (std::uint32_t m : s.masks) put_le32(header, m);
    // A 40-byte header keeps its masks after it; larger headers hold them.
    const std::size_t header_bytes = s.header_size == 40 ? header.size() : s.header_size;
    // The header is only ever lengthened. For 108 or 124 bytes the masks at offset 40 are inside
    // and zeros fill the rest; with 40 and three masks it comes to 52. A claimed size of 12
    // changes the size field alone, as 40 bytes are already written.
    header.resize(std::max(header.size(), header_bytes), 0);
    Bytes out;
    append(out, "BM");
    put_le32(out, std::uint32_t(14 + header.size() + s.rows.size()));
    put_le32(out, 0);
    // Where the pixels begin: the 14 bytes of the file header plus the info header with its masks.
    // A reader that follows this field finds the rows for each header size.
    put_le32(out, std::uint32_t(14 + header.size()));
    append(out, header);
    append(out, s.rows);
    return out;
}

// ---- format recognition ----------------------------------------------------

TEST(DetectFormat, RecognisesEachSignatureAndNothingShorter) {
    struct Case {
        std::string bytes;
        std::optional<Format> format;
    };
    // Signatures that contain a zero byte are given with their length, since a string made from
    // the literal alone would stop there. The avif literal is in two parts because the f of ftyp
    // is a hex digit and would otherwise be read as part of the escape before it.
    const Case cases[] = {
        {std::string("\x89PNG\r\n\x1a\n", 8), Format::Png},
        {std::string("\x89PNG\r\n\x1a", 7), std::nullopt},
        {"\xff\xd8\xff\xe0", Format::Jpeg},
        {"\xff\xd8", std::nullopt},
        {"GIF89a", Format::Gif},
        {"GIF87a", Format::Gif},
        {"GIF88a", std::nullopt},
        {std::string("RIFF\x10\0\0\0WEBPVP8L", 16), Format::Webp},
        {std::string("RIFF\x10\0\0\0WAVE", 12), std::nullopt},
        {std::string("MM\0*", 4), Format::Tiff},
        {std::string("II*\0", 4), Format::Tiff},
        {"DDS ", Format::Dds},
        {"BM", Format::Bmp},
        {std::string("\0\0\1\0", 4), Format::Ico},
        {"#?RADIANCE", Format::Hdr},
        {std::string("\0\0\0\x1c"
                     "ftypavif",
                     12),
         Format::Avif},
        {"\x76\x2f\x31\x01", Format::OpenExr},
        {"qoif", Format::Qoi},
        {"P6\n", Format::Pnm},
        {"P8", std::nullopt},
        {"farbfeld", Format::Farbfeld},
        {"", std::nullopt},
        {"hello world", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const Bytes b(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(detect_format(b), c.format);
    }
}

// Three outcomes stay apart: no known signature, empty input included; a signature without a
// decoder; and a format that has a decoder but is not in the accepted set. The last two share one
// wording, which names the format.
TEST(DecodeChecked, NamesUnknownAndUndecodedFormats) {
    const struct {
        Bytes bytes;
        std::string message;
    } cases[] = {
        {{}, "The image format could not be determined"},
        {Bytes{'h', 'i', '!', '\n'}, "The image format could not be determined"},
        {Bytes{'I', 'I', '*', 0, 8, 0, 0, 0}, "The image format Tiff is not supported"},
        {Bytes{'q', 'o', 'i', 'f', 0, 0, 0, 1}, "The image format Qoi is not supported"},
        // GIF decodes here, but is not one of the still formats callers take.
        {gif_file(1, 1, {1, 2, 3}, {0, 0, 1, 1, false, {}, {0}, {}}),
         "The image format Gif is not supported"},
    };
    for (const auto& c : cases) {
        auto decoded = decode_checked(c.bytes);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().message, c.message);
    }
}

// ---- PNG -------------------------------------------------------------------

TEST(Png, EveryFilterLevelAndCompressorRoundTripsExactly) {
    // The sides 7 and 5 are odd and differ, so swapped sides or a row length rounded to an even
    // number could not pass unnoticed.
    const Image source = pattern(7, 5);
    const PngFilter filters[] = {PngFilter::None,    PngFilter::Sub,   PngFilter::Up,
                                 PngFilter::Average, PngFilter::Paeth, PngFilter::Adaptive};
    for (bool libdeflate : {false, true}) {
        for (int level : {0, 1, 6, 9}) {
            for (PngFilter filter : filters) {
                SCOPED_TRACE(testing::Message() << "libdeflate " << libdeflate << " level " << level
                                                << " filter " << int(filter));
                const Bytes png =
                    must_encode(encode_png(view_of(source), {level, filter, libdeflate}));
                auto decoded = decode_image(png, Format::Png);
                ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
                EXPECT_EQ(decoded->width, 7u);
                EXPECT_EQ(decoded->height, 5u);
                EXPECT_EQ(packed(*decoded), source.pixels);
                // A fixed filter must be found on all five rows, and the enum's values are
                // expected to equal PNG's filter numbers. The adaptive choice varies by row and
                // has a test of its own.
                if (filter != PngFilter::Adaptive) {
                    EXPECT_EQ(png_row_filters(png, 7, 5), std::vector<int>(5, int(filter)));
                }
            }
        }
    }
}

// Large images are compressed in bands of rows on several threads; rows
// that repeat across band boundaries make the bands refer back into the
// band before them.
TEST(Png, LargeImagesEncodedInBandsRoundTripExactly) {
    const std::uint32_t width = 1091, height = 1017;  // over a megapixel, 16 bands
    Image source = make_image(width, height, Bytes(std::size_t(width) * height * 4));
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Multiplying by large odd numbers and folding the upper bits down gives noise that is
            // the same on each run, so a failure can be repeated. The row enters modulo 97, which
            // does not line up with a band's height.
            std::uint32_t h = (x * 2654435761u) ^ ((y % 97) * 40503u);
            h ^= h >> 13;
            std::uint8_t* px = source.row(y) + std::size_t(x) * 4;
            px[0] = std::uint8_t(h);
            px[1] = std::uint8_t(x / 5);
            px[2] = std::uint8_t(h >> 8) & 0xf0;
            px[3] = std::uint8_t(255 - (y & 0x3f));
        }
    }
    for (PngOptions options :
         {fast_png_options, default_png_options, PngOptions{9, PngFilter::Paeth, false}}) {
        SCOPED_TRACE(testing::Message()
                     << "level " << options.level << " filter " << int(options.filter));
        const Bytes png = must_encode(encode_png(view_of(source), options));
        auto decoded = decode_image(png, Format::Png);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_EQ(packed(*decoded), source.pixels);
        if (options.filter != PngFilter::Adaptive) {
            EXPECT_EQ(png_row_filters(png, width, height),
                      std::vector<int>(height, int(options.filter)));
        }
        // The bands may finish in a different order each time. Encoding again and comparing whole
        // files shows that the order does not reach the output.
        EXPECT_EQ(must_encode(encode_png(view_of(source), options)), png)
            << "the same bytes every time";
        EXPECT_LT(png.size(), source.pixels.size());
    }
    // Each band starts with the end of the band before it in its window, so
    // the bands cost next to nothing in size against one stream.
    PngOptions one_stream = fast_png_options;
    // The same options apart from the banding, so the two sizes differ by nothing else. If one
    // stream takes 1,000,000 bytes, the banded file has to stay below 1,010,000.
    one_stream.bands = false;
    const std::size_t banded = must_encode(encode_png(view_of(source), fast_png_options)).size();
    const std::size_t single = must_encode(encode_png(view_of(source), one_stream)).size();
    EXPECT_LT(double(banded), double(single) * 1.01) << banded << " vs " << single;
}

// A picture of noise, partly see-through unless `opaque`, that deflate
// still finds some matches in.
Image noisy_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed, bool opaque) {
    Image image = make_image(width, height, Bytes(std::size_t(width) * height * 4));
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The seed shifts the row number, so pictures of different seeds differ while each one
            // is the same on every run. Green changes every three pixels and blue keeps only its
            // top three bits, which leaves repetition for deflate to find.
            std::uint32_t h = (x * 2654435761u) ^ ((y + seed) * 40503u);
            h ^= h >> 15;
            std::uint8_t* px = image.row(y) + std::size_t(x) * 4;
            px[0] = std::uint8_t(h);
            px[1] = std::uint8_t((x + seed) / 3);
            px[2] = std::uint8_t(h >> 9) & 0xe0;
            px[3] = opaque ? 255 : std::uint8_t(x ^ y);
        }
    }
    return image;
}

// The banded encoder keeps its working memory between images and writes a
// file into a buffer handed back after an earlier capture: whatever was
// encoded before, in whichever size, and whatever the buffer held, an image
// gives the same bytes.
TEST(Png, EncodingsOfOtherSizesInBetweenChangeNoByte) {
    PngOptions rgb = fast_png_options;
    rgb.rgb_when_opaque = true;
    const Image large = noisy_image(1100, 900, 1, true);
    const Image small = noisy_image(1030, 520, 7, true);
    const Image with_alpha = noisy_image(800, 700, 3, false);
    // Each picture comes twice with the two others in between, once after a smaller and once after
    // a larger one in part. Leftovers of an earlier size in the kept memory would change the
    // second file.
    const Image* order[] = {&small, &large, &with_alpha, &small, &large, &with_alpha};
    for (const PngOptions& options : {rgb, capture_png_options}) {
        SCOPED_TRACE(options.quick_deflate ? "quick deflate" : "zlib");
        // One map per set of options, as the two sets may write different bytes for the same
        // picture. The key is the address, which stays valid because the pictures outlive the
        // loop.
        std::map<const Image*, Bytes> first;
        for (const Image* image : order) {
            SCOPED_TRACE(testing::Message() << image->width << "x" << image->height);
            Bytes png = must_encode(encode_png(view_of(*image), options));
            auto decoded = decode_image(png, Format::Png);
            ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
            EXPECT_EQ(packed(*decoded), image->pixels);
            // emplace copies the file into the map and does nothing if the picture was seen
            // before. png itself stays intact, to be compared and then handed back.
            auto [seen, fresh] = first.emplace(image, png);
            if (!fresh) {
                EXPECT_EQ(png, seen->second);
            }
            // Handed back full of other bytes, as after a capture written out.
            png.resize(png.capacity());
            // The buffer was first widened to its full capacity, so the filler also covers the
            // part behind the file. A later encoding that trusted old content there would show a5
            // bytes.
            std::fill(png.begin(), png.end(), std::uint8_t{0xa5});
            quillex::platform::recycle_grab_buffer(std::move(png));
        }
    }
}

// Several images encoded at once share the kept band threads (one caller's
// work at a time, the others on threads of their own), and threads stopped
// in between are started again: every encoding gives the bytes of one made
// alone, which libpng reads back to the very pixels.
TEST(Png, ImagesEncodedAtOnceFromSeveralThreadsGiveTheSameBytes) {
    struct Job {
        Image image;
        PngOptions options;
        Bytes alone;
    };
    // alone is the reference for a job, made before the caller threads exist. It is also decoded
    // and compared with the pixels, so the later byte comparison stands for correct pixels too.
    std::vector<Job> jobs;
    jobs.push_back({noisy_image(1280, 720, 1, true), capture_png_options, {}});
    jobs.push_back({noisy_image(1100, 900, 2, false), fast_png_options, {}});
    jobs.push_back({noisy_image(1024, 1030, 3, false), capture_png_options, {}});
    for (Job& job : jobs) {
        job.alone = must_encode(encode_png(view_of(job.image), job.options));
        auto decoded = decode_image(job.alone, Format::Png);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        ASSERT_EQ(packed(*decoded), job.image.pixels);
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "threads kept" : "threads stopped before");
        // The callers of the first round have been joined by now, so no encoding is under way
        // while the band threads stop. The second round then has to start them again.
        if (round == 1) detail::stop_band_threads();
        // The callers only count mismatches, and one check after the join reports them. A failed
        // encoding counts as a mismatch as well.
        std::atomic<int> differing{0};
        std::vector<std::thread> callers;
        for (int c = 0; c < 4; ++c) {
            callers.emplace_back([&, c] {
                for (int n = 0; n < 4; ++n) {
                    // The callers start at different jobs: 0, 1, 2 and, for the fourth, 0 again.
                    // Each makes four encodings, so its first job comes round once more at the
                    // end.
                    const Job& job = jobs[std::size_t(c + n) % jobs.size()];
                    auto png = encode_png(view_of(job.image), job.options);
                    if (!png || *png != job.alone) ++differing;
                }
            });
        }
        // The lambdas refer to jobs and the counter by reference, so they have to be finished
        // before the counter is read and before either goes out of scope.
        for (auto& caller : callers) caller.join();
        EXPECT_EQ(differing.load(), 0);
    }
}

// The quick deflate writes its own Huffman codes and matches: libpng reads
// every picture back to the very pixels, and zlib inflates the whole stream
// (its end and checksum), whatever the size, content, alpha and filter.
TEST(Png, QuickDeflateDecodesToTheSamePixels) {
    // What fills the picture decides what the matcher and the Huffman codes meet. Flat is one
    // colour, Noisy is nearly incompressible, Photo is a ramp with a little noise, and Screen
    // mixes flat panels carrying thin strokes with areas of ramp and noise.
    enum class Content { Flat, Noisy, Photo, Screen, Tiles };
    struct Case {
        std::uint32_t width, height;
        Content content;
        bool opaque;
        PngFilter filter;
        std::size_t padding = 0;  // bytes after each row, as a grab's stride may have
        // One pixel of an otherwise opaque picture with an alpha of 254:
        // the picture is written as RGBA.
        std::uint32_t clear_x = UINT32_MAX, clear_y = 0;
    };
    const Case cases[] = {
        {1, 1, Content::Flat, true, PngFilter::Sub},
        {517, 131, Content::Screen, true, PngFilter::Sub, 12},
        {333, 70, Content::Photo, false, PngFilter::Adaptive, 4},
        {1, 1, Content::Noisy, false, PngFilter::Adaptive},
        {3, 2, Content::Noisy, true, PngFilter::Sub},
        {1, 300, Content::Photo, false, PngFilter::Sub},
        {333, 129, Content::Flat, true, PngFilter::Sub},
        {333, 129, Content::Flat, false, PngFilter::Adaptive},
        {517, 131, Content::Noisy, true, PngFilter::Sub},
        {517, 131, Content::Photo, true, PngFilter::Adaptive},
        {517, 131, Content::Screen, false, PngFilter::Up},
        {1920, 1080, Content::Screen, true, PngFilter::Sub},
        {1920, 1080, Content::Screen, false, PngFilter::Adaptive},
        {1920, 1080, Content::Noisy, true, PngFilter::Sub},
        // Noise repeated every 64 pixels and every 5 rows: matches far back.
        {1920, 400, Content::Tiles, true, PngFilter::Sub},
        {1021, 300, Content::Tiles, false, PngFilter::None},
        // The filters work on 16 or 32 bytes at a time after the first
        // pixel: rows just short of, at and past a vector, and long ones
        // with a tail, under each filter that looks up or to the left.
        {11, 9, Content::Noisy, true, PngFilter::Paeth},
        {12, 9, Content::Photo, true, PngFilter::Average},
        {9, 7, Content::Noisy, false, PngFilter::Paeth},
        {17, 7, Content::Photo, false, PngFilter::Average},
        {1027, 70, Content::Screen, true, PngFilter::Paeth},
        {1027, 70, Content::Photo, false, PngFilter::Average},
        {643, 70, Content::Screen, true, PngFilter::Adaptive},
        // RGB out of RGBA under Sub goes four pixels a step up to six
        // pixels before the end of the row.
        {6, 3, Content::Noisy, true, PngFilter::Sub},
        {7, 3, Content::Noisy, true, PngFilter::Sub},
        {10, 4, Content::Noisy, true, PngFilter::Sub},
        {11, 4, Content::Screen, true, PngFilter::Sub},
        // Bands of 64 rows and blocks of 16: one row short of, at and one
        // past each edge, and runs of noise long enough for the search to
        // step over bytes before the tiles repeat.
        {1280, 15, Content::Screen, true, PngFilter::Sub},
        {1280, 16, Content::Noisy, true, PngFilter::Sub},
        {1280, 17, Content::Photo, false, PngFilter::Sub},
        {641, 63, Content::Screen, false, PngFilter::Sub},
        {641, 64, Content::Tiles, true, PngFilter::Sub},
        {641, 65, Content::Screen, true, PngFilter::Sub},
        {1283, 129, Content::Photo, true, PngFilter::Sub},
        // The one pixel that is not opaque: the first, the last (after the
        // vectors), one the vectors read, one in the last band; under a
        // filter chosen per row, which packs the rows first.
        {517, 131, Content::Screen, true, PngFilter::Sub, 0, 0, 0},
        {517, 131, Content::Screen, true, PngFilter::Sub, 0, 516, 130},
        {517, 131, Content::Photo, true, PngFilter::Sub, 0, 201, 7},
        {1920, 1080, Content::Screen, true, PngFilter::Sub, 0, 1000, 1070},
        {643, 70, Content::Photo, true, PngFilter::Adaptive, 0, 300, 69},
    };
    // Puts the normal kernel back in its destructor, so the setting ends with the scope even when
    // an assertion leaves the test early. Otherwise later tests would go on with the plain
    // vectors.
    struct PlainKernel {
        explicit PlainKernel(bool on) { detail::force_plain_filter_kernel(on); }
        ~PlainKernel() { detail::force_plain_filter_kernel(false); }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " content " << int(c.content) << " opaque "
                     << c.opaque << " filter " << int(c.filter));
        // The filler ee stays in the bytes behind each row, as the loop writes pixels only. An
        // encoder that took the row length for the stride would carry it into the decoded picture.
        Image source = make_image(c.width, c.height,
                                  Bytes((std::size_t(c.width) * 4 + c.padding) * c.height, 0xee));
        source.stride = std::size_t(c.width) * 4 + c.padding;
        // A xorshift generator, whose state must not be zero because zero maps to itself. It
        // starts afresh for each case, so a case gives the same pixels when others are added or
        // removed.
        std::uint32_t noise = 0x9e3779b9u;
        for (std::uint32_t y = 0; y < c.height; ++y) {
            for (std::uint32_t x = 0; x < c.width; ++x) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                std::uint8_t* px = source.row(y) + std::size_t(x) * 4;
                std::uint8_t rgb[3] = {0x30, 0x60, 0x90};
                // Cells of 97 x 61 pixels, of which every third along a row or column is a flat
                // panel. Strokes are two rows thick with gaps, repeated every 19 rows, plus
                // uprights every 11 pixels, somewhat like lines of text.
                const bool panel = (x / 97 + y / 61) % 3 == 0;
                const bool stroke = (y % 19 < 2 && x % 7 != 3) || (x % 11 == 0 && y % 19 < 12);
                if (c.content == Content::Tiles) {
                    std::uint32_t h = (x % 64) * 2654435761u ^ (y % 5) * 40503u;
                    h ^= h >> 13;
                    h *= 0x5bd1e995u;
                    noise = h ^ (h >> 15);
                }
                if (c.content == Content::Noisy ||
                    (c.content == Content::Screen && !panel && x > c.width / 2)) {
                    rgb[0] = std::uint8_t(noise);
                    rgb[1] = std::uint8_t(noise >> 8);
                    rgb[2] = std::uint8_t(noise >> 16);
                } else if (c.content == Content::Photo ||
                           (c.content == Content::Screen && !panel)) {
                    rgb[0] = std::uint8_t(x + y + (noise & 3));
                    rgb[1] = std::uint8_t((x * y) >> 6);
                    rgb[2] = std::uint8_t(200 - y / 3 + (noise >> 30));
                } else if (c.content == Content::Screen && stroke) {
                    rgb[0] = rgb[1] = rgb[2] = std::uint8_t(20 + x % 5 * 40);
                }
                px[0] = rgb[0];
                px[1] = rgb[1];
                px[2] = rgb[2];
                // Without opaque, a flat picture has an alpha of 128 throughout, and the others
                // take the low byte of x ^ y, which differs between neighbours.
                px[3] = c.opaque ? 255 : std::uint8_t(c.content == Content::Flat ? 128 : x ^ y);
                // The default for clear_x is the largest 32-bit value, which no column here
                // reaches, so cases that leave it out keep their alpha untouched.
                if (x == c.clear_x && y == c.clear_y) px[3] = 254;
            }
        }
        PngOptions options{1, c.filter, false};
        options.quick_deflate = true;
        options.rgb_when_opaque = true;
        const Bytes png = must_encode(encode_png(view_of(source), options));
        // Sends the rows through libpng instead of the decoder's direct path. The quick deflate is
        // then judged by an independent reader and not by code of the same project.
        detail::PngWork through_libpng;
        through_libpng.rows_through_libpng = true;
        auto decoded = detail::png_decode(png, full_decode_limits, &through_libpng);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        // Both sides are packed because the source may have padded rows while the decoded picture
        // has a stride of its own.
        EXPECT_EQ(packed(*decoded), packed(source));
        // RGB is expected only if the whole picture is opaque. One pixel of alpha 254 is enough
        // for four bytes a pixel, and the row length used to find the filter bytes has to follow.
        const bool rgb = c.opaque && c.clear_x == UINT32_MAX;
        const std::vector<int> filters = png_row_filters(png, c.width, c.height, rgb ? 3 : 4);
        EXPECT_EQ(filters.size(), c.height);
        // The colour type is at offset 25: 8 of signature, 8 of chunk length and type, and 9 into
        // the header's data. 2 is RGB and 6 is RGBA.
        EXPECT_EQ(png[8 + 8 + 9], rgb ? 2 : 6) << "the colour type";
        EXPECT_EQ(must_encode(encode_png(view_of(source), options)), png)
            << "the same bytes every time";
        // The plain vectors, as on a processor without AVX2, write the very
        // same bytes.
        PlainKernel forced(true);
        // forced lasts until the end of this loop pass, so the next case starts with the normal
        // kernel again. Equal files show that the choice of vectors has no effect on the output.
        EXPECT_EQ(must_encode(encode_png(view_of(source), options)), png)
            << "the same bytes from the plain vectors";
    }
}

// The filter chosen for each row is the one whose output, read as signed
// bytes, has the smallest sum of magnitudes (the first of equal ones), as a
// plain pass of each filter over the row finds it.
TEST(Png, AdaptiveFilterTakesTheSmallestSumOfMagnitudesPerRow) {
    // The prediction of each PNG filter for one byte: 0 none, 1 left, 2 above, 3 the mean rounded
    // down, 4 Paeth. It is written out plainly so that it shares nothing with the encoder it
    // checks.
    auto predictor = [](int type, int left, int up, int corner) {
        switch (type) {
            case 1:
                return left;
            case 2:
                return up;
            case 3:
                return (left + up) / 2;
            case 4: {
                // Paeth takes the neighbour nearest to left + up - corner, and on a tie prefers
                // left, then up, then corner. With left 10, up 20 and corner 12 the estimate is
                // 18, the distances are 8, 2 and 6, and up is taken.
                const int p = left + up - corner;
                const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - corner);
                return pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
            }
        }
        return 0;
    };
    // One pixel has no left neighbour at all, 5, 8 and 9 are short rows of 20 to 36 bytes, and 33
    // and 700 leave room for long vector steps with a remainder.
    for (std::uint32_t width : {1u, 5u, 8u, 9u, 33u, 700u}) {
        SCOPED_TRACE(width);
        const std::uint32_t height = 40;
        Image source = make_image(width, height, Bytes(std::size_t(width) * height * 4));
        std::uint32_t noise = 0x2545f491u;
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width * 4; ++x) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // Smooth in one direction or the other, band by band, with
                // some noise: each filter wins some rows.
                const std::uint32_t smooth = (y / 5) % 3 == 0   ? x * 3
                                             : (y / 5) % 3 == 1 ? y * 7
                                                                : 0;
                // x counts bytes here, not pixels. Rows 0 to 4 rise sideways, rows 5 to 9 are
                // level and change downwards, rows 10 to 14 are near zero. In rows 15 to 19 the
                // full noise replaces the noise of 0 to 3.
                source.row(y)[x] = std::uint8_t(smooth + ((y / 5) % 4 == 3 ? noise : noise & 3));
            }
        }
        const Bytes png = must_encode(encode_png(view_of(source), {1, PngFilter::Adaptive, true}));
        const std::vector<int> chosen = png_row_filters(png, width, height);
        ASSERT_EQ(chosen.size(), height);
        std::set<int> seen;
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint8_t* row = source.row(y);
            const std::uint8_t* above = y > 0 ? source.row(y - 1) : nullptr;
            int best = 0;
            std::uint64_t best_cost = UINT64_MAX;
            for (int type = 0; type < 5; ++type) {
                std::uint64_t cost = 0;
                for (std::size_t i = 0; i < std::size_t(width) * 4; ++i) {
                    // Neighbours outside the picture count as zero: the four bytes before the
                    // first pixel, and the whole row above the first one. The distance is 4
                    // because a filter compares the same channel of the neighbouring pixel.
                    const int left = i >= 4 ? row[i - 4] : 0;
                    const int up = above ? above[i] : 0;
                    const int corner = above && i >= 4 ? above[i - 4] : 0;
                    // The difference is kept modulo 256, as a PNG row stores it: 5 - 10 becomes
                    // 251.
                    const std::uint8_t out =
                        std::uint8_t(row[i] - predictor(type, left, up, corner));
                    // Reads the byte as signed and adds its magnitude. 251 counts as 5, 127 as
                    // 127, and 128 as 128, the largest cost a byte can have.
                    cost += out < 128 ? out : 256 - out;
                }
                // Strictly smaller, so the lowest filter number wins a tie. A row of zeros costs
                // nothing unfiltered, and no later filter can take it over.
                if (cost < best_cost) {
                    best = type;
                    best_cost = cost;
                }
            }
            EXPECT_EQ(chosen[y], best) << "row " << y;
            seen.insert(best);
        }
        // A choice stuck on one filter could agree with the reference if the rows happened to
        // favour it. Requiring three different winners rules that out for the two wide pictures.
        if (width >= 33) {
            EXPECT_GE(seen.size(), 3u) << "the rows test more than one filter";
        }
    }
}

// With the fast settings a black row is written unfiltered (the same bytes
// as under Sub), so black areas stay one run of zeros; every other row,
// one black but for its last pixel included, keeps the Sub filter.
TEST(Png, FastRgbWritesBlackRowsUnfiltered) {
    const std::uint32_t width = 1100, height = 500;
    Image image;
    image.width = width;
    image.height = height;
    image.stride = std::size_t(width) * 4;
    // Zeros everywhere, then alpha 255 in the loop: the picture starts out black and opaque.
    // expected starts at 0, the unfiltered type, and is raised to 1 where a row gets some colour.
    image.pixels.assign(image.stride * height, 0);
    std::vector<int> expected(height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) image.row(y)[x * 4 + 3] = 255;
        std::uint8_t* row = image.row(y);
        // From row 200 on, rows carry red noise except the multiples of 50. Rows 200, 250 and so
        // on up to 450 stay black amid Sub rows, so the choice has to be made row by row.
        if (y >= 200 && y % 50 != 0) {
            for (std::uint32_t x = 0; x < width; ++x)
                row[x * 4] = std::uint8_t((x * 2654435761u) >> (y % 7 + 3));
            expected[y] = 1;
        } else if (y == 100) {
            // The blue byte of the last pixel. A test for black that stops at the last full vector
            // would miss it and write the row unfiltered.
            row[(width - 1) * 4 + 2] = 1;  // black but for its last pixel
            expected[y] = 1;
        } else if (y == 150) {
            // Sub turns all of this row but the first pixel into zeros, so it compresses as well
            // as a black one. It must still be written with Sub, as only black rows are the same
            // under both.
            for (std::uint32_t x = 0; x < width; ++x) row[x * 4 + 1] = 255;  // one colour
            expected[y] = 1;
        }
    }
    PngOptions rgb = fast_png_options;
    rgb.rgb_when_opaque = true;
    const Bytes png = must_encode(encode_png(view_of(image), rgb));
    // The picture is opaque and may be written as RGB, hence 3 bytes a pixel when looking for the
    // filter bytes.
    EXPECT_EQ(png_row_filters(png, width, height, 3), expected);
    auto decoded = decode_image(png, Format::Png);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->pixels, image.pixels);
}

// Opaque images may be written as RGB: smaller, and they decode to the same
// RGBA pixels. One pixel that is not opaque keeps the alpha channel.
TEST(Png, OpaqueImagesAreWrittenAsRgbWhenAskedAndDecodeToTheSamePixels) {
    // Builds an opaque picture with optional padding behind each row. The filler ee is not 255, so
    // a scan for opacity that strayed into the padding would take the picture for a see-through
    // one.
    auto opaque = [](std::uint32_t width, std::uint32_t height, std::size_t padding) {
        Image image;
        image.width = width;
        image.height = height;
        image.stride = std::size_t(width) * 4 + padding;
        image.pixels.assign(image.stride * height, 0xee);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* px = image.row(y) + std::size_t(x) * 4;
                const std::uint32_t h = (x * 2654435761u) ^ ((y % 37) * 40503u);
                px[0] = std::uint8_t(h >> 3);
                px[1] = std::uint8_t(x + y);
                px[2] = std::uint8_t(h >> 11) & 0xf0;
                px[3] = 255;
            }
        }
        return image;
    };
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::size_t padding;
    };
    const Case cases[] = {
        {"tiny", 7, 5, 0}, {"one band and a row", 33, 65, 8}, {"many bands", 1280, 720, 0}};
    // Signature, chunk length and type, then 9 bytes into the header data: offset 25.
    const std::uint8_t colour_type_at = 8 + 8 + 9;
    for (const Case& c : cases) {
        const Image source = opaque(c.width, c.height, c.padding);
        // The picture a decode should give: the same pixels with the padding taken out and the
        // stride set to match.
        Image expected = source;
        expected.stride = std::size_t(c.width) * 4;
        expected.pixels = packed(source);
        for (bool libdeflate : {false, true}) {
            for (PngFilter filter : {PngFilter::Sub, PngFilter::Paeth, PngFilter::Adaptive}) {
                SCOPED_TRACE(testing::Message() << c.name << " libdeflate " << libdeflate
                                                << " filter " << int(filter));
                PngOptions options{1, filter, libdeflate};
                // Both files are made with the same filter and compressor. The smaller size and
                // the other colour type therefore come from rgb_when_opaque alone.
                const Bytes rgba = must_encode(encode_png(view_of(source), options));
                options.rgb_when_opaque = true;
                const Bytes rgb = must_encode(encode_png(view_of(source), options));
                ASSERT_GT(rgb.size(), colour_type_at);
                EXPECT_EQ(rgb[colour_type_at], 2);
                EXPECT_EQ(rgba[colour_type_at], 6);
                auto decoded = decode_image(rgb, Format::Png);
                ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
                EXPECT_EQ(packed(*decoded), expected.pixels);
                // A few bytes of header and stream may outweigh a tiny image's alpha.
                if (c.width * c.height >= 10'000) {
                    EXPECT_LT(rgb.size(), rgba.size());
                }

                // Only the alpha of the very last pixel is lowered, and by just one. The scan has
                // to reach the end of the last row and test for exactly 255 to keep the alpha
                // channel.
                Image seen_through = source;
                seen_through.row(c.height - 1)[std::size_t(c.width - 1) * 4 + 3] = 254;
                const Bytes kept = must_encode(encode_png(view_of(seen_through), options));
                EXPECT_EQ(kept[colour_type_at], 6);
                auto back = decode_image(kept, Format::Png);
                ASSERT_TRUE(back.has_value()) << back.error().message;
                EXPECT_EQ(packed(*back), packed(seen_through));
            }
        }
    }
}

TEST(Png, LevelZeroStoresAndHigherLevelsCompress) {
    const Image flat = make_image(64, 64, Bytes(64 * 64 * 4, 200));
    for (bool libdeflate : {false, true}) {
        const auto stored =
            must_encode(encode_png(view_of(flat), {0, PngFilter::None, libdeflate}));
        const auto packed_png =
            must_encode(encode_png(view_of(flat), {9, PngFilter::None, libdeflate}));
        // Level 0 stores the rows as they are, so 16,384 bytes of pixels plus 64 filter bytes and
        // the framing exceed the pixels alone. At level 9 the same picture has to fit in 819
        // bytes.
        EXPECT_GT(stored.size(), flat.pixels.size()) << libdeflate;
        EXPECT_LT(packed_png.size(), flat.pixels.size() / 20) << libdeflate;
    }
}

// A file that must fit a size is refused as soon as it would pass it; one
// of exactly that size is the whole file. The image is large enough that
// the options would otherwise encode it in bands.
TEST(Png, AByteLimitRefusesOnlyAFileThatWouldPassIt) {
    const Image source = noisy_image(800, 700, 3, true);
    // The reference for the limited files is made with the libpng options. A file written under a
    // limit is expected to match it byte for byte, although the options passed then are the
    // default ones.
    const Bytes whole = must_encode(encode_png(view_of(source), libpng_png_options));
    struct Case {
        const char* why;
        std::size_t limit;
        bool fits;
    };
    // The two limits on either side of the file's own size fix the comparison: equal fits, one
    // less does not. At 20 bytes not even the 33 of signature and header fit, so the refusal has
    // to work from the first write on.
    const Case cases[] = {
        {"no limit", 0, true},
        {"exactly the file", whole.size(), true},
        {"one byte short", whole.size() - 1, false},
        {"shorter than the header", 20, false},
    };
    for (const Case& c : cases) {
        PngOptions options = default_png_options;
        options.byte_limit = c.limit;
        auto png = encode_png(view_of(source), options);
        if (!c.fits) {
            ASSERT_FALSE(png) << c.why;
            EXPECT_EQ(png.error().kind, ErrorKind::TooLarge) << c.why;
            EXPECT_EQ(png.error().message, "png cap exceeded") << c.why;
            continue;
        }
        ASSERT_TRUE(png) << c.why << ": " << png.error().message;
        // Without a limit the file may be made in bands and differ in its bytes, so then only its
        // pixels are compared.
        if (c.limit != 0) EXPECT_EQ(*png, whole) << c.why;
        auto back = decode_image(*png, Format::Png);
        ASSERT_TRUE(back) << c.why;
        EXPECT_EQ(packed(*back), source.pixels) << c.why;
    }
}

TEST(Encoders, HonourTheRowStride) {
    const Image source = pattern(3, 4);
    Bytes padded;
    for (std::uint32_t y = 0; y < 4; ++y) {
        padded.insert(padded.end(), source.row(y), source.row(y) + 12);
        // The stride of 17 is no multiple of the pixel size. Code that counts the stride in
        // pixels, or takes it for width * 4 = 12, would pull the filler 9 into the picture.
        append(padded, Bytes{9, 9, 9, 9, 9});  // rows 17 bytes apart
    }
    const ImageView view{padded, 3, 4, 17};
    for (bool libdeflate : {false, true}) {
        auto decoded = decode_image(
            must_encode(encode_png(view, {6, PngFilter::Paeth, libdeflate})), Format::Png);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(packed(*decoded), source.pixels);
    }
    auto webp = decode_image(must_encode(encode_webp(view)), Format::Webp);
    ASSERT_TRUE(webp.has_value());
    EXPECT_EQ(packed(*webp), source.pixels);
    // JPEG does not bring the pixels back exactly, even at quality 100, so only the width is
    // compared here.
    auto jpeg = decode_image(must_encode(encode_jpeg(view, {100, ChromaSubsampling::Yuv444})),
                             Format::Jpeg);
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->width, 3u);
}

TEST(Encoders, RefuseViewsThatDoNotHoldTheImage) {
    const Bytes twelve(12, 0);
    // Each view fails one precondition: non-zero sides, a buffer that holds stride * height, and a
    // stride of at least a row. The encoders have to check before they read, as the buffer has 12
    // bytes only.
    const ImageView views[] = {
        {twelve, 0, 3, 0},  // empty
        {twelve, 2, 2, 8},  // 12 bytes for 16
        {twelve, 2, 1, 4},  // stride shorter than a row
    };
    for (const auto& v : views) {
        EXPECT_EQ(encode_png(v).error().kind, ErrorKind::Encode);
        EXPECT_EQ(encode_png(v, fast_png_options).error().kind, ErrorKind::Encode);
        EXPECT_EQ(encode_jpeg(v).error().kind, ErrorKind::Encode);
        EXPECT_EQ(encode_webp(v).error().kind, ErrorKind::Encode);
    }
}

// A 2 x 1 image written with zlib: filter byte 0, then the samples.
Bytes two_pixel_png(std::uint8_t depth, std::uint8_t colour, Bytes row, NamedChunks extra = {}) {
    // The row is taken by value so that the filter byte can be put in front. The caller gives the
    // samples as packed by depth, so two 1-bit pixels share a single byte.
    row.insert(row.begin(), 0);  // filter type None
    return png_file(2, 1, depth, colour, extra, row);
}

TEST(Png, DecodesPaletteGreyAndSixteenBitLayoutsToRgba) {
    // In the 1-bit case 80 has its top bit set for the left pixel, which gives white, then black.
    // The 16-bit sample 8000 becomes 128. In the palette case the row picks entry 1, which has no
    // tRNS value and is opaque, and then entry 0 with alpha 0.
    const struct {
        const char* name;
        Bytes png;
        Bytes rgba;
    } cases[] = {
        {"grey 8", two_pixel_png(8, 0, {0, 200}), {0, 0, 0, 255, 200, 200, 200, 255}},
        {"grey 1", two_pixel_png(1, 0, {0x80}), {255, 255, 255, 255, 0, 0, 0, 255}},
        {"grey+alpha 8", two_pixel_png(8, 4, {10, 20, 30, 40}), {10, 10, 10, 20, 30, 30, 30, 40}},
        {"rgb 16",
         two_pixel_png(16, 2, {0xff, 0xff, 0, 0, 0x80, 0x00, 0, 0, 0, 0, 0xff, 0xff}),
         {255, 0, 128, 255, 0, 0, 255, 255}},
        {"palette + tRNS",
         two_pixel_png(8, 3, {1, 0}, {{"PLTE", {1, 2, 3, 4, 5, 6}}, {"tRNS", {0}}}),
         {4, 5, 6, 255, 1, 2, 3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_image(c.png, Format::Png);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_EQ(packed(*decoded), c.rgba);
    }
}

// What a file says of its own layout, and what the layout encoders write of it.
TEST(Png, LayoutsAreReadAsStoredAndWrittenBackSo) {
    // A layout is the channel count and the bits a sample. Palettes count as RGB, grey of 1 bit as
    // 8, and a tRNS chunk adds an alpha channel. In the 16-bit RGB case the tRNS key equals the
    // first pixel, which gets alpha 0, while the second gets ffff.
    const struct {
        const char* name;
        Bytes png;
        PixelLayout layout;
        Bytes deep;  // the 16-bit samples kept, high byte first
    } cases[] = {
        {"grey 1", two_pixel_png(1, 0, {0x80}), {1, 8}, {}},
        {"grey 8", two_pixel_png(8, 0, {0, 200}), {1, 8}, {}},
        {"grey 8 + tRNS", two_pixel_png(8, 0, {0, 200}, {{"tRNS", {0, 200}}}), {2, 8}, {}},
        {"grey+alpha 8", two_pixel_png(8, 4, {10, 20, 30, 40}), {2, 8}, {}},
        {"rgb 8", two_pixel_png(8, 2, {1, 2, 3, 4, 5, 6}), {3, 8}, {}},
        {"rgba 8", two_pixel_png(8, 6, {1, 2, 3, 4, 5, 6, 7, 8}), {4, 8}, {}},
        {"palette", two_pixel_png(8, 3, {1, 0}, {{"PLTE", {1, 2, 3, 4, 5, 6}}}), {3, 8}, {}},
        {"palette + tRNS",
         two_pixel_png(8, 3, {1, 0}, {{"PLTE", {1, 2, 3, 4, 5, 6}}, {"tRNS", {0}}}),
         {4, 8},
         {}},
        {"grey 16",
         two_pixel_png(16, 0, {0x12, 0x34, 0xfe, 0xdc}),
         {1, 16},
         {0x12, 0x34, 0xfe, 0xdc}},
        {"grey+alpha 16",
         two_pixel_png(16, 4, {1, 2, 3, 4, 5, 6, 7, 8}),
         {2, 16},
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"rgb 16 + tRNS",
         two_pixel_png(16, 2, {0, 1, 0, 2, 0, 3, 0xa0, 0x0b, 0xb0, 0x0c, 0xc0, 0x0d},
                       {{"tRNS", {0, 1, 0, 2, 0, 3}}}),
         {4, 16},
         {0, 1, 0, 2, 0, 3, 0, 0, 0xa0, 0x0b, 0xb0, 0x0c, 0xc0, 0x0d, 0xff, 0xff}},
        {"rgba 16",
         two_pixel_png(16, 6, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
         {4, 16},
         Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    // A written PNG's depth and colour type, from its header.
    auto header = [](const Bytes& file) {
        // Depth and colour type are bytes 8 and 9 of the header, behind the two sides. The checked
        // access turns an empty file from a failed encoding into a test failure instead of a read
        // past the end.
        const Bytes ihdr = png_chunks(file).at(0).data;
        return std::pair<int, int>{ihdr.at(8), ihdr.at(9)};
    };
    // Indexed by channels - 1, which gives PNG's numbers for grey, grey with alpha, RGB and RGBA.
    constexpr int colour_types[] = {0, 4, 2, 6};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = read_image_info(c.png, Format::Png);
        ASSERT_TRUE(info.has_value()) << info.error().message;
        EXPECT_EQ(info->layout, c.layout);
        const auto type = colour_types[c.layout.channels - 1];
        if (c.layout.bits == 8) {
            // Files of 8 bits give no deep image, so a caller can tell from the empty result to
            // use the ordinary decode.
            EXPECT_FALSE(decode_checked_deep(c.png).has_value());
            auto rgba = decode_image(c.png, Format::Png);
            ASSERT_TRUE(rgba.has_value());
            // The layout decides what is written from the RGBA pixels: for {1, 8} the encoder
            // stores one grey byte a pixel. Reading it back has to give the same RGBA, so nothing
            // may be lost on the way.
            const Bytes written = must_encode(encode_png_layout(view_of(*rgba), c.layout));
            EXPECT_EQ(header(written), std::make_pair(8, type));
            auto again = decode_image(written, Format::Png);
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(packed(*again), packed(*rgba));
            continue;
        }
        auto deep = decode_checked_deep(c.png);
        ASSERT_TRUE(deep.has_value()) << deep.error().message;
        EXPECT_EQ(deep->image.layout, c.layout);
        EXPECT_EQ(deep->image.pixels, c.deep);
        const Bytes written = must_encode(encode_png_deep(deep->image));
        EXPECT_EQ(header(written), std::make_pair(16, type));
        auto again = decode_checked_deep(written);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->image.pixels, c.deep);
    }
}

TEST(Orientation, TurnsDeepPixelsAsItTurnsRgba) {
    // A 3 x 2 grey+alpha 16-bit image whose pixel k holds k in every byte,
    // turned each way beside the same picture in RGBA8.
    DeepImage deep;
    // Two channels of 16 bits take four bytes a pixel, as RGBA8 does, so both pictures have a
    // stride of 12 and the same bytes. After a turn they must still be equal, which makes the RGBA
    // result the reference.
    deep.width = 3;
    deep.height = 2;
    deep.layout = {2, 16};
    deep.stride = 12;
    Image rgba;
    rgba.width = 3;
    rgba.height = 2;
    rgba.stride = 12;
    for (std::uint8_t k = 0; k < 6; ++k) {
        deep.pixels.insert(deep.pixels.end(), 4, k);
        rgba.pixels.insert(rgba.pixels.end(), 4, k);
    }
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        auto turned = apply_orientation(deep, orientation);
        auto reference = apply_orientation(rgba, orientation);
        ASSERT_TRUE(turned.has_value());
        ASSERT_TRUE(reference.has_value());
        EXPECT_EQ(turned->width, reference->width);
        // A turned image has tightly packed rows: for the values that swap the sides, 2 pixels of
        // 4 bytes make a stride of 8.
        EXPECT_EQ(turned->stride, std::size_t(turned->width) * 4);
        EXPECT_EQ(turned->pixels, reference->pixels);
    }
}

// Plain RGB and RGBA files of 8 or 16 bits a sample skip libpng for their
// rows; the result must be libpng's to the byte, for every filter type, every
// 16-bit value and for broken files too.
TEST(Png, DirectRowsMatchLibpngForEveryFilterAndLayout) {
    struct Case {
        std::uint32_t w, h;
        std::uint8_t colour;
        std::size_t idat_piece;  // 0: one IDAT chunk
        int damage;              // 0: none, 1: filter type 5 in the last row, 2: stream cut short
        std::uint8_t depth = 8;
        bool every_value = false;  // unfiltered rows whose 16-bit samples count up from 0
    };
    const Case cases[] = {
        {1, 1, 6, 0, 0},        {1, 1, 2, 0, 0},        {2, 3, 6, 0, 0},
        {5, 4, 2, 0, 0},        {33, 17, 6, 7, 0},      {33, 17, 2, 64, 0},
        {300, 40, 6, 0, 0},     {300, 40, 2, 1000, 0},  {9, 6, 6, 0, 1},
        {9, 6, 2, 0, 1},        {9, 6, 6, 0, 2},        {9, 6, 2, 5, 2},
        {1, 1, 6, 0, 0, 16},    {1, 2, 2, 0, 0, 16},    {33, 17, 6, 7, 0, 16},
        {33, 17, 2, 64, 0, 16}, {300, 40, 6, 0, 0, 16}, {300, 40, 2, 1000, 0, 16},
        {9, 6, 6, 0, 1, 16},    {9, 6, 2, 0, 2, 16},    {256, 64, 6, 0, 0, 16, true},
    };
    // A linear congruential generator that runs on from case to case. The bytes are the same on
    // each run but depend on the cases before, so a new case in the middle changes those after it.
    std::uint32_t seed = 12345;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " colour " << int(c.colour) << " depth "
                     << int(c.depth) << " piece " << c.idat_piece << " damage " << c.damage);
        // Holds bytes a pixel, not channels: 4 for RGBA at 8 bits, 6 for RGB at 16 bits.
        const std::size_t channels = (c.colour == 6 ? 4 : 3) * (c.depth / 8);
        // Arbitrary filtered bytes are a valid image; the filter types cycle.
        Bytes raw;
        std::uint32_t value = 0;
        for (std::uint32_t y = 0; y < c.h; ++y) {
            raw.push_back(c.every_value ? 0 : std::uint8_t(y % 5));
            for (std::size_t i = 0; i < c.w * channels; ++i) {
                seed = seed * 1103515245 + 12345;
                // Even bytes take the high half of the counter, odd ones its low half before it
                // goes up. The 256 x 64 RGBA picture has 65,536 samples, so each 16-bit value
                // occurs exactly once.
                raw.push_back(c.every_value ? std::uint8_t(i % 2 == 0 ? value >> 8 : value++)
                                            : std::uint8_t(seed >> 16));
            }
        }
        // Counts back over the last row's pixels to its filter byte. Types run from 0 to 4, so 5
        // is the first invalid one, and the rows before it are still good.
        if (c.damage == 1) raw[raw.size() - c.w * channels - 1] = 5;
        Bytes stream(compressBound(uLong(raw.size())));
        uLongf size = uLongf(stream.size());
        ASSERT_EQ(compress(stream.data(), &size, raw.data(), uLong(raw.size())), Z_OK);
        stream.resize(size);
        if (c.damage == 2) {
            // A whole stream of fewer rows: valid chunks, too little data.
            Bytes fewer(compressBound(uLong(raw.size())));
            uLongf less = uLongf(fewer.size());
            // Leaves out one whole row together with its filter byte. The stream itself is
            // complete and its checksum is right, so the error has to come from counting rows.
            compress(fewer.data(), &less, raw.data(), uLong(raw.size() - c.w * channels - 1));
            fewer.resize(less);
            stream = fewer;
        }
        // The first 33 bytes are signature and header; the image data that png_file added is
        // dropped and written anew in pieces.
        Bytes png = prefix(png_file(c.w, c.h, c.depth, c.colour, {}, {}), 33);
        // Pieces as small as 5 or 7 bytes cut the zlib stream inside its header, its codes and its
        // checksum. A reader must carry its state across the chunk borders.
        const std::size_t piece = c.idat_piece ? c.idat_piece : stream.size();
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            const std::size_t n = std::min(piece, stream.size() - at);
            append(png, png_chunk("IDAT", Bytes(stream.begin() + std::ptrdiff_t(at),
                                                stream.begin() + std::ptrdiff_t(at + n))));
        }
        append(png, png_chunk("IEND", {}));

        // PngWork goes in with a switch and comes out with a count. With rows_through_libpng set
        // the rows take the libpng path, and bytes_to_libpng tells which path a decode really
        // took.
        detail::PngWork direct_work, libpng_work;
        libpng_work.rows_through_libpng = true;
        auto direct = detail::png_decode(png, full_decode_limits, &direct_work);
        auto reference = detail::png_decode(png, full_decode_limits, &libpng_work);
        ASSERT_EQ(direct.has_value(), reference.has_value());
        if (c.damage != 0) {
            ASSERT_FALSE(direct.has_value());
            // Broken files must give the same words on both paths, so a caller cannot tell from
            // the message which one was used.
            EXPECT_EQ(direct.error().message, reference.error().message);
            continue;
        }
        ASSERT_TRUE(direct.has_value()) << direct.error().message;
        EXPECT_EQ(packed(*direct), packed(*reference));
        // The signature and the header only: the rows never went to libpng.
        EXPECT_EQ(direct_work.bytes_to_libpng, 33u);
        EXPECT_GT(libpng_work.bytes_to_libpng, 33u);
    }
}

// `source` written by libpng with Adam7 interlacing.
Bytes adam7_png(const Image& source) {
    Bytes png;
    png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(w);
    // libpng calls this for each piece it writes, and the vector set with png_set_write_fn comes
    // back through png_get_io_ptr. The lambda captures nothing, which is what lets it serve as a
    // plain C function pointer.
    auto write = [](png_structp p, png_bytep data, std::size_t n) {
        auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + n);
    };
    png_set_write_fn(w, &png, write, nullptr);
    png_set_IHDR(w, info, source.width, source.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng keeps the row pointers and not the pixels, so rows and source have to live until
    // png_write_png returns. The const_cast is needed because its interface takes pointers to
    // non-const rows.
    std::vector<png_bytep> rows;
    for (std::uint32_t y = 0; y < source.height; ++y)
        rows.push_back(const_cast<png_bytep>(source.row(y)));
    png_set_rows(w, info, rows.data());
    png_write_png(w, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&w, &info);
    return png;
}

TEST(Png, DecodesAdam7Interlacing) {
    const Image source = pattern(11, 9);
    const Bytes png = adam7_png(source);
    // Byte 12 of the header's data, 1 for Adam7. Checked first, so that a plain file could not
    // pass for an interlaced one.
    ASSERT_EQ(png_chunks(png)[0].data[12], 1);  // interlace method
    auto decoded = decode_image(png, Format::Png);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(packed(*decoded), source.pixels);
}

// A decode into an image that already holds other pixels takes its memory
// as it is, unzeroed: whatever it held must not show through, on the direct
// path, through libpng (a palette, Adam7 passes that fill rows piecemeal) or
// in another format, whether the old buffer is larger, smaller or as large.
TEST(DecodeInto, GivesTheSamePixelsWhateverTheImageHeldBefore) {
    const Image rgba = pattern(37, 23);
    Image opaque = pattern(37, 23);
    // The same colours with full alpha, so that the rgb and jpeg sources come from an opaque
    // picture.
    for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
    PngOptions as_rgb = fast_png_options;
    as_rgb.rgb_when_opaque = true;
    // The palette row is filter byte 0, then indices 1 and 0. The source cut at 200 bytes must
    // fail for each starting size, just as it fails in a fresh decode.
    const struct {
        const char* name;
        Bytes bytes;
        Format format;
    } sources[] = {
        {"rgba", *encode_png(view_of(rgba), fast_png_options), Format::Png},
        {"rgb", *encode_png(view_of(opaque), as_rgb), Format::Png},
        {"palette", png_file(2, 1, 8, 3, {{"PLTE", {1, 2, 3, 4, 5, 6}}, {"tRNS", {0}}}, {0, 1, 0}),
         Format::Png},
        {"adam7", adam7_png(rgba), Format::Png},
        {"jpeg", *encode_jpeg(view_of(opaque)), Format::Jpeg},
        {"cut short", prefix(*encode_png(view_of(rgba), fast_png_options), 200), Format::Png},
    };
    // Empty, as large as most of the sources, larger and smaller. The four cover a buffer that has
    // to be allocated, reused as it is, shrunk and grown.
    const std::pair<std::uint32_t, std::uint32_t> before[] = {{0, 0}, {37, 23}, {64, 40}, {5, 3}};
    for (const auto& source : sources) {
        const auto reference = decode_image(source.bytes, source.format);
        for (auto [w, h] : before) {
            SCOPED_TRACE(testing::Message() << source.name << " into " << w << "x" << h);
            Image image = make_image(w, h, Bytes(std::size_t(w) * h * 4, 0xa5));
            const auto done = decode_image_into(source.bytes, source.format, image);
            ASSERT_EQ(done.has_value(), reference.has_value());
            if (!reference) {
                EXPECT_EQ(done.error().message, reference.error().message);
                continue;
            }
            EXPECT_EQ(image.width, reference->width);
            EXPECT_EQ(image.height, reference->height);
            EXPECT_EQ(image.stride, reference->stride);
            // Compares the whole buffer, not just the visible pixels. A larger old buffer must
            // have been cut to the new size, and a byte of the filler a5 left in it would show.
            EXPECT_EQ(image.pixels, reference->pixels);
        }
    }
}

TEST(Png, EveryTruncationFails) {
    const Bytes png = fixture_png();
    for (std::size_t n = 0; n < png.size(); ++n) {
        // A view on the first n bytes, starting with none at all. The cuts fall in the signature,
        // in each chunk's length, type, data and CRC, and in IEND, so a file without its proper
        // end is refused too.
        const std::span<const std::uint8_t> cut(png.data(), n);
        auto decoded = decode_image(cut, Format::Png);
        ASSERT_FALSE(decoded.has_value()) << "length " << n;
        EXPECT_FALSE(decoded.error().message.empty());
        EXPECT_FALSE(decode_checked(cut).has_value()) << "length " << n;
    }
    // The last 12 bytes are IEND, so a cut of 20 takes it whole together with the image data's CRC
    // and 4 bytes of the data.
    EXPECT_EQ(decode_image(std::span(png.data(), png.size() - 20), Format::Png).error().message,
              "PNG data is truncated");
}

TEST(Png, EveryFlippedByteFails) {
    // Each chunk is guarded by a CRC, so no single damaged byte goes unseen.
    const Bytes png = fixture_png();
    for (std::size_t i = 0; i < png.size(); ++i) {
        Bytes damaged = png;
        // XOR with a non-zero value is sure to change the byte. The loop starts at the signature
        // and includes the lengths and the CRCs themselves.
        damaged[i] ^= 0x41;
        auto decoded = decode_image(damaged, Format::Png);
        EXPECT_FALSE(decoded.has_value()) << "byte " << i;
    }
}

TEST(Png, OtherBytesGiveTheDecodersText) {
    auto decoded = decode_image(fixture_jpeg(), Format::Png);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message, "Invalid PNG image: Not a PNG file");
}

// A zlib stream of `head` zero bytes followed by about `flood_mib` MiB more
// zeros. The flood is one compressed block of a MiB repeated: each copy only
// refers back to zeros, so it stays valid and costs about 1 KiB apiece.
Bytes zero_stream(std::size_t head, std::size_t flood_mib) {
    z_stream z{};
    // Level 9 and one stream state for all the calls below, so each later block may refer back to
    // the zeros before it.
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    auto deflate_zeros = [&](std::size_t count, int flush) {
        const Bytes zeros(count, 0);
        // Roomy enough for the data and the flush marker together, so a single deflate call takes
        // the whole input. What is left of avail_out gives the length to cut off.
        Bytes out(compressBound(uLong(count)) + 64);
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(zeros.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    Bytes stream = deflate_zeros(head, Z_SYNC_FLUSH);
    // A sync flush ends the block on a byte boundary, and without that the piece could not be
    // repeated by copying bytes. head goes first so that the stream's own header stands only once,
    // outside the repeated part.
    const Bytes mib = deflate_zeros(1 << 20, Z_SYNC_FLUSH);
    for (std::size_t i = 0; i < flood_mib; ++i) append(stream, mib);
    // The closing checksum covers what deflate was given, head and a single MiB. A longer flood
    // therefore suits a reader that stops before the end of the stream.
    append(stream, deflate_zeros(0, Z_FINISH));
    deflateEnd(&z);
    return stream;
}

// An RGBA8 PNG of w x h whose image data is `stream`, cut into IDAT chunks
// of 8 KiB, with `extra` chunks before it.
Bytes png_with_stream(std::uint32_t w, std::uint32_t h, const NamedChunks& extra,
                      const Bytes& stream) {
    // The shell supplies signature, header, extra chunks and IEND. Its own image data, made from
    // no rows at all, is replaced by pieces of the stream.
    const Bytes shell = png_file(w, h, 8, 6, extra, {});
    const auto chunks = png_chunks(shell);
    Bytes out = prefix(shell, 8);
    for (const auto& c : chunks) {
        if (c.type == "IDAT") {
            for (std::size_t at = 0; at < stream.size(); at += 8192) {
                const std::size_t n = std::min<std::size_t>(8192, stream.size() - at);
                append(out, png_chunk("IDAT", Bytes(stream.begin() + std::ptrdiff_t(at),
                                                    stream.begin() + std::ptrdiff_t(at + n))));
            }
        } else {
            append(out, png_chunk(c.type, c.data));
        }
    }
    return out;
}

TEST(Png, ImageDataFarBeyondTheImageIsRefusedBeforeItIsInflated) {
    // 1 x 1 pixel and 5 MiB of compressed zeros that would inflate to 5 GiB.
    const Bytes flood = png_with_stream(1, 1, {}, zero_stream(5, 5000));
    ASSERT_GT(flood.size(), 5'000'000u);
    // bytes_to_libpng shows how far the decoder went. The flood is more than 5 million bytes long,
    // so a count below 64 proves that it was refused before any of it was passed on.
    detail::PngWork work;
    auto decoded = detail::png_decode(flood, full_decode_limits, &work);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message,
              "Invalid PNG image: the image data is far longer than the image needs");
    // The signature and the header only.
    EXPECT_LT(work.bytes_to_libpng, 64u);
    EXPECT_FALSE(decode_checked(flood).has_value());

    // A text chunk after the first piece of image data hides none of the rest.
    const std::size_t second_idat = 8 + 25 + 12 + 8192;
    Bytes split = prefix(flood, second_idat);
    append(split, png_chunk("tEXt", Bytes{'k', 0, 'v'}));
    split.insert(split.end(), flood.begin() + std::ptrdiff_t(second_idat), flood.end());
    auto refused = detail::png_decode(split, full_decode_limits, &work);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, decoded.error().message);
}

TEST(Png, InflatingStopsOnceTheLastRowIsComplete) {
    // Within the allowance for its size, but the stream goes on for about
    // 150 MiB past the rows; the rows themselves are a few bytes.
    const struct {
        std::uint32_t w, h;
        bool interlaced;
    } cases[] = {{128, 128, false}, {1, 1, false}, {128, 128, true}, {1, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.interlaced ? " Adam7" : ""));
        // Adam7 stores up to about twice as many rows, though shorter ones, each with a filter
        // byte. Twice the plain size is an upper bound, so the real rows lie inside the first
        // piece of the stream.
        const std::size_t raw =
            c.interlaced ? std::size_t(c.h) * 2 * (1 + c.w * 4) : std::size_t(c.h) * (1 + c.w * 4);
        const std::size_t flood_mib = c.w > 1 ? 150 : 40;
        Bytes png = png_with_stream(c.w, c.h, {}, zero_stream(raw, flood_mib));
        // Offset 28: signature 8, chunk length and type 8, and byte 12 of the data.
        // png_with_stream writes plain files only, so the flag is set afterwards.
        if (c.interlaced) png[8 + 8 + 12] = 1;  // the interlace byte of IHDR
        // Repair the header's CRC after the change.
        const uLong crc = crc32(0, png.data() + 12, 17);
        for (int i = 0; i < 4; ++i) png[29 + i] = std::uint8_t(crc >> (24 - 8 * i));
        ASSERT_GT(png.size(), flood_mib * 1000);
        detail::PngWork work;
        auto decoded = detail::png_decode(png, full_decode_limits, &work);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_EQ(packed(*decoded), Bytes(std::size_t(c.w) * c.h * 4, 0));
        // The file has more than a thousand bytes per MiB of flood, yet libpng may get 16 KiB at
        // most. That holds only if feeding stops soon after the rows are complete.
        EXPECT_LT(work.bytes_to_libpng, 16u << 10) << "of " << png.size();
        // A flipped byte in the unread data is still found.
        Bytes damaged = png;
        // IEND takes the last 12 bytes and the CRC the 4 before it, so 30 from the end lies in the
        // data of the last image chunk. The decode above has no need of those bytes, but their CRC
        // has to be checked all the same.
        damaged[damaged.size() - 30] ^= 1;
        auto refused = decode_image(damaged, Format::Png);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, "Invalid PNG image: IDAT: CRC error");
    }
}

TEST(Png, CompressedTextAndProfilesAreNeverInflated) {
    // Each chunk holds a MiB of compressed zeros (its text or profile).
    const Bytes zeros = zero_stream(0, 1);
    auto with_key = [&](Bytes key) {
        append(key, zeros);
        return key;
    };
    NamedChunks extra;
    for (int i = 0; i < 100; ++i) {
        // A keyword with its closing zero and the compression method. iTXt needs more: a flag of 1
        // for compressed text, the method, and two empty strings for language and translated
        // keyword.
        extra.push_back({"zTXt", with_key({'k', 0, 0})});
        extra.push_back({"iTXt", with_key({'k', 0, 1, 0, 0, 0})});
    }
    extra.push_back({"iCCP", with_key({'p', 0, 0})});
    const Image source = pattern(3, 2);
    Bytes raw;
    for (std::uint32_t y = 0; y < 2; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), source.row(y), source.row(y) + 12);
    }
    const Bytes png = png_file(3, 2, 8, 6, extra, raw);
    ASSERT_GT(png.size(), 200'000u);
    detail::PngWork work;
    auto decoded = detail::png_decode(png, full_decode_limits, &work);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(packed(*decoded), source.pixels);
    // 201 chunks and more than 200,000 bytes stand before the image data. With under 1,024 of them
    // passed on, the text and profile chunks cannot have reached libpng, so it had nothing to
    // inflate from them.
    EXPECT_LT(work.bytes_to_libpng, 1024u);
    auto info = detail::png_info(png, &work);
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(info->width, 3u);
    EXPECT_LT(work.bytes_to_libpng, 64u);
}

// ---- limits ----------------------------------------------------------------

TEST(SizeRule, HoldsAtItsExactBounds) {
    // Two bounds meet here: 32,768 a side and 64,000,000 pixels. 32,768 x 1,953 makes 63,995,904
    // and passes, one row more makes 64,028,672 and fails. The pair of largest 32-bit sides checks
    // that the product is not formed in 32 bits, where it would wrap to 1.
    const struct {
        std::uint32_t w, h;
        bool ok;
    } cases[] = {
        {1, 1, true},         {32768, 1, true},     {1, 32768, true},
        {32769, 1, false},    {1, 32769, false},    {0, 1, false},
        {1, 0, false},        {8000, 8000, true},   {8000, 8001, false},
        {32768, 1953, true},  {32768, 1954, false}, {4294967295u, 4294967295u, false},
        {64000000, 1, false}, {32000, 2000, true},  {32000, 2001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const auto error = image_size_limit_error(c.w, c.h);
        EXPECT_EQ(error.has_value(), !c.ok);
        if (error) {
            EXPECT_EQ(*error, limit_message);
        }
        // PNG itself allows sides from 1 to 2^31 - 1.
        if (c.w && c.h && c.w < 0x80000000u && c.h < 0x80000000u) {
            // The same sizes again through a PNG header. The file has no pixels to match its
            // claim, so a size that passes shows that this check reads the header and does not
            // decode.
            const auto checked = check_image_within_limits(png_claiming(c.w, c.h));
            EXPECT_EQ(checked.has_value(), c.ok);
            if (!checked) {
                EXPECT_EQ(checked.error(), limit_message);
            }
        }
    }
}

TEST(SizeRule, DecodesAtTheSideBoundAndRefusesOneMore) {
    // A picture of one row and one of one column, both at the side bound but with few pixels. They
    // are really decoded, so the bound holds for the decoder and not just for the rule.
    for (auto [w, h] : {std::pair{32768u, 1u}, std::pair{1u, 32768u}}) {
        const Image line = make_image(w, h, Bytes(std::size_t(w) * h * 4, 7));
        const Bytes png = must_encode(encode_png(view_of(line), fast_png_options));
        auto decoded = decode_checked(png);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_EQ(decoded->image.width, w);
        EXPECT_EQ(decoded->image.height, h);
    }
    for (auto [w, h] : {std::pair{32769u, 1u}, std::pair{1u, 32769u}, std::pair{8000u, 8001u}}) {
        auto decoded = decode_checked(png_claiming(w, h));
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().kind, ErrorKind::TooLarge);
        EXPECT_EQ(decoded.error().message, limit_message);
    }
    // Exactly 64,000,000 pixels pass the rule; the claim then fails on its
    // missing data, not on its size.
    auto at_bound = decode_checked(png_claiming(8000, 8000));
    ASSERT_FALSE(at_bound.has_value());
    EXPECT_NE(at_bound.error().message, limit_message);
}

TEST(SizeRule, ZeroSidesGiveTheLimitMessage) {
    // libpng refuses a zero side in IHDR itself; BMP leaves it to the rule.
    const Bytes bmp = bmp_file({40, 24, 0, 0, 5, {}, {}});
    auto decoded = decode_checked(bmp);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message, limit_message);
}

// A header claiming a huge image, for each decoder.
struct Oversized {
    // One forged file together with the format it is to be read as, and a name for the trace.
    const char* name;
    Bytes bytes;
    Format format;
};

std::vector<Oversized> oversized_headers() {
    // Real files with only their size fields changed, so that nothing but the size is wrong when
    // the header is read.
    Bytes jpeg = fixture_jpeg();
    const std::size_t sof = jpeg_sof(jpeg);
    jpeg[sof + 3] = 0xff;  // height 65,500
    jpeg[sof + 4] = 0xdc;
    jpeg[sof + 5] = 0xff;  // width 65,500
    jpeg[sof + 6] = 0xdc;

    Bytes webp = must_encode(encode_webp(view_of(pattern(4, 4))));
    // VP8L header after the signature byte: 14 bits width-1, 14 bits height-1.
    std::uint32_t bits =
        std::uint32_t(webp[21]) | webp[22] << 8 | webp[23] << 16 | std::uint32_t(webp[24]) << 24;
    // Keeps the top four bits, which are no part of the size, and sets both 14-bit fields to their
    // largest value, 16,383. Stored minus one, that means 16,384 pixels a side.
    bits = (bits & 0xf0000000u) | 0x3fff | 0x3fffu << 14;
    for (int i = 0; i < 4; ++i) webp[21 + i] = std::uint8_t(bits >> (8 * i));

    Bytes gif = gif_file(4, 4, {1, 2, 3}, {0, 0, 1, 1, false, {}, {0}, {}});
    gif[6] = gif[7] = gif[8] = gif[9] = 0xff;  // 65,535 x 65,535

    return {
        {"png", png_claiming(100000, 100000), Format::Png},
        {"jpeg", jpeg, Format::Jpeg},
        {"webp", webp, Format::Webp},
        {"gif", gif, Format::Gif},
        {"bmp", bmp_file({40, 32, 0, 100000, -100000, {}, {}}), Format::Bmp},
    };
}

TEST(Limits, OversizedHeadersAreRefusedBeforeAnyLargeAllocation) {
    // A MiB leaves room for headers, tables and messages but is far below the pixels of these
    // pictures, the smallest of which claims 16,384 x 16,384.
    constexpr std::size_t small = 1 << 20;
    for (const auto& c : oversized_headers()) {
        SCOPED_TRACE(c.name);
        {
            TrackAllocations track;
            auto info = read_image_info(c.bytes, c.format);
            ASSERT_TRUE(info.has_value()) << info.error().message;
            // Multiplied in 64 bits, as 100,000 x 100,000 does not fit in 32. Reading the header
            // without limits reports the claim as it stands, and refusing is left to the decode.
            EXPECT_GT(std::uint64_t(info->width) * info->height, max_image_pixels);
            EXPECT_LT(track.largest(), small);
        }
        {
            TrackAllocations track;
            auto decoded = decode_image(c.bytes, c.format);
            ASSERT_FALSE(decoded.has_value());
            // Which limit answers first depends on the sides a header claims and on the memory its
            // pixels would take, so either kind is accepted here.
            EXPECT_TRUE(decoded.error().kind == ErrorKind::TooLarge ||
                        decoded.error().kind == ErrorKind::Memory)
                << decoded.error().message;
            EXPECT_LT(track.largest(), small);
        }
        {
            // Without a side limit the memory budget still stops it.
            TrackAllocations track;
            auto decoded = decode_image(c.bytes, c.format, header_limits);
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error().message, "Memory limit exceeded");
            EXPECT_LT(track.largest(), small);
        }
        // The checked decode does not take GIF and names the format instead of the size, so the
        // limit message cannot be expected for it.
        if (c.format != Format::Gif) {
            TrackAllocations track;
            auto decoded = decode_checked(c.bytes);
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error().message, limit_message);
            EXPECT_LT(track.largest(), small);
        }
    }
}

TEST(Limits, SideLimitGivesTheCodecText) {
    auto decoded = decode_image(png_claiming(100000, 1), Format::Png);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message, "Image size exceeds limit");
    // The limits argument decides: without it the oversized headers above are reported as they
    // are, and with it a side of 40,000 is refused while the header is read.
    auto info = read_image_info(png_claiming(40000, 1), Format::Png, full_decode_limits);
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().message, "Image size exceeds limit");
}

// ---- JPEG ------------------------------------------------------------------

TEST(Jpeg, RoundTripsCloselyWithTheChosenSubsampling) {
    const Image source = gradient(32, 16);
    const struct {
        ChromaSubsampling subsampling;
        int luma_factor;  // h and v sampling of Y; chroma stays 1 x 1
    } cases[] = {{ChromaSubsampling::Yuv444, 0x11}, {ChromaSubsampling::Yuv420, 0x22}};
    for (const auto& c : cases) {
        const Bytes jpeg = must_encode(encode_jpeg(view_of(source), {92, c.subsampling}));
        const std::size_t sof = jpeg_sof(jpeg);
        // From the SOF length field: the component count at +7, then three bytes for each
        // component, namely id, sampling and table number. The sampling bytes are therefore at +9,
        // +12 and +15, with the horizontal factor in the upper four bits.
        ASSERT_EQ(jpeg[sof + 7], 3);  // components
        EXPECT_EQ(jpeg[sof + 9], c.luma_factor);
        EXPECT_EQ(jpeg[sof + 12], 0x11);
        EXPECT_EQ(jpeg[sof + 15], 0x11);
        auto decoded = decode_image(jpeg, Format::Jpeg);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_EQ(decoded->width, 32u);
        EXPECT_EQ(decoded->height, 16u);
        EXPECT_LT(mean_error(source, *decoded), 3.0);
    }
}

TEST(Jpeg, QualityChangesTheSizeAndAlphaIsDropped) {
    const Image source = pattern(32, 32);
    const auto low = must_encode(encode_jpeg(view_of(source), {20}));
    const auto high = must_encode(encode_jpeg(view_of(source), {98}));
    // The factor of two keeps the check clear of small differences between libjpeg builds while
    // still showing that the quality setting gets through.
    EXPECT_LT(low.size() * 2, high.size());
    auto decoded = decode_image(high, Format::Jpeg);
    ASSERT_TRUE(decoded.has_value());
    // The source has varied alpha, but JPEG cannot store it, so the decoder has to fill in 255 at
    // each fourth byte.
    for (std::size_t i = 3; i < decoded->pixels.size(); i += 4) ASSERT_EQ(decoded->pixels[i], 255);
}

TEST(Jpeg, EveryTruncationFails) {
    const Bytes jpeg = fixture_jpeg();
    for (std::size_t n = 0; n < jpeg.size(); ++n) {
        auto decoded = decode_image(std::span(jpeg.data(), n), Format::Jpeg);
        ASSERT_FALSE(decoded.has_value()) << "length " << n;
    }
    EXPECT_EQ(decode_image(std::span(jpeg.data(), jpeg.size() - 10), Format::Jpeg).error().message,
              "JPEG data is truncated");
}

TEST(Jpeg, DamagedMarkersFailWithTheDecodersText) {
    Bytes jpeg = fixture_jpeg();
    jpeg[jpeg_sof(jpeg) + 2] = 12;  // 12-bit precision: not in this build
    auto decoded = decode_image(jpeg, Format::Jpeg);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_TRUE(decoded.error().message.starts_with("Invalid JPEG image: "))
        << decoded.error().message;
}

TEST(Jpeg, DataThatLibjpegWouldFillInIsAFailure) {
    // Busy pixels, so that most of the file is scan data.
    const Bytes jpeg = must_encode(encode_jpeg(view_of(pattern(64, 64))));
    const std::size_t sof = jpeg_sof(jpeg);
    // Cut in the middle of the scan and closed with an end-of-image marker.
    Bytes cut = prefix(jpeg, jpeg.size() * 2 / 3);
    append(cut, Bytes{0xff, 0xd9});
    // A small file whose frame header claims 8000 x 8000 pixels.
    Bytes claims = jpeg;
    // Writes 8,000 as 1f 40 into height and width, high byte first. The claim is within the size
    // rule at exactly 64,000,000 pixels, so the failure has to come from the missing scan data.
    for (std::size_t at : {sof + 3, sof + 5}) {
        claims[at] = 8000 >> 8;
        claims[at + 1] = 8000 & 0xff;
    }
    // Bytes that belong to no segment between the scan and its end.
    Bytes junk = prefix(jpeg, jpeg.size() - 2);
    append(junk, Bytes(64, 1));
    append(junk, Bytes{0xff, 0xd9});
    const struct {
        const char* name;
        const Bytes& jpeg;
        std::string_view message;
    } cases[] = {
        {"cut mid-scan", cut,
         "Invalid JPEG image: Corrupt JPEG data: premature end of data segment"},
        {"claims 8000 x 8000", claims,
         "Invalid JPEG image: Corrupt JPEG data: premature end of data segment"},
        // libjpeg has read a few of them ahead as scan data.
        {"stray bytes", junk, "Invalid JPEG image: Corrupt JPEG data: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_image(c.jpeg, Format::Jpeg);
        ASSERT_FALSE(decoded.has_value());
        // Only the beginning is compared, as for the stray bytes libjpeg goes on with details of
        // what it met.
        EXPECT_TRUE(decoded.error().message.starts_with(c.message)) << decoded.error().message;
        EXPECT_FALSE(decode_checked(c.jpeg).has_value());
    }
    // The undamaged file still decodes, so the three failures above are due to the changes made to
    // it.
    EXPECT_TRUE(decode_image(jpeg, Format::Jpeg).has_value());
}

// Writes a JPEG with libjpeg directly, for layouts our encoder does not make.
Bytes libjpeg_file(std::uint32_t w, std::uint32_t h, J_COLOR_SPACE space, int components,
                   const Bytes& samples,
                   const std::function<void(jpeg_compress_struct&)>& configure) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // an error through it. The standard handler ends the process on a fatal error, so a wrong
    // setting stops the whole test program.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // A null buffer of size 0 tells jpeg_mem_dest to allocate its own memory with malloc and to
    // grow it as needed. The caller owns it afterwards.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = components;
    c.in_color_space = space;
    // The defaults depend on the input colour space, so that has to be set before. configure runs
    // after them, as its settings would otherwise be overwritten.
    jpeg_set_defaults(&c);
    configure(c);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines moves next_scanline on, so the loop needs no counter of its own.
    // samples has to hold w * h * components bytes without padding.
    while (c.next_scanline < h) {
        JSAMPROW r =
            const_cast<JSAMPROW>(samples.data() + std::size_t(c.next_scanline) * w * components);
        jpeg_write_scanlines(&c, &r, 1);
    }
    // buffer and size get their final values when the compression is finished, so they may be read
    // only after this call.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

TEST(ImageInfo, JpegAndWebpSayTheirChannels) {
    const Bytes grey_samples(16, 128);
    const Bytes grey = libjpeg_file(4, 4, JCS_GRAYSCALE, 1, grey_samples, [](auto&) {});
    const Bytes colour = must_encode(encode_jpeg(view_of(pattern(4, 4))));
    Image opaque = pattern(4, 4);
    for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
    Image clear = opaque;
    // A single pixel with an alpha of 10 is all that separates the two WebP sources, and it has to
    // turn the reported channels from 3 to 4.
    clear.pixels[3] = 10;
    const struct {
        const char* name;
        Bytes file;
        Format format;
        PixelLayout layout;
    } cases[] = {
        {"grey JPEG", grey, Format::Jpeg, {1, 8}},
        {"colour JPEG", colour, Format::Jpeg, {3, 8}},
        {"opaque WebP", must_encode(encode_webp(view_of(opaque))), Format::Webp, {3, 8}},
        {"WebP with alpha", must_encode(encode_webp(view_of(clear))), Format::Webp, {4, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = read_image_info(c.file, c.format);
        ASSERT_TRUE(info.has_value()) << info.error().message;
        EXPECT_EQ(info->layout, c.layout);
    }
}

// A progressive JPEG; `refinements` adds successive-approximation scans for
// every AC coefficient of every component (0: libjpeg's standard
// progression).
Bytes progressive_jpeg(std::uint32_t w, std::uint32_t h, int refinements) {
    Bytes samples(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint8_t(i * 7 + i / (w * 3) * 3);
    // The compressor gets a pointer to this list and not a copy, so the list has to live until
    // libjpeg_file returns.
    std::vector<jpeg_scan_info> script;
    if (refinements > 0) {
        // The fields are the component count, the component indices, the first and last
        // coefficient, and the high and low bit positions. This scan sends coefficient 0 of all
        // three components together.
        script.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
        for (int comp = 0; comp < 3; ++comp) {
            for (int k = 1; k < 64; ++k) {
                // A scan of AC coefficients may hold one component only, hence the loops. With
                // refinements = 2 the first scan leaves out the two lowest bits, and the two that
                // follow add one bit each: 2 to 1, then 1 to 0.
                script.push_back({1, {comp, 0, 0, 0}, k, k, 0, refinements});
                for (int al = refinements; al > 0; --al)
                    script.push_back({1, {comp, 0, 0, 0}, k, k, al, al - 1});
            }
        }
    }
    return libjpeg_file(w, h, JCS_RGB, 3, samples, [&](jpeg_compress_struct& c) {
        if (script.empty()) {
            jpeg_simple_progression(&c);
        } else {
            c.scan_info = script.data();
            c.num_scans = int(script.size());
        }
    });
}

TEST(Jpeg, ReadsAdobeCmyk) {
    // libjpeg marks CMYK files with an Adobe segment, whose convention is
    // inverted ink: 255 means none.
    const struct {
        // In this convention a colour is the product of its ink byte and the black byte over 255.
        // {255, 0, 0, 255} gives 255, 0, 0, and {255, 255, 255, 128} gives 128 three times.
        Bytes cmyk;
        Bytes rgb;
    } cases[] = {
        {{255, 0, 0, 255}, {255, 0, 0}},
        {{255, 255, 255, 128}, {128, 128, 128}},
        {{0, 255, 255, 255}, {0, 255, 255}},
    };
    for (const auto& c : cases) {
        Bytes samples;
        for (int i = 0; i < 16 * 16; ++i) append(samples, c.cmyk);
        // Quality 100 and a picture of one colour keep the loss to rounding, which the tolerance
        // of 2 allows for.
        const Bytes jpeg = libjpeg_file(16, 16, JCS_CMYK, 4, samples, [](jpeg_compress_struct& j) {
            jpeg_set_quality(&j, 100, TRUE);
        });
        auto decoded = decode_image(jpeg, Format::Jpeg);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(decoded->pixels[std::size_t(ch)], c.rgb[std::size_t(ch)], 2) << ch;
        EXPECT_EQ(decoded->pixels[3], 255);
    }
}

TEST(Jpeg, ProgressiveCoefficientBuffersCountAgainstTheBudget) {
    // 256 x 256 x 3 components of 2-byte coefficients: 384 KiB besides the
    // 256 KiB of RGBA output.
    const std::uint64_t output = 256 * 256 * 4;
    // The third number is the memory budget in bytes. Tight leaves 64 KiB above the output, less
    // than the coefficients need, and roomy leaves 4 MiB.
    const DecodeLimits tight{32768, 32768, output + (64 << 10)};
    const DecodeLimits roomy{32768, 32768, output + (4 << 20)};
    const Bytes progressive = progressive_jpeg(256, 256, 0);
    auto refused = decode_image(progressive, Format::Jpeg, tight);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "Memory limit exceeded");
    EXPECT_TRUE(decode_image(progressive, Format::Jpeg, roomy).has_value());
    // A baseline image streams through small buffers and fits the tight budget.
    const Bytes baseline = must_encode(encode_jpeg(view_of(gradient(256, 256))));
    EXPECT_TRUE(decode_image(baseline, Format::Jpeg, tight).has_value());
}

// The scan limit lies between the two files: 379 scans are read and 568 are refused. Both pictures
// are 8 x 8, so it is the number of scans and not the size that decides.
TEST(Jpeg, RefusesAFloodOfProgressiveScans) {
    // 1 + 3 x 63 x 3 = 568 scans.
    auto flood = decode_image(progressive_jpeg(8, 8, 2), Format::Jpeg);
    ASSERT_FALSE(flood.has_value());
    EXPECT_EQ(flood.error().message, "Invalid JPEG image: too many progressive scans");
    // 1 + 3 x 63 x 2 = 379 scans are still read.
    EXPECT_TRUE(decode_image(progressive_jpeg(8, 8, 1), Format::Jpeg).has_value());
}

// ---- orientation -----------------------------------------------------------

// A 3 x 2 image whose pixels are numbered 1..6 in reading order:
//   1 2 3
//   4 5 6
Image numbered_3x2() {
    // The number fills all four bytes of a pixel, alpha included, so reading one byte is enough to
    // recognise it. PNG keeps such values exactly, which lets the same picture be used for files.
    Bytes px;
    for (std::uint8_t i = 1; i <= 6; ++i) append(px, Bytes{i, i, i, i});
    return make_image(3, 2, px);
}
// The first byte of each pixel in reading order.
Bytes pixel_numbers(const Image& image) {
    Bytes order;
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x) order.push_back(image.row(y)[x * 4]);
    return order;
}
// numbered_3x2 as each EXIF orientation shows it; 0 and 9 are no orientation.
struct Turn {
    // The EXIF value, the sides the picture has once shown, and its pixel numbers in reading
    // order.
    int orientation;
    std::uint32_t w, h;
    Bytes order;
};
// Values 5 to 8 swap the sides. For 6 the picture is turned a quarter clockwise: the left column
// 1, 4 becomes the top row 4, 1, followed by 5, 2 and 6, 3. Value 5 mirrors at the diagonal and
// gives 1, 4, then 2, 5, then 3, 6.
const Turn turns_of_3x2[] = {
    {1, 3, 2, {1, 2, 3, 4, 5, 6}}, {2, 3, 2, {3, 2, 1, 6, 5, 4}}, {3, 3, 2, {6, 5, 4, 3, 2, 1}},
    {4, 3, 2, {4, 5, 6, 1, 2, 3}}, {5, 2, 3, {1, 4, 2, 5, 3, 6}}, {6, 2, 3, {4, 1, 5, 2, 6, 3}},
    {7, 2, 3, {6, 3, 5, 2, 4, 1}}, {8, 2, 3, {3, 6, 2, 5, 1, 4}}, {0, 3, 2, {1, 2, 3, 4, 5, 6}},
    {9, 3, 2, {1, 2, 3, 4, 5, 6}},
};

TEST(Orientation, TurnsPixelsAsTheEightValuesDefine) {
    const Image source = numbered_3x2();
    for (const Turn& c : turns_of_3x2) {
        SCOPED_TRACE(c.orientation);
        auto turned = apply_orientation(source, c.orientation);
        ASSERT_TRUE(turned.has_value());
        EXPECT_EQ(turned->width, c.w);
        EXPECT_EQ(turned->height, c.h);
        EXPECT_EQ(pixel_numbers(*turned), c.order);
    }
}

TEST(Orientation, IsReadFromJpegExif) {
    const Bytes jpeg = must_encode(encode_jpeg(view_of(gradient(8, 4))));
    // What is damaged or out of range falls back to 1 instead of failing the file. The cut after
    // 14 bytes leaves the header, the entry count and only 4 of the entry's 12 bytes; XX is no
    // byte order mark.
    const struct {
        const char* name;
        Bytes bytes;
        int orientation;
    } cases[] = {
        {"none", jpeg, 1},
        {"little-endian 6", jpeg_with_exif(jpeg, exif_block(false, 6)), 6},
        {"big-endian 8", jpeg_with_exif(jpeg, exif_block(true, 8)), 8},
        {"value 0", jpeg_with_exif(jpeg, exif_block(false, 0)), 1},
        {"value 9", jpeg_with_exif(jpeg, exif_block(true, 9)), 1},
        {"stored as LONG", jpeg_with_exif(jpeg, exif_block(false, 6, 4)), 1},
        {"cut-off IFD", jpeg_with_exif(jpeg, prefix(exif_block(false, 6), 14)), 1},
        {"not TIFF", jpeg_with_exif(jpeg, Bytes{'X', 'X', 0, 42, 0, 0, 0, 8}), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = read_image_info(c.bytes, Format::Jpeg);
        ASSERT_TRUE(info.has_value()) << info.error().message;
        EXPECT_EQ(info->orientation, c.orientation);
        EXPECT_EQ(info->width, 8u);
    }
    // The checked decode turns the image upright: 8 x 4 stored, 4 x 8 shown;
    // its info keeps what is stored.
    auto decoded = decode_checked(jpeg_with_exif(jpeg, exif_block(false, 6)));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->image.width, 4u);
    EXPECT_EQ(decoded->image.height, 8u);
    EXPECT_EQ(decoded->info.width, 8u);
    EXPECT_EQ(decoded->info.orientation, 6);
}

TEST(Orientation, TheCheckedDecodeTurnsEachStoredOrientationUpright) {
    const Bytes png = must_encode(encode_png(view_of(numbered_3x2())));
    for (const Turn& c : turns_of_3x2) {
        SCOPED_TRACE(c.orientation);
        // Even values are written big-endian and odd ones little-endian, so both byte orders occur
        // among the turns. The chunk holds the bare TIFF block, without the marker text a JPEG
        // segment puts in front.
        const auto tagged = png_with_chunk_after_ihdr(
            png,
            png_chunk("eXIf", exif_block(c.orientation % 2 == 0, std::uint16_t(c.orientation))));
        auto decoded = decode_checked(tagged);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_EQ(decoded->image.width, c.w);
        EXPECT_EQ(decoded->image.height, c.h);
        EXPECT_EQ(pixel_numbers(decoded->image), c.order);
    }
}

// The pass-through check takes every JPEG the checked decode reads, with its
// header, and refuses what is not whole (cut off, a header the decoder does
// not take, the size rule, a flood of scans) with the decoder's message,
// without decoding a coefficient: damage inside a scan is copied on as it is.
TEST(Jpeg, VerifyTakesWholeJpegsWithoutDecodingThem) {
    const Bytes busy = must_encode(encode_jpeg(view_of(pattern(64, 64))));
    Bytes cut = prefix(busy, busy.size() * 2 / 3);
    append(cut, Bytes{0xff, 0xd9});
    Bytes junk = prefix(busy, busy.size() - 2);
    append(junk, Bytes(64, 1));
    append(junk, Bytes{0xff, 0xd9});
    Bytes trailer = busy;  // some cameras write data after the end marker
    append(trailer, Bytes{0, 1, 2, 0xff, 0xd8, 0xff});
    // An EXIF thumbnail carries a whole JPEG of its own, end marker and all,
    // inside a segment: it does not make a cut-off picture whole.
    Bytes thumbnail = exif_block(false, 1);
    // A tiny JPEG behind the TIFF data: start marker, a scan header of length 2, one byte of scan
    // data, end marker. A search for the end marker over raw bytes would find this one.
    append(thumbnail, Bytes{0xff, 0xd8, 0xff, 0xda, 0x00, 0x02, 0x11, 0xff, 0xd9});
    const Bytes with_thumbnail = jpeg_with_exif(busy, thumbnail);
    Bytes twelve_bit = fixture_jpeg();
    twelve_bit[jpeg_sof(twelve_bit) + 2] = 12;
    Bytes huge = busy;  // a header past the size rule
    // 30,000 is below the side bound of 32,768, but 30,000 x 30,000 makes 900 million pixels. It
    // is the pixel bound that has to refuse the file.
    for (std::size_t at : {jpeg_sof(huge) + 3, jpeg_sof(huge) + 5}) {
        huge[at] = 30000 >> 8;
        huge[at + 1] = 30000 & 0xff;
    }
    Bytes cmyk_samples;
    for (int i = 0; i < 24 * 16; ++i) append(cmyk_samples, Bytes{std::uint8_t(i), 9, 200, 255});
    Bytes grey_samples(40 * 24);
    for (std::size_t i = 0; i < grey_samples.size(); ++i) grey_samples[i] = std::uint8_t(i * 5);
    const auto plain = [](jpeg_compress_struct&) {};
    // The two flags differ where a scan is damaged: the decode fails but the check lets the file
    // through. No case has a file that decodes and yet does not pass.
    const struct {
        const char* name;
        Bytes jpeg;
        bool decodes;
        bool passes;
    } cases[] = {
        {"baseline", busy, true, true},
        {"turned by EXIF", jpeg_with_exif(fixture_jpeg(), exif_block(false, 6)), true, true},
        {"progressive", progressive_jpeg(48, 40, 0), true, true},
        {"CMYK", libjpeg_file(24, 16, JCS_CMYK, 4, cmyk_samples, plain), true, true},
        {"grey", libjpeg_file(40, 24, JCS_GRAYSCALE, 1, grey_samples, plain), true, true},
        {"data after the end", trailer, true, true},
        {"damaged scan", cut, false, true},
        {"stray bytes in the scan", junk, false, true},
        {"cut off", prefix(busy, busy.size() - 10), false, false},
        {"cut off after a thumbnail",
         prefix(with_thumbnail, with_thumbnail.size() - busy.size() / 2), false, false},
        {"12-bit", twelve_bit, false, false},
        {"too large", huge, false, false},
        {"flood of scans", progressive_jpeg(8, 8, 2), false, false},
        {"not a JPEG", fixture_png(), false, false},
    };
    // Narrows the formats decode_checked accepts to JPEG, so the PNG at the end of the list is
    // refused by both functions.
    const Format jpeg_only[] = {Format::Jpeg};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_checked(c.jpeg, jpeg_only);
        auto verified = verify_jpeg(c.jpeg);
        ASSERT_EQ(decoded.has_value(), c.decodes);
        ASSERT_EQ(verified.has_value(), c.passes);
        if (c.decodes) {
            // The check reports the stored sides, so they are compared with the info and not with
            // the decoded image, whose sides are swapped in the case turned by EXIF.
            EXPECT_EQ(verified->width, decoded->info.width);
            EXPECT_EQ(verified->height, decoded->info.height);
            EXPECT_EQ(verified->orientation, decoded->info.orientation);
        } else if (!c.passes && c.jpeg[0] == 0xff) {
            // Compared only for input that begins like a JPEG. For the PNG the checked decode
            // objects to the format, which is a different matter from a broken JPEG.
            EXPECT_EQ(verified.error().message, decoded.error().message);
        }
    }
    // Every cut of a small file, wherever it falls.
    const Bytes small = fixture_jpeg();
    for (std::size_t n = 0; n < small.size(); ++n)
        ASSERT_FALSE(verify_jpeg(std::span(small.data(), n)).has_value()) << "length " << n;
}

TEST(Orientation, IsReadFromPngAndWebpExif) {
    const Bytes png =
        png_with_chunk_after_ihdr(fixture_png(), png_chunk("eXIf", exif_block(true, 3)));
    auto png_info = read_image_info(png, Format::Png);
    ASSERT_TRUE(png_info.has_value()) << png_info.error().message;
    EXPECT_EQ(png_info->orientation, 3);
    EXPECT_EQ(read_image_info(fixture_png(), Format::Png)->orientation, 1);

    const Image source = gradient(5, 4);
    const Bytes webp =
        webp_with_exif(must_encode(encode_webp(view_of(source))), 5, 4, exif_block(false, 7));
    auto webp_info = read_image_info(webp, Format::Webp);
    ASSERT_TRUE(webp_info.has_value()) << webp_info.error().message;
    EXPECT_EQ(webp_info->orientation, 7);
    // decode_image leaves the pixels as they are stored: the file says orientation 7, yet the
    // result equals the source. Turning is the work of decode_checked and apply_orientation.
    auto decoded = decode_image(webp, Format::Webp);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(packed(*decoded), source.pixels);
}

// ---- WebP ------------------------------------------------------------------

TEST(Webp, LosslessIsExactEvenUnderFullTransparency) {
    Image source = pattern(6, 5);
    // A step of 12 bytes makes every third pixel fully transparent. An encoder set to drop
    // invisible colour would change the bytes under them, and the exact comparison would show it.
    for (std::size_t i = 3; i < source.pixels.size(); i += 12) source.pixels[i] = 0;
    const Bytes webp = must_encode(encode_webp(view_of(source), {true, 50}));
    EXPECT_EQ(riff_fourcc(webp), "VP8L");
    auto decoded = decode_image(webp, Format::Webp);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(packed(*decoded), source.pixels);
}

TEST(Webp, LossyIsCloseAndKeepsAlpha) {
    // Opaque top half, transparent bottom half.
    Image source = gradient(32, 32);
    // The lower half begins at byte 2,048, and the first alpha byte in it is at 2,051. The colours
    // there stay as they were and only the alpha changes.
    for (std::size_t i = source.pixels.size() / 2 + 3; i < source.pixels.size(); i += 4)
        source.pixels[i] = 0;
    const Bytes webp = must_encode(encode_webp(view_of(source), {false, 90}));
    EXPECT_NE(riff_fourcc(webp), "VP8L");
    auto decoded = decode_image(webp, Format::Webp);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    for (std::size_t i = 3; i < source.pixels.size(); i += 4)
        ASSERT_EQ(decoded->pixels[i], source.pixels[i]) << i;
    // Lossy may change the colour under full transparency; compare the rest.
    source.height = decoded->height = 16;
    // Both heights were lowered to 16, so the comparison reads the opaque upper rows only. The
    // alpha was compared for the full picture before that.
    EXPECT_LT(mean_error(source, *decoded), 4.0);
}

TEST(Webp, EveryTruncationFailsAndOversizeIsRefusedByTheEncoder) {
    const Bytes webp = fixture_webp();
    for (std::size_t n = 0; n < webp.size(); ++n) {
        ASSERT_FALSE(decode_image(std::span(webp.data(), n), Format::Webp).has_value())
            << "length " << n;
    }
    // One pixel wider than the format's 14-bit size fields allow in this encoder. The message
    // names the bound, so the check has to come before the library is asked.
    const Bytes wide(16384 * 4, 0);
    auto encoded = encode_webp({wide, 16384, 1, 16384 * 4});
    ASSERT_FALSE(encoded.has_value());
    EXPECT_EQ(encoded.error().message,
              "WebP encoding failed: WebP images cannot exceed 16383 pixels per side");
}

TEST(Webp, AnAnimationGivesItsFirstFrameOnTheCanvas) {
    const Image first =
        make_image(2, 2, Bytes{10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255});
    // The second frame is of one light colour and covers part of the canvas, so a decoder that
    // went on past the first frame would leave its 200s in the result.
    const Image second = make_image(4, 2, Bytes(32, 200));
    const Bytes anim = animated_webp(6, 4,
                                     {{2, 2, 2, 2, must_encode(encode_webp(view_of(first)))},
                                      {0, 0, 4, 2, must_encode(encode_webp(view_of(second)))}});
    auto info = read_image_info(anim, Format::Webp);
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(info->width, 6u);
    auto decoded = decode_image(anim, Format::Webp);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    Bytes expected(6 * 4 * 4, 0);
    for (int y = 0; y < 2; ++y) {
        // The frame's top left corner is at (2, 2) on a canvas 6 wide. Row y goes to ((2 + y) * 6
        // + 2) * 4, which is 56 for the first one, and 8 bytes are its two pixels. The rest stays
        // transparent black.
        std::memcpy(expected.data() + ((2 + y) * 6 + 2) * 4, first.pixels.data() + y * 8, 8);
    }
    EXPECT_EQ(packed(*decoded), expected);
}

// ---- GIF -------------------------------------------------------------------

TEST(Gif, DecodesTheFirstFrameOnATransparentCanvas) {
    const std::vector<std::uint8_t> palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    // Single letters make the expected pictures readable as rows. R, G, B and D are palette
    // entries 0 to 3, T is an empty canvas pixel and Y belongs to the frame with its own palette.
    const Bytes R = {255, 0, 0, 255}, G = {0, 255, 0, 255}, B = {0, 0, 255, 255},
                D = {9, 9, 9, 255}, T = {0, 0, 0, 0}, Y = {255, 255, 0, 255};
    auto rgba = [](std::initializer_list<Bytes> pixels) {
        Bytes out;
        for (const auto& p : pixels) append(out, p);
        return out;
    };
    // In the interlaced case the stored indices 0, 0, 2, 1, 1 belong to rows 0, 4, 2, 1 and 3,
    // which gives red, green, blue, green, red from the top. In the one reaching past the canvas
    // just the first of four pixels lands on it.
    const struct {
        const char* name;
        Bytes gif;
        std::uint32_t w, h;
        Bytes expected;
    } cases[] = {
        {"plain", gif_file(3, 2, palette, {0, 0, 3, 2, false, {}, {0, 1, 2, 3, 2, 1}, {}}), 3, 2,
         rgba({R, G, B, D, B, G})},
        {"transparent index", gif_file(2, 2, palette, {0, 0, 2, 2, false, {}, {0, 3, 3, 1}, 3}), 2,
         2, rgba({R, T, T, G})},
        {"frame inside the canvas with its own palette",
         gif_file(3, 3, palette, {1, 1, 2, 1, false, {255, 255, 0, 0, 0, 0}, {0, 0}, {}}), 3, 3,
         rgba({T, T, T, T, Y, Y, T, T, T})},
        {"frame reaching past the canvas",
         gif_file(2, 1, palette, {1, 0, 2, 2, false, {}, {2, 0, 1, 1}, {}}), 2, 1, rgba({T, B})},
        // Rows stored in pass order 0, 4 | 2 | 1, 3 for five rows.
        {"interlaced", gif_file(1, 5, palette, {0, 0, 1, 5, true, {}, {0, 0, 2, 1, 1}, {}}), 1, 5,
         rgba({R, G, B, G, R})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_image(c.gif, Format::Gif);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_EQ(decoded->width, c.w);
        EXPECT_EQ(decoded->height, c.h);
        EXPECT_EQ(packed(*decoded), c.expected);
    }
}

TEST(Gif, TruncationsFailUntilOnlyTheTrailerIsMissing) {
    const Bytes gif =
        gif_file(3, 2, {1, 2, 3, 4, 5, 6}, {0, 0, 3, 2, false, {}, {0, 1, 0, 1, 0, 1}, {}});
    // The first frame is complete without the trailer byte, so that one
    // length decodes.
    for (std::size_t n = 0; n + 1 < gif.size(); ++n) {
        ASSERT_FALSE(decode_image(std::span(gif.data(), n), Format::Gif).has_value())
            << "length " << n;
    }
    EXPECT_TRUE(decode_image(std::span(gif.data(), gif.size() - 1), Format::Gif).has_value());
    // A header for a 1 x 1 screen followed at once by the trailer: well formed, but with no image
    // to give back.
    const Bytes no_image = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3b};
    EXPECT_FALSE(decode_image(no_image, Format::Gif).has_value());
}

TEST(Gif, FramesBeyondTheImageLimitsAreRefusedAndUnseenRowsAreNotDecoded) {
    const std::vector<std::uint8_t> palette = {255, 0, 0, 0, 255, 0};
    auto with_frame_size = [](Bytes gif, std::uint16_t w, std::uint16_t h) {
        // The image descriptor follows the 13-byte screen and a 2-colour
        // table; its size follows its position.
        const std::size_t desc = 13 + 6 + 1 + 4;
        // Offset 24 is the frame's width: 13 bytes of header and screen, 6 of palette, the
        // separator and 4 of position. Finding 2c five bytes earlier confirms it; a palette of
        // another size would move everything.
        EXPECT_EQ(gif[desc - 5], 0x2c);
        gif[desc] = std::uint8_t(w);
        gif[desc + 1] = std::uint8_t(w >> 8);
        gif[desc + 2] = std::uint8_t(h);
        gif[desc + 3] = std::uint8_t(h >> 8);
        return gif;
    };
    const Bytes small = gif_file(1, 1, palette, {0, 0, 2, 2, false, {}, {1, 0, 0, 0}, {}});
    // The three sizes break both sides, one side alone, and the pixel count alone: 10,000 x 6,401
    // makes 64,010,000. The canvas is 1 x 1 each time, so the frame's own size has to be checked.
    const struct {
        std::uint16_t w, h;
        const char* message;
    } refused[] = {
        {65535, 65535,
         "Invalid GIF image: a frame of 65535 x 65535 pixels is beyond the image limits"},
        {32769, 1, "Invalid GIF image: a frame of 32769 x 1 pixels is beyond the image limits"},
        {10000, 6401,
         "Invalid GIF image: a frame of 10000 x 6401 pixels is beyond the image limits"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        auto decoded = decode_image(with_frame_size(small, c.w, c.h), Format::Gif);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().message, c.message);
    }
    // 8000 x 8000 on a 1 x 1 canvas with the data of two rows only: the
    // first row is all the canvas shows, so the rest is never decoded.
    Bytes rows(16000, 0);
    // The first pixel has index 1, green, and the rest index 0, red. Green in the result shows
    // that the canvas got the frame's first pixel.
    rows[0] = 1;
    const Bytes tall =
        with_frame_size(gif_file(1, 1, palette, {0, 0, 8000, 2, false, {}, rows, {}}), 8000, 8000);
    ASSERT_LT(tall.size(), 100'000u);
    auto decoded = decode_image(tall, Format::Gif);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(packed(*decoded), (Bytes{0, 255, 0, 255}));
}

// ---- BMP -------------------------------------------------------------------

TEST(Bmp, ReadsTheSupportedLayouts) {
    // 2 x 2 images; the expected pixels are in reading order, top row first.
    const Bytes bgr_rows = {1, 2, 3, 4,  5,  6,  0, 0,
                            7, 8, 9, 10, 11, 12, 0, 0};  // 24-bit, rows padded to 8
    // The fourth byte is 99 and not 255 or 0. If it were taken for alpha, the expected 255 would
    // not come out.
    const Bytes bgrx_rows = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99};
    // Pixels are stored as blue, green, red, so the first three bytes 1, 2, 3 are expected as 3,
    // 2, 1. Both source layouts hold the same colours and share these expectations.
    const Bytes first_stored = {3, 2, 1, 255, 6, 5, 4, 255};
    const Bytes second_stored = {9, 8, 7, 255, 12, 11, 10, 255};
    auto concat = [](Bytes a, const Bytes& b) {
        append(a, b);
        return a;
    };
    // With a positive height the first stored row is the bottom one, so it comes second in reading
    // order. With a negative height the rows are already in order.
    const Bytes bottom_up = concat(second_stored, first_stored);
    const Bytes top_down = concat(first_stored, second_stored);
    // 32-bit pixels 0xAARRGGBB and 10-10-10-2 packing, stored little-endian.
    auto le = [](std::initializer_list<std::uint32_t> values) {
        Bytes out;
        for (auto v : values) put_le32(out, v);
        return out;
    };
    const std::vector<std::uint32_t> argb = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
    // Ten bits each for red, green and blue, and two for alpha. In 0x804023fc red is 4, green 8
    // and blue 1,020, whose top eight bits are 1, 2 and 255. The alpha of 2 out of 3 widens to
    // 170, and 1 would give 85.
    const std::vector<std::uint32_t> ten = {0x3ff00000, 0x000ffc00, 0x000003ff, 0xc0000000};
    const struct {
        const char* name;
        BmpFields fields;
        Bytes expected;
    } cases[] = {
        {"info 24-bit bottom-up", {40, 24, 0, 2, 2, {}, bgr_rows}, bottom_up},
        {"info 24-bit top-down", {40, 24, 0, 2, -2, {}, bgr_rows}, top_down},
        {"V4 32-bit BI_RGB ignores the fourth byte", {108, 32, 0, 2, -2, {}, bgrx_rows}, top_down},
        {"V5 32-bit BI_RGB", {124, 32, 0, 2, 2, {}, bgrx_rows}, bottom_up},
        {"info bitfields without alpha",
         {40,
          32,
          3,
          2,
          -2,
          {argb[0], argb[1], argb[2]},
          le({0x80112233, 0x00445566, 0x00778899, 0x00aabbcc})},
         {0x11, 0x22, 0x33, 255, 0x44, 0x55, 0x66, 255, 0x77, 0x88, 0x99, 255, 0xaa, 0xbb, 0xcc,
          255}},
        {"V5 bitfields with alpha",
         {124, 32, 3, 2, -2, argb, le({0x80112233, 0x00445566, 0xff778899, 0x40aabbcc})},
         {0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66, 0, 0x77, 0x88, 0x99, 255, 0xaa, 0xbb, 0xcc,
          0x40}},
        {"V4 bitfields 10-10-10-2",
         {108, 32, 3, 2, -2, ten, le({0xfff003ff, 0x40000000, 0x804023fc, 0x3ff00000})},
         {255, 0, 255, 255, 0, 0, 0, 85, 1, 2, 255, 170, 255, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bmp = bmp_file(c.fields);
        auto info = read_image_info(bmp, Format::Bmp);
        ASSERT_TRUE(info.has_value()) << info.error().message;
        EXPECT_EQ(info->width, 2u);
        EXPECT_EQ(info->height, 2u);
        auto decoded = decode_image(bmp, Format::Bmp);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_EQ(packed(*decoded), c.expected);
    }
}

TEST(Bmp, RefusesOtherLayoutsByName) {
    const Bytes rows(16, 0);
    // Layout errors are found from the header, while the last case needs the rows: 2 x 3 pixels of
    // 4 bytes take 24 and only 16 are there. The split mask has a gap between its bits, and the
    // 12-byte header is only claimed in the size field.
    const struct {
        const char* name;
        Bytes bmp;
        std::string message;
    } cases[] = {
        {"8-bit palette", bmp_file({40, 8, 0, 2, 2, {}, rows}),
         "Unsupported BMP image: 8 bits per pixel (only 24 and 32 are read)"},
        {"16-bit", bmp_file({40, 16, 0, 2, 2, {}, rows}),
         "Unsupported BMP image: 16 bits per pixel (only 24 and 32 are read)"},
        {"RLE8", bmp_file({40, 8, 1, 2, 2, {}, rows}),
         "Unsupported BMP image: compression 1 (only BI_RGB and BI_BITFIELDS are read)"},
        {"PNG inside", bmp_file({40, 0, 5, 2, 2, {}, rows}),
         "Unsupported BMP image: compression 5 (only BI_RGB and BI_BITFIELDS are read)"},
        {"core header", bmp_file({12, 24, 0, 2, 2, {}, rows}),
         "Unsupported BMP image: a 12-byte header (only 40, 108 and 124 bytes are read)"},
        {"24-bit bitfields", bmp_file({40, 24, 3, 2, 2, {0xff0000, 0xff00, 0xff}, rows}),
         "Invalid BMP image: BI_BITFIELDS needs 32 bits per pixel"},
        {"split mask", bmp_file({40, 32, 3, 2, 2, {0xf00f0000, 0xff00, 0xff}, rows}),
         "Invalid BMP image: unusable colour masks"},
        {"negative width", bmp_file({40, 24, 0, -2, 2, {}, rows}),
         "Invalid BMP image: negative width"},
        {"rows missing", bmp_file({40, 32, 0, 2, 3, {}, rows}), "BMP data is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_image(c.bmp, Format::Bmp);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().message, c.message);
    }
}

TEST(Bmp, EveryTruncationFails) {
    // The rows fill the 16 bytes at the end with no padding, so even the last byte is needed and a
    // cut anywhere has to fail.
    const Bytes bmp = bmp_file({124, 32, 0, 2, 2, {}, Bytes(16, 1)});
    for (std::size_t n = 0; n < bmp.size(); ++n) {
        ASSERT_FALSE(decode_image(std::span(bmp.data(), n), Format::Bmp).has_value())
            << "length " << n;
    }
}

// ---- damaged input never crashes ---------------------------------------------

TEST(DamagedInput, AnyFlippedByteGivesAnErrorOrAWellFormedImage) {
    const struct {
        const char* name;
        Bytes bytes;
    } fixtures[] = {
        {"jpeg", fixture_jpeg()},
        {"webp", fixture_webp()},
        {"gif", gif_file(3, 2, {1, 2, 3, 4, 5, 6}, {0, 0, 3, 2, true, {}, {0, 1, 0, 1, 0, 1}, 1})},
        {"bmp", bmp_file({108, 32, 3, 2, -2, {0xff0000, 0xff00, 0xff, 0xff000000}, Bytes(16, 7)})},
    };
    for (const auto& f : fixtures) {
        for (std::size_t i = 0; i < f.bytes.size(); ++i) {
            // The lowest bit, the highest bit and all eight: small changes, jumps in size fields,
            // and inverted bytes.
            for (std::uint8_t flip : {0x01, 0x80, 0xff}) {
                Bytes damaged = f.bytes;
                damaged[i] ^= flip;
                // Recognised anew after the change, as a flip in the signature may leave no known
                // format, and then there is nothing to decode.
                const auto format = detect_format(damaged);
                if (!format) continue;
                auto decoded = decode_image(damaged, *format);
                if (decoded) {
                    // Formats without checksums may well decode after a flip. What comes back must
                    // still keep the size rule and have a buffer of exactly stride * height bytes,
                    // since callers index by these fields.
                    EXPECT_FALSE(
                        image_size_limit_error(decoded->width, decoded->height).has_value());
                    EXPECT_EQ(decoded->pixels.size(), decoded->stride * decoded->height);
                } else {
                    EXPECT_FALSE(decoded.error().message.empty()) << f.name << " byte " << i;
                }
            }
        }
    }
}

// ---- image inputs ----------------------------------------------------------

TEST(CheckImageWithinLimits, ReadsThePngHeaderOnly) {
    const auto size = check_image_within_limits(fixture_png());
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 5u);
    EXPECT_EQ(size->height, 4u);
    // JPEG given as PNG: the PNG decoder's words, not the limit message.
    EXPECT_EQ(check_image_within_limits(fixture_jpeg()).error(),
              "Invalid PNG image: Not a PNG file");
    EXPECT_EQ(check_image_within_limits(png_claiming(100000, 100000)).error(), limit_message);

    auto decoded = decode_png_within_limits(fixture_png());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(packed(*decoded), pattern(5, 4).pixels);
    EXPECT_EQ(decode_png_within_limits(png_claiming(32769, 2)).error(), limit_message);
}

TEST(SniffImageMime, KeepsBrowserFormatsAndConvertsBmp) {
    for (const auto& [bytes, mime] :
         {std::pair{fixture_png(), "image/png"}, std::pair{fixture_jpeg(), "image/jpeg"},
          std::pair{fixture_webp(), "image/webp"}}) {
        auto sniffed = sniff_image_mime(bytes);
        ASSERT_TRUE(sniffed.has_value()) << mime;
        EXPECT_EQ(sniffed->mime, mime);
        // Formats a browser shows are passed on byte for byte. Only the BMP below is decoded and
        // written again as PNG.
        EXPECT_EQ(sniffed->bytes, bytes);
    }
    const Bytes bgr_rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    auto sniffed = sniff_image_mime(bmp_file({40, 24, 0, 2, -2, {}, bgr_rows}));
    ASSERT_TRUE(sniffed.has_value());
    EXPECT_EQ(sniffed->mime, "image/png");
    auto png = decode_image(sniffed->bytes, Format::Png);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(packed(*png), (Bytes{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}));
}

TEST(SniffImageMime, RefusesOtherFormatsAndOversizedImages) {
    // The tables separate two errors: too large for a header that reads well but breaks the size
    // rule, invalid for the rest. 9,000 x 9,000 makes 81 million pixels and is refused for its
    // size though the file has no rows at all.
    const struct {
        const char* name;
        Bytes bytes;
        ImageSniffError error;
    } cases[] = {
        {"gif", gif_file(1, 1, {1, 2, 3}, {0, 0, 1, 1, false, {}, {0}, {}}),
         ImageSniffError::Invalid},
        {"tiff", Bytes{'M', 'M', 0, '*', 0, 0, 0, 8}, ImageSniffError::Invalid},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, ImageSniffError::Invalid},
        {"broken png header", prefix(fixture_png(), 20), ImageSniffError::Invalid},
        {"unsupported bmp", bmp_file({40, 8, 0, 2, 2, {}, Bytes(16, 0)}), ImageSniffError::Invalid},
        {"huge png", png_claiming(100000, 100000), ImageSniffError::TooLarge},
        {"huge bmp", bmp_file({40, 24, 0, 9000, 9000, {}, {}}), ImageSniffError::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sniffed = sniff_image_mime(c.bytes);
        ASSERT_FALSE(sniffed.has_value());
        EXPECT_EQ(sniffed.error(), c.error);
    }
}

// Bytes whose header reads well but whose pixels do not decode.
std::vector<std::pair<const char*, Bytes>> sound_headers_over_bad_pixels() {
    const Bytes jpeg = fixture_jpeg();
    // Noise hardly compresses, so its image data is around 100,000 bytes for a 2 x 1 picture that
    // needs 9. The filter byte 7 is outside the valid range of 0 to 4.
    Bytes noise(100'000);
    std::uint32_t seed = 7;
    for (auto& b : noise) b = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    return {
        {"truncated jpeg", prefix(jpeg, jpeg.size() - 10)},
        {"png filter byte 7", png_file(2, 1, 8, 6, {}, {7, 1, 2, 3, 4, 5, 6, 7, 8})},
        {"png image data far too long", png_file(2, 1, 8, 6, {}, noise)},
    };
}

TEST(SniffImageMime, RefusesWhatTheCheckedDecodeRefuses) {
    for (const auto& [name, bytes] : sound_headers_over_bad_pixels()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(detect_format(bytes).has_value());
        // Shows first that the header alone gives no reason to refuse. The refusal further down
        // then has to come from looking at the pixels.
        ASSERT_TRUE(read_image_info(bytes, *detect_format(bytes)).has_value());
        EXPECT_FALSE(decode_checked(bytes).has_value());
        auto sniffed = sniff_image_mime(bytes);
        EXPECT_FALSE(sniffed.has_value());
        if (!sniffed) {
            EXPECT_EQ(sniffed.error(), ImageSniffError::Invalid);
        }
    }
}

// Gives each test a directory of its own for files on disk, with helpers that write into it and
// return the full path.
class ImageInputFile : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep test programs that run at the same time apart. A
        // directory left by an earlier run that had the same id is removed before the new one is
        // made.
        dir_ = std::filesystem::temp_directory_path() /
               ("quillex-image-test-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    // Runs after an assertion has ended a test early as well, so the files do not pile up.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        const auto path = dir_ / name;
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete when its path is returned. An existing file of that name is replaced.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // truncate lengthens the empty file without writing data, so it takes hardly any disk space on
    // a file system that supports holes. It reads as zeros, which match no known signature.
    std::filesystem::path sparse(const std::string& name, off_t size) {
        const auto path = write(name, {});
        EXPECT_EQ(::truncate(path.c_str(), size), 0);
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(ImageInputFile, DecodesStillFormatsByContent) {
    const Bytes bgr_rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    // Two names deliberately contradict their content. The sides tell which decoder ran: 5 x 4 for
    // the PNG, 16 x 8 for the JPEG.
    const struct {
        const char* name;
        Bytes bytes;
        std::uint32_t w, h;
    } cases[] = {
        {"png-named.jpg", fixture_png(), 5, 4},
        {"jpeg-named.png", fixture_jpeg(), 16, 8},
        {"picture.webp", fixture_webp(), 5, 4},
        {"picture.bmp", bmp_file({40, 24, 0, 2, 2, {}, bgr_rows}), 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = read_image_input_file(write(c.name, c.bytes));
        ASSERT_TRUE(image.has_value()) << image.error();
        EXPECT_EQ(image->width, c.w);
        EXPECT_EQ(image->height, c.h);
    }
    EXPECT_EQ(packed(*read_image_input_file(dir_ / "png-named.jpg")), pattern(5, 4).pixels);
}

TEST_F(ImageInputFile, ComesBackUprightForEachStoredOrientation) {
    // A JPEG stored 40 x 30 and shown turned: lossy, so only its sides.
    const Bytes jpeg = must_encode(encode_jpeg(view_of(gradient(40, 30))));
    auto turned =
        read_image_input_file(write("photo.jpg", jpeg_with_exif(jpeg, exif_block(false, 6))));
    ASSERT_TRUE(turned.has_value()) << turned.error();
    EXPECT_EQ(turned->width, 30u);
    EXPECT_EQ(turned->height, 40u);

    const Bytes png = must_encode(encode_png(view_of(numbered_3x2())));
    for (const Turn& c : turns_of_3x2) {
        SCOPED_TRACE(c.orientation);
        // The same file is written again for each turn, so the result also depends on it being
        // read afresh each time.
        const auto path =
            write("turned.png",
                  png_with_chunk_after_ihdr(
                      png, png_chunk("eXIf", exif_block(false, std::uint16_t(c.orientation)))));
        auto image = read_image_input_file(path);
        ASSERT_TRUE(image.has_value()) << image.error();
        EXPECT_EQ(image->width, c.w);
        EXPECT_EQ(image->height, c.h);
        EXPECT_EQ(pixel_numbers(*image), c.order);
    }
}

TEST_F(ImageInputFile, RefusesWhatIsNotAPlainImageFile) {
    const auto png = write("real.png", fixture_png());
    // The link points to a PNG that reads well by itself, so it is refused for being a link and
    // not for what it contains.
    std::filesystem::create_symlink(png, dir_ / "link.png");
    std::filesystem::create_directory(dir_ / "folder.png");
    // Opening a pipe for reading normally waits for a writer, and there is none. If the reader
    // opened it that way, the test would hang instead of fail.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);
    const std::string missing = (dir_ / "missing.png").string();
    // Links, folders and pipes share one message, while a missing file gives its path and the
    // system's error. Content is judged after that: format first, then size, then whether the data
    // is whole.
    const struct {
        std::filesystem::path path;
        std::string message;
    } cases[] = {
        {dir_ / "link.png", std::string(input_file_message)},
        {dir_ / "folder.png", std::string(input_file_message)},
        {dir_ / "pipe.png", std::string(input_file_message)},
        {missing, missing + ": No such file or directory (os error 2)"},
        {write("anim.gif", gif_file(1, 1, {1, 2, 3}, {0, 0, 1, 1, false, {}, {0}, {}})),
         "The image format Gif is not supported"},
        {write("notes.png", Bytes{'n', 'o', 't', 'e', 's'}),
         "The image format could not be determined"},
        {write("empty.png", {}), "The image format could not be determined"},
        {write("huge.png", png_claiming(40000, 40000)), std::string(limit_message)},
        {write("cut.png", prefix(fixture_png(), fixture_png().size() - 30)),
         "PNG data is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto image = read_image_input_file(c.path);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error(), c.message);
    }
}

TEST_F(ImageInputFile, AcceptsUpTo280MillionBytes) {
    // Sparse files: the size is checked from the metadata, and a file of no
    // known format is refused after its first bytes.
    EXPECT_EQ(read_image_input_file(sparse("at-limit.png", 280'000'000)).error(),
              "The image format could not be determined");
    // One byte more changes the message from the format to the file itself, so the size is judged
    // before the content is looked at.
    EXPECT_EQ(read_image_input_file(sparse("over-limit.png", 280'000'001)).error(),
              input_file_message);
}

TEST(EncodeRgbaPng, ChecksTheBufferAndUsesTheFastSettings) {
    // 2 x 2 pixels of 4 bytes need 16. One byte too many is refused as firmly as one too few,
    // since either suggests that the sides do not belong to the buffer.
    auto short_buffer = encode_rgba_png(Bytes(15, 0), 2, 2);
    ASSERT_FALSE(short_buffer.has_value());
    EXPECT_EQ(short_buffer.error(), "Invalid buffer length: expected 16 bytes, got 15");
    EXPECT_FALSE(encode_rgba_png(Bytes(17, 0), 2, 2).has_value());

    const Image source = pattern(9, 6);
    auto png = encode_rgba_png(source.pixels, 9, 6);
    ASSERT_TRUE(png.has_value()) << png.error();
    auto decoded = decode_image(*png, Format::Png);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(packed(*decoded), source.pixels);
    // Type 1 is Sub, on all six rows, which identifies the fast settings in the file itself.
    EXPECT_EQ(png_row_filters(*png, 9, 6), std::vector<int>(6, 1));
    std::vector<std::string> types;
    for (const auto& c : png_chunks(*png)) types.push_back(c.type);
    // Header, one piece of image data and the end: no text, time or colour chunks are added.
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(png_chunks(*png)[0].data[9], 6);  // colour type RGBA
    EXPECT_EQ(png_chunks(*png)[0].data[8], 8);  // bit depth
}

TEST(ImageFormatWord, OnlyTheExactWordsPickAnotherThanPng) {
    EXPECT_EQ(image_format_from_word("jpeg"), ImageFormat::jpeg);
    EXPECT_EQ(image_format_from_word("webp"), ImageFormat::webp);
    // Case and a trailing space count, and jpg is no synonym for jpeg. PNG is the fallback for
    // whatever does not match, including the empty word, so this function has no error to report.
    for (const char* word : {"jpg", "JPEG", "png", "", "webp ", "gif"})
        EXPECT_EQ(image_format_from_word(word), ImageFormat::png) << word;
}

}  // namespace
}  // namespace quillex::image
