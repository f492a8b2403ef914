// PNG through libpng.
//
// libpng reports errors by longjmp. Each libpng call therefore runs inside a
// body function started by png_guarded(), the only place that calls setjmp.
// Bodies and callbacks hold only plain data (no object with a destructor), so
// the jump skips nothing that needs cleaning up; the C++ owners of memory
// live in the callers, above the setjmp frame.
#include <fmt/format.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "shared/image/codec_detail.hpp"

namespace quillex::image::detail {
namespace {

constexpr png_uint_32 png_max_side = 0x7fffffff;

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // The bytes handed to libpng by the next feed_body().
    const std::uint8_t* feed = nullptr;
    std::size_t feed_size = 0;
    std::uint64_t fed = 0;
    png_bytepp rows = nullptr;
    std::size_t stride = 0;
    bool layout_mismatch = false;
    char message[256] = {};
};

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t>* out = nullptr;
    // The rows as the file holds them: `depth` bits a sample of `colour_type`.
    const std::uint8_t* rows = nullptr;
    std::size_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 8;
    int colour_type = PNG_COLOR_TYPE_RGBA;
    int level = 6;
    int filters = PNG_ALL_FILTERS;
    std::size_t byte_limit = 0;  // 0: none
    bool over_limit = false;
    char message[256] = {};
};

template <class Context>
void on_error(png_structp png, png_const_charp text) {
    auto* context = static_cast<Context*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", text ? text : "unknown error");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, std::size_t count) {
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    if (writer->byte_limit != 0 && count > writer->byte_limit - writer->out->size()) {
        writer->over_limit = true;
        png_error(png, "png cap exceeded");
    }
    if (!try_append(*writer->out, data, count)) png_error(png, "Out of memory");
}

void on_flush(png_structp) {}

template <class Context>
bool png_guarded(Context* context, void (*body)(Context*)) {
    if (setjmp(png_jmpbuf(context->png))) return false;
    body(context);
    return true;
}

// libpng decodes progressively here: it is handed the file piece by piece
// and calls back once the header is read and for each decoded row. Unlike the
// sequential reader, it stops inflating as soon as the last row is complete,
// so compressed data that goes on past the image costs nothing to inflate.
void on_info(png_structp png, png_infop info) {
    auto* r = static_cast<PngReader*>(png_get_progressive_ptr(png));
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != r->stride) {
        r->layout_mismatch = true;
        png_error(png, "Unsupported PNG pixel layout");
    }
}

void on_row(png_structp png, png_bytep row, png_uint_32 number, int) {
    auto* r = static_cast<PngReader*>(png_get_progressive_ptr(png));
    if (row && r->rows) png_progressive_combine_row(png, r->rows[number], row);
}

void start_body(PngReader* r) {
    png_set_progressive_read_fn(r->png, r, on_info, on_row, nullptr);
    // The caller checks the size against its own limits after the header.
    png_set_user_limits(r->png, png_max_side, png_max_side);
}

void feed_body(PngReader* r) {
    png_process_data(r->png, r->info, const_cast<png_bytep>(r->feed), r->feed_size);
}

