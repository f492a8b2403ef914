// Saved background looks ("presets") as the settings hold them: the records,
// their readers and writer, the validity test, and the lenient reading of the
// settings key `backgroundPresets`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::image_editor {

inline constexpr std::size_t kMaxPresets = 12;
// 2^53 - 1: a revision at or above it is not kept.
inline constexpr std::uint64_t kRevisionLimit = 9007199254740991ULL;

// `kind` and `ratio` are kept as read; the validity test refuses other texts.
struct Look {
    std::string kind = "none";
    std::uint8_t gradient = 0;
    std::string color = "#27324a";
    std::optional<std::string> image;
    std::uint16_t padding = 64;
    std::uint16_t inset = 0;
    std::uint16_t radius = 12;
    std::uint8_t shadow = 32;
    std::string ratio = "free";
    bool balance = true;
    bool border = false;
    friend bool operator==(const Look&, const Look&) = default;
};

struct Preset {
    std::string id;
    std::string name;
    Look look;
    friend bool operator==(const Preset&, const Preset&) = default;
};

struct BackgroundPresets {
    std::vector<Preset> items;
    std::optional<std::string> auto_apply;
    std::uint64_t revision = 0;
    friend bool operator==(const BackgroundPresets&, const BackgroundPresets&) = default;
};

// Missing keys take the default look's values.
std::expected<Look, std::string> deserialize_look(const json::Value& value);
// `id`, `name` and `look` are required.
std::expected<Preset, std::string> deserialize_background_preset(const json::Value& value);

// The record a save sends: missing `items` is empty, `autoApply` none and
// `revision` 0; a malformed preset is an error.
std::expected<BackgroundPresets, std::string> deserialize_background_presets(
    const json::Value& value);

bool background_preset_is_valid(const Preset& preset);

// The look's picture rules: "#" and six hexadecimal digits; a preset asset
// "preset-asset:<1-64 of A-Z a-z 0-9 - _>.png"; an inline PNG data URL of at
// most 700,000 characters whose payload is base64 with at most two "=".
bool is_hex_color(std::string_view color);
bool is_asset_reference(std::string_view image);
bool is_png_data_url(std::string_view image);

// The settings key: never fails. Unreadable, invalid or repeated presets are
// dropped, at most 12 are kept, and `autoApply` must name a kept one.
BackgroundPresets background_presets_from_settings_value(const json::Value* value);

// Written with their keys in the settings file's order; a save answers the
// same bytes.
const json::Record<Look>& json_record(json::For<Look>);
const json::Record<Preset>& json_record(json::For<Preset>);
const json::Record<BackgroundPresets>& json_record(json::For<BackgroundPresets>);

void write_background_presets(json::Writer& out, const BackgroundPresets& presets);

}  // namespace quillex::image_editor
