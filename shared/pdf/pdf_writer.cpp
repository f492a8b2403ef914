/*
 * Writes a PDF front to back to a file descriptor, turning page images into image objects, page
 * objects and, at the end, fonts, stamps and the cross-reference table. A page handed in is
 * prepared (read, decoded, recognised, perhaps encoded), on a thread of its own when reading
 * ahead, and then laid out strictly in hand-in order on the calling thread. Layout gathers images
 * into a run, cuts the run into pages and writes each finished page at once, so little more than
 * the undecided rows stays in memory. Objects that depend on all pages get their ids early and
 * their contents in the finishing step, which must come last.
 */
#include "shared/pdf/pdf_writer.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "shared/digest/sha256.hpp"
#include "shared/image/band_threads.hpp"
#include "shared/image/limits.hpp"
#include "shared/pdf/pdf_stamps.hpp"
#include "shared/text/text.hpp"

namespace quillex::pdf {

// The names match the enumerators. The last case leaves the switch instead of returning, so the
// function returns on every path and needs no default, which would silence the compiler's warning
// about an enumerator without a case.
std::string_view pdf_warning_name(PdfWarning warning) {
    switch (warning) {
        case PdfWarning::headerUnsupported:
            return "headerUnsupported";
        case PdfWarning::footerUnsupported:
            return "footerUnsupported";
        case PdfWarning::watermarkUnsupported:
            return "watermarkUnsupported";
        case PdfWarning::ocrUnavailable:
            return "ocrUnavailable";
        case PdfWarning::ocrFailed:
            return "ocrFailed";
        case PdfWarning::layerEntriesDropped:
            break;
    }
    return "layerEntriesDropped";
}

using Error = PdfWriteError;
using Kind = PdfWriteError::Kind;
template <class T = void>
using Result = std::expected<T, Error>;

namespace {

using text::is_white_space;
using text::next_code_point;

// Output gathers up to this size before it goes to the descriptor; a single piece larger than this
// is written directly.
constexpr std::size_t kBufferSize = 1'048'576;
// Points per millimetre, 72 / 25.4: an A4 width of 210 mm becomes about 595.28 points.
constexpr double kMmToPt = 2.834645669291339;
// Counts pages of the PDF, not images handed in: one tall image can make many pages, and several
// images can share one.
constexpr std::uint32_t kMaxPages = 50'000;
constexpr std::string_view kImageLimits =
    "Images must fit within 32,768 pixels per side and 64 megapixels.";

// An error caused by the page's own data. It carries no page number; lay_out turns this kind into
// BadPage with the index of the page it was working on.
Error input_error(std::string message) { return Error{Kind::Input, std::move(message)}; }
Error io_error(platform::IoError io) {
    Error e{Kind::Io};
    e.io = std::move(io);
    return e;
}

// Needed where a row count is added to rows_per_page, which may itself be the largest 64-bit
// value; a wrapped sum would look like a page that is already full.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}
std::uint64_t saturating_u64(double v) {
    // Written as a negated comparison so that NaN gives 0 too.
    if (!(v > 0)) return 0;
    // The constant rounds to 2^64 as a double. Converting a value that large to a 64-bit integer
    // is undefined, so it is caught here.
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

bool within_image_limits(std::uint64_t w, std::uint64_t h) {
    // The sides are tested before the product, so the multiplication stays far from overflow:
    // 32768 * 1953 passes, 32768 * 1954 exceeds the pixel limit.
    return w >= 1 && w <= 32768 && h >= 1 && h <= 32768 && w * h <= 64'000'000;
}

// Compresses into one zlib stream, fed in pieces.
class Deflater {
  public:
    explicit Deflater(int level) { ok_ = deflateInit(&z_, level) == Z_OK; }
    ~Deflater() { deflateEnd(&z_); }
    // zlib's state is owned through z_ and released in the destructor, so a copy would release it
    // twice.
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    // The data goes to zlib in pieces of at most 64 KiB; without a flush
    // between them, how the input is cut does not change what zlib writes.
    void feed(std::string_view data, bool last = false) {
        constexpr std::size_t kPiece = 65536;
        std::array<char, 65536> chunk;
        // The body runs once even for empty data, so a last feed with nothing in it still ends the
        // stream; flate_rows relies on this when its buffer has just been emptied.
        do {
            const std::size_t piece = std::min(data.size(), kPiece);
            // Only the final piece of the last feed may finish the stream. With 100,000 bytes the
            // first 65,536 go in without a flush and the other 34,464 with Z_FINISH.
            const bool final = last && piece == data.size();
            z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
            z_.avail_in = static_cast<uInt>(piece);
            const int flush = final ? Z_FINISH : Z_NO_FLUSH;
            // A completely filled output chunk means zlib may hold more, so it is called again
            // with the same flush until it leaves room in the chunk.
            do {
                z_.next_out = reinterpret_cast<Bytef*>(chunk.data());
                z_.avail_out = chunk.size();
                deflate(&z_, flush);
                out_.append(chunk.data(), chunk.size() - z_.avail_out);
            } while (z_.avail_out == 0 || z_.avail_in > 0);
            data.remove_prefix(piece);
        } while (!data.empty());
    }
    // Hands over what has been compressed so far. It is a complete zlib stream only after a feed
    // marked last.
    std::string take() { return std::move(out_); }

  private:
    // Zeroed because deflateInit reads the allocator fields; null ones select zlib's own
    // allocators.
    z_stream z_{};
    bool ok_ = false;
    std::string out_;
};

std::string deflate_bytes(std::string_view data, int level) {
    Deflater d(level);
    d.feed(data, true);
    return d.take();
}

// Whether every pixel of the RGBA row has alpha 255; eight bytes at a time.
bool row_is_opaque(const std::uint8_t* p, std::uint32_t width) {
    // Selects bytes 3 and 7 of a little-endian load, the alpha bytes of two neighbouring RGBA
    // pixels.
    constexpr std::uint64_t alpha = 0xFF000000FF000000ull;
    std::uint32_t x = 0;
    for (; x + 2 <= width; x += 2) {
        std::uint64_t two;
        std::memcpy(&two, p + 4 * x, 8);
        if ((two & alpha) != alpha) return false;
    }
    // The loop handles pairs, so an odd width leaves one pixel: for width 3 it stops at x = 2 and
    // the alpha at byte 11 is tested here.
    return x == width || p[4 * x + 3] == 255;
}

// PNG's "Up" filter of a line against the one above, sixteen bytes at a
// time.
void up_filter(const std::uint8_t* line, const std::uint8_t* above, std::uint8_t* out,
               std::size_t size) {
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    std::size_t k = 0;
    for (; k + 16 <= size; k += 16) {
        Bytes a, b;
        // Copied rather than read through a cast pointer, because the rows need not be aligned to
        // sixteen bytes.
        std::memcpy(&a, line + k, 16);
        std::memcpy(&b, above + k, 16);
        // Each byte wraps modulo 256 on its own, as the PNG filter requires: 5 below 10 gives 251,
        // and the reader's addition wraps back to 5.
        const Bytes d = a - b;
        std::memcpy(out + k, &d, 16);
    }
    // The bytes left after the last full sixteen: for a line of 100 bytes, the final 4.
    for (; k < size; ++k) out[k] = static_cast<std::uint8_t>(line[k] - above[k]);
}

// One RGBA row as RGB over the background: a pixel keeps its colour when
// opaque and is blended by its alpha otherwise.
void flatten_row(const std::uint8_t* p, std::uint32_t w, const std::array<std::uint8_t, 3>& bg,
                 std::uint8_t* out) {
    // Screenshots are opaque: their rows are copied without blending, each
    // pixel as one 4-byte store whose fourth byte the next overwrites (the
    // last pixel on its own, inside the line).
    if (row_is_opaque(p, w)) {
        std::uint32_t x = 0;
        for (; x + 1 < w; ++x, p += 4, out += 3) std::memcpy(out, p, 4);
        std::memcpy(out, p, 3);
        return;
    }
    for (std::uint32_t x = 0; x < w; ++x, p += 4, out += 3) {
        const unsigned a = p[3];
        // Integer blend in which the 127 rounds to the nearest value: black at alpha 128 over
        // white gives (0 + 127 * 255 + 127) / 255 = 127.
        for (int c = 0; c < 3; ++c)
            out[c] = a == 255
                         ? p[c]
                         : static_cast<std::uint8_t>((p[c] * a + (255 - a) * bg[c] + 127) / 255);
    }
}

// The rows of an image object for rows first .. end of an image `height`
// rows tall: those and one more (row end, or the last row once more), which
// lies under the next strip or the page's clip so that no hairline shows
// between strips. None when one of them lies past `size` bytes of pixels,
// `stride` bytes a row.
std::optional<std::vector<std::uint64_t>> strip_rows(std::size_t size, std::size_t stride,
                                                     std::uint32_t width, std::uint32_t height,
                                                     std::uint64_t first, std::uint64_t end) {
    // The row below the strip, or the image's last row repeated at its bottom. For a height of 10,
    // rows 0 to 5 (end excluded) give 0, 1, 2, 3, 4, 5, while rows 5 to 10 give 5, 6, 7, 8, 9, 9.
    const std::uint64_t extra = end < height ? end : std::uint64_t(height) - 1;
    // One more than the rows asked for; an empty range still yields a single row, since an image
    // object cannot have a height of 0.
    const std::uint64_t n = end > first ? end - first + 1 : 1;
    std::vector<std::uint64_t> rows;
    rows.reserve(n);
    for (std::uint64_t r = first; r < end; ++r) rows.push_back(r);
    if (rows.size() < n) rows.push_back(end > first ? extra : first);
    // Tests the bytes of the pixels and not the whole stride, so a last row without its padding is
    // accepted.
    for (std::uint64_t r : rows)
        if (r * stride + 4 * std::uint64_t(width) > size) return std::nullopt;
    return rows;
}

// The rows flattened, each filtered "Up" against the one above (zeros
// above the first), as one zlib stream at level 1.
std::string flate_rows(const std::uint8_t* rgba, std::size_t stride, std::uint32_t w,
                       const std::vector<std::uint64_t>& rows,
                       const std::array<std::uint8_t, 3>& bg) {
    Deflater deflater(1);
    // Filtered rows are written in place into a buffer of whole rows (at
    // most 64 KiB unless one row is longer), which goes to the compressor
    // in one feed.
    const std::size_t line_bytes = std::size_t(w) * 3;
    // Each row takes one filter byte more than its pixels. At width 1920 that is 5761 bytes and 11
    // rows fit in 64 KiB; at width 32768 the division gives 0 and the maximum keeps one row per
    // feed.
    const std::size_t rows_per_feed =
        std::max<std::size_t>(1, (std::size_t(1) << 16) / (line_bytes + 1));
    std::vector<std::uint8_t> buffer(std::min<std::size_t>(rows.size(), rows_per_feed) *
                                     (line_bytes + 1));
    // With zeros above it, the first row is stored unchanged by the filter.
    std::vector<std::uint8_t> above(line_bytes, 0), line(line_bytes);
    std::size_t used = 0;
    const auto pending = [&] {
        return std::string_view(reinterpret_cast<const char*>(buffer.data()), used);
    };
    for (std::uint64_t r : rows) {
        flatten_row(rgba + r * stride, w, bg, line.data());
        buffer[used] = 2;  // PNG "Up"
        up_filter(line.data(), above.data(), buffer.data() + used + 1, line_bytes);
        // The filter works on unfiltered neighbours, so the flattened line itself becomes the one
        // above for the next round; the old buffer is simply overwritten.
        std::swap(above, line);
        used += line_bytes + 1;
        // The buffer holds a whole number of rows, so it is filled exactly and never in the middle
        // of one.
        if (used == buffer.size()) {
            deflater.feed(pending());
            used = 0;
        }
    }
    // Sends the rows still waiting and ends the stream. The view is empty when the row count is a
    // multiple of the rows per feed, and the call is needed even then.
    deflater.feed(pending(), true);
    return deflater.take();
}

// Tightly packed RGBA; the buffer may be shorter than the size promises.
struct Raster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> px;
    // Must hold before row() is read: pixels handed in as RGBA are not checked against their
    // promised size when they are accepted.
    bool row_ok(std::uint64_t row) const {
        return (row + 1) * 4 * std::uint64_t(width) <= px.size();
    }
    const std::uint8_t* row(std::uint64_t r) const { return px.data() + r * 4 * width; }
};

// Takes the image by value so that pixels without padding are moved and not copied. Otherwise each
// row is copied without its padding, since the rest of the writer assumes a stride of four bytes
// per pixel.
Raster packed(image::Image img) {
    Raster r{img.width, img.height, {}};
    const std::size_t row_bytes = std::size_t(img.width) * 4;
    if (img.stride == row_bytes) {
        r.px = std::move(img.pixels);
    } else {
        r.px.resize(row_bytes * img.height);
        for (std::uint32_t y = 0; y < img.height; ++y)
            std::memcpy(r.px.data() + y * row_bytes, img.row(y), row_bytes);
    }
    return r;
}

// A page image: RGBA, or JPEG data kept for pass-through.
// An image XObject's dictionary entries and data, and its rows.
struct EncodedStrip {
    std::string dict;
    std::string data;
    // Rows in the image object, including the extra one that strip_rows adds, so usually one more
    // than the strip shows.
    std::uint64_t rows = 0;
};

// Holds either JPEG bytes, with `jpeg` set and `rgba` empty, or pixels in `rgba`; decode_page_jpeg
// moves from the first state to the second. Width and height are valid in both.
struct Resolved {
    bool jpeg = false;
    std::vector<std::uint8_t> jpeg_bytes;
    bool grey = false;
    Raster rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The whole of `rgba` as one strip, encoded ahead of the layout.
    std::optional<EncodedStrip> whole;
};

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

constexpr image::Format jpeg_only[] = {image::Format::Jpeg};

// Decodes a pass-through candidate in place, turned upright by its EXIF
// orientation; RGBA is left alone.
Result<> decode_page_jpeg(Resolved& image) {
    // Makes the call harmless when repeated, so each place that needs pixels may ask for them
    // without knowing whether another already did.
    if (!image.jpeg) return {};
    auto decoded = image::decode_checked(image.jpeg_bytes, jpeg_only);
    if (!decoded) return std::unexpected(input_error(decoded.error().message));
    if (decoded->image.width == 0 || decoded->image.height == 0)
        return std::unexpected(input_error("The JPEG could not be decoded."));
    image.rgba = packed(std::move(decoded->image));
    // The size is taken again from the decoded image, because turning it upright can swap width
    // and height.
    image.width = image.rgba.width;
    image.height = image.rgba.height;
    image.jpeg = false;
    // Frees the compressed bytes now that the pixels stand for them; clearing alone would keep the
    // capacity.
    image.jpeg_bytes.clear();
    image.jpeg_bytes.shrink_to_fit();
    return {};
}

// Turns the three forms of input into one. Files and RGBA become pixels; JPEG data stays
// compressed when a PDF can show it unchanged. Errors are plain texts, which lay_out later pairs
// with the page's index.
std::expected<Resolved, std::string> resolve_page_image(PageImage&& input) {
    Resolved out;
    if (auto* path = std::get_if<std::filesystem::path>(&input)) {
        auto read = image::read_image_input_file(*path);
        if (!read) return std::unexpected(read.error());
        out.rgba = packed(std::move(*read));
    } else if (auto* rgba = std::get_if<RgbaPixels>(&input)) {
        // Only the promised size is checked here. A pixel buffer that is too short is found when
        // its rows are encoded and then fails the page.
        if (!within_image_limits(rgba->width, rgba->height))
            return std::unexpected(std::string(kImageLimits));
        out.rgba = Raster{rgba->width, rgba->height, std::move(rgba->pixels)};
    } else {
        auto& jpeg = std::get<JpegData>(input);
        const auto frame = probe_jpeg_header(as_text(jpeg.bytes));
        if (!frame) return std::unexpected(std::string("This is not a JPEG image."));
        if (!within_image_limits(frame->width, frame->height))
            return std::unexpected(std::string(kImageLimits));
        out.jpeg = true;
        out.jpeg_bytes = std::move(jpeg.bytes);
        out.width = frame->width;
        out.height = frame->height;
        out.grey = frame->components == 1;
        const auto info = image::read_image_info(out.jpeg_bytes, image::Format::Jpeg);
        // What may be copied unchanged: the dictionary written for it says 8 bits and grey or RGB,
        // so other depths and component counts must be decoded. An orientation other than 1 must
        // be too, since the image is placed in the PDF without regard to its EXIF data.
        const bool pass = frame->precision == 8 &&
                          (frame->components == 1 || frame->components == 3) && info &&
                          info->orientation == 1;
        if (!pass) {
            if (auto decoded = decode_page_jpeg(out); !decoded)
                return std::unexpected(decoded.error().message);
        } else if (auto whole = jpeg.verified ? image::Result<image::ImageInfo>(*info)
                                              : image::verify_jpeg(out.jpeg_bytes);
                   !whole) {
            // Passed through, the bytes are copied undecoded: data cut off
            // before its end would be a broken image in the PDF, so it is
            // refused as the decoder refuses it.
            return std::unexpected(whole.error().message);
        }
        // Leaves before the assignments below, which would replace the size of an undecoded JPEG
        // with the 0 by 0 of its empty raster.
        return out;
    }
    out.width = out.rgba.width;
    out.height = out.rgba.height;
    return out;
}

struct Strip {
    // A row of the run, not of the image or the page; `count` includes the extra row, and `id` is
    // the image object already written.
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    std::uint32_t id = 0;
};

// A run: one or more images of equal width stacked into a single column, with its rows numbered
// from 0 through all of them. Spans, links, strips and breaks use these row numbers, and pages are
// cut from the top of the column as it grows.
struct PendingPage {
    bool fit = false;
    double scale = 1;
    bool height_limited = false;
    double page_height = 0;
    double page_width = 0;
    // At least 1, so that each cut moves forward. Not used by a run with `fit` set, which puts all
    // its rows on one page.
    std::uint64_t rows_per_page = 1;
    double margin = 0, header_band = 0, footer_band = 0;
    // How many rows above the latest possible break choose_break may search; 0 unless `smart` is
    // set.
    std::uint64_t smart_window = 0;
    bool smart = false;
    std::uint32_t image_width = 0;
    std::vector<Strip> strips;
    // One value per row from activity_base on, kept only for smart runs: 0 for a row of one shade,
    // more for a busier one.
    std::vector<std::uint8_t> activity;
    std::vector<TextSpan> spans;
    std::vector<LinkRect> links;
    // Pixels of rows whose image objects are not written yet, beginning at run row tail_start.
    // They must be copied because the image they came from is released after its layout.
    std::optional<Raster> tail;
    std::uint64_t tail_start = 0;
    std::size_t stamp_values_index = 0;
    // emitted_rows <= written_rows <= total_rows holds between images: rows on finished pages,
    // rows already in image objects, and rows received. Only smart runs let the last two differ,
    // and those rows are in `tail`.
    std::uint64_t total_rows = 0, emitted_rows = 0, written_rows = 0, activity_base = 0;
    std::uint32_t group = 0;
    bool may_split = false;
};

// What finish needs to draw a page's stamps. They are drawn that late because they can show the
// total number of pages.
struct PagePlacement {
    double page_width = 0, page_height = 0, scale = 0, image_x = 0, image_top = 0;
    double margin = 0, header_band = 0, footer_band = 0;
    std::size_t stamp_values_index = 0;
    // overlay_id is 0 for a page without stamps, which no real object has as its id.
    std::uint32_t image_width = 0, rows = 0, overlay_id = 0;
};

// Cleaned texts of one run, shared by its pages through stamp_values_index. An empty one makes
// finish use the document's value.
struct PageStampValues {
    std::string title;
    std::string url;
};

// The current image of an add-page call with the run rows it occupies.
struct Current {
    Resolved* image = nullptr;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

std::uint8_t luminance(unsigned r, unsigned g, unsigned b) {
    // The weights add up to 1000 and the 500 rounds, so white stays exactly 255.
    return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// A page between its hand-in and its layout: its image read, decoded and
// recognised, on a thread of its own when the writer reads ahead.
struct PreparedPage {
    // `none` means recognition was not wanted, `failed` that it was wanted and gave nothing;
    // lay_out warns only in the second case.
    enum class Ocr : std::uint8_t { none, failed, done };
    std::uint32_t index = 0;
    PdfPageInput page;  // its image moved into `image`
    std::expected<Resolved, std::string> image;
    Ocr ocr = Ocr::none;
    std::vector<TextSpan> ocr_spans;
    // The estimate added to ahead_bytes_, kept so that exactly the same amount is subtracted
    // later, whatever size the image turns out to have.
    std::uint64_t expected_bytes = 0;
    std::thread thread;
    std::exception_ptr thrown;  // on the thread, rethrown where it is laid out

    PreparedPage() = default;
    // The thread works through a pointer to this object, so it must stay where it is; the writer
    // passes it on by unique_ptr.
    PreparedPage(const PreparedPage&) = delete;
    PreparedPage& operator=(const PreparedPage&) = delete;
    ~PreparedPage() {
        // Destroying a std::thread that is still joinable ends the program. This also covers a
        // writer that is dropped with pages in its queue.
        if (thread.joinable()) thread.join();
    }
};

// The decoded pixels a page is expected to take, when that can be told
// without decoding it.
std::optional<std::uint64_t> known_pixel_bytes(const PageImage& image) {
    if (const auto* rgba = std::get_if<RgbaPixels>(&image))
        return std::uint64_t(rgba->width) * rgba->height * 4;
    if (const auto* jpeg = std::get_if<JpegData>(&image)) {
        if (const auto frame = probe_jpeg_header(as_text(jpeg->bytes)))
            return std::uint64_t(frame->width) * frame->height * 4;
    }
    // A file path: its size is unknown until the file is read, and the caller uses an estimate.
    return std::nullopt;
}

}  // namespace

class PdfWriter {
  public:
    PdfWriter(const PdfOptions& options, const PdfDocumentInfo& info, int fd,
              OcrRecognizer recognizer)
        : options_(options), info_(info), fd_(fd), recognizer_(std::move(recognizer)) {
        buffer_.reserve(kBufferSize);
        static constexpr char kHeader[] = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        // The four bytes above 127 in the second line mark the file as binary. The length is 9 + 6
        // = 15, and position_ must agree because the header does not pass through write_raw.
        buffer_.append(kHeader, 15);
        position_ = 15;
        // Reserved first, since each page object names this one as its parent; finish writes it
        // when the list of pages is complete.
        pages_tree_id_ = allocate_object_id();
        if (options_.watermark) watermark_gstate_id_ = allocate_object_id();
        const Rgb bg = parse_rgb(options_.background);
        for (int i = 0; i < 3; ++i) {
            const float v = i == 0 ? bg.r : i == 1 ? bg.g : bg.b;
            background_[i] =
                static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
        }
    }

