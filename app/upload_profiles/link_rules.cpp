/*
 * Takes the link out of an upload response and decides whether it may be shown. extract_link picks
 * text from the body by one of three mappings: the whole body, a JSON string or a regular
 * expression match. check_link then accepts only links that parse_https_url takes, and searches
 * them for the destination's secrets in four forms: as parsed and as written, each also
 * percent-decoded. The two are separate calls, so a link from extract_link is unchecked until
 * check_link returns it. Nothing here keeps state between calls.
 */
#include "app/upload_profiles/link_rules.hpp"

// Has to stand before the include: it makes the plain pcre2_ names mean the 8-bit library, whose
// code units match the UTF-8 bytes used here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <memory>
#include <vector>

#include "app/upload_profiles/destination_check.hpp"
#include "shared/json/json.hpp"
#include "shared/text/text.hpp"

namespace quillex::upload_profiles {
namespace {

namespace values = ::quillex::text;

// Enough for any sane link pattern on a 64 KiB body; catastrophic
// backtracking hits it long before it costs a noticeable time.
constexpr std::uint32_t kMatchLimit = 1'000'000;
// Bounds how deeply backtracking nests, as the limit above bounds the number of steps; reaching
// either makes pcre2_match return a negative code.
constexpr std::uint32_t kDepthLimit = 10'000;

std::string trimmed(std::string_view text) { return std::string(values::trim_white_space(text)); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// RFC 6901 lookup; array indexes are "0" or digits without a leading zero.
const json::Value* resolve_pointer(const json::Value& root, std::string_view pointer) {
    // An empty pointer skips the loop and gives the root itself. "/files/2" first looks up the key
    // "files", then index 2 in the array found there.
    const json::Value* at = &root;
    std::size_t pos = 0;
    while (pos < pointer.size()) {
        ++pos;  // the "/"
        const std::size_t end = std::min(pointer.find('/', pos), pointer.size());
        std::string token;
        for (std::size_t i = pos; i < end; ++i) {
            if (pointer[i] == '~' && i + 1 < end) {
                // Both escapes are undone in one pass: "~1" is a slash, and "~01" becomes "~1"
                // without being decoded again.
                token += pointer[i + 1] == '0' ? '~' : '/';
                ++i;
            } else {
                token += pointer[i];
            }
        }
        pos = end;
        if (at->is_object()) {
            at = at->find(token);
            if (!at) return nullptr;
        } else if (at->is_array()) {
            if (token.empty() || (token.size() > 1 && token[0] == '0') ||
                !std::all_of(token.begin(), token.end(),
                             [](unsigned char c) { return std::isdigit(c); }))
                return nullptr;
            std::size_t index = 0;
            const auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
            // A run of digits too long for size_t sets `ec`, so it is refused and does not wrap to
            // a small index.
            if (ec != std::errc() || index >= at->as_array().size()) return nullptr;
            at = &at->as_array()[index];
        } else {
            return nullptr;
        }
    }
    return at;
}

struct PcreCode {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct PcreMatch {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
struct PcreContext {
    void operator()(pcre2_match_context* m) const { pcre2_match_context_free(m); }
};

Result<std::string> regex_link(const ResponseMapping& mapping, std::string_view body) {
    if (!detail::link_regex_is_valid(mapping.pattern, mapping.group))
        return upload_failure("invalidRegex");
    // Must come before the match, which runs with PCRE2_NO_UTF_CHECK: with that flag PCRE2 relies
    // on the caller, and ill-formed input is undefined behaviour.
    if (!text::is_valid_utf8(body)) return upload_failure("responseLink");
    int error = 0;
    PCRE2_SIZE offset = 0;
    std::unique_ptr<pcre2_code, PcreCode> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(mapping.pattern.data()), mapping.pattern.size(),
                      PCRE2_UTF, &error, &offset, nullptr));
    if (!code) return upload_failure("invalidRegex");
    // Sized from the pattern, so each group has a slot and a successful match never returns 0.
    std::unique_ptr<pcre2_match_data, PcreMatch> match(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    std::unique_ptr<pcre2_match_context, PcreContext> context(pcre2_match_context_create(nullptr));
    if (!match || !context) return upload_failure("responseLink");
    pcre2_set_match_limit(context.get(), kMatchLimit);
    pcre2_set_depth_limit(context.get(), kDepthLimit);
    const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(body.data()), body.size(),
                               0, PCRE2_NO_UTF_CHECK, match.get(), context.get());
    if (rc < 0) return upload_failure("responseLink");
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    const auto group_text = [&](std::uint32_t n) -> std::optional<std::string_view> {
        // `rc` is one more than the highest group that took part. For "x(y)?" on "x" it is 1, so
        // asking for group 1 stops here before its offsets are read. A lower group that was
        // skipped has PCRE2_UNSET instead.
        if (n >= static_cast<std::uint32_t>(rc) || ovector[2 * n] == PCRE2_UNSET) return {};
        return body.substr(ovector[2 * n], ovector[2 * n + 1] - ovector[2 * n]);
    };
    std::optional<std::string_view> text;
    std::string_view digits = mapping.group;
    // from_chars takes no plus sign, so "+1" is cut to "1" here.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (mapping.group.empty()) {
        text = group_text(1);
        // Also reached when the pattern has a group 1 that took no part in the match.
        if (!text) text = group_text(0);
    } else if (!digits.empty() && std::all_of(digits.begin(), digits.end(),
                                              [](unsigned char c) { return std::isdigit(c); })) {
        std::uint32_t n = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), n);
        text = group_text(n);
    } else {
        const int n = pcre2_substring_number_from_name(
            code.get(), reinterpret_cast<PCRE2_SPTR>(mapping.group.c_str()));
        // Duplicate names are allowed by the pattern; take the one that matched.
        PCRE2_UCHAR* out = nullptr;
        PCRE2_SIZE length = 0;
        if (n > 0 && pcre2_substring_get_byname(match.get(),
                                                reinterpret_cast<PCRE2_SPTR>(mapping.group.c_str()),
                                                &out, &length) == 0) {
            std::string found(reinterpret_cast<const char*>(out), length);
            pcre2_substring_free(out);
            return trimmed(found);
        }
    }
    if (!text) return upload_failure("responseLink");
    return trimmed(*text);
}

