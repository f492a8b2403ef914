// JPEG through libjpeg-turbo.
//
// libjpeg reports errors through error_exit, which must not return; it
// longjmps back to jpeg_guarded(), the only setjmp here. The bodies started
// by jpeg_guarded() and the callbacks hold only plain data, and every object
// with a destructor lives in the callers above the setjmp frame.
// clang-format off
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <fmt/format.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "shared/image/codec_detail.hpp"

namespace quillex::image::detail {
namespace {

// A progressive JPEG may carry any number of scans, each one a full pass over
// the coefficients, so a small hostile file can keep the decoder busy for a
// long time. Real encoders write about a dozen.
constexpr int max_progressive_scans = 500;

struct JpegReader {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    bool created = false;
    bool truncated = false;
    bool too_many_scans = false;
    int code = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
    char message[JMSG_LENGTH_MAX] = {};
};

struct JpegWriter {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    std::jmp_buf jump;
    bool created = false;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const ImageView* image = nullptr;
    int quality = 90;
    bool yuv420 = true;
    int jfif_minor_version = 1;
    char message[JMSG_LENGTH_MAX] = {};
};

template <class Context>
Context* context_of(j_common_ptr cinfo) {
    return static_cast<Context*>(cinfo->client_data);
}

template <class Context>
[[noreturn]] void on_error(j_common_ptr cinfo) {
    Context* c = context_of<Context>(cinfo);
    (*cinfo->err->format_message)(cinfo, c->message);
    if constexpr (requires { c->code; }) c->code = cinfo->err->msg_code;
    std::longjmp(c->jump, 1);
}

// libjpeg carries on over damaged or missing data with a warning and fills
// what it could not read with grey; a picture made up that way is no decoded
// image. Only the warnings about data that is merely unusual are survivable.
bool survivable_warning(int code) { return code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR; }

void on_read_message(j_common_ptr cinfo, int level) {
    if (level >= 0 || survivable_warning(cinfo->err->msg_code)) return;
    JpegReader* r = context_of<JpegReader>(cinfo);
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
        r->truncated = true;
    } else {
        (*cinfo->err->format_message)(cinfo, r->message);
        r->code = cinfo->err->msg_code;
    }
    std::longjmp(r->jump, 1);
}

void on_output_message(j_common_ptr) {}

void on_progress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->progressive_mode && d->input_scan_number > max_progressive_scans) {
        JpegReader* r = context_of<JpegReader>(cinfo);
        r->too_many_scans = true;
        std::longjmp(r->jump, 1);
    }
}

template <class Context>
bool jpeg_guarded(Context* c, void (*body)(Context*)) {
    if (setjmp(c->jump)) return false;
    body(c);
    return true;
}

void header_body(JpegReader* r) {
    jpeg_create_decompress(&r->cinfo);
    r->created = true;
    r->cinfo.client_data = r;
    r->cinfo.progress = &r->progress;
    jpeg_mem_src(&r->cinfo, r->data, static_cast<unsigned long>(r->size));
    jpeg_save_markers(&r->cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&r->cinfo, TRUE);
}

void start_body(JpegReader* r) { jpeg_start_decompress(&r->cinfo); }

void rows_body(JpegReader* r) {
    while (r->cinfo.output_scanline < r->cinfo.output_height) {
        JSAMPROW row = r->pixels + std::size_t(r->cinfo.output_scanline) * r->stride;
        jpeg_read_scanlines(&r->cinfo, &row, 1);
    }
    jpeg_finish_decompress(&r->cinfo);
}

void encode_body(JpegWriter* w) {
    const ImageView& image = *w->image;
    jpeg_create_compress(&w->cinfo);
    w->created = true;
    w->cinfo.client_data = w;
    jpeg_mem_dest(&w->cinfo, &w->buffer, &w->size);
    w->cinfo.image_width = image.width;
    w->cinfo.image_height = image.height;
    w->cinfo.input_components = 4;
    w->cinfo.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&w->cinfo);
    jpeg_set_quality(&w->cinfo, w->quality, TRUE);
    w->cinfo.JFIF_minor_version = static_cast<UINT8>(w->jfif_minor_version);
    const int factor = w->yuv420 ? 2 : 1;
    w->cinfo.comp_info[0].h_samp_factor = factor;
    w->cinfo.comp_info[0].v_samp_factor = factor;
    for (int i = 1; i < w->cinfo.num_components; ++i) {
        w->cinfo.comp_info[i].h_samp_factor = 1;
        w->cinfo.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&w->cinfo, TRUE);
    while (w->cinfo.next_scanline < w->cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() +
                                            std::size_t(w->cinfo.next_scanline) * image.stride);
        jpeg_write_scanlines(&w->cinfo, &row, 1);
    }
    jpeg_finish_compress(&w->cinfo);
}

