// Image codecs: an RGBA8 image, format recognition by content, decoders for
// PNG, JPEG, WebP, GIF (first frame) and BMP, and encoders for PNG, JPEG and
// WebP. Every decoder reads the header and checks its limits before it
// allocates pixel memory; every failure is a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::image {

// Four bytes R, G, B, A per pixel (sRGB, straight alpha), rows top to bottom,
// `stride` bytes apart.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t* row(std::uint32_t y) { return pixels.data() + y * stride; }
    const std::uint8_t* row(std::uint32_t y) const { return pixels.data() + y * stride; }
};

// How a file stores its pixels: 1 (grey), 2 (grey and alpha), 3 (RGB) or 4
// (RGBA) channels of 8 or 16 bits. A palette counts as RGB, or RGBA with a
// transparency table, as does grey or RGB with one; grey below 8 bits as 8.
struct PixelLayout {
    std::uint8_t channels = 4;
    std::uint8_t bits = 8;
    bool operator==(const PixelLayout&) const = default;
};

// Pixels of 16 bits a sample in their file's own layout, each sample high
// byte first as PNG stores it; rows top to bottom, `stride` bytes apart.
// An edit that draws nothing keeps them so.
struct DeepImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout{4, 16};
    std::size_t stride = 0;
    std::vector<std::uint8_t> pixels;

    std::size_t pixel_bytes() const { return std::size_t(layout.channels) * 2; }
    std::uint8_t* row(std::uint32_t y) { return pixels.data() + y * stride; }
    const std::uint8_t* row(std::uint32_t y) const { return pixels.data() + y * stride; }
};

// Borrowed RGBA8 pixels, as the encoders take them.
struct ImageView {
    std::span<const std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;
};
inline ImageView view_of(const Image& image) {
    return {image.pixels, image.width, image.height, image.stride};
}

enum class ErrorKind {
    Io,             // a file or stream could not be read
    UnknownFormat,  // no known signature
    Unsupported,    // a known format, or a variant of one, that is not decoded here
    Malformed,      // damaged or truncated data
    TooLarge,       // outside the image size limits
    Memory,         // the decoding would pass its allocation budget
    Encode,         // an encoder refused the image or failed
};

struct ImageError {
    ErrorKind kind = ErrorKind::Malformed;
    std::string message;
};

template <class T>
using Result = std::expected<T, ImageError>;

// Formats recognised by their leading bytes, in the order they are tested.
enum class Format {
    Png,
    Jpeg,
    Gif,
    Webp,
    Tiff,
    Dds,
    Bmp,
    Ico,
    Hdr,
    Avif,
    OpenExr,
    Qoi,
    Pnm,
    Farbfeld
};

// Looks at no more than the first 16 bytes; the file name plays no part.
std::optional<Format> detect_format(std::span<const std::uint8_t> leading);
// The codec's name of a format: "Png", "Jpeg", "Gif", "WebP", "Bmp", "Tiff" ...
std::string_view format_name(Format format);
bool has_decoder(Format format);

// "The image format could not be determined" and "The image format Gif is
// not supported".
inline constexpr std::string_view unknown_format_message =
    "The image format could not be determined";
std::string unsupported_format_message(Format format);

// Limits the decoders honour. A side beyond max_width/max_height fails with
// "Image size exceeds limit"; a decoding that would allocate more than
// max_alloc bytes fails with "Memory limit exceeded". Both are checked after
// the header is read and before any pixel memory is taken.
struct DecodeLimits {
    std::optional<std::uint32_t> max_width;
    std::optional<std::uint32_t> max_height;
    std::optional<std::uint64_t> max_alloc;
};
inline constexpr std::uint64_t decode_memory_cap = 536'870'912;
inline constexpr DecodeLimits header_limits{std::nullopt, std::nullopt, decode_memory_cap};
inline constexpr DecodeLimits full_decode_limits{32'768, 32'768, decode_memory_cap};

struct ImageInfo {
    Format format = Format::Png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // EXIF orientation 1..8 stored with the image (JPEG Exif segment, PNG
    // eXIf chunk, WebP EXIF chunk); 1 when there is none or it is unusable.
    int orientation = 1;
    // PNG, JPEG and WebP say theirs; other formats count as RGBA8.
    PixelLayout layout;
};

// Reads the header of `bytes` as `format` without decoding pixel data.
Result<ImageInfo> read_image_info(std::span<const std::uint8_t> bytes, Format format,
                                  const DecodeLimits& limits = header_limits);
// Decodes all pixel data of `bytes` as `format` into RGBA8. The orientation
// is not applied.
Result<Image> decode_image(std::span<const std::uint8_t> bytes, Format format,
                           const DecodeLimits& limits = full_decode_limits);
// The same, into `image`, for a caller that decodes one image after another:
// a PNG reuses the pixel memory `image` already holds and does not zero it
// first (every byte is written), so a buffer of the right size costs neither
// zeroing nor fresh pages. On failure the content of `image` is unspecified.
std::expected<void, ImageError> decode_image_into(std::span<const std::uint8_t> bytes,
                                                  Format format, Image& image,
                                                  const DecodeLimits& limits = full_decode_limits);

