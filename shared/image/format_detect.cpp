// Apart from the codecs, so a program that only names formats (the
// command-line tool) links none of the codec libraries.
#include <cstring>
#include <string_view>

#include "shared/image/image.hpp"

namespace quillex::image {

namespace {

// The length test runs before memcmp, so input shorter than the signature counts as no match and
// is never read past its end.
bool starts_with(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view text) {
    return bytes.size() >= offset + text.size() &&
           std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

}  // namespace

std::optional<Format> detect_format(std::span<const std::uint8_t> leading) {
    using namespace std::string_view_literals;
    // first() needs a count no larger than the span, hence the min. Sixteen bytes are enough: the
    // furthest tests, at offsets 4 and 8, both end at byte 12.
    const auto b = leading.first(std::min<std::size_t>(leading.size(), 16));
    if (starts_with(b, 0, "\x89PNG\r\n\x1a\n"sv)) return Format::Png;
    if (starts_with(b, 0, "\xff\xd8\xff"sv)) return Format::Jpeg;
    if (starts_with(b, 0, "GIF89a"sv) || starts_with(b, 0, "GIF87a"sv)) return Format::Gif;
    // Bytes 4 to 7 hold the RIFF length, which differs from file to file, so they are skipped.
    if (starts_with(b, 0, "RIFF"sv) && starts_with(b, 8, "WEBP"sv)) return Format::Webp;
    // These signatures contain a zero byte; the sv suffix keeps the full length of 4, where a
    // plain C string would end at the zero.
    if (starts_with(b, 0, "MM\0*"sv) || starts_with(b, 0, "II*\0"sv)) return Format::Tiff;
    if (starts_with(b, 0, "DDS "sv)) return Format::Dds;
    if (starts_with(b, 0, "BM"sv)) return Format::Bmp;
    if (starts_with(b, 0, "\0\0\1\0"sv)) return Format::Ico;
    if (starts_with(b, 0, "#?RADIANCE"sv)) return Format::Hdr;
    if (starts_with(b, 0, "\0\0"sv) && starts_with(b, 4, "ftypavif"sv)) return Format::Avif;
    if (starts_with(b, 0, "\x76\x2f\x31\x01"sv)) return Format::OpenExr;
    if (starts_with(b, 0, "qoif"sv)) return Format::Qoi;
    if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return Format::Pnm;
    if (starts_with(b, 0, "farbfeld"sv)) return Format::Farbfeld;
    return std::nullopt;
}

}  // namespace quillex::image