    Result<> add_page(PdfPageInput page);
    Result<> settle();
    Result<PdfWriteSummary> finish();
    // Fewer than two threads means no reading ahead. Call it before the first page: prepare reads
    // ahead_threads_ on its threads without a lock.
    void read_ahead(unsigned threads) {
        ahead_threads_ = std::min(threads, image::detail::band_thread_limit());
    }

  private:
    // Output -----------------------------------------------------------
    std::uint32_t allocate_object_id() {
        if (object_offsets_.size() >= 2'147'483'647u) {
            std::fputs("indirect reference out of valid range\n", stderr);
            std::abort();
        }
        // Ids are index + 1, because object 0 heads the free list. The offset stays 0 until
        // mark_offset, so an id can be referred to long before its object is written; one that is
        // never written is listed as free.
        object_offsets_.push_back(0);
        return static_cast<std::uint32_t>(object_offsets_.size());
    }
    Result<> flush_buffer() {
        if (buffer_.empty()) return {};
        auto written = platform::write_all(fd_, buffer_);
        // Cleared before the result is looked at, so bytes of a failed write are not sent again by
        // a later flush.
        buffer_.clear();
        if (!written) return std::unexpected(io_error(written.error()));
        return {};
    }
    // All output after the header comes through here, in file order. Room is made by flushing
    // first, so a piece too large for the buffer can go straight to the descriptor without
    // overtaking earlier bytes.
    Result<> write_raw(std::string_view bytes) {
        if (buffer_.size() + bytes.size() > kBufferSize) {
            if (auto f = flush_buffer(); !f) return f;
        }
        if (bytes.size() > kBufferSize) {
            if (auto w = platform::write_all(fd_, bytes); !w)
                return std::unexpected(io_error(w.error()));
        } else {
            buffer_.append(bytes);
        }
        // Counts bytes accepted and not bytes flushed, which makes it the file offset of whatever
        // is written next.
        position_ += bytes.size();
        return {};
    }
    // Has to be called right before the first byte of the object, or the cross-reference table
    // points to the wrong place.
    void mark_offset(std::uint32_t id) {
        if (id >= 1 && id <= object_offsets_.size()) object_offsets_[id - 1] = position_;
    }
    Result<> write_object(std::uint32_t id, std::string_view body) {
        mark_offset(id);
        return write_raw(fmt::format("{} 0 obj\n{}\nendobj\n\n", id, body));
    }
    Result<> write_stream_object(std::uint32_t id, std::string_view dict_text,
                                 std::string_view data) {
        mark_offset(id);
        // `dict_text` brings its own leading space. The length covers the data alone; the newline
        // before `endstream` is not part of it.
        if (auto w = write_raw(
                fmt::format("{} 0 obj\n<<{} /Length {}>>\nstream\n", id, dict_text, data.size()));
            !w)
            return w;
        if (auto w = write_raw(data); !w) return w;
        return write_raw("\nendstream\nendobj\n\n");
    }
    Result<> write_deflated_stream_object(std::uint32_t id, std::string_view data,
                                          std::string_view extra = {}) {
        return write_stream_object(id, fmt::format(" /Filter /FlateDecode{}", extra),
                                   deflate_bytes(data, 6));
    }

