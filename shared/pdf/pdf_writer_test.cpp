/*
 * Checks the PDF writer by comparing finished files byte for byte, object by object and through
 * their error texts. Most tests fill a vector of page inputs, hand it to write_document and then
 * read numbered objects or inflated streams back out of the returned bytes, so the order in which
 * the writer hands out object numbers is part of what is checked. Others work on a temporary file
 * descriptor, to watch the sequence of adding, settling and finishing pages or to see that nothing
 * was written. The last group takes a single-threaded run as the reference and requires runs with
 * more threads to give the same bytes, warnings and errors.
 */
#include "shared/pdf/pdf_writer.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <tuple>

#include "shared/image/band_threads.hpp"
#include "shared/image/limits.hpp"
#include "shared/pdf/pdf_stamps.hpp"
#include "shared/pdf/pdf_test_support.hpp"

namespace quillex::pdf {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using ::testing::Not;

// Appending char by char keeps zero bytes, which a C string literal would end at, and lets values
// above 127 be written as plain numbers.
std::string bytes_of(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// At the default resolution one pixel is 0.75 points, so the page is 0.75 by 0.75. The image is
// stored with two rows for one row of input, because a strip carries one extra row below its own.
TEST(PdfWriterDocument, OnePixelPageHasTheFixedObjectLayout) {
    PdfOptions options;
    PdfDocumentInfo info;
    info.created = new_year_eve();
    PdfPageInput page;
    page.image = RgbaPixels{1, 1, {10, 20, 30, 255}};
    std::vector<PdfPageInput> pages;
    pages.push_back(std::move(page));
    const Written doc = write_document(options, info, std::move(pages));
    ASSERT_TRUE(doc.result.has_value()) << doc.result.error().text();
    const std::string& pdf = doc.bytes;

    // The 15 bytes are 9 for the version line and 6 for the comment line after it, whose four
    // bytes above 127 tell other programs that the file is binary.
    EXPECT_EQ(pdf.substr(0, 15), std::string("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"));
    EXPECT_EQ(doc.result->byte_count, pdf.size());
    EXPECT_EQ(doc.result->page_count, 1u);
    EXPECT_EQ(doc.result->input_page_count, 1u);
    // Page tree 1, image 2, page 3 and its content 4, information 5, catalog 6.
    EXPECT_EQ(object_text(pdf, 1), "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    EXPECT_EQ(object_text(pdf, 3),
              "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 0.75 0.75] /Resources << /XObject "
              "<< /I0 2 0 R >> >> /Contents 4 0 R >>");
    // The two-row image is drawn 1.5 points tall starting 0.75 below the page, so its first row
    // covers the page exactly. The clip to the page rectangle hides the extra row.
    EXPECT_EQ(inflated_stream(pdf, 4),
              "1 1 1 rg\n0 0 0.75 0.75 re\nf\nq\n0 0 0.75 0.75 re\nW\nn\nq\n0.75 0 0 1.5 0 -0.75 "
              "cm\n/I0 Do\nQ\nQ");
    // Predictor 15 means each row starts with its own filter byte. Here that byte is 2, "Up": the
    // first row is stored as 10, 20, 30 against an imagined row of zeros, and its repetition as
    // three zero differences.
    const std::string image = object_text(pdf, 2);
    EXPECT_THAT(image, HasSubstr("<< /Type /XObject /Subtype /Image /Width 1 /Height 2 /ColorSpace "
                                 "/DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms "
                                 "<< /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns 1 >> "
                                 "/Length "));
    // The row, then its repetition as the strip's extra row, "Up"-filtered.
    EXPECT_EQ(inflate(stream_data(image)), bytes_of({2, 10, 20, 30, 2, 0, 0, 0}));
    EXPECT_EQ(object_text(pdf, 5),
              "<< /Creator (quillex) /Producer (quillex 0.4.3) /CreationDate "
              "(D:20251231235958+03'00) >>");
    EXPECT_EQ(object_text(pdf, 6), "<< /Type /Catalog /Pages 1 0 R >>");

    // Cross-reference table: one entry per object at its real offset.
    const std::size_t xref = pdf.find("\nxref\n") + 1;
    // The match keeps iterators into pdf, so the search must run on a string that outlives it.
    // Group 1 is the offset as decimal digits.
    std::smatch start;
    ASSERT_TRUE(std::regex_search(pdf, start, std::regex("startxref\n(\\d+)\n%%EOF\n$")));
    // The search above begins with a newline, so it cannot stop at the "xref" inside "startxref".
    // The added 1 then steps over that newline to the keyword itself, which is where the offset
    // must point.
    EXPECT_EQ(std::stoul(start[1]), xref);
    const std::string table = pdf.substr(xref, pdf.find("trailer", xref) - xref);
    // Seven entries are announced for six objects, because entry 0 is the head of the free list
    // and belongs to no object.
    EXPECT_TRUE(table.starts_with("xref\n0 7\n0000000000 65535 f \n")) << table;
    for (unsigned id = 1; id <= 6; ++id) {
        // The newline in front ties the match to the start of a line, and the added 1 moves from
        // it to the first digit of the object number.
        const std::size_t at = pdf.find("\n" + std::to_string(id) + " 0 obj\n") + 1;
        // The two heading lines take 9 bytes and each entry takes 20, so object 1 has its entry at
        // 9 + 20 = 29. The space before the newline is needed to fill the 20 bytes.
        EXPECT_EQ(table.substr(9 + 20 * id, 20), fmt::format("{:010} 00000 n \n", at)) << id;
    }

    // The identifier: SHA-256 of the creation time, the (absent) title, the
    // xref position and the page count.
    std::string hashed = "2025-12-31T23:59:58+03:00";
    // The offset enters the hash as eight bytes, highest first, whatever the byte order of the
    // machine. The page count follows in the same order as four bytes, so one page is 0, 0, 0, 1.
    for (int k = 7; k >= 0; --k) hashed.push_back(static_cast<char>((xref >> (8 * k)) & 0xFF));
    hashed += bytes_of({0, 0, 0, 1});
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(hashed.data(), hashed.size(), digest, &size, EVP_sha256(), nullptr);
    std::string id;
    // Only the first 16 of the 32 digest bytes are used, as 32 upper-case hex digits. The same
    // value stands in both places of the /ID array.
    for (int k = 0; k < 16; ++k) id += fmt::format("{:02X}", digest[k]);
    EXPECT_THAT(
        pdf, HasSubstr(fmt::format("trailer\n<< /Size 7 /Root 6 0 R /Info 5 0 R /ID [<{}> <{}>] >>",
                                   id, id)));
}

// Alpha 128 leaves 127 parts of 255 for the white background: (0 * 128 + 127 * 255 + 127) / 255 =
// 127 in whole numbers. With alpha 0 the pixel's own 9, 9, 9 must vanish and leave 255.
TEST(PdfWriterDocument, TransparencyBlendsOverTheBackground) {
    PdfOptions options;
    options.background = "#ffffff";
    PdfDocumentInfo info;
    PdfPageInput page;
    // Black at alpha 128, then fully transparent.
    page.image = RgbaPixels{2, 1, {0, 0, 0, 128, 9, 9, 9, 0}};
    std::vector<PdfPageInput> pages;
    pages.push_back(std::move(page));
    const Written doc = write_document(options, info, std::move(pages));
    ASSERT_TRUE(doc.result.has_value());
    // Seven bytes are the filter byte and two pixels of three colours; cutting there leaves out
    // the strip's extra row.
    EXPECT_EQ(inflate(stream_data(object_text(doc.bytes, 2))).substr(0, 7),
              bytes_of({2, 127, 127, 127, 255, 255, 255}));
}

TEST(PdfWriterDocument, IdentifierFollowsTimeTitleAndPageCount) {
    // Returns everything from the identifier to the end of the file. That tail includes the
    // startxref number, so two equal results also mean that the cross-reference table stands at
    // the same offset.
    const auto id_of = [](std::optional<std::string> title, PdfDateTime created, int pages) {
        PdfOptions options;
        PdfDocumentInfo info{title, std::nullopt, created};
        std::vector<PdfPageInput> input;
        for (int i = 0; i < pages; ++i) input.push_back(rgba_page(2, 2));
        const Written doc = write_document(options, info, std::move(input));
        return doc.bytes.substr(doc.bytes.find("/ID ["));
    };
    const PdfDateTime t = new_year_eve();
    EXPECT_EQ(id_of("A", t, 1), id_of("A", t, 1));
    // "A" and "B" have the same length and so leave the offsets alone. The difference has to come
    // from the title's text in the hash.
    EXPECT_NE(id_of("A", t, 1), id_of("B", t, 1));
    EXPECT_NE(id_of("A", t, 1), id_of("A", {t.unix_seconds + 1, 0, t.offset_seconds}, 1));
    EXPECT_NE(id_of("A", t, 1), id_of("A", t, 2));
    // A blank title is no title, in the file and in the identifier.
    EXPECT_EQ(id_of(" \t ", t, 1), id_of(std::nullopt, t, 1));
}

// White space in the title is trimmed at the ends and folded to single spaces inside. The address
// keeps scheme, host, port and path but loses user, password, query and fragment, so none of these
// reaches the file.
TEST(PdfWriterDocument, TitleAndAddressEnterTheInformationDictionary) {
    PdfOptions options;
    PdfDocumentInfo info{
        "  Two\n\n words\t ", "https://user:pw@example.com:8443/p?q=1#f", {1767225598, 0, 0}};
    std::vector<PdfPageInput> pages;
    pages.push_back(rgba_page(1, 1));
    const Written doc = write_document(options, info, std::move(pages));
    ASSERT_TRUE(doc.result.has_value());
    // 1767225598 is two seconds before the start of 2026 in UTC. An offset of zero is written as Z
    // instead of +00'00.
    EXPECT_THAT(doc.bytes, HasSubstr("<< /Title (Two words) /Subject (https://example.com:8443/p) "
                                     "/Creator (quillex) /Producer (quillex 0.4.3) /CreationDate "
                                     "(D:20251231235958Z) >>"));
    EXPECT_THAT(doc.bytes,
                HasSubstr("/Pages 1 0 R /ViewerPreferences << /DisplayDocTitle true >> >>"));
}

// The graphics state for the watermark's opacity gets its number before any page exists, which
// shifts the page objects up by one against a document without a watermark: the first image is 3,
// not 2.
TEST(PdfWriterDocument, WatermarkTakesObjectTwoAndPagesNameIt) {
    PdfOptions options;
    options.watermark = PdfWatermark{"DRAFT"};
    PdfDocumentInfo info;
    std::vector<PdfPageInput> pages;
    pages.push_back(rgba_page(1, 1));
    const Written doc = write_document(options, info, std::move(pages));
    ASSERT_TRUE(doc.result.has_value());
    const std::string& pdf = doc.bytes;
    // /ca is the opacity for fills and /CA the one for strokes; both are set, so filled and
    // outlined marks fade alike.
    EXPECT_EQ(object_text(pdf, 2), "<< /Type /ExtGState /ca 0.15 /CA 0.15 >>");
    // Image 3, page 4, content 5, overlay 6, fonts 7, Helvetica 8.
    EXPECT_THAT(object_text(pdf, 4),
                HasSubstr("/Font 7 0 R /ExtGState << /GW 2 0 R >> >> /Contents [5 0 R 6 0 R]"));
    EXPECT_EQ(object_text(pdf, 7), "<< /H0 8 0 R >>");
    EXPECT_EQ(object_text(pdf, 8),
              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // Object 2 is written after the fonts and before the page tree.
    EXPECT_LT(pdf.find("\n8 0 obj\n"), pdf.find("\n2 0 obj\n"));
    // Numbers are reserved early because pages must refer to them, while the objects themselves
    // are written late. The order in the file therefore differs from the order of the numbers.
    EXPECT_LT(pdf.find("\n2 0 obj\n"), pdf.find("\n1 0 obj\n"));

    // With a header in place of the watermark the page still has an overlay stream, but no
    // graphics state takes object 2. Page, content and overlay move down to 3, 4 and 5.
    options.watermark.reset();
    options.header = PdfStamp{"{page}"};
    // The earlier vector was moved into the first call, so this call builds a page list of its
    // own.
    const Written header_only = write_document(options, info, [] {
        std::vector<PdfPageInput> p;
        p.push_back(rgba_page(1, 1));
        return p;
    }());
    EXPECT_THAT(object_text(header_only.bytes, 3), HasSubstr("/Contents [4 0 R 5 0 R]"));
    EXPECT_THAT(object_text(header_only.bytes, 3), Not(HasSubstr("ExtGState")));
}

// Character codes are handed out in order of first use, so "aba" becomes 0001 0002 0001 and the
// font needs just two entries. The same codes appear in the page content, the glyph map and the
// ToUnicode table, which must agree for copied text to come out right.
TEST(PdfWriterDocument, TextLayerFontListsEachCharacterOnce) {
    PdfOptions options;
    PdfDocumentInfo info;
    PdfPageInput page = rgba_page(100, 40);
    // The second span consists of control characters only. It must leave neither a text object in
    // the content nor codes in the font.
    page.layer = PageLayer{{{"aba", 0, 0, 30, 10}, {"\x01\x02", 0, 20, 30, 10}}, {}};
    std::vector<PdfPageInput> pages;
    pages.push_back(std::move(page));
    pages.push_back(rgba_page(10, 10));
    const Written doc = write_document(options, info, std::move(pages));
    ASSERT_TRUE(doc.result.has_value());
    const std::string& pdf = doc.bytes;
    // Image 2, page 3, content 4, text font 5, font resources 6.
    EXPECT_THAT(object_text(pdf, 3),
                HasSubstr("/Resources << /XObject << /I0 2 0 R >> /Font 6 0 R >>"));
    // The span is 30 by 10 pixels, or 22.5 by 7.5 points, on a page 30 points high. The size is
    // 7.5 and the baseline lies at 30 - 7.5 = 22.5. Three glyphs of half the font size would be
    // 11.25 points wide, so they are stretched to 200 percent to cover the span. Mode 3 draws
    // nothing, which keeps the text searchable but invisible.
    const std::string content = inflated_stream(pdf, 4);
    // One span: the control-only one opens no text.
    EXPECT_THAT(
        content,
        HasSubstr("BT\n3 Tr\n/T0 7.5 Tf\n200 Tz\n1 0 0 1 0 22.5 Tm\n<000100020001> Tj\n0 Tr\nET"));
    // A page without text and without stamps has no font resources.
    EXPECT_THAT(pdf, HasSubstr("/Resources << /XObject << /I0 7 0 R >> >>"));
    // Finishing: type 0 font 5 (reserved by the first text), then five new
    // numbers after the second page's 7..9: descendant, descriptor, program,
    // glyph map, ToUnicode.
    EXPECT_EQ(object_text(pdf, 5),
              "<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding /Identity-H "
              "/DescendantFonts [10 0 R] /ToUnicode 14 0 R >>");
    // A default width of 500 is half the font size for each character. The stretch factor in the
    // page content is worked out from this width, so the two have to change together.
    EXPECT_THAT(object_text(pdf, 10),
                HasSubstr("/FontDescriptor 11 0 R /DW 500 /CIDToGIDMap 13 0 R"));
    EXPECT_THAT(object_text(pdf, 11), HasSubstr("/Flags 4 /FontBBox [0 0 500 1000]"));
    EXPECT_THAT(object_text(pdf, 12), HasSubstr(" /Filter /FlateDecode /Length1 624 /Length "));
    EXPECT_EQ(inflated_stream(pdf, 12), glyphless_font_program());
    // The map holds two bytes per code, starting with code 0. Code 0 goes to glyph 0 and both used
    // codes share glyph 1, since the glyphs draw nothing and only the code tells characters apart.
    EXPECT_EQ(inflated_stream(pdf, 13), bytes_of({0, 0, 0, 1, 0, 1}));
    EXPECT_THAT(inflated_stream(pdf, 14),
                HasSubstr("2 beginbfchar\n<0001> <0061>\n<0002> <0062>\nendbfchar\n"));
    // The page was written with a reference to object 6 before the font was complete; this
    // dictionary then connects the name /T0 to font 5.
    EXPECT_EQ(object_text(pdf, 6), "<< /T0 5 0 R >>");
}

// At 72 dpi a pixel is one point, so pixel and page numbers can be compared directly. The link
// covers rows 890 to 1289 and the page break falls at 990, which leaves 100 rows above the break
// and 300 below. PDF coordinates run upward, so the lower part of the first page is 0 to 100 and
// the top of the second is 690 to 990.
TEST(PdfWriterDocument, LinksSplitAcrossPagesAndAreEscaped) {
    PdfOptions options;
    options.split = PdfSplit::pages;
    PdfDocumentInfo info;
    // 72 dpi, 700 px wide: pages of 990 rows.
    PdfPageInput page = rgba_page(700, 1400);
    // The resolution must be set here: at the default one, each pixel would count 0.75 points and
    // the expected rectangles would shrink.
    page.dpi = 72;
    page.may_split = true;
    page.layer = PageLayer{
        {}, {{"https://example.org/\xC3\xA9", 10, 890, 100, 400}, {"ftp://x/y", 0, 0, 5, 5}}};
    std::vector<PdfPageInput> pages;
    pages.push_back(std::move(page));
    const Written doc = write_document(options, info, std::move(pages));
    ASSERT_TRUE(doc.result.has_value());
    EXPECT_EQ(doc.result->page_count, 2u);
    ASSERT_EQ(doc.result->warnings.size(), 1u);
    // The ftp link lies well inside the first page, so it is dropped for its address and not for
    // its position. It is reported as a warning and does not make the document fail.
    EXPECT_EQ(doc.result->warnings[0].second, PdfWarning::layerEntriesDropped);
    std::vector<std::vector<double>> rects;
    // The pattern accepts the address only with its two non-ASCII bytes written as %C3%A9. An
    // unescaped link would leave rects empty and fail the comparison below.
    const std::regex rect(
        "/Rect \\[(\\S+) (\\S+) (\\S+) (\\S+)\\] /Border \\[0 0 0\\] /A << /Type /Action /S /URI "
        "/URI \\(https://example.org/%C3%A9\\) >>");
    // A default-made iterator stands for the end of the matches.
    for (auto it = std::sregex_iterator(doc.bytes.begin(), doc.bytes.end(), rect);
         it != std::sregex_iterator(); ++it)
        rects.push_back(
            {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    // 100 rows at the foot of the first page, 300 at the head of the second.
    using ::testing::DoubleNear;
    EXPECT_THAT(rects,
                ::testing::ElementsAre(::testing::ElementsAre(10, DoubleNear(0, 1e-3), 110, 100),
                                       ::testing::ElementsAre(10, 690, 110, 990)));
}

// 19,200 rows at 0.75 points are 14,400 points, the usual upper limit for the side of a PDF page.
// One row more has to open a second page.
TEST(PdfWriterLayout, AutoPagesBreakEvery19200RowsAtScreenResolution) {
    const auto pages_for = [](std::uint32_t rows) {
        PdfOptions options;
        PdfDocumentInfo info;
        std::vector<PdfPageInput> pages;
        pages.push_back(rgba_page(1, rows));
        return write_document(options, info, std::move(pages)).result->page_count;
    };
    EXPECT_EQ(pages_for(19200), 1u);
    EXPECT_EQ(pages_for(19201), 2u);
}

TEST(PdfWriterLayout, ContinuingSlicesOnAFixedPageFormOneFittedPage) {
    // Three slices of 400 rows join into a run of 50 by 1200 pixels. A4 at that width shows only
    // about 70 rows, so the run is scaled down to fit one sheet and is not cut.
    PdfOptions options;
    options.page_size.kind = PdfPageSizeKind::a4;
    PdfDocumentInfo info;
    std::vector<PdfPageInput> pages;
    for (int i = 0; i < 3; ++i) {
        PdfPageInput page = rgba_page(50, 400);
        page.continues = i > 0;
        pages.push_back(std::move(page));
    }
    // A different width starts its own run.
    PdfPageInput other = rgba_page(60, 10);
    // The flag alone does not join a page to the run before it; the widths have to match too. This
    // leaves two pages from four inputs.
    other.continues = true;
    pages.push_back(std::move(other));
    const Written doc = write_document(options, info, std::move(pages));
    ASSERT_TRUE(doc.result.has_value());
    EXPECT_EQ(doc.result->page_count, 2u);
    EXPECT_EQ(doc.result->input_page_count, 4u);
    // 210 by 297 mm at 72 points to 25.4 mm gives 595.2756 by 841.8898.
    EXPECT_THAT(doc.bytes, HasSubstr("/MediaBox [0 0 595.2756 841.8898]"));
}

// A4, 100 px wide: 141 rows a page and a smart window of 35 rows.
std::uint64_t first_strip_height(std::vector<TextSpan> spans) {
    // Returns the height of the first image in the file, which is the number of rows on the first
    // page plus the one extra row. The caller's spans are the only thing that varies between
    // calls.
    PdfOptions options;
    options.page_size.kind = PdfPageSizeKind::a4;
    PdfDocumentInfo info;
    PdfPageInput page = rgba_page(100, 200);
    // The reference points into the page itself, so the stripes have to be drawn before the page
    // is moved into the vector.
    auto& px = std::get<RgbaPixels>(page.image).pixels;
    // Rows 130..199 are busy stripes; a break there costs.
    for (std::size_t y = 130; y < 200; ++y)
        for (std::size_t x = 0; x < 100; ++x)
            for (int c = 0; c < 3; ++c) px[(y * 100 + x) * 4 + c] = (x % 2) ? 0 : 255;
    page.may_split = true;
    page.layer = PageLayer{std::move(spans), {}};
    std::vector<PdfPageInput> pages;
    pages.push_back(std::move(page));
    const Written doc = write_document(options, info, std::move(pages));
    // The search stops at the first image object, that of the first page. If the document failed
    // there is no match, and stoull throws on the empty group, which ends the test as a failure.
    std::smatch m;
    std::regex_search(doc.bytes, m, std::regex("/Width 100 /Height (\\d+)"));
    return std::stoull(m[1]);
}

// A break at row 129 gives rows 0 to 128 plus row 129 as the extra one, 130 in all. With the text
// line, the lowest calm break is 120, just at its top edge: rows 0 to 119 plus row 120 make 121.
// Row 140, at its bottom edge, is free of text but lies in the stripes.
TEST(PdfWriterLayout, SmartSplitBreaksAtTheLowestCalmRowOutsideText) {
    // The calm rows end at 129 (the break row holds one extra row below).
    EXPECT_EQ(first_strip_height({}), 130u);
    // A line over rows 120..140 forbids breaks at 121..139.
    EXPECT_EQ(first_strip_height({{"line", 0, 120, 50, 20}}), 121u);
}

TEST(PdfWriterImages, JpegPassesThroughUnlessTurnedByExif) {
    image::Image img;
    img.width = 16;
    img.height = 8;
    img.stride = 64;
    img.pixels.assign(64 * 8, 200);
    const auto jpeg = image::encode_jpeg(image::view_of(img));
    ASSERT_TRUE(jpeg.has_value());
    PdfOptions options;
    // Quality 10 and a black background would visibly change a re-encoded image. Equal bytes below
    // therefore show that the plain JPEG was not touched by either option.
    options.jpeg_quality = 10;
    options.background = "#000000";
    PdfDocumentInfo info;
    std::vector<PdfPageInput> pages;
    PdfPageInput plain;
    plain.image = JpegData{*jpeg};
    pages.push_back(std::move(plain));
    // The same image with an EXIF orientation of 6 (turned clockwise).
    std::vector<std::uint8_t> turned = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x22};
    // The length is given because the text contains zero bytes. The 32 bytes are 6 of "Exif"
    // marker and 26 of big-endian TIFF data with a single entry, tag 0x0112 with value 6. The
    // segment length above counts its own two bytes as well, hence 0x22 = 34.
    const std::string exif =
        std::string("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 32);
    turned.insert(turned.end(), exif.begin(), exif.end());
    // The first two bytes of the JPEG are its start marker. It already stands at the head of
    // turned, so it is skipped here.
    turned.insert(turned.end(), jpeg->begin() + 2, jpeg->end());
    PdfPageInput rotated;
    rotated.image = JpegData{turned};
    pages.push_back(std::move(rotated));
    const Written doc = write_document(options, info, std::move(pages));
    ASSERT_TRUE(doc.result.has_value()) << doc.result.error().text();
    EXPECT_EQ(stream_data(object_text(doc.bytes, 2)),
              std::string(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()));
    // A JPEG that is passed through keeps its height of 8. The extra row exists only in strips the
    // writer encodes itself, which is why the turned image further down has 17 rows for 16.
    EXPECT_THAT(object_text(doc.bytes, 2),
                HasSubstr("/Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter "
                          "/DCTDecode /Length"));
    // The turned one is decoded upright and re-encoded: 8 wide, 16 tall.
    EXPECT_THAT(object_text(doc.bytes, 5), HasSubstr("/Width 8 /Height 17 "));
    // The page measures the 8 by 16 upright pixels, 6 by 12 points, and leaves the extra row out.
    EXPECT_THAT(object_text(doc.bytes, 6), HasSubstr("/MediaBox [0 0 6 12]"));
}

// Screen-like pages (runs of one colour, edges, noise), opaque and with
// alpha, compress to the very bytes they always did: a change to how rows
// are filtered and fed to the compressor must not show in the file.
TEST(PdfWriterImages, StripsCompressToTheSameBytes) {
    // Makes the same picture on every run and platform: the noise comes from a fixed seed and
    // 32-bit unsigned arithmetic, which wraps in a defined way. Any change to these formulas
    // changes the expected digests.
    const auto page = [](std::uint32_t w, std::uint32_t h, int alpha_kind) {
        RgbaPixels px{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
        std::uint32_t seed = 12345 + w;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t* p = px.pixels.data() + (std::size_t(y) * w + x) * 4;
                seed = seed * 1103515245u + 12345u;
                // The picture is divided into tiles of 53 by 37 pixels, and every fifth one along
                // each row and column of tiles is noise. The rest are flat colours that step every
                // 40 columns and every 25 rows.
                const bool noisy = (y / 37 + x / 53) % 5 == 0;
                p[0] = static_cast<std::uint8_t>(noisy ? seed >> 24 : (x / 40) * 9);
                p[1] = static_cast<std::uint8_t>(noisy ? seed >> 16 : (y / 25) * 7);
                p[2] = static_cast<std::uint8_t>(noisy ? seed >> 8 : 200);
                // Kind 0 is opaque, kind 1 rises from 0 at the left edge to 255 at the right, and
                // kind 2 makes every third row fully transparent. The ramp divides by w - 1, so it
                // needs a width of at least 2.
                p[3] = alpha_kind == 0   ? 255
                       : alpha_kind == 1 ? static_cast<std::uint8_t>((x * 255) / (w - 1))
                                         : (y % 3 == 0 ? 0 : 255);
            }
        return px;
    };
    struct Case {
        PdfOptions options;
        const char* digest;
    };
    PdfOptions flate;
    flate.background = "#336699";
    // Copied from flate, so the two cases share the background and differ in jpeg_quality alone.
    PdfOptions jpeg = flate;
    jpeg.jpeg_quality = 80;
    for (const Case& c :
         {Case{flate, "62a9d8bd606fed69bcad9cc2e1798ac0cf3a1f44179b2e569f38ca2c802787c1"},
          Case{jpeg, "8407b9069e09952b63d95b3f4bebdc76a2a2c632bda96fe12cd82562e5ad7cc0"}}) {
        PdfDocumentInfo info;
        // The digest covers the whole file, with its date and the identifier hashed from that
        // date, so the time has to be fixed.
        info.created = new_year_eve();
        std::vector<PdfPageInput> pages;
        for (const auto& [w, h, alpha] :
             {std::tuple{1240u, 1752u, 0}, std::tuple{300u, 200u, 1}, std::tuple{2000u, 90u, 2}}) {
            PdfPageInput input;
            input.image = page(w, h, alpha);
            pages.push_back(std::move(input));
        }
        const Written doc = write_document(c.options, info, std::move(pages));
        ASSERT_TRUE(doc.result.has_value()) << doc.result.error().text();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned size = 0;
        // Hashing the complete file catches changes in numbering, offsets and dictionaries as well
        // as in the compressed rows. A different release of the compression library can alter the
        // digest too.
        EVP_Digest(doc.bytes.data(), doc.bytes.size(), digest, &size, EVP_sha256(), nullptr);
        std::string hex;
        for (unsigned k = 0; k < size; ++k) hex += fmt::format("{:02x}", digest[k]);
        EXPECT_EQ(hex, c.digest) << doc.bytes.size() << " bytes";
    }
}

// The data of an image object built the plain way: each listed row
// flattened over `bg`, given filter byte 2 and its difference to the row
// above, all compressed at level 1 in a single call.
std::string plain_image_stream(const image::Image& img, const std::vector<std::uint32_t>& rows,
                               const std::array<std::uint8_t, 3>& bg) {
    std::string filtered;
    // Starts as zeros, so the first row listed is stored as its plain values, whichever row of the
    // image it is.
    std::vector<std::uint8_t> above(std::size_t(img.width) * 3, 0);
    for (std::uint32_t r : rows) {
        filtered.push_back(2);
        for (std::uint32_t x = 0; x < img.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t* p = img.row(r) + 4 * x;
                const unsigned a = p[3];
                // Adding 127 before the division rounds to the nearest value: colour 200 at alpha
                // 128 over 10 gives (25600 + 1270 + 127) / 255 = 105. Alpha 0 yields exactly the
                // background.
                const auto v = static_cast<std::uint8_t>(
                    a == 255 ? p[c] : (p[c] * a + (255 - a) * bg[c] + 127) / 255);
                std::uint8_t& up = above[3 * x + c];
                // The difference is taken modulo 256, as PNG filters require: 10 below 250 is
                // stored as 16, and 250 + 16 wraps back to 10. The row above is updated only after
                // its old value was used.
                filtered.push_back(static_cast<char>(static_cast<std::uint8_t>(v - up)));
                up = v;
            }
    }
    // compressBound gives the largest size the result can have. compress2 takes that room through
    // size and puts the real length there, and the resize afterwards cuts off the unused tail.
    std::string out(::compressBound(filtered.size()), '\0');
    uLongf size = out.size();
    EXPECT_EQ(::compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                          reinterpret_cast<const Bytef*>(filtered.data()), filtered.size(), 1),
              Z_OK);
    out.resize(size);
    return out;
}

// RGBA with runs, noise and, when asked, alpha of every kind.
image::Image busy_image(std::uint32_t w, std::uint32_t h, bool alpha, std::size_t pad = 0) {
    // The stride is the width in bytes plus pad, and the padding bytes stay zero from the resize.
    image::Image img{w, h, std::size_t(w) * 4 + pad, {}};
    img.pixels.resize(img.stride * h);
    // The generator advances once per pixel and never for padding, so images that differ only in
    // pad hold the same pixels.
    std::uint32_t seed = 77;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = img.row(y) + 4 * x;
            seed = seed * 1103515245u + 12345u;
            p[0] = static_cast<std::uint8_t>((x / 9) * 5);
            p[1] = static_cast<std::uint8_t>(x % 7 == 0 ? seed >> 24 : y * 3);
            p[2] = static_cast<std::uint8_t>(seed >> 16);
            p[3] = alpha ? static_cast<std::uint8_t>((x + 3 * y) % 4 == 0 ? 255 : seed >> 8) : 255;
        }
    return img;
}

// An image file's page is stored as the exported encoder stores it, whether
// it is written in turn or encoded ahead, and that is the plain stream:
// cutting the rows into pieces for the compressor (one row here is longer
// than a piece) changes no byte.
TEST(PdfWriterImages, FilePagesStoreTheSharedEncodersBytes) {
    // The same colour as the "#336699" below. The reference streams are flattened over these bytes
    // and the document over the text form, so both must change together.
    const std::array<std::uint8_t, 3> bg{0x33, 0x66, 0x99};
    PdfOptions options;
    options.background = "#336699";
    PdfDocumentInfo info;
    struct Case {
        std::uint32_t w, h;
        bool alpha;
        unsigned threads;
    };
    // A row of 22,000 pixels takes 66,001 bytes with its filter byte. The smaller picture brings
    // alpha instead, and each picture runs once in turn and once with four threads.
    for (const Case& c : {Case{22000, 3, false, 1}, Case{22000, 3, false, 4},
                          Case{300, 200, true, 1}, Case{300, 200, true, 4}}) {
        SCOPED_TRACE(fmt::format("{}x{} alpha {} threads {}", c.w, c.h, c.alpha, c.threads));
        const std::string path = (std::filesystem::temp_directory_path() /
                                  fmt::format("quillex-pdf-page-{}-{}.png", ::getpid(), c.w))
                                     .string();
        const auto png = image::encode_png(image::view_of(busy_image(c.w, c.h, c.alpha)));
        ASSERT_TRUE(png.has_value());
        {
            // The inner block closes the stream, so the file is complete on disk before it is
            // read.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(png->data()),
                      static_cast<std::streamsize>(png->size()));
        }
        // The references are built from the decoded file, not from the picture that was encoded,
        // so the comparison concerns the strip encoder alone.
        const auto decoded = image::read_image_input_file(path);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        std::vector<PdfPageInput> pages(1);
        pages[0].image = std::filesystem::path(path);
        const Written doc = write_document(options, info, std::move(pages), {}, {}, c.threads);
        // The page holds only a path, so the file has to stay in place until write_document has
        // returned.
        std::filesystem::remove(path);
        ASSERT_TRUE(doc.result.has_value()) << doc.result.error().text();
        const std::string object = object_text(doc.bytes, 2);
        EXPECT_THAT(object, HasSubstr(fmt::format("/Width {} /Height {} ", c.w, c.h + 1)));
        const auto shared = flate_image_strip(*decoded, 0, c.h, bg);
        ASSERT_TRUE(shared.has_value()) << shared.error();
        // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary stream.
        EXPECT_TRUE(stream_data(object) == *shared);
        std::vector<std::uint32_t> rows;
        for (std::uint32_t r = 0; r < c.h; ++r) rows.push_back(r);
        // The strip ends with the image, so there is no next row to borrow and the last one is
        // repeated.
        rows.push_back(c.h - 1);
        EXPECT_TRUE(*shared == plain_image_stream(*decoded, rows, bg));
    }
}

// A strip holds its rows and one more: the row after it, or the last row
// again; an empty range holds its first row. Padding after each row is not
// part of it, and a row past the pixels is refused.
TEST(PdfWriterImages, StripsHoldTheirRowsAndOneMore) {
    const std::array<std::uint8_t, 3> bg{10, 200, 30};
    const image::Image img = busy_image(5, 4, true);
    // Rows are 32 bytes apart here and 20 in the unpadded image. Equal streams show that the
    // encoder steps by the stride but reads only the width.
    const image::Image padded = busy_image(5, 4, true, 12);
    struct Case {
        std::uint64_t first, end;
        std::vector<std::uint32_t> rows;
    };
    // Rows 1 to 3 borrow row 3 as their extra one, while 0 to 4 has to repeat row 3. In the last
    // case the end lies before the start, and it is treated like an empty range.
    for (const Case& c : {Case{0, 4, {0, 1, 2, 3, 3}}, Case{1, 3, {1, 2, 3}}, Case{0, 1, {0, 1}},
                          Case{2, 2, {2}}, Case{3, 1, {3}}}) {
        SCOPED_TRACE(fmt::format("rows {} .. {}", c.first, c.end));
        const auto strip = flate_image_strip(img, c.first, c.end, bg);
        ASSERT_TRUE(strip.has_value()) << strip.error();
        EXPECT_TRUE(*strip == plain_image_stream(img, c.rows, bg));
        const auto from_padded = flate_image_strip(padded, c.first, c.end, bg);
        ASSERT_TRUE(from_padded.has_value()) << from_padded.error();
        EXPECT_TRUE(*from_padded == *strip);
    }
    image::Image cut = img;
    // Keeps 79 of the 80 bytes, so the last row lacks a single byte. A check that only looked at
    // where a row starts would let it through.
    cut.pixels.resize(cut.stride * 3 + 19);
    // Rows 0 and 1 and the row after them fit; rows 0 .. 2 need row 3 whole.
    EXPECT_TRUE(flate_image_strip(cut, 0, 2, bg).has_value());
    const auto refused = flate_image_strip(cut, 0, 3, bg);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "A page row is out of range.");
}

// Each bad page is the first of its own document, so the texts begin with "Page 1". They also show
// which check comes first, because some inputs break more than one rule.
TEST(PdfWriterErrors, BadPagesAndEmptyDocumentsFailWithTheirTexts) {
    PdfOptions options;
    PdfDocumentInfo info;
    struct Case {
        PageImage image;
        std::string text;
    };
    std::vector<Case> cases;
    cases.push_back({JpegData{{'n', 'o', 'p', 'e'}}, "Page 1: This is not a JPEG image."});
    // A JPEG that passes its header checks but is cut off before its end is
    // never copied into the PDF as it is.
    image::Image grey{64, 64, 256, std::vector<std::uint8_t>(256 * 64, 0)};
    // The multiplication wraps at 256 and gives the picture detail, so its compressed data is more
    // than a few bytes and cutting off a third lands well before the end.
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = std::uint8_t(i * 7);
    const auto jpeg = image::encode_jpeg(image::view_of(grey));
    ASSERT_TRUE(jpeg.has_value());
    cases.push_back(
        {JpegData{std::vector<std::uint8_t>(jpeg->begin(), jpeg->begin() + jpeg->size() * 2 / 3)},
         "Page 1: JPEG data is truncated"});
    cases.push_back({RgbaPixels{0, 5, {}},
                     "Page 1: Images must fit within 32,768 pixels per side and 64 megapixels."});
    // 8001 by 8000 is 64,008,000 pixels, just over the limit, though each side alone is allowed.
    // The pixel vector is empty, so getting this text means the size is checked before the rows.
    cases.push_back({RgbaPixels{8001, 8000, {}},
                     "Page 1: Images must fit within 32,768 pixels per side and 64 megapixels."});
    // Two rows of two pixels need 16 bytes; with 12 the second row is half there.
    cases.push_back({RgbaPixels{2, 2, std::vector<std::uint8_t>(12, 0)},
                     "Page 1: A page row is out of range."});
    cases.push_back({std::filesystem::path("/nonexistent/quillex.png"), ""});
    for (auto& c : cases) {
        PdfPageInput page;
        page.image = std::move(c.image);
        std::vector<PdfPageInput> pages;
        pages.push_back(std::move(page));
        const Written doc = write_document(options, info, std::move(pages));
        ASSERT_FALSE(doc.result.has_value()) << c.text;
        EXPECT_EQ(doc.result.error().kind, PdfWriteError::Kind::BadPage);
        // For the missing file only the kind of error is fixed; its text is not compared.
        if (!c.text.empty()) {
            EXPECT_EQ(doc.result.error().text(), c.text);
        }
    }
    // Having no pages is an error of the whole document, so its text names no page.
    const Written empty = write_document(options, info, {});
    ASSERT_FALSE(empty.result.has_value());
    EXPECT_EQ(empty.result.error().text(), "There are no pages to write.");
}

TEST(PdfWriterErrors, TheFiftyThousandAndFirstPageIsRefused) {
    PdfOptions options;
    PdfDocumentInfo info;
    std::vector<PdfPageInput> pages;
    // Exactly one page more than the limit, which pins the boundary from above. The pages are a
    // single pixel each to keep the run short.
    for (int i = 0; i < 50'001; ++i) pages.push_back(rgba_page(1, 1));
    const Written doc = write_document(options, info, std::move(pages));
    ASSERT_FALSE(doc.result.has_value());
    EXPECT_EQ(doc.result.error().kind, PdfWriteError::Kind::TooLarge);
    EXPECT_EQ(doc.result.error().text(), "The PDF would have more than 50000 pages.");
}

// Text recognition is an extra: when it cannot run, the page is still written and the document
// succeeds. The failures are gathered into one warning with a count, here 2 for two pages.
TEST(PdfWriterText, RecognitionThatCannotRunCountsAFailurePerPage) {
    PdfOptions options;
    options.text_layer = PdfTextLayer::ocr;
    PdfDocumentInfo info;
    const struct {
        const char* name;
        OcrRecognizer recognizer;
    } cases[] = {
        {"no engine", {}},
        {"engine fails",
         [](const image::Image&) -> std::expected<std::vector<OcrLine>, std::string> {
             return std::unexpected(std::string("no language data"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // mkstemp writes the real name over the X characters, so the name has to be a writable
        // array. The file is unlinked at once and lives on only through the open descriptor, so
        // nothing is left behind if an assertion ends the test.
        char name[] = "/tmp/quillex-pdf-test-XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::unlink(name);
        // Goes through the writer's steps by hand: create, add each page, finish. Finishing
        // consumes the writer, and the descriptor must stay open until that has returned.
        auto writer = pdf_writer_new(options, info, fd, c.recognizer);
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(pdf_writer_add_page(*writer, rgba_page(4, 4)));
        auto summary = pdf_writer_finish(std::move(writer));
        ::close(fd);
        ASSERT_TRUE(summary.has_value()) << summary.error().text();
        EXPECT_EQ(summary->warnings,
                  (std::vector<std::pair<std::uint32_t, PdfWarning>>{{2u, PdfWarning::ocrFailed}}));
    }
}

TEST(PdfWriterStamps, UndrawableHeaderCountsPagesAndStillHasItsFont) {
    PdfOptions options;
    // The three bytes are one Chinese character, which Helvetica in WinAnsi encoding has no code
    // for. The whole header is dropped on each page, while the footer still needs the font
    // resources.
    options.header = PdfStamp{"\xE4\xB8\x80 {page}"};
    options.footer = PdfStamp{"{page}/{pages}"};
    PdfDocumentInfo info;
    std::vector<PdfPageInput> pages;
    for (int i = 0; i < 3; ++i) pages.push_back(rgba_page(200, 50));
    const Written doc = write_document(options, info, std::move(pages));
    ASSERT_TRUE(doc.result.has_value());
    ASSERT_EQ(doc.result->warnings.size(), 1u);
    // One entry stands for all three pages; its first member is the number of pages affected.
    EXPECT_EQ(doc.result->warnings[0], (std::pair{3u, PdfWarning::headerUnsupported}));
    EXPECT_THAT(doc.bytes, HasSubstr("<< /H0 "));
    EXPECT_THAT(doc.bytes, HasSubstr("/BaseFont /Helvetica /Encoding /WinAnsiEncoding"));
    // The overlay streams are the deflated streams without a /Type.
    std::string overlays;
    for (unsigned id = 1; id < 40; ++id) {
        const std::string text = object_text(doc.bytes, id);
        // Image strips fail this test twice, by their /Type and by the decode parameters between
        // filter and length. A page's own content stream may pass, which does no harm, since the
        // checks look only for the stamp texts.
        if (text.find("/FlateDecode /Length") != std::string::npos &&
            text.find("/Type") == std::string::npos)
            overlays += inflate(stream_data(text)) + "|";
    }
    // The first page already has to show the total of 3, so its footer depends on pages that come
    // after it.
    EXPECT_THAT(overlays, HasSubstr("(1/3) Tj"));
    EXPECT_THAT(overlays, HasSubstr("(3/3) Tj"));
}

TEST(PdfWriterErrors, SinglePageWriterChecksOptionsBeforeWriting) {
    char name[] = "/tmp/quillex-pdf-test-XXXXXX";
    const int fd = ::mkstemp(name);
    PdfOptions options;
    options.margin_mm = 50.5;
    // The margin is refused before any output, which the file size of 0 confirms below. A header
    // written first would leave a broken file for the caller to remove.
    auto result = write_single_page_pdf(options, {}, rgba_page(1, 1), fd);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), "PDF options are out of range.");
    EXPECT_EQ(read_all(name).size(), 0u);
    options.margin_mm = 0;
    // An input without an image counts as no page at all, so the error is that of an empty
    // document and not of page 1.
    result = write_single_page_pdf(options, {}, std::monostate{}, fd);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), "There are no pages to write.");
    ::close(fd);
    ::unlink(name);
}

TEST(PdfWriterErrors, ImagePagesStopAtTheFirstUndecodableImage) {
    char name[] = "/tmp/quillex-pdf-test-XXXXXX";
    const int fd = ::mkstemp(name);
    image::Image img;
    img.width = img.height = 2;
    img.stride = 8;
    img.pixels.assign(16, 255);
    const auto png = image::encode_png(image::view_of(img));
    ASSERT_TRUE(png.has_value());
    // A bad image between two good ones shows that the error names the right position: index 1
    // counted from zero, "Page 2" in the text.
    std::vector<std::vector<std::uint8_t>> images = {*png, {1, 2, 3}, *png};
    const auto result = write_image_pages_pdf({}, {}, std::move(images), fd);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, PdfWriteError::Kind::BadPage);
    EXPECT_EQ(result.error().page_index, 1u);
    EXPECT_TRUE(result.error().text().starts_with("Page 2: ")) << result.error().text();
    ::close(fd);
    ::unlink(name);
}

// The page driver asks for no page once the options fail or a page failed.
TEST(PdfWriterErrors, PageSourceIsNotAskedPastTheFirstFailure) {
    char name[] = "/tmp/quillex-pdf-test-XXXXXX";
    const int fd = ::mkstemp(name);
    // Records each index requested, so the test can tell both how far the driver went and in what
    // order.
    std::vector<std::size_t> asked;
    const PdfPageSource pages =
        [&asked](std::size_t i) -> std::expected<PdfPageInput, PdfWriteError> {
        asked.push_back(i);
        // The source reports its own error with index 1, and the driver must pass it on unchanged;
        // the prefix "Page 2: " comes from that index.
        if (i == 1) return std::unexpected(PdfWriteError{PdfWriteError::Kind::BadPage, "bad", 1});
        PdfPageInput page;
        page.image = RgbaPixels{1, 1, std::vector<std::uint8_t>(4, 255)};
        return page;
    };
    PdfOptions bad;
    bad.margin_mm = 50.5;
    // The options are checked before the first request, so the list stays empty and the same list
    // can serve the next run without clearing.
    auto refused = write_pages_pdf(bad, {}, 3, pages, fd);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, PdfWriteError::Kind::BadOptions);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(read_all(name).size(), 0u);

