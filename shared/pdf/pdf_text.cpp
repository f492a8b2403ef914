/*
 * Prepares text, addresses, dates, fonts and numbers in the forms a PDF file needs. Incoming text
 * is decoded one code point at a time, cleaned and limited in length, then looked up in fixed
 * Helvetica tables for drawing or written as a PDF string for metadata. URLs pass through
 * libcurl's parser, and both date formats start from the same shift into local time. The glyphless
 * font, its CID map and its ToUnicode map belong together: they share the numbering in which code
 * 0 is unused and characters count from 1. Apart from the font program, which is built once and
 * kept, the functions hold no state between calls.
 */
#include "shared/pdf/pdf_text.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>

#include "shared/pdf/pdf_options.hpp"
#include "shared/text/name_rules.hpp"
#include "shared/text/text.hpp"

namespace quillex::pdf {
namespace {

using text::append_utf8;
using text::is_white_space;
using text::next_code_point;

// Helvetica advance widths of the WinAnsi codes 32..255; 0 where
// WinAnsiEncoding has no glyph.
constexpr std::array<std::uint16_t, 224> kWinAnsiWidths = {
    278,  278, 355, 556, 556, 889,  667,  191,  333, 333,  389, 584, 278,  333, 278, 278,  // 32
    556,  556, 556, 556, 556, 556,  556,  556,  556, 556,  278, 278, 584,  584, 584, 556,  // 48
    1015, 667, 667, 722, 722, 667,  611,  778,  722, 278,  500, 667, 556,  833, 722, 778,  // 64
    667,  778, 722, 667, 611, 722,  667,  944,  667, 667,  611, 278, 278,  278, 469, 556,  // 80
    333,  556, 556, 500, 556, 556,  278,  556,  556, 222,  222, 500, 222,  833, 556, 556,  // 96
    556,  556, 333, 500, 278, 556,  500,  722,  500, 500,  500, 334, 260,  334, 584, 0,    // 112
    556,  0,   222, 556, 333, 1000, 556,  556,  333, 1000, 667, 333, 1000, 0,   611, 0,    // 128
    0,    222, 222, 333, 333, 350,  556,  1000, 333, 1000, 500, 333, 944,  0,   500, 667,  // 144
    278,  333, 556, 556, 556, 556,  260,  556,  333, 737,  370, 556, 584,  333, 737, 333,  // 160
    400,  584, 333, 333, 333, 556,  537,  278,  333, 333,  365, 556, 834,  834, 834, 611,  // 176
    667,  667, 667, 667, 667, 667,  1000, 722,  667, 667,  667, 667, 278,  278, 278, 278,  // 192
    722,  722, 778, 778, 778, 778,  778,  584,  778, 722,  722, 722, 722,  667, 667, 611,  // 208
    556,  556, 556, 556, 556, 556,  889,  500,  556, 556,  556, 556, 278,  278, 278, 278,  // 224
    556,  556, 556, 556, 556, 556,  556,  584,  611, 556,  556, 556, 556,  500, 556, 500,  // 240
};

// The characters WinAnsiEncoding places at 0x80..0x9F.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 27> kWinAnsiHigh = {{
    {0x20AC, 128}, {0x201A, 130}, {0x0192, 131}, {0x201E, 132}, {0x2026, 133}, {0x2020, 134},
    {0x2021, 135}, {0x02C6, 136}, {0x2030, 137}, {0x0160, 138}, {0x2039, 139}, {0x0152, 140},
    {0x017D, 142}, {0x2018, 145}, {0x2019, 146}, {0x201C, 147}, {0x201D, 148}, {0x2022, 149},
    {0x2013, 150}, {0x2014, 151}, {0x02DC, 152}, {0x2122, 153}, {0x0161, 154}, {0x203A, 155},
    {0x0153, 156}, {0x017E, 158}, {0x0178, 159},
}};