    void warn(PdfWarning w) {
        // One entry per kind with a count, in the order in which the kinds first appeared.
        for (auto& [count, kind] : warnings_)
            if (kind == w) {
                ++count;
                return;
            }
        warnings_.push_back({1, w});
    }

    // Pages ------------------------------------------------------------
    void prepare(PreparedPage& page) const;
    void recognise(PreparedPage& page) const;
    Result<> lay_out(PreparedPage& prepared);
    Result<> lay_out_oldest();
    PendingPage new_run(const PdfPageInput& page, std::uint32_t w) const;
    Result<> flush_pending_page();
    Result<> write_page_strips(PendingPage& run, const Current* current, std::uint64_t first,
                               std::uint64_t end);
    Result<std::pair<std::uint32_t, std::uint64_t>> write_image_strip(const Raster& rgba,
                                                                      std::uint64_t first,
                                                                      std::uint64_t end);
    Result<std::pair<std::uint32_t, std::uint64_t>> write_encoded_strip(const EncodedStrip& strip);
    Result<EncodedStrip> encode_image_strip(const Raster& rgba, std::uint64_t first,
                                            std::uint64_t end) const;
    Result<> write_page_object(PendingPage& run, std::uint64_t end_row);
    std::string invisible_text(PendingPage& run, std::uint64_t s, std::uint64_t e, double image_x,
                               double image_top, double scale, bool& wrote);
    std::uint64_t choose_break(const PendingPage& run) const;
    void append_activity(PendingPage& run, const Raster& rgba) const;
    Result<> write_text_layer_font();

