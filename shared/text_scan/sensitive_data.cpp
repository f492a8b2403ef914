/*
 * Scans valid UTF-8 for e-mail and IP addresses, IBANs, card and phone numbers and secrets, and
 * returns them as byte spans with a category. Each step takes broad candidates from a pattern and
 * then applies checks that a pattern expresses badly, such as check digits, number ranges, entropy
 * or the text around the candidate. The steps share one Found, which collects spans and holds the
 * first engine failure. Once a failure is set, later match loops do nothing and the whole result
 * becomes that error. With a literal expression, its matches are reported instead.
 */
#include "shared/text_scan/sensitive_data.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "shared/text/text.hpp"

namespace quillex::text_scan {
namespace {

using text::is_white_space;
using text::next_code_point;

// Length in bytes of the character at `pos`, which callers keep inside the text. It lets a search
// move on without landing in the middle of a character.
std::size_t char_length_at(std::string_view text, std::size_t pos) {
    std::size_t next = pos;
    next_code_point(text, next);
    return next - pos;
}

// The spans found so far and the first search the engine could not finish:
// a text with such a search is never reported as searched and clean.
struct Found {
    std::vector<SensitiveSpan> spans;
    std::optional<std::string> failure;
};

// Every non-overlapping leftmost match from the start of the text; stops
// at the first search that fails.
template <class F>
void for_each_match(const Regex& regex, std::string_view text, Found& out, F&& visit) {
    std::size_t offset = 0;
    // The visitor can set the failure too, through a label or value pattern it tests, so it is
    // checked again before each search.
    while (!out.failure && offset <= text.size()) {
        auto found = regex.search(text, offset);
        if (!found) {
            out.failure = std::move(found.error());
            break;
        }
        if (!*found) break;
        const RegexMatch& m = **found;
        visit(m);
        // An empty match would be found again at the same offset forever, so the search steps over
        // one whole character, or ends when no text is left.
        if (m.end > m.start)
            offset = m.end;
        else if (m.end >= text.size())
            break;
        else
            offset = m.end + char_length_at(text, m.end);
    }
}

// False means either no match or a failed search. Callers may go on with that answer, because the
// recorded failure makes find_sensitive_spans discard every span.
bool pattern_matches(PatternId id, std::string_view text, Found& out) {
    auto found = sensitive_pattern(id).search(text);
    if (!found) {
        // The first failure is kept; a later one does not replace it.
        if (!out.failure) out.failure = std::move(found.error());
        return false;
    }
    return found->has_value();
}

// The pattern sees the text up to `start` and nothing of the candidate, so a "$" in it matches
// right where the candidate begins. `start` comes from a match and is therefore a character
// boundary.
bool before_matches(PatternId id, std::string_view text, std::size_t start, Found& out) {
    return pattern_matches(id, text.substr(0, start), out);
}

std::string compact(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const char32_t cp = next_code_point(text, pos);
        if (!is_white_space(cp)) out.append(text.substr(at, pos - at));
    }
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Accepts exactly four decimal fields from 0 to 255 separated by single dots, with nothing before
// or after them.
bool strict_ipv4(std::string_view s) {
    // Four fields of three digits and three dots make 15 characters.
    if (s.size() > 15) return false;
    int fields = 0;
    std::size_t pos = 0;
    while (true) {
        std::size_t begin = pos;
        while (pos < s.size() && is_digit(s[pos])) ++pos;
        const std::size_t len = pos - begin;
        // An empty field fails here, which covers a leading, doubled or trailing dot. The upper
        // bound also keeps std::stoi below from overflowing.
        if (len < 1 || len > 3) return false;
        // "0" is a field, but "01" is not.
        if (len > 1 && s[begin] == '0') return false;
        if (std::stoi(std::string(s.substr(begin, len))) > 255) return false;
        ++fields;
        if (pos == s.size()) break;
        if (s[pos] != '.') return false;
        ++pos;
    }
    return fields == 4;
}

// RFC 4291 section 2.2 text forms, without zone or prefix.
bool ipv6_form(std::string_view s) {
    if (s.empty()) return false;
    const std::size_t dbl = s.find("::");
    // Searching from one character further on also catches ":::", where the two pairs overlap.
    if (dbl != std::string_view::npos && s.find("::", dbl + 1) != std::string_view::npos)
        return false;
    // Counts the 16-bit groups in one side of the address. An empty side has none, which is what
    // "::" leaves at the start or end.
    auto count_groups = [](std::string_view part, bool allow_v4_tail, int& groups) {
        groups = 0;
        if (part.empty()) return true;
        std::size_t pos = 0;
        while (true) {
            std::size_t colon = part.find(':', pos);
            std::string_view g =
                part.substr(pos, colon == std::string_view::npos ? part.npos : colon - pos);
            if (colon == std::string_view::npos && allow_v4_tail &&
                g.find('.') != std::string_view::npos) {
                if (!strict_ipv4(g)) return false;
                groups += 2;
                return true;
            }
            if (g.empty() || g.size() > 4) return false;
            for (char c : g)
                if (!is_hex(c)) return false;
            ++groups;
            if (colon == std::string_view::npos) return true;
            pos = colon + 1;
        }
    };
    int head = 0, tail = 0;
    if (dbl == std::string_view::npos) {
        return count_groups(s, true, head) && head == 8;
    }
    std::string_view left = s.substr(0, dbl);
    std::string_view right = s.substr(dbl + 2);
    // An IPv4 tail can only end the whole address, so it is not allowed to the left of "::".
    if (!count_groups(left, false, head)) return false;
    if (!count_groups(right, true, tail)) return false;
    // "::" must stand for at least one group, so at most 7 of the 8 may be written out. "fe80::1"
    // has 1 + 1.
    return head + tail <= 7;
}

void step_email(std::string_view text, Found& out) {
    for_each_match(sensitive_pattern(PatternId::email_address), text, out,
                   [&](const RegexMatch& m) {
                       out.spans.push_back({SensitiveCategory::email, m.start, m.end});
                   });
}

void step_ipv4(std::string_view text, Found& out) {
    for_each_match(
        sensitive_pattern(PatternId::ipv4_candidate), text, out, [&](const RegexMatch& m) {
            if (!strict_ipv4(compact(text.substr(m.start, m.end - m.start)))) return;
            // A number introduced as a version is not an address, even when all four fields are in
            // range.
            if (before_matches(PatternId::version_label, text, m.start, out)) return;
            // Four fields cut from a longer dotted number are no address: in "1.2.3.4.5" a digit
            // lies beyond the neighbouring dot. White space around that dot is ignored. A dot that
            // merely ends a sentence has no digit after it and does no harm.
            std::string_view before = trim_white_end(text.substr(0, m.start));
            if (!before.empty() && before.back() == '.') {
                std::string_view rest = trim_white_end(before.substr(0, before.size() - 1));
                if (!rest.empty() && is_digit(rest.back())) return;
            }
            std::string_view after_raw = text.substr(m.end);
            std::string_view after = trim_white_start(after_raw);
            if (!after.empty() && after.front() == '.') {
                std::string_view rest = trim_white_start(after.substr(1));
                if (!rest.empty() && is_digit(rest.front())) return;
            }
            if (!after_raw.empty() && (after_raw.front() == '-' || after_raw.front() == '+'))
                return;
            out.spans.push_back({SensitiveCategory::ip, m.start, m.end});
        });
}

void step_ipv6(std::string_view text, Found& out) {
    for_each_match(sensitive_pattern(PatternId::ipv6_candidate), text, out,
                   [&](const RegexMatch& m) {
                       // Dots that end a sentence are left out of the span: "fe80::1." is checked
                       // and reported as "fe80::1". The word boundary is therefore tested at the
                       // shortened end.
                       std::size_t e2 = m.end;
                       while (e2 > m.start && text[e2 - 1] == '.') --e2;
                       if (!has_word_boundaries(text, m.start, e2)) return;
                       if (!ipv6_form(text.substr(m.start, e2 - m.start))) return;
                       out.spans.push_back({SensitiveCategory::ip, m.start, e2});
                   });
}

void step_ipv6_spaced(std::string_view text, Found& out) {
    for_each_match(sensitive_pattern(PatternId::ipv6_spaced), text, out, [&](const RegexMatch& m) {
        std::string_view match = text.substr(m.start, m.end - m.start);
        // A candidate without a space or newline is left to step_ipv6, which avoids reporting the
        // same address twice.
        if (match.find_first_of(" \n") == std::string_view::npos) return;
        if (!has_word_boundaries(text, m.start, m.end)) return;
        if (!ipv6_form(compact(match))) return;
        out.spans.push_back({SensitiveCategory::ip, m.start, m.end});
    });
}

// The ISO 13616 check: the first four characters move to the end, letters become 10 to 35, and the
// number modulo 97 must be 1. `candidate` must hold at least four characters, all digits or
// upper-case letters.
bool iban_check_digits(std::string_view candidate) {
    std::string moved = std::string(candidate.substr(4)) + std::string(candidate.substr(0, 4));
    unsigned remainder = 0;
    for (char c : moved) {
        if (is_digit(c)) {
            // Taking the remainder at each character keeps the value small, though the whole
            // number would overflow any integer type.
            remainder = (remainder * 10 + static_cast<unsigned>(c - '0')) % 97;
        } else {
            const unsigned value = static_cast<unsigned>(c - 'A') + 10;
            // A letter adds two decimal digits, hence the factor 100: remainder 5 followed by "A"
            // gives 510 % 97 = 25.
            remainder = (remainder * 100 + value) % 97;
        }
    }
    return remainder == 1;
}

// The pattern finds just the start; the end is found by reading on and remembering the last
// position where the check digits held. Text after the number may be read as part of the
// candidate, but it cannot lengthen the span unless the longer form is valid as well.
void step_iban(std::string_view text, Found& out) {
    for_each_match(sensitive_pattern(PatternId::iban_start), text, out, [&](const RegexMatch& m) {
        std::string candidate;
        std::optional<std::size_t> last_valid;
        std::size_t pos = m.start;
        while (pos < text.size()) {
            const char c = text[pos];
            // 34 characters is the longest IBAN; one more letter or digit ends the reading.
            if ((is_digit(c) || is_ascii_letter(c)) && candidate.size() < 34) {
                // Lower case is folded because iban_check_digits computes letter values from 'A'.
                candidate.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
                ++pos;
                // Shorter candidates are not tested. From 15 on, the check runs wherever a word
                // ends, so a number is not cut out of a longer word.
                if (candidate.size() >= 15) {
                    bool ends_word = pos == text.size();
                    if (!ends_word) {
                        std::size_t p = pos;
                        ends_word = !is_scan_word_character(next_code_point(text, p));
                    }
                    if (ends_word && iban_check_digits(candidate)) last_valid = pos;
                }
            } else if ((c == ' ' || c == '\n') && candidate.size() % 4 == 0) {
                // Blanks are skipped only after complete groups of four, as in printed IBANs; a
                // blank elsewhere ends the candidate.
                ++pos;
            } else {
                break;
            }
        }
        if (last_valid) out.spans.push_back({SensitiveCategory::iban, m.start, *last_valid});
    });
}

// Decides whether a candidate is a phone number from its digit groups and the text before it. A
// phone label or an international prefix relaxes the rules; without either, the number must have a
// typical grouping or length and no reference label before it. `digits` and `letters` are the
// caller's counts for `m`.
bool phone_test(std::string_view text, std::size_t start, std::string_view m, int digits,
                int letters, Found& out) {
    const bool label = before_matches(PatternId::phone_label, text, start, out);
    const bool international = m.starts_with("+") || m.starts_with("00");
    std::vector<int> groups;
    for (std::size_t i = 0; i < m.size();) {
        if (!is_digit(m[i])) {
            ++i;
            continue;
        }
        // Each run of digits is one group, whatever separates the runs: "(030) 123-4567" gives 3,
        // 3 and 4.
        std::size_t j = i;
        while (j < m.size() && is_digit(m[j])) ++j;
        groups.push_back(static_cast<int>(j - i));
        i = j;
    }
    const int g = static_cast<int>(groups.size());
    const int g1 = g > 0 ? groups[0] : 0, g2 = g > 1 ? groups[1] : 0, g3 = g > 2 ? groups[2] : 0;
    // Three or more groups count as grouped, and of the two-group forms only 3 and 4 digits, as in
    // "555-0123".
    const bool grouped = g >= 3 || (g == 2 && g1 == 3 && g2 == 4);
    const bool digits_in_range = digits >= 7 && digits <= 15;
    const bool has_dot = m.find('.') != std::string_view::npos;
    char first_digit = 0;
    for (char c : m)
        if (is_digit(c)) {
            first_digit = c;
            break;
        }

    auto final_check = [&] { return !(has_dot && g == 4); };
    auto reference_check = [&]() -> bool {
        if (before_matches(PatternId::reference_label, text, start, out)) return false;
        // A grouped number of 13 to 15 digits fails without a label or prefix, because the
        // ungrouped rule below needs a single group.
        if (grouped && digits <= 12) return final_check();
        // One unbroken run passes with 10 digits, or with 11 when it starts with 0 or 1.
        return g == 1 &&
               (digits == 10 || (digits == 11 && (first_digit == '0' || first_digit == '1')));
    };

    // Three groups with a dash or dot and a short middle one may be a date, so they need stronger
    // evidence.
    if (m.find_first_of("-.") != std::string_view::npos && g == 3 && g2 <= 2) {
        // Year first: "2024-05-17" has groups 4, 2 and 2 and passes only with a label or prefix.
        if (g1 == 4 && g3 <= 2) return letters == 0 && digits_in_range && (label || international);
        if (g1 <= 2) {
            if (letters != 0 || !digits_in_range) return false;
            if (label || international) return true;
            // Year last: "17.05.2024" has groups 2, 2 and 4 and is refused, while "12-34-567" goes
            // on to the reference check.
            if (g3 == 4) return false;
            return reference_check();
        }
    }
    if (letters != 0 || !digits_in_range) return false;
    if (label || international) return final_check();
    return reference_check();
}

// Tells card numbers from phone numbers among the same candidates. The card test comes first and
// returns on success, so one candidate is not reported as both.
void step_phone(std::string_view text, Found& out) {
    for_each_match(sensitive_pattern(PatternId::phone_candidate), text, out,
                   [&](const RegexMatch& r) {
                       if (!has_word_boundaries(text, r.start, r.end)) return;
                       if (before_matches(PatternId::version_label, text, r.start, out)) return;
                       std::string_view m = text.substr(r.start, r.end - r.start);
                       int digits = 0, letters = 0;
                       char first = 0;
                       bool all_same = true;
                       for (char c : m) {
                           if (is_digit(c)) {
                               if (digits == 0) first = c;
                               if (c != first) all_same = false;
                               ++digits;
                           } else if (is_ascii_letter(c)) {
                               ++letters;
                           }
                       }
                       // Placeholders such as "000-0000" are refused. This must come before the
                       // card test, since a row of zeros has a checksum of 0 and would pass.
                       if (digits < 2 || all_same) return;
                       // Letters count towards the length of 13 to 19 because up to two may be
                       // misread digits. Brackets, a plus sign or a dot rule out a card.
                       if (letters <= 2 && digits + letters >= 13 && digits + letters <= 19 &&
                           m.find_first_of("()+.") == std::string_view::npos) {
                           // Luhn checksum, read from the right. 'O' counts as 0 and 'I' or 'l' as
                           // 1; other characters are skipped without shifting which digits are
                           // doubled.
                           int total = 0, counted = 0;
                           for (std::size_t i = m.size(); i-- > 0;) {
                               int value;
                               if (is_digit(m[i]))
                                   value = m[i] - '0';
                               else if (m[i] == 'O')
                                   value = 0;
                               else if (m[i] == 'I' || m[i] == 'l')
                                   value = 1;
                               else
                                   continue;
                               // Every second digit is doubled and reduced to its digit sum: 7
                               // becomes 14, then 14 - 9 = 5.
                               if (counted % 2 == 1) {
                                   value *= 2;
                                   if (value > 9) value -= 9;
                               }
                               total += value;
                               ++counted;
                           }
                           if (total % 10 == 0) {
                               out.spans.push_back({SensitiveCategory::card, r.start, r.end});
                               return;
                           }
                       }
                       if (phone_test(text, r.start, m, digits, letters, out))
                           out.spans.push_back({SensitiveCategory::phone, r.start, r.end});
                   });
}

void step_tokens(std::string_view text, Found& out) {
    // These patterns are specific enough that a match is reported without further checks.
    for (PatternId id : {PatternId::known_token, PatternId::private_key_header})
        for_each_match(sensitive_pattern(id), text, out, [&](const RegexMatch& m) {
            out.spans.push_back({SensitiveCategory::secret, m.start, m.end});
        });
}

// Tells a random-looking secret from an ordinary value by length, characters and entropy. The
// cheap tests run first.
bool secret_value_passes(std::string_view value, Found& out) {
    const std::size_t n = value.size();
    if (n < 16 || n > 512) return false;
    // Limits the value to visible ASCII, which also keeps each character a valid index into the
    // 128 counts below.
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    // UUIDs and plain hexadecimal values are refused, as identifiers and hashes commonly look like
    // that.
    if (pattern_matches(PatternId::uuid_value, value, out)) return false;
    bool all_hex = true;
    for (char c : value) all_hex = all_hex && is_hex(c);
    if (all_hex) return false;
    std::array<unsigned, 128> counts{};
    for (char c : value) ++counts[static_cast<unsigned char>(c)];
    // Shannon entropy in bits per character. Sixteen different characters give 4.0 and pass; eight
    // characters used twice each give 3.0 and fail. At least 12 different characters are needed to
    // reach 3.5.
    double entropy = 0.0;
    for (unsigned count : counts) {
        if (count == 0) continue;
        const double p = static_cast<double>(count) / static_cast<double>(n);
        entropy -= p * std::log2(p);
    }
    if (entropy < 3.5) return false;
    bool letter = false, upper = false, lower = false, other = false;
    for (char c : value) {
        if (c >= 'A' && c <= 'Z')
            letter = upper = true;
        else if (c >= 'a' && c <= 'z')
            letter = lower = true;
        else
            other = true;
    }
    // Letters of a single case need a digit or sign beside them, and a value without letters
    // fails.
    return letter && ((upper && lower) || other);
}

void step_assignment(std::string_view text, Found& out) {
    for_each_match(
        sensitive_pattern(PatternId::secret_assignment), text, out, [&](const RegexMatch& m) {
            if (!m.group1) return;
            const std::size_t vs = m.group1->first;
            std::string_view value = text.substr(vs, m.group1->second - vs);
            // Closing quotes, brackets and punctuation belong to the surrounding text. Only the
            // end is trimmed, so `vs` still marks where the value starts.
            while (!value.empty() &&
                   std::string_view("\"'),.;`]}").find(value.back()) != std::string_view::npos)
                value.remove_suffix(1);
            if (value.empty() || !secret_value_passes(value, out)) return;
            out.spans.push_back({SensitiveCategory::secret, vs, vs + value.size()});
        });
}

}  // namespace

// Spans come in the order of the steps, not of the text, and those of different steps may overlap,
// since no step looks at what another has found.
SpanSearch find_sensitive_spans(std::string_view text) {
    Found out;
    // The searches skip PCRE2's own UTF-8 check, so this test must come before them. Empty or
    // ill-formed text gives an empty list, not an error.
    if (text.empty() || !text::is_valid_utf8(text)) return {};
    step_email(text, out);
    step_ipv4(text, out);
    step_ipv6(text, out);
    step_ipv6_spaced(text, out);
    step_iban(text, out);
    step_phone(text, out);
    step_tokens(text, out);
    step_assignment(text, out);
    // One failed search discards the spans already found, so a partial result is not mistaken for
    // a full one.
    if (out.failure) return std::unexpected(std::move(*out.failure));
    return std::move(out.spans);
}

SpanSearch find_spans(std::string_view text, const Regex* literal) {
    if (literal == nullptr) return find_sensitive_spans(text);
    if (!text::is_valid_utf8(text)) return {};
    std::vector<SensitiveSpan> out;
    std::size_t offset = 0;
    while (offset < text.size()) {
        auto found = literal->search(text, offset);
        if (!found) return std::unexpected(std::move(found.error()));
        const auto& m = *found;
        // An empty match has nothing to report and ends the search.
        if (!m || m->end == m->start) break;
        out.push_back({SensitiveCategory::literal, m->start, m->end});
        // The next search starts one character after the start of this match, not at its end, so
        // overlapping matches are found: "aa" in "aaa" gives 0 to 2 and 1 to 3.
        offset = m->start + char_length_at(text, m->start);
    }
    return out;
}

}  // namespace quillex::text_scan
