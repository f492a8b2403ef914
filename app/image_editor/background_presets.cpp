/*
 * Reads background presets from JSON in two ways, tests them and writes them back. The strict
 * readers turn malformed input into an error text and pass it up from the look through the preset
 * to the list; they check JSON types and integer widths, not the limits of a valid look. The
 * lenient reader runs the same preset reader on the settings, then the validity test, and leaves
 * out what fails either. The record tables give the writer its key names and order.
 */
#include "app/image_editor/background_presets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "shared/json/value_readers.hpp"
#include "shared/text/name_rules.hpp"
#include "shared/text/text.hpp"

namespace quillex::image_editor {
namespace {

namespace values = json::values;
template <class T>
using Result = values::Result<T>;

constexpr std::array<std::string_view, 5> kKinds = {"none", "gradient", "solid", "auto", "image"};
constexpr std::array<std::string_view, 6> kRatios = {"free", "1:1", "16:9", "4:5", "9:16", "og"};
constexpr std::string_view kAssetPrefix = "preset-asset:";
constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";

auto read_u8 = [](const json::Value& v) { return values::read_unsigned<std::uint8_t>(v, "u8"); };
auto read_u16 = [](const json::Value& v) { return values::read_unsigned<std::uint16_t>(v, "u16"); };

template <std::size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), text) != names.end();
}

}  // namespace

// The length test comes first, so c[0] exists even for an empty text. The digits go through
// unsigned char because std::isxdigit is undefined for the negative values plain char can hold.
bool is_hex_color(std::string_view c) {
    return c.size() == 7 && c[0] == '#' &&
           std::all_of(c.begin() + 1, c.end(),
                       [](unsigned char ch) { return std::isxdigit(ch) != 0; });
}

bool is_asset_reference(std::string_view image) {
    if (!image.starts_with(kAssetPrefix) || !image.ends_with(".png")) return false;
    // The subtraction cannot wrap: the prefix ends in a colon, which ".png" does not contain, so
    // the two cannot overlap and the text has at least 13 + 4 characters.
    // "preset-asset:a-b_C9.png" has 23, which leaves the 6 of "a-b_C9".
    const std::string_view name =
        image.substr(kAssetPrefix.size(), image.size() - kAssetPrefix.size() - 4);
    return !name.empty() && name.size() <= 64 &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) {
               return std::isalnum(c) != 0 || c == '-' || c == '_';
           });
}

bool is_png_data_url(std::string_view image) {
    if (image.size() < kDataUrlPrefix.size() || image.size() > 700000 ||
        !image.starts_with(kDataUrlPrefix))
        return false;
    std::string_view payload = image.substr(kDataUrlPrefix.size());
    // Counts the "=" from the end: "QQ==" gives 2 and leaves "QQ", while "QQ===" gives 3 and is
    // refused.
    std::size_t padding = 0;
    while (padding < payload.size() && payload[payload.size() - 1 - padding] == '=') ++padding;
    // Equality means no data character is left, which covers both a bare prefix (0 of 0) and "=="
    // (2 of 2).
    if (padding > 2 || padding == payload.size()) return false;
    payload.remove_suffix(padding);
    return std::all_of(payload.begin(), payload.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '+' || c == '/';
    });
}

std::expected<Look, std::string> deserialize_look(const json::Value& value) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct Look"));
    Look look;
    std::string error;
    values::read_present(value, "kind", look.kind, values::read_text, error);
    values::read_present(value, "gradient", look.gradient, read_u8, error);
    values::read_present(value, "color", look.color, values::read_text, error);
    values::read_present(value, "image", look.image, values::read_optional_text, error);
    // The field's width is the only bound here: a padding of 600 fits u16 and is read, and
    // background_preset_is_valid refuses it later as above 512.
    values::read_present(value, "padding", look.padding, read_u16, error);
    values::read_present(value, "inset", look.inset, read_u16, error);
    values::read_present(value, "radius", look.radius, read_u16, error);
    values::read_present(value, "shadow", look.shadow, read_u8, error);
    values::read_present(value, "ratio", look.ratio, values::read_text, error);
    values::read_present(value, "balance", look.balance, values::read_flag, error);
    values::read_present(value, "border", look.border, values::read_flag, error);
    if (!error.empty()) return std::unexpected(error);
    return look;
}

std::expected<Preset, std::string> deserialize_background_preset(const json::Value& value) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct Preset"));
    // Absence is tested apart from reading, since read_present leaves the field as it was for a
    // missing key. The loop order decides the report: with neither id nor name present, id is
    // named.
    for (std::string_view key : {"id", "name", "look"})
        if (!value.find(key)) return std::unexpected(json::missing_field(key));
    Preset preset;
    std::string error;
    values::read_present(value, "id", preset.id, values::read_text, error);
    values::read_present(value, "name", preset.name, values::read_text, error);
    values::read_present(value, "look", preset.look, deserialize_look, error);
    if (!error.empty()) return std::unexpected(error);
    return preset;
}