bool contains_secret(std::string_view haystack_plain, std::string_view haystack_decoded,
                     std::string_view name, std::string_view value) {
    // Short values can turn up in links by chance, so a value counts only from 16 bytes, or from 8
    // when its name looks secret. The 10-byte "shortval10" is ignored under "x-id" but would be
    // found under "x-api-key".
    const std::size_t minimum = looks_secret(name) ? 8 : 16;
    const auto found = [&](std::string_view v) {
        return v.size() >= minimum && (haystack_plain.find(v) != std::string_view::npos ||
                                       haystack_decoded.find(v) != std::string_view::npos);
    };
    if (found(value)) return true;
    if (values::lower_ascii(name) == "authorization") {
        // The part after the scheme word is also searched by itself: for "Bearer credential-9" a
        // link holding just "credential-9" is caught, though the whole header value is not in it.
        const std::size_t blank = value.find(' ');
        if (blank != std::string_view::npos && found(values::trim_white_space(value.substr(blank))))
            return true;
    }
    return false;
}

// The link as written after its authority, without the tabs and newlines a
// URL parser drops: it holds what the parsed path loses to normalisation
// ("/secret/../i" is "/i"), and the user sees and copies the link as written.
// As for the special schemes, any run of slashes and backslashes may follow
// the colon, and a backslash ends the authority as a slash does.
std::string tail_as_written(std::string_view link) {
    std::string text;
    for (char c : link)
        if (c != '\t' && c != '\n' && c != '\r') text += c;
    std::size_t at = text.find(':');
    if (at == std::string::npos) return text;
    at = text.find_first_not_of("/\\", at + 1);
    if (at == std::string::npos) return {};
    const std::size_t end = text.find_first_of("/\\?#", at);
    // The result starts at the character that ends the authority, so the host is never part of it:
    // "x:/host/a/../b" gives "/a/../b", and a link with nothing after its host gives an empty
    // string.
    return end == std::string::npos ? std::string() : text.substr(end);
}

}  // namespace

bool looks_secret(std::string_view name) {
    static constexpr std::array<std::string_view, 11> kWords = {
        "auth", "cookie", "credential", "hash",      "key",  "pass",
        "pwd",  "secret", "session",    "signature", "token"};
    // Any part of the name counts, so "sessionid" matches, and so does "monkey" through "key".
    const std::string lower = values::lower_ascii(name);
    return std::any_of(kWords.begin(), kWords.end(),
                       [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

Result<void> check_secret_length(std::size_t bytes) {
    if (bytes > kMaxSecretBytes) return upload_failure("invalidSecret");
    return {};
}

Result<std::string> extract_link(const ResponseMapping& mapping, std::string_view body) {
    switch (mapping.type) {
        case ResponseMapping::Type::body:
            if (!text::is_valid_utf8(body)) return upload_failure("responseLink");
            return trimmed(body);
        case ResponseMapping::Type::json: {
            // Parsed before the path is looked at, so an HTML error page gives responseJson even
            // when the path is bad too.
            auto document = json::parse(body);
            if (!document) return upload_failure("responseJson");
            const auto pointer = detail::json_path_to_pointer(mapping.path);
            if (!pointer) return upload_failure("invalidJsonPath");
            const json::Value* value = resolve_pointer(*document, *pointer);
            if (!value || !value->is_string()) return upload_failure("responseLink");
            return trimmed(value->as_string());
        }
        case ResponseMapping::Type::regex:
            return regex_link(mapping, body);
    }
    return upload_failure("responseLink");
}

Result<std::string> check_link(std::string_view link, const UploadDestination& destination,
                               const Secrets& secrets) {
    auto url = parse_https_url(link);
    if (!url) return upload_failure("invalidLink");
    // Rebuilt from the parts after the host, so a value that appears in the host name alone does
    // not refuse the link.
    std::string plain = url->path;
    if (url->query) plain += "?" + *url->query;
    if (url->fragment) plain += "#" + *url->fragment;
    const std::string decoded = detail::percent_decode(plain);
    const std::string written = tail_as_written(link);
    const std::string written_decoded = detail::percent_decode(written);

    std::vector<std::pair<std::string, std::string>> candidates;
    // looks_secret accepts the name "secret", so the 8-byte minimum applies to the S3 key.
    if (secrets.s3) candidates.emplace_back("secret", *secrets.s3);
    for (const auto& [name, value] : secrets.headers) candidates.emplace_back(name, value);
    if (const auto* http = std::get_if<CustomHttp>(&destination.kind)) {
        for (const Field& f : http->fields)
            if (f.secret) candidates.emplace_back(f.name, f.value);
        for (const Field& q : http->query)
            if (q.secret) candidates.emplace_back(q.name, q.value);
    }
    for (const auto& [name, value] : candidates)
        if (contains_secret(plain, decoded, name, value) ||
            contains_secret(written, written_decoded, name, value))
            return upload_failure("invalidLink");
    // Returned as written, not as the parser normalised it.
    return std::string(link);
}

namespace detail {

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign without two hex digits after it stays as it is. "%71" gives 7 * 16 + 1 =
        // 113, the letter q.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return text::to_valid_utf8(out);
}

}  // namespace detail
}  // namespace quillex::upload_profiles
