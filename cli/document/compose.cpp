/*
 * Composing runs in one pass: compose_document_pdf resets the caller's state and builds a
 * Composer, whose run checks the options, opens a writer on the descriptor, feeds it the inputs in
 * order and finishes it. Each input is sniffed, then becomes one page record per PDF page or a
 * single record for an image. The first failure ends the run. An error found here first lets the
 * writer settle the pages it still holds, so the error reported belongs to the earliest bad page.
 * Errors with a finer exit code go into the shared ComposeState, which the caller must look at
 * before the returned ComposeError.
 */
#include "cli/document/compose.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "cli/document/document_files.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image_edit/image_io.hpp"
#include "shared/text/text.hpp"

namespace quillex::cli_document {

namespace {

using Kind = ComposeError::Kind;

// This caps standard input and, in measure_image_file, image files too. It lies above the 256 MiB
// (268,435,456 bytes) that take_input names for a PDF, so a piped PDF slightly over that size
// still arrives here whole and gets the PDF message.
constexpr std::uint64_t max_stdin_bytes = 280'000'000;
constexpr double points_per_mm = 72 / 25.4;
// A4 comes to about 595.28 × 841.89 points. is_strip uses just the ratio of the two, 1.4142857, to
// shape pages that follow their image.
constexpr double a4_width_pt = 210 * points_per_mm;
constexpr double a4_height_pt = 297 * points_per_mm;
constexpr std::string_view too_many_pages = "A composed PDF takes at most 2000 input pages.";
constexpr std::string_view image_too_large =
    "Images must fit within 32,768 pixels per side and 64 megapixels.";

// Sizes are portrait, width first; turning the page is left to is_strip. The default branch
// returns the caller's own millimetres, which is what a custom size needs. The auto and fit-width
// kinds are handled in is_strip before it calls this.
std::pair<double, double> fixed_size_mm(const pdf::PdfPageSize& size) {
    switch (size.kind) {
        case pdf::PdfPageSizeKind::a3:
            return {297, 420};
        case pdf::PdfPageSizeKind::a4:
            return {210, 297};
        case pdf::PdfPageSizeKind::a5:
            return {148, 210};
        case pdf::PdfPageSizeKind::letter:
            return {215.9, 279.4};
        case pdf::PdfPageSizeKind::legal:
            return {215.9, 355.6};
        default:
            return {size.width_mm, size.height_mm};
    }
}

// Translates the writer's error kinds into this module's. Empty drops its text because
// compose_error_to_cli_error supplies a fixed sentence for NoPages. Input has no counterpart and
// leaves the switch to become Failed with its text kept.
ComposeError from_write_error(const pdf::PdfWriteError& e) {
    switch (e.kind) {
        case pdf::PdfWriteError::Kind::Io:
            return {Kind::Io, e.text()};
        case pdf::PdfWriteError::Kind::BadOptions:
            return {Kind::InvalidArguments, e.text()};
        case pdf::PdfWriteError::Kind::BadPage:
            return {Kind::Page, e.text()};
        case pdf::PdfWriteError::Kind::Empty:
            return {Kind::NoPages, {}};
        case pdf::PdfWriteError::Kind::TooLarge:
            return {Kind::TooLarge, e.text()};
        case pdf::PdfWriteError::Kind::Input:
            break;
    }
    return {Kind::Failed, e.text()};
}

// The name goes in front of error messages, so bytes that are not valid UTF-8 are converted first.
// A file name on disk may hold any bytes except a slash and NUL.
std::string display_name(const std::string& path) {
    if (std::filesystem::path(path) == std::filesystem::path("-")) return "stdin";
    return text::to_valid_utf8(path);
}

// The first bytes of a file, or the system's reason it cannot be read; a
// file that is no longer a regular one is not waited on.
std::expected<std::string, std::string> leading_bytes(const std::string& path) {
    auto file = platform::open_regular_file(path);
    if (!file) return std::unexpected(file.error().text());
    // The size matches the 1,024 bytes that sniff_input looks at; a larger buffer would change
    // nothing in the verdict.
    std::string out(1024, '\0');
    std::size_t have = 0;
    // One read may deliver less than asked, so the loop goes on until the buffer is full or the
    // file ends. A signal that interrupts the read is retried. A 10-byte file gives a 10-byte
    // string and an empty file an empty one, neither of which is an error here.
    while (have < out.size()) {
        const ssize_t n = ::read(file->fd.get(), out.data() + have, out.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(platform::IoError::from_errno(errno).text());
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    out.resize(have);
    return out;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool accepted_image(image::Format format) {
    return std::find(std::begin(image::still_formats), std::end(image::still_formats), format) !=
           std::end(image::still_formats);
}

class Composer {
  public:
    Composer(const ComposeRequest& request, ComposeState& state) : r_(request), state_(state) {}

    std::expected<pdf::PdfWriteSummary, ComposeError> run(int fd) {
        if (auto ok = pdf::check_pdf_options(r_.options); !ok)
            return std::unexpected(ComposeError{Kind::InvalidArguments, ok.error()});
        const bool ocr = r_.options.text_layer == pdf::PdfTextLayer::ocr;
        // The recognizer is handed over just for the OCR text layer; otherwise the writer gets an
        // empty one, even if the request carries one. The writer must exist before take_input
        // runs, since the helpers below dereference it unchecked.
        writer_ = pdf::pdf_writer_new(r_.options, r_.info, fd,
                                      ocr ? r_.recognizer : pdf::OcrRecognizer{});
        // The next pages are decoded and recognised while earlier ones are
        // laid out: recognition takes seconds a page on one core.
        if (r_.read_ahead_threads > 1) pdf::pdf_writer_read_ahead(*writer_, r_.read_ahead_threads);
        for (std::size_t i = 0; i < r_.inputs.size(); ++i) {
            // The zero-based position of the input becomes the group of its pages, so all pages of
            // one PDF share a number. Positions beyond 32 bits are clamped instead of wrapping
            // round to 0.
            const std::uint32_t number =
                static_cast<std::uint32_t>(std::min<std::size_t>(i, 0xFFFFFFFFu));
            if (auto taken = take_input(r_.inputs[i], number); !taken)
                return std::unexpected(taken.error());
        }
        // Finishing takes the writer away and leaves writer_ null, so nothing that calls
        // earlier_error may run after this point.
        auto finished = pdf::pdf_writer_finish(std::move(writer_));
        if (!finished) return std::unexpected(from_write_error(finished.error()));
        return std::move(*finished);
    }

  private:
    // An error of this composer's own for a later input comes after those of
    // the pages the writer still holds, as when they were laid out at once.
    std::optional<ComposeError> earlier_error() {
        // Both input_failed and count_page ask this before they report an error of their own. An
        // empty result means the pages added so far are in order and the newer error may stand.
        if (auto settled = pdf::pdf_writer_settle(*writer_); !settled)
            return from_write_error(settled.error());
        return std::nullopt;
    }

    std::unexpected<ComposeError> input_failed(const std::string& name, const CliError& e) {
        if (auto earlier = earlier_error()) return std::unexpected(std::move(*earlier));
        // Kind::Failed alone would turn into the general failure code. Keeping the CliError here
        // preserves the finer one, such as too_large for an oversized PDF from standard input.
        // When an earlier page's error wins above, last_error stays unset and the caller falls
        // back to the returned error.
        state_.last_error = CliError{fmt::format("{}: {}", name, e.message), e.code};
        return std::unexpected(ComposeError{Kind::Failed, state_.last_error->message});
    }
    std::unexpected<ComposeError> input_failed(const std::string& name, CliErrorCode code,
                                               std::string message) {
        return input_failed(name, CliError{std::move(message), code});
    }

    std::expected<void, ComposeError> count_page() {
        // The count runs across all inputs. Page 2,000 passes and page 2,001 is refused, since the
        // counter is raised before the comparison.
        if (++input_pages_ > max_input_pages) {
            if (auto earlier = earlier_error()) return std::unexpected(std::move(*earlier));
            return std::unexpected(ComposeError{Kind::TooLarge, std::string(too_many_pages)});
        }
        return {};
    }

    std::expected<void, ComposeError> add(pdf::PdfPageInput page) {
        if (auto added = pdf::pdf_writer_add_page(*writer_, std::move(page)); !added)
            return std::unexpected(from_write_error(added.error()));
        return {};
    }

    std::expected<void, ComposeError> take_input(const std::string& path, std::uint32_t number) {
        const std::string name = display_name(path);
        const bool from_stdin = std::filesystem::path(path) == std::filesystem::path("-");
        std::string whole;
        std::string first;
        if (from_stdin) {
            // Standard input can be read once, so all of it is kept for the later decoding. For a
            // file just the head is read here, and the later steps open it again by its path.
            auto bytes = read_input_bytes(path, max_stdin_bytes, r_.streams);
            if (!bytes) return input_failed(name, bytes.error());
            whole = std::move(*bytes);
            first = whole.substr(0, 1024);
        } else {
            auto bytes = leading_bytes(path);
            if (!bytes) return input_failed(name, CliErrorCode::failure, bytes.error());
            first = std::move(*bytes);
        }
        const InputKind kind = sniff_input(as_bytes(first));
        if (kind.kind == InputKind::Kind::pdf) {
            std::shared_ptr<const std::string> pdf_bytes;
            if (from_stdin) {
                // The size is checked before the move because `whole` is left without its contents
                // afterwards.
                if (whole.size() > pdf::kMaxPdfBytes)
                    return input_failed(name, CliErrorCode::too_large,
                                        "A PDF must be at most 256 MiB.");
                pdf_bytes = std::make_shared<const std::string>(std::move(whole));
            } else {
                auto read = read_pdf_input(path, r_.streams);
                if (!read) return input_failed(name, read.error());
                pdf_bytes = std::move(*read);
            }
            return take_pdf(name, number, std::move(pdf_bytes));
        }
        // Unknown kinds come here as well: decoding or measuring refuses them and words the
        // message. For standard input the optional is engaged even when no bytes arrived, so
        // take_image tells the two sources apart by the optional and not by its length.
        return take_image(name, number, from_stdin ? std::optional(std::move(whole)) : std::nullopt,
                          path, kind);
    }

    std::expected<void, ComposeError> take_pdf(const std::string& name, std::uint32_t number,
                                               std::shared_ptr<const std::string> bytes) {
        // The request holds one password, and it is used for each PDF among the inputs.
        auto opened = pdf::pdf_worker_open(std::move(bytes), r_.password, r_.worker);
        if (!opened) return input_failed(name, pdf_failure_error(opened.error()));
        // A document whose policy is noText still contributes its pages as pictures. Their layer
        // is left empty, no text is asked of the worker, and the pages are counted for the
        // command's result.
        const bool withheld = opened->policy == pdf::TextPolicy::noText;
        const std::uint32_t count = static_cast<std::uint32_t>(opened->pages.size());
        for (std::uint32_t index = 0; index < count; ++index) {
            // Counting comes before rendering, so the page that breaks the limit costs no
            // rendering.
            if (auto counted = count_page(); !counted) return counted;
            auto page = pdf::pdf_worker_render_page(*opened, index, 150, false);
            if (!page) return input_failed(name, pdf_failure_error(page.error()));
            pdf::PdfPageInput record;
            if (withheld) {
                ++state_.text_withheld_pages;
                record.layer = pdf::PageLayer{};
            } else {
                // The text is requested for the pixel size of the rendered picture, so that text
                // and image share one coordinate space.
                auto layer = pdf::pdf_worker_page_text(*opened, index, page->width, page->height);
                if (!layer) return input_failed(name, pdf_failure_error(layer.error()));
                record.layer = std::move(*layer);
            }
            // The resolution comes from the rendered page and not from the 150 asked for above, so
            // the record agrees with the pixels it carries.
            record.dpi = page->dpi;
            record.title = opened->info.title;
            record.group = number;
            record.image = pdf::RgbaPixels{page->width, page->height, std::move(page->pixels)};
            if (auto added = add(std::move(record)); !added) return added;
        }
        // The worker ends here, before the next input is read.
        opened->worker.reset();
        return {};
    }

    std::expected<void, ComposeError> take_image(const std::string& name, std::uint32_t number,
                                                 std::optional<std::string> stdin_bytes,
                                                 const std::string& path, const InputKind& kind) {
        pdf::PdfPageInput record;
        record.group = number;
        std::uint32_t width = 0, height = 0;
        if (stdin_bytes) {
            // An image from standard input has no path that the writer could read later, so it is
            // decoded at once, JPEG included.
            auto decoded = image_edit::decode_image_limited(as_bytes(*stdin_bytes));
            if (!decoded) return input_failed(name, CliErrorCode::failure, decoded.error());
            width = decoded->width;
            height = decoded->height;
            pdf::RgbaPixels pixels{width, height, {}};
            // The rows are copied one at a time into a buffer without gaps, four bytes a pixel,
            // whatever the stride of the decoded image. A 1000 × 10 image fills 40,000 bytes.
            // Widening before the multiplication keeps the product out of 32-bit arithmetic.
            pixels.pixels.reserve(std::size_t(width) * 4 * height);
            for (std::uint32_t y = 0; y < height; ++y)
                pixels.pixels.insert(pixels.pixels.end(), decoded->row(y),
                                     decoded->row(y) + std::size_t(width) * 4);
            record.image = std::move(pixels);
        } else {
            std::string bytes;
            auto measured = measure_image_file(path, kind, bytes);
            if (!measured) return input_failed(name, measured.error());
            std::tie(width, height) = *measured;
            // JPEG data goes into the PDF as it is, without decoding it; the
            // writer reads and decodes the other kinds from the file.
            if (kind.format == image::Format::Jpeg)
                record.image =
                    pdf::JpegData{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), true};
            else
                record.image = std::filesystem::path(path);
        }
        // An image is counted after it was measured or decoded, so a broken one reports its own
        // fault even when it is also one page too many.
        if (auto counted = count_page(); !counted) return counted;
        // Only images are measured for splitting; take_pdf leaves this field at its default.
        record.may_split = is_strip(r_.options, width, height);
        return add(std::move(record));
    }

    // The upright pixel size of an image file, read from its header.
    static std::expected<std::pair<std::uint32_t, std::uint32_t>, CliError> measure_image_file(
        const std::string& path, const InputKind& kind, std::string& bytes_out) {
        auto not_ours = [](std::string_view reason) {
            return std::unexpected(
                CliError{fmt::format("not a PNG, JPEG, WebP or PDF file ({}).", reason),
                         CliErrorCode::failure});
        };
        if (!kind.format) return not_ours(image::unknown_format_message);
        if (!accepted_image(*kind.format) || !image::has_decoder(*kind.format))
            return not_ours(image::unsupported_format_message(*kind.format));
        // The size needs just the header, but the whole file is read because a JPEG is verified to
        // its end and its bytes are handed on.
        auto bytes = platform::read_file(path, max_stdin_bytes);
        if (!bytes) return std::unexpected(CliError{bytes.error().text(), CliErrorCode::failure});
        auto info = image::read_image_info(as_bytes(*bytes), *kind.format);
        if (!info) return not_ours(info.error().message);
        std::uint32_t w = info->width, h = info->height;
        // 8000 × 8000 is exactly 64,000,000 pixels and passes; 32768 × 2000 is 65,536,000 and is
        // refused although each side is within its limit.
        if (w < 1 || h < 1 || w > 32768 || h > 32768 || std::uint64_t(w) * h > 64'000'000)
            return std::unexpected(CliError{std::string(image_too_large), CliErrorCode::failure});
        // Orientations 5 to 8 turn the picture by a quarter, so width and height change places. A
        // 4000 × 3000 photo with orientation 6 is reported as 3000 × 4000, and is_strip judges it
        // as the viewer sees it. The bytes themselves are not turned.
        if (info->orientation >= 5 && info->orientation <= 8) std::swap(w, h);
        // A JPEG goes into the PDF undecoded; one cut off before its end is
        // refused here, as a cut-off image of another kind is.
        if (*kind.format == image::Format::Jpeg) {
            if (auto whole = image::verify_jpeg(as_bytes(*bytes)); !whole)
                return not_ours(whole.error().message);
        }
        // The output is filled on success alone, and take_image uses it just for JPEG.
        bytes_out = std::move(*bytes);
        return std::pair{w, h};
    }

    // Both members are references, so the request and the state must outlive the Composer.
    // compose_document_pdf meets this by using a temporary Composer within one expression.
    const ComposeRequest& r_;
    ComposeState& state_;
    pdf::PdfWriterPtr writer_;
    std::uint32_t input_pages_ = 0;
};

}  // namespace

InputKind sniff_input(std::span<const std::uint8_t> first_bytes) {
    // Callers may pass more than the window; the minimum also keeps `first` within its
    // precondition for shorter or empty spans.
    first_bytes = first_bytes.first(std::min<std::size_t>(first_bytes.size(), 1024));
    if (auto format = image::detect_format(first_bytes)) return {InputKind::Kind::image, *format};
    const std::string_view text(reinterpret_cast<const char*>(first_bytes.data()),
                                first_bytes.size());
    // The five marker bytes must lie wholly in the window: at offset 1019 they end at byte 1024
    // and are found, at offset 1020 the last one is cut off.
    if (text.find("%PDF-") != std::string_view::npos) return {InputKind::Kind::pdf, std::nullopt};
    return {};
}

bool is_strip(const pdf::PdfOptions& options, std::uint32_t width, std::uint32_t height) {
    // A negative margin counts as none here.
    const double m = std::max(options.margin_mm, 0.0) * 72 / 25.4;
    const bool landscape = options.orientation == pdf::PdfOrientation::landscape;
    double page_w = 0, page_h = 0;
    if (options.page_size.kind == pdf::PdfPageSizeKind::auto_size ||
        options.page_size.kind == pdf::PdfPageSizeKind::fit_width) {
        // The page follows the image at 96 pixels an inch, and its height follows from A4's ratio.
        // For 1000 pixels with 10 mm margins the width is 750 + 56.69 = 806.69 pt and the height
        // 1,140.89 pt. Taking off the margins leaves 750 × 1,084.20 pt, which holds 1,445 rows.
        page_w = double(width) * 72 / 96 + 2 * m;
        page_h =
            landscape ? a4_width_pt * page_w / a4_height_pt : a4_height_pt * page_w / a4_width_pt;
    } else {
        const auto [w_mm, h_mm] = fixed_size_mm(options.page_size);
        page_w = w_mm * 72 / 25.4;
        page_h = h_mm * 72 / 25.4;
        // Landscape turns a page only if it is taller than wide, so a custom size that is already
        // wide stays as given.
        if (landscape && page_w < page_h) std::swap(page_w, page_h);
    }
    // Margins may eat up the page: A4 with 150 mm on each side would leave a negative width. The
    // lower bound of one point keeps the division below meaningful.
    const double aw = std::max(page_w - 2 * m, 1.0);
    const double ah = std::max(page_h - 2 * m, 1.0);
    // The rows of a page's shape. An image at most 1 % taller stays whole:
    // an A4 scan is a row or two taller than its width × 1.4142857 after
    // rounding, and would otherwise be followed by a sliver page. The header
    // and footer bands are not counted: a page that follows the image grows
    // by them and a fixed page shrinks the image into what they leave, so a
    // scan with a page number is still one page.
    const double rows_per_page = std::max(std::floor(ah * double(width) / aw), 1.0);
    // For 1000 pixels on a bare A4 page there are 1,414 rows, and 1 % more is 1,428.14, so a
    // height of 1,428 stays whole and 1,429 is a strip.
    return double(height) > rows_per_page * 1.01;
}

std::expected<pdf::PdfWriteSummary, ComposeError> compose_document_pdf(
    const ComposeRequest& request, int fd, ComposeState& state) {
    // A state used for an earlier call would otherwise hand its last error and its page count to
    // this one.
    state = {};
    return Composer(request, state).run(fd);
}

// This is the fallback for errors that did not set ComposeState::last_error. Io, Page and Failed
// share the general failure code and differ just in their text.
CliError compose_error_to_cli_error(const ComposeError& error) {
    switch (error.kind) {
        case Kind::InvalidArguments:
            return {error.message, CliErrorCode::invalid_arguments};
        case Kind::NoPages:
            return {"Give at least one image or PDF.", CliErrorCode::invalid_arguments};
        case Kind::TooLarge:
            return {error.message, CliErrorCode::too_large};
        case Kind::Io:
        case Kind::Page:
        case Kind::Failed:
            break;
    }
    return {error.message, CliErrorCode::failure};
}

json::Value serialize_compose_warnings(
    const std::vector<std::pair<std::uint32_t, pdf::PdfWarning>>& warnings) {
    // The table is indexed by the numeric value of PdfWarning, without a bounds check. Its order
    // must follow the enum, and a warning added there needs its name added here.
    static constexpr std::string_view names[] = {
        "headerUnsupported", "footerUnsupported", "watermarkUnsupported",
        "ocrUnavailable",    "ocrFailed",         "layerEntriesDropped"};
    json::Array out;
    for (const auto& [count, code] : warnings) {
        json::Object entry;
        entry.emplace("code", json::Value(names[static_cast<std::size_t>(code)]));
        entry.emplace("count", json::Value(count));
        out.emplace_back(std::move(entry));
    }
    return out;
}

}  // namespace quillex::cli_document
