// Small operations that other subsystems rely on: recording profile names,
// the quick access card's anchor, and shortcut change detection.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/i18n/i18n.hpp"

namespace quillex::shell {

inline constexpr i18n::TextId kProfileNameInvalid = 113;
inline constexpr i18n::TextId kProfileNameTaken = 114;

// The trimmed name, or the text id of why it is refused. `renaming` is the
// position of the profile being renamed, which may keep its own name.
std::expected<std::string, i18n::TextId> validate_profile_name(
    std::span<const std::string> existing, std::string_view name,
    std::optional<std::size_t> renaming);

using ShortcutMap = std::map<std::string, std::vector<std::string>, std::less<>>;
// Same actions with the same accelerators in the same order.
bool shortcut_map_equal(const ShortcutMap& a, const ShortcutMap& b);

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace quillex::shell
