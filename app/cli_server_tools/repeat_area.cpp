/*
 * Decides whether a stored area can be offered again for the capture being prepared.
 * decide_repeat_area first asks whether the mode uses the record, then has inexact compare it with
 * the current layout and sizes. The outcome is a selection in overlay pixels, a notice, or
 * nothing; no state is kept between calls.
 */
#include "app/cli_server_tools/repeat_area.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/cli_server/cli_selection.hpp"
#include "shared/image/rect.hpp"

namespace quillex::cli_server_tools {
namespace {

std::optional<Rect> scaled(const Rect& r, std::uint32_t sw, std::uint32_t sh, std::uint32_t tw,
                           std::uint32_t th) {
    auto mapped = cli_server::scale_region_to_image({r.x, r.y, r.width, r.height}, sw, sh, tw, th);
    if (!mapped) return std::nullopt;
    return Rect{mapped->x, mapped->y, mapped->width, mapped->height};
}

// Why a stored record cannot be reused exactly, or nothing when it can.
std::optional<i18n::TextId> inexact(const RepeatAreaInputs& in,
                                    const std::optional<LastRegion>& stored) {
    if (!stored) return kTextNoAreaYet;
    if (!stored->source) return kTextAreaLayoutUnknown;
    const RegionSource& source = *stored->source;
    if (!in.layout || !same_layout(source.layout, *in.layout)) return kTextAreaNoLongerFits;
    if (!image::fits_image(stored->area, in.desktop_width, in.desktop_height))
        return kTextAreaNoLongerFits;
    std::vector<Rect> bounds;
    for (const RegionDisplay& d : source.layout.displays) bounds.push_back(d.bounds);
    if (!covers_area(stored->area, bounds)) return kTextAreaNoLongerFits;
    if (source.image_width != in.image_width || source.image_height != in.image_height)
        return kTextAreaNoLongerFits;
    if (!image::fits_image(source.image_rect, source.image_width, source.image_height))
        return kTextAreaNoLongerFits;
    // The drawn rectangle must map to the stored area to the pixel: {10, 5, 30, 20} on 100 × 50
    // gives {20, 10, 60, 40} on 200 × 100, so a stored width of 61 is turned down.
    const auto again = scaled(source.image_rect, source.image_width, source.image_height,
                              in.desktop_width, in.desktop_height);
    if (!again || *again != stored->area) return kTextAreaNoLongerFits;
    return std::nullopt;
}

}  // namespace

bool covers_area(const Rect& area, std::span<const Rect> displays) {
    const std::uint32_t left = area.x;
    const std::uint32_t right = area.x + area.width;
    const std::uint32_t top = area.y;
    const std::uint32_t bottom = area.y + area.height;
    const auto clamp = [&](std::uint32_t v) { return std::clamp(v, left, std::max(left, right)); };
    // Display edges, pulled into the area's range, cut it into vertical strips. No display begins
    // or ends inside a strip, so each one either spans it fully or does not count.
    std::vector<std::uint32_t> edges{left, right};
    for (const Rect& d : displays) {
        edges.push_back(clamp(d.x));
        edges.push_back(clamp(d.x + d.width));
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // Left and right coincide: an area without width has nothing to cover.
    if (edges.size() < 2) return true;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const std::uint32_t a = edges[i];
        const std::uint32_t b = edges[i + 1];
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
        for (const Rect& d : displays)
            if (d.x <= a && d.x + d.width >= b) ranges.emplace_back(d.y, d.y + d.height);
        std::sort(ranges.begin(), ranges.end());
        // Walks down the strip through the ranges sorted by top. For area {90, 90, 20, 20} on
        // displays {0, 0, 200, 100} and {0, 100, 100, 100}, the strip from 100 to 110 has only the
        // first, so reach stops at 100, short of 110.
        std::uint32_t reach = top;
        for (const auto& [start, end] : ranges) {
            if (reach >= bottom || start > reach) break;
            reach = std::max(reach, end);
        }
        if (reach < bottom) return false;
    }
    return true;
}

bool repeat_area_reads_record(const RepeatAreaInputs& inputs) {
    return (inputs.mode == capture::CaptureAction::region && inputs.remember_region) ||
           inputs.mode == capture::CaptureAction::repeat_area;
}

RepeatAreaChoice decide_repeat_area(const RepeatAreaInputs& inputs,
                                    const std::optional<LastRegion>& stored) {
    RepeatAreaChoice choice;
    if (!repeat_area_reads_record(inputs)) return choice;
    const std::optional<i18n::TextId> notice = inexact(inputs, stored);
    if (inputs.mode == capture::CaptureAction::repeat_area) {
        // No notice means inexact found both a record and its source, so the dereferences here and
        // below hold.
        if (notice)
            choice.repeat_notice = notice;
        else
            choice.repeat_selection = stored->source->image_rect;
        return choice;
    }
    // A region capture gets no notice. Only a record without a source falls back to scaling, from
    // desktop to overlay; any other mismatch leaves nothing selected.
    if (!notice)
        choice.remembered_selection = stored->source->image_rect;
    else if (stored && !stored->source)
        choice.remembered_selection =
            scaled(stored->area, inputs.desktop_width, inputs.desktop_height, inputs.image_width,
                   inputs.image_height);
    return choice;
}

}  // namespace quillex::cli_server_tools
