#include "cli/document/compose.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace cd = quillex::cli_document;
namespace pdf = quillex::pdf;
namespace image = quillex::image;
namespace json = quillex::json;
using quillex::cli_ipc::CliErrorCode;
using Kind = cd::InputKind::Kind;

std::vector<std::uint8_t> bytes(std::string text) { return {text.begin(), text.end()}; }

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
    pdf::PdfOptions stamped = options(K::a4);
    stamped.header = pdf::PdfStamp{"{title}", pdf::StampAlign::center, 9, "#555555"};
    stamped.footer = pdf::PdfStamp{"{page}", pdf::StampAlign::center, 9, "#555555"};
    pdf::PdfOptions custom = options(K::custom, 0, pdf::PdfOrientation::landscape);
    custom.page_size.width_mm = 100;
    custom.page_size.height_mm = 200;
    struct Case {
        pdf::PdfOptions options;
        std::uint32_t width, height;
        bool strip;
    };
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
        // The stamps' bands (2 × 9 pt each) take height from the content area.
        {stamped, 1000, 1400, true},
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

}  // namespace
