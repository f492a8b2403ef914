// The typed values of quillex-cli options and the parsers that check an
// option's text while the command line is read. Each parser is a pure
// function: the typed value, or the one-sentence message the user sees inside
// the parser's invalid-value report.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/cli_ipc/request.hpp"
#include "shared/json/json.hpp"

namespace quillex::command_tree {

template <class T>
using Parsed = std::expected<T, std::string>;

// The request's rectangle itself (x, y, and a width and height of at least
// 1), so a parsed region or crop goes on the wire as it is.
using PixelRect = cli_ipc::Rect;

// A 0 side is not given; the command that uses the size derives it.
struct ResizeSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ResizeSize&) const = default;
};

struct TextLabel {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::string text;  // nonempty, exactly as typed
    bool operator==(const TextLabel&) const = default;
};

struct PixelPoint {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool operator==(const PixelPoint&) const = default;
};

enum class WindowTargetKind { Active, Id };

struct WindowTarget {
    WindowTargetKind kind = WindowTargetKind::Active;
    std::uint32_t id = 0;  // at least 1 for Id; 0 for Active
    bool operator==(const WindowTarget&) const = default;
};

// A single page N is first = last = N; an absent last runs to the last page.
struct PageRange {
    std::uint32_t first = 1;
    std::optional<std::uint32_t> last;
    bool operator==(const PageRange&) const = default;
};

enum class PageSizeKind { Auto, FitWidth, A3, A4, A5, Letter, Legal, Custom };

struct PageSize {
    PageSizeKind kind = PageSizeKind::Auto;
    double width_mm = 0;   // Custom only: 20 to 2000
    double height_mm = 0;  // Custom only: 20 to 2000
    bool operator==(const PageSize&) const = default;
};

// One unsigned 32-bit whole number of a comma-separated value: trimmed,
// an optional leading '+', ASCII digits.
Parsed<std::uint32_t> parse_whole_number(std::string_view piece);

Parsed<PixelRect> parse_pixel_rect(std::string_view text);
Parsed<ResizeSize> parse_resize_size(std::string_view text);
Parsed<TextLabel> parse_text_label(std::string_view text);
Parsed<PixelPoint> parse_pixel_point(std::string_view text);
Parsed<WindowTarget> parse_window_target(std::string_view text);
Parsed<std::uint32_t> parse_page_number(std::string_view piece);
Parsed<std::vector<PageRange>> parse_page_ranges(std::string_view text);
Parsed<PageSize> parse_page_size(std::string_view text);

// Seconds 0 to 180 as whole milliseconds.
Parsed<std::uint32_t> parse_delay_seconds(std::string_view text);
Parsed<double> parse_margin_mm(std::string_view text);
Parsed<double> parse_playback_rate(std::string_view text);
Parsed<double> parse_volume(std::string_view text);
Parsed<double> parse_timestamp_seconds(std::string_view text);
Parsed<double> parse_zoom_strength(std::string_view text);
Parsed<std::uint8_t> parse_frame_rate(std::string_view text);
Parsed<std::uint32_t> parse_gif_fps(std::string_view text);
// A setting's value: the text read as JSON, or else the text itself as a
// string. Never fails.
Parsed<json::Value> parse_setting_value(std::string_view text);

// The argument parser's own reading of bare whole numbers. A ranged number
// is read as a signed 64-bit decimal and then held to [min, max]; an unranged
// one is an unsigned 64-bit decimal. The messages are the number reader's.
Parsed<std::int64_t> parse_ranged_integer(std::string_view text, std::int64_t min,
                                          std::int64_t max);
Parsed<std::uint64_t> parse_unsigned_64(std::string_view text);
// An unsigned 64-bit decimal held to the largest number the wire carries (a
// signed 64-bit one): a larger limit or revision means the same as that one.
Parsed<std::int64_t> parse_wire_unsigned(std::string_view text);

// `text` between double quotes, with \" \\ \n \r \t and \u{...} escapes, as
// the whole-number message quotes the offending piece.
std::string quote_piece(std::string_view text);

}  // namespace quillex::command_tree
