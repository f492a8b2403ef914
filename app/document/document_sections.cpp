/*
 * Adds sections, source files and images to a document that is being spooled, and holds the checks
 * for page layers and capped file reads. A section must be begun before a source or page can
 * belong to it; attaching bytes begins one if there is none. Source bytes are written to disk
 * first and recorded in the manifest afterwards, so a refused or failed source is removed again.
 * An image too large for one page is cut into strips, its text and link boxes are shared out among
 * them, and the strips are pushed in order from the top. Failures come back as DocumentError
 * values with a kind and a message.
 */
#include "app/document/document_sections.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>

#include "quillex/platform/files.hpp"
#include "shared/json/record.hpp"
#include "shared/pdf/pdf_text.hpp"

namespace quillex::document {
namespace {

using Kind = DocumentError::Kind;

// The returned std::unexpected converts to a DocResult of any value type, so one helper serves
// functions with different results.
std::unexpected<DocumentError> fail(Kind kind, std::string message) {
    return std::unexpected(DocumentError{kind, std::move(message)});
}

// Indexed by the numeric value of SourceMime, so the order here must match the order of that enum.
// A new type needs its entry at the same position.
constexpr std::array<std::string_view, 6> kSourceExtensions = {"pdf",  "png", "jpg",
                                                               "webp", "bmp", "tiff"};

}  // namespace

// Boxes of text and links are checked before the link addresses, so a layer with both faults
// reports the box. Negative x and y are accepted, since a box may start above or left of its page,
// as split boxes do.
DocResult<void> check_layer(const pdf::PageLayer& layer) {
    const auto sound = [](const auto& b) {
        // The isfinite tests are needed for infinity, which would pass a plain w >= 0; a NaN size
        // fails both ways. A size of zero is allowed.
        return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.w) &&
               std::isfinite(b.h) && b.w >= 0 && b.h >= 0;
    };
    const std::string_view bad_box = "Layer boxes must be finite with a non-negative size.";
    for (const pdf::TextSpan& span : layer.text)
        if (!sound(span)) return fail(Kind::Invalid, std::string(bad_box));
    for (const pdf::LinkRect& link : layer.links)
        if (!sound(link)) return fail(Kind::Invalid, std::string(bad_box));
    for (const pdf::LinkRect& link : layer.links)
        if (!pdf::is_allowed_link_uri(link.uri))
            return fail(Kind::Invalid, "Links must be absolute http, https or mailto URIs.");
    return {};
}

DocResult<pdf::PageLayer> parse_page_layer(std::string_view bytes) {
    // Checked before parsing, so the size of the input bounds the parser's work.
    if (bytes.size() > max_layer_bytes)
        return fail(Kind::TooLarge, fmt::format("A layer is at most {} bytes.", max_layer_bytes));
    auto layer = json::from_text<pdf::PageLayer>(bytes);
    if (!layer) return fail(Kind::Malformed, fmt::format("Layer: {}", layer.error().to_string()));
    if (auto ok = check_layer(*layer); !ok) return std::unexpected(ok.error());
    return std::move(*layer);
}

