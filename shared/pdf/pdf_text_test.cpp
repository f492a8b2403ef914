/*
 * Pins the exact bytes, widths and limits that the PDF text routines, the stamp drawing and the
 * options check give for fixed inputs. Two big-endian helpers read the font program, and a fixture
 * page feeds the stamp tests; most other tests walk a table of input and expected output. The
 * stamp tests pass one glyph registry through several calls, so the order of those calls is part
 * of what they check. Expected values are written out by hand rather than computed by the code
 * under test, so a changed byte in the output shows up as a failure here.
 */
#include "shared/pdf/pdf_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "shared/pdf/pdf_options.hpp"
#include "shared/pdf/pdf_stamps.hpp"
#include "shared/text/text.hpp"

namespace quillex::pdf {
namespace {

// Big-endian read of four bytes. The cast to unsigned char matters where char is signed: a byte
// such as 0xB1 would otherwise be sign-extended and overwrite the higher bits. There is no bounds
// check, so the caller must know that four bytes follow `at`.
std::uint32_t be32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
    return v;
}

// The TrueType table checksum: big-endian 32-bit words added modulo 2^32. A last word that is cut
// short is filled with zero bytes, so the 54 bytes of "head" count as 13 full words and one word
// of two bytes and two zeros. Length 0 gives 0.
std::uint32_t sum_words(const std::string& s, std::size_t at, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < length ? static_cast<unsigned char>(s[at + i + k]) : 0);
        sum += word;
    }
    return sum;
}

TEST(GlyphlessFont, TablesAndChecksumsAreConsistent) {
    const std::string& font = glyphless_font_program();
    ASSERT_EQ(font.size(), 624u);
    // The same address twice shows that the program is held in one string and not rebuilt for each
    // call.
    EXPECT_EQ(&font, &glyphless_font_program());
    // A TrueType file sums to this constant because checkSumAdjustment in "head" is chosen to make
    // it so. Changing any table therefore means recomputing both that table's checksum and the
    // adjustment.
    EXPECT_EQ(sum_words(font, 0, font.size()), 0xB1B0AFBAu);
    // Tag, offset and length in directory order. The first offset is 172 = 12 + 10 * 16, right
    // after the directory. Tables start on multiples of four: "head" ends at 304 + 54 = 358, so
    // "hhea" starts at 360. The empty "glyf" shares offset 304 with "head".
    const std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> expected = {
        {"OS/2", 172, 96},  {"cmap", 268, 36}, {"glyf", 304, 0}, {"head", 304, 54},
        {"hhea", 360, 36},  {"hmtx", 396, 8},  {"loca", 404, 6}, {"maxp", 412, 32},
        {"name", 444, 146}, {"post", 592, 32}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The directory follows a 12-byte header, with 16 bytes per record: tag at 0, checksum at
        // 4, offset at 8, length at 12.
        const std::size_t record = 12 + 16 * i;
        const auto& [tag, offset, length] = expected[i];
        EXPECT_EQ(font.substr(record, 4), tag);
        EXPECT_EQ(be32(font, record + 8), offset) << tag;
        EXPECT_EQ(be32(font, record + 12), length) << tag;
        std::uint32_t sum = sum_words(font, offset, length);
        // The head checksum is taken with checkSumAdjustment at 0.
        if (tag == "head") sum -= be32(font, offset + 8);
        EXPECT_EQ(be32(font, record + 4), sum) << tag;
    }
    // unitsPerEm 1000 and the name.
    EXPECT_EQ((static_cast<unsigned char>(font[304 + 18]) << 8) |
                  static_cast<unsigned char>(font[304 + 19]),
              1000);
    // The name is stored as UTF-16BE, 13 letters in 26 bytes. The length is passed explicitly
    // because the literal starts with a zero byte and would otherwise be read as empty.
    EXPECT_NE(font.find(std::string("\0G\0l\0y\0p\0h\0L\0e\0s\0s\0F\0o\0n\0t", 26)),
              std::string::npos);
}