    // Options and document info are held by reference and read until finish, so the caller must
    // keep both alive as long as the writer.
    const PdfOptions& options_;
    const PdfDocumentInfo& info_;
    int fd_;
    OcrRecognizer recognizer_;
    std::string buffer_;
    std::uint64_t position_ = 0;
    std::vector<std::uint64_t> object_offsets_;
    std::optional<PendingPage> pending_;
    std::vector<std::uint32_t> page_ids_;
    std::vector<PagePlacement> placements_;
    std::vector<PageStampValues> stamp_values_;
    // The glyph id of a character is its index here plus 1; glyph_ids_ is the reverse lookup. Both
    // are shared by all pages, so one font serves the whole document.
    std::vector<char32_t> glyph_chars_;
    std::unordered_map<char32_t, std::uint16_t> glyph_ids_;
    std::vector<std::pair<std::uint32_t, PdfWarning>> warnings_;
    std::uint32_t pages_tree_id_ = 0;
    // This and font_resources_id_ stay 0 until a page first needs them, which is how finish knows
    // whether to write them.
    std::uint32_t text_font_id_ = 0;
    std::uint32_t font_resources_id_ = 0;
    std::uint32_t watermark_gstate_id_ = 0;
    std::uint32_t page_counter_ = 0;
    std::array<std::uint8_t, 3> background_{};
    // Reading ahead: pages handed in and not laid out yet, oldest first, and
    // the pixels they are expected to take. Last, so that the threads still
    // preparing pages end before the members they read.
    unsigned ahead_threads_ = 0;
    // Bytes of the largest page laid out so far, the estimate for pages whose size cannot be told
    // in advance.
    std::uint64_t largest_page_bytes_ = 0;
    std::uint64_t ahead_bytes_ = 0;
    std::deque<std::unique_ptr<PreparedPage>> ahead_;
};

PendingPage PdfWriter::new_run(const PdfPageInput& page, std::uint32_t w) const {
    PendingPage run;
    // Avoids a division by zero for an image without width.
    const double w1 = std::max<double>(w, 1);
    const PdfOptions& o = options_;
    // A negative margin counts as 0, and so does one that is not finite. 10 mm gives about 28.35
    // points.
    const double m = std::isfinite(o.margin_mm) ? std::max(o.margin_mm, 0.0) * kMmToPt : 0;
    const auto band = [](const std::optional<PdfStamp>& s) {
        if (!s) return 0.0;
        // A header or footer reserves twice its type size in height, or 18 points when the size is
        // not a finite number.
        return std::isfinite(s->size_pt) ? 2 * std::max(s->size_pt, 0.0) : 18.0;
    };
    run.margin = m;
    run.header_band = band(o.header);
    run.footer_band = band(o.footer);
    // Height that the image cannot use: both margins and both bands.
    const double r = 2 * m + run.header_band + run.footer_band;
    const bool landscape = o.orientation == PdfOrientation::landscape;

    std::optional<std::pair<double, double>> fixed;
    switch (o.page_size.kind) {
        case PdfPageSizeKind::a3:
            fixed = {{841.8897637795277, 1190.5511811023623}};
            break;
        case PdfPageSizeKind::a4:
            fixed = {{595.2755905511812, 841.8897637795277}};
            break;
        case PdfPageSizeKind::a5:
            fixed = {{419.52755905511816, 595.2755905511812}};
            break;
        case PdfPageSizeKind::letter:
            fixed = {{612.0000000000001, 792.0}};
            break;
        case PdfPageSizeKind::legal:
            fixed = {{612.0000000000001, 1008.0000000000001}};
            break;
        case PdfPageSizeKind::custom:
            fixed = {{o.page_size.width_mm * kMmToPt, o.page_size.height_mm * kMmToPt}};
            break;
        default:
            break;
    }
    if (fixed && landscape) std::swap(fixed->first, fixed->second);

    // An image that may not be split is scaled to fit one sheet. The scale is left to
    // write_page_object, because more images can still join the run and change its height.
    if (fixed && !page.may_split) {
        run.fit = true;
        run.page_width = fixed->first;
        run.page_height = fixed->second;
        run.height_limited = true;
    } else if (fixed) {
        run.page_width = fixed->first;
        // The image fills the width between the margins, at least 1 point of it. On A4 without
        // margins, 1000 pixels give a scale of about 0.595 points per pixel.
        run.scale = std::max(run.page_width - 2 * m, 1.0) / w1;
        run.height_limited = o.split != PdfSplit::single;
        run.page_height = fixed->second;
    } else if (o.page_size.kind == PdfPageSizeKind::fit_width) {
        // The width of A4, upright or lying; the height is not fixed and follows the rows on the
        // page.
        run.page_width = landscape ? 841.8897637795277 : 595.2755905511812;
        run.scale = std::max(run.page_width - 2 * m, 1.0) / w1;
    } else {
        double dpi = 96;
        if (page.dpi && std::isfinite(*page.dpi) && *page.dpi > 0)
            dpi = std::clamp(*page.dpi, 1.0, 2400.0);
        // 14,400 points is the customary largest side of a PDF page. At 96 dpi the scale is 0.75,
        // which would make 20,000 pixels 15,000 points wide, so without margins it drops to 0.72.
        const double second = std::max(14400 - 2 * m, 1.0) / w1;
        run.scale = std::isnan(second) ? 72 / dpi : std::min(72 / dpi, second);
        run.page_width = run.scale * w1 + 2 * m;
        if (page.may_split && o.split != PdfSplit::single) {
            // With no paper size given, pages take the proportions of A4: the height is the width
            // times the square root of 2, or divided by it for landscape.
            run.height_limited = true;
            run.page_height = landscape ? std::min(run.page_width * 0.707070707070707, 14400.0)
                                        : std::min(run.page_width * 1.4142857142857144, 14400.0);
        }
    }
    if (!run.fit) {
        const double a =
            run.height_limited ? std::max(run.page_height - r, 1.0) : std::max(14400 - r, 1.0);
        // Even a page without a set height is cut at 14,400 points. For 1000 pixels across A4
        // without margins this gives floor(841.89 / 0.5953) = 1414 rows, and never less than 1.
        run.rows_per_page = std::max<std::uint64_t>(saturating_u64(std::floor(a / run.scale)), 1);
        if (page.may_split && run.height_limited && o.split == PdfSplit::smart) {
            // Searches at most the last quarter of a page: 353 of 1414 rows. The second bound
            // limits the pixels held in the tail to about 16 million for wide images, and the
            // third keeps the window smaller than the page. With 3 rows a page it is 0 and breaks
            // are plain.
            const std::uint64_t window =
                std::min({run.rows_per_page / 4, static_cast<std::uint64_t>(16'000'000 / w1),
                          run.rows_per_page - 1});
            if (window != 0) {
                run.smart = true;
                run.smart_window = window;
            }
        }
    }
    run.image_width = w;
    run.group = page.group;
    run.may_split = page.may_split;
    return run;
}

// Rates each row by half the standard deviation of its luminance. A row of one shade gives 0; one
// that is half black and half white has a deviation of 127.5 and gives 63.
void PdfWriter::append_activity(PendingPage& run, const Raster& rgba) const {
    const unsigned yb = luminance(background_[0], background_[1], background_[2]);
    const std::uint32_t n = rgba.width;
    for (std::uint32_t y = 0; y < rgba.height; ++y) {
        if (!rgba.row_ok(y) || n == 0) {
            // A row that cannot be judged counts as busiest, so that it does not attract a break.
            run.activity.push_back(255);
            continue;
        }
        const std::uint8_t* p = rgba.row(y);
        std::uint64_t sum = 0, sum_sq = 0;
        for (std::uint32_t x = 0; x < n; ++x, p += 4) {
            const unsigned lum = luminance(p[0], p[1], p[2]);
            // Transparent pixels are judged as they will look over the page's background.
            const unsigned v = (lum * p[3] + (255 - p[3]) * yb + 127) / 255;
            sum += v;
            sum_sq += std::uint64_t(v) * v;
        }
        const double mean = static_cast<double>(sum) / n;
        const double variance = static_cast<double>(sum_sq) / n - mean * mean;
        // Rounding can leave the variance slightly below 0, and the square root of that would be
        // NaN.
        run.activity.push_back(
            static_cast<std::uint8_t>(std::min(std::sqrt(std::max(variance, 0.0)) * 0.5, 255.0)));
    }
}

// Returns the first row of the next page. The caller has made sure that the run is longer than
// `limit`; the result lies above emitted_rows and at most at `limit`, so each page takes at least
// one row and fits.
std::uint64_t PdfWriter::choose_break(const PendingPage& run) const {
    const std::uint64_t limit = saturating_add(run.emitted_rows, run.rows_per_page);
    if (!run.smart) return limit;
    // With nothing emitted, 1414 rows a page and a window of 353, the candidates are rows 1061 to
    // 1414.
    const std::uint64_t lower =
        std::max(limit > run.smart_window ? limit - run.smart_window : 0, run.emitted_rows + 1);
    if (lower >= limit) return limit;
    std::vector<bool> forbidden(limit - lower + 1, false);
    for (const TextSpan& span : run.spans) {
        const double y0 = span.y, y1 = span.y + span.h;
        if (!std::isfinite(y0) || !std::isfinite(y1)) continue;
        if (y0 >= static_cast<double>(limit) || y1 <= static_cast<double>(lower)) continue;
        // Marks the breaks that would cut through the span and leaves its edges free: text from
        // 100 to 120 forbids rows 101 to 119, while a break at 100 or 120 only touches it. The
        // clamping keeps the index inside `forbidden`.
        const double from = std::max(std::floor(y0) + 1, static_cast<double>(lower));
        const double to = std::min(std::ceil(y1) - 1, static_cast<double>(limit));
        for (double row = from; row <= to; ++row)
            forbidden[static_cast<std::uint64_t>(row) - lower] = true;
    }
    const auto act = [&](std::uint64_t k) -> int {
        if (k >= run.activity_base && k < run.activity_base + run.activity.size())
            return run.activity[k - run.activity_base];
        // No value is known for this row; the score below treats it as 255.
        return -1;
    };
    std::uint64_t best = limit;
    std::pair<bool, int> best_key{true, 256};
    for (std::uint64_t row = lower; row <= limit; ++row) {
        const int here = act(row);
        const int above = act(row - 1);
        // A break lies between two rows, so it is as bad as the busier of them.
        const int score = here < 0 ? 255 : std::max(above < 0 ? 255 : above, here);
        const std::pair<bool, int> key{forbidden[row - lower], score};
        // Pairs compare the text flag first, so a busy row outside text beats a quiet one inside
        // it. On equal keys the later row wins, which fills the page further; across blank rows
        // the break therefore falls at the last one.
        if (key <= best_key) {
            best_key = key;
            best = row;
        }
    }
    return best;
}

// The rows are those of `rgba`, not of the run. Returns the new object's id and its row count, the
// extra row included.
Result<std::pair<std::uint32_t, std::uint64_t>> PdfWriter::write_image_strip(const Raster& rgba,
                                                                             std::uint64_t first,
                                                                             std::uint64_t end) {
    auto encoded = encode_image_strip(rgba, first, end);
    if (!encoded) return std::unexpected(encoded.error());
    return write_encoded_strip(*encoded);
}

Result<std::pair<std::uint32_t, std::uint64_t>> PdfWriter::write_encoded_strip(
    const EncodedStrip& strip) {
    const std::uint32_t id = allocate_object_id();
    if (auto written = write_stream_object(id, strip.dict, strip.data); !written)
        return std::unexpected(written.error());
    return std::pair{id, strip.rows};
}

// Also called by prepare on several threads at once, so it may read only the options and the
// background and must not allocate ids or write.
Result<EncodedStrip> PdfWriter::encode_image_strip(const Raster& rgba, std::uint64_t first,
                                                   std::uint64_t end) const {
    const std::size_t stride = std::size_t(rgba.width) * 4;
    const auto rows = strip_rows(rgba.px.size(), stride, rgba.width, rgba.height, first, end);
    if (!rows) return std::unexpected(input_error("A page row is out of range."));
    const std::uint64_t n = rows->size();
    const std::uint32_t w = rgba.width;
    std::string dict = fmt::format(
        " /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8",
        w, n);
    std::string data;
    if (options_.jpeg_quality) {
        if (w > 65535 || n > 65535)
            return std::unexpected(input_error(
                "JPEG encoding failed: Maximum supported image dimension is 65500 pixels"));
        image::Image rgb;
        rgb.width = w;
        rgb.height = static_cast<std::uint32_t>(n);
        rgb.stride = std::size_t(w) * 4;
        rgb.pixels.resize(rgb.stride * n);
        std::vector<std::uint8_t> line(std::size_t(w) * 3);
        for (std::uint64_t i = 0; i < n; ++i) {
            flatten_row(rgba.row((*rows)[i]), w, background_, line.data());
            // The encoder takes four bytes a pixel, so the flattened row is spread out again with
            // full alpha.
            std::uint8_t* out = rgb.row(static_cast<std::uint32_t>(i));
            for (std::uint32_t x = 0; x < w; ++x) {
                out[4 * x] = line[3 * x];
                out[4 * x + 1] = line[3 * x + 1];
                out[4 * x + 2] = line[3 * x + 2];
                out[4 * x + 3] = 255;
            }
        }
        // Keeps the quality within 1 to 100, so an option of 0 encodes at 1.
        const int quality = std::clamp<int>(*options_.jpeg_quality, 1, 100);
        auto encoded =
            image::encode_jpeg(image::view_of(rgb), {quality, image::ChromaSubsampling::Yuv420});
        if (!encoded) return std::unexpected(input_error(encoded.error().message));
        data.assign(encoded->begin(), encoded->end());
        dict += " /Filter /DCTDecode";
    } else {
        data = flate_rows(rgba.px.data(), stride, w, *rows, background_);
        // Predictor 15 tells the reader that each row starts with its PNG filter byte, and Columns
        // gives the row length it needs to find them. Both must match what flate_rows writes.
        dict += fmt::format(
            " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 "
            "/Columns {} >>",
            w);
    }
    return EncodedStrip{std::move(dict), std::move(data), n};
}

// Writes image objects for run rows first .. end and notes them as strips of the page in progress.
// Rows may come from the tail, the current image or both; the tail goes first because its rows are
// earlier.
Result<> PdfWriter::write_page_strips(PendingPage& run, const Current* current, std::uint64_t first,
                                      std::uint64_t end) {
    if (run.tail) {
        const std::uint64_t a = std::max(first, run.tail_start);
        const std::uint64_t b = std::min(run.tail_start + run.tail->height, end);
        if (a < b) {
            auto strip = write_image_strip(*run.tail, a - run.tail_start, b - run.tail_start);
            if (!strip) return std::unexpected(strip.error());
            run.strips.push_back({a, strip->second, strip->first});
        }
    }
    if (current) {
        const std::uint64_t c = current->start, d = current->end;
        const std::uint64_t a = std::max(first, c), b = std::min(d, end);
        if (a < b) {
            Resolved& image = *current->image;
            // JPEG bytes can be copied only when the whole image falls into this range. If a page
            // break cuts it, it is decoded and each part is encoded separately.
            if (first <= c && d <= end && image.jpeg) {
                const auto frame = probe_jpeg_header(as_text(image.jpeg_bytes));
                if (!frame) return std::unexpected(input_error("Bad JPEG."));
                const std::uint32_t id = allocate_object_id();
                const std::string dict = fmt::format(
                    " /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /{} "
                    "/BitsPerComponent 8 /Filter /DCTDecode",
                    frame->width, frame->height, image.grey ? "DeviceGray" : "DeviceRGB");
                if (auto w = write_stream_object(id, dict, as_text(image.jpeg_bytes)); !w) return w;
                run.strips.push_back({c, frame->height, id});
            } else {
                if (auto decoded = decode_page_jpeg(image); !decoded) return decoded;
                // The strip encoded ahead covers the full image, so it fits only when nothing is
                // cut off; otherwise it is ignored.
                const bool whole = image.whole && a == c && b == d;
                auto strip = whole ? write_encoded_strip(*image.whole)
                                   : write_image_strip(image.rgba, a - c, b - c);
                if (!strip) return std::unexpected(strip.error());
                run.strips.push_back({a, strip->second, strip->first});
            }
        }
    }
    run.written_rows = end;
    return {};
}

// Writes the spans of one page as text that can be selected but not seen. Spans below the page
// stay in the run for the next one; those used or unusable are removed. `wrote` tells the caller
// that the page needs the text font.
std::string PdfWriter::invisible_text(PendingPage& run, std::uint64_t s, std::uint64_t e,
                                      double image_x, double image_top, double scale, bool& wrote) {
    std::string ops;
    std::vector<TextSpan> later;
    for (TextSpan& span : run.spans) {
        // The centre decides, so a span cut by a page break appears on exactly one page.
        const double c = span.y + span.h / 2;
        if (c >= static_cast<double>(e)) {
            later.push_back(std::move(span));
            continue;
        }
        if (c < static_cast<double>(s)) continue;
        const double x = image_x + span.x * scale;
        // PDF coordinates grow upwards, so this is the lower edge of the box, used as the
        // baseline.
        const double y = image_top - (span.y + span.h - static_cast<double>(s)) * scale;
        const double size = span.h * scale;
        const double box = span.w * scale;
        // Leaves out text whose position or size is not finite or lies outside a sensible range,
        // instead of writing such numbers into the page.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(size) || !std::isfinite(box) ||
            std::abs(x) >= 1e6 || std::abs(y) >= 1e6 || size < 0.01 || box < 0.01 || size >= 100000)
            continue;
        std::string ids;
        std::size_t count = 0;
        for (std::size_t pos = 0; pos < span.text.size();) {
            char32_t ch = next_code_point(span.text, pos);
            if (is_white_space(ch)) ch = U' ';
            if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) continue;
            auto it = glyph_ids_.find(ch);
            if (it == glyph_ids_.end()) {
                // Codes have two bytes and 0 is not given out, which leaves 65,535 characters;
                // further new ones are skipped.
                if (glyph_chars_.size() >= 65535) continue;
                glyph_chars_.push_back(ch);
                // Taken after the push, so the first character gets id 1.
                it = glyph_ids_.emplace(ch, static_cast<std::uint16_t>(glyph_chars_.size())).first;
            }
            // High byte first, as the Identity-H encoding reads its two-byte codes.
            ids.push_back(static_cast<char>(it->second >> 8));
            ids.push_back(static_cast<char>(it->second & 0xFF));
            ++count;
        }
        if (count == 0) continue;
        if (!wrote) ops += "BT\n3 Tr\n";
        wrote = true;
        // Each glyph is half the type size wide, matching the /DW 500 in write_text_layer_font.
        // Four characters at size 10 take 20 points; in a box of 30 they are stretched to 150
        // percent, so that a selection covers the words in the image.
        const double natural = size * static_cast<double>(count) * 500 / 1000;
        const double tz = std::clamp(100 * box / natural, 0.001, 1'000'000.0);
        ops += fmt::format("/T0 {} Tf\n{} Tz\n1 0 0 1 {} {} Tm\n{} Tj\n", pdf_real(size),
                           pdf_real(tz), pdf_real(x), pdf_real(y), pdf_hex(ids));
    }
    run.spans = std::move(later);
    if (wrote) {
        // Back to filled text: the render mode is not saved by BT/ET, and the
        // stamps drawn after this stream must stay visible.
        ops += "0 Tr\nET\n";
        // Only reserved here. The font itself must wait for finish, when all its characters are
        // known.
        if (text_font_id_ == 0) text_font_id_ = allocate_object_id();
    }
    return ops;
}

// Finishes the page that shows run rows emitted_rows to `e`, whose image objects must already be
// in run.strips. Afterwards the run begins at `e`.
Result<> PdfWriter::write_page_object(PendingPage& run, std::uint64_t e) {
    if (page_ids_.size() >= kMaxPages)
        return std::unexpected(Error{
            Kind::TooLarge, fmt::format("The PDF would have more than {} pages.", kMaxPages)});
    const std::uint64_t s = run.emitted_rows;
    // At least 1, since it is a divisor below.
    const std::uint64_t n = e > s ? e - s : 1;
    const double w1 = std::max<double>(run.image_width, 1);
    const double m = run.margin;
    const double r = 2 * m + run.header_band + run.footer_band;
    double W = run.page_width, H = 0, scale = 0, image_x = 0, image_top = 0, dh = 0;
    if (run.fit) {
        H = run.page_height;
        // Takes the smaller of the width's and the height's scale and centres the image. A square
        // of 1000 pixels on A4 without margins gets 0.595 from the width, not 0.842 from the
        // height, with about 123 points free above and below.
        const double second = std::max(H - r, 1.0) / static_cast<double>(n);
        scale = std::max(W - 2 * m, 1.0) / w1;
        if (!std::isnan(second)) scale = std::min(scale, second);
        dh = static_cast<double>(n) * scale;
        image_x = m + (std::max(W - 2 * m, 1.0) - w1 * scale) / 2;
        image_top = H - m - run.header_band - (std::max(H - r, 1.0) - dh) / 2;
    } else {
        scale = run.scale;
        dh = static_cast<double>(n) * scale;
        // A page with a set height keeps it even when the last rows fill only part of it;
        // otherwise the page ends where its rows do.
        H = run.height_limited ? run.page_height : dh + r;
        image_x = m;
        image_top = H - m - run.header_band;
    }
    const double dw = scale * run.image_width;

    const std::uint32_t page_id = allocate_object_id();
    const std::uint32_t content_id = allocate_object_id();

    std::string ops;
    // Paints the whole page in the background colour, since the image need not reach its edges.
    ops += fmt::format("{} {} {} rg\n0 0 {} {} re\nf\n", pdf_real(background_[0] / 255.0),
                       pdf_real(background_[1] / 255.0), pdf_real(background_[2] / 255.0),
                       pdf_real(W), pdf_real(H));
    // Clips to the rows that belong to this page, which hides the extra row below the last strip.
    ops += fmt::format("q\n{} {} {} {} re\nW\nn\n", pdf_real(image_x), pdf_real(image_top - dh),
                       pdf_real(dw), pdf_real(dh));
    std::string xobjects;
    for (std::size_t k = 0; k < run.strips.size(); ++k) {
        const Strip& strip = run.strips[k];
        // The height includes the extra row, so each strip reaches a little below its place and
        // the next one, drawn later, covers it.
        const double hk = scale * static_cast<double>(strip.count);
        const double yk =
            image_top - scale * static_cast<double>(strip.start > s ? strip.start - s : 0) - hk;
        ops += fmt::format("q\n{} 0 0 {} {} {} cm\n/I{} Do\nQ\n", pdf_real(dw), pdf_real(hk),
                           pdf_real(image_x), pdf_real(yk), k);
        xobjects += fmt::format(" /I{} {} 0 R", k, strip.id);
    }
    ops += "Q\n";
    bool wrote_text = false;
    ops += invisible_text(run, s, e, image_x, image_top, scale, wrote_text);

    std::vector<std::uint32_t> annots;
    for (const LinkRect& link : run.links) {
        // Cuts the link to the image's width and to this page's rows. A link across a break
        // therefore gets one annotation on each page it touches.
        const double x0 = std::max(link.x, 0.0);
        const double x1 = std::min(link.x + link.w, static_cast<double>(run.image_width));
        const double y0 = std::max(link.y, static_cast<double>(s));
        const double y1 = std::min(link.y + link.h, static_cast<double>(e));
        if (x0 >= x1 || y0 >= y1) continue;
        const std::uint32_t id = allocate_object_id();
        std::string uri;
        for (unsigned char c : link.uri) {
            // A PDF URI must be ASCII, so other bytes and control characters are percent-encoded:
            // an e with an acute accent in UTF-8 becomes %C3%A9.
            if (c >= 0x80 || c < 0x20 || c == 0x7F)
                uri += fmt::format("%{:02X}", c);
            else
                uri.push_back(static_cast<char>(c));
        }
        const std::string body = fmt::format(
            "<< /Type /Annot /Subtype /Link /Rect [{} {} {} {}] /Border [0 0 0] /A << /Type "
            "/Action /S /URI /URI {} >> >>",
            pdf_real(image_x + x0 * scale),
            pdf_real(image_top - (y1 - static_cast<double>(s)) * scale),
            pdf_real(image_x + x1 * scale),
            pdf_real(image_top - (y0 - static_cast<double>(s)) * scale), pdf_literal(uri));
        if (auto w = write_object(id, body); !w) return w;
        annots.push_back(id);
    }
    // Links that reach below this page are kept for the next one.
    std::erase_if(run.links,
                  [&](const LinkRect& l) { return !(l.y + l.h > static_cast<double>(e)); });

    const bool stamps = options_.header || options_.footer || options_.watermark;
    std::uint32_t overlay_id = 0;
    // The page refers to its stamps now; finish writes them once the page count is known.
    if (stamps) overlay_id = allocate_object_id();
    if ((wrote_text || stamps) && font_resources_id_ == 0)
        font_resources_id_ = allocate_object_id();

    if (!ops.empty() && ops.back() == '\n') ops.pop_back();
    if (auto w = write_deflated_stream_object(content_id, ops); !w) return w;

    std::string dict = fmt::format(
        "<< /Type /Page /Parent {} 0 R /MediaBox [0 0 {} {}] /Resources << /XObject <<{} >>",
        pages_tree_id_, pdf_real(W), pdf_real(H), xobjects);
    if (wrote_text || stamps) dict += fmt::format(" /Font {} 0 R", font_resources_id_);
    if (overlay_id != 0 && watermark_gstate_id_ != 0)
        dict += fmt::format(" /ExtGState << /GW {} 0 R >>", watermark_gstate_id_);
    dict += " >>";
    // The streams are drawn in this order, so stamps lie on top of the image.
    if (overlay_id != 0)
        dict += fmt::format(" /Contents [{} 0 R {} 0 R]", content_id, overlay_id);
    else
        dict += fmt::format(" /Contents {} 0 R", content_id);
    if (!annots.empty()) {
        dict += " /Annots [";
        for (std::size_t i = 0; i < annots.size(); ++i)
            dict += fmt::format("{}{} 0 R", i ? " " : "", annots[i]);
        dict += "]";
    }
    dict += " >>";
    if (auto w = write_object(page_id, dict); !w) return w;

    page_ids_.push_back(page_id);
    placements_.push_back({W, H, scale, image_x, image_top, m, run.header_band, run.footer_band,
                           run.stamp_values_index, run.image_width,
                           static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 4'294'967'295u)),
                           overlay_id});
    run.strips.clear();
    run.emitted_rows = e;
    // Forgets the ratings of rows now on finished pages: with a base of 0, 1000 values and a break
    // at 900, the last 100 remain and the base becomes 900.
    const std::uint64_t drop =
        e < run.activity_base ? 0
                              : std::min<std::uint64_t>(run.activity.size(), e - run.activity_base);
    run.activity.erase(run.activity.begin(),
                       run.activity.begin() + static_cast<std::ptrdiff_t>(drop));
    run.activity_base = e;
    return {};
}

Result<> PdfWriter::flush_pending_page() {
    if (!pending_) return {};
    // Taken out of pending_ before anything can fail, so a run is not written twice.
    PendingPage run = std::move(*pending_);
    pending_.reset();
    // The image of these rows is gone by now, so they come from the tail, which is why no current
    // image is passed.
    if (run.written_rows < run.total_rows) {
        if (auto w = write_page_strips(run, nullptr, run.written_rows, run.total_rows); !w)
            return w;
    }
    // The remaining rows fit on one page, because lay_out has already cut off all full ones. A run
    // without rows writes none.
    if (run.emitted_rows < run.total_rows) return write_page_object(run, run.total_rows);
    return {};
}

// Pixels read ahead at most, about: a page whose size is not known before it
// is decoded counts as the largest page so far, or as kFirstPageGuess.
constexpr std::uint64_t kAheadBudget = 512ull << 20;
constexpr std::uint64_t kFirstPageGuess = 32ull << 20;

Result<> PdfWriter::add_page(PdfPageInput page) {
    auto prepared = std::make_unique<PreparedPage>();
    // Counts each page handed in, including one that fails later, so errors name the caller's
    // page.
    prepared->index = page_counter_++;
    prepared->page = std::move(page);
    if (ahead_threads_ < 2) {
        prepare(*prepared);
        return lay_out(*prepared);
    }
    const std::uint64_t bytes =
        known_pixel_bytes(prepared->page.image)
            .value_or(largest_page_bytes_ ? largest_page_bytes_ : kFirstPageGuess);
    // Makes room by laying out the oldest pages, so an error returned here can belong to an
    // earlier page. A page of 4000 by 3000 pixels counts 48,000,000 bytes, so 11 fit the budget.
    // With an empty queue a page of any size is let in.
    while (!ahead_.empty() &&
           (ahead_.size() >= ahead_threads_ || ahead_bytes_ + bytes > kAheadBudget)) {
        if (auto laid = lay_out_oldest(); !laid) return laid;
    }
    prepared->expected_bytes = bytes;
    try {
        // The pointer stays valid when `prepared` moves into the queue, since only the unique_ptr
        // moves and not the object.
        prepared->thread = std::thread([this, p = prepared.get()] {
            try {
                prepare(*p);
            } catch (...) {
                // An exception that left the thread's function would end the program, so it is
                // kept for lay_out_oldest.
                p->thrown = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        prepare(*prepared);  // no thread to be had: here, then
    }
    ahead_bytes_ += bytes;
    ahead_.push_back(std::move(prepared));
    return {};
}

Result<> PdfWriter::lay_out_oldest() {
    std::unique_ptr<PreparedPage> prepared = std::move(ahead_.front());
    ahead_.pop_front();
    // After the join, everything the thread stored may be read here without a lock.
    if (prepared->thread.joinable()) prepared->thread.join();
    // Comes before the rethrow, so the count stays right when preparing the page threw.
    ahead_bytes_ -= prepared->expected_bytes;
    if (prepared->thrown) std::rethrow_exception(prepared->thrown);
    if (prepared->image)
        largest_page_bytes_ =
            std::max<std::uint64_t>(largest_page_bytes_, std::uint64_t(prepared->image->width) *
                                                             prepared->image->height * 4);
    return lay_out(*prepared);
}

// Waits for the queued pages and lays them out. The last run stays pending, as a later page may
// still join it. An error stops at once and leaves the pages behind it in the queue.
Result<> PdfWriter::settle() {
    while (!ahead_.empty())
        if (auto laid = lay_out_oldest(); !laid) return laid;
    return {};
}

// Reads only the page and what never changes after construction, so that
// several pages can be prepared at once.
void PdfWriter::prepare(PreparedPage& prepared) const {
    // Only the image is moved out; title, layer and flags stay in `page` for recognise and
    // lay_out.
    prepared.image = resolve_page_image(std::move(prepared.page.image));
    if (!prepared.image) return;
    recognise(prepared);
    // Read ahead, a page that is not a strip is most likely written as one
    // image: it is encoded here too, and only used when it is.
    Resolved& image = *prepared.image;
    // A failure here is not reported: `whole` stays empty, and lay_out encodes the rows again and
    // returns the error for the right page.
    if (ahead_threads_ > 1 && !image.jpeg && !prepared.page.may_split && image.height > 0)
        if (auto whole = encode_image_strip(image.rgba, 0, image.height))
            image.whole = std::move(*whole);
}

void PdfWriter::recognise(PreparedPage& prepared) const {
    if (options_.text_layer != PdfTextLayer::ocr || prepared.page.layer) return;
    // Set first, so each early return below counts as a failure; only the end changes it to done.
    prepared.ocr = PreparedPage::Ocr::failed;
    // No engine is one more way for recognition to fail.
    if (!recognizer_) return;
    Resolved& image = *prepared.image;
    // The recogniser needs pixels. This also ends pass-through for the page, whose image is then
    // encoded from those pixels.
    if (auto decoded = decode_page_jpeg(image); !decoded) return;
    image::Image view;
    view.width = image.rgba.width;
    view.height = image.rgba.height;
    view.stride = std::size_t(view.width) * 4;
    // The view promises full rows, so a buffer that is too short is not shown to the recogniser.
    if (image.rgba.px.size() < view.stride * view.height) return;
    // The pixels are lent to the recogniser, which only reads them.
    view.pixels = std::move(image.rgba.px);
    auto lines = recognizer_(view);
    // Given back before the result is checked, because the page needs its pixels even when
    // recognition fails.
    image.rgba.px = std::move(view.pixels);
    if (!lines) return;
    prepared.ocr_spans = ocr_lines_to_text_layer(*lines);
    prepared.ocr = PreparedPage::Ocr::done;
}

// Puts one prepared page into the document and must see the pages in hand-in order. It starts or
// continues a run, filters text and links, then writes every page that the new rows complete.
Result<> PdfWriter::lay_out(PreparedPage& prepared) {
    const std::uint32_t index = prepared.index;
    const auto bad_page = [index](std::string message) {
        return std::unexpected(Error{Kind::BadPage, std::move(message), index});
    };
    if (!prepared.image) return bad_page(prepared.image.error());
    Resolved& image = *prepared.image;
    PdfPageInput& page = prepared.page;
    const std::uint32_t w = image.width, h = image.height;

    // Images share a column only when the page asks for it and group, width and splitting agree;
    // otherwise scale and breaks of the run would not suit them.
    const bool joins = page.continues && pending_ && pending_->group == page.group &&
                       pending_->image_width == w && pending_->may_split == page.may_split;
    if (!joins) {
        if (auto flushed = flush_pending_page(); !flushed) return flushed;
        // Once per run, so title and address of a page that joins are not used.
        stamp_values_.push_back(
            {page.title ? sanitize_pdf_text(*page.title) : std::string(),
             page.url ? sanitize_pdf_url(*page.url).value_or("") : std::string()});
        pending_ = new_run(page, w);
        pending_->stamp_values_index = stamp_values_.size() - 1;
    }
    PendingPage& run = *pending_;

    // The page's text layer and links.
    std::vector<TextSpan> spans;
    bool dropped = false;
    const double H = h;
    if (options_.text_layer == PdfTextLayer::auto_layer && page.layer) {
        spans = page.layer->text;
    } else if (options_.text_layer == PdfTextLayer::ocr) {
        if (page.layer)
            spans = page.layer->text;
        else if (prepared.ocr == PreparedPage::Ocr::done)
            spans = std::move(prepared.ocr_spans);
        else
            warn(PdfWarning::ocrFailed);
    }
    const std::size_t span_count = spans.size();
    std::erase_if(spans, [&](const TextSpan& s) {
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.w) ||
            !std::isfinite(s.h) || s.w < 0 || s.h < 0)
            return true;
        const double c = s.y + s.h / 2;
        // The centre must lie within the image. invisible_text places spans by their centre too,
        // so each one kept belongs to a row of this image.
        return !(c >= 0 && c < H);
    });
    dropped |= spans.size() != span_count;
    std::vector<LinkRect> links;
    if (options_.links && page.layer) {
        for (LinkRect link : page.layer->links) {
            const bool ok = std::isfinite(link.x) && std::isfinite(link.y) &&
                            std::isfinite(link.w) && std::isfinite(link.h) && link.w >= 0 &&
                            link.h >= 0 && is_allowed_link_uri(link.uri);
            // Bounds how far a link may reach below its image: with 1000 rows, a link at 900 that
            // is 50,000 tall is cut to 16,483. One that starts beyond the bound gets a negative
            // height and is dropped below.
            if (ok && link.y + link.h > H + 16383) link.h = H + 16383 - link.y;
            if (ok && link.h > 0 && link.y < H && link.y + link.h > 0)
                links.push_back(std::move(link));
            else
                dropped = true;
        }
    }
    // One warning per page, however many entries were dropped.
    if (dropped) warn(PdfWarning::layerEntriesDropped);

    // A lambda, so that its errors all meet in one place below, where those about the input get
    // the page's index.
    const auto rest = [&]() -> Result<> {
        const std::uint64_t start = run.total_rows;
        run.total_rows += h;
        if (run.smart) {
            // Rating rows needs pixels, so a JPEG in a smart run is decoded and not passed
            // through.
            if (auto decoded = decode_page_jpeg(image); !decoded) return decoded;
            append_activity(run, image.rgba);
        }
        for (TextSpan& s : spans) {
            // From rows of the image to rows of the run.
            s.y += static_cast<double>(start);
            run.spans.push_back(std::move(s));
        }
        for (LinkRect& l : links) {
            l.y += static_cast<double>(start);
            run.links.push_back(std::move(l));
        }
        const Current current{&image, start, start + h};
        if (!run.fit) {
            // Strictly greater: a run that ends exactly at a page's end waits for the next image
            // or the flush, so no empty page follows. With plain breaks, 3000 rows at 1414 a page
            // give breaks at 1414 and 2828 and leave 172.
            while (run.total_rows > saturating_add(run.emitted_rows, run.rows_per_page)) {
                const std::uint64_t b = choose_break(run);
                if (run.written_rows < b) {
                    if (auto wr = write_page_strips(run, &current, run.written_rows, b); !wr)
                        return wr;
                }
                if (auto wr = write_page_object(run, b); !wr) return wr;
            }
        }
        std::uint64_t keep = run.total_rows;
        if (run.smart && !run.fit) {
            const std::uint64_t ahead = saturating_add(run.emitted_rows, run.rows_per_page);
            const std::uint64_t back = ahead > run.smart_window ? ahead - run.smart_window : 0;
            // Rows before the earliest possible next break can be written now. With 1414 rows
            // emitted, 1414 a page and a window of 353, that break is at 2475: of 2600 rows, 2475
            // to 2599 are held back, while a run of 2000 rows is written completely.
            keep = std::min(run.total_rows, std::max(run.emitted_rows, back));
        }
        if (run.written_rows < keep) {
            if (auto wr = write_page_strips(run, &current, run.written_rows, keep); !wr) return wr;
        }
        if (keep < run.total_rows) {
            // The first row whose pixels are still at hand, from the old tail if there is one.
            const std::uint64_t available = run.tail ? run.tail_start : start;
            const std::uint64_t from = std::max(keep, available);
            if (auto decoded = decode_page_jpeg(image); !decoded) return decoded;
            // Built apart from run.tail, since its first rows may be copied from the old one.
            Raster tail{w, static_cast<std::uint32_t>(run.total_rows - from), {}};
            tail.px.reserve(std::size_t(tail.width) * 4 * tail.height);
            for (std::uint64_t row = from; row < run.total_rows; ++row) {
                const Raster* source = nullptr;
                std::uint64_t local = 0;
                if (row < start && run.tail) {
                    source = &*run.tail;
                    local = row - run.tail_start;
                } else {
                    source = &image.rgba;
                    local = row - start;
                }
                if (!source->row_ok(local))
                    return std::unexpected(input_error("A page row is out of range."));
                tail.px.insert(tail.px.end(), source->row(local), source->row(local) + 4 * w);
            }
            run.tail = std::move(tail);
            run.tail_start = from;
        } else {
            run.tail.reset();
        }
        return {};
    };
    if (auto done = rest(); !done) {
        // Write errors and too many pages concern the document and are returned as they are.
        if (done.error().kind == Kind::Input) return bad_page(done.error().message);
        return done;
    }
    return {};
}

// Writes the font of the invisible text: text_font_id_, reserved by invisible_text, and five
// objects below it. It must run after the last page, because the glyph map and the Unicode table
// are made from all of glyph_chars_.
Result<> PdfWriter::write_text_layer_font() {
    const std::uint32_t n1 = allocate_object_id();
    const std::uint32_t n2 = allocate_object_id();
    const std::uint32_t n3 = allocate_object_id();
    const std::uint32_t n4 = allocate_object_id();
    const std::uint32_t n5 = allocate_object_id();
    const std::string& program = glyphless_font_program();
    if (auto w = write_object(
            text_font_id_,
            fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding "
                        "/Identity-H /DescendantFonts [{} 0 R] /ToUnicode {} 0 R >>",
                        n1, n5));
        !w)
        return w;
    if (auto w = write_object(
            n1, fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont "
                            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement "
                            "0 >> /FontDescriptor {} 0 R /DW 500 /CIDToGIDMap {} 0 R >>",
                            n2, n4));
        !w)
        return w;
    if (auto w = write_object(
            n2, fmt::format("<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 4 /FontBBox "
                            "[0 0 500 1000] /ItalicAngle 0 /Ascent 1000 /Descent 0 /CapHeight "
                            "1000 /StemV 80 /FontFile2 {} 0 R >>",
                            n3));
        !w)
        return w;
    if (auto w =
            write_deflated_stream_object(n3, program, fmt::format(" /Length1 {}", program.size()));
        !w)
        return w;
    if (auto w = write_deflated_stream_object(n4, cid_to_gid_map(glyph_chars_.size())); !w)
        return w;
    // Maps the codes back to characters; without it the text could be neither searched nor copied.
    return write_deflated_stream_object(n5, to_unicode_cmap(glyph_chars_));
}

