// A recording's pointer track in the form the renderer uses, the cursor's
// smoothed position over time and where its picture goes on the canvas.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/studio/project.hpp"
#include "app/studio/zoom.hpp"
#include "shared/image/image.hpp"

namespace quillex::studio {

struct TrackClick {
    double t = 0, x = 0, y = 0;
    std::uint8_t button = 0;
    std::uint8_t pressed = 0;
};

struct CursorImage {
    image::Image pixels;
    double hot_x = 0, hot_y = 0;
    double scale = 1;
};

struct CursorTrack {
    // (milliseconds, shape id), in track order.
    std::vector<std::pair<std::uint64_t, std::string>> shape_at;
    std::map<std::string, CursorImage, std::less<>> shapes;
};

struct PointerRenderData {
    std::vector<PointerSample> moves;
    std::vector<TrackClick> clicks;
    // Only when the cursor was kept out of the video and can be redrawn.
    std::optional<CursorTrack> cursor;
};

// The built-in arrow used where no recorded shape applies (24 x 30).
CursorImage default_arrow();

// pointer.json of a recording data folder, through a small process-wide
// cache; none when there is no readable track.
std::shared_ptr<const PointerRenderData> load_pointer_render_data(
    const std::filesystem::path& data_folder);

// The cursor's position and opacity over time.
class PointerState {
  public:
    PointerState(std::vector<PointerSample> moves, std::vector<Click> clicks,
                 const CursorSettings& settings);
    struct At {
        double x = 0, y = 0;
        double opacity = 1;
    };
    std::optional<At> cursor_at(double t) const;

  private:
    struct Spring {
        double x, vx, y, vy;
    };
    std::vector<PointerSample> moves_;
    std::vector<Click> clicks_;
    CursorSettings settings_;
    std::vector<Spring> springs_;
};

struct CursorPlacement {
    const CursorImage* image = nullptr;
    double draw_scale = 1;
    double opacity = 1;
    double left = 0, top = 0;
};

// Nothing when the track has no shape for t, no position, or the pointer
// lies outside the crop region.
std::optional<CursorPlacement> place_cursor(const CursorTrack& track, const PointerState& state,
                                            const PointerMapping& mapping, double cursor_size,
                                            double t);

// Paints the cursor over one output pixel whose canvas centre is (X, Y)
// with content coverage c > 0.
void paint_cursor_pixel(std::uint8_t* pixel, const CursorPlacement& cursor, double X, double Y,
                        double c);
// Whether paint_cursor_pixel can change a pixel of the row whose canvas
// centre is at Y.
bool cursor_covers_row(const CursorPlacement& cursor, double Y);

}  // namespace quillex::studio
