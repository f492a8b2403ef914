/*
 * Parses a profile edit from JSON, checks it and applies it to the list of recording profiles.
 * Both JSON forms, object and array, are reduced to the same pair of field pointers, from which
 * one builder makes the typed edit. Applying then checks names and options before it touches the
 * list. The command at the end ties this to the settings store: it edits a copy under the write
 * lock, has it written, and replaces the current settings only after the write succeeded.
 */
#include "app/settings/recording_profiles.hpp"

#include <array>
#include <cmath>
#include <mutex>

#include "shared/json/value_readers.hpp"
#include "shared/text/name_rules.hpp"
#include "shared/text/text.hpp"

namespace quillex::settings {
// The profiles keep the recording options of the encoding module.
using namespace encoding;

namespace {

namespace values = json::values;
using json::Value;

// An action's index here also selects its entry in the two tables below and its case in
// build_edit, so all four have to keep the same order.
constexpr std::array<std::string_view, 4> kActions = {"save", "rename", "delete", "setQuick"};
constexpr std::array<std::string_view, 4> kVariantNames = {
    "struct variant ProfileEdit::Save with 2 elements",
    "struct variant ProfileEdit::Rename with 2 elements",
    "struct variant ProfileEdit::Delete with 1 element",
    "struct variant ProfileEdit::SetQuick with 1 element"};
// Fields after the action in the array form; the action itself is not counted.
constexpr std::array<std::size_t, 4> kFieldCounts = {2, 2, 1, 1};

// The variant's fields, by key (object form) or by position after the
// action (array form); nullptr for a field that was not given.
struct EditFields {
    // Both pointers refer into the parsed value, which has to outlive this struct.
    const Value* name = nullptr;
    const Value* second = nullptr;  // `options` or `replacement`
};

Result<std::string> required_text(const Value* v, std::string_view key) {
    if (!v) return std::unexpected(json::missing_field(key));
    return values::read_text(*v);
}

// Fields are checked in declaration order, so an edit lacking both name and options reports the
// name.
Result<ProfileEdit> build_edit(std::size_t action, const EditFields& f) {
    switch (action) {
        case 0: {
            auto name = required_text(f.name, "name");
            if (!name) return std::unexpected(name.error());
            if (!f.second) return std::unexpected(json::missing_field("options"));
            // This reader also accepts enumerations by index, which recording_options_from_value
            // refuses.
            auto options = recording_options_from_buffered_value(*f.second);
            if (!options) return std::unexpected(options.error());
            return ProfileSave{std::move(*name), std::move(*options)};
        }
        case 1: {
            auto name = required_text(f.name, "name");
            if (!name) return std::unexpected(name.error());
            auto replacement = required_text(f.second, "replacement");
            if (!replacement) return std::unexpected(replacement.error());
            return ProfileRename{std::move(*name), std::move(*replacement)};
        }
        case 2: {
            auto name = required_text(f.name, "name");
            if (!name) return std::unexpected(name.error());
            return ProfileDelete{std::move(*name)};
        }
        default: {
            // An absent name and a null one both give an edit that clears the quick profile. Only
            // the object form can leave it out; the array form must hold an explicit null.
            if (!f.name) return ProfileSetQuick{};
            auto name = values::read_optional_text(*f.name);
            if (!name) return std::unexpected(name.error());
            return ProfileSetQuick{std::move(*name)};
        }
    }
}

Result<std::size_t> read_action(const Value& v) {
    if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a string"));
    for (std::size_t i = 0; i < kActions.size(); ++i)
        if (kActions[i] == v.as_string()) return i;
    return std::unexpected(json::unknown_variant(v.as_string(), kActions));
}

// Needed besides the size check in profile_setup_complete: an infinite width would pass `>= 2`,
// and x and y are compared with nothing else.
bool finite_region(const Region& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
           std::isfinite(r.height);
}

template <class Pred>
std::optional<std::size_t> find_profile(const Profiles& profiles, Pred pred) {
    for (std::size_t i = 0; i < profiles.items.size(); ++i)
        if (pred(profiles.items[i])) return i;
    return std::nullopt;
}

std::optional<std::size_t> find_named(const Profiles& profiles, std::string_view name) {
    // The comparison is exact, with no trimming and no case folding, so " Demo" does not find
    // "Demo".
    return find_profile(profiles, [&](const Profile& p) { return p.name == name; });
}

}  // namespace

Result<ProfileEdit> profile_edit_from_value(const Value& v) {
    if (v.is_array()) {
        const json::Array& a = v.as_array();
        if (a.empty())
            return std::unexpected(json::invalid_length(0, "internally tagged enum ProfileEdit"));
        auto action = read_action(a[0]);
        if (!action) return std::unexpected(action.error());
        // Cannot wrap, as the empty array was refused above.
        const std::size_t given = a.size() - 1;
        // Too few and too many fields give different texts: ["delete"] is told what the variant
        // needs, ["delete","a","b"] that it has 2 where fewer are expected.
        if (given < kFieldCounts[*action])
            return std::unexpected(json::invalid_length(given, kVariantNames[*action]));
        if (given > kFieldCounts[*action])
            return std::unexpected(json::invalid_length(given, "fewer elements in array"));
        EditFields f;
        // Each action has at least one field, so after the count checks a[1] exists.
        f.name = &a[1];
        if (given > 1) f.second = &a[2];
        return build_edit(*action, f);
    }
    if (!v.is_object())
        return std::unexpected(json::invalid_type(v, "internally tagged enum ProfileEdit"));
    const Value* tag = v.find("action");
    if (!tag) return std::unexpected(json::missing_field("action"));
    auto action = read_action(*tag);
    if (!action) return std::unexpected(action.error());
    EditFields f;
    f.name = v.find("name");
    // `second` stays null for delete and setQuick; stray keys in the object are ignored.
    if (*action == 0) f.second = v.find("options");
    if (*action == 1) f.second = v.find("replacement");
    return build_edit(*action, f);
}

std::expected<std::string, i18n::TextId> count_chars_limit(std::span<const Profile> profiles,
                                                           std::string_view candidate,
                                                           std::optional<std::size_t> skip) {
    // Trimming comes first, so outer spaces count neither towards the length nor in the
    // comparison. The limit is in Unicode scalars, not bytes: 80 two-byte letters, 160 bytes,
    // still fit.
    const std::string_view name = text::trim_white_space(candidate);
    if (name.empty() || text::scalar_count(name) > 80 || text::has_hidden_name_character(name))
        return std::unexpected(kProfileNameInvalid);
    // An empty `skip` is unequal to every index, so all profiles are compared; a rename passes its
    // own index to leave itself out.
    for (std::size_t i = 0; i < profiles.size(); ++i)
        if (i != skip && profiles[i].name == name) return std::unexpected(kProfileNameTaken);
    return std::string(name);
}

bool profile_setup_complete(const RecordingOptions& o) {
    if (!o.destination) return false;
    // A window recording must be video and carry neither region nor monitor.
    if (o.area_kind == AreaKind::window) return o.mode == "video" && !o.region && !o.monitor_id;
    // Without a region the monitor is optional; with one it is required, and each side must be at
    // least 2.
    if (o.mode == "video")
        return !o.region || (o.monitor_id && finite_region(*o.region) && o.region->width >= 2 &&
                             o.region->height >= 2);
    if (o.mode == "audio") {
        if (o.region) return false;
        // When `audio_sources` is present it decides alone: with nothing switched on there, the
        // setup is incomplete even if `audio_device` is set.
        if (o.audio_sources)
            return o.audio_sources->system_audio || o.audio_sources->microphone ||
                   o.audio_sources->input_device.has_value();
        return o.audio_device.has_value();
    }
    return false;
}

// In each branch every check comes before the first change, which is what leaves `profiles` as it
// was on failure.
std::expected<void, i18n::TextId> apply_profile_edit(Profiles& profiles, const ProfileEdit& edit) {
    if (const auto* save = std::get_if<ProfileSave>(&edit)) {
        auto name = count_chars_limit(profiles.items, save->name, std::nullopt);
        if (!name) return std::unexpected(name.error());
        if (!profile_setup_complete(save->options)) return std::unexpected(kProfileSetupIncomplete);
        profiles.items.push_back({std::move(*name), save->options});
        return {};
    }
    if (const auto* rename = std::get_if<ProfileRename>(&edit)) {
        auto at = find_named(profiles, rename->name);
        if (!at) return std::unexpected(kProfileNotFound);
        auto name = count_chars_limit(profiles.items, rename->replacement, *at);
        if (!name) return std::unexpected(name.error());
        // The quick profile refers to its profile by name, so it has to follow the rename. It
        // copies the new name before the next line moves it away.
        if (profiles.quick_profile == rename->name) profiles.quick_profile = *name;
        profiles.items[*at].name = std::move(*name);
        return {};
    }
    if (const auto* remove = std::get_if<ProfileDelete>(&edit)) {
        auto at = find_named(profiles, remove->name);
        if (!at) return std::unexpected(kProfileNotFound);
        profiles.items.erase(profiles.items.begin() + static_cast<std::ptrdiff_t>(*at));
        // Otherwise the quick profile would name an entry that no longer exists.
        if (profiles.quick_profile == remove->name) profiles.quick_profile.reset();
        return {};
    }
    const auto& quick = std::get<ProfileSetQuick>(edit);
    if (quick.name && !find_named(profiles, *quick.name)) return std::unexpected(kProfileNotFound);
    profiles.quick_profile = quick.name;
    return {};
}

Result<encoding::Profiles> edit_recording_profiles(settings::SettingsStore& store,
                                                   const SettingsWriter& write_settings,
                                                   std::string_view language,
                                                   const ProfileEdit& edit) {
    // Held from the snapshot to the replace, so that another writer taking this lock cannot store
    // settings in between that this copy would then overwrite.
    std::lock_guard write_lock(store.write_lock());
    settings::Settings copy = store.snapshot();
    // A refused edit returns here, before anything is written.
    if (auto applied = apply_profile_edit(copy.recording_profiles, edit); !applied)
        return std::unexpected(std::string(i18n::native_text(language, applied.error())));
    if (auto written = write_settings(copy); !written) return std::unexpected(written.error());
    // Taken before `copy` is moved into the store.
    encoding::Profiles profiles = copy.recording_profiles;
    store.replace(std::move(copy));
    return profiles;
}

}  // namespace quillex::settings