// Completes the document and may be called once. The order matters: all pages first, then stamps,
// which collect the glyphs for their fonts, then fonts and page tree, and the cross-reference
// table when all offsets are known.
Result<PdfWriteSummary> PdfWriter::finish() {
    if (auto settled = settle(); !settled) return std::unexpected(settled.error());
    if (auto flushed = flush_pending_page(); !flushed) return std::unexpected(flushed.error());
    if (page_ids_.empty()) return std::unexpected(Error{Kind::Empty});
    // Shared by all pages, so a glyph keeps the same font and code throughout the document.
    detail::StampGlyphRegistry registry;
    const std::string doc_title = info_.title ? sanitize_pdf_text(*info_.title) : std::string();
    const std::optional<std::string> doc_url =
        info_.url ? sanitize_pdf_url(*info_.url) : std::nullopt;
    const PdfDateParts date = pdf_date_parts(info_.created);
    for (std::size_t i = 0; i < placements_.size(); ++i) {
        const PagePlacement& p = placements_[i];
        if (p.overlay_id == 0) continue;
        const PageStampValues& values = stamp_values_[p.stamp_values_index];
        detail::StampPage page;
        page.width = p.page_width;
        page.height = p.page_height;
        page.margin = p.margin;
        page.header_band = p.header_band;
        page.number = static_cast<std::uint32_t>(i + 1);
        page.count = static_cast<std::uint32_t>(page_ids_.size());
        page.title = values.title.empty() ? doc_title : values.title;
        page.url = values.url.empty() ? doc_url.value_or("") : values.url;
        page.date = date;
        page.image_width = p.image_width;
        page.rows = p.rows;
        std::string content;
        for (int kind : detail::draw_page_stamps(options_, page, registry, content))
            warn(static_cast<PdfWarning>(kind));
        if (!content.empty() && content.back() == '\n') content.pop_back();
        if (auto w = write_deflated_stream_object(p.overlay_id, content); !w)
            return std::unexpected(w.error());
    }
    std::vector<std::pair<std::string, std::uint32_t>> fonts;
    if (text_font_id_ != 0) {
        if (auto w = write_text_layer_font(); !w) return std::unexpected(w.error());
        fonts.emplace_back("T0", text_font_id_);
    }
    if (options_.header || options_.footer || options_.watermark) {
        // Each font takes up to 31 names: 31 need one font, 32 need two. Without any names one
        // plain Helvetica is still written.
        const std::size_t count = std::max<std::size_t>(1, (registry.names.size() + 30) / 31);
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t id = allocate_object_id();
            std::string names;
            // The names of font k take its codes from 1 on, so name 31 is code 1 of font H1.
            for (std::size_t i = 31 * k; i < std::min(registry.names.size(), 31 * k + 31); ++i)
                names += fmt::format(" /{}", registry.names[i]);
            const std::string body =
                names.empty()
                    ? std::string(
                          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                          "/WinAnsiEncoding >>")
                    : fmt::format(
                          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                          "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences "
                          "[1{}] >> >>",
                          names);
            if (auto w = write_object(id, body); !w) return std::unexpected(w.error());
            fonts.emplace_back(fmt::format("H{}", k), id);
        }
    }
    if (font_resources_id_ != 0) {
        std::string body = "<<";
        // One dictionary for all pages, each of which refers to it by font_resources_id_.
        for (const auto& [name, id] : fonts) body += fmt::format(" /{} {} 0 R", name, id);
        body += " >>";
        if (auto w = write_object(font_resources_id_, body); !w) return std::unexpected(w.error());
    }
    if (watermark_gstate_id_ != 0 && options_.watermark) {
        const std::string alpha = pdf_real(std::clamp(options_.watermark->opacity, 0.0, 1.0));
        // Sets the opacity for filling and for stroking alike.
        if (auto w =
                write_object(watermark_gstate_id_,
                             fmt::format("<< /Type /ExtGState /ca {} /CA {} >>", alpha, alpha));
            !w)
            return std::unexpected(w.error());
    }
    std::string kids;
    for (std::size_t i = 0; i < page_ids_.size(); ++i)
        kids += fmt::format("{}{} 0 R", i ? " " : "", page_ids_[i]);
    if (auto w = write_object(pages_tree_id_, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>",
                                                          kids, page_ids_.size()));
        !w)
        return std::unexpected(w.error());

    const std::uint32_t info_id = allocate_object_id();
    std::string info = "<<";
    if (!doc_title.empty()) info += " /Title " + pdf_text_string(doc_title);
    if (doc_url) info += " /Subject " + pdf_text_string(*doc_url);
    info += " /Creator (quillex) /Producer (quillex 0.4.3) /CreationDate " +
            pdf_literal(pdf_date_string(date)) + " >>";
    if (auto w = write_object(info_id, info); !w) return std::unexpected(w.error());
    const std::uint32_t catalog_id = allocate_object_id();
    std::string catalog = fmt::format("<< /Type /Catalog /Pages {} 0 R", pages_tree_id_);
    if (!doc_title.empty()) catalog += " /ViewerPreferences << /DisplayDocTitle true >>";
    catalog += " >>";
    if (auto w = write_object(catalog_id, catalog); !w) return std::unexpected(w.error());

    // Read before the table is written, because `startxref` must give its first byte.
    const std::uint64_t xref_at = position_;
    std::string hashed = rfc3339(info_.created) + doc_title;
    // Number bytes go in highest first, so the hash does not depend on the machine. The ID is
    // derived from creation time, title, length and page count alone; equal values give an equal
    // ID.
    for (int k = 7; k >= 0; --k) hashed.push_back(static_cast<char>((xref_at >> (8 * k)) & 0xFF));
    const std::uint32_t pages = static_cast<std::uint32_t>(page_ids_.size());
    for (int k = 3; k >= 0; --k) hashed.push_back(static_cast<char>((pages >> (8 * k)) & 0xFF));
    const digest::Sha256 hash = digest::sha256(hashed);
    const std::string id = digest::hex(std::span(hash).first(16), digest::HexCase::upper);

    const std::size_t count = object_offsets_.size();
    std::string xref = fmt::format("xref\n0 {}\n0000000000 65535 f \n", count + 1);
    xref.reserve(xref.size() + 20 * count + 256);
    // Each entry must be exactly 20 bytes, hence the space before the newline. Offset 0 can only
    // mean an id that was never written, since the header occupies the start of the file.
    for (std::uint64_t offset : object_offsets_)
        xref += offset == 0 ? std::string("0000000000 00000 f \n")
                            : fmt::format("{:010} 00000 n \n", offset);
    xref += fmt::format(
        "trailer\n<< /Size {} /Root {} 0 R /Info {} 0 R /ID [<{}> <{}>] >>\nstartxref\n{}\n%%EOF\n",
        count + 1, catalog_id, info_id, id, id, xref_at);
    if (auto w = write_raw(xref); !w) return std::unexpected(w.error());
    if (auto f = flush_buffer(); !f) return std::unexpected(f.error());
    PdfWriteSummary summary;
    summary.warnings = std::move(warnings_);
    // Equals the file's length, as all output has been counted and flushed.
    summary.byte_count = position_;
    summary.page_count = pages;
    summary.input_page_count = page_counter_;
    return summary;
}