class Decompressor {
  public:
    explicit Decompressor(JpegReader& r, std::span<const std::uint8_t> bytes) : r_(r) {
        r_.cinfo.err = jpeg_std_error(&r_.err);
        r_.err.error_exit = on_error<JpegReader>;
        r_.err.emit_message = on_read_message;
        r_.err.output_message = on_output_message;
        r_.cinfo.client_data = &r_;
        r_.progress.progress_monitor = on_progress;
        r_.data = bytes.data();
        r_.size = bytes.size();
    }
    ~Decompressor() {
        if (r_.created) jpeg_destroy_decompress(&r_.cinfo);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

  private:
    JpegReader& r_;
};

ImageError read_failure(const JpegReader& r) {
    if (r.truncated) return error(ErrorKind::Malformed, "JPEG data is truncated");
    if (r.too_many_scans)
        return error(ErrorKind::Malformed, "Invalid JPEG image: too many progressive scans");
    if (r.code == JERR_NO_BACKING_STORE || r.code == JERR_OUT_OF_MEMORY) {
        return error(ErrorKind::Memory, "Memory limit exceeded");
    }
    return error(ErrorKind::Malformed, fmt::format("Invalid JPEG image: {}", r.message));
}

int orientation_of(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            return exif_orientation({m->data, m->data_length});
        }
    }
    return 1;
}

bool is_cmyk(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

// Adobe writes inverted CMYK (0 is full ink); libjpeg hands it on as stored.
void cmyk_to_rgba(Image& image, bool inverted) {
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::uint8_t* p = image.row(y);
        for (std::uint32_t x = 0; x < image.width; ++x, p += 4) {
            int c = p[0], m = p[1], ye = p[2], k = p[3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                ye = 255 - ye;
                k = 255 - k;
            }
            p[0] = std::uint8_t((c * k + 127) / 255);
            p[1] = std::uint8_t((m * k + 127) / 255);
            p[2] = std::uint8_t((ye * k + 127) / 255);
            p[3] = 255;
        }
    }
}

}  // namespace

Result<ImageInfo> jpeg_info(std::span<const std::uint8_t> bytes) {
    JpegReader r;
    Decompressor owner(r, bytes);
    if (!jpeg_guarded(&r, header_body)) return std::unexpected(read_failure(r));
    // Grey stays grey; colour, CMYK included, is decoded to RGB.
    const std::uint8_t channels = r.cinfo.jpeg_color_space == JCS_GRAYSCALE ? 1 : 3;
    return ImageInfo{Format::Jpeg, r.cinfo.image_width, r.cinfo.image_height,
                     orientation_of(r.cinfo), PixelLayout{channels, 8}};
}

Result<Image> jpeg_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    JpegReader r;
    Decompressor owner(r, bytes);
    if (!jpeg_guarded(&r, header_body)) return std::unexpected(read_failure(r));
    auto image = allocate_checked(r.cinfo.image_width, r.cinfo.image_height, limits);
    if (!image) return image;
    if (limits.max_alloc) {
        // libjpeg counts its own allocations (the coefficient buffers of a
        // progressive image) against what the output leaves of the budget.
        r.cinfo.mem->max_memory_to_use =
            long(std::min<std::uint64_t>(*limits.max_alloc - image->pixels.size(),
                                         std::uint64_t(std::numeric_limits<long>::max())));
    }
    const bool cmyk = is_cmyk(r.cinfo.jpeg_color_space);
    r.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    r.pixels = image->pixels.data();
    r.stride = image->stride;
    if (!jpeg_guarded(&r, start_body)) return std::unexpected(read_failure(r));
    if (r.cinfo.output_width != image->width || r.cinfo.output_height != image->height ||
        r.cinfo.output_components != 4) {
        return fail(ErrorKind::Unsupported, "Unsupported JPEG pixel layout");
    }
    if (!jpeg_guarded(&r, rows_body)) return std::unexpected(read_failure(r));
    if (cmyk) cmyk_to_rgba(*image, r.cinfo.saw_Adobe_marker);
    return image;
}

