// PNG writing without libpng: the rows are filtered here and compressed
// either by libdeflate in one call or by zlib in bands of rows on several
// threads, joined into one zlib stream. Large screen images encode several
// times faster either way.
#include <libdeflate.h>
#include <zlib.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "quillex/platform/spare_buffers.hpp"
#include "shared/image/band_threads.hpp"
#include "shared/image/codec_detail.hpp"

namespace quillex::image::detail {
namespace {

constexpr std::size_t rgba_bytes = 4;

void put_u32(std::uint8_t* out, std::uint32_t value) {
    out[0] = std::uint8_t(value >> 24);
    out[1] = std::uint8_t(value >> 16);
    out[2] = std::uint8_t(value >> 8);
    out[3] = std::uint8_t(value);
}

// Fills in the length and CRC of a chunk whose 4-byte type starts at
// `type_at` and whose `length` data bytes follow it; the CRC goes after them.
void seal_chunk(std::uint8_t* type_at, std::uint32_t length) {
    put_u32(type_at - 4, length);
    put_u32(type_at + 4 + length,
            std::uint32_t(libdeflate_crc32(0, type_at, 4 + std::size_t(length))));
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

void filter_row_of(int type, std::span<const std::uint8_t> row,
                   std::span<const std::uint8_t> previous, std::size_t pixel_bytes,
                   std::uint8_t* out) {
    filter_row_vector(type, row, previous, pixel_bytes, out);
}

// The R, G, B bytes of `width` RGBA pixels; whether every alpha is 255.
bool pack_rgb(const std::uint8_t* rgba, std::uint32_t width, std::uint8_t* rgb) {
    std::uint8_t alpha = 255;
    for (std::uint32_t x = 0; x < width; ++x) {
        rgb[0] = rgba[0];
        rgb[1] = rgba[1];
        rgb[2] = rgba[2];
        alpha &= rgba[3];
        rgba += 4;
        rgb += 3;
    }
    return alpha == 255;
}

// The Sub filter of the R, G, B bytes of `width` RGBA pixels, in one pass
// without packing them first: what a grab is written with. Returns whether
// every byte written is zero; ANDs every alpha read into `alpha`.
bool sub_filter_rgb_of_rgba(const std::uint8_t* rgba, std::uint32_t width, std::uint8_t* out,
                            std::uint8_t& alpha) {
    if (width == 0) return true;
    out[0] = rgba[0];
    out[1] = rgba[1];
    out[2] = rgba[2];
    alpha &= rgba[3];
    std::uint8_t any = rgba[0] | rgba[1] | rgba[2];
    for (std::uint32_t x = sub_filter_rgb_vector(rgba, width, out, any, alpha); x < width; ++x) {
        const std::uint8_t* p = rgba + std::size_t(x) * 4;
        std::uint8_t* o = out + std::size_t(x) * 3;
        o[0] = std::uint8_t(p[0] - p[-4]);
        o[1] = std::uint8_t(p[1] - p[-3]);
        o[2] = std::uint8_t(p[2] - p[-2]);
        alpha &= p[3];
        any |= o[0] | o[1] | o[2];
    }
    return any == 0;
}

}  // namespace

void filter_row(int type, std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
                std::uint8_t* out) {
    filter_row_of(type, row, previous, rgba_bytes, out);
}

bool png_is_opaque(const ImageView& image) {
    // Whole pixels at a time: the loop vectorises, and a full-screen image
    // is checked in a fraction of its filtering time.
    std::uint32_t alpha_mask = 0;
    std::memcpy(&alpha_mask, std::array<std::uint8_t, 4>{0, 0, 0, 255}.data(), 4);
    // Blocks of a fixed size, so that the compiler vectorises them without a
    // cost model that would need to know the width.
    constexpr std::uint32_t block = 16;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + std::size_t(y) * image.stride;
        std::uint32_t all = alpha_mask;
        std::uint32_t x = 0;
        for (; x + block <= image.width; x += block) {
            std::uint32_t pixels[block];
            std::memcpy(pixels, row + std::size_t(x) * 4, sizeof pixels);
            for (std::uint32_t pixel : pixels) all &= pixel;
        }
        for (; x < image.width; ++x) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, row + std::size_t(x) * 4, 4);
            all &= pixel;
        }
        if ((all & alpha_mask) != alpha_mask) return false;
    }
    return true;
}