TEST(TextLayerMaps, GlyphMapAndCharacterMap) {
    // CID 0 has an entry even when there are no characters, so the map is 2 * (n + 1) bytes long.
    EXPECT_EQ(cid_to_gid_map(0), std::string(2, '\0'));
    EXPECT_EQ(cid_to_gid_map(3), std::string("\0\0\0\1\0\1\0\1", 8));
    // 150 characters make one full block of 100 and one of 50. CID 100 (0x0064) maps to 0x4E00 +
    // 99 = 0x4E63 and closes the first block; CID 150 (0x0096) lies beyond the BMP and needs a
    // surrogate pair.
    std::vector<char32_t> chars;
    for (char32_t c = 0x4E00; c < 0x4E00 + 149; ++c) chars.push_back(c);
    chars.push_back(0x1F600);
    const std::string cmap = to_unicode_cmap(chars);
    EXPECT_THAT(cmap, ::testing::HasSubstr("endcodespacerange\n100 beginbfchar\n<0001> <4E00>\n"));
    EXPECT_THAT(cmap,
                ::testing::HasSubstr("<0064> <4E63>\nendbfchar\n50 beginbfchar\n<0065> <4E64>\n"));
    EXPECT_THAT(cmap, ::testing::HasSubstr("<0096> <D83DDE00>\nendbfchar\nendcmap\n"));
    EXPECT_TRUE(cmap.starts_with("%!PS-Adobe-3.0 Resource-CMap\n"));
    EXPECT_TRUE(cmap.ends_with("end\nend\n%%EndResource\n%%EOF"));
}

