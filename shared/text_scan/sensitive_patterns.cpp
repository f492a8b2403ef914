#include "shared/text_scan/sensitive_patterns.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "shared/text/text.hpp"

namespace quillex::text_scan {
namespace {

using text::append_utf8;
using text::is_white_space;
using text::next_code_point;

constexpr std::array<std::string_view, 8> kCategoryNames = {"secret", "email", "iban", "ip",
                                                            "card",   "phone", "face", "literal"};

// Token prefixes as the services publish them: AWS AKIA/ASIA key ids, GitHub
// gh[pousr]_ and github_pat_, Slack xox[baprs]-, Stripe sk_/rk_ live/test
// keys, Google API keys (AIza) and OAuth tokens (ya29.), and JSON Web Tokens,
// whose base64url header starts with "eyJ" for {" .
constexpr std::string_view kKnownToken =
    R"(\b(?:(?:AKIA|ASIA)[A-Z0-9]{16})"
    R"(|gh[pousr]_[A-Za-z0-9]{30,255})"
    R"(|github_pat_[A-Za-z0-9_]{30,255})"
    R"(|xox[baprs]-[A-Za-z0-9-]{12,255})"
    R"(|(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,255})"
    R"(|AIza[A-Za-z0-9_-]{35})"
    R"(|ya29\.[A-Za-z0-9_-]{16,255})"
    R"(|eyJ[A-Za-z0-9_-]{6,}\.[A-Za-z0-9_-]{2,}\.[A-Za-z0-9_-]{2,})\b)";

// The header line of PEM ("-----BEGIN RSA PRIVATE KEY-----") and PGP
// ("-----BEGIN PGP PRIVATE KEY BLOCK-----") private-key blocks.
constexpr std::string_view kPrivateKeyHeader =
    R"((?i)-{3,}[ \n]*BEGIN[ \n]+(?:(?:RSA|EC|DSA|OPENSSH|ENCRYPTED|PGP)[ \n]+)?)"
    R"(PRIVATE[ \n]+KEY(?:[ \n]+BLOCK)?[ \n]*-{3,})";

constexpr std::array<std::string_view, 13> kPatternTexts = {
    R"((?i)\b[a-z]{2}[0-9]{2})",
    R"((?i)(?:\b[0-9a-f]{1,4}|::)(?:[ \n]*:+[ \n]*[0-9a-f]{1,4}){1,7}(?:[ \n]*::)?)",
    R"((?i)\b(?:phone|tel|telephone|mobile|cell|fax|telefon|tél|teléfono|telefone|телефон)[ \n:=.-]*$)",
    kPrivateKeyHeader,
    kKnownToken,
    R"((?i)\b(?:[a-z0-9]+[_-])*(?:api[ _-]?key|access[ _-]?token|client[ _-]?secret|secret[ _-]?key|key|token|secret|password|passwd|bearer|parola|şifre)(?:["']?[ \n]*[:=][ \n]*|[ \n]+)["'`]?(\S{12,512}))",
    R"((?i)\b(?:versions?|ver|release|build|firmware|revision|rev|v)[ \n:=v-]*$)",
    R"((?i)\b(?:order|invoice|transaction|tracking|serial|reference|id)(?:[ \n]+(?:id|number|no))?[ \n:#=.-]*$)",
    R"(\b(?:[0-9]{1,3}[ \n]*\.[ \n]*){3}[0-9]{1,3}\b)",
    R"((?i)[0-9a-f:]+:[0-9a-f:.]*)",
    R"((?i)^[a-f0-9]{8}(?:-[a-f0-9]{4}){3}-[a-f0-9]{12}$)",
    R"((?i)[a-z0-9_!#$%&'*+/=?^`{|}~-]+(?:[ \n]*\.[ \n]*[a-z0-9_!#$%&'*+/=?^`{|}~-]+)*[ \n]*@[ \n]*[a-z0-9-]+(?:[ \n]*\.[ \n]*[a-z0-9-]+)*[ \n]*\.[ \n]*[a-z]{2,63}\b)",
    R"([+]?\(?[0-9][0-9OIl]*(?:[ \n().-]+[OIl]{0,2}[0-9][0-9OIl]*)*)",
};

// "\b" of the patterns stands between a word character and a character that
// is none, where word characters are the Alphabetic ones, marks, decimal
// digits, connector punctuation and join controls. PCRE2's own \b counts
// every number (also "²" or "½") and no mark, so it is spelt out.
constexpr std::string_view kWordChar = R"([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])";

std::string with_word_boundaries(std::string_view pattern) {
    const std::string boundary = fmt::format("(?:(?<={0})(?!{0})|(?<!{0})(?={0}))", kWordChar);
    std::string out;
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == 'b' && !in_class) {
                out += boundary;
            } else {
                out += c;
                out += pattern[i + 1];
            }
            ++i;
            continue;
        }
        if (c == '[') in_class = true;
        if (c == ']') in_class = false;
        out += c;
    }
    return out;
}

