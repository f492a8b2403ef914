/*
 * Sniffing, the strip rule and the translation of warnings and errors are checked with tables of
 * cases, and the order of errors with a real run over files in a temporary folder. The table tests
 * call pure functions and print the index of a failing case. The last test damages a PNG so that
 * only its pixel data is wrong, then composes it with and without reading ahead and expects the
 * same error both times.
 */
#include "cli/document/compose.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace cd = quillex::cli_document;
namespace pdf = quillex::pdf;
namespace image = quillex::image;
namespace json = quillex::json;
using quillex::cli_ipc::CliErrorCode;
using Kind = cd::InputKind::Kind;

// A string literal converts up to its first NUL, so the samples in these tests contain no zero
// bytes.
std::vector<std::uint8_t> bytes(std::string text) { return {text.begin(), text.end()}; }

// The text is padded with spaces to at least 2,000 bytes, so it reaches past the 1,024-byte window
// and the marker's position alone decides the result.
std::vector<std::uint8_t> pdf_marker_at(std::size_t offset) {
    std::string text(offset, ' ');
    text += "%PDF-1.7\n";
    text.resize(std::max<std::size_t>(text.size(), 2000), ' ');
    return bytes(text);
}

TEST(ComposeSniffing, ImageSignaturesWinThenThePdfMarkerWithinTheFirstKilobyte) {
    struct Case {
        std::vector<std::uint8_t> first;
        cd::InputKind kind;
    };
    // The BMP case also contains a PDF marker and shows that the image signature wins. BMP and GIF
    // are recognised here although sniffing says nothing on whether compose accepts them. The last
    // case is an empty span, which must give unknown and not fail.
    const Case cases[] = {
        {bytes("\x89PNG\r\n\x1a\n rest"), {Kind::image, image::Format::Png}},
        {bytes("\xff\xd8\xff\xe0 jpeg"), {Kind::image, image::Format::Jpeg}},
        {bytes("BM......%PDF-1.4"), {Kind::image, image::Format::Bmp}},
        {bytes("GIF89a......"), {Kind::image, image::Format::Gif}},
        {bytes("%PDF-1.4\n"), {Kind::pdf, std::nullopt}},
        {pdf_marker_at(1019), {Kind::pdf, std::nullopt}},
        {pdf_marker_at(1020), {Kind::unknown, std::nullopt}},
        {bytes("hello world"), {Kind::unknown, std::nullopt}},
        {{}, {Kind::unknown, std::nullopt}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cd::sniff_input(cases[i].first), cases[i].kind) << "case " << i;
}

pdf::PdfOptions options(pdf::PdfPageSizeKind kind, double margin_mm = 0,
                        pdf::PdfOrientation orientation = pdf::PdfOrientation::portrait) {
    pdf::PdfOptions o;
    o.page_size.kind = kind;
    o.margin_mm = margin_mm;
    o.orientation = orientation;
    return o;
}

TEST(ComposeStrips, AnImageTallerThanTheContentAreaIsAStrip) {
    using K = pdf::PdfPageSizeKind;
    // The stamped variants differ from the plain ones just in header and footer, so equal verdicts
    // for equal sizes show that the bands do not count.
    pdf::PdfOptions stamped = options(K::a4);
    stamped.header = pdf::PdfStamp{"{title}", pdf::StampAlign::center, 9, "#555555"};
    stamped.footer = pdf::PdfStamp{"{page}", pdf::StampAlign::center, 9, "#555555"};
    pdf::PdfOptions stamped_auto = options(K::auto_size);
    stamped_auto.footer = stamped.footer;
    pdf::PdfOptions custom = options(K::custom, 0, pdf::PdfOrientation::landscape);
    custom.page_size.width_mm = 100;
    custom.page_size.height_mm = 200;
    struct Case {
        pdf::PdfOptions options;
        std::uint32_t width, height;
        bool strip;
    };
    // The landscape rows work out as follows: A4 holds floor(210 / 297 × 1000) = 707 rows, or
    // 714.07 with the 1 % allowance, so 800 is a strip and 700 is not. The custom page holds 500
    // rows, or 505 with the allowance, which separates 600 from 400.
    const Case cases[] = {
        {options(K::a4, 10), 1000, 4000, true},
        {options(K::auto_size, 10), 1000, 4000, true},
        {options(K::auto_size, 10), 1000, 1000, false},
        // a4 portrait: 210 × 297 holds 1,414 rows of 1000; an image up to
        // 1 % taller stays whole.
        {options(K::a4), 1000, 1414, false},
        {options(K::a4), 1000, 1428, false},
        {options(K::a4), 1000, 1429, true},
        // A4 scans at 150 and 300 dpi on pages that follow the image: 1,753
        // and 3,507 rows a page.
        {options(K::auto_size), 1240, 1754, false},
        {options(K::auto_size), 1240, 1755, false},
        {options(K::auto_size), 1240, 1770, false},
        {options(K::auto_size), 1240, 1771, true},
        {options(K::auto_size), 2480, 3508, false},
        // The stamps' bands (2 × 9 pt each) do not make a page-shaped image a
        // strip: it is shrunk into the room they leave, or the page grows.
        {stamped, 1000, 1400, false},
        {stamped, 1000, 1428, false},
        {stamped, 1000, 1429, true},
        {stamped_auto, 1240, 1754, false},
        {stamped_auto, 2480, 3508, false},
        {stamped_auto, 1240, 1771, true},
        {options(K::a4, 0, pdf::PdfOrientation::landscape), 1000, 800, true},
        {options(K::fit_width, 0, pdf::PdfOrientation::landscape), 1000, 700, false},
        // A custom landscape page puts its longer side across: 200 × 100.
        {custom, 1000, 600, true},
        {custom, 1000, 400, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cd::is_strip(cases[i].options, cases[i].width, cases[i].height), cases[i].strip)
            << "case " << i;
}

TEST(ComposeResults, WarningsInListOrderAndErrorsWithTheirCodes) {
    // The pair holds the count first and the warning second. The input is deliberately not in the
    // order of the name table, so sorting by code would break the expectation.
    EXPECT_EQ(json::write_compact(cd::serialize_compose_warnings(
                  {{3, pdf::PdfWarning::ocrFailed}, {1, pdf::PdfWarning::headerUnsupported}})),
              R"([{"code":"ocrFailed","count":3},{"code":"headerUnsupported","count":1}])");
    EXPECT_EQ(json::write_compact(cd::serialize_compose_warnings({})), "[]");

    using E = cd::ComposeError::Kind;
    struct Case {
        cd::ComposeError error;
        const char* message;
        CliErrorCode code;
    };
    // NoPages carries no message and must receive the fixed sentence; the other kinds must pass
    // their text through unchanged.
    const Case cases[] = {
        {{E::NoPages, {}}, "Give at least one image or PDF.", CliErrorCode::invalid_arguments},
        {{E::InvalidArguments, "PDF options are out of range."},
         "PDF options are out of range.",
         CliErrorCode::invalid_arguments},
        {{E::TooLarge, "A composed PDF takes at most 2000 input pages."},
         "A composed PDF takes at most 2000 input pages.",
         CliErrorCode::too_large},
        {{E::Page, "Page 2: bad"}, "Page 2: bad", CliErrorCode::failure},
        {{E::Io, "Could not write the PDF: disk full"},
         "Could not write the PDF: disk full",
         CliErrorCode::failure},
    };
    for (const Case& c : cases) {
        const auto error = cd::compose_error_to_cli_error(c.error);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.code, c.code);
    }
}

TEST(ComposeResults, AnEarlierPagesErrorWinsOverALaterInputsWhenReadingAhead) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char name[] = "/tmp/quillex-compose-test-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::filesystem::path folder = name;
    // Rows are 128 bytes, which is 32 pixels of four bytes, with no padding.
    image::Image picture{32, 32, 128, std::vector<std::uint8_t>(128 * 32, 200)};
    const auto png = image::encode_png(image::view_of(picture));
    ASSERT_TRUE(png.has_value());
    const auto write = [&](const char* file, const std::vector<std::uint8_t>& data) {
        std::ofstream(folder / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return (folder / file).string();
    };
    // The second image's compressed pixels are garbage under a correct
    // checksum, so only decoding finds it; the third is no image.
    std::vector<std::uint8_t> damaged = *png;
    const std::string idat = "IDAT";
    const auto at = std::search(damaged.begin(), damaged.end(), idat.begin(), idat.end());
    ASSERT_NE(at, damaged.end());
    // A PNG chunk is a four-byte length, a four-byte type, the data and a four-byte checksum.
    // `type` points at the letters IDAT, so the big-endian length stands in the four bytes before
    // it.
    const std::size_t type = std::size_t(at - damaged.begin());
    const std::size_t length = std::size_t(damaged[type - 4]) << 24 |
                               std::size_t(damaged[type - 3]) << 16 |
                               std::size_t(damaged[type - 2]) << 8 | damaged[type - 1];
    ASSERT_GT(length, 4u);
    // The fill starts after the four type letters and the first two data bytes, which are the zlib
    // header, and covers the other length - 2 bytes. The header still looks right, while the
    // compressed stream behind it does not decode.
    std::fill_n(damaged.begin() + std::ptrdiff_t(type + 6), length - 2, std::uint8_t(0xFF));
    // The checksum of a chunk covers its type and its data but not its length field, hence length
    // + 4 bytes from the type onwards. It is stored behind the data, highest byte first.
    const auto crc = ::crc32(0, damaged.data() + type, unsigned(length + 4));
    for (int k = 0; k < 4; ++k)
        damaged[type + 4 + length + std::size_t(k)] = std::uint8_t(crc >> (24 - 8 * k));
    const std::vector<std::string> inputs = {write("one.png", *png), write("two.png", damaged),
                                             write("three.png", bytes("notes"))};
    // One thread handles the pages in turn; four let the third input be sniffed while the second
    // may still be decoding. Both must give the same error.
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        cd::ComposeRequest request;
        request.inputs = inputs;
        request.read_ahead_threads = threads;
        cd::ComposeState state;
        // The descriptor belongs to the test, which closes it after the call whatever the outcome.
        const int fd = ::open((folder / "out.pdf").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        const auto result = cd::compose_document_pdf(request, fd, state);
        ::close(fd);
        ASSERT_FALSE(result.has_value());
        // The error names page 2 although input 3 is refused as well. last_error must stay empty,
        // because input_failed returns the earlier page's error before it sets that field.
        EXPECT_EQ(result.error().kind, cd::ComposeError::Kind::Page);
        EXPECT_TRUE(result.error().message.starts_with("Page 2: ")) << result.error().message;
        EXPECT_FALSE(state.last_error.has_value());
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