// A Helvetica glyph outside WinAnsiEncoding, which a font can show only by its name. The width is
// in thousandths of the font size, like the WinAnsi widths.
struct ExtraGlyph {
    std::string_view name;
    char32_t code_point;
    std::uint16_t width;
};
// The names point at string literals, so the views that helvetica_glyph hands out stay valid for
// the whole run and may serve as registry keys. Two pairs of code points share the names
// Tcommaaccent and tcommaaccent.
constexpr std::array<ExtraGlyph, 100> kExtraGlyphs = {{
    {"Amacron", 0x0100, 667},
    {"amacron", 0x0101, 556},
    {"Abreve", 0x0102, 667},
    {"abreve", 0x0103, 556},
    {"Aogonek", 0x0104, 667},
    {"aogonek", 0x0105, 556},
    {"Cacute", 0x0106, 722},
    {"cacute", 0x0107, 500},
    {"Ccaron", 0x010C, 722},
    {"ccaron", 0x010D, 500},
    {"Dcaron", 0x010E, 722},
    {"dcaron", 0x010F, 643},
    {"Dcroat", 0x0110, 722},
    {"dcroat", 0x0111, 556},
    {"Emacron", 0x0112, 667},
    {"emacron", 0x0113, 556},
    {"Edotaccent", 0x0116, 667},
    {"edotaccent", 0x0117, 556},
    {"Eogonek", 0x0118, 667},
    {"eogonek", 0x0119, 556},
    {"Ecaron", 0x011A, 667},
    {"ecaron", 0x011B, 556},
    {"Gbreve", 0x011E, 778},
    {"gbreve", 0x011F, 556},
    {"Gcommaaccent", 0x0122, 778},
    {"gcommaaccent", 0x0123, 556},
    {"Imacron", 0x012A, 278},
    {"imacron", 0x012B, 278},
    {"Iogonek", 0x012E, 278},
    {"iogonek", 0x012F, 222},
    {"Idotaccent", 0x0130, 278},
    {"dotlessi", 0x0131, 278},
    {"Kcommaaccent", 0x0136, 667},
    {"kcommaaccent", 0x0137, 500},
    {"Lacute", 0x0139, 556},
    {"lacute", 0x013A, 222},
    {"Lcommaaccent", 0x013B, 556},
    {"lcommaaccent", 0x013C, 222},
    {"Lcaron", 0x013D, 556},
    {"lcaron", 0x013E, 299},
    {"Lslash", 0x0141, 556},
    {"lslash", 0x0142, 222},
    {"Nacute", 0x0143, 722},
    {"nacute", 0x0144, 556},
    {"Ncommaaccent", 0x0145, 722},
    {"ncommaaccent", 0x0146, 556},
    {"Ncaron", 0x0147, 722},
    {"ncaron", 0x0148, 556},
    {"Omacron", 0x014C, 778},
    {"omacron", 0x014D, 556},
    {"Ohungarumlaut", 0x0150, 778},
    {"ohungarumlaut", 0x0151, 556},
    {"Racute", 0x0154, 722},
    {"racute", 0x0155, 333},
    {"Rcommaaccent", 0x0156, 722},
    {"rcommaaccent", 0x0157, 333},
    {"Rcaron", 0x0158, 722},
    {"rcaron", 0x0159, 333},
    {"Sacute", 0x015A, 667},
    {"sacute", 0x015B, 500},
    {"Scedilla", 0x015E, 667},
    {"scedilla", 0x015F, 500},
    {"Tcommaaccent", 0x0162, 611},
    {"tcommaaccent", 0x0163, 278},
    {"Tcaron", 0x0164, 611},
    {"tcaron", 0x0165, 317},
    {"Umacron", 0x016A, 722},
    {"umacron", 0x016B, 556},
    {"Uring", 0x016E, 722},
    {"uring", 0x016F, 556},
    {"Uhungarumlaut", 0x0170, 722},
    {"uhungarumlaut", 0x0171, 556},
    {"Uogonek", 0x0172, 722},
    {"uogonek", 0x0173, 556},
    {"Zacute", 0x0179, 611},
    {"zacute", 0x017A, 500},
    {"Zdotaccent", 0x017B, 611},
    {"zdotaccent", 0x017C, 500},
    {"Scommaaccent", 0x0218, 667},
    {"scommaaccent", 0x0219, 500},
    {"Tcommaaccent", 0x021A, 611},
    {"tcommaaccent", 0x021B, 278},
    {"caron", 0x02C7, 333},
    {"breve", 0x02D8, 333},
    {"dotaccent", 0x02D9, 333},
    {"ring", 0x02DA, 333},
    {"ogonek", 0x02DB, 333},
    {"hungarumlaut", 0x02DD, 333},
    {"fraction", 0x2044, 167},
    {"minus", 0x2212, 584},
    {"notequal", 0x2260, 549},
    {"lessequal", 0x2264, 549},
    {"greaterequal", 0x2265, 549},
    {"partialdiff", 0x2202, 476},
    {"summation", 0x2211, 600},
    {"Delta", 0x2206, 612},
    {"radical", 0x221A, 453},
    {"lozenge", 0x25CA, 471},
    {"fi", 0xFB01, 500},
    {"fl", 0xFB02, 500},
}};