struct CompiledSlot {
    std::once_flag once;
    std::optional<Regex> regex;
};
std::array<CompiledSlot, 13> g_compiled;

}  // namespace

std::string_view category_name(SensitiveCategory category) {
    return kCategoryNames[static_cast<std::size_t>(category)];
}

std::optional<SensitiveCategory> category_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kCategoryNames.size(); ++i)
        if (kCategoryNames[i] == name) return static_cast<SensitiveCategory>(i);
    return std::nullopt;
}

std::string normalize_scan_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = next_code_point(text, pos);
        if (cp >= 0xFF01 && cp <= 0xFF5E)
            cp -= 0xFEE0;
        else if ((cp >= 0x2010 && cp <= 0x2014) || cp == 0x2212)
            cp = U'-';
        else if (is_white_space(cp))
            cp = U' ';
        append_utf8(out, cp);
    }
    return out;
}

bool is_scan_word_character(char32_t cp) {
    if (cp == U'_') return true;
    if (cp < 0x80)
        return (cp >= U'0' && cp <= U'9') || ((cp | 0x20) >= U'a' && (cp | 0x20) <= U'z');
    const auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const std::int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {
// The character that ends at `end` (> 0), and where it begins.
char32_t code_point_before(std::string_view text, std::size_t end, std::size_t& begin) {
    begin = end - 1;
    while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t pos = begin;
    return next_code_point(text.substr(0, end), pos);
}
}  // namespace

std::string_view trim_white_start(std::string_view text) {
    while (!text.empty()) {
        std::size_t pos = 0;
        if (!is_white_space(next_code_point(text, pos))) break;
        text.remove_prefix(pos);
    }
    return text;
}

std::string_view trim_white_end(std::string_view text) {
    while (!text.empty()) {
        std::size_t begin = 0;
        if (!is_white_space(code_point_before(text, text.size(), begin))) break;
        text = text.substr(0, begin);
    }
    return text;
}

bool has_word_boundaries(std::string_view text, std::size_t start, std::size_t end) {
    std::size_t begin = 0;
    if (start > 0 && is_scan_word_character(code_point_before(text, start, begin))) return false;
    if (end < text.size()) {
        std::size_t pos = end;
        if (is_scan_word_character(next_code_point(text, pos))) return false;
    }
    return true;
}

const Regex& sensitive_pattern(PatternId id) {
    auto& slot = g_compiled[static_cast<std::size_t>(id)];
    std::call_once(slot.once, [&slot, id] {
        auto compiled =
            Regex::compile(with_word_boundaries(kPatternTexts[static_cast<std::size_t>(id)]));
        if (!compiled) {
            std::fputs("valid detection pattern\n", stderr);
            std::abort();
        }
        slot.regex = std::move(*compiled);
    });
    return *slot.regex;
}

std::string_view sensitive_pattern_text(PatternId id) {
    return kPatternTexts[static_cast<std::size_t>(id)];
}

}  // namespace quillex::text_scan
