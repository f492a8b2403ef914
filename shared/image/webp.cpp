// WebP through libwebp: still images decode straight into our buffer; an
// animation gives its first frame, composed on the canvas.
#include <fmt/format.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "shared/image/codec_detail.hpp"

namespace quillex::image::detail {
namespace {

// Turns a libwebp status into the error kind that callers see. Call it only with a failure:
// VP8_STATUS_OK has no case of its own and would come out as a malformed image.
ImageError status_error(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return error(ErrorKind::Memory, "Out of memory");
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return error(ErrorKind::Unsupported, "Unsupported WebP feature");
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return error(ErrorKind::Malformed, "WebP data is truncated");
        case VP8_STATUS_BITSTREAM_ERROR:
            return error(ErrorKind::Malformed, "Invalid WebP image: bitstream error");
        default:
            return error(ErrorKind::Malformed,
                         fmt::format("Invalid WebP image: status {}", int(status)));
    }
}

// Lets a unique_ptr own the demuxer, so each early return in orientation_of releases it.
struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// Gives the EXIF orientation, or 1 (upright) when the file cannot be demuxed or carries no EXIF
// chunk. An unreadable container is therefore not an error here. The demuxer points into the
// caller's bytes without copying them.
int orientation_of(std::span<const std::uint8_t> bytes) {
    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux || !(WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG)) return 1;
    WebPChunkIterator chunk;
    int orientation = 1;
    // Chunk numbers start at 1. The iterator is released only when the lookup succeeded, and after
    // its bytes have been read.
    if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
        orientation = exif_orientation({chunk.chunk.bytes, chunk.chunk.size});
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    return orientation;
}

// Reads the headers only and decodes no pixels, so it is cheap enough to run before any limit is
// checked.
Result<WebPBitstreamFeatures> features_of(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return std::unexpected(status_error(status));
    return features;
}

// Fills the already allocated image with the animation's first composed frame and hands it back.
// The image is taken by value, so on failure it is freed with the call.
Result<Image> first_frame(std::span<const std::uint8_t> bytes, Image image) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return fail(ErrorKind::Unsupported, "Unsupported WebP library");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPAnimDecoder, AnimDeleter> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder)
        return fail(ErrorKind::Malformed, "Invalid WebP image: the animation cannot be read");
    WebPAnimInfo info;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    // The order matters: the canvas size is compared with the image before a frame is decoded,
    // since the copy below trusts that the two match.
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != image.width ||
        info.canvas_height != image.height ||
        !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
        return fail(ErrorKind::Malformed, "Invalid WebP image: the first frame cannot be decoded");
    }
    // The canvas belongs to the decoder, so it has to be copied before the decoder goes out of
    // scope. A single copy relies on image rows of width * 4 bytes without padding.
    std::memcpy(image.pixels.data(), canvas, image.pixels.size());
    return image;
}

}  // namespace

Result<ImageInfo> webp_info(std::span<const std::uint8_t> bytes) {
    auto features = features_of(bytes);
    if (!features) return std::unexpected(features.error());
    // Three or four channels describe the source file; webp_decode writes RGBA either way. The
    // orientation is only reported, and the width and height are not swapped for it.
    return ImageInfo{Format::Webp, std::uint32_t(features->width), std::uint32_t(features->height),
                     orientation_of(bytes),
                     PixelLayout{std::uint8_t(features->has_alpha ? 4 : 3), 8}};
}