// Covers the controls below 0x20, DEL and the range 0x80..0x9F.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Characters that sanitize_pdf_text drops without leaving a space in their place.
bool is_removed_format(char32_t c) {
    return text::is_bidi_control(c) || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF;
}

// Must agree with what append_utf8 writes, since sanitize_pdf_text uses it to keep its byte limit.
std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Changes A to Z only and does not depend on the locale; bytes of multi-byte characters stay as
// they are.
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

struct CurlUrlDelete {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDelete>;

// libcurl allocates the returned string, so it is copied and then released with curl_free. A part
// the URL does not have gives nothing, just like an error.
std::optional<std::string> url_get(CURLU* h, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(h, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

// Removes every byte up to 0x20 from both ends, controls included. The result is a view into the
// caller's text.
std::string_view trim_ascii_space(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    return text;
}

// An absolute URL as the address parser reads it, with the host lower-cased
// as browsers write it.
CurlUrl parse_absolute_url(std::string_view text) {
    text = trim_ascii_space(text);
    // The text goes to libcurl as a C string, which would end at an embedded NUL and hide the
    // rest.
    if (text.empty() || text.find('\0') != std::string_view::npos) return nullptr;
    CurlUrl h(curl_url());
    if (!h) return nullptr;
    const std::string copy(text);
    // The flag admits schemes libcurl itself cannot fetch, so callers that care must check the
    // scheme. No default scheme is requested, so text without one is refused.
    if (curl_url_set(h.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return nullptr;
    if (auto host = url_get(h.get(), CURLUPART_HOST)) {
        const std::string lower = lower_ascii(*host);
        curl_url_set(h.get(), CURLUPART_HOST, lower.c_str(), 0);
    }
    return h;
}

// The characters PDFDocEncoding places where Latin-1 has controls: the
// accents at 0x18..0x1F and the punctuation and letters at 0x80..0x9E. Its
// euro sign at 0xA0 is left out: Poppler, which reads our documents back,
// takes that code for Latin-1's no-break space, so a euro sign goes as UTF-16.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 39> kPdfDocSpecial = {{
    {0x02D8, 0x18}, {0x02C7, 0x19}, {0x02C6, 0x1A}, {0x02D9, 0x1B}, {0x02DD, 0x1C}, {0x02DB, 0x1D},
    {0x02DA, 0x1E}, {0x02DC, 0x1F}, {0x2022, 0x80}, {0x2020, 0x81}, {0x2021, 0x82}, {0x2026, 0x83},
    {0x2014, 0x84}, {0x2013, 0x85}, {0x0192, 0x86}, {0x2044, 0x87}, {0x2039, 0x88}, {0x203A, 0x89},
    {0x2212, 0x8A}, {0x2030, 0x8B}, {0x201E, 0x8C}, {0x201C, 0x8D}, {0x201D, 0x8E}, {0x2018, 0x8F},
    {0x2019, 0x90}, {0x201A, 0x91}, {0x2122, 0x92}, {0xFB01, 0x93}, {0xFB02, 0x94}, {0x0141, 0x95},
    {0x0152, 0x96}, {0x0160, 0x97}, {0x0178, 0x98}, {0x017D, 0x99}, {0x0131, 0x9A}, {0x0142, 0x9B},
    {0x0153, 0x9C}, {0x0161, 0x9D}, {0x017E, 0x9E},
}};

// The PDFDocEncoding code of a character, if the encoding holds it.
std::optional<std::uint8_t> pdf_doc_code(char32_t c) {
    // These characters have the same code in Latin-1. U+00A0 and U+00AD are left out and are
    // missing from the table below as well, so they give nothing, and pdf_text_string switches to
    // UTF-16.
    if (c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) ||
        (c >= 0xA1 && c <= 0xFF && c != 0xAD))
        return static_cast<std::uint8_t>(c);
    for (const auto& [code_point, code] : kPdfDocSpecial)
        if (code_point == c) return code;
    return std::nullopt;
}

// Writes big-endian, as both TrueType tables and the UTF-16 strings here need, and drops bits
// above the lowest 16.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// The TrueType checksum: big-endian 32-bit words added with wrap-around, the last one filled up
// with zero bytes. The bytes 01 02 03 04 05 give 0x01020304 + 0x05000000 = 0x06020304.
std::uint32_t checksum(std::string_view data) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            word <<= 8;
            if (i + k < data.size()) word |= static_cast<unsigned char>(data[i + k]);
        }
        sum += word;
    }
    return sum;
}