TEST(HelveticaGlyphs, CodesNamesAndWidths) {
    struct Case {
        char32_t c;
        int code;
        std::string_view name;
        int width;
    };
    // Characters with a WinAnsi code carry no name, and the others carry code 0 and a name. Two
    // characters may share a glyph: U+0162 and U+021A both give "Tcommaaccent".
    const Case cases[] = {
        {U'A', 65, "", 667},
        {0x00A0, 160, "", 278},
        {0x20AC, 128, "", 556},
        {0x2026, 133, "", 1000},
        {0x0131, 0, "dotlessi", 278},
        {0x021A, 0, "Tcommaaccent", 611},
        {0x0162, 0, "Tcommaaccent", 611},
        {0x0100, 0, "Amacron", 667},
        {0x2044, 0, "fraction", 167},
        {0x2212, 0, "minus", 584},
        {0xFB01, 0, "fi", 500},
        {0x013E, 0, "lcaron", 299},
        {0x0165, 0, "tcaron", 317},
        {0x2202, 0, "partialdiff", 476},
        {0x2206, 0, "Delta", 612},
    };
    for (const Case& c : cases) {
        const auto glyph = helvetica_glyph(c.c);
        ASSERT_TRUE(glyph.has_value()) << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(glyph->code, c.code) << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(glyph->name, c.name) << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(glyph->width, c.width) << std::hex << static_cast<std::uint32_t>(c.c);
    }
    // Controls, codes that WinAnsi leaves unassigned (0x81, 0x9D) and characters beyond the font
    // give no glyph rather than a substitute.
    for (char32_t c : {U'\x7F', U'\x81', U'\x9D', U'\x07', U'\x4E00', U'\x1F600'})
        EXPECT_FALSE(helvetica_glyph(c).has_value()) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(StampRuns, ExtraGlyphsGetCodesFromOneAndNewFontsEvery31) {
    detail::StampGlyphRegistry registry;
    // e-acute keeps its WinAnsi code; a-ogonek and l-stroke take 1 and 2.
    auto runs = detail::encode_stamp_runs("\xC3\xA9 \xC4\x85 \xC5\x82", registry);
    ASSERT_TRUE(runs.has_value());
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ((*runs)[0].font, 0u);
    EXPECT_EQ((*runs)[0].codes, std::string("\xE9 \x01 \x02"));
    EXPECT_THAT(registry.names, ::testing::ElementsAre("aogonek", "lslash"));
    // 38 distinct extra glyphs: 31 in font 0, the rest in font 1.
    std::string many;
    // The ranges hold 8 + 8 + 6 + 8 + 8 = 38 characters. Codes 1 to 31 stay below the space, clear
    // of the printable WinAnsi codes, so the 32nd glyph starts again at code 1 in font 1 and opens
    // a second run.
    for (char32_t c = 0x0100; c <= 0x0107; ++c) text::append_utf8(many, c);
    for (char32_t c = 0x010C; c <= 0x0113; ++c) text::append_utf8(many, c);
    for (char32_t c = 0x0116; c <= 0x011B; ++c) text::append_utf8(many, c);
    for (char32_t c = 0x0141; c <= 0x0148; ++c) text::append_utf8(many, c);
    for (char32_t c = 0x0154; c <= 0x015B; ++c) text::append_utf8(many, c);
    detail::StampGlyphRegistry fresh;
    runs = detail::encode_stamp_runs(many + "A", fresh);
    ASSERT_TRUE(runs.has_value());
    EXPECT_EQ(fresh.names.size(), 38u);
    ASSERT_EQ(runs->size(), 2u);
    EXPECT_EQ((*runs)[0].codes.size(), 31u);
    EXPECT_EQ((*runs)[0].codes.back(), 31);
    EXPECT_EQ((*runs)[1].font, 1u);
    // A WinAnsi letter joins the current run whatever its font.
    EXPECT_EQ((*runs)[1].codes, std::string("\x01\x02\x03\x04\x05\x06\x07") + "A");
    // A character without a glyph fails the text; names already taken stay.
    EXPECT_FALSE(detail::encode_stamp_runs("\xC4\x80\xE4\xB8\x80", registry).has_value());
    // The two names from the first call plus the one for U+0100, which was registered before
    // U+4E00 failed the text.
    EXPECT_EQ(registry.names.size(), 3u);
}

detail::StampPage stamp_page() {
    detail::StampPage page;
    page.width = 200;
    page.height = 100;
    page.number = 2;
    page.count = 3;
    page.url = "https://WWW.Example.COM/x";
    // 20:59:58 UTC on 31 December 2025, which is 23:59:58 at +03:00, so a stamp that ignored the
    // offset would show hour 20.
    page.date = pdf_date_parts({1767214798, 0, 3 * 3600});
    page.image_width = 640;
    page.rows = 480;
    return page;
}

TEST(StampTemplates, PlaceholdersExpandAndOthersStay) {
    const detail::StampPage page = stamp_page();
    // Names are case-sensitive, and an unknown or unclosed brace is copied as it is. In "{{page}"
    // the first brace stays and the placeholder is still found from the second. {width} and
    // {height} are the image's 640 and 480, not the page's 200 and 100.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"{page}/{pages}", "2/3"},
        {"{Page} {unknown} {} {", "{Page} {unknown} {} {"},
        {"{{page}", "{2"},
        {"{domain}", "example.com"},
        {"{date} {time} {year}-{month}-{day} {hour}:{minute}:{second}",
         "2025-12-31 23:59 2025-12-31 23:59:58"},
        {"{width}x{height}", "640x480"},
        {"{title}", ""},
    };
    for (const auto& [text, expanded] : cases)
        EXPECT_EQ(detail::expand_stamp_template(text, page), expanded) << text;
    detail::StampPage bad = page;
    bad.url = "not a url";
    EXPECT_EQ(detail::expand_stamp_template("[{domain}]", bad), "[]");
}