std::expected<BackgroundPresets, std::string> deserialize_background_presets(
    const json::Value& value) {
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "struct BackgroundPresets"));
    BackgroundPresets presets;
    // Only a missing list is an empty one; a null is a list of the wrong type.
    if (const json::Value* items = value.find("items")) {
        if (!items->is_array()) return std::unexpected(json::invalid_type(*items, "a sequence"));
        for (const json::Value& element : items->as_array()) {
            // The first malformed element fails the whole list. Validity, the number of presets
            // and repeated ids are not looked at here.
            auto preset = deserialize_background_preset(element);
            if (!preset) return std::unexpected(preset.error());
            presets.items.push_back(std::move(*preset));
        }
    }
    std::string error;
    values::read_present(value, "autoApply", presets.auto_apply, values::read_optional_text, error);
    values::read_present(
        value, "revision", presets.revision,
        [](const json::Value& v) { return values::read_unsigned<std::uint64_t>(v, "u64"); }, error);
    if (!error.empty()) return std::unexpected(error);
    return presets;
}

bool background_preset_is_valid(const Preset& preset) {
    const Look& look = preset.look;
    // Lengths are in Unicode scalars, not bytes: sixty two-byte letters make a name of 120 bytes
    // that still passes.
    const std::size_t id_length = quillex::text::scalar_count(preset.id);
    if (id_length < 1 || id_length > 64) return false;
    if (quillex::text::scalar_count(preset.name) > 60 || quillex::text::is_blank(preset.name) ||
        quillex::text::has_hidden_name_character(preset.name))
        return false;
    if (!one_of(look.kind, kKinds) || !one_of(look.ratio, kRatios)) return false;
    if (look.gradient > 5 || look.padding > 512 || look.inset > 128 || look.radius > 256 ||
        look.shadow > 100)
        return false;
    if (!is_hex_color(look.color)) return false;
    // An image is present exactly when the kind is "image": a solid look carrying one is refused,
    // and so is an image look without one.
    if (!look.image) return look.kind != "image";
    return look.kind == "image" &&
           (is_asset_reference(*look.image) || is_png_data_url(*look.image));
}

BackgroundPresets background_presets_from_settings_value(const json::Value* value) {
    BackgroundPresets presets;
    if (!value || !value->is_object()) return presets;
    if (const json::Value* items = value->find("items"); items && items->is_array()) {
        for (const json::Value& element : items->as_array()) {
            // Tested before the element is read, so nothing after the twelfth kept preset is
            // looked at; dropped elements do not count towards the twelve.
            if (presets.items.size() == kMaxPresets) break;
            auto preset = deserialize_background_preset(element);
            if (!preset || !background_preset_is_valid(*preset)) continue;
            // Compared with kept presets only, so the first valid holder of an id wins and an
            // invalid one before it does not block the id.
            const bool repeated =
                std::any_of(presets.items.begin(), presets.items.end(),
                            [&](const Preset& kept) { return kept.id == preset->id; });
            if (!repeated) presets.items.push_back(std::move(*preset));
        }
    }
    // Comes after the list because the id is looked up among the kept presets: with twenty valid
    // ones, "p15" is past the cap and leaves auto_apply unset.
    if (const json::Value* auto_apply = value->find("autoApply");
        auto_apply && auto_apply->is_string()) {
        const std::string& id = auto_apply->as_string();
        if (std::any_of(presets.items.begin(), presets.items.end(),
                        [&](const Preset& p) { return p.id == id; }))
            presets.auto_apply = id;
    }
    // The kind test precedes as_u64, so the result is dereferenced only for an unsigned integer;
    // -1 and 1.5 leave the revision at 0, as does a value at the limit.
    if (const json::Value* revision = value->find("revision");
        revision && revision->kind() == json::Kind::unsigned_integer &&
        *revision->as_u64() < kRevisionLimit)
        presets.revision = *revision->as_u64();
    return presets;
}

// Built on the first call and kept for the program's life, so the returned reference stays good.
// The order of the field calls is the order of the written keys; moving one changes the output
// bytes.
const json::Record<Look>& json_record(json::For<Look>) {
    static const auto record = json::Record<Look>("Look")
                                   .field("kind", &Look::kind)
                                   .field("gradient", &Look::gradient)
                                   .field("color", &Look::color)
                                   .field("image", &Look::image)
                                   .field("padding", &Look::padding)
                                   .field("inset", &Look::inset)
                                   .field("radius", &Look::radius)
                                   .field("shadow", &Look::shadow)
                                   .field("ratio", &Look::ratio)
                                   .field("balance", &Look::balance)
                                   .field("border", &Look::border);
    return record;
}

const json::Record<Preset>& json_record(json::For<Preset>) {
    static const auto record = json::Record<Preset>("Preset")
                                   .field("id", &Preset::id)
                                   .field("name", &Preset::name)
                                   .field("look", &Preset::look);
    return record;
}

// The key texts here are the ones both readers look up; changing one side alone would lose the
// value when a saved file is read back.
const json::Record<BackgroundPresets>& json_record(json::For<BackgroundPresets>) {
    static const auto record = json::Record<BackgroundPresets>("BackgroundPresets")
                                   .field("items", &BackgroundPresets::items)
                                   .field("autoApply", &BackgroundPresets::auto_apply)
                                   .field("revision", &BackgroundPresets::revision);
    return record;
}

void write_background_presets(json::Writer& out, const BackgroundPresets& presets) {
    json::write_value(out, presets);
}

}  // namespace quillex::image_editor
