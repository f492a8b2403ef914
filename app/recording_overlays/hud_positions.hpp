// recording-controls.json: the places the user dragged the recording
// controls to, one per monitor layout, most recent first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::recording_overlays {

inline constexpr std::string_view kHudPositionsFile = "recording-controls.json";
inline constexpr std::size_t kMaxHudPositions = 16;

struct SavedPosition {
    std::string layout;  // the monitor layout key
    std::int32_t x = 0;  // the window's top-left corner, desktop pixels
    std::int32_t y = 0;
    friend bool operator==(const SavedPosition&, const SavedPosition&) = default;
};

// The list of the file's text; none when it is not readable: a repeated
// key, a position without layout, x or y, a number outside i32 or with a
// fraction, trailing text. Both records may also be arrays in field order.
std::optional<std::vector<SavedPosition>> read_hud_positions(std::string_view text);

// {"layouts": [...]}, indented by two spaces, no final line break.
std::string write_hud_positions(const std::vector<SavedPosition>& positions);

// `position` first, no other entry of its layout, at most 16 entries.
std::vector<SavedPosition> remember_hud_position(std::vector<SavedPosition> positions,
                                                 SavedPosition position);

// The first saved position of `layout`.
std::optional<SavedPosition> saved_position_for(const std::vector<SavedPosition>& positions,
                                                std::string_view layout);

// The file in `data_folder`; none when it is missing or unreadable.
std::optional<std::vector<SavedPosition>> load_hud_positions(
    const std::filesystem::path& data_folder);
// Remembers the position in the file, written whole through a temporary
// file; the error text when that fails.
std::optional<std::string> save_hud_position(const std::filesystem::path& data_folder,
                                             SavedPosition position);

}  // namespace quillex::recording_overlays
