// The colour picker: a screen pixel as text in four forms, the short list
// of colours picked last, the overlay's pick report and the command-line
// picks (direct, or through the overlay).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/capture_session.hpp"

namespace quillex::capture {

inline constexpr std::string_view kInvalidColourCopy = "Invalid colour copy request";
inline constexpr std::string_view kColourPickerInactive = "Colour picker is no longer active";
inline constexpr std::size_t kMaxPickedColours = 8;

using settings::ColourFormat;

// round(v x 10^n) / 10^n with n decimals, trailing zeros and point removed.
std::string format_trimmed(double value, unsigned decimals);
std::string format_colour(PickedColour colour, ColourFormat format);
// {"hex", "hsl", "oklch", "rgb": [r, g, b], "rgbCss"}.
json::Value colour_all_formats(PickedColour colour);

// One of "#rrggbb", "rgb(a b c)", "hsl(a b c)", "oklch(a b c)".
bool colour_text_acceptable(std::string_view value);

// The list in picked-colours.json, newest first; empty for a missing or
// damaged file.
std::vector<PickedColour> read_picked_colours(const std::filesystem::path& data_folder);
// The file's text: indented two spaces, no line end at the end.
std::string picked_colours_text(std::span<const PickedColour> colours);
std::expected<void, std::string> write_picked_colours(const std::filesystem::path& data_folder,
                                                      std::span<const PickedColour> colours);

// The pick that comes with a colour reported by the overlay.
struct Pick {
    std::string capture_id;
    std::vector<std::uint8_t> rgb;  // exactly three
};
const json::Record<Pick>& json_record(json::For<Pick>);

// `copy_picked_colour`.
std::expected<void, std::string> copy_picked_colour(CaptureSystem& system, std::string_view caller,
                                                    std::string_view value,
                                                    const std::optional<Pick>& pick);
// `get_picked_colours`: [[r, g, b], ...], most recent first.
std::vector<std::vector<std::uint8_t>> get_picked_colours(CaptureFolders& folders);

// A failed command-line pick: its message and its kind.
using CliFailure = CaptureError;

struct SampledPixel {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    PickedColour colour;
};
// The waiting command-line pick, taken out of its slot (null when none).
std::shared_ptr<std::promise<PickReply>> take_pending_colour_pick(CaptureSystem& system);
// Whether a command-line pick waits; it stays in its slot.
bool colour_pick_waiting(CaptureSystem& system);

// A direct pick: the pixel at `at` (snapshot pixels) or under `pointer`
// (desktop pixels), recorded, and its text copied when asked.
std::expected<SampledPixel, CliFailure> sample_picked_colour_job(
    CaptureSystem& system, std::optional<std::pair<std::uint32_t, std::uint32_t>> at,
    std::optional<std::pair<double, double>> pointer, bool clipboard, ColourFormat format);

// Answers a waiting command-line pick when its "pickColour" session ends
// without a colour.
void settle_pending_colour_pick(CaptureSystem& system, const FinishOutcome& outcome);

// When the finished capture was a colour pick, the waiting command-line
// pick gets the colour; otherwise, or with no one waiting, it is dropped.
void handle_pick_colour_action(CaptureSystem& system, CaptureAction action, PickedColour colour);

}  // namespace quillex::capture