void rgba_output_body(PngReader* r) {
    png_set_expand(r->png);  // palette, grey below 8 bits and tRNS
    png_set_scale_16(r->png);
    png_set_gray_to_rgb(r->png);
    png_set_add_alpha(r->png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(r->png);
}

int filter_mask(PngFilter filter) {
    // In the order of the PngFilter enumerators.
    static constexpr int masks[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                                    PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    return masks[int(filter)];
}

// Keeps a 16-bit grey or RGB file's transparency table as an alpha channel.
void deep_output_body(PngReader* r) {
    if (png_get_valid(r->png, r->info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(r->png);
    png_set_interlace_handling(r->png);
}

void write_body(PngWriter* w) {
    png_set_write_fn(w->png, w, on_write, on_flush);
    png_set_IHDR(w->png, w->info, w->width, w->height, w->depth, w->colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(w->png, w->level);
    png_set_filter(w->png, PNG_FILTER_TYPE_BASE, w->filters);
    png_write_info(w->png, w->info);
    for (std::uint32_t y = 0; y < w->height; ++y) {
        png_write_row(w->png, w->rows + std::size_t(y) * w->stride);
    }
    png_write_end(w->png, nullptr);
}

PixelLayout png_layout(png_structp png, png_infop info) {
    const bool table = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const std::uint8_t bits = png_get_bit_depth(png, info) == 16 ? 16 : 8;
    switch (png_get_color_type(png, info)) {
        case PNG_COLOR_TYPE_GRAY:
            return {std::uint8_t(table ? 2 : 1), bits};
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return {2, bits};
        case PNG_COLOR_TYPE_RGB:
            return {std::uint8_t(table ? 4 : 3), bits};
        case PNG_COLOR_TYPE_PALETTE:
            return {std::uint8_t(table ? 4 : 3), 8};
        default:
            return {4, bits};
    }
}

int png_colour_type(std::uint8_t channels) {
    static constexpr int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                    PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    return types[std::clamp<int>(channels, 1, 4) - 1];
}

// Writes `w`'s rows through libpng with `options`' level and filter.
Result<std::vector<std::uint8_t>> write_through_libpng(PngWriter& w, const PngOptions& options) {
    std::vector<std::uint8_t> out;
    w.out = &out;
    w.level = std::clamp(options.level, 0, 9);
    w.filters = filter_mask(options.filter);
    w.byte_limit = options.byte_limit;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, on_error<PngWriter>, on_warning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info) {
        if (w.png) png_destroy_write_struct(&w.png, nullptr);
        return fail(ErrorKind::Memory, "Out of memory");
    }
    const bool written = png_guarded(&w, write_body);
    png_destroy_write_struct(&w.png, &w.info);
    if (!written && w.over_limit) return fail(ErrorKind::TooLarge, w.message);
    if (!written) return fail(ErrorKind::Encode, fmt::format("PNG encoding failed: {}", w.message));
    return out;
}

ImageError read_failure(const PngReader& r) {
    if (r.layout_mismatch) return error(ErrorKind::Unsupported, "Unsupported PNG pixel layout");
    return error(ErrorKind::Malformed, fmt::format("Invalid PNG image: {}", r.message));
}

ImageError truncated() { return error(ErrorKind::Malformed, "PNG data is truncated"); }

constexpr std::uint32_t chunk_type(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}
constexpr std::uint32_t type_IDAT = chunk_type("IDAT");
constexpr std::uint32_t type_IEND = chunk_type("IEND");
constexpr std::uint32_t type_tRNS = chunk_type("tRNS");
constexpr std::uint32_t type_eXIf = chunk_type("eXIf");

std::uint32_t read_be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

struct Chunk {
    std::size_t at = 0;  // of its length field
    std::uint32_t length = 0;
    std::uint32_t type = 0;
    std::size_t end() const { return at + 12 + length; }
    // An upper-case first letter marks a chunk a decoder must understand.
    bool critical() const { return (type & 0x20000000) == 0; }
    // Of the optional chunks only transparency changes the pixels. The others
    // (text, profiles, palettes of suggestions) are never handed to libpng, so
    // their compressed content is never inflated; eXIf is read here.
    bool needed() const { return critical() || type == type_tRNS; }
};

// The chunk that starts at `at`, or none when the bytes end inside it.
std::optional<Chunk> chunk_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 12) return std::nullopt;
    Chunk chunk{at, read_be32(bytes.data() + at), read_be32(bytes.data() + at + 4)};
    if (chunk.end() > bytes.size()) return std::nullopt;
    return chunk;
}

bool crc_matches(std::span<const std::uint8_t> bytes, const Chunk& chunk) {
    const std::uint8_t* body = bytes.data() + chunk.at + 4;
    const uLong crc = crc32(crc32(0, nullptr, 0), body, uInt(chunk.length + 4));
    return crc == read_be32(body + 4 + chunk.length);
}

std::string chunk_name(const Chunk& chunk) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) name.push_back(char(chunk.type >> shift));
    return name;
}

// The filtered image data the header calls for: one filter byte and the
// packed pixels of every row of every pass.
std::uint64_t raw_image_bytes(png_structp png, png_infop info) {
    const std::uint64_t width = png_get_image_width(png, info);
    const std::uint64_t height = png_get_image_height(png, info);
    const std::uint64_t bits =
        std::uint64_t(png_get_channels(png, info)) * std::uint64_t(png_get_bit_depth(png, info));
    auto rows = [&](std::uint64_t w, std::uint64_t h) { return h * (1 + (w * bits + 7) / 8); };
    if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) return rows(width, height);
    // Adam7: the start and the step of each pass, across and down.
    static constexpr int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t total = 0;
    for (const auto& [x0, y0, dx, dy] : passes) {
        if (width <= std::uint64_t(x0) || height <= std::uint64_t(y0)) continue;
        total += rows((width - x0 + dx - 1) / dx, (height - y0 + dy - 1) / dy);
    }
    return total;
}

