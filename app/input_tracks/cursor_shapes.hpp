// The cursor's shapes beside the pointer track: every new shape is saved
// once as pointer-shapes/cursor-<id>.png (the id a SHA-256 of the outlined
// pixels and the hot spot), and a shapeAt line is written whenever the
// shown shape changes or the cursor goes hidden.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/input_tracks/track_files.hpp"
#include "quillex/platform/clock.hpp"

namespace quillex::input_tracks {

inline constexpr std::string_view kShapesFolder = "pointer-shapes";
inline constexpr std::uint32_t kMaxShapeSide = 512;
inline constexpr std::size_t kMaxShapeFiles = 128;

// The cursor as the desktop shows it now.
struct CursorImage {
    std::uint64_t handle = 0;  // the same for the same cursor until it changes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;         // straight alpha, rows top-down
    std::vector<std::uint8_t> invert_mask;  // non-zero where the cursor inverts the screen
    double hot_x = 0;
    double hot_y = 0;
    double scale = 1.0;
};

// What one look at the cursor found.
struct CursorHidden {};
struct CursorUnreadable {};
using CursorReading = std::variant<CursorHidden, CursorUnreadable, CursorImage>;

// Inverting pixels become opaque white, and transparent pixels beside them
// opaque #191919, so the shape shows on any background.
std::vector<std::uint8_t> outline_cursor_pixels(const CursorImage& cursor);

// Lowercase hexadecimal SHA-256 of the outlined pixels, the width and
// height (u32 little-endian), the hot spot and the scale (f64 little-endian).
std::string cursor_shape_id(const std::vector<std::uint8_t>& outlined, const CursorImage& cursor);

using pointer_track::CursorShape;

// The shapeAt line of a shape, or of no shape.
std::string shape_line(std::uint64_t ms, const std::optional<CursorShape>& shape);

// One segment's shape state. Shapes seen again within 500 ms come from the
// cache; known images are never written again.
class CursorShapeSampler {
  public:
    explicit CursorShapeSampler(std::filesystem::path shapes_folder);

    // The line to write for this sample at `ms` into the segment, or none
    // when nothing changed.
    std::optional<std::string> sample(std::uint64_t ms, platform::MonotonicTime now,
                                      const CursorReading& reading);

  private:
    struct Entry {
        CursorShape shape;
        platform::MonotonicTime captured{};
    };
    enum class State { unset, hidden, showing };

    std::optional<CursorShape> save(const CursorImage& cursor);
    std::optional<std::string> written(std::uint64_t ms, std::optional<CursorShape> shape);

    std::filesystem::path folder_;
    State state_ = State::unset;
    std::uint64_t handle_ = 0;
    platform::MonotonicTime since_{};
    std::unordered_map<std::uint64_t, Entry> cache_;
    // Nothing written yet, or the last written id (none: no shape).
    std::optional<std::optional<std::string>> last_written_;
};

}  // namespace quillex::input_tracks
