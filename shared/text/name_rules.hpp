// The characters a name may not hold when a file or a user gives it (an
// upload destination, a recording profile, a background preset): marks
// that nobody sees can make one name look like another in every list.
#pragma once

#include <string_view>

namespace quillex::text {

// The invisible marks that turn the direction text is shown in: U+061C,
// U+200E, U+200F, U+202A..U+202E and U+2066..U+2069.
bool is_bidi_control(char32_t cp);

// A control character (general category Cc) or a direction mark.
bool has_hidden_name_character(std::string_view text);

}  // namespace quillex::text
