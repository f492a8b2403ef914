// Headers, footers and watermarks of finished pages: template expansion,
// fitting into the page width, Helvetica runs and the overlay operators.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shared/pdf/pdf_options.hpp"
#include "shared/pdf/pdf_text.hpp"

namespace quillex::pdf::detail {

// Extra glyph names in order of first use across the whole document; the
// glyph at index i is code (i % 31) + 1 of font "H" + (i / 31).
struct StampGlyphRegistry {
    std::vector<std::string_view> names;
    std::map<std::string_view, std::size_t> index;
};

struct StampRun {
    std::uint32_t font = 0;
    std::string codes;
};

// What one page gives its stamps.
struct StampPage {
    double width = 0, height = 0, margin = 0, header_band = 0;
    std::uint32_t number = 1, count = 1;
    std::string title;  // already sanitised, may be empty
    std::string url;    // already sanitised, may be empty
    PdfDateParts date;
    std::uint32_t image_width = 0, rows = 0;
};

// Stamp kinds: 0 header, 1 footer, 2 watermark.
std::string expand_stamp_template(std::string_view text, const StampPage& page);
// Nothing when a character cannot be shown; names registered before stay.
std::optional<std::vector<StampRun>> encode_stamp_runs(std::string_view text,
                                                       StampGlyphRegistry& registry);
// Appends "/Hk size Tf (codes) Tj" per run.
void write_text_runs(std::string& content, double size, const std::vector<StampRun>& runs);
// Draws the configured stamps of one page into `content`; returns the kinds
// that a character kept off this page.
std::vector<int> draw_page_stamps(const PdfOptions& options, const StampPage& page,
                                  StampGlyphRegistry& registry, std::string& content);

}  // namespace quillex::pdf::detail