    auto failed = write_pages_pdf({}, {}, 3, pages, fd);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "Page 2: bad");
    // Index 2 is missing: the failure at 1 ended the requests although three pages were announced.
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1}));

    auto none = write_pages_pdf({}, {}, 0, pages, fd);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "There are no pages to write.");
    ::close(fd);
    ::unlink(name);
}

// Recognition that depends on the picture only: one line naming its size and
// first grey, and a failure for pages whose first grey is 13.
std::expected<std::vector<OcrLine>, std::string> fake_recognition(const image::Image& image) {
    // Reads the first colour byte of the first pixel, or 0 for an image without pixels. The answer
    // depends on nothing else, so neither the order of calls nor the thread can change it.
    const unsigned grey = image.pixels.empty() ? 0 : image.pixels[0];
    if (grey == 13) return std::unexpected(std::string("unreadable"));
    // Size and grey go into the text, so a result attached to the wrong page would change the PDF
    // and show up in the comparison.
    return std::vector<OcrLine>{{fmt::format("page {}x{} grey {}", image.width, image.height, grey),
                                 1, 1, double(image.width) / 2, double(image.height) / 4}};
}

// Pages of every kind the writer takes: pixels, a JPEG, PNG files, a strip
// that runs over several pages, a page too tall for one page and its
// continuation, a page with its own text and one whose recognition fails.
std::vector<PdfPageInput> mixed_pages(const std::filesystem::path& folder) {
    // Files are written into folder under fixed names, so every call replaces those of the one
    // before. The order matters to callers: the PNG files are inputs 4 to 6, counted from zero.
    std::vector<PdfPageInput> pages;
    // The middle page has the grey on which fake_recognition fails, so each document with
    // recognition also carries a failure to be counted.
    for (std::uint8_t grey : {200, 13, 90}) pages.push_back(rgba_page(40, 56, grey));
    image::Image picture{64, 48, 256, std::vector<std::uint8_t>(256 * 48, 0)};
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = (i % 4 == 3) ? 255 : std::uint8_t(i * 13 / 7);
    const auto jpeg = image::encode_jpeg(image::view_of(picture));
    const auto png = image::encode_png(image::view_of(picture));
    if (!jpeg || !png) return {};
    PdfPageInput photo;
    photo.image = JpegData{*jpeg};
    pages.push_back(std::move(photo));
    for (int i = 0; i < 3; ++i) {
        const auto path = folder / fmt::format("page-{}.png", i);
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before its path is used.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        PdfPageInput file;
        file.image = path;
        file.group = std::uint32_t(10 + i);
        pages.push_back(std::move(file));
    }
    // On A5 a width of 30 pixels allows about 42 rows a page, so 400 rows make one input into many
    // pages.
    PdfPageInput strip = rgba_page(30, 400, 120);
    strip.may_split = true;
    pages.push_back(std::move(strip));
    // Taller than an automatic page can be, then continued by a slice.
    PdfPageInput tall = rgba_page(2, 20000, 150);
    tall.group = 20;
    pages.push_back(std::move(tall));
    // It has the width and the group of the tall page before it and is marked as continuing, so
    // the writer cannot treat the two independently when it works ahead.
    PdfPageInput slice = rgba_page(2, 300, 160);
    slice.group = 20;
    slice.continues = true;
    pages.push_back(std::move(slice));
    PdfPageInput layered = rgba_page(20, 20, 70);
    layered.layer = PageLayer{};
    layered.layer->text.push_back({"its own words", 2, 2, 10, 4});
    pages.push_back(std::move(layered));
    return pages;
}