// Encoders store incompressible rows at about their own size (9/8 at worst
// with fixed codes); twice the rows and a little room is far more than any
// encoder writes. Data beyond that is not an image but a flood.
std::uint64_t image_data_budget(std::uint64_t raw) { return 2 * raw + (64 << 10); }

// ---- the direct path for plain RGB and RGBA -------------------------------
// Most files (every screenshot we write among them) are 8-bit RGB or RGBA
// without interlacing or a transparency chunk; some tools write the same at
// 16 bits a channel. For those the whole image data is inflated by
// libdeflate in one call, which is several times faster than zlib row by
// row, and the rows are unfiltered straight into the output (16-bit samples
// scaled to 8 bits as libpng scales them). Anything else, and any file this
// path does not take whole (a broken chunk, a stream of the wrong length, an
// unknown filter), goes through libpng, which then gives its own verdict:
// both paths give the same pixels and the same errors.

// The direct path holds the whole filtered image beside the output; larger
// pictures (beyond 5K at 8 bits, 4K at 16) are left to libpng's row buffers.
constexpr std::size_t direct_max_bytes = std::size_t(72) << 20;

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

std::uint8_t paeth_predictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

// The byte-wise sum of the four bytes of `a` and `b`, each modulo 256.
std::uint32_t add_bytes(std::uint32_t a, std::uint32_t b) {
    return ((a & 0x7f7f7f7fu) + (b & 0x7f7f7f7fu)) ^ ((a ^ b) & 0x80808080u);
}

#if defined(__SSE2__)
// The Paeth filter undone a pixel at a time, its bytes side by side as
// 16-bit lanes (pixels of 4 or 8 bytes; `up` is the row above). Ties go as
// in the byte-wise predictor: left, then above, then the corner.
template <std::size_t bpp>
void unpaeth_row(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                 const std::uint8_t* __restrict up, std::size_t n) {
    static_assert(bpp == 4 || bpp == 8);
    const __m128i zero = _mm_setzero_si128();
    const auto load = [](const std::uint8_t* p) {
        if constexpr (bpp == 4) {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return _mm_cvtsi32_si128(v);
        } else {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        }
    };
    const auto magnitude = [zero](__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(zero, x)); };
    const auto pick = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    __m128i left = zero, corner = zero;
    for (std::size_t i = 0; i + bpp <= n; i += bpp) {
        const __m128i above = _mm_unpacklo_epi8(load(up + i), zero);
        // p = left + above - corner; its distances from left, above, corner.
        const __m128i to_left = _mm_sub_epi16(above, corner);
        const __m128i to_above = _mm_sub_epi16(left, corner);
        const __m128i pa = magnitude(to_left), pb = magnitude(to_above),
                      pc = magnitude(_mm_add_epi16(to_left, to_above));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        __m128i nearest = pick(_mm_cmpeq_epi16(pb, smallest), above, corner);
        nearest = pick(_mm_cmpeq_epi16(pa, smallest), left, nearest);
        const __m128i x = _mm_add_epi8(load(in + i), _mm_packus_epi16(nearest, zero));
        if constexpr (bpp == 4) {
            const std::int32_t v = _mm_cvtsi128_si32(x);
            std::memcpy(out + i, &v, 4);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), x);
        }
        left = _mm_unpacklo_epi8(x, zero);
        corner = above;
    }
}
#endif

// Undoes filter `type` on one row of `n` bytes from `in` into `out`; `up`
// is the unfiltered row above, or null for the first row. False for an
// unknown type.
template <std::size_t bpp>
bool unfilter_row(int type, const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                  const std::uint8_t* __restrict up, std::size_t n) {
    switch (type) {
        case 0:
            std::memcpy(out, in, n);
            return true;
        case 1:
            if constexpr (bpp == 4) {
                // A pixel at a time: the bytes of one pixel do not depend on
                // each other.
                std::uint32_t left = 0;
                std::size_t i = 0;
#if defined(__SSE2__)
                // Four pixels at a time: each adds the one and then the two
                // before it within the vector, then the pixel left of it.
                __m128i before = _mm_setzero_si128();
                for (; i + 16 <= n; i += 16) {
                    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
                    x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
                    x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
                    x = _mm_add_epi8(x, before);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), x);
                    before = _mm_shuffle_epi32(x, 0xff);
                }
                left = std::uint32_t(_mm_cvtsi128_si32(before));
#endif
                for (; i < n; i += 4) {
                    std::uint32_t value;
                    std::memcpy(&value, in + i, 4);
                    left = add_bytes(value, left);
                    std::memcpy(out + i, &left, 4);
                }
            } else {
                std::memcpy(out, in, std::min(n, bpp));
                for (std::size_t i = bpp; i < n; ++i) out[i] = std::uint8_t(in[i] + out[i - bpp]);
            }
            return true;
        case 2:
            if (up)
                for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(in[i] + up[i]);
            else
                std::memcpy(out, in, n);
            return true;
        case 3:
            for (std::size_t i = 0; i < n; ++i) {
                const int left = i >= bpp ? out[i - bpp] : 0;
                out[i] = std::uint8_t(in[i] + ((left + (up ? up[i] : 0)) >> 1));
            }
            return true;
        case 4:
#if defined(__SSE2__)
            if constexpr (bpp == 4 || bpp == 8) {
                if (up) {
                    unpaeth_row<bpp>(in, out, up, n);
                    return true;
                }
            }
#endif
            for (std::size_t i = 0; i < n; ++i) {
                const int left = i >= bpp ? out[i - bpp] : 0;
                const int above = up ? up[i] : 0;
                const int corner = up && i >= bpp ? up[i - bpp] : 0;
                out[i] = std::uint8_t(in[i] + paeth_predictor(left, above, corner));
            }
            return true;
        default:
            return false;
    }
}

// The inflated rows of the direct path, kept for the next decodings: a
// screenshot's are megabytes, faulted in page by page when new. Decodings
// run side by side, so two stay, each of at most kept_rows_limit bytes.
constexpr std::size_t kept_rows_count = 2;
constexpr std::size_t kept_rows_limit = std::size_t(16) << 20;

std::mutex& kept_rows_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<ScratchBytes>& kept_rows() {
    static std::vector<ScratchBytes> kept;
    return kept;
}

// Working memory of at least `size` bytes (its length may be larger), or
// none when memory ran out.
ScratchBytes take_rows(std::size_t size) {
    {
        std::lock_guard lock(kept_rows_mutex());
        auto& kept = kept_rows();
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->size() >= size) {
                ScratchBytes rows = std::move(*it);
                kept.erase(it);
                return rows;
            }
        }
    }
    ScratchBytes rows;
    try_allocate(rows, size);
    return rows;
}

void keep_rows(ScratchBytes rows) {
    if (rows.size() > kept_rows_limit) return;
    std::lock_guard lock(kept_rows_mutex());
    auto& kept = kept_rows();
    if (kept.size() < kept_rows_count) {
        try {
            kept.push_back(std::move(rows));
        } catch (const std::bad_alloc&) {
        }
        return;
    }
    // The smallest gives way to a larger one.
    auto smallest = std::min_element(
        kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    if (smallest->size() < rows.size()) *smallest = std::move(rows);
}

// libpng's rounding of a 16-bit sample (high byte first) to 8 bits:
// V * 255 / 65535, rounded.
std::uint8_t scale_16(const std::uint8_t* sample) {
    const int high = sample[0];
    return std::uint8_t(high + (((int(sample[1]) - high + 128) * 65535) >> 24));
}

// Unfilters `filtered` (lines of a type byte and `bytes` bytes a pixel: RGB
// or RGBA, 8 or 16 bits a sample) into the RGBA rows of `image`; an RGB
// pixel gets alpha 255.
template <std::size_t bytes>
bool unfilter_into(const std::uint8_t* filtered, Image& image) {
    constexpr std::size_t depth = bytes >= 6 ? 2 : 1, channels = bytes / depth;
    const std::size_t width = image.width;
    const std::size_t row_bytes = width * bytes;
    const std::size_t line = row_bytes + 1;
    if constexpr (bytes == 4) {
        for (std::uint32_t y = 0; y < image.height; ++y) {
            const std::uint8_t* in = filtered + y * line;
            if (!unfilter_row<4>(in[0], in + 1, image.row(y), y > 0 ? image.row(y - 1) : nullptr,
                                 row_bytes))
                return false;
        }
        return true;
    }
    std::vector<std::uint8_t> rows[2];
    if (!try_resize(rows[0], row_bytes) || !try_resize(rows[1], row_bytes)) return false;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* in = filtered + y * line;
        std::uint8_t* current = rows[y % 2].data();
        if (!unfilter_row<bytes>(in[0], in + 1, current, y > 0 ? rows[(y + 1) % 2].data() : nullptr,
                                 row_bytes))
            return false;
        std::uint8_t* out = image.row(y);
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = current + bytes * x;
            for (std::size_t c = 0; c < channels; ++c)
                out[4 * x + c] = depth == 2 ? scale_16(pixel + 2 * c) : pixel[c];
            if constexpr (channels == 3) out[4 * x + 3] = 255;
        }
    }
    return true;
}

