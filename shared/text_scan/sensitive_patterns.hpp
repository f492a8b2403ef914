// What the sensitive-data detection searches recognised text with: the
// categories and spans it reports, the normalisation of searched and
// literal text, the word-boundary rule of its validations, and its thirteen
// fixed patterns, each compiled once on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/text_scan/regex.hpp"

namespace quillex::text_scan {

// The codes order proposals: a lower code wins an overlap.
enum class SensitiveCategory : std::uint8_t {
    secret = 0,
    email = 1,
    iban = 2,
    ip = 3,
    card = 4,
    phone = 5,
    face = 6,
    literal = 7,
};

// "secret", "email", "iban", "ip", "card", "phone", "face", "literal".
std::string_view category_name(SensitiveCategory category);
std::optional<SensitiveCategory> category_from_name(std::string_view name);

// One finding: a half-open byte range on character boundaries of the
// searched UTF-8 text.
struct SensitiveSpan {
    SensitiveCategory category = SensitiveCategory::secret;
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const SensitiveSpan&, const SensitiveSpan&) = default;
};

// Full-width ASCII forms become ASCII, the hyphens, dashes and the minus
// sign become "-", every White_Space character becomes a space. The
// character count never changes.
std::string normalize_scan_text(std::string_view text);

// Alphabetic, a number of category Nd, Nl or No, or "_".
bool is_scan_word_character(char32_t cp);

// True when neither the character before `start` nor the one at `end` is a
// word character; the text's ends count as bounded.
bool has_word_boundaries(std::string_view text, std::size_t start, std::size_t end);

// `text` without White_Space at its start, at its end, or at both.
std::string_view trim_white_start(std::string_view text);
std::string_view trim_white_end(std::string_view text);
inline std::string_view trim_white(std::string_view text) {
    return trim_white_end(trim_white_start(text));
}

// The patterns, compiled on first access; a pattern that does not compile
// stops the program with "valid detection pattern".
enum class PatternId {
    iban_start,
    ipv6_spaced,
    phone_label,
    private_key_header,
    known_token,
    secret_assignment,
    version_label,
    reference_label,
    ipv4_candidate,
    ipv6_candidate,
    uuid_value,
    email_address,
    phone_candidate,
};
const Regex& sensitive_pattern(PatternId id);
// The pattern's source text, for tests and diagnostics.
std::string_view sensitive_pattern_text(PatternId id);

}  // namespace quillex::text_scan
