// Saved background presets, read from the app's settings without the app.
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "quillex/platform/files.hpp"
#include "shared/image/base64.hpp"
#include "shared/image_edit/background.hpp"
#include "shared/image_edit/text_detail.hpp"

namespace quillex::image_edit {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t max_settings_bytes = 4'194'304;
constexpr std::uint64_t max_asset_bytes = 2'097'152;
// Counts the characters of the whole text, prefix included, not the decoded bytes. It bounds
// pictures written into the settings, not those loaded from the asset folder.
constexpr std::size_t max_inline_picture = 700'000;
constexpr std::string_view png_data_url_prefix = "data:image/png;base64,";
constexpr std::string_view asset_prefix = "preset-asset:";

// The fallback is for a missing or non-numeric value; a number out of range is moved to the
// nearest bound instead. With high 512, 600 gives 512, -3 gives 0 and 12.5 gives 13. Clamping
// comes before the cast because converting a negative or too large double to an unsigned integer
// is undefined.
std::uint32_t rounded_within(const json::Value* value, double high, std::uint32_t fallback) {
    if (value == nullptr || !value->is_number()) return fallback;
    return static_cast<std::uint32_t>(std::clamp(std::round(value->as_double()), 0.0, high));
}

// "preset-asset:" + 1..64 of [A-Za-z0-9_-] + ".png": a file directly inside
// the asset folder, never a path.
std::optional<std::string> asset_stem(std::string_view text) {
    if (!text.starts_with(asset_prefix) || !text.ends_with(".png")) return std::nullopt;
    // The subtraction cannot wrap: the prefix ends in a colon, which ".png" lacks, so the two
    // cannot overlap and the text has at least 13 + 4 characters. "preset-asset:ab_1.png" has 21,
    // leaving the 4 of "ab_1".
    const std::string_view stem =
        text.substr(asset_prefix.size(), text.size() - asset_prefix.size() - 4);
    if (stem.empty() || stem.size() > 64) return std::nullopt;
    // Without dots or slashes in the stem, the file name built from it cannot leave the asset
    // folder.
    const bool plain = std::all_of(stem.begin(), stem.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
    if (!plain) return std::nullopt;
    return std::string(stem);
}

// Gives the picture as a PNG data URL whether it was inline or in a file. Whatever cannot be used
// yields nullopt rather than an error, so a preset still loads without its picture.
std::optional<std::string> look_picture(const json::Value* value, const fs::path& folder) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const std::string& text = value->as_string();
    if (text.size() < 13) return std::nullopt;
    // An inline picture over the limit falls through to asset_stem, which refuses it for lacking
    // the asset prefix.
    if (text.size() >= png_data_url_prefix.size() && text.size() <= max_inline_picture &&
        text.starts_with(png_data_url_prefix))
        return text;
    const auto stem = asset_stem(text);
    if (!stem) return std::nullopt;
    auto bytes =
        platform::read_file(folder / "background-presets" / (*stem + ".png"), max_asset_bytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    // Base64 turns 3 bytes into 4 characters, so a file of the full 2,097,152 bytes gives about
    // 2.8 million characters, well above max_inline_picture.
    return std::string(png_data_url_prefix) + image::base64_encode({data, bytes->size()});
}

}  // namespace

// The result is a view into the caller's bytes, which must outlive it.
std::string_view skip_utf8_bom(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return bytes;
}

// IDs must match exactly, case included, once both sides are trimmed; the first match wins. The
// returned pointer refers into `items` and lasts no longer than they do. A blank query would match
// a blank id, so callers rule that out first.
const json::Value* find_preset_by_id(const json::Array& items, std::string_view query) {
    const std::string_view wanted = detail::trim_white_space(query);
    for (const json::Value& item : items) {
        const json::Value* id = item.find("id");
        if (id != nullptr && id->is_string() && detail::trim_white_space(id->as_string()) == wanted)
            return &item;
    }
    return nullptr;
}

const json::Value* find_preset_by_name(const json::Value* found, const json::Array& items,
                                       std::string_view query) {
    // A match by ID passes straight through, so an ID beats a name even when the named preset
    // comes earlier in the list.
    if (found != nullptr) return found;
    const std::string_view wanted = detail::trim_white_space(query);
    for (const json::Value& item : items) {
        const json::Value* name = item.find("name");
        if (name != nullptr && name->is_string() &&
            detail::equal_ignoring_ascii_case(detail::trim_white_space(name->as_string()), wanted))
            return &item;
    }
    return nullptr;
}

// Touches the disk only when the look is an object; the overload below does the rest without any
// file access.
BackgroundSpec background_spec_from_look(const json::Value& look, const fs::path& folder) {
    if (!look.is_object()) return default_background_spec();
    return background_spec_from_look(look, look_picture(look.find("image"), folder));
}

// Never fails: each setting is judged alone, and one bad value does not affect the others.
BackgroundSpec background_spec_from_look(const json::Value& look,
                                         std::optional<std::string> picture) {
    BackgroundSpec spec = default_background_spec();
    if (!look.is_object()) return spec;
    spec.image = std::move(picture);
    if (const json::Value* kind = look.find("kind"); kind != nullptr && kind->is_string()) {
        const std::string& k = kind->as_string();
        // An unknown kind, or "image" without a usable picture, leaves the default kind in place.
        if (k == "auto")
            spec.kind = BackgroundKind::auto_;
        else if (k == "solid")
            spec.kind = BackgroundKind::solid;
        else if (k == "gradient")
            spec.kind = BackgroundKind::gradient;
        else if (k == "image" && spec.image)
            spec.kind = BackgroundKind::image;
    }
    // The numeric settings take their fallback from the call, replacing whatever the default spec
    // held, whereas colour, ratio, balance and border keep the default when unusable.
    spec.gradient = rounded_within(look.find("gradient"), 5, 0);
    if (const json::Value* c = look.find("color");
        c != nullptr && c->is_string() && is_hex_colour(c->as_string()))
        spec.color = c->as_string();
    spec.padding = rounded_within(look.find("padding"), 512, 64);
    spec.inset = rounded_within(look.find("inset"), 128, 0);
    spec.radius = rounded_within(look.find("radius"), 256, 12);
    spec.shadow = rounded_within(look.find("shadow"), 100, 32);
    if (const json::Value* r = look.find("ratio"); r != nullptr && r->is_string()) {
        const std::string& ratio = r->as_string();
        if (ratio == "1:1")
            spec.ratio = BackgroundRatio::square;
        else if (ratio == "16:9")
            spec.ratio = BackgroundRatio::wide;
        else if (ratio == "4:5")
            spec.ratio = BackgroundRatio::portrait;
        else if (ratio == "9:16")
            spec.ratio = BackgroundRatio::tall;
        else if (ratio == "og")
            spec.ratio = BackgroundRatio::og;
    }
    if (const json::Value* b = look.find("balance"); b != nullptr && b->is_bool())
        spec.balance = b->as_bool();
    if (const json::Value* b = look.find("border"); b != nullptr && b->is_bool())
        spec.border = b->as_bool();
    return spec;
}

// `folder` holds both settings.json and the background-presets directory. Failing to find the
// preset is an error; faults inside its look are not.
std::expected<BackgroundSpec, std::string> load_background_preset(const fs::path& folder,
                                                                  std::string_view query) {
    const std::string_view wanted = detail::trim_white_space(query);
    if (wanted.empty())
        return std::unexpected(std::string("Provide a background preset ID or name."));
    const fs::path path = folder / "settings.json";
    const std::string shown = path.string();
    auto bytes = platform::read_file(path, max_settings_bytes);
    if (!bytes) {
        const int code = bytes.error().code;
        if (code == ENOENT || code == ENOTDIR)
            return std::unexpected(fmt::format(
                "Could not find saved presets at {}. Save a background preset in Quillex first.",
                shown));
        // The 4 MiB in the message is written out by hand and must change together with
        // max_settings_bytes.
        if (code == EFBIG)
            return std::unexpected(fmt::format("Settings file {} exceeds the 4 MiB limit.", shown));
        // Code 0 means the read failed without a system error, so there is no system text worth
        // showing.
        if (code == EISDIR || code == 0)
            return std::unexpected(
                fmt::format("Could not read saved presets from {}: not a regular file.", shown));
        return std::unexpected(
            fmt::format("Could not read saved presets from {}: {}", shown, bytes.error().text()));
    }
    auto settings = json::parse(skip_utf8_bom(*bytes));
    if (!settings)
        return std::unexpected(
            fmt::format("Could not parse settings.json: {}", settings.error().to_string()));
    const json::Value* presets = settings->find("backgroundPresets");
    const json::Value* items = presets != nullptr ? presets->find("items") : nullptr;
    // An empty array gets past this check and ends in the "was not found" message below.
    if (items == nullptr || !items->is_array())
        return std::unexpected(std::string("No saved background presets found."));
    // `found` points into `settings`, which must stay alive until the spec is built.
    const json::Value* found = find_preset_by_name(find_preset_by_id(items->as_array(), wanted),
                                                   items->as_array(), wanted);
    if (found == nullptr)
        return std::unexpected(fmt::format("Background preset '{}' was not found.", wanted));
    const json::Value* look = found->find("look");
    // A preset without a look passes a null value, which is not an object and so gives the default
    // background.
    return background_spec_from_look(look != nullptr ? *look : json::Value(), folder);
}

}  // namespace quillex::image_edit
