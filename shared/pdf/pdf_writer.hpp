// The PDF writer: pages of images (files, pixels or JPEG data passed through
// where it can be) laid out by the PDF options, with an invisible text layer,
// links, headers, footers and watermarks, streamed into the caller's file
// while pages are added. Calling order: pdf_writer_new, pdf_writer_add_page
// per input page, pdf_writer_finish. The caller owns the file and removes it
// when any call fails.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quillex/platform/files.hpp"
#include "shared/image/image.hpp"
#include "shared/pdf/page_layer.hpp"
#include "shared/pdf/pdf_options.hpp"
#include "shared/pdf/pdf_text.hpp"

namespace quillex::pdf {

struct RgbaPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 4 bytes a pixel, rows top to bottom without gaps; a buffer shorter
    // than the size promises fails where the missing rows are written.
    std::vector<std::uint8_t> pixels;
};
struct JpegData {
    std::vector<std::uint8_t> bytes;
    // The caller has checked the data to its end (image::verify_jpeg), so
    // the writer does not check it again.
    bool verified = false;
};
// A PNG, JPEG or WebP file, raw pixels or the bytes of a JPEG file.
using PageImage = std::variant<std::filesystem::path, RgbaPixels, JpegData>;

struct PdfPageInput {
    std::optional<double> dpi;
    std::optional<PageLayer> layer;
    std::optional<std::string> title;
    std::optional<std::string> url;
    PageImage image;
    std::uint32_t group = 0;
    bool continues = false;
    bool may_split = false;
};

struct PdfDocumentInfo {
    std::optional<std::string> title;
    std::optional<std::string> url;
    PdfDateTime created;
};

enum class PdfWarning : std::uint8_t {
    headerUnsupported,
    footerUnsupported,
    watermarkUnsupported,
    ocrUnavailable,
    ocrFailed,
    layerEntriesDropped,
};

// "headerUnsupported", "ocrFailed", ...: the warning's name as exports report it.
std::string_view pdf_warning_name(PdfWarning warning);

struct PdfWriteError {
    enum class Kind : std::uint8_t { Io, BadOptions, BadPage, Empty, TooLarge, Input };
    Kind kind = Kind::Io;
    std::string message;           // BadOptions, BadPage, TooLarge, Input
    std::uint32_t page_index = 0;  // BadPage
    platform::IoError io;          // Io
    // The user's text: "Could not write the PDF: ...", "Page 3: ...",
    // "There are no pages to write." or the message.
    std::string text() const;
};

struct PdfWriteSummary {
    std::vector<std::pair<std::uint32_t, PdfWarning>> warnings;
    std::uint64_t byte_count = 0;
    std::uint32_t page_count = 0;
    std::uint32_t input_page_count = 0;
};

// A recognised line of text recognition, its box in image pixels.
struct OcrLine {
    std::string text;
    double x = 0, y = 0, w = 0, h = 0;
};
// Recognises the lines of an RGBA image, or says why it could not.
using OcrRecognizer =
    std::function<std::expected<std::vector<OcrLine>, std::string>(const image::Image&)>;
// One span per line whose text is not blank, text untrimmed, words dropped.
std::vector<TextSpan> ocr_lines_to_text_layer(const std::vector<OcrLine>& lines);

class PdfWriter;
struct PdfWriterDeleter {
    void operator()(PdfWriter* writer) const;
};
using PdfWriterPtr = std::unique_ptr<PdfWriter, PdfWriterDeleter>;

// `options` and `info` must outlive the writer; the options have passed
// check_pdf_options. `fd` is the caller's. Without a recogniser the "ocr"
// text layer counts `ocrFailed` for each page that would need it, as for a
// recognition that fails.
PdfWriterPtr pdf_writer_new(const PdfOptions& options, const PdfDocumentInfo& info, int fd,
                            OcrRecognizer recognizer = {});
std::expected<void, PdfWriteError> pdf_writer_add_page(PdfWriter& writer, PdfPageInput page);
std::expected<PdfWriteSummary, PdfWriteError> pdf_writer_finish(PdfWriterPtr writer);
// From here on the writer reads, decodes and recognises the images of the
// next pages on up to `threads` threads (at most the processors there are)
// while it lays out the earlier ones in order, a few pages and about 512 MiB
// of pixels ahead; the PDF is the same byte for byte. The recogniser is then
// called from several threads at once. An add-page call may then return the
// error of a page handed in before; pdf_writer_settle lays out every page
// handed in, so that a caller's own error for a later page comes after them.
void pdf_writer_read_ahead(PdfWriter& writer, unsigned threads);
std::expected<void, PdfWriteError> pdf_writer_settle(PdfWriter& writer);

// One page (or none, or an error from preparing it) written to `fd`.
using SinglePageInput = std::variant<std::monostate, PdfPageInput, PdfWriteError>;
std::expected<PdfWriteSummary, PdfWriteError> write_single_page_pdf(const PdfOptions& options,
                                                                    const PdfDocumentInfo& info,
                                                                    SinglePageInput page, int fd,
                                                                    OcrRecognizer recognizer = {});
// `count` pages made one at a time by `page_at` (index from 0), in order:
// the options are checked before any page is asked for, and the first error
// ends the document without asking for a later page. No page: NoPages.
using PdfPageSource = std::function<std::expected<PdfPageInput, PdfWriteError>(std::size_t index)>;
std::expected<PdfWriteSummary, PdfWriteError> write_pages_pdf(const PdfOptions& options,
                                                              const PdfDocumentInfo& info,
                                                              std::size_t count,
                                                              const PdfPageSource& page_at, int fd);
// Encoded images (PNG, JPEG, WebP), one page each, without text or links.
std::expected<PdfWriteSummary, PdfWriteError> write_image_pages_pdf(
    const PdfOptions& options, const PdfDocumentInfo& info,
    std::vector<std::vector<std::uint8_t>> images, int fd);

// The data of a lossless image object as the writer stores it: rows first ..
// end of an RGBA image and one row more (row end, or the last row once
// more), flattened over the background `bg`, each filtered "Up", as one zlib
// stream at deflate level 1 fed in pieces of at most 64 KiB; its dictionary
// says /Height end - first + 1 (1 when end <= first). A row outside the
// pixels fails with "A page row is out of range.".
std::expected<std::string, std::string> flate_image_strip(const image::Image& rgba,
                                                          std::uint64_t first, std::uint64_t end,
                                                          const std::array<std::uint8_t, 3>& bg);

}  // namespace quillex::pdf
