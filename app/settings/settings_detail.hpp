// Names shared by the settings reader and writers.
#pragma once

#include <array>
#include <string_view>

namespace quillex::settings::detail {

// The size in each array type must match its list: one name too many fails to compile, while one
// too few leaves an empty string_view at the end, which would then compare equal to an empty
// string.
inline constexpr std::array<std::string_view, 3> kAppearances = {"dark", "light", "system"};
inline constexpr std::array<std::string_view, 4> kColourFormats = {"rgb", "hsl", "oklch", "hex"};
inline constexpr std::array<std::string_view, 3> kQuickAccessShows = {"always", "never",
                                                                      "automatic"};
inline constexpr std::array<std::string_view, 4> kCorners = {"topLeft", "topRight", "bottomLeft",
                                                             "bottomRight"};
// Adding a name means raising the 3 as well.
inline constexpr std::array<std::string_view, 3> kEscapeActions = {"copy", "save", "discard"};
inline constexpr std::array<std::string_view, 2> kDockModes = {"fixed", "followSelection"};

}  // namespace quillex::settings::detail