namespace {

// Scratch rows of one filtering thread: for RGB output, the packed current
// and previous rows.
struct RowWork {
    std::array<std::vector<std::uint8_t>, 2> packed;
};

// Filters rows [first, last) of `image` into `filtered`, each line a filter
// type byte followed by the filtered row of `pixel_bytes` (3: the alpha is
// left out) bytes per pixel. Gives whether every alpha left out was 255.
bool filter_rows(const ImageView& image, const PngOptions& options, std::size_t pixel_bytes,
                 std::uint32_t first, std::uint32_t last, std::uint8_t* filtered, RowWork& work) {
    const std::size_t row_bytes = std::size_t(image.width) * pixel_bytes;
    const std::size_t line = row_bytes + 1;
    auto source_row = [&](std::uint32_t y) {
        return image.pixels.data() + std::size_t(y) * image.stride;
    };
    const bool pack = pixel_bytes != rgba_bytes;
    std::uint8_t* packed_current = pack ? work.packed[0].data() : nullptr;
    std::uint8_t* packed_previous = pack ? work.packed[1].data() : nullptr;
    if (pack && first > 0) pack_rgb(source_row(first - 1), image.width, packed_previous);
    std::uint8_t alpha = 255;
    if (pack && options.filter == PngFilter::Sub) {
        for (std::uint32_t y = first; y < last; ++y) {
            std::uint8_t* out = filtered + std::size_t(y) * line;
            // A black row reads the same under None: type 0 then, so that a
            // black area is one run of zeros for the compressor instead of
            // one broken by a filter byte of 1 on every row.
            out[0] = sub_filter_rgb_of_rgba(source_row(y), image.width, out + 1, alpha) ? 0 : 1;
        }
        return alpha == 255;
    }
    bool opaque = true;
    for (std::uint32_t y = first; y < last; ++y) {
        std::span<const std::uint8_t> row(source_row(y), row_bytes);
        std::span<const std::uint8_t> previous;
        if (y > 0) previous = std::span<const std::uint8_t>(source_row(y - 1), row_bytes);
        if (pack) {
            opaque = pack_rgb(source_row(y), image.width, packed_current) && opaque;
            row = std::span<const std::uint8_t>(packed_current, row_bytes);
            if (y > 0) previous = std::span<const std::uint8_t>(packed_previous, row_bytes);
        }
        std::uint8_t* out = filtered + std::size_t(y) * line;
        if (options.filter != PngFilter::Adaptive) {
            out[0] = std::uint8_t(int(options.filter) - int(PngFilter::None));
            filter_row_of(out[0], row, previous, pixel_bytes, out + 1);
        } else {
            out[0] = std::uint8_t(choose_row_filter(row, previous, pixel_bytes));
            filter_row_of(out[0], row, previous, pixel_bytes, out + 1);
        }
        if (pack) std::swap(packed_current, packed_previous);
    }
    return opaque;
}

bool make_row_work(RowWork& work, const ImageView& image, std::size_t pixel_bytes) {
    const std::size_t row_bytes = std::size_t(image.width) * pixel_bytes;
    if (pixel_bytes != rgba_bytes) {
        for (auto& p : work.packed)
            if (!try_resize(p, row_bytes)) return false;
    }
    return true;
}

constexpr std::size_t ihdr_at = 8 + 4;                     // type of IHDR
constexpr std::size_t idat_at = ihdr_at + 4 + 13 + 4 + 4;  // type of IDAT

// The signature and IHDR chunk, with room for an IDAT of `idat_room` bytes
// and the IEND chunk after it.
bool start_png(std::vector<std::uint8_t>& out, const ImageView& image, std::size_t pixel_bytes,
               std::size_t idat_room) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // A buffer handed back by the last capture when one fits: a fresh one of
    // a screen's file is faulted in page by page, which on a busy machine
    // took longer than compressing the bands. Every byte up to the end of
    // the file is written below, whatever the buffer held.
    try {
        bool zeroed = false;
        out = platform::take_spare_buffer(idat_at + 4 + idat_room + 4 + 12, zeroed);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    std::memcpy(out.data(), signature, 8);
    std::uint8_t* ihdr = out.data() + ihdr_at;
    std::memcpy(ihdr, "IHDR", 4);
    put_u32(ihdr + 4, image.width);
    put_u32(ihdr + 8, image.height);
    // depth, colour type, compression, filter, interlace
    const std::uint8_t colour_type = pixel_bytes == rgba_bytes ? 6 : 2;
    const std::uint8_t header[5] = {8, colour_type, 0, 0, 0};
    std::memcpy(ihdr + 12, header, 5);
    seal_chunk(ihdr, 13);
    std::memcpy(out.data() + idat_at, "IDAT", 4);
    return true;
}

// Seals the IDAT holding `compressed` bytes and appends IEND.
Result<std::vector<std::uint8_t>> finish_png(std::vector<std::uint8_t> out,
                                             std::size_t compressed) {
    if (compressed > 0x7fffffff) return fail(ErrorKind::Encode, "Image is too large for PNG");
    std::uint8_t* idat = out.data() + idat_at;
    seal_chunk(idat, std::uint32_t(compressed));
    std::uint8_t* iend = idat + 4 + compressed + 4 + 4;
    std::memcpy(iend, "IEND", 4);
    seal_chunk(iend, 0);
    out.resize(std::size_t(iend - out.data()) + 4 + 4);
    return out;
}

// One band of rows of the parallel encoder: its raw deflate output, ending
// on a byte boundary (a sync flush) unless it is the last band.
// Memory that is written before it is read: unlike a vector's, it is not
// zero-filled, so pages never written are never faulted in.
class RawBuffer {
  public:
    bool reserve(std::size_t size) noexcept {
        if (size <= capacity_) return true;
        data_.reset(new (std::nothrow) std::uint8_t[size]);
        capacity_ = data_ ? size : 0;
        written_ = 0;
        return data_ != nullptr;
    }
    std::uint8_t* data() const { return data_.get(); }
    std::size_t capacity() const { return capacity_; }
    // The first `size` bytes have been written to: their pages are in memory.
    void wrote(std::size_t size) noexcept { written_ = std::max(written_, size); }
    std::size_t written() const { return written_; }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t capacity_ = 0;
    std::size_t written_ = 0;
};

struct Band {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    RawBuffer deflated;
    std::size_t deflated_size = 0;
    std::uint32_t adler = 1;
    bool ok = false;
};

// The working memory of a parallel encoding, kept for the next one: a
// screenshot's filtered rows and compressed bands are several megabytes,
// faulted in page by page when new. Up to kept_scratch_limit bytes of it
// stay. What counts is what was written: a band's room is reserved for the
// worst case, about twice its rows, yet only the pages its output reached
// are in memory (a 4K grab reserves some 75 MB and writes about half).
struct ParallelScratch {
    RawBuffer filtered;
    std::vector<Band> bands;
    std::size_t bytes() const {
        std::size_t total = filtered.written();
        for (const Band& band : bands) total += band.deflated.written();
        return total;
    }
};
constexpr std::size_t kept_scratch_limit = std::size_t{64} << 20;

std::mutex& scratch_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::unique_ptr<ParallelScratch>& kept_scratch() {
    static std::unique_ptr<ParallelScratch> kept;
    return kept;
}

// The kept scratch, or a new one while another encoding uses it.
std::unique_ptr<ParallelScratch> take_scratch() {
    {
        std::lock_guard lock(scratch_mutex());
        if (kept_scratch()) return std::move(kept_scratch());
    }
    return std::make_unique<ParallelScratch>();
}

void keep_scratch(std::unique_ptr<ParallelScratch> scratch) {
    if (scratch->bytes() > kept_scratch_limit) return;
    std::lock_guard lock(scratch_mutex());
    kept_scratch() = std::move(scratch);
}

constexpr std::size_t deflate_window = 32768;

void deflate_band(Band& band, const std::uint8_t* filtered, std::size_t line, int level,
                  int strategy, bool final_band) {
    const std::uint8_t* begin = filtered + std::size_t(band.first) * line;
    const std::size_t size = std::size_t(band.last - band.first) * line;
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) return;
    // The end of the previous band primes the window, so a band boundary
    // costs almost nothing in size.
    const std::size_t before = std::size_t(band.first) * line;
    if (before > 0) {
        const std::size_t window = std::min(before, deflate_window);
        deflateSetDictionary(&z, begin - window, uInt(window));
    }
    band.ok = false;
    const std::size_t room = deflateBound(&z, uLong(size)) + 64;
    if (!band.deflated.reserve(room)) {
        deflateEnd(&z);
        return;
    }
    z.next_in = const_cast<Bytef*>(begin);
    z.avail_in = uInt(size);
    z.next_out = band.deflated.data();
    z.avail_out = uInt(room);
    const int result = deflate(&z, final_band ? Z_FINISH : Z_SYNC_FLUSH);
    band.ok = final_band ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
    band.deflated_size = z.total_out;
    band.deflated.wrote(band.deflated_size);
    deflateEnd(&z);
    band.adler = std::uint32_t(libdeflate_adler32(1, begin, size));
}

