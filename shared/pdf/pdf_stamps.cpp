/*
 * Draws a page's header, footer and watermark by appending PDF text operators to the caller's
 * content string. Header and footer text is expanded from its template, sanitised, cut to the
 * space between the margins and then encoded; the watermark is encoded as given and turned about
 * the page centre. Encoding hands out codes from a glyph registry that the caller keeps, so one
 * registry has to serve the whole document, or a code would mean different glyphs on different
 * pages. The operators merely refer to the fonts /H0, /H1 and so on and to the graphics state /GW,
 * which the page's resources must define.
 */
#include "shared/pdf/pdf_stamps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "shared/text/text.hpp"

namespace quillex::pdf::detail {
namespace {

using text::is_white_space;
using text::next_code_point;

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// An unknown name gives nothing, which makes expand_stamp_template leave the braces in the text as
// typed.
std::optional<std::string> placeholder(std::string_view name, const StampPage& p) {
    const PdfDateParts& d = p.date;
    if (name == "page") return fmt::format("{}", p.number);
    if (name == "pages") return fmt::format("{}", p.count);
    if (name == "title") return p.title;
    if (name == "url") return p.url;
    if (name == "domain") return url_domain(p.url);
    if (name == "date") return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
    if (name == "time") return fmt::format("{:02}:{:02}", d.hour, d.minute);
    if (name == "year") return fmt::format("{:04}", d.year);
    if (name == "month") return fmt::format("{:02}", d.month);
    if (name == "day") return fmt::format("{:02}", d.day);
    if (name == "hour") return fmt::format("{:02}", d.hour);
    if (name == "minute") return fmt::format("{:02}", d.minute);
    if (name == "second") return fmt::format("{:02}", d.second);
    if (name == "width") return fmt::format("{}", p.image_width);
    if (name == "height") return fmt::format("{}", p.rows);
    return std::nullopt;
}

struct Fitted {
    bool undrawable = false;  // a character has no glyph: report the kind
    std::string line;         // empty: draw nothing
};

Fitted fit_line(std::string_view line, double size, double available) {
    double total = 0, before_blank = 0;
    std::size_t end_kept = 0;
    std::optional<std::size_t> cut;
    for (std::size_t pos = 0; pos < line.size();) {
        // The 1000 is the width of the ellipsis itself. Measuring only up to the last non-blank
        // character keeps a space from standing in front of the ellipsis.
        if (size * (before_blank + 1000) / 1000 <= available) cut = end_kept;
        const char32_t c = next_code_point(line, pos);
        const auto glyph = helvetica_glyph(c);
        if (!glyph || glyph->width == 0) return {true, {}};
        total += glyph->width;
        if (!is_white_space(c)) {
            before_blank = total;
            end_kept = pos;
        }
    }
    if (size * total / 1000 <= available) return {false, std::string(line)};
    // Not even the ellipsis fits: the stamp is left out without counting as failed.
    if (!cut) return {};
    return {false, std::string(line.substr(0, *cut)) + std::string(kEllipsis)};
}

// The sum is in thousandths of the font size. Characters without a glyph add nothing, so callers
// check for them first.
double advance_of(std::string_view text) {
    double sum = 0;
    for (std::size_t pos = 0; pos < text.size();)
        if (auto glyph = helvetica_glyph(next_code_point(text, pos))) sum += glyph->width;
    return sum;
}

std::string colour_ops(std::string_view colour) {
    const Rgb c = parse_rgb(colour);
    return fmt::format("{} {} {} rg\n", pdf_real(c.r), pdf_real(c.g), pdf_real(c.b));
}

}  // namespace

// Works in one pass and does not look at inserted values again, so a title that contains "{page}"
// is shown literally.
std::string expand_stamp_template(std::string_view text, const StampPage& page) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('{', i);
        if (open == std::string_view::npos) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, open - i);
        const std::size_t close = text.find('}', open + 1);
        if (close != std::string_view::npos) {
            if (auto value = placeholder(text.substr(open + 1, close - open - 1), page)) {
                out += *value;
                i = close + 1;
                continue;
            }
        }
        // Only the brace is copied and the search resumes right behind it, so a placeholder nested
        // in unknown text still works: on page 3, "{a{page}" becomes "{a3".
        out.push_back('{');
        i = open + 1;
    }
    return out;
}

