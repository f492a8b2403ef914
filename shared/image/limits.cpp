/*
 * Puts size and format checks in front of the codecs, for image bytes in memory and for image
 * files. Cheap tests come first: the byte count, the format told from the leading bytes and, where
 * a function checks them itself, the header dimensions; only then are pixels decoded. Failures
 * come back as values, a message or an ImageSniffError, and system errors travel through errno
 * until they are turned into text.
 */
#include "shared/image/limits.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "quillex/platform/files.hpp"
#include "shared/image/codec_detail.hpp"

namespace quillex::image {
namespace {

bool is_one_of(Format format, std::span<const Format> formats) {
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

std::string system_text(int err) { return platform::IoError::from_errno(err).text(); }

// Reads until end of file or until `limit` bytes are held; false with errno
// set on a read error.
bool read_up_to(int fd, std::vector<std::uint8_t>& bytes, std::size_t limit) {
    constexpr std::size_t chunk = 1 << 20;
    while (bytes.size() < limit) {
        const std::size_t have = bytes.size();
        const std::size_t want = std::min(chunk, limit - have);
        // The vector grows before the read, so everything past `have` is filler until the resize
        // below trims it. Callers build their message from errno, hence the code set by hand here.
        if (!detail::try_resize(bytes, have + want)) {
            errno = ENOMEM;
            return false;
        }
        const ssize_t got = ::read(fd, bytes.data() + have, want);
        if (got < 0 && errno == EINTR) {
            // Drops the filler before the retry; otherwise the next pass would count it as file
            // data.
            bytes.resize(have);
            continue;
        }
        // The filler tail stays in `bytes` on this path, so a caller must not use the buffer after
        // false.
        if (got < 0) return false;
        // A short read is normal: with 16 bytes held and 500 read, the size becomes 516 and the
        // loop goes on. At end of file `got` is 0, which restores the old size.
        bytes.resize(have + std::size_t(got));
        if (got == 0) break;
    }
    return true;
}

}  // namespace

// An empty result means the size is fine, so a caller testing it as a condition is testing for
// refusal.
std::optional<std::string> image_size_limit_error(std::uint32_t width, std::uint32_t height) {
    // The product is widened first: in 32 bits 65536 x 65536 would wrap to 0 and pass the pixel
    // test.
    if (width < 1 || height < 1 || width > max_image_side || height > max_image_side ||
        std::uint64_t(width) * height > max_image_pixels) {
        return std::string(limit_message);
    }
    return std::nullopt;
}

std::expected<PngSize, std::string> check_image_within_limits(std::span<const std::uint8_t> png) {
    auto info = read_image_info(png, Format::Png, header_limits);
    if (!info) return std::unexpected(std::move(info.error().message));
    if (auto limit = image_size_limit_error(info->width, info->height))
        return std::unexpected(std::move(*limit));
    return PngSize{info->width, info->height};
}

// The dimensions are refused from the header, before decode_image is asked for any pixels.
std::expected<Image, std::string> decode_png_within_limits(std::span<const std::uint8_t> png) {
    if (auto size = check_image_within_limits(png); !size)
        return std::unexpected(std::move(size.error()));
    auto image = decode_image(png, Format::Png, full_decode_limits);
    if (!image) return std::unexpected(std::move(image.error().message));
    return std::move(*image);
}

// Takes the bytes by value so that PNG, JPEG and WebP input can be moved out unchanged. TooLarge
// covers only the byte count and the dimensions; other failures, a failed decode or re-encode
// included, give Invalid.
std::expected<SniffedImage, ImageSniffError> sniff_image_mime(std::vector<std::uint8_t> bytes) {
    if (bytes.size() > max_input_bytes) return std::unexpected(ImageSniffError::TooLarge);
    const auto format = detect_format(bytes);
    if (!format || !is_one_of(*format, still_formats))
        return std::unexpected(ImageSniffError::Invalid);
    const auto info = read_image_info(bytes, *format, header_limits);
    if (!info) return std::unexpected(ImageSniffError::Invalid);
    if (image_size_limit_error(info->width, info->height))
        return std::unexpected(ImageSniffError::TooLarge);
    // A sound header over broken pixel data would open as an empty canvas:
    // the image is decoded through the same checks as every other reader.
    auto decoded = decode_checked(bytes, still_formats);
    if (!decoded) return std::unexpected(ImageSniffError::Invalid);
    switch (*format) {
        case Format::Png:
            return SniffedImage{std::move(bytes), "image/png"};
        case Format::Jpeg:
            return SniffedImage{std::move(bytes), "image/jpeg"};
        case Format::Webp:
            return SniffedImage{std::move(bytes), "image/webp"};
        default:
            break;
    }
    // Browsers may not show BMP, so the editor gets it as PNG.
    auto png = encode_png(view_of(decoded->image), fast_png_options);
    if (!png) return std::unexpected(ImageSniffError::Invalid);
    return SniffedImage{std::move(*png), "image/png"};
}

std::expected<Image, std::string> read_image_input_file(const std::filesystem::path& path) {
    // O_NONBLOCK keeps a FIFO from stalling the open; it is refused below.
    auto opened = platform::open_no_follow(path, O_RDONLY | O_NONBLOCK);
    if (!opened) {
        // With O_NOFOLLOW, open reports a symlink as ELOOP; it gets the same message as an
        // irregular or oversized file.
        if (opened.error().code == ELOOP) return std::unexpected(std::string(input_file_message));
        return std::unexpected(fmt::format("{}: {}", path.string(), opened.error().text()));
    }
    const platform::UniqueFd fd(*opened);
    struct stat st {};
    // Asks the open descriptor, not the path, so the file tested is the file read even if the path
    // is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(system_text(errno));
    if (!S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > max_input_bytes) {
        return std::unexpected(std::string(input_file_message));
    }
    // Clears only O_NONBLOCK and keeps the other flags. read_up_to retries EINTR alone, so an
    // EAGAIN would count as a read error.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return std::unexpected(system_text(errno));
    }