namespace {

// Walks the marker segments and entropy-coded scans of JPEG data from its
// start to its end-of-image marker without decoding a coefficient: what a
// copied-through JPEG needs is to be whole, and a cut-off file never reaches
// its end marker. Damage inside a scan shows in any viewer just as it would
// in the source file, so it is left to them.
std::optional<ImageError> walk_to_end_of_image(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* b = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 2;  // past the start-of-image marker
    int scans = 0;
    for (;;) {
        while (i < n && b[i] != 0xff) ++i;  // stray bytes between segments
        while (i < n && b[i] == 0xff) ++i;  // fill bytes
        if (i >= n) break;
        const std::uint8_t marker = b[i++];
        if (marker == 0xd9) return std::nullopt;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue;
        if (n - i < 2) break;
        const std::size_t length = std::size_t(b[i]) << 8 | b[i + 1];
        if (length < 2 || n - i < length) break;
        i += length;
        if (marker != 0xda) continue;
        if (++scans > max_progressive_scans)
            return error(ErrorKind::Malformed, "Invalid JPEG image: too many progressive scans");
        // The scan's data runs to the first marker that is neither a stuffed
        // zero nor a restart marker.
        for (;;) {
            const void* at = std::memchr(b + i, 0xff, n - i);
            if (!at) {
                i = n;
                break;
            }
            i = std::size_t(static_cast<const std::uint8_t*>(at) - b);
            std::size_t next = i + 1;
            while (next < n && b[next] == 0xff) ++next;
            if (next >= n) {
                i = n;
                break;
            }
            if (b[next] == 0x00 || (b[next] >= 0xd0 && b[next] <= 0xd7)) {
                i = next + 1;
                continue;
            }
            break;  // i is at the marker's first FF
        }
    }
    return error(ErrorKind::Malformed, "JPEG data is truncated");
}

}  // namespace

Result<ImageInfo> jpeg_verify(std::span<const std::uint8_t> bytes) {
    JpegReader r;
    Decompressor owner(r, bytes);
    if (!jpeg_guarded(&r, header_body)) return std::unexpected(read_failure(r));
    const ImageInfo info{Format::Jpeg, r.cinfo.image_width, r.cinfo.image_height,
                         orientation_of(r.cinfo)};
    if (auto broken = walk_to_end_of_image(bytes)) return std::unexpected(std::move(*broken));
    return info;
}

}  // namespace quillex::image::detail

namespace quillex::image {

Result<std::vector<std::uint8_t>> encode_jpeg(const ImageView& image, const JpegOptions& options) {
    if (auto ok = detail::check_view(image, "JPEG"); !ok) return std::unexpected(ok.error());
    detail::JpegWriter w;
    w.cinfo.err = jpeg_std_error(&w.err);
    w.err.error_exit = detail::on_error<detail::JpegWriter>;
    w.err.output_message = detail::on_output_message;
    w.cinfo.client_data = &w;
    w.image = &image;
    w.quality = std::clamp(options.quality, 1, 100);
    w.yuv420 = options.subsampling == ChromaSubsampling::Yuv420;
    w.jfif_minor_version = options.jfif_minor_version;
    const bool written = detail::jpeg_guarded(&w, detail::encode_body);
    std::vector<std::uint8_t> out;
    const bool copied = written && detail::try_append(out, w.buffer, w.size);
    if (w.created) jpeg_destroy_compress(&w.cinfo);
    std::free(w.buffer);
    if (!written)
        return detail::fail(ErrorKind::Encode, fmt::format("JPEG encoding failed: {}", w.message));
    if (!copied) return detail::fail(ErrorKind::Memory, "Out of memory");
    return out;
}

}  // namespace quillex::image