TEST(StampDrawing, LongLinesEndInAnEllipsisAndUnknownCharactersWarn) {
    PdfOptions options;
    options.header = PdfStamp{"Hello World", StampAlign::left, 10, "#000000"};
    detail::StampPage page = stamp_page();
    // "Hello" is 22.78 pt at 10 pt, with the ellipsis 32.78; "Hello W" 35.
    page.width = 40;
    detail::StampGlyphRegistry registry;
    std::string content;
    EXPECT_TRUE(detail::draw_page_stamps(options, page, registry, content).empty());
    EXPECT_THAT(content, ::testing::HasSubstr("/H0 10 Tf\n<48656C6C6F85> Tj\n"));
    // Even the ellipsis does not fit: nothing drawn, nothing reported.
    page.width = 5;
    content.clear();
    EXPECT_TRUE(detail::draw_page_stamps(options, page, registry, content).empty());
    EXPECT_EQ(content, "");
    // A CJK header is missing and reported; the footer is drawn.
    page.width = 400;
    options.header->template_text = "\xE4\xB8\x80";
    options.footer = PdfStamp{"{page}/{pages}", StampAlign::right, 9, "#555555"};
    content.clear();
    // The returned list names the stamps that could not be shown; here 0 is the header. One
    // failing stamp does not stop the other.
    EXPECT_THAT(detail::draw_page_stamps(options, page, registry, content),
                ::testing::ElementsAre(0));
    EXPECT_THAT(content, ::testing::HasSubstr("(2/3) Tj"));
    // A blank result draws nothing and is no warning.
    options.header->template_text = " {title} ";
    content.clear();
    EXPECT_TRUE(detail::draw_page_stamps(options, page, registry, content).empty());
    // The footer is still set, so the content cannot be expected to be empty; the check looks for
    // a text position with horizontal offset 0 instead.
    EXPECT_THAT(content, ::testing::Not(::testing::HasSubstr("1 0 0 1 0 ")));
}

TEST(TextCleaning, DisplayTextIsOneCleanLine) {
    // The literal with U+200F is split in two because a hexadecimal escape would take the
    // following "b" as another digit. A removed mark leaves no gap of its own: in "a", mark, "b"
    // with blanks around the mark, the two blanks meet and become one.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  word\n\n second\t ", "word second"},
        {" \t\r\n ", ""},
        {"a\xE2\x80\x8F"
         "b",
         "ab"},
        {"a \xE2\x80\x8E b", "a b"},
        {"x\x01\x02y", "x y"},
        {"\xEF\xBB\xBFtitle", "title"},
    };
    for (const auto& [text, clean] : cases) EXPECT_EQ(sanitize_pdf_text(text), clean) << text;
    const std::string long_text(9000, 'a');
    EXPECT_EQ(sanitize_pdf_text(long_text).size(), 8192u);
    // A two-byte letter that would pass the limit is left out whole.
    EXPECT_EQ(sanitize_pdf_text(std::string(8191, 'a') + "\xC3\xA9").size(), 8191u);
}

TEST(TextCleaning, AddressesKeepSchemeHostPortAndPath) {
    // The host is lower-cased, a port is kept and a missing path becomes "/". Outer blanks and the
    // direction mark are dropped, so they do not make the address fail.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"https://user:pw@Example.com:8443/a/b?q=1#frag", "https://example.com:8443/a/b"},
        {"http://example.com", "http://example.com/"},
        {"  https://example.com/x\xE2\x80\x8F  ", "https://example.com/x"},
        {"ftp://example.com/f", std::nullopt},
        {"mailto:a@b.c", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& [text, clean] : cases) EXPECT_EQ(sanitize_pdf_url(text), clean) << text;
    // The link rule looks at the prefix, the length and the characters only,
    // as the bridge and a document's layers do: no host is needed.
    const std::pair<std::string, bool> links[] = {
        {"mailto:someone@example.com", true},
        {"https://example.com/x", true},
        {"HTTP://EXAMPLE.COM", true},
        {"http://", true},
        {"mailto:", true},
        {"https://" + std::string(2040, 'a'), true},
        {"https://" + std::string(2041, 'a'), false},
        {"https://example.com/a b", false},
        {"https://example.com/a\u00A0b", false},
        {"https://example.com/\x7F", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"/relative", false},
        {"", false},
    };
    for (const auto& [uri, allowed] : links) EXPECT_EQ(is_allowed_link_uri(uri), allowed) << uri;
}