// Gives each test an empty folder of its own for the PNG files and removes it with its contents
// afterwards.
class PdfWriterReadAhead : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/quillex-pdf-ahead-XXXXXX";
        // mkdtemp fills in the name in place, so folder_ may only be set after the call. A failed
        // assertion here keeps the test body from running.
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

// Working ahead may change the time a document takes but nothing in it. One thread gives the
// reference; each later run gets newly built pages, because the inputs are moved into the writer.
TEST_F(PdfWriterReadAhead, WritesTheBytesAndWarningsOfPagesWrittenInTurn) {
    PdfDocumentInfo info;
    info.created = new_year_eve();
    const std::pair<PdfTextLayer, PdfPageSizeKind> cases[] = {
        {PdfTextLayer::ocr, PdfPageSizeKind::a5},
        {PdfTextLayer::auto_layer, PdfPageSizeKind::a5},
        {PdfTextLayer::ocr, PdfPageSizeKind::auto_size},
    };
    for (const auto& [layer, size] : cases) {
        SCOPED_TRACE(fmt::format("layer {} size {}", int(layer), int(size)));
        PdfOptions options;
        options.text_layer = layer;
        options.page_size.kind = size;
        const Written serial =
            write_document(options, info, mixed_pages(folder_), {}, fake_recognition, 1);
        ASSERT_TRUE(serial.result.has_value()) << serial.result.error().text();
        // Sixteen is more than the eleven inputs, so there are also threads with no page to take.
        for (const unsigned threads : {2u, 4u, 16u}) {
            SCOPED_TRACE(threads);
            const Written ahead =
                write_document(options, info, mixed_pages(folder_), {}, fake_recognition, threads);
            ASSERT_TRUE(ahead.result.has_value()) << ahead.result.error().text();
            EXPECT_EQ(ahead.result->warnings, serial.result->warnings);
            EXPECT_EQ(ahead.result->page_count, serial.result->page_count);
            EXPECT_TRUE(ahead.bytes == serial.bytes) << "the PDFs differ";
        }
    }
}