// Runs `work(i)` for i in [0, count) on up to `threads` threads; the calling
// thread takes part, and runs everything itself if no thread can start.
template <typename Work>
void run_spread(std::size_t count, unsigned threads, const Work& work) {
    run_on_band_threads(
        count, threads,
        [](void* context, std::size_t i) { (*static_cast<const Work*>(context))(i); },
        const_cast<void*>(static_cast<const void*>(&work)));
}

}  // namespace

Result<std::vector<std::uint8_t>> png_encode_libdeflate(const ImageView& image,
                                                        const PngOptions& options,
                                                        std::size_t pixel_bytes) {
    const std::size_t line = std::size_t(image.width) * pixel_bytes + 1;
    std::vector<std::uint8_t> filtered;
    RowWork work;
    if (!try_resize(filtered, line * image.height) || !make_row_work(work, image, pixel_bytes))
        return fail(ErrorKind::Memory, "Out of memory");
    filter_rows(image, options, pixel_bytes, 0, image.height, filtered.data(), work);

    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(std::clamp(options.level, 0, 12)));
    if (!compressor) return fail(ErrorKind::Memory, "Out of memory");
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered.size());
    std::vector<std::uint8_t> out;
    if (!start_png(out, image, pixel_bytes, bound)) return fail(ErrorKind::Memory, "Out of memory");
    const std::size_t compressed = libdeflate_zlib_compress(
        compressor.get(), filtered.data(), filtered.size(), out.data() + idat_at + 4, bound);
    if (compressed == 0)
        return fail(ErrorKind::Encode, "PNG encoding failed: the compressor ran out of room");
    return finish_png(std::move(out), compressed);
}

