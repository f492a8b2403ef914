// Editing the recording profiles: one edit at a time, checked (name rules
// and whether the options describe a recording that can start), applied to
// a copy of the settings, written to settings.json and only then made
// current.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/encoding/recording_options.hpp"
#include "app/settings/settings.hpp"
#include "app/settings/settings_store.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::settings {

struct ProfileSave {
    std::string name;
    encoding::RecordingOptions options;
};
struct ProfileRename {
    std::string name;
    std::string replacement;
};
struct ProfileDelete {
    std::string name;
};
struct ProfileSetQuick {
    std::optional<std::string> name;
};
using ProfileEdit = std::variant<ProfileSave, ProfileRename, ProfileDelete, ProfileSetQuick>;

// The texts an edit fails with.
inline constexpr i18n::TextId kProfileNotFound = 112;
inline constexpr i18n::TextId kProfileNameInvalid = 113;
inline constexpr i18n::TextId kProfileNameTaken = 114;
inline constexpr i18n::TextId kProfileSetupIncomplete = 115;

// The `edit` argument: an object tagged by `action`, or an array of the
// action and the variant's fields.
Result<ProfileEdit> profile_edit_from_value(const json::Value& value);

// The trimmed name, or 113 (empty, over 80 characters, control
// characters) or 114 (another profile than the one at `skip` has it).
std::expected<std::string, i18n::TextId> count_chars_limit(
    std::span<const encoding::Profile> profiles, std::string_view candidate,
    std::optional<std::size_t> skip);

// Whether the options describe a recording that a profile may keep.
bool profile_setup_complete(const encoding::RecordingOptions& options);

// Applies `edit` to `profiles`; on failure `profiles` is unchanged.
std::expected<void, i18n::TextId> apply_profile_edit(encoding::Profiles& profiles,
                                                     const ProfileEdit& edit);

// The command body: under the store's write lock, applies the edit to a copy
// of the settings, writes them with `write_settings` (its error text is the
// command's) and then makes the copy current. Returns the new profiles.
// Failures of the edit are the native texts in `language`.
using SettingsWriter = std::function<std::expected<void, std::string>(const settings::Settings&)>;
Result<encoding::Profiles> edit_recording_profiles(settings::SettingsStore& store,
                                                   const SettingsWriter& write_settings,
                                                   std::string_view language,
                                                   const ProfileEdit& edit);

}  // namespace quillex::settings