TEST_F(PdfWriterReadAhead, AnEarlierPagesErrorComesFirst) {
    PdfOptions options;
    options.text_layer = PdfTextLayer::ocr;
    PdfDocumentInfo info;
    // The second PNG file is damaged after its header; later pages are fine.
    const auto damaged = [&] {
        std::vector<PdfPageInput> pages = mixed_pages(folder_);
        // The signature and the header chunk of a PNG take 33 bytes. At 60 the picture's size can
        // still be read, and decoding fails only later.
        std::filesystem::resize_file(folder_ / "page-1.png", 60);
        return pages;
    };
    const Written serial = write_document(options, info, damaged(), {}, fake_recognition, 1);
    ASSERT_FALSE(serial.result.has_value());
    // Three grey pages and the JPEG come before the files, so page-1.png is input 5 counted from
    // zero.
    EXPECT_EQ(serial.result.error().page_index, 5u);
    const Written ahead = write_document(options, info, damaged(), {}, fake_recognition, 4);
    ASSERT_FALSE(ahead.result.has_value());
    EXPECT_EQ(ahead.result.error().text(), serial.result.error().text());

    // A caller's own error after that page finds the page's error first.
    char name[] = "/tmp/quillex-pdf-test-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    auto writer = pdf_writer_new(options, info, fd, fake_recognition);
    // Set before the first page is added, so that all pages go through the same path.
    pdf_writer_read_ahead(*writer, 4);
    std::vector<PdfPageInput> again = damaged();
    // Stops with the damaged page as the last one added. Its error may come back from the call
    // that adds it, or only later if the page is still being worked on; both are accepted here.
    for (std::size_t i = 0; i < 6; ++i) {
        if (auto added = pdf_writer_add_page(*writer, std::move(again[i])); !added) {
            EXPECT_EQ(added.error().page_index, 5u);
            break;
        }
    }
    // Waits for the pages already handed over and reports their error. A caller with a failure of
    // its own asks here first, so that the error of the earlier page wins.
    auto settled = pdf_writer_settle(*writer);
    // The writer is destroyed without being finished, and before its descriptor is closed.
    writer.reset();
    ::close(fd);
    // With a single thread allowed, the outcome of settling is left unchecked.
    if (image::detail::band_thread_limit() > 1) {
        ASSERT_FALSE(settled.has_value());
        EXPECT_EQ(settled.error().text(), serial.result.error().text());
    }
}