bool png_parallel_worth_it(const ImageView& image) {
    // From about half a megapixel on (1280 x 720 included) the threads pay
    // for themselves.
    return image.height >= 2 * png_band_rows &&
           std::uint64_t(image.width) * image.height >= (1u << 19);
}

namespace {

// How a band's compressor looks back: zlib's window reaches into the band
// before it, the quick deflate stays within its band.
enum class BandReach { previous_band, own_band };

// Filters the rows of `image` in bands of png_band_rows rows and compresses
// each band with `compress(band, filtered, line, final_band)`, on several
// threads, then joins the bands into one zlib stream with `header` in front.
// The bands depend only on the image, so the output does not depend on how
// many cores the machine has. With `opaque`, RGB rows are filtered on the
// guess that every alpha is 255: a band that finds one that is not stops the
// work, sets *opaque false and the result is empty.
template <typename Compress>
Result<std::vector<std::uint8_t>> encode_in_bands(const ImageView& image, const PngOptions& options,
                                                  std::size_t pixel_bytes,
                                                  std::array<std::uint8_t, 2> header,
                                                  BandReach reach, const Compress& compress,
                                                  bool* opaque = nullptr) {
    const std::size_t line = std::size_t(image.width) * pixel_bytes + 1;
    std::unique_ptr<ParallelScratch> scratch = take_scratch();
    if (!scratch->filtered.reserve(line * image.height))
        return fail(ErrorKind::Memory, "Out of memory");
    std::uint8_t* const filtered = scratch->filtered.data();
    scratch->filtered.wrote(line * image.height);

    std::vector<Band>& bands = scratch->bands;
    bands.resize((image.height + png_band_rows - 1) / png_band_rows);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        bands[i].first = std::uint32_t(i * png_band_rows);
        bands[i].last =
            std::min<std::uint32_t>(image.height, std::uint32_t((i + 1) * png_band_rows));
    }
    const std::size_t count = bands.size();
    const unsigned threads = std::clamp<unsigned>(
        band_thread_limit(), 1,
        unsigned(std::min<std::size_t>(png_max_threads, std::max<std::size_t>(count, 1))));
    std::atomic<bool> out_of_memory{false};
    std::atomic<bool> saw_alpha{false};
    auto filter_band = [&](std::size_t i) {
        RowWork work;
        if (!make_row_work(work, image, pixel_bytes))
            out_of_memory = true;
        else if (!filter_rows(image, options, pixel_bytes, bands[i].first, bands[i].last, filtered,
                              work) &&
                 opaque)
            saw_alpha = true;
    };
    if (reach == BandReach::own_band) {
        // Each task filters and compresses its band, waiting for no other:
        // on a busy machine a thread put to sleep may wait long to run again.
        run_spread(count, threads, [&](std::size_t i) {
            if (saw_alpha) return;
            filter_band(i);
            if (!out_of_memory && !saw_alpha) compress(bands[i], filtered, line, i + 1 == count);
        });
    } else {
        // One set of threads takes every filtering task, then every
        // compression task. A band's compression waits for its own rows and
        // the band before it (a zlib dictionary) to be filtered; those tasks
        // were handed out earlier, so the wait always ends.
        std::vector<std::atomic<bool>> band_filtered(count);
        run_spread(2 * count, threads, [&](std::size_t task) {
            if (task < count) {
                filter_band(task);
                band_filtered[task].store(true, std::memory_order_release);
                band_filtered[task].notify_all();
                return;
            }
            const std::size_t i = task - count;
            if (i > 0) band_filtered[i - 1].wait(false, std::memory_order_acquire);
            band_filtered[i].wait(false, std::memory_order_acquire);
            if (out_of_memory) return;
            compress(bands[i], filtered, line, i + 1 == count);
        });
    }
    if (out_of_memory) return fail(ErrorKind::Memory, "Out of memory");
    if (saw_alpha) {
        *opaque = false;
        keep_scratch(std::move(scratch));
        return std::vector<std::uint8_t>{};
    }

    std::size_t total = 2 + 4;
    for (const Band& band : bands) {
        if (!band.ok) return fail(ErrorKind::Memory, "PNG encoding failed: out of memory");
        total += band.deflated_size;
    }
    std::vector<std::uint8_t> out;
    if (!start_png(out, image, pixel_bytes, total)) return fail(ErrorKind::Memory, "Out of memory");
    std::uint8_t* at = out.data() + idat_at + 4;
    *at++ = header[0];
    *at++ = header[1];
    std::uint32_t adler = 1;
    for (const Band& band : bands) {
        std::memcpy(at, band.deflated.data(), band.deflated_size);
        at += band.deflated_size;
        adler = std::uint32_t(adler32_combine(adler, band.adler,
                                              z_off_t(std::size_t(band.last - band.first) * line)));
    }
    put_u32(at, adler);
    keep_scratch(std::move(scratch));
    return finish_png(std::move(out), total);
}

}  // namespace

