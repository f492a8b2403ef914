/*
 * Turns text into blended pixels in two steps: layout_text renders glyph coverage through FreeType
 * and places it relative to a top-left origin, then draw_glyph_run shifts it by an offset and
 * blends it into the image. The marker drawing builds on both and centres its digits and label by
 * the ink bounds of their layouts. A font has to be parsed first, and a layout changes shared
 * state: it sets the size on the font's one FreeType face, so two layouts with the same font must
 * not run at the same time. fontconfig serves to find a default font file.
 */
#include "shared/image_edit/text.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "shared/text/text.hpp"

namespace quillex::image_edit {

struct Font::State {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string bytes;  // FreeType reads the face from these bytes
    // The face has to go before the library that made it. The bytes are a member, destroyed after
    // this body has run, so the face never outlives its data. The null checks cover a parse that
    // stopped halfway.
    ~State() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

namespace {

// FT_Error_String gives null when FreeType was built without its error texts; the number is
// reported then.
std::string freetype_reason(FT_Error error) {
    if (const char* text = FT_Error_String(error); text != nullptr) return text;
    return "not a usable TrueType or OpenType font (FreeType error " + std::to_string(error) + ")";
}

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    // next_code_point moves i past what it read, so the loop has no step of its own.
    for (std::size_t i = 0; i < text.size();) out.push_back(text::next_code_point(text, i));
    return out;
}

}  // namespace

Font::Font(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete: unique_ptr needs the full type to delete it.
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

std::expected<Font, std::string> Font::parse(std::string bytes) {
    auto state = std::make_unique<State>();
    // The bytes reach their final place before the face is opened. FreeType keeps a pointer to
    // them without copying, and moving a Font moves just the unique_ptr, so that address stays
    // valid.
    state->bytes = std::move(bytes);
    if (FT_Error e = FT_Init_FreeType(&state->library); e != 0)
        return std::unexpected(freetype_reason(e));
    if (FT_Error e = FT_New_Memory_Face(state->library,
                                        reinterpret_cast<const FT_Byte*>(state->bytes.data()),
                                        static_cast<FT_Long>(state->bytes.size()), 0, &state->face);
        e != 0)
        return std::unexpected(freetype_reason(e));
    // Fonts that hold bitmaps of fixed sizes are refused, because a layout may ask for any pixel
    // size.
    if (!FT_IS_SCALABLE(state->face))
        return std::unexpected(std::string("not a TrueType or OpenType font"));
    return Font(std::move(state));
}

std::optional<std::filesystem::path> default_sans_serif_font() {
    if (FcInit() == FcFalse) return std::nullopt;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern == nullptr) return std::nullopt;
    // Both substitutions have to come before FcFontMatch, which expects a pattern with the
    // configuration's rules and the defaults filled in.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return std::nullopt;
    std::optional<std::filesystem::path> path;
    FcChar8* file = nullptr;
    // The file string belongs to match, so it is used up before match is destroyed below.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
        struct stat st {};
        const char* name = reinterpret_cast<const char*>(file);
        // The font is read as a plain file: links are resolved here.
        std::error_code ec;
        const auto resolved = std::filesystem::canonical(name, ec);
        if (!ec && ::stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode)) path = resolved;
    }
    FcPatternDestroy(match);
    return path;
}

TextLayout layout_text(const Font& font, std::string_view text, float pixel_size) {
    TextLayout layout;
    FT_Face face = font.state().face;
    // At 72 dpi one point is one pixel, so the size in 26.6 fixed point is pixels times 64: 14
    // becomes 896. The minimum of 1 below keeps a tiny or negative size from reaching FreeType as
    // zero or less.
    const auto size_26_6 = static_cast<FT_F26Dot6>(std::lround(pixel_size * 64.0f));
    if (FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(size_26_6, 1), 72, 72) != 0) return layout;
    const float ascender = static_cast<float>(face->size->metrics.ascender) / 64.0f;
    const float line_height = static_cast<float>(face->size->metrics.height) / 64.0f;
    float pen_x = 0.0f;
    // The first baseline lies one ascender below the origin, so y = 0 is the top of the line and
    // not its baseline.
    float baseline = ascender;
    FT_UInt previous = 0;
    bool has_ink = false;
    for (const char32_t cp : code_points(text)) {
        if (cp == U'\n') {
            pen_x = 0.0f;
            baseline += line_height;
            // Without this reset the first glyph of the new line would be kerned against the last
            // one of the old line.
            previous = 0;
            continue;
        }
        if (cp == U'\r') continue;
        const FT_UInt index = FT_Get_Char_Index(face, cp);
        // Index 0 is the font's missing glyph as well as the mark for no previous glyph; neither
        // takes part in kerning.
        if (previous != 0 && index != 0 && FT_HAS_KERNING(face)) {
            FT_Vector kerning{};
            if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning) == 0)
                pen_x += static_cast<float>(kerning.x) / 64.0f;
        }
        previous = index;
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        PlacedGlyph glyph;
        glyph.x = pen_x + static_cast<float>(slot->bitmap_left);
        // bitmap_top counts upwards from the baseline while y grows downwards: baseline 20 and
        // bitmap_top 15 give y = 5.
        glyph.y = baseline - static_cast<float>(slot->bitmap_top);
        // A space has an empty bitmap: it moves the pen and is kept without coverage, but does not
        // widen the ink bounds.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.width > 0 && bitmap.rows > 0) {
            glyph.width = bitmap.width;
            glyph.height = bitmap.rows;
            glyph.coverage.resize(std::size_t(bitmap.width) * bitmap.rows);
            // FreeType may pad its rows, so they are copied one by one by pitch into tightly
            // packed coverage.
            for (unsigned row = 0; row < bitmap.rows; ++row)
                std::copy_n(bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch, bitmap.width,
                            glyph.coverage.data() + std::size_t(row) * bitmap.width);
            const float right = glyph.x + static_cast<float>(glyph.width);
            const float bottom = glyph.y + static_cast<float>(glyph.height);
            // The first glyph with ink sets the bounds outright; a union with the initial zeros
            // would stretch them to the origin.
            if (!has_ink) {
                layout.min_x = glyph.x;
                layout.min_y = glyph.y;
                layout.max_x = right;
                layout.max_y = bottom;
                has_ink = true;
            } else {
                layout.min_x = std::min(layout.min_x, glyph.x);
                layout.min_y = std::min(layout.min_y, glyph.y);
                layout.max_x = std::max(layout.max_x, right);
                layout.max_y = std::max(layout.max_y, bottom);
            }
        }
        pen_x += static_cast<float>(slot->advance.x) / 64.0f;
        layout.glyphs.push_back(std::move(glyph));
    }
    return layout;
}