bool unfilter_into(const std::uint8_t* filtered, std::size_t bytes, Image& image) {
    switch (bytes) {
        case 3:
            return unfilter_into<3>(filtered, image);
        case 4:
            return unfilter_into<4>(filtered, image);
        case 6:
            return unfilter_into<6>(filtered, image);
        case 8:
            return unfilter_into<8>(filtered, image);
        default:
            return false;
    }
}

// The bytes a pixel of the direct path, or 0 when the file needs libpng.
std::size_t direct_channels(png_structp png, png_infop info) {
    const int depth = png_get_bit_depth(png, info);
    if ((depth != 8 && depth != 16) || png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
        png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        return 0;
    switch (png_get_color_type(png, info)) {
        case PNG_COLOR_TYPE_RGB:
            return 3 * std::size_t(depth / 8);
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4 * std::size_t(depth / 8);
        default:
            return 0;
    }
}

constexpr std::size_t signature_size = 8;
constexpr std::size_t feed_piece = 8192;

// Hands libpng the parts of one PNG file it needs, in pieces.
class PngStream {
  public:
    PngStream(PngReader& r, std::span<const std::uint8_t> bytes) : r_(r), bytes_(bytes) {}

    // The signature and the chunks before the image data; gives the position
    // of the first IDAT chunk, which is not handed over yet.
    Result<std::size_t> read_to_image_data() {
        if (!r_.png || !r_.info) return fail(ErrorKind::Memory, "Out of memory");
        if (!png_guarded(&r_, start_body)) return std::unexpected(read_failure(r_));
        const std::size_t signature = std::min(bytes_.size(), signature_size);
        if (auto fed = feed(0, signature, false); !fed) return std::unexpected(fed.error());
        if (signature < signature_size) return std::unexpected(truncated());
        for (std::size_t at = signature_size;;) {
            const auto chunk = chunk_at(bytes_, at);
            if (!chunk) return std::unexpected(truncated());
            if (chunk->type == type_IDAT) return at;
            // The first intact one counts, as libpng would keep it.
            if (chunk->type == type_eXIf && !exif_ && crc_matches(bytes_, *chunk)) exif_ = *chunk;
            if (chunk->needed()) {
                if (auto fed = feed(at, chunk->end(), false); !fed)
                    return std::unexpected(fed.error());
            }
            // libpng refuses an end before any image data itself.
            if (chunk->type == type_IEND)
                return fail(ErrorKind::Malformed, "Invalid PNG image: no image data");
            at = chunk->end();
        }
    }

    // Hands over the image data until the last row is decoded, then checks
    // that the rest of the file is whole.
    std::expected<void, ImageError> read_image_data(std::size_t at, Image* direct_into) {
        // Every IDAT chunk to the end counts, wherever other chunks stand
        // between them: libpng is handed them all.
        std::uint64_t compressed = 0;
        for (auto chunk = chunk_at(bytes_, at); chunk && chunk->type != type_IEND;
             chunk = chunk_at(bytes_, chunk->end())) {
            if (chunk->type == type_IDAT) compressed += chunk->length;
        }
        if (compressed > image_data_budget(raw_image_bytes(r_.png, r_.info))) {
            return fail(ErrorKind::Malformed,
                        "Invalid PNG image: the image data is far longer than the image needs");
        }
        if (direct_into) {
            if (auto after = read_directly(at, *direct_into)) return check_rest(*after);
        }
        for (;;) {
            const auto chunk = chunk_at(bytes_, at);
            if (!chunk) return std::unexpected(truncated());
            if (chunk->needed()) {
                auto fed = feed(at, chunk->end(), true);
                if (!fed) return std::unexpected(fed.error());
                if (*fed) return check_rest(at);
            }
            if (chunk->type == type_IEND)
                return fail(ErrorKind::Malformed, "Invalid PNG image: Not enough image data");
            at = chunk->end();
        }
    }

    // EXIF orientation 1..8 of an eXIf chunk before the image data, else 1.
    int orientation() const {
        if (!exif_) return 1;
        return exif_orientation(bytes_.subspan(exif_->at + 8, exif_->length));
    }

  private:
    // The direct path: gives the position after the image data when it
    // decoded every row, or nothing when libpng is to read the file.
    std::optional<std::size_t> read_directly(std::size_t at, Image& image) const {
        const std::size_t channels = direct_channels(r_.png, r_.info);
        const std::size_t filtered_bytes =
            std::size_t(image.height) * (std::size_t(image.width) * channels + 1);
        if (channels == 0 || filtered_bytes > direct_max_bytes) return std::nullopt;
        // The chunks of image data in a row, each whole and intact.
        std::vector<Chunk> chunks;
        std::size_t compressed = 0;
        for (auto chunk = chunk_at(bytes_, at); chunk && chunk->type == type_IDAT;
             chunk = chunk_at(bytes_, chunk->end())) {
            compressed += chunk->length;
            if (compressed > direct_max_bytes || !crc_matches(bytes_, *chunk)) return std::nullopt;
            chunks.push_back(*chunk);
        }
        if (chunks.empty()) return std::nullopt;
        std::vector<std::uint8_t> joined;
        std::span<const std::uint8_t> stream = bytes_.subspan(chunks[0].at + 8, chunks[0].length);
        if (chunks.size() > 1) {
            if (!try_resize(joined, compressed)) return std::nullopt;
            std::size_t to = 0;
            for (const Chunk& chunk : chunks) {
                std::memcpy(joined.data() + to, bytes_.data() + chunk.at + 8, chunk.length);
                to += chunk.length;
            }
            stream = joined;
        }
        ScratchBytes filtered = take_rows(filtered_bytes);
        if (!filtered.data()) return std::nullopt;
        const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(
            libdeflate_alloc_decompressor());
        if (!inflater) return std::nullopt;
        std::size_t used = 0, produced = 0;
        // The stream must end exactly with the last row and the data with it:
        // the room handed over is the rows' size, not the buffer's.
        const bool inflated = libdeflate_zlib_decompress_ex(
                                  inflater.get(), stream.data(), stream.size(), filtered.data(),
                                  filtered_bytes, &used, &produced) == LIBDEFLATE_SUCCESS &&
                              used == stream.size() && produced == filtered_bytes;
        const bool unfiltered = inflated && unfilter_into(filtered.data(), channels, image);
        keep_rows(std::move(filtered));
        if (!unfiltered) return std::nullopt;
        return chunks.back().end();
    }

    bool rows_done() const {
        if (png_get_interlace_type(r_.png, r_.info) != PNG_INTERLACE_NONE)
            return png_get_current_pass_number(r_.png) >= 7;
        return png_get_current_row_number(r_.png) >= png_get_image_height(r_.png, r_.info);
    }

    // Gives true when `until_rows_done` and the last row was decoded before
    // all of [from, to) was handed over.
    std::expected<bool, ImageError> feed(std::size_t from, std::size_t to, bool until_rows_done) {
        while (from < to) {
            r_.feed = bytes_.data() + from;
            r_.feed_size = std::min(feed_piece, to - from);
            if (!png_guarded(&r_, feed_body)) return std::unexpected(read_failure(r_));
            r_.fed += r_.feed_size;
            from += r_.feed_size;
            if (until_rows_done && rows_done()) return true;
        }
        return false;
    }

    // What libpng would still have read: whole critical chunks up to the end.
    std::expected<void, ImageError> check_rest(std::size_t at) const {
        for (;;) {
            const auto chunk = chunk_at(bytes_, at);
            if (!chunk) return std::unexpected(truncated());
            if (chunk->critical() && !crc_matches(bytes_, *chunk)) {
                return fail(ErrorKind::Malformed,
                            fmt::format("Invalid PNG image: {}: CRC error", chunk_name(*chunk)));
            }
            if (chunk->type == type_IEND) return {};
            at = chunk->end();
        }
    }

    PngReader& r_;
    std::span<const std::uint8_t> bytes_;
    std::optional<Chunk> exif_;
};

// Owns libpng's read structures for one reading of a file.
class ReadStruct {
  public:
    explicit ReadStruct(PngReader& r) : r_(r) {
        r_.png =
            png_create_read_struct(PNG_LIBPNG_VER_STRING, &r_, on_error<PngReader>, on_warning);
        if (r_.png) r_.info = png_create_info_struct(r_.png);
    }
    ~ReadStruct() {
        if (r_.png) png_destroy_read_struct(&r_.png, r_.info ? &r_.info : nullptr, nullptr);
    }
    ReadStruct(const ReadStruct&) = delete;
    ReadStruct& operator=(const ReadStruct&) = delete;

  private:
    PngReader& r_;
};

}  // namespace

