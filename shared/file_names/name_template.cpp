/*
 * Turns a user template or a typed name into one file name. expand_name_template replaces the
 * tokens first and sanitises the whole result afterwards, so text brought in by a token follows
 * the same rules as typed text. sanitize_file_name drops forbidden characters, trims, cuts to the
 * byte limit and then guards device names, in that order. When a template leaves nothing, the
 * request's fallback and then the timestamp stem take over. No state is kept between calls: the
 * counter and the time come from the caller.
 */
#include "shared/file_names/name_template.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>

#include "shared/text/name_rules.hpp"
#include "shared/text/text.hpp"

namespace quillex::file_names {
namespace {

constexpr std::size_t kTemplateChars = 512;
// Leaves 15 of the 255 bytes for the dot and the extension, or 14 when a device name gets its "_".
constexpr std::size_t kStemBytes = 240;
constexpr unsigned kMaxCounterWidth = 240;

bool is_removed(char32_t cp) {
    if (quillex::text::is_control(cp)) return true;
    switch (cp) {
        case U'"':
        case U'*':
        case U'/':
        case U':':
        case U'<':
        case U'>':
        case U'?':
        case U'\\':
        case U'|':
            return true;
        case 0xFEFF:
            return true;
        default:
            return quillex::text::is_bidi_control(cp);
    }
}

bool is_trimmed(char32_t cp) { return cp == U'.' || quillex::text::is_white_space(cp); }

// Byte offset where the trailing run of trimmed characters begins.
std::size_t trimmed_end(std::string_view text) {
    std::size_t pos = 0, end = 0;
    while (pos < text.size()) {
        const char32_t cp = quillex::text::next_code_point(text, pos);
        // next_code_point has moved pos past cp, so end lands just behind the last character to
        // keep. Text of dots and spaces alone leaves it at 0.
        if (!is_trimmed(cp)) end = pos;
    }
    return end;
}

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_trimmed(quillex::text::next_code_point(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) { return text.substr(0, trimmed_end(text)); }

bool is_reserved_device_name(std::string_view text) {
    // Only the part before the first dot counts, so "Con.txt" is as reserved as "con".
    std::string head(text.substr(0, text.find('.')));
    for (char& c : head)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static constexpr std::array<std::string_view, 6> kFixed = {"CON", "PRN",    "AUX",
                                                               "NUL", "CONIN$", "CONOUT$"};
    for (auto name : kFixed)
        if (head == name) return true;
    if (head.size() < 4) return false;
    const std::string_view prefix = std::string_view(head).substr(0, 3);
    if (prefix != "COM" && prefix != "LPT") return false;
    const std::string_view digit = std::string_view(head).substr(3);
    if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
    // Superscript one, two and three count as port digits too. Each takes two bytes in UTF-8, so
    // they never reach the one-byte check above.
    return digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3";
}

// N of "{counter:N}": unsigned decimal, one optional "+", 1..240.
std::optional<unsigned> counter_width(std::string_view digits) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    // Twenty nines overflow 64 bits and set ec, so the token is refused instead of wrapping to
    // some width.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value < 1 || value > kMaxCounterWidth) return std::nullopt;
    return static_cast<unsigned>(value);
}

std::optional<std::string> expand_token(std::string_view name, const FileNameRequest& request,
                                        const LocalDateTime& t, std::uint64_t counter) {
    if (name == "date") return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
    if (name == "time") return fmt::format("{:02}-{:02}-{:02}", t.hour, t.minute, t.second);
    if (name == "year") return fmt::format("{:04}", t.year);
    if (name == "month") return fmt::format("{:02}", t.month);
    if (name == "day") return fmt::format("{:02}", t.day);
    if (name == "hour") return fmt::format("{:02}", t.hour);
    if (name == "minute") return fmt::format("{:02}", t.minute);
    if (name == "second") return fmt::format("{:02}", t.second);
    if (name == "type") return request.type;
    if (name == "width") return fmt::format("{}", request.width);
    if (name == "height") return fmt::format("{}", request.height);
    if (name == "counter") return fmt::format("{}", counter);
    constexpr std::string_view kCounterPrefix = "counter:";
    if (name.starts_with(kCounterPrefix)) {
        // The width is a minimum: counter 7 at width 4 gives "0007", while 12345 keeps its five
        // digits. A refused width falls through to the result for an unknown token.
        if (auto width = counter_width(name.substr(kCounterPrefix.size())))
            return fmt::format("{:0{}}", counter, *width);
    }
    return std::nullopt;
}

// The first `max_chars` scalar values of `text`.
std::string_view first_chars(std::string_view text, std::size_t max_chars) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n)
        quillex::text::next_code_point(text, pos);
    return text.substr(0, pos);
}

}  // namespace