// Builds a complete TrueType file with two empty glyphs, each 500 units wide in an em of 1000. The
// tables are listed in ascending order of tag, which the directory requires. The glyph count of 2
// appears in maxp, hhea, hmtx and loca, so a change to it has to reach all four.
std::string build_glyphless_font() {
    struct Table {
        std::string_view tag;
        std::string data;
    };
    std::array<Table, 10> tables;
    tables[0].tag = "OS/2";
    {
        std::string& t = tables[0].data;
        put16(t, 4);                              // version
        put16(t, 500);                            // xAvgCharWidth
        put16(t, 400);                            // usWeightClass
        put16(t, 5);                              // usWidthClass
        put16(t, 0);                              // fsType
        for (int i = 0; i < 8; ++i) put16(t, 0);  // sub- and superscript
        put16(t, 0);                              // yStrikeoutSize
        put16(t, 0);                              // yStrikeoutPosition
        put16(t, 0);                              // sFamilyClass
        t.append(10, '\0');                       // panose
        for (int i = 0; i < 4; ++i) put32(t, 0);  // ulUnicodeRange1-4
        t += "QUIL";
        put16(t, 0x0040);  // fsSelection: regular
        put16(t, 0);       // usFirstCharIndex
        put16(t, 0xFFFF);  // usLastCharIndex
        put16(t, 1000);    // sTypoAscender
        put16(t, 0);       // sTypoDescender
        put16(t, 0);       // sTypoLineGap
        put16(t, 1000);    // usWinAscent
        put16(t, 0);       // usWinDescent
        put32(t, 0);       // ulCodePageRange1
        put32(t, 0);       // ulCodePageRange2
        put16(t, 500);     // sxHeight
        put16(t, 700);     // sCapHeight
        put16(t, 0);       // usDefaultChar
        put16(t, 32);      // usBreakChar
        put16(t, 0);       // usMaxContext
    }
    tables[1].tag = "cmap";
    {
        std::string& t = tables[1].data;
        put16(t, 0);
        put16(t, 1);
        put16(t, 3);
        put16(t, 1);
        put32(t, 12);
        // A format 4 subtable of 12 values, hence its length of 24 bytes. Its single segment
        // covers only 0xFFFF, and adding the delta 1 wraps that to glyph 0, so no character maps
        // to a glyph here; cid_to_gid_map chooses the glyphs instead.
        for (std::uint32_t v : {4u, 24u, 0u, 2u, 2u, 0u, 0u, 0xFFFFu, 0u, 0xFFFFu, 1u, 0u})
            put16(t, v);
    }
    // Stays empty because no glyph has an outline.
    tables[2].tag = "glyf";
    tables[3].tag = "head";
    {
        std::string& t = tables[3].data;
        put32(t, 0x00010000);
        put32(t, 0x00010000);
        put32(t, 0);  // checkSumAdjustment, set below
        put32(t, 0x5F0F3CF5);
        put16(t, 0x000B);
        put16(t, 1000);
        put32(t, 0);
        put32(t, 0);
        put32(t, 0);
        put32(t, 0);
        // Holds the bounding box 0, 0, 500, 1000 first; the second value from the end selects the
        // short loca format, which is why loca is written with 16-bit entries.
        for (std::uint32_t v : {0u, 0u, 500u, 1000u, 0u, 3u, 2u, 0u, 0u}) put16(t, v);
    }
    tables[4].tag = "hhea";
    {
        std::string& t = tables[4].data;
        put32(t, 0x00010000);
        // The last value is the number of advance widths and must match the entries written to
        // hmtx.
        for (std::uint32_t v :
             {1000u, 0u, 0u, 500u, 0u, 0u, 0u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 2u})
            put16(t, v);
    }
    tables[5].tag = "hmtx";
    for (int i = 0; i < 2; ++i) {
        put16(tables[5].data, 500);
        put16(tables[5].data, 0);
    }
    tables[6].tag = "loca";
    // One offset more than there are glyphs. Equal neighbours mean a glyph of length zero.
    for (int i = 0; i < 3; ++i) put16(tables[6].data, 0);
    tables[7].tag = "maxp";
    {
        std::string& t = tables[7].data;
        put32(t, 0x00010000);
        put16(t, 2);
        for (int i = 0; i < 4; ++i) put16(t, 0);
        put16(t, 2);
        for (int i = 0; i < 8; ++i) put16(t, 0);
    }
    tables[8].tag = "name";
    {
        std::string& t = tables[8].data;
        put16(t, 0);
        put16(t, 4);
        // The strings start after the 6-byte header and four records of 12 bytes: 6 + 48 = 54.
        put16(t, 54);
        // Each record is a name identifier, a length in bytes and an offset into the strings.
        // "GlyphLessFont" has 13 characters, so 26 bytes in UTF-16, and "Regular" has 14; the
        // offsets 0, 26, 40 and 66 are the running sums and change with any of the strings.
        const std::array<std::array<std::uint32_t, 3>, 4> records = {
            {{1, 26, 0}, {2, 14, 26}, {4, 26, 40}, {6, 26, 66}}};
        for (const auto& r : records) {
            put16(t, 3);
            put16(t, 1);
            put16(t, 0x0409);
            put16(t, r[0]);
            put16(t, r[1]);
            put16(t, r[2]);
        }
        for (std::string_view s : {"GlyphLessFont", "Regular", "GlyphLessFont", "GlyphLessFont"})
            for (char c : s) put16(t, static_cast<unsigned char>(c));
    }
    tables[9].tag = "post";
    {
        std::string& t = tables[9].data;
        // Version 3 of this table carries no glyph names.
        put32(t, 0x00030000);
        put32(t, 0);
        put16(t, static_cast<std::uint16_t>(-100));
        put16(t, 50);
        for (int i = 0; i < 5; ++i) put32(t, 0);
    }

    std::string font;
    put32(font, 0x00010000);
    put16(font, 10);
    // These three values follow from the 10 tables: 128 is 16 times the largest power of two not
    // above 10, 3 is the exponent of that power, and 32 is 160 - 128.
    put16(font, 128);
    put16(font, 3);
    put16(font, 32);
    // The first table starts behind the 12-byte header and ten directory entries of 16 bytes, at
    // 172.
    std::uint32_t offset = 12 + 16 * 10;
    std::size_t head_offset = 0;
    for (const Table& table : tables) {
        font += table.tag;
        // The sum for head is taken while its adjustment field is still zero, as the format
        // demands.
        put32(font, checksum(table.data));
        put32(font, offset);
        put32(font, static_cast<std::uint32_t>(table.data.size()));
        if (table.tag == "head") head_offset = offset;
        // The directory lists the true length, but the next table starts at a multiple of four:
        // head has 54 bytes and takes up 56. The padding in the loop below must follow the same
        // rounding, or the offsets would point at the wrong bytes.
        offset += static_cast<std::uint32_t>((table.data.size() + 3) & ~std::size_t(3));
    }
    for (const Table& table : tables) {
        font += table.data;
        font.append((4 - table.data.size() % 4) % 4, '\0');
    }
    // Has to come last, since it depends on every byte. Stored in head's third field, 8 bytes in,
    // it makes the words of the whole file add up to 0xB1B0AFBA.
    const std::uint32_t adjustment = 0xB1B0AFBAu - checksum(font);
    for (int k = 0; k < 4; ++k)
        font[head_offset + 8 + k] = static_cast<char>((adjustment >> (24 - 8 * k)) & 0xFF);
    return font;
}

}  // namespace

