// Composing one output frame: redactions, the plate, the zoomed and
// rounded recording, the cursor, click rings and the key badge.
#pragma once

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/studio/badges.hpp"
#include "app/studio/cursor.hpp"
#include "app/studio/plate.hpp"
#include "app/studio/project.hpp"
#include "app/studio/zoom.hpp"
#include "shared/image/image.hpp"
#include "shared/image/rect.hpp"

namespace quillex::studio {

// What the compositor reads of one export's plan.
struct ComposeInput {
    StudioProject project;
    std::uint32_t source_width = 0, source_height = 0;
    std::optional<image::ImageRect> crop;
    CanvasLayout layout;
    PointerMapping mapping;
    std::vector<PointerSample> moves;
    std::vector<Click> clicks;
    std::optional<CursorTrack> cursor;
    std::vector<KeyEvent> keys;
};

inline constexpr std::string_view kExportFailed = "studio_export_failed";

// `fast` draws only what each region needs (the plate where content is
// not opaque, the coverage near the edge and corners, plain rows copied);
// `general` works out every pixel in full, and gives the same frames.
enum class ComposePath { fast, general };

class FrameCompositor {
  public:
    // `font` may be null (no key badges).
    FrameCompositor(std::shared_ptr<const ComposeInput> input,
                    std::shared_ptr<const image_edit::Font> font,
                    ComposePath path = ComposePath::fast);

    // Composes the frame of time t into `out` (resized to the output size).
    std::expected<void, std::string> compose_frame(const image::Image& source, double t,
                                                   image::Image& out);

  private:
    std::shared_ptr<const ComposeInput> in_;
    std::shared_ptr<const image_edit::Font> font_;
    ComposePath path_;
    ZoomCurve zoom_;
    std::optional<PointerState> pointer_;
    std::optional<Plate> plate_;
    image::Image working_;
    std::vector<image::Image> levels_;
    BadgeCache badge_;
    image::ImageRect crop_;
    std::array<std::uint8_t, 3> click_colour_;
};

// Blacks out and pixelates the redactions that apply at t, in three passes
// (blackout, pixelate, blackout).
void redact(image::Image& frame, const std::vector<Redaction>& redactions, double t);
bool redaction_applies(const std::vector<Redaction>& redactions, double t);

// One filtered sample from the four pixels around a point, 8-bit weights.
struct SampleEntry {
    std::size_t i0 = 0, i1 = 0;
    std::uint32_t f = 0;
};
std::array<std::uint8_t, 4> sample_bilinear(const std::uint8_t* bytes, const SampleEntry& column,
                                            const SampleEntry& row);

}  // namespace quillex::studio