// Waits for threads still preparing pages. Output left in the buffer is not written, so a writer
// dropped before finish leaves an incomplete file.
void PdfWriterDeleter::operator()(PdfWriter* writer) const { delete writer; }

std::string PdfWriteError::text() const {
    switch (kind) {
        case Kind::Io:
            return "Could not write the PDF: " + io.text();
        case Kind::BadPage:
            // Widened before adding 1, so the largest index does not wrap to page 0.
            return fmt::format("Page {}: {}", std::uint64_t(page_index) + 1, message);
        case Kind::Empty:
            return "There are no pages to write.";
        default:
            return message;
    }
}

std::vector<TextSpan> ocr_lines_to_text_layer(const std::vector<OcrLine>& lines) {
    std::vector<TextSpan> spans;
    for (const OcrLine& line : lines) {
        bool blank = true;
        // Stops at the first character that is not white space. Lines without one, empty ones
        // included, give no span.
        for (std::size_t pos = 0; pos < line.text.size() && blank;)
            blank = is_white_space(next_code_point(line.text, pos));
        if (!blank) spans.push_back({line.text, line.x, line.y, line.w, line.h});
    }
    return spans;
}

// Does not check the options; the functions below that write a whole document do so first.
PdfWriterPtr pdf_writer_new(const PdfOptions& options, const PdfDocumentInfo& info, int fd,
                            OcrRecognizer recognizer) {
    return PdfWriterPtr(new PdfWriter(options, info, fd, std::move(recognizer)));
}