Result<std::vector<std::uint8_t>> png_encode_parallel(const ImageView& image,
                                                      const PngOptions& options,
                                                      std::size_t pixel_bytes) {
    const int level = std::clamp(options.level, 0, 9);
    const int strategy = options.run_lengths ? Z_RLE : Z_DEFAULT_STRATEGY;
    // deflate, 32 KiB window; the level hint as zlib writes it
    const std::array<std::uint8_t, 2> header{0x78, std::uint8_t(level <= 1 ? 0x01 : 0x9c)};
    return encode_in_bands(
        image, options, pixel_bytes, header, BandReach::previous_band,
        [&](Band& band, const std::uint8_t* filtered, std::size_t line, bool final_band) {
            deflate_band(band, filtered, line, level, strategy, final_band);
        });
}

// The quick deflate: blocks of sixteen filtered rows, each a dynamic
// Huffman block whose codes are fitted to its tokens. Matches come greedily
// from one earlier position per 4-byte hash, within the band, besides runs
// of a byte at distance 1 (a screen's flat areas after filtering); where
// nothing matches the search steps further each time. No chains, no lazy
// matching: several times as fast as zlib level 1 for files about its size
// on screen content (bench/png_quick_bench.cpp). Literals go three to a
// store and a match in one.
namespace {

constexpr unsigned literal_symbols = 286;
constexpr unsigned end_of_block = 256;
constexpr unsigned max_code_bits = 15;
constexpr unsigned max_length_code_bits = 7;
constexpr std::size_t min_match = 4;
constexpr std::size_t max_match = 258;
constexpr std::uint32_t quick_block_rows = 16;

constexpr std::size_t max_symbols = literal_symbols;

// Code lengths of at most `limit` bits for the symbol counts `counts` (at
// most max_symbols of them); at least two symbols get a code, so the code
// is always complete.
void huffman_lengths(std::span<std::uint32_t> counts, unsigned limit, std::uint8_t* lengths) {
    const std::size_t n = counts.size();
    std::size_t used = 0;
    for (std::uint32_t c : counts) used += c != 0;
    for (std::size_t s = 0; used < 2 && s < n; ++s) {
        if (counts[s] == 0) {
            counts[s] = 1;
            ++used;
        }
    }
    // Fixed-size scratch: a block's codes are built hundreds of times per
    // image, and no alphabet here has more than max_symbols symbols.
    std::array<std::uint32_t, max_symbols> scaled{};
    std::copy(counts.begin(), counts.end(), scaled.begin());
    for (;;) {
        // Nodes 0..n-1 are the symbols, the rest the joins. The leaves sorted
        // by weight and the joins, made in order of weight, are two queues:
        // each join takes the two lightest fronts (no heap needed).
        std::array<std::pair<std::uint32_t, std::uint32_t>, max_symbols> leaves;
        std::size_t leaf_count = 0;
        for (std::size_t s = 0; s < n; ++s)
            if (scaled[s]) leaves[leaf_count++] = {scaled[s], std::uint32_t(s)};
        std::sort(leaves.begin(), leaves.begin() + leaf_count);
        std::array<std::uint64_t, max_symbols> join_weight;
        std::array<std::uint32_t, 2 * max_symbols> parent{};
        std::size_t leaf_at = 0, join_at = 0, joins = 0;
        const std::uint32_t first_join = std::uint32_t(n);
        auto take = [&]() -> std::pair<std::uint64_t, std::uint32_t> {
            if (leaf_at < leaf_count &&
                (join_at == joins || leaves[leaf_at].first <= join_weight[join_at])) {
                const auto& leaf = leaves[leaf_at++];
                return {leaf.first, leaf.second};
            }
            const std::size_t j = join_at++;
            return {join_weight[j], first_join + std::uint32_t(j)};
        };
        for (std::size_t left = leaf_count; left > 1; --left) {
            const auto a = take();
            const auto b = take();
            const std::uint32_t node = first_join + std::uint32_t(joins);
            parent[a.second] = parent[b.second] = node;
            join_weight[joins++] = a.first + b.first;
        }
        const std::uint32_t next = first_join + std::uint32_t(joins);
        // Joins are numbered after their children, so depths fill from the
        // root (the last join) downwards.
        std::array<std::uint8_t, 2 * max_symbols> depth{};
        unsigned deepest = 0;
        for (std::uint32_t node = next - 1; node-- > 0;) {
            if (node >= n || scaled[node]) depth[node] = std::uint8_t(depth[parent[node]] + 1);
        }
        for (std::size_t s = 0; s < n; ++s) {
            lengths[s] = scaled[s] ? depth[s] : 0;
            deepest = std::max<unsigned>(deepest, lengths[s]);
        }
        if (deepest <= limit) return;
        // Too deep: flatten the counts and build again.
        for (std::uint32_t& c : scaled)
            if (c) c = std::max<std::uint32_t>(1, c >> 1);
    }
}

// Canonical codes for `lengths`, bit-reversed since deflate writes them
// from the low bit.
void canonical_codes(const std::uint8_t* lengths, std::size_t n, std::uint16_t* codes) {
    std::array<std::uint16_t, max_code_bits + 2> count{}, next{};
    for (std::size_t s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    std::uint16_t code = 0;
    for (unsigned bits = 1; bits <= max_code_bits; ++bits) {
        code = std::uint16_t((code + count[bits - 1]) << 1);
        next[bits] = code;
    }
    for (std::size_t s = 0; s < n; ++s) {
        const unsigned len = lengths[s];
        if (len == 0) {
            codes[s] = 0;
            continue;
        }
        std::uint16_t c = next[len]++;
        std::uint16_t reversed = 0;
        for (unsigned b = 0; b < len; ++b)
            reversed = std::uint16_t((reversed << 1) | ((c >> b) & 1));
        codes[s] = reversed;
    }
}

// The length symbol, extra bit count and extra value of a match of 3..258.
struct LengthCode {
    std::uint16_t symbol;
    std::uint8_t extra_bits;
    std::uint8_t extra;
};
const std::array<LengthCode, max_match + 1>& length_codes() {
    static const auto table = [] {
        static constexpr std::uint16_t base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                   15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                   67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr std::uint8_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        std::array<LengthCode, max_match + 1> t{};
        for (unsigned code = 0; code < 29; ++code) {
            const unsigned last = code == 28 ? 258 : base[code + 1] - 1;
            for (unsigned len = base[code]; len <= last; ++len)
                t[len] = {std::uint16_t(257 + code), extra[code], std::uint8_t(len - base[code])};
        }
        return t;
    }();
    return table;
}

// Bits written from the low bit up. Each flush stores all eight bytes of
// the buffer and moves on by the whole bytes in it, without a branch; the
// output needs eight bytes of room past the last byte written.
class BitWriter {
  public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}
    // Adds without storing: at most 56 bits since the last flush.
    void add(std::uint64_t bits, unsigned count) {
        buffer_ |= bits << filled_;
        filled_ += count;
    }
    void flush() {
        std::memcpy(out_, &buffer_, 8);
        out_ += filled_ >> 3;
        buffer_ >>= filled_ & ~7u;  // at most 56: filled_ stays below 64
        filled_ &= 7;
    }
    // At most 56 bits at once.
    void put(std::uint64_t bits, unsigned count) {
        add(bits, count);
        flush();
    }
    // Pads to a byte boundary; gives the end of what was written.
    std::uint8_t* finish() {
        flush();
        if (filled_ > 0) ++out_;
        buffer_ = 0;
        filled_ = 0;
        return out_;
    }

  private:
    std::uint8_t* out_;
    std::uint64_t buffer_ = 0;
    unsigned filled_ = 0;
};

// How many bytes from `from` on `a` and `b` have in common, up to `limit`:
// sixteen at a time where SSE2 is there (the first difference is the lowest
// bit of the comparison's byte mask), else eight at a time (the lowest set
// bit of the words' difference), and the last few one by one.
std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t from,
                          std::size_t limit) {
    std::size_t n = from;
#ifdef __SSE2__
    while (n + 16 <= limit) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n));
        const unsigned differ = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xffffu;
        if (differ != 0) return n + std::size_t(std::countr_zero(differ));
        n += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        while (n + 8 <= limit) {
            std::uint64_t x = 0, y = 0;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y) return n + std::size_t(std::countr_zero(x ^ y) >> 3);
            n += 8;
        }
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// The distance symbol, extra bit count and extra value of distances 1..32768.
struct DistanceCode {
    std::uint8_t symbol;
    std::uint8_t extra_bits;
    std::uint16_t extra;
};
constexpr unsigned distance_symbols = 30;
constexpr std::size_t max_distance = 32768;
const std::vector<DistanceCode>& distance_codes() {
    static const auto table = [] {
        std::vector<DistanceCode> t(max_distance + 1);
        std::uint32_t base = 1;
        for (unsigned code = 0; code < distance_symbols; ++code) {
            const unsigned extra = code < 4 ? 0 : code / 2 - 1;
            for (std::uint32_t d = base; d < base + (1u << extra) && d <= max_distance; ++d)
                t[d] = {std::uint8_t(code), std::uint8_t(extra), std::uint16_t(d - base)};
            base += 1u << extra;
        }
        return t;
    }();
    return table;
}

