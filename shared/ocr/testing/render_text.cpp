/*
 * Draws lines of text with FreeType onto a plain RGBA background, with grey panels beneath, and
 * records each word's box from the pixels it inked. Items are drawn in order, each from its own
 * pen position and baseline.
 */
#include "shared/ocr/testing/render_text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>

#include "quillex/platform/system.hpp"

namespace quillex::ocr::testing {

std::expected<RenderedText, std::string> render_text(std::uint32_t width, std::uint32_t height,
                                                     const std::vector<TextItem>& items,
                                                     std::uint8_t background,
                                                     const std::vector<Panel>& panels) {
    auto font = platform::sans_serif_font_file();
    if (!font) return std::unexpected(font.error().text());
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return std::unexpected(std::string("FreeType init"));
    FT_Face face = nullptr;
    if (FT_New_Face(library, font->c_str(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return std::unexpected("cannot open " + font->string());
    }
    RenderedText out;
    out.image.width = width;
    out.image.height = height;
    out.image.stride = std::size_t{width} * 4;
    out.image.pixels.assign(out.image.stride * height, background);
    // The fill above also set the alpha bytes to the background value; bytes 3, 7, 11 and so on
    // are made opaque again.
    for (std::size_t i = 3; i < out.image.pixels.size(); i += 4) out.image.pixels[i] = 255;
    // Panels are clipped to the image, and a later one covers an earlier one where they overlap.
    for (const auto& panel : panels)
        for (int y = std::max(panel.y, 0); y < std::min<int>(panel.y + panel.height, height); ++y)
            for (int x = std::max(panel.x, 0); x < std::min<int>(panel.x + panel.width, width); ++x)
                std::fill_n(out.image.row(y) + std::size_t(x) * 4, 3, panel.grey);

    for (const auto& item : items) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(item.pixel_size));
        int pen = item.x;
        InkBox box;
        // Inverted limits mean no ink yet: the first inked pixel replaces all four, and `left <=
        // right` holds only after that.
        int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
        auto finish_word = [&] {
            // A word without ink on the image (drawn wholly off it) has no box.
            if (!box.word.empty() && left <= right) {
                box.x = left;
                box.y = top;
                box.width = right - left;
                box.height = bottom - top;
                out.words.push_back(box);
            }
            box = {};
            left = top = INT_MAX;
            right = bottom = INT_MIN;
        };
        // Each byte is one character code; unsigned keeps 128 to 255 from turning negative.
        for (unsigned char c : item.text) {
            if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = face->glyph;
            if (c == ' ') {
                finish_word();
            } else {
                box.word.push_back(static_cast<char>(c));
                // `bitmap_top` counts upwards from the baseline while rows count downwards:
                // baseline 40 and top 12 put the first row at 28.
                const int gx = pen + g->bitmap_left, gy = item.baseline - g->bitmap_top;
                for (unsigned row = 0; row < g->bitmap.rows; ++row)
                    for (unsigned col = 0; col < g->bitmap.width; ++col) {
                        const int px = gx + static_cast<int>(col), py = gy + static_cast<int>(row);
                        if (px < 0 || py < 0 || px >= int(width) || py >= int(height)) continue;
                        const std::uint8_t cover = g->bitmap.buffer[row * g->bitmap.pitch + col];
                        if (cover == 0) continue;
                        left = std::min(left, px);
                        top = std::min(top, py);
                        // The right and bottom edges lie one past the ink, so columns 10 to 14
                        // give left 10, right 15 and width 5.
                        right = std::max(right, px + 1);
                        bottom = std::max(bottom, py + 1);
                        // White 255 under black ink at cover 128 becomes 255 - 128 = 127; alpha
                        // stays as it is.
                        std::uint8_t* p = out.image.row(py) + std::size_t(px) * 4;
                        // Towards the ink by the glyph's cover, so overlapping
                        // glyphs never fade each other.
                        for (int k = 0; k < 3; ++k)
                            p[k] = static_cast<std::uint8_t>(p[k] +
                                                             (int(item.ink) - p[k]) * cover / 255);
                    }
            }
            // The advance is in 64ths of a pixel, so 640 moves the pen by 10. Spaces pass here
            // too, which keeps words apart.
            pen += static_cast<int>(g->advance.x >> 6);
        }
        // The last word has no space after it to close it.
        finish_word();
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return out;
}

}  // namespace quillex::ocr::testing