Result<> pdf_writer_add_page(PdfWriter& writer, PdfPageInput page) {
    return writer.add_page(std::move(page));
}

// Takes ownership, so the writer is gone afterwards whether or not it succeeded.
Result<PdfWriteSummary> pdf_writer_finish(PdfWriterPtr writer) { return writer->finish(); }

void pdf_writer_read_ahead(PdfWriter& writer, unsigned threads) { writer.read_ahead(threads); }

Result<> pdf_writer_settle(PdfWriter& writer) { return writer.settle(); }

Result<PdfWriteSummary> write_single_page_pdf(const PdfOptions& options,
                                              const PdfDocumentInfo& info, SinglePageInput page,
                                              int fd, OcrRecognizer recognizer) {
    // Checked before the page is looked at, so bad options are reported even when the page itself
    // is an error.
    if (auto checked = check_pdf_options(options); !checked)
        return std::unexpected(Error{Kind::BadOptions, checked.error()});
    if (auto* error = std::get_if<PdfWriteError>(&page)) return std::unexpected(std::move(*error));
    PdfWriterPtr writer = pdf_writer_new(options, info, fd, std::move(recognizer));
    if (auto* input = std::get_if<PdfPageInput>(&page)) {
        if (auto added = pdf_writer_add_page(*writer, std::move(*input)); !added)
            return std::unexpected(added.error());
    }
    return pdf_writer_finish(std::move(writer));
}

