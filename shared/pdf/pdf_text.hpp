// Small exact routines the PDF writer rests on: the Helvetica glyphs and
// widths of the stamps, the cleaning of texts and addresses that enter a
// file, colours, PDF dates, the JPEG frame probe, the invisible text-layer
// font with its glyph map and character map, and the PDF string forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/document_contract/document_contract.hpp"

namespace quillex::pdf {

// A Helvetica glyph: a WinAnsi code, or (code 0) an extra glyph name.
struct HelveticaGlyph {
    std::uint8_t code = 0;
    std::string_view name;    // empty for a WinAnsi code
    std::uint16_t width = 0;  // in 1/1000 of the font size
};
// Absent when Helvetica with WinAnsiEncoding and the extra glyphs cannot show it.
std::optional<HelveticaGlyph> helvetica_glyph(char32_t c);

// One line of display text: white space and control runs become one space
// between kept characters, bidirectional controls and U+FEFF/FFFE/FFFF go,
// and the result stays within 8192 bytes.
std::string sanitize_pdf_text(std::string_view text);

// An http or https address without user, password, query or fragment, at
// most 8192 bytes; anything else gives nothing.
std::optional<std::string> sanitize_pdf_url(std::string_view text);
// The host of an address, ASCII lower-cased, without a leading "www.";
// empty when it does not parse or has no host.
std::string url_domain(std::string_view url);
// Which link targets a page may carry: the document contract's one rule,
// the same for the bridge's layers, a document's layers and the links the
// PDF writer keeps.
using document_contract::is_allowed_link_uri;

// "#" and six ASCII hexadecimal digits.
bool validate_hex_colour(std::string_view text);
struct Rgb {
    float r = 0, g = 0, b = 0;
};
// "#rrggbb" or "rrggbb"; a pair that does not read gives 0, another length black.
Rgb parse_rgb(std::string_view text);

// A date-time with its UTC offset, as the document's creation time.
struct PdfDateTime {
    std::int64_t unix_seconds = 0;
    std::uint32_t nanoseconds = 0;
    std::int32_t offset_seconds = 0;  // east of UTC
};
struct PdfDateParts {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int offset_hours = 0, offset_minutes = 0;
    bool negative_offset = false;
};
PdfDateParts pdf_date_parts(const PdfDateTime& created);
// "D:YYYYMMDDHHmmSS" then "Z" or "+HH'mm".
std::string pdf_date_string(const PdfDateParts& parts);
// RFC 3339 in the value's own offset; a fraction only when it is not zero.
std::string rfc3339(const PdfDateTime& created);

struct JpegFrameInfo {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t components = 0;
    std::uint8_t precision = 0;
};
std::optional<JpegFrameInfo> probe_jpeg_header(std::string_view bytes);

// The 624-byte TrueType program "GlyphLessFont": two glyphs without outlines.
const std::string& glyphless_font_program();
// A big-endian glyph number for each CID 0..n: 0 for CID 0, 1 for the others.
std::string cid_to_gid_map(std::size_t n);
// The ToUnicode CMap "Custom" (Adobe-Identity-0) for CIDs 1..n mapping to
// `chars`, in blocks of at most 100 bfchar lines.
std::string to_unicode_cmap(const std::vector<char32_t>& chars);

// PDF object text helpers.
// A real as single precision in plain decimal notation.
std::string pdf_real(double value);
// A literal string "(...)" with (, ) and \ escaped and other bytes below
// 0x20 or above 0x7E written as octal escapes.
std::string pdf_literal(std::string_view bytes);
// "<...>" upper-case hexadecimal.
std::string pdf_hex(std::string_view bytes);
// A text string: PDFDocEncoding in literal form when every character fits,
// else UTF-16BE with a byte order mark in hexadecimal form.
std::string pdf_text_string(std::string_view utf8);

}  // namespace quillex::pdf
