// GIF through giflib: the first frame, drawn on a transparent canvas of the
// logical screen's size.
#include <fmt/format.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "shared/image/codec_detail.hpp"
#include "shared/image/limits.hpp"

namespace quillex::image::detail {
namespace {

// Read cursor that giflib hands back through UserData. pos never passes size, and truncated, once
// set, stays set.
struct GifSource {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    bool truncated = false;
};

// Input callback for giflib: copies what is left, up to the wanted count, and returns the number
// copied. With size 10, pos 8 and wanted 5 it copies 2 bytes, moves pos to 10, sets truncated and
// returns 2.
int read_source(GifFileType* gif, GifByteType* out, int wanted) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const std::size_t count =
        std::min(std::size_t(std::max(wanted, 0)), source->size - source->pos);
    std::memcpy(out, source->data + source->pos, count);
    source->pos += count;
    if (count < std::size_t(wanted)) source->truncated = true;
    return int(count);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// Running out of input takes precedence over giflib's own code, which would name only a symptom of
// it. GifErrorString returns null for a code it does not know, hence the fallback text.
ImageError gif_error(const GifSource& source, int code) {
    if (source.truncated) return error(ErrorKind::Malformed, "GIF data is truncated");
    const char* text = GifErrorString(code);
    return error(ErrorKind::Malformed,
                 fmt::format("Invalid GIF image: {}", text ? text : "unknown error"));
}

// giflib keeps the address of source and reads through it later, so source must outlive the
// handle; both callers declare it first. The source must also be new, because pos and truncated
// are not reset here. DGifOpen already reads the header and screen descriptor, so short input can
// fail at this point.
Result<GifHandle> open_gif(GifSource& source, std::span<const std::uint8_t> bytes) {
    source.data = bytes.data();
    source.size = bytes.size();
    int code = 0;
    GifHandle gif(DGifOpen(&source, read_source, &code));
    if (!gif) return std::unexpected(gif_error(source, code));
    return gif;
}

// Draws the rows of the current image descriptor onto the canvas.
std::expected<void, ImageError> draw_frame(GifFileType* gif, const GifSource& source,
                                           int transparent, Image& canvas) {
    const GifImageDesc& desc = gif->Image;
    // A frame's own colour table replaces the global one.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) return fail(ErrorKind::Malformed, "Invalid GIF image: the frame has no colour table");
    if (desc.Width <= 0 || desc.Height <= 0)
        return fail(ErrorKind::Malformed, "Invalid GIF image: empty frame");
    // Every pixel of a frame is decoded, seen or not, so a huge frame on a
    // small canvas is a lot of work for nothing: frames obey the image limit.
    if (image_size_limit_error(std::uint32_t(desc.Width), std::uint32_t(desc.Height))) {
        return fail(ErrorKind::TooLarge,
                    fmt::format("Invalid GIF image: a frame of {} x {} pixels is beyond the image "
                                "limits",
                                desc.Width, desc.Height));
    }
    // One row of palette indices, reused for every line of the frame.
    std::vector<GifPixelType> line;
    if (!try_resize(line, std::size_t(desc.Width))) return fail(ErrorKind::Memory, "Out of memory");

    // Interlaced frames arrive in four passes: every 8th row from 0, every
    // 8th from 4, every 4th from 2, every 2nd from 1.
    static constexpr int start[] = {0, 4, 2, 1};
    static constexpr int step[] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        // For an interlaced frame 10 rows high, the passes visit rows 0 and 8, then 4, then 2 and
        // 6, then 1, 3, 5, 7 and 9.
        for (int r = desc.Interlace ? start[pass] : 0; r < desc.Height;
             r += desc.Interlace ? step[pass] : 1) {
            // The row is read before its position is tested: the compressed data is sequential, so
            // leaving out a read would put every later row in the wrong place.
            if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
                return std::unexpected(gif_error(source, gif->Error));
            }
            const long y = long(desc.Top) + r;
            // Rows in storage order: below the canvas, the rest is never seen.
            if (!desc.Interlace && y >= long(canvas.height)) return {};
            // An interlaced frame can't stop at the first row below the canvas, since a later pass
            // returns to rows near the top.
            if (y < 0 || y >= long(canvas.height)) continue;
            std::uint8_t* row = canvas.row(std::uint32_t(y));
            for (int x = 0; x < desc.Width; ++x) {
                const long cx = long(desc.Left) + x;
                const int index = line[std::size_t(x)];
                // A skipped pixel keeps the zeros from allocate_image, which is transparent black.
                // That covers columns right of the canvas, the transparent index and indices
                // beyond the colour table.
                if (cx >= long(canvas.width) || index == transparent || index >= map->ColorCount)
                    continue;
                const GifColorType& colour = map->Colors[index];
                // Four bytes per pixel: with Left 3 and x 2, cx is 5 and the pixel starts at byte
                // 20 of the row.
                std::uint8_t* p = row + std::size_t(cx) * 4;
                p[0] = colour.Red;
                p[1] = colour.Green;
                p[2] = colour.Blue;
                p[3] = 255;
            }
        }
    }
    return {};
}

}  // namespace