// Tries WinAnsi first and the named glyphs second. The euro sign U+20AC becomes code 128 with
// width 556, while U+0100 gives code 0 and the name Amacron. Controls, and characters in neither
// table, give nothing.
std::optional<HelveticaGlyph> helvetica_glyph(char32_t c) {
    int code = -1;
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) {
        code = static_cast<int>(c);
    } else {
        for (const auto& [cp, winansi] : kWinAnsiHigh)
            if (cp == c) code = winansi;
    }
    if (code >= 0) {
        const std::uint16_t width = kWinAnsiWidths[code - 32];
        if (width == 0) return std::nullopt;
        // The empty name tells encode_stamp_runs that the code can be used directly.
        return HelveticaGlyph{static_cast<std::uint8_t>(code), {}, width};
    }
    for (const ExtraGlyph& g : kExtraGlyphs)
        if (g.code_point == c) return HelveticaGlyph{0, g.name, g.width};
    return std::nullopt;
}

// Turns each stretch of white space and controls into one space and trims both ends, so "a \t b"
// becomes "a b". The result is at most 8192 bytes long.
std::string sanitize_pdf_text(std::string_view text) {
    std::string out;
    bool pending_space = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = next_code_point(text, pos);
        // Leaves pending_space alone, so a byte order mark inside a word does not split it.
        if (is_removed_format(c)) continue;
        if (is_control(c) || is_white_space(c)) {
            // The space is only noted here and written before the next visible character, which is
            // why none is left at the end.
            pending_space = true;
            continue;
        }
        // Counts the space and the character together, so the limit never splits a character or
        // leaves a space behind. With 8190 bytes written, a space and a 3-byte character would
        // need 4 more, and the loop stops.
        const std::size_t needed = utf8_length(c) + (pending_space && !out.empty() ? 1 : 0);
        if (out.size() + needed > 8192) break;
        if (pending_space && !out.empty()) out.push_back(' ');
        pending_space = false;
        append_utf8(out, c);
    }
    return out;
}