// A run of literal bytes (top bit clear: how many), or a match: the top
// bit, the length and the distance less one. Tokens follow the data in
// order, so a run needs no position.
constexpr std::uint32_t match_token(std::size_t length, std::size_t distance) {
    return 0x80000000u | std::uint32_t(length << 15) | std::uint32_t(distance - 1);
}

constexpr unsigned hash_bits = 15;
// After 2^miss_shift tries in a row without a match the search steps over
// one more byte per try, as LZ4 does: photo-like areas, where nothing
// matches, are passed over at a fraction of the cost (for files no larger
// on a busy desktop); a match starts the steps afresh.
constexpr unsigned miss_shift = 2;
std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

// The tokens of one block and the counts of their symbols. Literal bytes
// are counted in four tables, so that a run of one byte value does not wait
// on its own last increment; `count_tokens` adds them up.
struct BlockTokens {
    std::vector<std::uint32_t> tokens;
    std::array<std::uint32_t, literal_symbols> counts{};
    std::array<std::uint32_t, distance_symbols> distance_counts{};
    std::uint32_t literal_parts[4][256] = {};

    void clear() {
        tokens.clear();
        counts.fill(0);
        distance_counts.fill(0);
        std::memset(literal_parts, 0, sizeof literal_parts);
    }
    void count_literals(const std::uint8_t* data, std::size_t from, std::size_t to) {
        std::size_t i = from;
        for (; i + 4 <= to; i += 4) {
            const std::uint32_t word = load32(data + i);
            ++literal_parts[0][word & 0xff];
            ++literal_parts[1][(word >> 8) & 0xff];
            ++literal_parts[2][(word >> 16) & 0xff];
            ++literal_parts[3][word >> 24];
        }
        for (; i < to; ++i) ++literal_parts[0][data[i]];
    }
    void count_tokens() {
        for (unsigned b = 0; b < 256; ++b)
            counts[b] += literal_parts[0][b] + literal_parts[1][b] + literal_parts[2][b] +
                         literal_parts[3][b];
    }
};

