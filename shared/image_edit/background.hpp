// Background frames: a screenshot on a gradient, solid, automatic or picture
// canvas with padding, an inset frame, a drop shadow, rounded corners, an
// optional 1-pixel border and an optional aspect ratio; the `--background`
// grammar; and saved presets read from the app's settings.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shared/image/image.hpp"
#include "shared/json/json.hpp"

namespace quillex::image_edit {

enum class BackgroundKind : std::uint8_t {
    none = 0,
    gradient = 1,
    solid = 2,
    auto_ = 3,
    image = 4
};
enum class BackgroundRatio : std::uint8_t {
    free = 0,
    square = 1,
    wide = 2,      // 16:9
    portrait = 3,  // 4:5
    tall = 4,      // 9:16
    og = 5         // 191:100
};

inline constexpr std::string_view default_background_colour = "#27324a";

struct BackgroundSpec {
    BackgroundKind kind = BackgroundKind::none;
    std::uint32_t gradient = 0;
    std::string color{default_background_colour};
    std::optional<std::string> image;  // a PNG data URL
    std::uint32_t padding = 64;
    std::uint32_t inset = 0;
    std::uint32_t radius = 12;
    std::uint32_t shadow = 32;
    BackgroundRatio ratio = BackgroundRatio::free;
    bool balance = true;
    bool border = false;
    friend bool operator==(const BackgroundSpec&, const BackgroundSpec&) = default;
};

inline BackgroundSpec default_background_spec() { return {}; }

bool is_hex_colour(std::string_view text);
// Black for anything that is not a valid colour.
std::array<std::uint8_t, 3> parse_hex_colour(std::string_view text);

// Changes the kind (and the gradient index or the colour) from a
// `--background` text; the spec is left as it was on failure.
std::expected<void, std::string> parse_background_spec(std::string_view text, BackgroundSpec& spec);

std::expected<image::Image, std::string> render_background_frame(image::Image image,
                                                                 const BackgroundSpec& spec);

// The colour of an `auto` background: the most common colour bin of the
// screenshot, sampled at most 32 pixels on the longer side.
std::array<std::uint8_t, 3> auto_background_colour(const image::Image& image);

// A saved preset by ID (exact) or name (ASCII case ignored), both trimmed,
// from settings.json in `data_folder`.
std::expected<BackgroundSpec, std::string> load_background_preset(
    const std::filesystem::path& data_folder, std::string_view query);
// Never fails: wrong types and ranges fall back to defaults and limits.
BackgroundSpec background_spec_from_look(const json::Value& look,
                                         const std::filesystem::path& data_folder);
// The same with the picture already chosen by the caller (none: no picture,
// so `kind` image reads as none).
BackgroundSpec background_spec_from_look(const json::Value& look,
                                         std::optional<std::string> picture);

// `found` when set, else the first preset object whose trimmed `name` equals
// the trimmed query with ASCII letters compared without case.
const json::Value* find_preset_by_name(const json::Value* found, const json::Array& items,
                                       std::string_view query);
const json::Value* find_preset_by_id(const json::Array& items, std::string_view query);
std::string_view skip_utf8_bom(std::string_view bytes);

}  // namespace quillex::image_edit
