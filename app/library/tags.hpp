// What a library tag is and when two tags or search words are the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::library {

inline constexpr std::size_t kMaxTagChars = 40;
inline constexpr std::size_t kMaxTags = 20;

struct NormalizedTag {
    enum class Kind { tag, empty, too_long };
    Kind kind = Kind::empty;
    std::string tag;  // set for Kind::tag
};

// Drops commas and control characters, collapses white space to single
// spaces; more than 40 characters is too long.
NormalizedTag normalize_tag(std::string_view text);

// The cleaned tags in input order without empty ones and fold duplicates;
// nothing when one is too long or more than 20 remain.
std::optional<std::vector<std::string>> normalize_tag_list(const std::vector<std::string>& tags);

// Full lower case, U+0307 dropped, white space collapsed: the comparison
// form of tags, app names and filters.
std::string search_fold(std::string_view text);

}  // namespace quillex::library
