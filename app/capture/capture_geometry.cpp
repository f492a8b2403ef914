#include "app/capture/capture_geometry.hpp"

namespace quillex::capture {

const json::Record<Rect>& json_record(json::For<Rect>) {
    static const auto record = json::Record<Rect>("Rect")
                                   .field("x", &Rect::x)
                                   .field("y", &Rect::y)
                                   .field("width", &Rect::width)
                                   .field("height", &Rect::height);
    return record;
}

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

bool rect_fits_image(const Rect& rect, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t room_x = rect.x > width ? 0 : width - rect.x;
    const std::uint32_t room_y = rect.y > height ? 0 : height - rect.y;
    return rect.width > 0 && rect.height > 0 && rect.width <= room_x && rect.height <= room_y;
}

}  // namespace quillex::capture
