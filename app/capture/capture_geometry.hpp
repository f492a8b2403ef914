// The small value records that travel between the capture overlay, the
// result actions and the other subsystems as JSON: whole-pixel rectangles,
// desktop regions and the overlay's draft.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/image/rect.hpp"
#include "shared/json/record.hpp"

namespace quillex::capture {

// A rectangle in image pixels.
using Rect = image::ImageRect;

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// An area in desktop coordinates.
struct Region {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Region&, const Region&) = default;
};

// The overlay's state when the user finishes or closes it.
struct Draft {
    std::optional<Rect> selection;
    std::vector<json::Value> annotations;  // kept exactly as the overlay sent them
    bool cursor_on = false;
    friend bool operator==(const Draft&, const Draft&) = default;
};

const json::Record<PixelSize>& json_record(json::For<PixelSize>);
const json::Record<Region>& json_record(json::For<Region>);
const json::Record<Draft>& json_record(json::For<Draft>);

// Reads a record from a parsed value; the error is the reader's text.
template <class T>
std::expected<T, std::string> read_record(const json::Value& value) {
    auto read = json::from_value<T>(value);
    if (!read) return std::unexpected(read.error().to_string());
    return std::move(*read);
}

}  // namespace quillex::capture