// Opening has already read the logical screen, so no record is visited and a file without frames
// still gets its size here. The layout stays at its RGBA8 default.
Result<ImageInfo> gif_info(std::span<const std::uint8_t> bytes) {
    GifSource source;
    auto gif = open_gif(source, bytes);
    if (!gif) return std::unexpected(gif.error());
    return ImageInfo{Format::Gif, std::uint32_t((*gif)->SWidth), std::uint32_t((*gif)->SHeight), 1};
}

// Walks the records up to the first image, remembering the transparent index from extensions on
// the way, then draws that image and returns. Records after it are not read. Reaching the
// terminator first is an error.
Result<Image> gif_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    GifSource source;
    auto gif = open_gif(source, bytes);
    if (!gif) return std::unexpected(gif.error());
    GifFileType* g = gif->get();
    if (g->SWidth <= 0 || g->SHeight <= 0)
        return fail(ErrorKind::Malformed, "Invalid GIF image: empty canvas");
    // The 1 << 16 is added to the pixel bytes for the max_alloc check only: a 100 x 100 canvas
    // counts as 40000 + 65536 = 105536 bytes.
    auto canvas =
        allocate_checked(std::uint32_t(g->SWidth), std::uint32_t(g->SHeight), limits, 1 << 16);
    if (!canvas) return canvas;
    // Palette indices are never negative, so -1 matches no pixel.
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(g, &type) == GIF_ERROR)
            return std::unexpected(gif_error(source, g->Error));
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(g) == GIF_ERROR)
                return std::unexpected(gif_error(source, g->Error));
            if (auto drawn = draw_frame(g, source, transparent, *canvas); !drawn) {
                return std::unexpected(drawn.error());
            }
            return canvas;
        }
        if (type == TERMINATE_RECORD_TYPE)
            return fail(ErrorKind::Malformed, "Invalid GIF image: no frame");
        if (type != EXTENSION_RECORD_TYPE)
            return fail(ErrorKind::Malformed, "Invalid GIF image: unknown record");
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(g, &code, &block) == GIF_ERROR)
            return std::unexpected(gif_error(source, g->Error));
        if (code == GRAPHICS_EXT_FUNC_CODE && block) {
            GraphicsControlBlock control;
            // block[0] is the length of the sub-block and its data starts at block + 1. giflib
            // reports -1 when the control block names no transparent colour; if several control
            // blocks precede the frame, the last one applies.
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
                transparent = control.TransparentColor;
            }
        }
        // The remaining sub-blocks must be read until giflib returns null, or the next
        // DGifGetRecordType would start in the middle of this extension.
        while (block) {
            if (DGifGetExtensionNext(g, &block) == GIF_ERROR)
                return std::unexpected(gif_error(source, g->Error));
        }
    }
}

}  // namespace quillex::image::detail