    // The format comes from the first bytes; a file we cannot decode is
    // refused before the rest of it is read.
    std::vector<std::uint8_t> bytes;
    // A file shorter than 16 bytes is no error here; detect_format gets what there is. The later
    // read continues at the descriptor's offset and appends to these bytes.
    if (!read_up_to(fd.get(), bytes, 16)) return std::unexpected(system_text(errno));
    const auto format = detect_format(bytes);
    if (!format) return std::unexpected(std::string(unknown_format_message));
    if (!is_one_of(*format, still_formats))
        return std::unexpected(unsupported_format_message(*format));
    try {
        // Growing by doubling could hold twice the file for a moment.
        bytes.reserve(std::size_t(st.st_size) + 1);
    } catch (const std::bad_alloc&) {
        return std::unexpected(system_text(ENOMEM));
    }
    // One byte past the limit shows a file that grew after fstat.
    if (!read_up_to(fd.get(), bytes, std::size_t(max_input_bytes) + 1))
        return std::unexpected(system_text(errno));
    if (bytes.size() > max_input_bytes) return std::unexpected(std::string(input_file_message));

    auto decoded = decode_checked(bytes, still_formats);
    if (!decoded) return std::unexpected(std::move(decoded.error().message));
    return std::move(decoded->image);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_rgba_png(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t count = std::uint64_t(width) * height;
    // Keeps `count * 4` from wrapping: 2^31 x 2^31 pixels is 2^62, and four times that would be 0
    // in 64 bits, matching an empty buffer.
    if (count > UINT64_MAX / 4) {
        return std::unexpected(
            fmt::format("Invalid buffer length: expected {} x {} x 4 bytes, got {}", width, height,
                        pixels.size()));
    }
    // Rows must be packed without padding, as the stride passed below is width * 4: a 2 x 3 image
    // needs exactly 24 bytes.
    if (count * 4 != pixels.size()) {
        return std::unexpected(fmt::format("Invalid buffer length: expected {} bytes, got {}",
                                           count * 4, pixels.size()));
    }
    auto png = encode_png({pixels, width, height, std::size_t(width) * 4}, fast_png_options);
    if (!png) return std::unexpected(std::move(png.error().message));
    return std::move(*png);
}

}  // namespace quillex::image
