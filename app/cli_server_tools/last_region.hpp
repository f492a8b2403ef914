// The last area the user selected in a region capture, kept in
// `last-region.json` in the data folder: read by the remembered and repeated
// area and by command-line screenshots of the last region, written by the
// capture overlay's reports.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/capture_geometry.hpp"
#include "app/capture/desktop_snapshot.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_server_tools {

using capture::Rect;

inline constexpr std::string_view kLastRegionFile = "last-region.json";
inline constexpr std::string_view kLastRegionTemp = "last-region.tmp";

struct RegionDisplay {
    std::uint32_t id = 0;
    float scale = 1.0f;
    Rect bounds;  // desktop pixels
    friend bool operator==(const RegionDisplay&, const RegionDisplay&) = default;
};

// The display layout of the capture an area came from.
struct RegionLayout {
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
    double coordinate_scale = 1.0;
    std::vector<RegionDisplay> displays;
};

// Same layout: equal scales (the display scales as floats), origins and
// displays in list order. NaN scales never match.
bool same_layout(const RegionLayout& a, const RegionLayout& b);

// The layout of a desktop grab: its monitors with their scale factors,
// which must be given one per monitor.
RegionLayout region_layout(const capture::DesktopLayout& layout, std::span<const double> scales);

struct RegionSource {
    RegionLayout layout;
    std::uint32_t image_width = 0;
    std::uint32_t image_height = 0;
    Rect image_rect;  // as drawn, overlay image pixels
};

struct LastRegion {
    Rect area;  // desktop pixels
    std::optional<RegionSource> source;
};

// A rectangle given as {x, y, width, height} or [x, y, width, height].
std::optional<Rect> rect_from_value(const json::Value& value);

// The readers of the file's text: nothing for text that is not one JSON
// value of the right shape, or that names a key twice.
std::optional<Rect> parse_last_region_area(std::string_view text);
std::optional<LastRegion> parse_last_region_record(std::string_view text);
// The indented form the file holds.
std::string serialize_last_region(const LastRegion& record);

// The same, on `last-region.json` in `data_folder`. A file that cannot be
// read is nothing.
std::optional<Rect> read_last_region(const std::filesystem::path& data_folder);
std::optional<LastRegion> read_last_region_record(const std::filesystem::path& data_folder);
// Replaces the file whole through `last-region.tmp`; the system's text on
// failure, the old file left as it was.
std::expected<void, std::string> write_last_region(const std::filesystem::path& data_folder,
                                                   const LastRegion& record);
std::expected<void, std::string> write_last_region_area(const std::filesystem::path& data_folder,
                                                        const Rect& area);

}  // namespace quillex::cli_server_tools
