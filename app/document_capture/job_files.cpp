/*
 * Helpers that take a job's files from a reference in the job to checked sizes, decoded pictures
 * and pixel rects. `resolve_job_file` turns a reference into a canonical path inside the job
 * folder, `read_image_size` compares the content with the declared format and bounds its size, and
 * `load_source_image` decodes a tile that was resolved earlier. Failures come back as
 * `DocumentError` values: bad job data is mostly `Invalid`, an oversized picture `TooLarge`, and
 * system errors are converted from their errno. The rect and digest helpers touch no files.
 */
#include "app/document_capture/job_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "app/document/document_sections.hpp"
#include "quillex/platform/files.hpp"
#include "shared/digest/sha256.hpp"
#include "shared/document_contract/document_contract.hpp"

namespace quillex::document_capture {
namespace {

using document::DocumentError;
using Kind = DocumentError::Kind;

std::unexpected<DocumentError> fail(Kind kind, std::string message) {
    return std::unexpected(DocumentError{kind, std::move(message)});
}

// Any other format falls to PNG, here and in `format_word`. A new format needs a case in both, or
// its files would be refused as not being PNG images.
image::Format codec_format(image::ImageFormat format) {
    switch (format) {
        case image::ImageFormat::jpeg:
            return image::Format::Jpeg;
        case image::ImageFormat::webp:
            return image::Format::Webp;
        default:
            return image::Format::Png;
    }
}

std::string_view format_word(image::ImageFormat format) {
    switch (format) {
        case image::ImageFormat::jpeg:
            return "JPEG";
        case image::ImageFormat::webp:
            return "WebP";
        default:
            return "PNG";
    }
}

// Most headers sit in the first bytes; a JPEG whose frame header follows a
// large metadata segment needs more, so the whole file is read then.
constexpr std::uint64_t kHeaderPrefix = 1 << 20;
// 1 GiB, the most that a read of a whole image file may take in.
constexpr std::uint64_t kMaxImageFile = 1'073'741'824;

// Compares whole path components, so "/a/job2" is not within "/a/job" although the text begins the
// same. Links and ".." are not resolved here: both paths must already be canonical.
bool within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. NaN gives 0 even when 0 lies outside
// the range.
std::int64_t round_saturating(double value, std::int64_t min, std::int64_t max) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    if (r <= static_cast<double>(min)) return min;
    // INT64_MAX becomes 2^63 as a double, one more than the type can hold. Comparing with >=
    // before the cast keeps that value and infinity away from a conversion that would be
    // undefined.
    if (r >= static_cast<double>(max)) return max;
    return static_cast<std::int64_t>(r);
}

// `canonical_job_folder` must be the resolved form of `job_folder`; with a link left in it, files
// of the job would seem to lie outside.
DocResult<ResolvedJobFile> resolve_job_file(const std::filesystem::path& job_folder,
                                            const std::filesystem::path& canonical_job_folder,
                                            std::string_view reference) {
    auto joined = document::resolve_document_path(job_folder, reference);
    if (!joined) {
        // EINVAL marks a reference that is itself unacceptable, so it is reported as bad job data
        // and not as an I/O error.
        if (joined.error().code == EINVAL) return fail(Kind::Invalid, joined.error().message);
        return std::unexpected(document::doc_error_from_io(joined.error()));
    }
    struct stat st {};
    // `lstat` does not follow a link in the last component, so a linked file fails the
    // regular-file check below.
    if (::lstat(joined->c_str(), &st) != 0)
        return std::unexpected(document::doc_error_from_io(platform::IoError::from_errno(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(Kind::Invalid, fmt::format("{} is not a regular file.", reference));
    std::error_code ec;
    // Links in the folders above the file pass the `lstat` check. They are resolved here so that
    // `within` sees where the file really lies.
    std::filesystem::path canonical = std::filesystem::canonical(*joined, ec);
    if (ec)
        return std::unexpected(
            document::doc_error_from_io(platform::IoError::from_errno(ec.value())));
    if (!within(canonical, canonical_job_folder))
        return fail(Kind::Invalid, fmt::format("{} lies outside the job.", reference));
    // The size is the one seen by `lstat`; the file is opened again later and may have changed by
    // then.
    return ResolvedJobFile{std::move(canonical), static_cast<std::uint64_t>(st.st_size)};
}

DocResult<std::pair<std::uint32_t, std::uint32_t>> read_image_size(
    const std::filesystem::path& path, image::ImageFormat expected) {
    // A FIFO that took the checked file's place is refused, not waited on.
    auto opened = platform::open_regular_file(path, O_NOFOLLOW);
    if (!opened) {
        // A code of 0 means that no system call failed but the opened entry is not a regular file.
        if (opened.error().code == 0)
            return fail(Kind::Invalid, fmt::format("{} is not a regular file.", path.string()));
        return std::unexpected(document::doc_error_from_io(opened.error()));
    }
    const int fd = opened->fd.get();
    std::string bytes(kHeaderPrefix, '\0');
    ssize_t got = 0;
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until the buffer is full,
    // the file ends (0) or a read fails (-1).
    while (filled < bytes.size() && (got = ::pread(fd, bytes.data() + filled, bytes.size() - filled,
                                                   static_cast<off_t>(filled))) > 0)
        filled += static_cast<std::size_t>(got);
    const int read_errno = got < 0 ? errno : 0;
    if (read_errno != 0) {
        return std::unexpected(
            document::doc_error_from_io(platform::IoError::from_errno(read_errno)));
    }
    // Cuts off the unused zero bytes, so that a short file is not examined with filler behind it.
    bytes.resize(filled);
    const auto as_span = [&] {
        return std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    };
    // The format is taken from the content and must match the declared one: a PNG declared as JPEG
    // is refused whatever its file name says.
    const auto detected = image::detect_format(as_span());
    if (!detected || *detected != codec_format(expected)) {
        return fail(Kind::Invalid,
                    fmt::format("{} is not a {} image.", path.string(), format_word(expected)));
    }
    auto info = image::read_image_info(as_span(), *detected);
    if (!info && filled == kHeaderPrefix) {
        auto whole = platform::read_all(fd, kMaxImageFile);
        if (whole) {
            bytes += *whole;
            info = image::read_image_info(as_span(), *detected);
        }
    }
    if (!info) return std::unexpected(document::doc_error_from_image(info.error()));
    if (info->width == 0 || info->height == 0) return fail(Kind::Invalid, "An image is empty.");
    // Both limits apply. 8000 x 8000 is exactly 64,000,000 pixels and passes; 32768 x 1954 keeps
    // to the edge limit but has 64,028,672 pixels and is refused.
    if (info->width > 32768 || info->height > 32768 ||
        std::uint64_t(info->width) * info->height > 64'000'000)
        return fail(Kind::TooLarge,
                    fmt::format("An image is {} x {} px; at most {} px per edge and {} pixels are "
                                "allowed.",
                                info->width, info->height, 32768, 64000000));
    return std::make_pair(info->width, info->height);
}

// `index` is not checked and must be below `tiles.size()`.
DocResult<image::Image> load_source_image(std::span<const ResolvedTile> tiles, std::size_t index) {
    const ResolvedTile& tile = tiles[index];
    auto bytes = document::read_file_capped(tile.path, kMaxImageFile);
    if (!bytes) return std::unexpected(bytes.error());
    // The decoder's limits are the width and height recorded for this tile, not the general
    // maximum, together with the shared memory cap.
    const image::DecodeLimits limits{tile.width, tile.height, image::decode_memory_cap};
    auto decoded = image::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
        codec_format(tile.format), limits);
    if (!decoded) return std::unexpected(document::doc_error_from_image(decoded.error()));
    return std::move(*decoded);
}

// Whichever rule of the shared check fails, the error kind is `Invalid`; only the message tells
// them apart.
DocResult<void> check_css_rect(const CssRect& rect, std::string_view name, double bound_width,
                               double bound_height) {
    // The bridge checks the same rects before it writes a job: one rule for both.
    if (auto ok = document_contract::check_css_rect(name, rect.x, rect.y, rect.w, rect.h,
                                                    bound_width, bound_height);
        !ok)
        return fail(Kind::Invalid, ok.error().message);
    return {};
}

// The result keeps the input's order but can be shorter, so positions in the two lists need not
// correspond.
std::vector<PixelRect> scale_rects_to_pixels(std::span<const CssRect> rects, double origin_x,
                                             double origin_y, double scale,
                                             std::uint32_t bound_width,
                                             std::uint32_t bound_height) {
    constexpr std::int64_t lo = INT64_MIN;
    constexpr std::int64_t hi = INT64_MAX;
    std::vector<PixelRect> out;
    for (const CssRect& r : rects) {
        // Each edge is rounded from its own coordinate, not from a rounded width, so neighbours
        // meet without a gap. With origin 10 and scale 1.5, x 15 and width 5 give 8 to 15, and a
        // rect starting at x 20 begins at 15 too.
        std::int64_t left = round_saturating((r.x - origin_x) * scale, lo, hi);
        std::int64_t top = round_saturating((r.y - origin_y) * scale, lo, hi);
        std::int64_t right = round_saturating((r.x + r.w - origin_x) * scale, lo, hi);
        std::int64_t bottom = round_saturating((r.y + r.h - origin_y) * scale, lo, hi);
        // After this check right and bottom are at least 0, so they need only an upper bound
        // before the unsigned casts.
        if (right < 0 || bottom < 0) continue;
        left = std::clamp<std::int64_t>(left, 0, bound_width);
        top = std::clamp<std::int64_t>(top, 0, bound_height);
        right = std::min<std::int64_t>(right, bound_width);
        bottom = std::min<std::int64_t>(bottom, bound_height);
        // Drops what has no area left. With a bound of 100, a rect from 120 to 150 is clamped to
        // 100 and 100; one that rounds to zero width goes the same way.
        if (left >= right || top >= bottom) continue;
        out.push_back(PixelRect{std::uint32_t(left), std::uint32_t(top), std::uint32_t(right),
                                std::uint32_t(bottom)});
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) { return digest::hex(digest::sha256(bytes)); }

// Checks the form only, not whether the digest belongs to any content. The length test also
// refuses an empty text, for which the loop never runs.
DocResult<void> check_sha256_text(std::string_view text) {
    bool ok = text.size() == 64;
    for (char c : text) ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!ok) return fail(Kind::Invalid, "sha256 must be 64 lowercase hex characters.");
    return {};
}

}  // namespace quillex::document_capture