std::optional<std::vector<StampRun>> encode_stamp_runs(std::string_view text,
                                                       StampGlyphRegistry& registry) {
    std::vector<StampRun> runs;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto glyph = helvetica_glyph(next_code_point(text, pos));
        if (!glyph) return std::nullopt;
        // An empty name marks a plain WinAnsi character. It joins whatever run is open, so every
        // /H font must keep the WinAnsi codes from 32 up beside its own extra glyphs at 1..31.
        if (glyph->name.empty()) {
            if (runs.empty()) runs.push_back({0, {}});
            runs.back().codes.push_back(static_cast<char>(glyph->code));
            continue;
        }
        // The name is the key, so two characters that share a glyph name, such as U+0162 and
        // U+021A, share one code. The new index equals the size of `names`, which keeps both
        // containers in step.
        auto [it, added] = registry.index.try_emplace(glyph->name, registry.names.size());
        if (added) registry.names.push_back(glyph->name);
        // Index 30 is code 31 of font 0, and index 31 is code 1 of font 1.
        const std::uint32_t font = static_cast<std::uint32_t>(it->second / 31);
        const char code = static_cast<char>(it->second % 31 + 1);
        if (runs.empty() || runs.back().font != font) runs.push_back({font, {}});
        runs.back().codes.push_back(code);
    }
    return runs;
}

// Tj moves the text position to the end of what it showed, so the next run follows on without a
// positioning operator.
void write_text_runs(std::string& content, double size, const std::vector<StampRun>& runs) {
    for (const StampRun& run : runs) {
        const bool low = std::all_of(run.codes.begin(), run.codes.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 128; });
        content += fmt::format("/H{} {} Tf\n{} Tj\n", run.font, pdf_real(size),
                               low ? pdf_literal(run.codes) : pdf_hex(run.codes));
    }
}

// A stamp that cannot be drawn appends nothing to `content` and does not stop the others; kinds
// are returned in the order 0, 1, 2.
std::vector<int> draw_page_stamps(const PdfOptions& options, const StampPage& page,
                                  StampGlyphRegistry& registry, std::string& content) {
    std::vector<int> failed;
    const std::array<const std::optional<PdfStamp>*, 2> bands = {&options.header, &options.footer};
    for (int kind = 0; kind < 2; ++kind) {
        const auto& stamp = *bands[kind];
        if (!stamp) continue;
        const double size = stamp->size_pt;
        const std::string line =
            sanitize_pdf_text(expand_stamp_template(stamp->template_text, page));
        if (line.empty()) continue;
        const Fitted fitted = fit_line(line, size, std::max(page.width - 2 * page.margin, 0.0));
        if (fitted.undrawable) {
            failed.push_back(kind);
            continue;
        }
        if (fitted.line.empty()) continue;
        const auto runs = encode_stamp_runs(fitted.line, registry);
        if (!runs) {
            failed.push_back(kind);
            continue;
        }
        // Measured again because the fitted line may be shorter and end in an ellipsis.
        const double w = size * advance_of(fitted.line) / 1000;
        double x = (page.width - w) / 2;
        if (stamp->align == StampAlign::left) x = page.margin;
        if (stamp->align == StampAlign::right) x = page.width - page.margin - w;
        const double bottom =
            kind == 0 ? page.height - page.margin - page.header_band : page.margin;
        // Centres a height of 0.718 of the size in a band twice the size tall: at size 10 the
        // baseline is 6.41 above the bottom of the band.
        const double y = bottom + (2 * size - 0.718 * size) / 2;
        // The q and Q pair keeps the fill colour from reaching whatever is drawn later.
        content += "q\n" + colour_ops(stamp->color) + "BT\n";
        content += fmt::format("1 0 0 1 {} {} Tm\n", pdf_real(x), pdf_real(y));
        write_text_runs(content, size, *runs);
        content += "ET\nQ\n";
    }
    if (options.watermark) {
        const PdfWatermark& mark = *options.watermark;
        bool showable = true;
        // Checked ahead of encoding because encode_stamp_runs registers names as it goes; a
        // watermark that fails here leaves the registry untouched.
        for (std::size_t pos = 0; pos < mark.text.size() && showable;)
            showable = helvetica_glyph(next_code_point(mark.text, pos)).has_value();
        const auto runs = showable ? encode_stamp_runs(mark.text, registry)
                                   : std::optional<std::vector<StampRun>>{};
        if (!runs) {
            failed.push_back(2);
        } else {
            const double size = mark.size_pt;
            const double w = size * advance_of(mark.text) / 1000;
            const double theta = mark.angle_deg * 0.017453292519943295;
            content += "q\n/GW gs\n" + colour_ops(mark.color) + "BT\n";
            // Rotates the text axes and puts their origin at the page centre. The Td that follows
            // moves along the rotated axes, back by half the width and down by half of 0.718 of
            // the size, so the middle of the text lands on the centre at any angle.
            content += fmt::format("{} {} {} {} {} {} Tm\n", pdf_real(std::cos(theta)),
                                   pdf_real(std::sin(theta)), pdf_real(-std::sin(theta)),
                                   pdf_real(std::cos(theta)), pdf_real(page.width / 2),
                                   pdf_real(page.height / 2));
            content += fmt::format("{} {} Td\n", pdf_real(-w / 2), pdf_real(-0.359 * size));
            write_text_runs(content, size, *runs);
            content += "ET\nQ\n";
        }
    }
    return failed;
}

}  // namespace quillex::pdf::detail