DocResult<std::string> read_file_capped(const std::filesystem::path& path, std::uint64_t limit) {
    struct stat st {};
    // lstat describes a link itself and not its target, so a link fails the regular-file test
    // below. Looking before opening also refuses a FIFO at once, where opening it could wait for a
    // writer.
    if (::lstat(path.c_str(), &st) != 0)
        return std::unexpected(doc_error_from_io(platform::IoError::from_errno(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(Kind::NotFound, fmt::format("{} is not a regular file.", path.string()));
    const std::string too_large = fmt::format("{} exceeds {} bytes.", path.string(), limit);
    if (static_cast<std::uint64_t>(st.st_size) > limit) return fail(Kind::TooLarge, too_large);
    auto bytes = platform::read_file_no_follow(path, limit);
    if (!bytes) {
        // The file may grow between the size check and the read. The reader then reports EFBIG,
        // which is given the same kind and message as a file that was too large from the start.
        if (bytes.error().code == EFBIG) return fail(Kind::TooLarge, too_large);
        return std::unexpected(doc_error_from_io(bytes.error()));
    }
    return std::move(*bytes);
}

DocumentError doc_error_from_image(const image::ImageError& error) {
    switch (error.kind) {
        case image::ErrorKind::TooLarge:
        case image::ErrorKind::Memory:
            return {Kind::TooLarge, error.message};
        case image::ErrorKind::Unsupported:
        case image::ErrorKind::UnknownFormat:
            return {Kind::Unsupported, error.message};
        case image::ErrorKind::Io:
            return {Kind::Io, error.message};
        default:
            return {Kind::Malformed, error.message};
    }
}

DocResult<std::uint32_t> spool_begin_section(DocumentSpool& spool, std::optional<std::string> title,
                                             std::optional<std::string> url) {
    DocumentManifest& m = spool.manifest();
    // The last section is empty when it starts where the pages end. With first_page 0 and no
    // pages, 0 >= 0 refuses; after one page, 0 >= 1 is false and a new section may begin.
    if (!m.sections.empty() && m.sections.back().first_page >= m.pages.size())
        return fail(Kind::Invalid, "Every section needs at least one page.");
    Section section;
    section.title = std::move(title);
    section.url = std::move(url);
    // The next page to be pushed becomes the first of this section, so the section has to be begun
    // before its pages are added.
    section.first_page = static_cast<std::uint32_t>(m.pages.size());
    m.sections.push_back(std::move(section));
    return static_cast<std::uint32_t>(m.sections.size() - 1);
}

namespace {

// The error_code form does not throw on a filesystem error, and dropping the code lets the caller
// report the failure that led to the clean-up.
void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// The checks that come before a source file is made.
DocResult<void> check_source_slot(const DocumentManifest& m, SourceMime mime, bool vector_pdf) {
    // back() needs at least one section; both callers make sure of that first.
    if (m.sections.back().source) return fail(Kind::Invalid, "A section keeps at most one source.");
    if (vector_pdf && mime != SourceMime::pdf)
        return fail(Kind::Invalid, "A vectorPdf source must be application/pdf.");
    return {};
}

}  // namespace

// The steps run in the order create, write, flush, close, and the copy is returned only after all
// of them succeeded. The section number is padded to three digits, so a PNG for section 1 becomes
// "source-s001.png".
DocResult<SourceCopy> write_source_copy(const std::filesystem::path& folder, std::uint32_t section,
                                        std::string_view bytes, SourceMime mime) {
    SourceCopy copy;
    copy.section = section;
    copy.name =
        fmt::format("source-s{:03}.{}", section, kSourceExtensions[static_cast<std::size_t>(mime)]);
    auto path = resolve_document_path(folder, copy.name);
    if (!path) return std::unexpected(doc_error_from_io(path.error()));
    // O_EXCL makes the open fail when the name is taken, so an existing source is never
    // overwritten. That failure returns before the clean-up below is set up, and the existing file
    // stays.
    auto fd = platform::open_no_follow(*path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!fd) return std::unexpected(doc_error_from_io(fd.error()));
    // Any failure after the file exists takes it away again.
    const auto drop = [&](DocumentError error) -> DocResult<SourceCopy> {
        ::close(*fd);
        remove_quietly(*path);
        return std::unexpected(std::move(error));
    };
    // An empty source gets the kind TooLarge as well; one message covers both ends of the range.
    if (bytes.empty() || bytes.size() > max_source_bytes)
        return drop({Kind::TooLarge, "A source has 1 byte to 256 MiB."});
    if (auto written = platform::write_all(*fd, bytes); !written)
        return drop(doc_error_from_io(written.error()));
    if (::fsync(*fd) != 0) return drop(doc_error_from_io(platform::IoError::from_errno(errno)));
    // Does not go through drop, which would close the descriptor a second time. errno is saved
    // first because removing the file may change it.
    if (::close(*fd) != 0) {
        const int error = errno;
        remove_quietly(*path);
        return std::unexpected(doc_error_from_io(platform::IoError::from_errno(error)));
    }
    copy.bytes = bytes.size();
    return copy;
}

// The file already exists, so every refusal goes through drop, which removes it. The manifest and
// the byte total change only after all checks have passed, and so stay in step.
DocResult<void> spool_attach_source(DocumentSpool& spool, const SourceCopy& copy, SourceMime mime,
                                    bool vector_pdf) {
    DocumentManifest& m = spool.manifest_;
    const auto drop = [&](DocumentError error) -> DocResult<void> {
        if (auto path = resolve_document_path(spool.folder(), copy.name)) remove_quietly(*path);
        return std::unexpected(std::move(error));
    };
    // The empty test comes first because size() - 1 would wrap around for no sections. The section
    // number can be out of date if another section was begun while the copy was being written.
    if (m.sections.empty() || copy.section != m.sections.size() - 1)
        return drop({Kind::Invalid, "A source copy belongs to the last section."});
    if (auto ok = check_source_slot(m, mime, vector_pdf); !ok) return drop(ok.error());
    if (spool.total_bytes_ + copy.bytes > max_document_bytes)
        return drop({Kind::TooLarge, "A document is at most 2 GiB."});
    spool.total_bytes_ += copy.bytes;
    m.sections.back().source =
        SectionSource{copy.name, mime, vector_pdf ? SourceRole::vectorPdf : SourceRole::original};
    return {};
}

DocResult<void> spool_attach_source(DocumentSpool& spool, std::string_view bytes, SourceMime mime,
                                    bool vector_pdf) {
    // A section begun here stays even if the source is then refused; the next attempt finds it and
    // does not begin another.
    DocumentManifest& m = spool.manifest();
    if (m.sections.empty()) {
        if (auto begun = spool_begin_section(spool, std::nullopt, std::nullopt); !begun)
            return std::unexpected(begun.error());
    }
    // Checked before writing, so a second source is refused with its own message and does not
    // reach the open of a name that may already exist.
    if (auto ok = check_source_slot(m, mime, vector_pdf); !ok) return ok;
    auto copy =
        write_source_copy(spool.folder(), std::uint32_t(m.sections.size() - 1), bytes, mime);
    if (!copy) return std::unexpected(copy.error());
    return spool_attach_source(spool, *copy, mime, vector_pdf);
}

namespace {

// Tells whether a span touches [0, extent). A span with a size must reach inside: start -10 with
// size 10 ends at 0 and is off. A span of size zero counts as a point, on at 0 and off at extent.
bool overlaps(double start, double size, std::uint32_t extent) {
    if (size > 0) return start < extent && start + size > 0;
    return start >= 0 && start < extent;
}

template <class Box>
void split_boxes(const std::vector<Box>& boxes, std::uint32_t width, std::uint32_t height,
                 std::uint32_t rows, std::vector<pdf::PageLayer>& out,
                 std::vector<Box> pdf::PageLayer::*list) {
    for (const Box& box : boxes) {
        if (!overlaps(box.x, box.w, width) || !overlaps(box.y, box.h, height)) continue;
        // For 100 rows, a box at y 90 with height 30 has its centre at 105 and goes to strip 1,
        // where its y becomes -10. The clamp covers boxes that overlap the image but have their
        // centre outside it: y -10 with height 12 has its centre at -4, which floors to -1 and
        // becomes strip 0.
        const double centre = std::floor((box.y + box.h / 2) / rows);
        const auto strip = static_cast<std::size_t>(
            std::clamp<double>(centre, 0, static_cast<double>(out.size() - 1)));
        Box copy = box;
        copy.y = std::round((box.y - static_cast<double>(strip) * rows) * 100) / 100;
        (out[strip].*list).push_back(std::move(copy));
    }
}

}  // namespace

std::vector<pdf::PageLayer> split_image_rows(const pdf::PageLayer& layer, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t rows) {
    // Zero rows would divide by zero below, so it counts as one.
    if (rows == 0) rows = 1;
    // Rounds up, so 300 rows in strips of 100 make 3 and 301 make 4. At least one strip is kept
    // even for height 0, because split_boxes uses out.size() - 1 as its upper bound.
    const std::size_t strips = std::max<std::size_t>((std::size_t(height) + rows - 1) / rows, 1);
    std::vector<pdf::PageLayer> out(strips);
    split_boxes(layer.text, width, height, rows, out, &pdf::PageLayer::text);
    split_boxes(layer.links, width, height, rows, out, &pdf::PageLayer::links);
    return out;
}

std::optional<double> image_dpi_from_header(std::span<const std::uint8_t> b) {
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
               (std::uint32_t(b[at + 2]) << 8) | std::uint32_t(b[at + 3]);
    };
    const auto be16 = [&](std::size_t at) { return (std::uint32_t(b[at]) << 8) | b[at + 1]; };
    std::optional<double> dpi;
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() >= 16 && std::equal(std::begin(kPng), std::end(kPng), b.begin())) {
        std::size_t at = 8;
        // Walks the chunks after the 8-byte signature. Each has a 4-byte length, a 4-byte type,
        // its data and a 4-byte checksum, hence the step of length + 12. The 64-bit length keeps
        // the sum from wrapping for large values.
        while (at + 8 <= b.size()) {
            const std::uint64_t length = be32(at);
            const std::string_view type(reinterpret_cast<const char*>(b.data() + at + 4), 4);
            if (at + 8 + length > b.size()) return std::nullopt;
            if (type == "IEND" || type == "IDAT") return std::nullopt;
            if (type == "pHYs" && length == 9) {
                const std::size_t d = at + 8;
                // Only square pixels with unit 1, the metre, give a density. 3780 pixels per metre
                // times 0.0254 is about 96 dpi.
                if (be32(d) != be32(d + 4) || b[d + 8] != 1) return std::nullopt;
                dpi = be32(d) * 0.0254;
                break;
            }
            at += length + 12;
        }
    } else if (b.size() >= 20 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && b[3] == 0xE0 &&
               std::string_view(reinterpret_cast<const char*>(b.data() + 6), 5) ==
                   std::string_view("JFIF\0", 5)) {
        const std::uint32_t x = be16(14);
        if (x != be16(16)) return std::nullopt;
        // Unit 1 is dots per inch and unit 2 dots per centimetre, so 100 per centimetre gives 254
        // dpi. Any other unit leaves the density unset.
        if (b[13] == 1) dpi = x;
        if (b[13] == 2) dpi = x * 2.54;
    }
    if (dpi && std::isfinite(*dpi) && *dpi > 0 && *dpi <= 2400) return dpi;
    return std::nullopt;
}

std::uint64_t image_strip_rows(std::uint32_t width) {
    // A width of 32768 gives 64,000,000 / 32768 = 1953 rows. Narrow images would get far more, so
    // the height limit caps them, and width 0 counts as 1 to avoid dividing by zero.
    return std::clamp<std::uint64_t>(max_page_pixels / std::max<std::uint32_t>(width, 1), 1,
                                     max_page_height);
}

DocResult<std::pair<std::uint32_t, std::uint32_t>> spool_add_image_strips(
    DocumentSpool& spool, const image::Image& image, std::optional<double> dpi,
    const std::optional<pdf::PageLayer>& layer) {
    if (image.width == 0 || image.height == 0)
        return fail(Kind::Invalid, "Pages must not be empty.");
    const std::uint64_t rows = image_strip_rows(image.width);
    const std::uint64_t strips = (image.height + rows - 1) / rows;
    const auto before = static_cast<std::uint32_t>(spool.manifest().pages.size());
    // The comparison keeps the unsigned subtraction from wrapping. Room for all strips is required
    // before the first is pushed, so an image that cannot fit adds no page.
    const std::uint64_t free_pages = before >= max_pages ? 0 : max_pages - before;
    if (free_pages < strips)
        return fail(Kind::TooLarge, fmt::format("A document holds at most {} pages.", max_pages));
    std::vector<pdf::PageLayer> parts;
    if (layer)
        parts =
            split_image_rows(*layer, image.width, image.height, static_cast<std::uint32_t>(rows));
    // Without a layer parts is empty, so each page gets nullopt, which differs from an empty
    // layer.
    const auto part = [&](std::uint64_t i) -> std::optional<pdf::PageLayer> {
        if (i < parts.size()) return parts[i];
        return std::nullopt;
    };
    // An image that fits one page is pushed as it is, without a cropped copy.
    if (strips == 1) {
        if (auto pushed = spool_push_page(spool, image, dpi, part(0), false); !pushed)
            return std::unexpected(pushed.error());
    } else {
        for (std::uint64_t i = 0; i < strips; ++i) {
            const auto top = static_cast<std::uint32_t>(i * rows);
            // The last strip takes what is left: 1954 rows in strips of 1953 leave a height of 1.
            const auto height =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(image.height - top, rows));
            const image::Image strip = image::crop(image, 0, top, image.width, height);
            if (auto pushed = spool_push_page(spool, strip, dpi, part(i), i > 0); !pushed)
                return std::unexpected(pushed.error());
        }
    }
    // The page counts before and after form a half-open range: (0, 2) means pages 0 and 1 came
    // from this image.
    return std::make_pair(before, static_cast<std::uint32_t>(spool.manifest().pages.size()));
}

}  // namespace quillex::document