Result<ImageInfo> png_info(std::span<const std::uint8_t> bytes, PngWork* work) {
    PngReader r;
    ReadStruct owner(r);
    PngStream stream(r, bytes);
    const auto read = stream.read_to_image_data();
    if (work) work->bytes_to_libpng = r.fed;
    if (!read) return std::unexpected(read.error());
    return ImageInfo{Format::Png, png_get_image_width(r.png, r.info),
                     png_get_image_height(r.png, r.info), stream.orientation(),
                     png_layout(r.png, r.info)};
}

Result<ImageInfo> png_info(std::span<const std::uint8_t> bytes) { return png_info(bytes, nullptr); }

std::expected<void, ImageError> png_decode_into(std::span<const std::uint8_t> bytes,
                                                const DecodeLimits& limits, PngWork* work,
                                                Image& image) {
    PngReader r;
    ReadStruct owner(r);
    PngStream stream(r, bytes);
    const auto image_data = stream.read_to_image_data();
    auto done = [&](std::expected<void, ImageError> result) {
        if (work) work->bytes_to_libpng = r.fed;
        return result;
    };
    if (!image_data) return done(std::unexpected(image_data.error()));
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    // Working memory beside the output: the row pointers, libpng's two row
    // buffers (up to 8 bytes a pixel) and zlib's window.
    const std::uint64_t extra =
        std::uint64_t(height) * sizeof(png_bytep) + std::uint64_t(width) * 16 + (1 << 16);
    if (auto ok = check_limits(width, height, limits, extra); !ok) return done(ok);
    // Every byte of the rows is written below, by either path, so memory the
    // image already holds is taken as it is, without zeroing it first.
    image.width = width;
    image.height = height;
    image.stride = std::size_t(width) * 4;
    if (!try_resize(image.pixels, image.stride * height))
        return done(fail(ErrorKind::Memory, "Out of memory"));
    std::vector<png_bytep> rows;
    try {
        rows.resize(height);
    } catch (const std::bad_alloc&) {
        return done(fail(ErrorKind::Memory, "Out of memory"));
    }
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.row(y);
    r.rows = rows.data();
    r.stride = image.stride;
    if (!png_guarded(&r, rgba_output_body)) return done(std::unexpected(read_failure(r)));
    const bool direct = !(work && work->rows_through_libpng);
    if (auto read = stream.read_image_data(*image_data, direct ? &image : nullptr); !read)
        return done(std::unexpected(read.error()));
    return done({});
}