Result<PdfWriteSummary> write_pages_pdf(const PdfOptions& options, const PdfDocumentInfo& info,
                                        std::size_t count, const PdfPageSource& page_at, int fd) {
    if (auto checked = check_pdf_options(options); !checked)
        return std::unexpected(Error{Kind::BadOptions, checked.error()});
    PdfWriterPtr writer = pdf_writer_new(options, info, fd);
    for (std::size_t i = 0; i < count; ++i) {
        // Pages are fetched one at a time, in order, and the first error ends the document. Bytes
        // already written to the descriptor stay there.
        auto page = page_at(i);
        if (!page) return std::unexpected(std::move(page.error()));
        if (auto added = pdf_writer_add_page(*writer, std::move(*page)); !added)
            return std::unexpected(added.error());
    }
    return pdf_writer_finish(std::move(writer));
}

Result<PdfWriteSummary> write_image_pages_pdf(const PdfOptions& options,
                                              const PdfDocumentInfo& info,
                                              std::vector<std::vector<std::uint8_t>> images,
                                              int fd) {
    const auto page_at = [&images](std::size_t i) -> Result<PdfPageInput> {
        // The bytes are moved out to save a copy, so each index can be fetched only once.
        std::vector<std::uint8_t> bytes = std::move(images[i]);
        PdfPageInput page;
        // JPEG data is handed on undecoded, so that resolve_page_image can decide on pass-through.
        if (image::detect_format(bytes) == image::Format::Jpeg) {
            page.image = JpegData{std::move(bytes)};
            return page;
        }
        auto decoded = image::decode_checked(bytes);
        if (!decoded)
            return std::unexpected(
                Error{Kind::BadPage, decoded.error().message, static_cast<std::uint32_t>(i)});
        Raster r = packed(std::move(decoded->image));
        page.image = RgbaPixels{r.width, r.height, std::move(r.px)};
        return page;
    };
    return write_pages_pdf(options, info, images.size(), page_at, fd);
}

// Gives the same stream as the writer's lossless strips, extra row included, for an image that may
// have padded rows. Rows beyond the pixel buffer give an error text.
std::expected<std::string, std::string> flate_image_strip(const image::Image& rgba,
                                                          std::uint64_t first, std::uint64_t end,
                                                          const std::array<std::uint8_t, 3>& bg) {
    const auto rows =
        strip_rows(rgba.pixels.size(), rgba.stride, rgba.width, rgba.height, first, end);
    if (!rows) return std::unexpected(std::string("A page row is out of range."));
    return flate_rows(rgba.pixels.data(), rgba.stride, rgba.width, *rows, bg);
}

}  // namespace quillex::pdf
