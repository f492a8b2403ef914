// Fitting a selection drawn in the capture overlay to one display: snapping
// to whole pixels, the size limits, and a place for the controls panel that
// covers neither the selection nor the screen edge.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace quillex::shell {

struct FRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const FRect&, const FRect&) = default;
};

struct MonitorGeometry {
    FRect bounds;
    FRect work_area;
    double ui_scale = 1.0;
};

struct PanelPlacement {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PanelPlacement&, const PanelPlacement&) = default;
};

struct SelectionFit {
    FRect selection;  // snapped, desktop pixels
    FRect local;      // the same, relative to its display
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    PanelPlacement controls;
};

// A selection failure maps to native text 24, a controls failure to 25.
enum class FitFailure { selection, controls };

inline constexpr std::uint32_t kMinSelectionSide = 24;
inline constexpr std::uint32_t kMaxSelectionSide = 16'383;
inline constexpr std::uint64_t kMaxSelectionPixels = 64'000'000;

std::expected<SelectionFit, FitFailure> rect_to_monitor_pixels(
    const FRect& selection, std::span<const MonitorGeometry> monitors);
std::expected<SelectionFit, FitFailure> fit_scrolling_selection(
    const FRect& selection, std::span<const MonitorGeometry> monitors);
std::optional<PanelPlacement> controls_panel_position(const FRect& selection,
                                                      const MonitorGeometry& monitor);

}  // namespace quillex::shell
