/*
 * Checks recording profile names and compares shortcut maps. A name is split into code points with
 * their byte offsets, trimmed and measured by code point, and then cut out of the original bytes
 * by those offsets.
 */
#include "app/shell/shared_ops.hpp"

#include <algorithm>
#include <cmath>

#include "shared/text/text.hpp"

namespace quillex::shell {
namespace {

// Unicode white space, as a trim of user text expects (ASCII and the common
// wide spaces).
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes text already checked to be valid UTF-8.
std::vector<std::pair<char32_t, std::size_t>> code_points(std::string_view s) {
    std::vector<std::pair<char32_t, std::size_t>> out;  // code point, byte offset
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        // The lead byte gives the length and the top bits of the value. For "ş" (C5 9F) n is 2,
        // 0xC5 & 0x1F is 5, and (5 << 6) | 0x1F makes U+015F.
        const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.emplace_back(cp, i);
        i += n;
    }
    return out;
}

}  // namespace

std::expected<std::string, i18n::TextId> validate_profile_name(
    std::span<const std::string> existing, std::string_view name,
    std::optional<std::size_t> renaming) {
    // Must come before code_points, which trusts the lead bytes.
    if (!is_valid_utf8(name)) return std::unexpected(kProfileNameInvalid);
    const auto points = code_points(name);
    std::size_t first = 0, last = points.size();
    while (first < last && is_space(points[first].first)) ++first;
    while (last > first && is_space(points[last - 1].first)) --last;
    // The limit counts code points after trimming, not bytes. A blank or empty name ends with
    // first == last.
    if (first == last || last - first > 80) return std::unexpected(kProfileNameInvalid);
    for (std::size_t i = first; i < last; ++i) {
        const char32_t c = points[i].first;
        if (c < 32 || (c >= 127 && c <= 159)) return std::unexpected(kProfileNameInvalid);
    }
    const std::size_t begin = points[first].second;
    // With nothing trimmed at the end there is no following code point, so the name's own size is
    // the end.
    const std::size_t end = last < points.size() ? points[last].second : name.size();
    std::string trimmed(name.substr(begin, end - begin));
    for (std::size_t i = 0; i < existing.size(); ++i) {
        if (renaming && *renaming == i) continue;
        if (existing[i] == trimmed) return std::unexpected(kProfileNameTaken);
    }
    return trimmed;
}

bool is_valid_utf8(std::string_view s) { return text::is_valid_utf8(s); }

bool shortcut_map_equal(const ShortcutMap& a, const ShortcutMap& b) {
    if (a.size() != b.size()) return false;
    // With equal sizes, finding each action of `a` in `b` proves the key sets equal, so `b` needs
    // no walk of its own.
    for (const auto& [action, accelerators] : a) {
        auto other = b.find(action);
        if (other == b.end() || other->second != accelerators) return false;
    }
    return true;
}

}  // namespace quillex::shell
