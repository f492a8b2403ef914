// PNG through libpng.
//
// libpng reports errors by longjmp. Each libpng call therefore runs inside a
// body function started by png_guarded(), the only place that calls setjmp.
// Bodies and callbacks hold only plain data (no object with a destructor), so
// the jump skips nothing that needs cleaning up; the C++ owners of memory
// live in the callers, above the setjmp frame.
#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "shared/image/codec_detail.hpp"

namespace quillex::image::detail {
namespace {

constexpr png_uint_32 png_max_side = 0x7fffffff;

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    bool truncated = false;
    png_bytepp rows = nullptr;
    char message[256] = {};
};

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t>* out = nullptr;
    const ImageView* image = nullptr;
    int level = 6;
    int filters = PNG_ALL_FILTERS;
    char message[256] = {};
};

template <class Context>
void on_error(png_structp png, png_const_charp text) {
    auto* context = static_cast<Context*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", text ? text : "unknown error");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, std::size_t count) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (count > reader->size - reader->pos) {
        reader->truncated = true;
        png_error(png, "PNG data is truncated");
    }
    std::memcpy(out, reader->data + reader->pos, count);
    reader->pos += count;
}

void on_write(png_structp png, png_bytep data, std::size_t count) {
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    if (!try_append(*writer->out, data, count)) png_error(png, "Out of memory");
}

void on_flush(png_structp) {}

template <class Context>
bool png_guarded(Context* context, void (*body)(Context*)) {
    if (setjmp(png_jmpbuf(context->png))) return false;
    body(context);
    return true;
}

void read_header_body(PngReader* r) {
    png_set_read_fn(r->png, r, on_read);
    // The caller checks the size against its own limits after the header.
    png_set_user_limits(r->png, png_max_side, png_max_side);
    png_read_info(r->png, r->info);
}

void rgba_output_body(PngReader* r) {
    png_set_expand(r->png);  // palette, grey below 8 bits and tRNS
    png_set_scale_16(r->png);
    png_set_gray_to_rgb(r->png);
    png_set_add_alpha(r->png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
}

void read_rows_body(PngReader* r) {
    png_read_image(r->png, r->rows);
    png_read_end(r->png, nullptr);
}

void write_body(PngWriter* w) {
    const ImageView& image = *w->image;
    png_set_write_fn(w->png, w, on_write, on_flush);
    png_set_IHDR(w->png, w->info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(w->png, w->level);
    png_set_filter(w->png, PNG_FILTER_TYPE_BASE, w->filters);
    png_write_info(w->png, w->info);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        png_write_row(w->png, image.pixels.data() + std::size_t(y) * image.stride);
    }
    png_write_end(w->png, nullptr);
}

ImageError read_failure(const PngReader& r) {
    if (r.truncated) return error(ErrorKind::Malformed, "PNG data is truncated");
    return error(ErrorKind::Malformed, fmt::format("Invalid PNG image: {}", r.message));
}

// Owns libpng's read structures for one reading of `bytes`.
class ReadStruct {
  public:
    ReadStruct(PngReader& r, std::span<const std::uint8_t> bytes) : r_(r) {
        r_.data = bytes.data();
        r_.size = bytes.size();
        r_.png =
            png_create_read_struct(PNG_LIBPNG_VER_STRING, &r_, on_error<PngReader>, on_warning);
        if (r_.png) r_.info = png_create_info_struct(r_.png);
    }
    ~ReadStruct() {
        if (r_.png) png_destroy_read_struct(&r_.png, r_.info ? &r_.info : nullptr, nullptr);
    }
    ReadStruct(const ReadStruct&) = delete;
    ReadStruct& operator=(const ReadStruct&) = delete;

    // Reads the chunks up to the image data.
    std::expected<void, ImageError> read_header() {
        if (!r_.png || !r_.info) return fail(ErrorKind::Memory, "Out of memory");
        if (!png_guarded(&r_, read_header_body)) return std::unexpected(read_failure(r_));
        return {};
    }

  private:
    PngReader& r_;
};

int orientation_of(PngReader& r) {
#ifdef PNG_eXIf_SUPPORTED
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(r.png, r.info, &length, &exif) & PNG_INFO_eXIf) {
        return exif_orientation({exif, length});
    }
#endif
    return 1;
}

int filter_mask(PngFilter filter) {
    // In the order of the PngFilter enumerators.
    static constexpr int masks[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                                    PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    return masks[int(filter)];
}

}  // namespace

Result<ImageInfo> png_info(std::span<const std::uint8_t> bytes) {
    PngReader r;
    ReadStruct owner(r, bytes);
    if (auto read = owner.read_header(); !read) return std::unexpected(read.error());
    return ImageInfo{Format::Png, png_get_image_width(r.png, r.info),
                     png_get_image_height(r.png, r.info), orientation_of(r)};
}

Result<Image> png_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    PngReader r;
    ReadStruct owner(r, bytes);
    if (auto read = owner.read_header(); !read) return std::unexpected(read.error());
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    // Working memory beside the output: the row pointers, libpng's two row
    // buffers (up to 8 bytes a pixel) and zlib's window.
    const std::uint64_t extra =
        std::uint64_t(height) * sizeof(png_bytep) + std::uint64_t(width) * 16 + (1 << 16);
    auto image = allocate_checked(width, height, limits, extra);
    if (!image) return image;
    std::vector<png_bytep> rows;
    try {
        rows.resize(height);
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::Memory, "Out of memory");
    }
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image->row(y);
    r.rows = rows.data();
    if (!png_guarded(&r, rgba_output_body)) return std::unexpected(read_failure(r));
    if (png_get_rowbytes(r.png, r.info) != image->stride) {
        return fail(ErrorKind::Unsupported, "Unsupported PNG pixel layout");
    }
    if (!png_guarded(&r, read_rows_body)) return std::unexpected(read_failure(r));
    return image;
}

}  // namespace quillex::image::detail

namespace quillex::image {

using namespace detail;

Result<std::vector<std::uint8_t>> encode_png(const ImageView& image, const PngOptions& options) {
    if (auto ok = check_view(image, "PNG"); !ok) return std::unexpected(ok.error());
    if (image.width > png_max_side || image.height > png_max_side) {
        return fail(ErrorKind::Encode, "Image is too large for PNG");
    }
    if (options.use_libdeflate) return png_encode_libdeflate(image, options);
    if (options.bands && png_parallel_worth_it(image)) return png_encode_parallel(image, options);

    std::vector<std::uint8_t> out;
    PngWriter w;
    w.out = &out;
    w.image = &image;
    w.level = std::clamp(options.level, 0, 9);
    w.filters = filter_mask(options.filter);
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, on_error<PngWriter>, on_warning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info) {
        if (w.png) png_destroy_write_struct(&w.png, nullptr);
        return fail(ErrorKind::Memory, "Out of memory");
    }
    const bool written = png_guarded(&w, write_body);
    png_destroy_write_struct(&w.png, &w.info);
    if (!written) return fail(ErrorKind::Encode, fmt::format("PNG encoding failed: {}", w.message));
    return out;
}

}  // namespace quillex::image