// The tokens of the bytes [begin, end) of a band's `data`, with their
// counts: greedy matches from one candidate per 4-byte hash (`table`, kept
// across the band's blocks), and runs of a repeated byte at distance 1.
void band_tokens(const std::uint8_t* data, std::size_t begin, std::size_t end,
                 std::vector<std::uint32_t>& table, BlockTokens& out) {
    const auto& lengths_of = length_codes();
    const auto& distances_of = distance_codes();
    std::size_t i = begin;
    // The first byte of a band has none before it.
    if (i == 0 && end > 0) i = 1;
    std::size_t literals_from = begin;
    std::size_t misses = 0;
    auto end_literals = [&](std::size_t to) {
        if (to <= literals_from) return;
        out.tokens.push_back(std::uint32_t(to - literals_from));
        out.count_literals(data, literals_from, to);
    };
    while (i < end) {
        const std::size_t limit = std::min(end - i, max_match);
        std::size_t best = 0, distance = 1;
        // A run of the byte before: a match at distance 1.
        if (data[i] == data[i - 1]) best = common_length(data + i - 1, data + i, 1, limit);
        if (best < limit && i + 4 <= end) {
            const std::uint32_t word = load32(data + i);
            std::uint32_t& slot = table[(word * 2654435761u) >> (32 - hash_bits)];
            const std::size_t candidate = slot;
            slot = std::uint32_t(i);
            if (candidate < i && i - candidate <= max_distance &&
                load32(data + candidate) == word) {
                const std::size_t n = common_length(data + candidate, data + i, 4, limit);
                if (n > best) {
                    best = n;
                    distance = i - candidate;
                }
            }
        }
        if (best >= min_match) {
            end_literals(i);
            out.tokens.push_back(match_token(best, distance));
            ++out.counts[lengths_of[best].symbol];
            ++out.distance_counts[distances_of[distance].symbol];
            i += best;
            literals_from = i;
            misses = 0;
        } else {
            i += 1 + (misses++ >> miss_shift);
        }
    }
    end_literals(end);
    out.count_tokens();
}

// Writes the code lengths of the literal and distance codes with the code
// length code (runs of zeros as symbols 17 and 18).
void write_dynamic_header(BitWriter& bits, const std::uint8_t* literal_lengths, unsigned hlit,
                          const std::uint8_t* distance_lengths, unsigned hdist) {
    std::vector<std::uint8_t> all(literal_lengths, literal_lengths + hlit);
    all.insert(all.end(), distance_lengths, distance_lengths + hdist);
    // (symbol, extra value) pairs
    std::vector<std::pair<std::uint8_t, std::uint8_t>> items;
    for (std::size_t i = 0; i < all.size();) {
        if (all[i] != 0) {
            items.emplace_back(all[i++], 0);
            continue;
        }
        std::size_t run = 1;
        while (i + run < all.size() && all[i + run] == 0 && run < 138) ++run;
        if (run < 3) {
            items.emplace_back(0, 0);
            i += 1;
        } else if (run <= 10) {
            items.emplace_back(17, std::uint8_t(run - 3));
            i += run;
        } else {
            items.emplace_back(18, std::uint8_t(run - 11));
            i += run;
        }
    }
    std::array<std::uint32_t, 19> counts{};
    for (const auto& item : items) ++counts[item.first];
    std::array<std::uint8_t, 19> lengths{};
    huffman_lengths(counts, max_length_code_bits, lengths.data());
    std::array<std::uint16_t, 19> codes{};
    canonical_codes(lengths.data(), 19, codes.data());
    static constexpr std::uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};
    unsigned hclen = 19;
    while (hclen > 4 && lengths[order[hclen - 1]] == 0) --hclen;
    bits.put(hlit - 257, 5);
    bits.put(hdist - 1, 5);
    bits.put(hclen - 4, 4);
    for (unsigned i = 0; i < hclen; ++i) bits.put(lengths[order[i]], 3);
    for (const auto& [symbol, extra] : items) {
        bits.put(codes[symbol], lengths[symbol]);
        if (symbol == 17) bits.put(extra, 3);
        if (symbol == 18) bits.put(extra, 7);
    }
}