TEST_F(PdfWriterReadAhead, RecognisesSeveralPagesAtOnce) {
    // Two recognitions can never meet where only one thread is allowed, and the test would just
    // wait out its deadlines.
    if (image::detail::band_thread_limit() < 2) GTEST_SKIP() << "one processor";
    // Each recognition waits (up to a deadline) for a second one to start.
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0;
    // Counts itself in under the lock and then waits, which releases the lock so that another
    // recognition can enter. The condition looks at the highest count and not the current one, so
    // it stays true after a partner has left and a third page does not wait at all.
    const OcrRecognizer meeting = [&](const image::Image& image) {
        std::unique_lock lock(mutex);
        most = std::max(most, ++running);
        changed.notify_all();
        // If pages were recognised one by one, each would give up after 20 seconds and the test
        // would fail on the count instead of hanging.
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return most >= 2; });
        --running;
        return fake_recognition(image);
    };
    PdfOptions options;
    options.text_layer = PdfTextLayer::ocr;
    PdfDocumentInfo info;
    std::vector<PdfPageInput> pages;
    // The greys 0, 1 and 2 stay clear of 13, on which the recognition would fail.
    for (int i = 0; i < 3; ++i) pages.push_back(rgba_page(8, 8, std::uint8_t(i)));
    const Written doc = write_document(options, info, std::move(pages), {}, meeting, 4);
    ASSERT_TRUE(doc.result.has_value()) << doc.result.error().text();
    EXPECT_GE(most, 2);
}

}  // namespace
}  // namespace quillex::pdf