Result<DeepDecoded> png_decode_deep(std::span<const std::uint8_t> bytes,
                                    const DecodeLimits& limits) {
    PngReader r;
    ReadStruct owner(r);
    PngStream stream(r, bytes);
    const auto image_data = stream.read_to_image_data();
    if (!image_data) return std::unexpected(image_data.error());
    DeepDecoded decoded;
    decoded.info = ImageInfo{Format::Png, png_get_image_width(r.png, r.info),
                             png_get_image_height(r.png, r.info), stream.orientation(),
                             png_layout(r.png, r.info)};
    DeepImage& image = decoded.image;
    image.width = decoded.info.width;
    image.height = decoded.info.height;
    image.layout = decoded.info.layout;
    if (image.layout.bits != 16)
        return fail(ErrorKind::Unsupported, "The PNG image has no 16-bit samples");
    image.stride = std::size_t(image.width) * image.pixel_bytes();
    // The rows, their pointers, libpng's two row buffers and zlib's window,
    // counted as the RGBA8 decoder counts its own.
    const std::uint64_t rgba = std::uint64_t(image.width) * image.height * 4;
    const std::uint64_t rows = std::uint64_t(image.stride) * image.height;
    const std::uint64_t extra = (rows > rgba ? rows - rgba : 0) +
                                std::uint64_t(image.height) * sizeof(png_bytep) +
                                std::uint64_t(image.width) * 16 + (1 << 16);
    if (auto ok = check_limits(image.width, image.height, limits, extra); !ok)
        return std::unexpected(ok.error());
    if (!try_resize(image.pixels, image.stride * image.height))
        return fail(ErrorKind::Memory, "Out of memory");
    std::vector<png_bytep> row_pointers;
    try {
        row_pointers.resize(image.height);
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::Memory, "Out of memory");
    }
    for (png_uint_32 y = 0; y < image.height; ++y) row_pointers[y] = image.row(y);
    r.rows = row_pointers.data();
    r.stride = image.stride;
    if (!png_guarded(&r, deep_output_body)) return std::unexpected(read_failure(r));
    if (auto read = stream.read_image_data(*image_data, nullptr); !read)
        return std::unexpected(read.error());
    return decoded;
}

