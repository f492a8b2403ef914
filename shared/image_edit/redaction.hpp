// Hiding parts of an image: the three styles of a redaction mark (pixelate,
// blur, black out) over a rectangle, and the painting of sensitive data that
// a scan found. The scan is handed in as a function so that tests can stand
// in for text recognition.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/image/image.hpp"
#include "shared/image_edit/marks.hpp"
#include "shared/text_scan/sensitive_layout.hpp"

namespace quillex::image_edit {

// Inside the image and not empty (the renderer checks it).
void redact_region(image::Image& image, const Rect& region, RedactionStyle style,
                   std::uint8_t width, double scale);

// C x R cells over the region, each the rounded average of the premultiplied
// colour and of the alpha, row by row; empty when C or R is 0.
std::vector<std::uint8_t> downsample_premultiplied(const image::Image& image, const Rect& region,
                                                   std::uint32_t columns, std::uint32_t rows);

// A box blur of `lines` independent lines of `length` pixels: pixels lie
// `step` bytes apart, lines start `line_step` bytes apart. Near the ends the
// average is over the pixels that exist.
void box_blur_pass(const std::uint8_t* source, std::uint8_t* destination, std::size_t length,
                   std::size_t lines, std::size_t step, std::size_t line_step,
                   std::uint32_t radius);

using text_scan::OcrState;
using text_scan::SensitiveCategory;

// Scans an RGBA image for the given categories (no literal phrases).
using SensitiveScanner = std::function<text_scan::SensitiveScanResult(
    const image::Image& image, std::span<const SensitiveCategory>)>;

struct RedactionCounts {
    std::map<SensitiveCategory, std::uint64_t> counts;
    std::optional<OcrState> ocr;
};

// Nothing when not requested. Otherwise scans the image for `categories`
// (the six text categories when empty) and paints every box of every match
// opaque black. Fails with the translated "Text recognition is unavailable."
// or "Face detection is unavailable." without painting.
std::expected<std::optional<RedactionCounts>, std::string> redact_sensitive_data(
    bool requested, std::span<const SensitiveCategory> categories, image::Image& image,
    const SensitiveScanner& scan);

}  // namespace quillex::image_edit
