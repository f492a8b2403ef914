/*
 * Pins the worker's parsing and sizing functions to exact results by calling them directly, with
 * no worker process started. Several limits are tested from both sides, with an input that just
 * fits and one just past it, so a shifted bound fails here. The title tests pass whole PDFs to the
 * trailer reader, first hand-made ones, then ones from the project's writer. The tests share no
 * state.
 */
#include "shared/pdf_worker/pdf_worker.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "shared/pdf/pdf_options.hpp"
#include "shared/pdf/pdf_test_support.hpp"
#include "shared/pdf/pdf_writer.hpp"

namespace quillex::pdf {
namespace {

TEST(PdfTokenBoundary, EndOfDataWhiteSpaceAndDelimitersOnly) {
    EXPECT_TRUE(pdf_token_boundary(std::nullopt));
    for (char c : std::string_view("\t\n\f\r %()/<>[]{}"))
        EXPECT_TRUE(pdf_token_boundary(std::uint8_t(c))) << int(c);
    for (int c : {0, int('a'), int('0'), int('#'), 0x0B, 0xFF})
        EXPECT_FALSE(pdf_token_boundary(std::uint8_t(c))) << c;
}

TEST(FitRenderSize, RequestedResolutionWithinThePageCaps) {
    struct Case {
        PdfPageBox box;
        double dpi;
        std::uint32_t width, height;
        double effective;
    };
    // Pixels are points times dpi over 72: 612 at 150 gives 1275. NaN and infinity fall back to
    // 150, 0 and -4 rise to 1, and 1000 drops to 600. A side of 14400 at 600 would need 120000
    // pixels, so dpi falls to 32768 * 72 / 14400 = 163.84. In the last row 8000.5 by 7999.5 is
    // just under 64,000,000, so dpi stays 72, yet 8001 by 8000 would exceed that area.
    const Case cases[] = {
        {{0, 0, 612, 792, 0}, 150, 1275, 1650, 150},
        {{0, 0, 612, 792, 0}, 1000, 5100, 6600, 600},
        {{0, 0, 612, 792, 90}, 72, 792, 612, 72},
        {{0, 0, 612, 792, 0}, std::nan(""), 1275, 1650, 150},
        {{0, 0, 612, 792, 0}, INFINITY, 1275, 1650, 150},
        {{0, 0, 612, 792, 0}, 0, 9, 11, 1},
        {{0, 0, 612, 792, 0}, -4, 9, 11, 1},
        {{0, 0, 14400, 720, 0}, 600, 32768, 1638, 163.84},
        {{0, 0, 8000.5, 7999.5, 0}, 72, 8000, 8000, 72},
    };
    for (const Case& c : cases) {
        const auto size = fit_render_size(c.box, c.dpi);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, c.width) << c.box.width << " at " << c.dpi;
        EXPECT_EQ(size->height, c.height) << c.box.width << " at " << c.dpi;
        EXPECT_DOUBLE_EQ(size->dpi, c.effective);
    }
    // Here the area is the tighter cap: 8000 * 8000 is 64,000,000 pixels, and 8000 * 72 / 10000
    // gives 57.6 dpi.
    const auto square = fit_render_size({0, 0, 10000, 10000, 0}, 600);
    ASSERT_TRUE(square.has_value());
    EXPECT_EQ(square->width, 8000u);
    EXPECT_EQ(square->height, 8000u);
    EXPECT_NEAR(square->dpi, 57.6, 1e-9);
    // NaN <= 0 is false, so a plain check for sizes of zero or less would let the third box
    // through.
    for (const PdfPageBox& bad : {PdfPageBox{0, 0, 0, 10, 0}, PdfPageBox{0, 0, 10, -1, 0},
                                  PdfPageBox{0, 0, std::nan(""), 10, 0}})
        EXPECT_EQ(fit_render_size(bad, 72).error().kind, PdfFailure::Kind::corrupt);
}

TEST(PrescanLimits, HeaderAndKeywordCounts) {
    const auto verdict = [](const std::string& bytes) -> std::string {
        const auto r = pdf_prescan_limits(bytes);
        if (r) return "ok";
        return r.error().kind == PdfFailure::Kind::tooLarge ? "tooLarge" : "corrupt";
    };
    EXPECT_EQ(verdict("%PDF"), "corrupt");
    // The five bytes "%PDF-" end at byte 1024 here; one more space moves the hyphen to byte 1025
    // and the header no longer counts.
    EXPECT_EQ(verdict(std::string(1019, ' ') + "%PDF-1.7"), "ok");
    EXPECT_EQ(verdict(std::string(1020, ' ') + "%PDF-1.7"), "corrupt");
    std::string streams = "%PDF-1.7\n";
    for (int i = 0; i < 5000; ++i) streams += "/ObjStm ";
    EXPECT_EQ(verdict(streams), "ok");
    EXPECT_EQ(verdict(streams + "/ObjStm "), "tooLarge");
    // "12 0 obj" is an object header; "12obj", "endstream" and a leading
    // "obj" are not counted.
    std::string objects = "%PDF-1.7\n";
    objects.reserve(12'000'000);
    for (int i = 0; i < 1'000'000; ++i) objects += "1 obj ";
    EXPECT_EQ(verdict(objects), "ok");
    // The list already sits at the limit, so one further header tips it; the next check stays ok
    // only if neither "12obj" is counted.
    EXPECT_EQ(verdict(objects + "12 0 obj\n"), "tooLarge");
    EXPECT_EQ(verdict(objects + "12obj 12obj endstream endstream"), "ok");
    std::string many_streams = "%PDF-1.7\n";
    for (int i = 0; i < 250'000; ++i) many_streams += "stream\nendstream\n";
    EXPECT_EQ(verdict(many_streams), "ok");
    EXPECT_EQ(verdict(many_streams + " stream "), "tooLarge");
}

// A one-page PDF whose information dictionary has `title_token` as its Title.
std::string pdf_with_title(const std::string& title_token) {
    // The references number the objects from 1 in list order, so the information dictionary must
    // stay fourth. title_token goes in as raw PDF syntax and brings its own ( ) or < >.
    return testing::hand_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
         "<< /Title " + title_token + " >>"},
        "/Info 4 0 R");
}