bool is_removed_from_file_name(char32_t cp) { return is_removed(cp); }

namespace {}  // namespace

std::string_view cut_file_stem(std::string_view stem, std::size_t max_bytes) {
    // A stem that fits keeps even its trailing dots, so sanitize_file_name trims before it calls
    // this.
    if (stem.size() <= max_bytes) return stem;
    std::size_t cut = 0;
    for (std::size_t pos = 0; pos < stem.size();) {
        quillex::text::next_code_point(stem, pos);
        // With 5 bytes, "ab" plus a four-byte character ends at 6, so the cut stays at 2.
        if (pos > max_bytes) break;
        cut = pos;
    }
    return trim_end(stem.substr(0, cut));
}

std::optional<std::string> sanitize_file_name(std::string_view text, std::size_t max_bytes) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        // Decoding and encoding again replaces ill-formed bytes with U+FFFD. Removal comes before
        // trimming because it can expose an edge: "name.:" becomes "name." and then "name".
        const char32_t cp = quillex::text::next_code_point(text, pos);
        if (!is_removed(cp)) quillex::text::append_utf8(kept, cp);
    }
    const std::size_t limit = std::min(max_bytes, kStemBytes);
    const std::string_view stem = cut_file_stem(trim_end(trim_start(kept)), limit);
    // An empty stem ends here, also for a limit of 0. A reserved one has at least three bytes, so
    // taking one off for the "_" below cannot wrap: "con" in 3 bytes becomes "_co".
    if (stem.empty()) return std::nullopt;
    // The "_" in front of a device name is the one byte past the stem limit,
    // where the caller's room allows it.
    if (is_reserved_device_name(stem))
        return "_" + std::string(cut_file_stem(stem, std::min(max_bytes, kStemBytes + 1) - 1));
    return std::string(stem);
}

// This stem holds no character that the sanitiser removes or trims, so it can serve as the last
// fallback without another pass.
std::string timestamp_file_stem(const LocalDateTime& t, bool edit) {
    return fmt::format("Quillex-{}{:04}{:02}{:02}-{:02}{:02}{:02}-{:09}", edit ? "Edit-" : "",
                       t.year, t.month, t.day, t.hour, t.minute, t.second, t.nanosecond);
}

std::string expand_name_template(const FileNameRequest& request, const LocalDateTime& local_time,
                                 std::uint64_t counter) {
    const std::string_view tmpl = first_chars(request.name_template, kTemplateChars);
    std::string out;
    std::size_t pos = 0;
    while (pos < tmpl.size()) {
        const std::size_t open = tmpl.find('{', pos);
        if (open == std::string_view::npos) break;
        // The first "}" after the "{" closes the token and nothing nests: in "{a{date}" the name
        // is "a{date", which is unknown and stays as written.
        const std::size_t close = tmpl.find('}', open + 1);
        if (close == std::string_view::npos) break;
        out.append(tmpl.substr(pos, open - pos));
        const std::string_view name = tmpl.substr(open + 1, close - open - 1);
        if (auto value = expand_token(name, request, local_time, counter))
            out += *value;
        else
            out.append(tmpl.substr(open, close - open + 1));
        pos = close + 1;
    }
    // Takes the text after the last token, and a "{" without its "}" along with it.
    out.append(tmpl.substr(pos));

    std::optional<std::string> stem = sanitize_file_name(out);
    if (!stem) stem = sanitize_file_name(request.fallback);
    if (!stem) stem = timestamp_file_stem(local_time, false);
    return *stem + "." + request.extension;
}

std::optional<std::string> trim_file_stem(std::string_view name, std::string_view extension) {
    // Trailing dots and spaces go first, or "a.b.PnG..." would end in an empty tail instead of its
    // extension.
    std::string_view rest = trim_end(name);
    const std::size_t dot = rest.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view tail = rest.substr(dot + 1);
        bool same = tail.size() == extension.size();
        for (std::size_t i = 0; same && i < tail.size(); ++i) {
            auto lower = [](char c) {
                return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            };
            same = lower(tail[i]) == lower(extension[i]);
        }
        // One copy is dropped, so "a.png.png" with the extension "png" comes out unchanged.
        if (same) rest = rest.substr(0, dot);
    }
    auto stem = sanitize_file_name(rest);
    if (!stem) return std::nullopt;
    return *stem + "." + std::string(extension);
}

}  // namespace quillex::file_names
