/*
 * Moves the pictures of background presets out of inline data URLs into PNG files, reads those
 * files back and checks a preset list before it is accepted. store_preset_images decodes each
 * inline picture, writes it under a name derived from its content and puts a prefixed file name in
 * its place. preset_asset_path decides which names are allowed, for reading and for strict storing
 * alike. No state is kept between calls; what lasts is in the asset folder and the caller's
 * presets.
 */
#include "app/image_editor/preset_assets.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "quillex/platform/files.hpp"
#include "shared/digest/sha256.hpp"
#include "shared/image/base64.hpp"

namespace quillex::image_editor {

namespace {

constexpr std::string_view kAssetPrefix = "preset-asset:";
constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";
constexpr std::array<std::uint8_t, 8> kPngSignature = {137, 80, 78, 71, 13, 10, 26, 10};

// Neither a dot nor a slash is allowed, so a stem built from these characters cannot lead out of
// the asset folder.
bool asset_name_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The first 16 digest bytes give 32 hex digits, 36 characters with ".png", which preset_asset_path
// accepts. Equal pictures get equal names and so share one file.
std::string content_name(std::span<const std::uint8_t> bytes) {
    const digest::Sha256 d = digest::sha256(bytes);
    return digest::hex(std::span(d).first(16)) + ".png";
}

// The asset file for `png`: an existing one of that name is used as it is.
std::expected<std::string, std::string> store_asset(const std::filesystem::path& data_folder,
                                                    std::span<const std::uint8_t> png) {
    const std::filesystem::path folder = data_folder / kPresetAssetFolder;
    if (auto made = platform::create_folders(folder); !made)
        return std::unexpected(made.error().text());
    const std::string name = content_name(png);
    const std::filesystem::path target = folder / name;
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) return name;
    const std::string_view part(reinterpret_cast<const char*>(png.data()), png.size());
    platform::AtomicWrite how;
    how.temp_prefix = ".tmp";
    // With replacing off, a file that appeared after the lstat above makes the move step fail; the
    // second lstat below then takes that file as the result.
    how.replace = false;
    auto written =
        platform::write_file_atomic(target, std::span<const std::string_view>(&part, 1), how);
    if (written) return name;
    // Another save of the same picture may have won the race.
    if (written.error().step == platform::AtomicStep::move && ::lstat(target.c_str(), &info) == 0)
        return name;
    if (written.error().step == platform::AtomicStep::move)
        return std::unexpected("failed to persist temporary file: " + written.error().error.text());
    return std::unexpected(written.error().error.text());
}

}  // namespace

std::optional<std::filesystem::path> preset_asset_path(const std::filesystem::path& data_folder,
                                                       std::string_view file_name) {
    // Five is one character plus ".png", and 68 leaves a stem of at most 64. Only the name is
    // judged; whether the file exists is left to the caller.
    if (file_name.size() < 5 || file_name.size() > 68 || !file_name.ends_with(".png"))
        return std::nullopt;
    const std::string_view stem = file_name.substr(0, file_name.size() - 4);
    if (!std::all_of(stem.begin(), stem.end(), asset_name_char)) return std::nullopt;
    return data_folder / kPresetAssetFolder / std::string(file_name);
}

std::optional<std::vector<std::uint8_t>> read_background_preset_asset(
    const std::filesystem::path& data_folder, std::string_view file_name) {
    const auto path = preset_asset_path(data_folder, file_name);
    if (!path) return std::nullopt;
    struct stat info {};
    // lstat does not follow links, so a link is refused like a folder. Sizes of zero or less are
    // ruled out before the cast, which would turn a negative one into a huge number.
    if (::lstat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        static_cast<std::uint64_t>(info.st_size) > kMaxPresetAssetBytes)
        return std::nullopt;
    // The entry may have changed since the lstat, so links are refused again at the open, and the
    // size limit is passed again to the read.
    auto opened = platform::open_regular_file(*path, O_NOFOLLOW);
    if (!opened) return std::nullopt;
    auto bytes = platform::read_all(opened->fd.get(), kMaxPresetAssetBytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// Looks at the prefix only, without decoding: a picture that a non-strict store left in place
// still counts.
bool has_inline_preset_images(const std::vector<Preset>& presets) {
    return std::any_of(presets.begin(), presets.end(), [](const Preset& p) {
        return p.look.kind == "image" && p.look.image && p.look.image->starts_with(kDataUrlPrefix);
    });
}

// Strict mode stops at the first bad picture or failed write, with earlier presets already
// rewritten in `presets`; otherwise such a preset is left as it was. The bool tells whether any
// entry was rewritten, so a second run over converted presets gives false.
std::expected<bool, std::string> store_preset_images(const std::filesystem::path& data_folder,
                                                     std::vector<Preset>& presets, StoreMode mode) {
    const bool strict = mode == StoreMode::strict;
    bool changed = false;
    for (Preset& preset : presets) {
        std::optional<std::string>& image = preset.look.image;
        if (preset.look.kind != "image" || !image) continue;
        if (image->starts_with(kAssetPrefix)) {
            // Checks the form of the name, not that the file is there.
            if (strict && !preset_asset_path(data_folder, image->substr(kAssetPrefix.size())))
                return std::unexpected(std::string(kInvalidPresetAsset));
            continue;
        }
        std::optional<std::vector<std::uint8_t>> png;
        if (image->starts_with(kDataUrlPrefix)) {
            auto decoded =
                image::base64_decode(std::string_view(*image).substr(kDataUrlPrefix.size()));
            // The length is tested first because std::equal reads eight bytes from the decoded
            // data.
            if (decoded && decoded->size() >= kPngSignature.size() &&
                std::equal(kPngSignature.begin(), kPngSignature.end(), decoded->begin()))
                png = std::move(*decoded);
        }
        if (!png) {
            if (strict) return std::unexpected(std::string(kInvalidPresetImage));
            continue;
        }
        auto name = store_asset(data_folder, *png);
        if (!name) {
            if (strict) return std::unexpected(name.error());
            continue;
        }
        // `image` refers into the preset, so this changes the caller's entry, and only after the
        // file is stored.
        image = std::string(kAssetPrefix) + *name;
        changed = true;
    }
    return changed;
}

bool background_presets_acceptable(const BackgroundPresets& presets,
                                   std::string_view window_label) {
    if (window_label != "image-editor" && window_label != "capture") return false;
    if (presets.items.size() > kMaxPresets) return false;
    for (std::size_t i = 0; i < presets.items.size(); ++i) {
        if (!background_preset_is_valid(presets.items[i])) return false;
        // Each id is compared with the earlier ones only, which finds every duplicate pair once;
        // the kMaxPresets check above bounds the work.
        for (std::size_t j = 0; j < i; ++j)
            if (presets.items[j].id == presets.items[i].id) return false;
    }
    if (!presets.auto_apply) return true;
    // The preset to apply has to be in the list, so an empty list with `auto_apply` set is
    // refused.
    return std::any_of(presets.items.begin(), presets.items.end(),
                       [&](const Preset& p) { return p.id == *presets.auto_apply; });
}

}  // namespace quillex::image_editor