// Accepts only http and https, and returns the address without user name, password, query and
// fragment. Anything that does not parse gives nothing.
std::optional<std::string> sanitize_pdf_url(std::string_view text) {
    std::string kept;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = next_code_point(text, pos);
        // Controls are dropped here, not turned into spaces, so an address broken across lines is
        // joined again.
        if (is_control(c) || text::is_bidi_control(c)) continue;
        append_utf8(kept, c);
    }
    CurlUrl h = parse_absolute_url(kept);
    if (!h) return std::nullopt;
    const auto scheme = url_get(h.get(), CURLUPART_SCHEME);
    if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
    // Setting a part to null removes it from the handle. All four must go before the URL is put
    // together below.
    curl_url_set(h.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(h.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(h.get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(h.get(), CURLUPART_FRAGMENT, nullptr, 0);
    auto url = url_get(h.get(), CURLUPART_URL);
    // A URL that is too long is refused, not shortened, because a cut address would lead somewhere
    // else.
    if (!url || url->size() > 8192) return std::nullopt;
    return url;
}

std::string url_domain(std::string_view url) {
    CurlUrl h = parse_absolute_url(url);
    if (!h) return {};
    std::string host = url_get(h.get(), CURLUPART_HOST).value_or("");
    if (host.starts_with("www.")) host.erase(0, 4);
    return host;
}

bool validate_hex_colour(std::string_view text) { return check_hex_color(text); }

// Text that does not have six digits after an optional # gives a default Rgb, and a pair that is
// not hexadecimal counts as 0. "#FF8000" gives 1, about 0.502 and 0.
Rgb parse_rgb(std::string_view text) {
    if (text.starts_with('#')) text.remove_prefix(1);
    if (text.size() != 6) return {};
    std::array<float, 3> parts{};
    for (int i = 0; i < 3; ++i) {
        unsigned value = 0;
        const char* first = text.data() + 2 * i;
        const auto [end, ec] = std::from_chars(first, first + 2, value, 16);
        // Comparing the end pointer catches pairs such as "1G", where from_chars succeeds after a
        // single digit.
        parts[i] = (ec == std::errc() && end == first + 2) ? static_cast<float>(value) / 255.0f : 0;
    }
    return {parts[0], parts[1], parts[2]};
}

// Shifts the time by its offset and splits the result, so the fields are local time.
PdfDateParts pdf_date_parts(const PdfDateTime& created) {
    using namespace std::chrono;
    const std::int64_t local = created.unix_seconds + created.offset_seconds;
    // Division in C++ rounds towards zero, so times before 1970 are rounded down by hand. For
    // local = -1 this gives day -1 and 86399 seconds, which is 23:59:59 on 31 December 1969.
    const std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    const std::int64_t secs = local - days * 86400;
    const year_month_day ymd{sys_days{std::chrono::days{days}}};
    PdfDateParts p;
    // Keeps the year within the four digits of the date formats.
    p.year = std::clamp(static_cast<int>(ymd.year()), 0, 9999);
    p.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    p.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    p.hour = static_cast<int>(secs / 3600);
    p.minute = static_cast<int>(secs / 60 % 60);
    p.second = static_cast<int>(secs % 60);
    const std::int32_t offset = created.offset_seconds;
    p.negative_offset = offset < 0;
    // Widened before the sign is turned, because the smallest 32-bit value has no positive
    // counterpart.
    const std::int64_t magnitude = offset < 0 ? -static_cast<std::int64_t>(offset) : offset;
    p.offset_hours = static_cast<int>(std::min<std::int64_t>(magnitude / 3600, 23));
    p.offset_minutes = static_cast<int>(std::min<std::int64_t>(magnitude / 60 % 60, 59));
    // An offset of -5400 seconds ends as hours -1 and minutes 30. The minutes stay positive, and
    // at -1800 the hours are 0, so only negative_offset still shows the sign.
    if (p.negative_offset) p.offset_hours = -p.offset_hours;
    return p;
}

// Two seconds before the new year at three hours ahead of UTC is written D:20251231235958+03'00.
std::string pdf_date_string(const PdfDateParts& p) {
    std::string out = fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}", p.year, p.month, p.day,
                                  p.hour, p.minute, p.second);
    // Offsets of less than a minute have both fields at zero and are written as Z too.
    if (p.offset_hours == 0 && p.offset_minutes == 0) return out + "Z";
    // The sign is the offset's own, so that -00:30 keeps it.
    return out + fmt::format("{}{:02}'{:02}", p.negative_offset ? '-' : '+',
                             std::abs(p.offset_hours), p.offset_minutes);
}