Result<Image> png_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
                         PngWork* work) {
    Image image;
    if (auto ok = png_decode_into(bytes, limits, work, image); !ok)
        return std::unexpected(std::move(ok.error()));
    return image;
}

Result<Image> png_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    return png_decode(bytes, limits, nullptr);
}

}  // namespace quillex::image::detail

namespace quillex::image {

using namespace detail;

Result<std::vector<std::uint8_t>> encode_png(const ImageView& image, const PngOptions& options) {
    if (auto ok = check_view(image, "PNG"); !ok) return std::unexpected(ok.error());
    if (image.width > png_max_side || image.height > png_max_side) {
        return fail(ErrorKind::Encode, "Image is too large for PNG");
    }
    if (options.byte_limit == 0 && options.quick_deflate) {
        // RGB on the guess that a grab is opaque, checked as the rows are
        // filtered: one pass over the pixels fewer than checking first.
        if (options.rgb_when_opaque) {
            bool opaque = true;
            auto rgb = png_encode_quick(image, options, 3, &opaque);
            if (!rgb || opaque) return rgb;
        }
        return png_encode_quick(image, options, 4);
    }
    if (options.byte_limit == 0) {
        if (options.rgb_when_opaque && png_is_opaque(image)) {
            if (options.use_libdeflate) return png_encode_libdeflate(image, options, 3);
            return png_encode_parallel(image, options, 3);
        }
        if (options.use_libdeflate) return png_encode_libdeflate(image, options);
        if (options.bands && png_parallel_worth_it(image))
            return png_encode_parallel(image, options);
    }

    PngWriter w;
    w.rows = image.pixels.data();
    w.stride = image.stride;
    w.width = image.width;
    w.height = image.height;
    return write_through_libpng(w, options);
}

Result<std::vector<std::uint8_t>> encode_png_layout(const ImageView& image, PixelLayout layout,
                                                    const PngOptions& options) {
    if (layout.channels >= 3) {
        PngOptions as_rgb = options;
        as_rgb.rgb_when_opaque = options.rgb_when_opaque || layout.channels == 3;
        return encode_png(image, as_rgb);
    }
    if (auto ok = check_view(image, "PNG"); !ok) return std::unexpected(ok.error());
    // Grey, with alpha for two channels, taken from red.
    const std::size_t channels = layout.channels == 2 ? 2 : 1;
    std::vector<std::uint8_t> grey;
    if (!try_resize(grey, std::size_t(image.width) * channels * image.height))
        return fail(ErrorKind::Memory, "Out of memory");
    std::uint8_t* to = grey.data();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* from = image.pixels.data() + std::size_t(y) * image.stride;
        for (std::uint32_t x = 0; x < image.width; ++x, from += 4) {
            *to++ = from[0];
            if (channels == 2) *to++ = from[3];
        }
    }
    PngWriter w;
    w.rows = grey.data();
    w.stride = std::size_t(image.width) * channels;
    w.width = image.width;
    w.height = image.height;
    w.colour_type = png_colour_type(std::uint8_t(channels));
    return write_through_libpng(w, options);
}

Result<std::vector<std::uint8_t>> encode_png_deep(const DeepImage& image,
                                                  const PngOptions& options) {
    if (image.width == 0 || image.height == 0 || image.layout.bits != 16 ||
        image.layout.channels < 1 || image.layout.channels > 4 ||
        image.stride < std::size_t(image.width) * image.pixel_bytes() ||
        image.pixels.size() < image.stride * image.height) {
        return fail(ErrorKind::Encode, "PNG encoding failed: invalid image");
    }
    if (image.width > png_max_side || image.height > png_max_side) {
        return fail(ErrorKind::Encode, "Image is too large for PNG");
    }
    PngWriter w;
    w.rows = image.pixels.data();
    w.stride = image.stride;
    w.width = image.width;
    w.height = image.height;
    w.depth = 16;
    w.colour_type = png_colour_type(image.layout.channels);
    return write_through_libpng(w, options);
}

}  // namespace quillex::image