void draw_glyph_run(image::Image& image, const TextLayout& layout, float offset_x, float offset_y,
                    Colour colour) {
    for (const PlacedGlyph& glyph : layout.glyphs) {
        // floor and not a cast, which would round towards zero: -0.5 belongs to pixel -1, not to
        // pixel 0.
        const double left = std::floor(double(glyph.x) + offset_x);
        const double top = std::floor(double(glyph.y) + offset_y);
        for (std::uint32_t gy = 0; gy < glyph.height; ++gy) {
            const double y = top + gy;
            // Tested while still a double, since a negative value must not reach the unsigned cast
            // below.
            if (y < 0 || y >= image.height) continue;
            for (std::uint32_t gx = 0; gx < glyph.width; ++gx) {
                const double x = left + gx;
                if (x < 0 || x >= image.width) continue;
                const unsigned c = glyph.coverage[std::size_t(gy) * glyph.width + gx];
                if (c == 0) continue;
                const auto alpha = static_cast<std::uint8_t>(c * colour.a / 255);
                if (alpha == 0) continue;
                std::uint8_t* pixel = image.row(static_cast<std::uint32_t>(y)) + std::size_t(x) * 4;
                blend_over(pixel, {colour.r, colour.g, colour.b, alpha});
            }
        }
    }
}

void draw_annotation_text(image::Image& image, const Font& font, float x, float y,
                          std::string_view text, float size, Colour colour) {
    const TextLayout layout = layout_text(font, text, size);
    draw_glyph_run(image, layout, x, y, colour);
}

void draw_marker(image::Image& image, std::uint32_t x, std::uint32_t y, std::uint32_t number,
                 std::string_view label, const Stroke& stroke, const Font& font) {
    const float cx = static_cast<float>(x) + 0.5f;
    const float cy = static_cast<float>(y) + 0.5f;
    // Width 5 gives a radius of 20, while width 3 would give 12 and is raised to 14.
    const float radius = std::max(4.0f * stroke.width, 14.0f);
    const Colour colour = stroke.colour;

    // Tests the centre of each pixel in the window and blends those inside. saturate_u32 turns
    // negative edges into 0, so a window that starts left of or above the image is clipped there.
    auto fill_window = [&](float x0, float y0, float x1, float y1, auto&& inside) {
        const std::uint32_t col_end = std::min(image.width, saturate_u32(std::ceil(x1)));
        const std::uint32_t row_end = std::min(image.height, saturate_u32(std::ceil(y1)));
        for (std::uint32_t row = saturate_u32(std::floor(y0)); row < row_end; ++row)
            for (std::uint32_t col = saturate_u32(std::floor(x0)); col < col_end; ++col)
                if (inside(static_cast<float>(col) + 0.5f, static_cast<float>(row) + 0.5f))
                    blend_over(image.row(row) + std::size_t(col) * 4, colour);
    };
    fill_window(cx - radius, cy - radius, cx + radius, cy + radius, [&](float px, float py) {
        return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= radius * radius;
    });

    const Colour text_colour = contrast_text_colour(colour);
    const std::string digits = std::to_string(number);
    // Up to three digits use the full radius as text size; longer numbers shrink to fit, so five
    // digits at radius 14 get 14 x 3 / 5 = 8.4.
    const float number_size = radius * std::min(1.0f, 3.0f / static_cast<float>(digits.size()));
    const TextLayout number_layout = layout_text(font, digits, number_size);
    draw_glyph_run(image, number_layout, cx - (number_layout.min_x + number_layout.max_x) / 2.0f,
                   cy - (number_layout.min_y + number_layout.max_y) / 2.0f, text_colour);

    if (label.empty()) return;
    const TextLayout label_layout = layout_text(font, label, radius);
    const float ink_width = label_layout.max_x - label_layout.min_x;
    // The pill starts a quarter radius right of the disc and leaves half a radius on both sides of
    // the ink. At radius 14 with 40 of ink it runs from cx + 17.5 to cx + 71.5, and the text from
    // cx + 24.5 to cx + 64.5.
    const float left = cx + 1.25f * radius;
    const float half_width = (ink_width + radius) / 2.0f;
    const float half_height = 0.75f * radius;
    const float corner = std::min(half_width, half_height);
    fill_window(left, cy - half_height, left + 2.0f * half_width, cy + half_height,
                [&](float px, float py) {
                    return inside_rounded_rect(px, py, left + half_width, cy, half_width,
                                               half_height, corner);
                });
    draw_glyph_run(image, label_layout, cx + 1.75f * radius - label_layout.min_x,
                   cy - (label_layout.min_y + label_layout.max_y) / 2.0f, text_colour);
}

}  // namespace quillex::image_edit
