// Background preset pictures as files of their own: the asset folder, the
// reading of one asset, the move of inline PNG data URLs into content-named
// files, and the checks of a whole preset list that a save must pass.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/image_editor/background_presets.hpp"

namespace quillex::image_editor {

inline constexpr std::string_view kPresetAssetFolder = "background-presets";
inline constexpr std::uint64_t kMaxPresetAssetBytes = 2'097'152;
inline constexpr std::string_view kInvalidPresets = "Invalid background presets";
inline constexpr std::string_view kInvalidPresetImage = "Invalid background preset image";
inline constexpr std::string_view kInvalidPresetAsset = "Invalid background preset asset";
inline constexpr std::string_view kPresetsChanged = "Background presets changed in another window";

// The asset's path for a name of 5 to 68 bytes that ends in ".png" and is
// made of A-Z, a-z, 0-9, "-" and "_" before it; nothing otherwise.
std::optional<std::filesystem::path> preset_asset_path(const std::filesystem::path& data_folder,
                                                       std::string_view file_name);
// A regular file (no link, no folder) of 1 to 2,097,152 bytes; nothing on
// any failure.
std::optional<std::vector<std::uint8_t>> read_background_preset_asset(
    const std::filesystem::path& data_folder, std::string_view file_name);

enum class StoreMode { strict, tolerant };
// Moves every PNG data URL of a preset of kind "image" into an asset file
// named by its content and puts the reference in its place; whether any
// picture changed. Strict: the first bad picture or file error ends it;
// tolerant: such pictures stay as they are.
std::expected<bool, std::string> store_preset_images(const std::filesystem::path& data_folder,
                                                     std::vector<Preset>& presets, StoreMode mode);
// True when some preset of kind "image" still holds an inline picture.
bool has_inline_preset_images(const std::vector<Preset>& presets);

// The checks of a save: the caller is the editor or the capture overlay,
// at most 12 valid presets with distinct ids, `autoApply` naming one.
bool background_presets_acceptable(const BackgroundPresets& presets, std::string_view window_label);

}  // namespace quillex::image_editor
