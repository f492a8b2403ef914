// The PDF export options and the document settings that hold the user's
// default set: the record, its lenient reader (every bad value falls back to
// its default or is clamped, so reading never fails) and its writer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "shared/json/json.hpp"
#include "shared/json/written_record.hpp"

namespace quillex::pdf {

enum class PdfPageSizeKind { auto_size, fit_width, a3, a4, a5, letter, legal, custom };

struct PdfPageSize {
    PdfPageSizeKind kind = PdfPageSizeKind::auto_size;
    // Only for a custom size, in millimetres.
    double width_mm = 210;
    double height_mm = 297;
    friend bool operator==(const PdfPageSize&, const PdfPageSize&) = default;
};

enum class PdfOrientation { portrait, landscape };
enum class PdfSplit { single, pages, smart };
enum class PdfTextLayer { auto_layer, ocr, none };
enum class StampAlign { left, center, right };

// Header and footer band.
struct PdfStamp {
    std::string template_text;
    StampAlign align = StampAlign::center;
    double size_pt = 9;
    std::string color = "#555555";
    friend bool operator==(const PdfStamp&, const PdfStamp&) = default;
};

struct PdfWatermark {
    std::string text;
    double opacity = 0.15;
    double size_pt = 48;
    std::string color = "#000000";
    double angle_deg = -30;
    friend bool operator==(const PdfWatermark&, const PdfWatermark&) = default;
};

struct PdfOptions {
    PdfPageSize page_size;
    PdfOrientation orientation = PdfOrientation::portrait;
    double margin_mm = 0;
    std::string background = "#ffffff";
    PdfSplit split = PdfSplit::smart;
    PdfTextLayer text_layer = PdfTextLayer::auto_layer;
    bool links = true;
    std::optional<std::uint8_t> jpeg_quality;
    std::optional<PdfStamp> header;
    std::optional<PdfStamp> footer;
    std::optional<PdfWatermark> watermark;
    friend bool operator==(const PdfOptions&, const PdfOptions&) = default;
};

// The settings key `document`.
struct DocumentSettings {
    std::uint32_t dpi = 150;
    PdfOptions pdf;
    friend bool operator==(const DocumentSettings&, const DocumentSettings&) = default;
};

// Any JSON value: a value that is not an object gives the defaults.
PdfOptions deserialize_pdf_options(const json::Value& value);

// The `document` value; `nullptr` (no key) reads like a non-object.
DocumentSettings document_settings_from_value(const json::Value* value);

// "#" and six hexadecimal digits of either case.
bool check_hex_color(std::string_view color);

// Every value in range, or "PDF options are out of range.". Options read by
// deserialize_pdf_options always pass; this guards the other routes.
std::expected<void, std::string> check_pdf_options(const PdfOptions& options);
inline constexpr std::string_view options_out_of_range = "PDF options are out of range.";

// The written forms: objects with every key in table order, absent
// optionals as null, whole numbers without a fraction, negative zero as 0.
// The options and the document settings are read by the lenient readers above.
const json::Enumeration<PdfOrientation>& json_enum(json::For<PdfOrientation>);
const json::Enumeration<PdfSplit>& json_enum(json::For<PdfSplit>);
const json::Enumeration<PdfTextLayer>& json_enum(json::For<PdfTextLayer>);
const json::Enumeration<StampAlign>& json_enum(json::For<StampAlign>);
// The page size as written: a name ("a4") or {"custom":{"widthMm":..,"heightMm":..}}.
struct PdfCustomSize {
    double width_mm = 210;
    double height_mm = 297;
};
using PdfPageSizeForm = std::variant<PdfPageSizeKind, PdfCustomSize>;
PdfPageSizeForm page_size_form(const PdfPageSize& size);
// The names of every kind but `custom`.
const json::Enumeration<PdfPageSizeKind>& json_enum(json::For<PdfPageSizeKind>);
const json::Record<PdfCustomSize>& json_record(json::For<PdfCustomSize>);
const json::Union<PdfPageSizeForm>& json_union(json::For<PdfPageSizeForm>);
const json::Record<PdfStamp>& json_record(json::For<PdfStamp>);
const json::Record<PdfWatermark>& json_record(json::For<PdfWatermark>);
const json::WrittenRecord<PdfOptions>& json_record(json::For<PdfOptions>);
const json::WrittenRecord<DocumentSettings>& json_record(json::For<DocumentSettings>);

void write_pdf_options(json::Writer& out, const PdfOptions& options);

}  // namespace quillex::pdf