// One band in the quick deflate: its dynamic blocks, then an empty stored
// block to end on a byte boundary, or for the last band a final block.
void quick_deflate_band(Band& band, const std::uint8_t* filtered, std::size_t line,
                        bool final_band) {
    const std::uint8_t* data = filtered + std::size_t(band.first) * line;
    const std::size_t size = std::size_t(band.last - band.first) * line;
    band.ok = false;
    // Every byte a literal of at most 15 bits, plus the headers of the
    // blocks (under 400 bytes each).
    const std::size_t block = std::size_t(quick_block_rows) * line;
    if (!band.deflated.reserve(2 * size + (size / block + 1) * 512 + 64)) return;
    const auto& lengths_of = length_codes();
    const auto& distances_of = distance_codes();
    std::vector<std::uint32_t> table(std::size_t{1} << hash_bits, UINT32_MAX);
    BlockTokens block_tokens;
    BitWriter bits(band.deflated.data());
    // A code per block of rows: the codes follow the content down the band.
    for (std::size_t begin = 0; begin < size; begin += block) {
        const std::size_t end = std::min(size, begin + block);
        block_tokens.clear();
        band_tokens(data, begin, end, table, block_tokens);
        auto& counts = block_tokens.counts;
        counts[end_of_block] = 1;
        std::array<std::uint8_t, literal_symbols> lengths{};
        huffman_lengths(counts, max_code_bits, lengths.data());
        std::array<std::uint16_t, literal_symbols> codes{};
        canonical_codes(lengths.data(), literal_symbols, codes.data());
        unsigned hlit = literal_symbols;
        while (hlit > 257 && lengths[hlit - 1] == 0) --hlit;
        std::array<std::uint8_t, distance_symbols> distance_lengths{};
        huffman_lengths(block_tokens.distance_counts, max_code_bits, distance_lengths.data());
        std::array<std::uint16_t, distance_symbols> distance_bits{};
        canonical_codes(distance_lengths.data(), distance_symbols, distance_bits.data());
        unsigned hdist = distance_symbols;
        while (hdist > 1 && distance_lengths[hdist - 1] == 0) --hdist;
        // A literal's code and its length in one word.
        std::array<std::uint32_t, 256> literal{};
        for (unsigned b = 0; b < 256; ++b) literal[b] = codes[b] | std::uint32_t(lengths[b]) << 16;

        bits.put(final_band && end == size ? 1 : 0, 1);
        bits.put(2, 2);  // dynamic Huffman codes
        write_dynamic_header(bits, lengths.data(), hlit, distance_lengths.data(), hdist);
        const std::uint8_t* at = data + begin;
        for (std::uint32_t t : block_tokens.tokens) {
            if (t < 0x80000000u) {
                // Three literals of at most 15 bits between stores.
                const std::uint8_t* const run_end = at + t;
                for (; at + 3 <= run_end; at += 3) {
                    const std::uint32_t a = literal[at[0]], b = literal[at[1]], c = literal[at[2]];
                    bits.add(a & 0xffff, a >> 16);
                    bits.add(b & 0xffff, b >> 16);
                    bits.add(c & 0xffff, c >> 16);
                    bits.flush();
                }
                for (; at < run_end; ++at) bits.put(literal[*at] & 0xffff, literal[*at] >> 16);
                continue;
            }
            const std::size_t length = (t >> 15) & 0x1ff;
            const LengthCode& l = lengths_of[length];
            const DistanceCode& d = distances_of[(t & 0x7fff) + 1];
            // At most 15 + 5 + 15 + 13 bits: one store.
            const unsigned code_bits = lengths[l.symbol];
            bits.add(std::uint64_t(codes[l.symbol]) | (std::uint64_t(l.extra) << code_bits),
                     code_bits + l.extra_bits);
            const unsigned dist_bits = distance_lengths[d.symbol];
            bits.add(std::uint64_t(distance_bits[d.symbol]) | (std::uint64_t(d.extra) << dist_bits),
                     dist_bits + d.extra_bits);
            bits.flush();
            at += length;
        }
        bits.put(codes[end_of_block], lengths[end_of_block]);
    }
    if (!final_band) {
        bits.put(0, 3);  // an empty stored block: the byte boundary of a sync flush
        std::uint8_t* end = bits.finish();
        const std::uint8_t empty[4] = {0x00, 0x00, 0xff, 0xff};
        std::memcpy(end, empty, 4);
        end += 4;
        band.deflated_size = std::size_t(end - band.deflated.data());
    } else {
        band.deflated_size = std::size_t(bits.finish() - band.deflated.data());
    }
    band.deflated.wrote(band.deflated_size);
    band.adler = std::uint32_t(libdeflate_adler32(1, data, size));
    band.ok = true;
}

}  // namespace

Result<std::vector<std::uint8_t>> png_encode_quick(const ImageView& image,
                                                   const PngOptions& options,
                                                   std::size_t pixel_bytes, bool* opaque) {
    // deflate, 32 KiB window, the fastest level
    return encode_in_bands(image, options, pixel_bytes, {0x78, 0x01}, BandReach::own_band,
                           quick_deflate_band, opaque);
}

}  // namespace quillex::image::detail
