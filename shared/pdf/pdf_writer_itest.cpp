// Our PDFs read back by independent readers: qpdf checks the structure,
// Poppler's tools find the text layer, the fonts and the page sizes.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/tool_output.hpp"
#include "shared/pdf/pdf_test_support.hpp"

namespace quillex::pdf {
namespace {

using namespace testing;
using ::testing::HasSubstr;

using platform::testing::run_tool;

// pdfinfo's "Key:   value" lines as "Key: value".
std::string squeezed(std::string text) {
    std::string out;
    // A space is dropped only when the last character kept is also a space, so line breaks stay
    // and "Page size:      64 x 32 pts" becomes "Page size: 64 x 32 pts".
    for (char c : text)
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) out.push_back(c);
    return out;
}

// The process id in the path keeps test processes running side by side from overwriting each
// other's PDF. TearDown also runs after a failed ASSERT ends a test early, and removing a file
// that was never created is no error.
class PdfReadBack : public ::testing::Test {
  protected:
    void TearDown() override { std::filesystem::remove(path_); }
    std::string path_ = "/tmp/quillex-pdf-readback-" + std::to_string(::getpid()) + ".pdf";
};

TEST_F(PdfReadBack, TextLayerStampsAndSizesAreFound) {
    PdfOptions options;
    options.page_size.kind = PdfPageSizeKind::a4;
    // The two escaped bytes are U+0105 in UTF-8, a letter outside the WinAnsi encoding, so the
    // footer checks also cover text beyond Latin-1.
    options.footer = PdfStamp{"{page}/{pages} \xC4\x85", StampAlign::center, 9, "#555555"};
    options.header = PdfStamp{"{title}", StampAlign::left, 10, "#000000"};
    options.watermark = PdfWatermark{"DRAFT"};
    PdfDocumentInfo info{"Quarterly report", "https://example.com/r", new_year_eve()};
    std::vector<PdfPageInput> pages;
    PdfPageInput first = rgba_page(400, 300, 240);
    // The second span ends in U+1F600, which lies above U+FFFF and takes a surrogate pair in
    // UTF-16.
    first.layer = PageLayer{{{"Searchable invoice total", 20, 20, 300, 30},
                             {"z\xC3\xBCrich \xF0\x9F\x98\x80", 20, 200, 200, 30}},
                            {{"https://example.org/a", 20, 20, 300, 30}}};
    pages.push_back(std::move(first));
    // A long page is cut into several A4 pages.
    PdfPageInput tall = rgba_page(300, 2000, 255);
    tall.may_split = true;
    pages.push_back(std::move(tall));
    const Written doc = write_document(options, info, std::move(pages), path_);
    ASSERT_TRUE(doc.result.has_value()) << doc.result.error().text();
    const std::uint32_t count = doc.result->page_count;
    // The first input takes one page, so three or more prove that the tall one was cut: 300 x 2000
    // pixels fitted to the 595 pt width would be about 3970 pt high, against 842 pt for A4.
    ASSERT_GE(count, 3u);

    EXPECT_THAT(run_tool("qpdf", {"--check", path_}),
                HasSubstr("No syntax or stream encoding errors"));
    const std::string text = run_tool("pdftotext", {"-layout", path_, "-"});
    EXPECT_THAT(text, HasSubstr("Searchable invoice total"));
    EXPECT_THAT(text, HasSubstr("z\xC3\xBCrich \xF0\x9F\x98\x80"));
    EXPECT_THAT(text, HasSubstr("Quarterly report"));
    EXPECT_THAT(text, HasSubstr(fmt::format("1/{} \xC4\x85", count)));
    // The last page must carry the same total as the first, though pages are streamed out before
    // the total is known.
    EXPECT_THAT(text, HasSubstr(fmt::format("{}/{} \xC4\x85", count, count)));
    const std::string fonts = run_tool("pdffonts", {path_});
    EXPECT_THAT(fonts, HasSubstr("GlyphLessFont"));
    EXPECT_THAT(fonts, HasSubstr("Helvetica"));
    // With a page range pdfinfo prints a size line per page, "Page 1 size:" instead of "Page
    // size:"; an end beyond the last page is cut to it.
    const std::string sizes = squeezed(run_tool("pdfinfo", {"-f", "1", "-l", "99", path_}));
    EXPECT_THAT(sizes, HasSubstr("Page 1 size: 595.276 x 841.89 pts (A4)"));
    EXPECT_THAT(sizes, HasSubstr(fmt::format("Pages: {}", count)));
    EXPECT_THAT(sizes, HasSubstr("Title: Quarterly report"));
    EXPECT_THAT(sizes, HasSubstr("Subject: https://example.com/r"));
}

TEST_F(PdfReadBack, PassThroughJpegRendersAsItsPixels) {
    image::Image img;
    img.width = 64;
    img.height = 32;
    // 64 pixels of 4 bytes make a row of 256 bytes without padding.
    img.stride = 256;
    img.pixels.resize(256 * 32);
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = 200;
        img.pixels[i + 1] = 30;
        img.pixels[i + 2] = 30;
        img.pixels[i + 3] = 255;
    }
    const auto jpeg = image::encode_jpeg(image::view_of(img), {95});
    ASSERT_TRUE(jpeg.has_value());
    PdfPageInput page;
    page.image = JpegData{*jpeg};
    // At 72 dpi one pixel is one point, so the page must measure 64 x 32 pts.
    page.dpi = 72;
    std::vector<PdfPageInput> pages;
    pages.push_back(std::move(page));
    const Written doc = write_document({}, {}, std::move(pages), path_);
    ASSERT_TRUE(doc.result.has_value());
    EXPECT_THAT(squeezed(run_tool("pdfinfo", {path_})), HasSubstr("Page size: 64 x 32 pts"));
    // pdfimages lists "jpeg" as the encoding only for image data stored as JPEG; pixels packed
    // losslessly would show as "image".
    EXPECT_THAT(run_tool("pdfimages", {"-list", path_}), HasSubstr("jpeg"));
    EXPECT_THAT(run_tool("qpdf", {"--check", path_}),
                HasSubstr("No syntax or stream encoding errors"));
}

}  // namespace
}  // namespace quillex::pdf