TEST(TextStrings, DocEncodingWhereItHoldsEveryCharacterElseUtf16) {
    // One character outside the encoding switches the whole text to UTF-16BE: the en dash alone
    // would be \205, but next to U+0416 it is written as 2013. A tab still fits the literal form,
    // as an octal escape.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Plain (1)\\", "(Plain \\(1\\)\\\\)"},
        {"caf\u00E9", "(caf\\351)"},
        // Characters outside Latin-1 that the encoding still holds.
        {"a \u2013 b", "(a \\205 b)"},
        {"\u2026 \u201Cq\u201D \u0141\u0161 \uFB01 \u02DC",
         "(\\203 \\215q\\216 \\225\\235 \\223 \\037)"},
        // The euro sign's code is no-break space to a Latin-1 reader.
        {"\u20AC5", "<FEFF20AC0035>"},
        // Latin-1 codes the encoding leaves empty or gives to other characters.
        {"a\u00ADb", "<FEFF006100AD0062>"},
        {"\xC2\x80", "<FEFF0080>"},
        {"a\tb", "(a\\011b)"},
        {"\u00A0", "<FEFF00A0>"},
        {"\u2013\u0416", "<FEFF20130416>"},
        {"\U0001F600", "<FEFFD83DDE00>"},
        {"", "()"},
    };
    for (const auto& [text, written] : cases) EXPECT_EQ(pdf_text_string(text), written) << text;
}