// Uses the same rounding down as pdf_date_parts, but neither the year nor the offset is clamped.
// An offset of zero is written +00:00, not Z.
std::string rfc3339(const PdfDateTime& created) {
    using namespace std::chrono;
    const std::int64_t local = created.unix_seconds + created.offset_seconds;
    const std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    const std::int64_t secs = local - days * 86400;
    const year_month_day ymd{sys_days{std::chrono::days{days}}};
    std::string out =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                    static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                    secs / 3600, secs / 60 % 60, secs % 60);
    const std::uint32_t ns = created.nanoseconds;
    if (ns != 0) {
        // Takes the shortest of three, six or nine digits that loses nothing: 500000000 ns gives
        // .500 and 1500000 ns gives .001500.
        if (ns % 1'000'000 == 0)
            out += fmt::format(".{:03}", ns / 1'000'000);
        else if (ns % 1000 == 0)
            out += fmt::format(".{:06}", ns / 1000);
        else
            out += fmt::format(".{:09}", ns);
    }
    const std::int32_t offset = created.offset_seconds;
    const std::int64_t magnitude = offset < 0 ? -static_cast<std::int64_t>(offset) : offset;
    out +=
        fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
    return out;
}

// Walks the JPEG's marker segments up to the first frame header and decodes no image data. Input
// that is not a JPEG, or ends too early, gives nothing.
std::optional<JpegFrameInfo> probe_jpeg_header(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const std::size_t n = bytes.size();
    if (n < 2 || at(0) != 0xFF || at(1) != 0xD8) return std::nullopt;
    std::size_t i = 2;
    while (i < n) {
        if (at(i) != 0xFF) {
            ++i;
            continue;
        }
        while (i < n && at(i) == 0xFF) ++i;
        if (i >= n) return std::nullopt;
        const unsigned marker = at(i++);
        // These markers stand alone and have no length field, so the two bytes behind them must
        // not be read as one.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        // The end of the image or the start of scan data came before any frame header.
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        if (i + 2 > n) return std::nullopt;
        // The length includes its own two bytes, so adding it to `i` lands right behind the
        // segment.
        const std::size_t length = (std::size_t(at(i)) << 8) | at(i + 1);
        // Frame headers are 0xC0..0xCF except 0xC4, 0xC8 and 0xCC, which the format uses for other
        // segments.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Eight bytes are read from here: two of length, one of precision, two each of height
            // and width, and the component count.
            if (i + 8 > n) return std::nullopt;
            JpegFrameInfo info;
            info.precision = at(i + 2);
            info.height = static_cast<std::uint16_t>((at(i + 3) << 8) | at(i + 4));
            info.width = static_cast<std::uint16_t>((at(i + 5) << 8) | at(i + 6));
            info.components = at(i + 7);
            return info;
        }
        if (i + length > n) return std::nullopt;
        i += length;
    }
    return std::nullopt;
}

// Built on the first call; C++ makes that initialisation safe between threads. The reference stays
// valid until the program ends.
const std::string& glyphless_font_program() {
    static const std::string font = build_glyphless_font();
    return font;
}

