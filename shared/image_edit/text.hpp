// Annotation text through FreeType: one parsed font per edit, text laid out
// from the top-left with the font's own line spacing, glyph coverage blended
// in a colour, and the numbered marker badge that needs both shapes and text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/image/image.hpp"
#include "shared/image_edit/shapes.hpp"

namespace quillex::image_edit {

// A parsed TrueType or OpenType font (the first face of a collection).
class Font {
  public:
    // Parses font bytes; the error is FreeType's reason text.
    static std::expected<Font, std::string> parse(std::string bytes);
    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;
    ~Font();

    struct State;
    State& state() const { return *state_; }

  private:
    explicit Font(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// fontconfig's file for "sans-serif", when it names a regular file.
std::optional<std::filesystem::path> default_sans_serif_font();

struct PlacedGlyph {
    float x = 0.0f;  // top-left of the coverage bitmap, layout origin (0, 0)
    float y = 0.0f;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> coverage;  // width x height bytes, row by row
};

struct TextLayout {
    std::vector<PlacedGlyph> glyphs;
    // Union of the glyph bitmaps that have ink; all 0 when none has.
    float min_x = 0.0f, min_y = 0.0f, max_x = 0.0f, max_y = 0.0f;
};

// Left and top alignment, no wrapping, a new line at each line feed, line
// height 1.0 of the font's spacing.
TextLayout layout_text(const Font& font, std::string_view text, float pixel_size);

// Blends each glyph pixel of coverage c with alpha floor(c x a / 255).
void draw_glyph_run(image::Image& image, const TextLayout& layout, float offset_x, float offset_y,
                    Colour colour);

// A text annotation with its layout origin at (x, y).
void draw_annotation_text(image::Image& image, const Font& font, float x, float y,
                          std::string_view text, float size, Colour colour);

// A disc of radius max(4 x width, 14) at the pixel (x, y) with the number
// centred on it, and the label in a pill to its right when there is one.
void draw_marker(image::Image& image, std::uint32_t x, std::uint32_t y, std::uint32_t number,
                 std::string_view label, const Stroke& stroke, const Font& font);

}  // namespace quillex::image_edit
