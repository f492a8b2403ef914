/*
 * Defines how the capture records map to JSON keys, for reading and writing alike. Each function
 * builds its description once, on first use, and returns a reference that stays valid from then
 * on.
 */
#include "app/capture/capture_geometry.hpp"

namespace quillex::capture {

// `closed()` makes unknown keys an error: a size with an added "depth" is refused, where the other
// two records ignore extras.
const json::Record<PixelSize>& json_record(json::For<PixelSize>) {
    static const auto record = json::Record<PixelSize>("PixelSize")
                                   .field("width", &PixelSize::width)
                                   .field("height", &PixelSize::height)
                                   .closed();
    return record;
}

const json::Record<Region>& json_record(json::For<Region>) {
    static const auto record = json::Record<Region>("Region")
                                   .field("x", &Region::x)
                                   .field("y", &Region::y)
                                   .field("width", &Region::width)
                                   .field("height", &Region::height);
    return record;
}

const json::Record<Draft>& json_record(json::For<Draft>) {
    static const auto record = json::Record<Draft>("Draft")
                                   .field("selection", &Draft::selection)
                                   .field("annotations", &Draft::annotations)
                                   .field("cursorOn", &Draft::cursor_on);
    return record;
}

}  // namespace quillex::capture