struct Decoded {
    ImageInfo info;  // as stored: the header's sides and EXIF orientation
    Image image;     // turned upright
};
// Recognises the format from the content, refuses one outside `accepted`,
// reads the header, applies the shared size rule (image_size_limit_error in
// limits.hpp), only then decodes under full_decode_limits, and turns the
// pixels upright by the stored EXIF orientation.
inline constexpr Format still_formats[] = {Format::Png, Format::Jpeg, Format::Webp, Format::Bmp};
Result<Decoded> decode_checked(std::span<const std::uint8_t> bytes,
                               std::span<const Format> accepted = still_formats);
struct DeepDecoded {
    ImageInfo info;
    DeepImage image;  // turned upright
};
// decode_checked for a PNG of 16 bits a sample, which keeps its 16 bits and
// its channels; refuses any other file as unsupported.
Result<DeepDecoded> decode_checked_deep(std::span<const std::uint8_t> bytes);

// For JPEG data that is passed on as it is: refuses what decode_checked
// refuses in its header (the size rule, an unsupported or broken header) and
// data that is cut off before its end marker, with the decoder's messages,
// without decoding its scans. Returns its header.
Result<ImageInfo> verify_jpeg(std::span<const std::uint8_t> bytes);

// Turns pixels upright by an EXIF orientation: 2 mirrors, 3 turns 180°,
// 4 flips, 5 transposes, 6 turns 90° clockwise, 7 transverses, 8 turns 90°
// counter-clockwise. Values 5 to 8 exchange width and height; 1 and values
// outside 1..8 leave the image as it is.
Result<Image> apply_orientation(Image image, int orientation);

Result<DeepImage> apply_orientation(DeepImage image, int orientation);

// A copy of the pixels of a rectangle that lies inside `image`.
Image crop(const Image& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
           std::uint32_t height);

enum class PngFilter { None, Sub, Up, Average, Paeth, Adaptive };
struct PngOptions {
    int level = 6;  // zlib 0..9; with libdeflate 0..12
    PngFilter filter = PngFilter::Adaptive;
    // Compress with libdeflate and write the chunks here instead of libpng.
    bool use_libdeflate = false;
    // Compress images of half a megapixel or more with zlib in bands of rows
    // on several threads (the same bytes whatever the number of cores).
    bool bands = true;
    // Write an image whose every alpha is 255 as RGB (colour type 2): a
    // quarter fewer bytes to filter and compress.
    bool rgb_when_opaque = false;
    // zlib's run-length strategy for the bands: matches only with the byte
    // before, which after the Sub filter covers a screen's flat areas.
    bool run_lengths = false;
    // Compress with the encoder's own deflate instead of zlib: codes fitted
    // to every sixteen rows, greedy matches from one candidate per hash and
    // runs of a byte; several times as fast as zlib level 1 for files about
    // its size on screen content. The level is then unused; always in bands.
    bool quick_deflate = false;
    // When not 0, the file may be at most this many bytes: the encoding
    // stops as soon as it would pass them (ErrorKind::TooLarge) instead of
    // holding a file too large for its use. Such an encoding runs libpng
    // on one thread whatever the options above ask.
    std::size_t byte_limit = 0;
};
// zlib level 6 and a filter chosen per row, as libpng's defaults.
inline constexpr PngOptions default_png_options{};
// libpng itself with its defaults, on one thread.
inline constexpr PngOptions libpng_png_options{6, PngFilter::Adaptive, false, false};
// The fast settings for clipboard, editor, recovery and still images: one
// fixed Sub filter and zlib's fastest level. On screenshots this is about
// five times as fast as the defaults for about 1.1 times the size
// (bench/image_bench.cpp); libdeflate at level 1 is about as fast and a few
// per cent smaller.
inline constexpr PngOptions fast_png_options{1, PngFilter::Sub, false};

enum class ChromaSubsampling { Yuv444, Yuv420 };
struct JpegOptions {
    int quality = 90;  // 1..100
    ChromaSubsampling subsampling = ChromaSubsampling::Yuv420;
    // The JFIF header's version 1.0x; libjpeg writes 1.01.
    int jfif_minor_version = 1;
};
struct WebpOptions {
    bool lossless = true;
    float quality = 75.0f;  // 0..100; for lossless, the effort
};

// PNG colour type 6 (2 for an opaque image when the options ask for RGB), 8
// bits, no ICC profile, no EXIF.
Result<std::vector<std::uint8_t>> encode_png(const ImageView& image,
                                             const PngOptions& options = {});
// PNG of the layout's channels at 8 bits from RGBA pixels whose channels the
// layout leaves out say nothing (grey is read from red; an RGB layout's alpha
// is 255): an RGBA or RGB layout as encode_png writes it, grey through libpng.
Result<std::vector<std::uint8_t>> encode_png_layout(const ImageView& image, PixelLayout layout,
                                                    const PngOptions& options = {});
// PNG of 16 bits a sample in the image's own layout, through libpng.
Result<std::vector<std::uint8_t>> encode_png_deep(const DeepImage& image,
                                                  const PngOptions& options = {});
// Baseline JPEG; alpha is dropped.
Result<std::vector<std::uint8_t>> encode_jpeg(const ImageView& image,
                                              const JpegOptions& options = {});
// Lossless keeps the colour of fully transparent pixels too.
Result<std::vector<std::uint8_t>> encode_webp(const ImageView& image,
                                              const WebpOptions& options = {});

}  // namespace quillex::image