TEST(Colours, HexTextsGiveComponents) {
    const auto rgb = [](std::string_view t) {
        const Rgb c = parse_rgb(t);
        return std::vector<float>{c.r, c.g, c.b};
    };
    // The floats are compared exactly, so a component has to be the byte divided by 255 in single
    // precision. An unreadable pair spoils just its own component, while a wrong length gives
    // black. validate_hex_colour is stricter and refuses both.
    EXPECT_EQ(rgb("#ff8000"), (std::vector<float>{1, 128 / 255.0f, 0}));
    EXPECT_EQ(rgb("ff8000"), (std::vector<float>{1, 128 / 255.0f, 0}));
    EXPECT_EQ(rgb("#abc"), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(rgb("#zz80ff"), (std::vector<float>{0, 128 / 255.0f, 1}));
    EXPECT_TRUE(validate_hex_colour("#A0b1C2"));
    EXPECT_FALSE(validate_hex_colour("#abc"));
    EXPECT_FALSE(validate_hex_colour("red"));
}

TEST(PdfDates, LocalTimeWithItsOffset) {
    const struct {
        PdfDateTime t;
        std::string_view pdf;
        std::string_view rfc;
    } cases[] = {
        {{1767214798, 0, 3 * 3600}, "D:20251231235958+03'00", "2025-12-31T23:59:58+03:00"},
        {{1767225598, 0, 0}, "D:20251231235958Z", "2025-12-31T23:59:58+00:00"},
        {{1767225598, 120'000'000, -(5 * 3600 + 30 * 60)},
         "D:20251231182958-05'30",
         "2025-12-31T18:29:58.120-05:30"},
        {{0, 1500, 0}, "D:19700101000000Z", "1970-01-01T00:00:00.000001500+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pdf_date_string(pdf_date_parts(c.t)), c.pdf);
        EXPECT_EQ(rfc3339(c.t), c.rfc);
    }
}

TEST(JpegProbe, FindsTheFrameHeaderBeforeTheScan) {
    // Start of image, then a segment whose length 4 counts its own two bytes and two bytes of
    // payload. The probe has to skip it by that length to reach the frame header at byte 8.
    const std::string app0 = std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00", 8);
    // Precision 8, height 0x012C = 300, width 0x0258 = 600, three components. The segment declares
    // 17 bytes but the data ends after the component count, so the probe must not demand the rest.
    const std::string sof0 = std::string("\xFF\xC0\x00\x11\x08\x01\x2C\x02\x58\x03", 10);
    auto info = probe_jpeg_header(app0 + sof0);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->width, 600);
    EXPECT_EQ(info->height, 300);
    EXPECT_EQ(info->components, 3);
    EXPECT_EQ(info->precision, 8);
    std::string progressive = app0 + sof0;
    // Byte 9 is the marker code after the 0xFF at byte 8; 0xC2 makes the frame progressive.
    progressive[9] = '\xC2';
    EXPECT_TRUE(probe_jpeg_header(progressive).has_value());
    // A scan that starts before any frame header ends the search without a result.
    EXPECT_FALSE(probe_jpeg_header(std::string("\xFF\xD8\xFF\xDA\x00\x02", 6)).has_value());
    // Fourteen bytes end after the first of the two height bytes.
    EXPECT_FALSE(probe_jpeg_header((app0 + sof0).substr(0, 14)).has_value());
    EXPECT_FALSE(probe_jpeg_header("\xFF").has_value());
    EXPECT_FALSE(probe_jpeg_header("PNG").has_value());
}

TEST(PdfOptionsCheck, BoundsAreInclusiveAndNaNFails) {
    // Each case changes one setting of otherwise default options, so a failure can be put down to
    // that setting.
    const auto passes = [](auto change) {
        PdfOptions o;
        change(o);
        return check_pdf_options(o).has_value();
    };
    EXPECT_TRUE(passes([](PdfOptions& o) { o.margin_mm = 50; }));
    EXPECT_FALSE(passes([](PdfOptions& o) { o.margin_mm = 50.000001; }));
    // Ordered comparisons with NaN are false, so a check written as "below the minimum or above
    // the maximum" would let it pass.
    EXPECT_FALSE(passes([](PdfOptions& o) { o.margin_mm = std::nan(""); }));
    EXPECT_TRUE(passes([](PdfOptions& o) { o.margin_mm = -0.0; }));
    EXPECT_FALSE(passes([](PdfOptions& o) { o.background = "#abc"; }));
    EXPECT_FALSE(passes([](PdfOptions& o) { o.jpeg_quality = 0; }));
    EXPECT_FALSE(passes([](PdfOptions& o) {
        o.page_size = {PdfPageSizeKind::custom, 19.99, 100};
    }));
    EXPECT_TRUE(passes([](PdfOptions& o) {
        o.watermark = PdfWatermark{"x", 0.15, 48, "#000000", -180};
    }));
    EXPECT_FALSE(passes([](PdfOptions& o) {
        o.watermark = PdfWatermark{"x", 0.15, 48, "#000000", 180.5};
    }));
    // A watermark needs text that is not blank, whereas a blank header passes. A stamp's size and
    // colour are checked even when its text is empty, as the 3.9 and "red" cases show.
    EXPECT_FALSE(passes([](PdfOptions& o) { o.watermark = PdfWatermark{"   "}; }));
    EXPECT_FALSE(passes([](PdfOptions& o) { o.header = PdfStamp{"", StampAlign::center, 3.9}; }));
    EXPECT_TRUE(passes([](PdfOptions& o) { o.header = PdfStamp{"  "}; }));
    EXPECT_EQ(check_pdf_options([] {
                  PdfOptions o;
                  o.footer = PdfStamp{"", StampAlign::center, 9, "red"};
                  return o;
              }())
                  .error(),
              "PDF options are out of range.");
}

}  // namespace
}  // namespace quillex::pdf
