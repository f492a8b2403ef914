/*
 * Reads PDF export options and document settings from JSON, checks a finished set of options, and
 * describes how both are written. Reading goes key by key through small helpers that return a
 * fallback for a missing or mistyped value and clamp a number out of range, so no input makes it
 * fail. check_pdf_options holds the same limits as hard rules, so a limit changed in one place has
 * to change in the other. The name tables tie the directions together: the reader searches them
 * and the json_enum functions spell their names from them.
 */
#include "shared/pdf/pdf_options.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>

#include "shared/pdf/pdf_text.hpp"
#include "shared/text/text.hpp"

namespace quillex::pdf {
namespace {

// Entry i must name the enumerator with value i, because name_at casts the index it finds to the
// enum. The enum's eighth value, custom, has no entry, so the plain string "custom" matches
// nothing and reads as auto_size.
constexpr std::array<std::string_view, 7> kNamedSizes = {"auto", "fitWidth", "a3",   "a4",
                                                         "a5",   "letter",   "legal"};
// The tables from here to kAligns follow the same index rule: "landscape" at index 1 becomes the
// enumerator with value 1. Reordering a table without its enum would change what is read without
// any compile error.
constexpr std::array<std::string_view, 2> kOrientations = {"portrait", "landscape"};
constexpr std::array<std::string_view, 3> kSplits = {"single", "pages", "smart"};
constexpr std::array<std::string_view, 3> kTextLayers = {"auto", "ocr", "none"};
constexpr std::array<std::string_view, 3> kAligns = {"left", "center", "right"};

// A finite JSON number under `key`, integers included.
std::optional<double> number_at(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    // A numeric string such as "300" is not converted; it counts as no number, just like a missing
    // key.
    if (!v || !v->is_number()) return std::nullopt;
    const double d = v->as_double();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// Out of range and unusable are handled differently: with limits 0 and 50, a number 80 becomes 50
// and -3 becomes 0, while "12" or a missing key gives the fallback, which is returned without
// clamping.
double clamped_number(const json::Value& object, std::string_view key, double lo, double hi,
                      double fallback) {
    const auto d = number_at(object, key);
    return d ? std::clamp(*d, lo, hi) : fallback;
}

// A bad colour is replaced as a whole, never repaired: "#abc" gives the fallback. A good one is
// lowered, so "#ABCDEF" and "#abcdef" yield equal options.
std::string color_at(const json::Value& object, std::string_view key, std::string_view fallback) {
    const json::Value* v = object.find(key);
    if (!v || !v->is_string() || !check_hex_color(v->as_string())) return std::string(fallback);
    std::string color = v->as_string();
    // The unsigned char parameter matters: std::tolower is undefined for a negative char value
    // other than EOF.
    std::transform(color.begin(), color.end(), color.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return color;
}

// One of `names` as a string, or as a one-key object holding null.
template <class E, std::size_t N>
E name_at(const json::Value& object, std::string_view key,
          const std::array<std::string_view, N>& names, E fallback) {
    const json::Value* v = object.find(key);
    if (!v) return fallback;
    // Points at the string or key inside the JSON value, which outlives this call, so no name is
    // copied.
    const std::string* name = nullptr;
    if (v->is_string()) {
        name = &v->as_string();
    } else if (v->is_object() && v->as_object().size() == 1 &&
               v->as_object().begin()->second.is_null()) {
        name = &v->as_object().begin()->first;
    }
    if (!name) return fallback;
    // The comparison is exact, case included: "Landscape" is unknown and gives the fallback.
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == *name) return static_cast<E>(i);
    return fallback;
}

// Cuts after `limit` code points instead of bytes, so a multi-byte character is not split: 600
// two-byte letters with a limit of 512 leave 1024 bytes. A shorter text is returned whole.
std::string first_scalars(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < limit && pos < text.size(); ++n) text::next_code_point(text, pos);
    return std::string(text.substr(0, pos));
}

PdfPageSize read_page_size(const json::Value& options) {
    const json::Value* v = options.find("pageSize");
    PdfPageSize size;
    if (!v) return size;
    // name_at is reached only for strings, so the one-key object form it accepts elsewhere does
    // not work for a page size: {"a4":null} stays automatic.
    if (v->is_string()) {
        size.kind = name_at(options, "pageSize", kNamedSizes, PdfPageSizeKind::auto_size);
        return size;
    }
    if (!v->is_object()) return size;
    const json::Value* custom = v->find("custom");
    if (!custom || !custom->is_object()) return size;
    size.kind = PdfPageSizeKind::custom;
    // Each side stands alone: {"custom":{"widthMm":5}} gives a width of 20 by clamping and a
    // height of 297 by fallback.
    size.width_mm = clamped_number(*custom, "widthMm", 20, 2000, 210);
    size.height_mm = clamped_number(*custom, "heightMm", 20, 2000, 297);
    return size;
}

// The template decides whether there is a stamp at all; the other fields only fall back. An empty
// string is still a template and gives a stamp, while a null, as the writer leaves for an absent
// stamp, gives none.
std::optional<PdfStamp> read_stamp(const json::Value& options, std::string_view key) {
    const json::Value* v = options.find(key);
    if (!v || !v->is_object()) return std::nullopt;
    const json::Value* text = v->find("template");
    if (!text || !text->is_string()) return std::nullopt;
    PdfStamp stamp;
    stamp.template_text = first_scalars(text->as_string(), 512);
    stamp.align = name_at(*v, "align", kAligns, StampAlign::center);
    stamp.size_pt = clamped_number(*v, "sizePt", 4, 72, 9);
    stamp.color = color_at(*v, "color", "#555555");
    return stamp;
}

// Unlike a stamp, a watermark whose text is blank counts as absent, which matches
// check_pdf_options, where blank watermark text is refused.
std::optional<PdfWatermark> read_watermark(const json::Value& options) {
    const json::Value* v = options.find("watermark");
    if (!v || !v->is_object()) return std::nullopt;
    const json::Value* text = v->find("text");
    if (!text || !text->is_string()) return std::nullopt;
    // Trimming before the cut keeps leading white space from using up the 256 characters. The view
    // refers to the string inside `options`, which stays alive throughout.
    const std::string_view kept = text::trim_unicode_space(text->as_string());
    if (kept.empty()) return std::nullopt;
    PdfWatermark mark;
    // Trimmed again after the cut, which may end in white space.
    mark.text = std::string(text::trim_unicode_space(first_scalars(kept, 256)));
    mark.opacity = clamped_number(*v, "opacity", 0, 1, 0.15);
    mark.size_pt = clamped_number(*v, "sizePt", 8, 200, 48);
    mark.color = color_at(*v, "color", "#000000");
    // Angles are clamped, not wrapped: 270 becomes 180, not -90.
    mark.angle_deg = clamped_number(*v, "angleDeg", -180, 180, -30);
    return mark;
}

// Negative zero is written as 0.
double plain(const double& v) { return v + 0.0; }

// Adding 0.0 turns -0.0 into 0.0 and leaves other values unchanged. The sign has to be removed
// when writing, because std::clamp(-0.0, 0, 50) returns -0.0: the two zeros compare equal.
constexpr json::FieldOptions<double> kPlain{.written_as = plain};

}  // namespace

bool check_hex_color(std::string_view color) {
    // The length test comes first, so color[0] is not reached for an empty view.
    return color.size() == 7 && color[0] == '#' &&
           std::all_of(color.begin() + 1, color.end(),
                       [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Refuses where the reader would clamp, and gives one message whatever value is wrong. Once `ok`
// is false the remaining tests are skipped.
std::expected<void, std::string> check_pdf_options(const PdfOptions& o) {
    const auto within = [](double v, double lo, double hi) {
        return std::isfinite(v) && v >= lo && v <= hi;
    };
    // Counts with the same next_code_point step as first_scalars, so a text cut to 512 there
    // counts as at most 512 here.
    const auto scalars = [](std::string_view text) {
        std::size_t count = 0;
        for (std::size_t pos = 0; pos < text.size(); ++count) text::next_code_point(text, pos);
        return count;
    };
    bool ok = within(o.margin_mm, 0, 50) && check_hex_color(o.background);
    // The field is an 8-bit integer, so 0 and 101 to 255 can be stored and have to be refused. An
    // absent quality is valid.
    if (ok && o.jpeg_quality) ok = *o.jpeg_quality >= 1 && *o.jpeg_quality <= 100;
    // For a named size the width and height carry no meaning and are not looked at.
    if (ok && o.page_size.kind == PdfPageSizeKind::custom)
        ok = within(o.page_size.width_mm, 20, 2000) && within(o.page_size.height_mm, 20, 2000);
    // Header and footer share one set of rules. `*stamp` is the optional itself, so an absent one
    // is skipped and `(*stamp)->` is used only on a present one.
    for (const auto* stamp : {&o.header, &o.footer}) {
        if (ok && *stamp)
            ok = within((*stamp)->size_pt, 4, 72) && check_hex_color((*stamp)->color) &&
                 scalars((*stamp)->template_text) <= 512;
    }
    if (ok && o.watermark) {
        const PdfWatermark& w = *o.watermark;
        ok = within(w.opacity, 0, 1) && within(w.size_pt, 8, 200) &&
             within(w.angle_deg, -180, 180) && check_hex_color(w.color) &&
             !text::trim_unicode_space(w.text).empty() && scalars(w.text) <= 256;
    }
    if (!ok) return std::unexpected(std::string(options_out_of_range));
    return {};
}

// Each key is read independently, so one bad value does not affect the others. The fallbacks
// passed here repeat the default member values of PdfOptions and must stay equal to them, or {}
// would read differently from a non-object.
PdfOptions deserialize_pdf_options(const json::Value& value) {
    PdfOptions options;
    if (!value.is_object()) return options;
    options.page_size = read_page_size(value);
    options.orientation = name_at(value, "orientation", kOrientations, PdfOrientation::portrait);
    options.margin_mm = clamped_number(value, "marginMm", 0, 50, 0);
    options.background = color_at(value, "background", "#ffffff");
    options.split = name_at(value, "split", kSplits, PdfSplit::smart);
    options.text_layer = name_at(value, "textLayer", kTextLayers, PdfTextLayer::auto_layer);
    // Only a real boolean replaces the default; the string "false" leaves links on.
    if (const json::Value* links = value.find("links"); links && links->is_bool())
        options.links = links->as_bool();
    // Rounded and clamped before the cast, since converting a double that does not fit the integer
    // type is undefined: 99.5 gives 100, 0 gives 1. Without a usable number the quality stays
    // absent instead of taking a default.
    if (const auto q = number_at(value, "jpegQuality"))
        options.jpeg_quality = static_cast<std::uint8_t>(std::clamp(std::round(*q), 1.0, 100.0));
    options.header = read_stamp(value, "header");
    options.footer = read_stamp(value, "footer");
    options.watermark = read_watermark(value);
    return options;
}

DocumentSettings document_settings_from_value(const json::Value* value) {
    DocumentSettings document;
    if (!value || !value->is_object()) return document;
    // Same order as for the quality: 71.4 rounds to 71 and is raised to 72, 300.5 rounds to 301,
    // and 1000 is lowered to 600. A string keeps the default of 150.
    if (const auto dpi = number_at(*value, "dpi"))
        document.dpi = static_cast<std::uint32_t>(std::clamp(std::round(*dpi), 72.0, 600.0));
    const json::Value* pdf = value->find("pdf");
    // A missing "pdf" key is passed on as a default-made value, so the defaults come from the one
    // reader.
    document.pdf = deserialize_pdf_options(pdf ? *pdf : json::Value());
    return document;
}

// The names come from the reader's table, so both directions share one spelling. The static is
// built on the first call, and the returned reference stays valid afterwards; the functions below
// work the same way.
const json::Enumeration<PdfOrientation>& json_enum(json::For<PdfOrientation>) {
    static const json::Enumeration<PdfOrientation> names(
        "PdfOrientation", {{kOrientations[0], PdfOrientation::portrait},
                           {kOrientations[1], PdfOrientation::landscape}});
    return names;
}

const json::Enumeration<PdfSplit>& json_enum(json::For<PdfSplit>) {
    static const json::Enumeration<PdfSplit> names("PdfSplit", {{kSplits[0], PdfSplit::single},
                                                                {kSplits[1], PdfSplit::pages},
                                                                {kSplits[2], PdfSplit::smart}});
    return names;
}

const json::Enumeration<PdfTextLayer>& json_enum(json::For<PdfTextLayer>) {
    static const json::Enumeration<PdfTextLayer> names("PdfTextLayer",
                                                       {{kTextLayers[0], PdfTextLayer::auto_layer},
                                                        {kTextLayers[1], PdfTextLayer::ocr},
                                                        {kTextLayers[2], PdfTextLayer::none}});
    return names;
}

const json::Enumeration<StampAlign>& json_enum(json::For<StampAlign>) {
    static const json::Enumeration<StampAlign> names("StampAlign",
                                                     {{kAligns[0], StampAlign::left},
                                                      {kAligns[1], StampAlign::center},
                                                      {kAligns[2], StampAlign::right}});
    return names;
}

// Splits the struct into what is written: a name alone, or both measures. A named size therefore
// loses its width and height: auto_size with 100 by 100 is written "auto" and reads back as 210 by
// 297.
PdfPageSizeForm page_size_form(const PdfPageSize& size) {
    if (size.kind == PdfPageSizeKind::custom) return PdfCustomSize{size.width_mm, size.height_mm};
    return size.kind;
}

const json::Enumeration<PdfPageSizeKind>& json_enum(json::For<PdfPageSizeKind>) {
    using K = PdfPageSizeKind;
    // `custom` is left out because page_size_form turns that kind into a PdfCustomSize before a
    // bare kind is written.
    static const json::Enumeration<K> names("PdfPageSizeKind", {{kNamedSizes[0], K::auto_size},
                                                                {kNamedSizes[1], K::fit_width},
                                                                {kNamedSizes[2], K::a3},
                                                                {kNamedSizes[3], K::a4},
                                                                {kNamedSizes[4], K::a5},
                                                                {kNamedSizes[5], K::letter},
                                                                {kNamedSizes[6], K::legal}});
    return names;
}

const json::Record<PdfCustomSize>& json_record(json::For<PdfCustomSize>) {
    static const auto record = json::Record<PdfCustomSize>("PdfCustomSize")
                                   .field("widthMm", &PdfCustomSize::width_mm, kPlain)
                                   .field("heightMm", &PdfCustomSize::height_mm, kPlain);
    return record;
}

// A kind is written as its bare name, a PdfCustomSize as an object under the key "custom", which
// is the shape read_page_size looks for.
const json::Union<PdfPageSizeForm>& json_union(json::For<PdfPageSizeForm>) {
    static const auto forms = json::Union<PdfPageSizeForm>("PdfPageSize")
                                  .plain<PdfPageSizeKind>()
                                  .tagged<PdfCustomSize>("custom");
    return forms;
}

// The order of the field calls is the order of the keys in the output, and the key names must
// match those in read_stamp.
const json::Record<PdfStamp>& json_record(json::For<PdfStamp>) {
    static const auto record = json::Record<PdfStamp>("PdfStamp")
                                   .field("template", &PdfStamp::template_text)
                                   .field("align", &PdfStamp::align)
                                   .field("sizePt", &PdfStamp::size_pt, kPlain)
                                   .field("color", &PdfStamp::color);
    return record;
}

const json::Record<PdfWatermark>& json_record(json::For<PdfWatermark>) {
    static const auto record = json::Record<PdfWatermark>("PdfWatermark")
                                   .field("text", &PdfWatermark::text)
                                   .field("opacity", &PdfWatermark::opacity, kPlain)
                                   .field("sizePt", &PdfWatermark::size_pt, kPlain)
                                   .field("color", &PdfWatermark::color)
                                   .field("angleDeg", &PdfWatermark::angle_deg, kPlain);
    return record;
}

// The fields below serve writing, while reading is given to the function passed in. A new option
// therefore needs both a field here and a line in deserialize_pdf_options, or it is lost on one of
// the two ways.
const json::WrittenRecord<PdfOptions>& json_record(json::For<PdfOptions>) {
    static const auto record =
        json::WrittenRecord<PdfOptions>(
            "PdfOptions",
            [](const json::Value& v) -> std::expected<PdfOptions, std::string> {
                // The expected type is what the record asks for; this path returns a value for any
                // input and never an error.
                return deserialize_pdf_options(v);
            })
            .field_as("pageSize", &PdfOptions::page_size, page_size_form)
            .field("orientation", &PdfOptions::orientation)
            .field("marginMm", &PdfOptions::margin_mm, kPlain)
            .field("background", &PdfOptions::background)
            .field("split", &PdfOptions::split)
            .field("textLayer", &PdfOptions::text_layer)
            .field("links", &PdfOptions::links)
            .field("jpegQuality", &PdfOptions::jpeg_quality)
            .field("header", &PdfOptions::header)
            .field("footer", &PdfOptions::footer)
            .field("watermark", &PdfOptions::watermark);
    return record;
}

// Nests the options record under "pdf", so settings and exported options share one written form.
const json::WrittenRecord<DocumentSettings>& json_record(json::For<DocumentSettings>) {
    static const auto record =
        json::WrittenRecord<DocumentSettings>(
            "DocumentSettings",
            [](const json::Value& v) -> std::expected<DocumentSettings, std::string> {
                return document_settings_from_value(&v);
            })
            .field("dpi", &DocumentSettings::dpi)
            .field("pdf", &DocumentSettings::pdf);
    return record;
}

void write_pdf_options(json::Writer& out, const PdfOptions& o) { json::write_value(out, o); }

}  // namespace quillex::pdf