TEST(TrailerInfo, TitlesReadAsPdfTextStrings) {
    // Doubled backslashes leave the escapes for the PDF reader: \205 is octal for byte 0x85, the
    // en dash. A line break inside a title reads as a space, and trailing spaces go.
    const std::pair<std::string, std::string> cases[] = {
        // PDFDocEncoding's own characters, where Latin-1 has controls.
        {"(a \\205 b)", "a \u2013 b"},
        {"(\\223le \\204 \\215q\\216 \\200)", "\uFB01le \u2014 \u201Cq\u201D \u2022"},
        {"(caf\\351)", "caf\u00E9"},
        {"(Line\\nbreak  )", "Line break"},
        // UTF-16 with its byte order mark is read as it is.
        {"<FEFF00610020201300200062>", "a \u2013 b"},
    };
    for (const auto& [token, title] : cases) {
        auto info = pdf_read_trailer_info(pdf_with_title(token));
        ASSERT_TRUE(info.has_value()) << token;
        EXPECT_EQ(info->title, std::optional<std::string>(title)) << token;
    }
}

// What the writer puts in a document's information comes back from it, in
// PDFDocEncoding (the dashes, quotes, ellipsis and trade mark sign) and in
// UTF-16 (a euro sign, a Cyrillic letter).
TEST(TrailerInfo, AWrittenTitleReadsBackUnchanged) {
    for (const std::string title :
         {"Q3 \u2013 \u201CPlan\u201D \u2014 draft\u2026 \u2122", "\u20AC5 \u2013 \u0416"}) {
        const int fd = ::memfd_create("title", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        PdfDocumentInfo info;
        info.title = title;
        PdfPageInput page;
        page.image = RgbaPixels{1, 1, {255, 255, 255, 255}};
        ASSERT_TRUE(
            write_single_page_pdf(PdfOptions{}, info, SinglePageInput(std::move(page)), fd));
        // Seeking to the end yields the size but leaves the offset there, so the read below uses
        // pread with its own offset of 0.
        std::string bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
        ASSERT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        auto read = pdf_read_trailer_info(bytes);
        ASSERT_TRUE(read.has_value()) << title;
        EXPECT_EQ(read->title, std::optional<std::string>(title));
    }
}

}  // namespace
}  // namespace quillex::pdf
