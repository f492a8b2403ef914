/*
 * Reads a file chosen for review into memory, tells PDFs from images by their content, and turns
 * an image into a new document. Reading opens the path once and makes its checks and reads on that
 * one descriptor. The import takes bytes already in memory, decodes them, spools the picture and
 * returns the new document's id.
 */
#include "app/document_review/open_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/document/document_sections.hpp"
#include "app/document/document_spool.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/image.hpp"

namespace quillex::document_review {

namespace fs = std::filesystem;

namespace {

ReviewError read_failure(std::string message) { return {"read", std::move(message)}; }

std::optional<image::Format> accepted_image(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Detection sees at most the first 16 bytes; the min keeps a shorter file within its bounds.
    const auto format = image::detect_format({data, std::min<std::size_t>(bytes.size(), 16)});
    if (!format) return std::nullopt;
    switch (*format) {
        case image::Format::Png:
        case image::Format::Jpeg:
        case image::Format::Webp:
        case image::Format::Bmp:
            return format;
        // Formats that detection knows but the review does not take end here, like unknown data.
        default:
            return std::nullopt;
    }
}

}  // namespace

bool looks_like_pdf(std::string_view bytes) {
    // The marker need not be at the very start, but must lie whole within the first 1024 bytes, so
    // it begins at offset 1019 at the latest. Shorter input is searched as far as it goes, and
    // empty input is no PDF.
    const std::string_view head = bytes.substr(0, 1024);
    return head.find("%PDF-") != std::string_view::npos;
}

std::expected<ReviewFile, ReviewError> read_review_file(const fs::path& path) {
    // Non-blocking, so that opening a FIFO without a writer returns at once;
    // the checks below then refuse it before anything is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(read_failure(platform::IoError::from_errno(errno).text()));
    // Closes the descriptor on each of the returns below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks the open descriptor, not the path, so the checks hold for the very file that is read,
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0)
        return std::unexpected(read_failure(platform::IoError::from_errno(errno).text()));
    if (!S_ISREG(st.st_mode)) return std::unexpected(read_failure("Not a regular file."));
    // A file of exactly the limit passes.
    if (std::uint64_t(st.st_size) > max_review_file_bytes)
        return std::unexpected(ReviewError{"too_large", "A document file is at most 256 MiB."});
    // Non-blocking mode was needed for the open only. The other flags are read first and kept.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::unexpected(read_failure(platform::IoError::from_errno(errno).text()));
    // The limit is given again because the file can grow after its size was checked; EFBIG then
    // gives the same error as above.
    auto bytes = platform::read_all(fd, max_review_file_bytes);
    if (!bytes) {
        if (bytes.error().code == EFBIG)
            return std::unexpected(ReviewError{"too_large", "A document file is at most 256 MiB."});
        return std::unexpected(read_failure(bytes.error().text()));
    }
    ReviewFile file;
    file.bytes = std::move(*bytes);
    // PDF is tested first, so a file with the marker near its start counts as one whatever its
    // first bytes are. The kind keeps its default here and is set only for images.
    if (looks_like_pdf(file.bytes)) return file;
    if (!accepted_image(file.bytes))
        return std::unexpected(
            ReviewError{"unsupported", "This file is not a PDF or a supported image."});
    file.kind = ReviewFile::Kind::image;
    return file;
}

std::expected<std::string, ReviewError> import_review_image(
    const fs::path& documents, const std::string& bytes, const std::optional<std::string>& title) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Decoded before the spool is created, so a broken picture leaves no unfinished document
    // behind.
    auto decoded = image::decode_checked({data, bytes.size()});
    if (!decoded) return std::unexpected(ReviewError{"invalid", decoded.error().message});
    auto spool = document::create_document_spool(documents, document::DocumentSource::image,
                                                 {title, std::nullopt, std::nullopt});
    if (!spool) return std::unexpected(review_error(spool.error()));
    // The picture keeps the size its own density gives it on a PDF page.
    const auto dpi = document::image_dpi_from_header({data, bytes.size()});
    if (auto added = document::spool_add_image_strips(*spool, decoded->image, dpi); !added)
        return std::unexpected(review_error(added.error()));
    // Read while the spool is still whole, as the next line moves it away. The id is returned only
    // if finishing succeeds.
    const std::string id = spool->folder().filename().string();
    auto finished = document::spool_finish(std::move(*spool));
    if (!finished) return std::unexpected(review_error(finished.error()));
    return id;
}

}  // namespace quillex::document_review