// Reads the features, allocates the output within the limits, and only then lets libwebp decode
// into it. Animations branch off to first_frame.
Result<Image> webp_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    auto features = features_of(bytes);
    if (!features) return std::unexpected(features.error());
    const std::uint32_t width = std::uint32_t(features->width);
    const std::uint32_t height = std::uint32_t(features->height);
    // Widened before multiplying: 16384 x 65536 x 4 is 2^32, which would wrap to 0 in 32 bits.
    const std::uint64_t canvas = std::uint64_t(width) * height * 4;
    // The lossless decoder keeps a whole ARGB copy of the image; an animation
    // decoder keeps two canvases besides the frame it decodes.
    const std::uint64_t extra = features->has_animation ? 3 * canvas
                                : features->format == 2 ? canvas
                                                        : 0;
    // The decoder's own memory is passed along with the limits: a 1000 x 1000 animation has a
    // canvas of 4,000,000 bytes and passes 12,000,000 as extra.
    auto image = allocate_checked(width, height, limits, extra);
    if (!image) return image;
    if (features->has_animation) return first_frame(bytes, std::move(*image));

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return fail(ErrorKind::Unsupported, "Unsupported WebP library");
    config.output.colorspace = MODE_RGBA;
    // Makes libwebp write into the image's buffer and leave its ownership alone; stride and size
    // tell it how far it may write.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image->pixels.data();
    config.output.u.RGBA.stride = int(image->stride);
    config.output.u.RGBA.size = image->pixels.size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    // Runs before the status check so that both outcomes pass through it. The pixels are external
    // memory and survive it.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return std::unexpected(status_error(status));
    return image;
}

}  // namespace quillex::image::detail

namespace quillex::image {
namespace {

// The text is appended to "WebP encoding failed: ", hence the lower-case fragments.
std::string encode_error_text(WebPEncodingError code) {
    switch (code) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
            return "out of memory";
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return "WebP images cannot exceed 16383 pixels per side";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW:
            return "the image is too large for lossy WebP";
        case VP8_ENC_ERROR_FILE_TOO_BIG:
            return "the file would exceed 4 GiB";
        default:
            return fmt::format("error {}", int(code));
    }
}

}  // namespace

// Imports the pixels into a libwebp picture, encodes into a growing memory writer and copies the
// result out. A failure after the writer is set up is recorded in ok and code, not returned at
// once, so that the clean-up near the end is always reached.
Result<std::vector<std::uint8_t>> encode_webp(const ImageView& image, const WebpOptions& options) {
    if (auto ok = detail::check_view(image, "WebP"); !ok) return std::unexpected(ok.error());
    // libwebp takes the stride as an int, so a larger one must be refused before the cast below.
    if (image.stride > std::size_t(INT_MAX))
        return detail::fail(ErrorKind::Encode, "Image is too large for WebP");
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return detail::fail(ErrorKind::Encode, "Unsupported WebP library");
    config.lossless = options.lossless ? 1 : 0;
    config.quality = std::clamp(options.quality, 0.0f, 100.0f);
    // Lossless means every pixel, including the colour under full
    // transparency, which libwebp would otherwise simplify.
    config.exact = options.lossless ? 1 : 0;

    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return detail::fail(ErrorKind::Encode, "Unsupported WebP library");
    picture.use_argb = 1;
    // The cap only keeps the cast from going negative; the real size limit is checked further
    // down.
    picture.width = int(std::min<std::uint32_t>(image.width, INT_MAX));
    picture.height = int(std::min<std::uint32_t>(image.height, INT_MAX));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    // The picture keeps a pointer to this local writer, which must stay alive until encoding is
    // done.
    picture.custom_ptr = &writer;

    // Checked before the import, so an oversized image is turned down without first being copied:
    // 16383 passes, 16384 does not.
    bool ok = image.width <= 16383 && image.height <= 16383;
    WebPEncodingError code = ok ? VP8_ENC_OK : VP8_ENC_ERROR_BAD_DIMENSION;
    if (ok) {
        ok = WebPPictureImportRGBA(&picture, image.pixels.data(), int(image.stride)) != 0;
        if (!ok) code = VP8_ENC_ERROR_OUT_OF_MEMORY;
    }
    if (ok) {
        ok = WebPEncode(&config, &picture) != 0;
        // Saved now because the picture is freed before the message is built.
        if (!ok) code = picture.error_code;
    }
    std::vector<std::uint8_t> out;
    // Has to precede the clear below, which frees writer.mem.
    const bool copied = ok && detail::try_append(out, writer.mem, writer.size);
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    // Tested before copied, which is also false after a failed encode and would wrongly report a
    // lack of memory.
    if (!ok)
        return detail::fail(ErrorKind::Encode, "WebP encoding failed: " + encode_error_text(code));
    if (!copied) return detail::fail(ErrorKind::Memory, "Out of memory");
    return out;
}

}  // namespace quillex::image