// Two big-endian bytes per CID: CID 0 goes to glyph 0, and 1 to n all share the empty glyph 1. For
// n = 2 the bytes are 00 00 00 01 00 01.
std::string cid_to_gid_map(std::size_t n) {
    std::string map(2 * (n + 1), '\0');
    for (std::size_t i = 1; i <= n; ++i) map[2 * i + 1] = 1;
    return map;
}

// The character at index i belongs to code i + 1, the numbering cid_to_gid_map also uses.
std::string to_unicode_cmap(const std::vector<char32_t>& chars) {
    std::string out =
        "%!PS-Adobe-3.0 Resource-CMap\n"
        "%%DocumentNeededResources: procset CIDInit\n"
        "%%IncludeResource: procset CIDInit\n"
        "%%BeginResource: CMap Custom\n"
        "%%Title: (Custom Adobe Identity 0)\n"
        "%%Version: 1\n"
        "%%EndComments\n"
        "/CIDInit /ProcSet findresource begin\n"
        "12 dict begin\n"
        "begincmap\n"
        "/CIDSystemInfo 3 dict dup begin\n"
        "/Registry (Adobe) def\n"
        "/Ordering (Identity) def\n"
        "/Supplement 0 def\n"
        "end def\n"
        "/CMapName /Custom def\n"
        "/CMapVersion 1 def\n"
        "/CMapType 0 def\n"
        "/WMode 0 def\n"
        "1 begincodespacerange\n"
        "<0000> <FFFF>\n"
        "endcodespacerange\n";
    // A bfchar block may hold at most 100 entries, so longer lists are split; 250 characters give
    // blocks of 100, 100 and 50.
    for (std::size_t first = 0; first < chars.size(); first += 100) {
        const std::size_t count = std::min<std::size_t>(100, chars.size() - first);
        out += fmt::format("{} beginbfchar\n", count);
        for (std::size_t i = first; i < first + count; ++i) {
            const char32_t c = chars[i];
            std::string units;
            if (c >= 0x10000) {
                // Characters above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600 here and
                // becomes D83DDE00.
                const char32_t v = c - 0x10000;
                units = fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
            } else {
                units = fmt::format("{:04X}", static_cast<std::uint32_t>(c));
            }
            out += fmt::format("<{:04X}> <{}>\n", i + 1, units);
        }
        out += "endbfchar\n";
    }
    out +=
        "endcmap\n"
        "CMapName currentdict /CMap defineresource pop\n"
        "end\n"
        "end\n"
        "%%EndResource\n"
        "%%EOF";
    return out;
}

// PDF numbers have no exponent form, hence the fixed notation. Narrowing to float gives the
// shortest digits that restore the float, so 841.89 stays 841.89.
std::string pdf_real(double value) {
    const float f = static_cast<float>(value);
    // Infinity and NaN cannot be written in PDF and become 0; this includes doubles beyond the
    // range of float. Negative zero loses its sign.
    if (!std::isfinite(f) || f == 0.0f) return "0";
    std::array<char, 64> buffer{};
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), f, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buffer.data(), end);
}

std::string pdf_literal(std::string_view bytes) {
    std::string out = "(";
    for (unsigned char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c > 0x7E) {
            // Always three octal digits, so that a digit behind it is not taken into the escape:
            // code 1 followed by "2" is written \0012.
            out += fmt::format("\\{:03o}", c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back(')');
    return out;
}

std::string pdf_hex(std::string_view bytes) {
    std::string out = "<";
    for (unsigned char c : bytes) out += fmt::format("{:02X}", c);
    out.push_back('>');
    return out;
}

// Prefers the shorter PDFDocEncoding and gives it up for the whole string as soon as one character
// does not fit. "é" becomes (\351), while "Č" becomes <FEFF010C>; an empty text gives ().
std::string pdf_text_string(std::string_view utf8) {
    std::string doc;
    bool fits = true;
    std::vector<char32_t> chars;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t c = next_code_point(utf8, pos);
        chars.push_back(c);
        if (const auto code = pdf_doc_code(c))
            doc.push_back(static_cast<char>(*code));
        else
            fits = false;
    }
    if (fits) return pdf_literal(doc);
    // The byte order mark tells readers that the string is big-endian UTF-16 and not
    // PDFDocEncoding.
    std::string utf16 = "\xFE\xFF";
    for (char32_t c : chars) {
        if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            put16(utf16, 0xD800 + (v >> 10));
            put16(utf16, 0xDC00 + (v & 0x3FF));
        } else {
            put16(utf16, c);
        }
    }
    return pdf_hex(utf16);
}

}  // namespace quillex::pdf
