/*
 * Checks an upload destination before it is used and supplies the parsing and template steps
 * behind those checks. validate_upload_destination tests the id, name, endpoint and proxy in that
 * order and then hands over to the custom HTTP or S3 rules; the first failure decides the error.
 * URLs go through parse_url, which encodes the text as a browser would and lets curl split it, and
 * parse_https_url adds the stricter rules for endpoints and public links. The S3 templates are
 * tried out with a sample file name and date, so a bad template is refused before any upload. No
 * state is kept between calls.
 */
#include "app/upload_profiles/destination_check.hpp"

// Has to come before pcre2.h, which uses it to map the plain pcre2 names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <memory>
#include <set>

#include "shared/i18n/i18n.hpp"
#include "shared/json/value_readers.hpp"
#include "shared/text/name_rules.hpp"
#include "shared/text/text.hpp"

namespace quillex::upload_profiles {
namespace {

namespace values = json::values;

// kNoUrl is the error for text that does not parse as a URL, kNotPlainHttps for a URL that parses
// but breaks the rules of parse_https_url.
constexpr i18n::TextId kNoUrl = 260;
constexpr i18n::TextId kNotPlainHttps = 261;
constexpr std::string_view kSampleFileName = "quillex-00000000-0000-0000-0000-000000000000.png";
constexpr std::string_view kSampleDate = "2026-01-01";
// Applied to headers, fields and query entries separately: 64 of each pass, 65 of one kind are
// refused.
constexpr std::size_t kMaxEntries = 64;

struct CurlUrl {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

// A part of the parsed URL, or nullopt when the URL has none.
std::optional<std::string> url_part(CURLU* h, CURLUPart part) {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    // Copied before curl_free, since curl allocated the buffer and it is gone after the next line.
    std::string text(out);
    curl_free(out);
    return text;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. With "~" to "~0", "a~b" becomes "a~0b" and the search resumes at b; starting
// at the same place would never end. from must not be empty.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool has_c0_or_c1_control(std::string_view text) {
    return quillex::text::has_control_character(text);
}

// On success the caller owns code and has to free it. On failure code is null and captures is left
// untouched. PCRE2_UTF makes a pattern that is not valid UTF-8 fail to compile.
bool open_pcre_pattern(std::string_view pattern, std::uint32_t& captures, pcre2_code*& code) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF,
                         &error, &offset, nullptr);
    if (!code) return false;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
    return true;
}

Result<void> check_custom_http(const CustomHttp& http) {
    if (http.headers.size() > kMaxEntries || http.fields.size() > kMaxEntries ||
        !detail::is_valid_field_name(http.file_field))
        return upload_failure("invalidForm");
    // Holds the lower-case names from check_header_name, so "X-Key" and "x-key" count as the same
    // header and the second is refused.
    std::set<std::string> header_names;
    for (const Header& h : http.headers) {
        auto name = detail::check_header_name(h.name);
        if (!name) return std::unexpected(name.error());
        if (!header_names.insert(*name).second) return upload_failure("invalidHeader");
        // A secret header must leave its value empty, and a plain one must not carry a credential
        // id.
        if (h.secret ? !h.value.empty() : h.credential_id.has_value())
            return upload_failure("invalidHeader");
        if (!detail::check_header_value(h.value)) return upload_failure("invalidHeader");
    }
    // Two fields may share a name, but none may use the name of the file field.
    for (const Field& f : http.fields)
        if (!detail::is_valid_field_name(f.name) || f.name == http.file_field ||
            (!f.secret && f.credential_id))
            return upload_failure("invalidForm");
    if (http.query.size() > kMaxEntries) return upload_failure("invalidEndpoint");
    for (const Field& q : http.query)
        if (quillex::text::is_blank(q.name) || has_c0_or_c1_control(q.name) ||
            (!q.secret && q.credential_id))
            return upload_failure("invalidEndpoint");
    // The body type has no settings to check. The other two fail here if their path or pattern
    // could not be used on a response later.
    switch (http.response.type) {
        case ResponseMapping::Type::json:
            if (!detail::json_path_to_pointer(http.response.path))
                return upload_failure("invalidJsonPath");
            break;
        case ResponseMapping::Type::regex:
            if (!detail::link_regex_is_valid(http.response.pattern, http.response.group))
                return upload_failure("invalidRegex");
            break;
        case ResponseMapping::Type::body:
            break;
    }
    return {};
}

Result<void> check_s3(const UploadDestination& d, const S3& s3) {
    // Checks bucket, region and endpoint together, before the templates that use the bucket name.
    if (auto bucket = detail::check_s3_bucket(d.endpoint, s3.region, s3.bucket); !bucket)
        return bucket;
    if (s3.access_key.empty() ||
        !std::all_of(s3.access_key.begin(), s3.access_key.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '_'; }))
        return upload_failure("invalidAccessKey");
    // The expanded sample key is passed on to the public link, so both templates are tested
    // together as an upload would combine them.
    auto key = detail::expand_key_template(s3.key_template, kSampleFileName, kSampleDate);
    if (!key) return std::unexpected(key.error());
    auto link = detail::s3_public_link(s3.public_url_template, s3.bucket, *key);
    if (!link) return std::unexpected(link.error());
    return {};
}

// Percent-encodes what the URL Standard encodes in the path, query and
// fragment (its path, query and fragment percent-encode sets: C0 controls,
// space, bytes above 0x7E and the set's marks), so that curl, which refuses
// spaces and passes the other marks on raw, parses the URL a browser would.
// The scheme and authority are left as written: what is wrong there stays a
// parse failure. Tabs and newlines anywhere are dropped, as the Standard does.
std::string encode_as_url_standard(std::string_view text) {
    std::string in;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') in += c;
    std::size_t rest = 0;
    const std::size_t colon = in.find(':');
    if (colon != std::string::npos && colon > 0 &&
        std::isalpha(static_cast<unsigned char>(in[0])) &&
        std::all_of(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        })) {
        rest = colon + 1;
        // Only "//" introduces an authority. It ends at the first slash, question mark or hash, or
        // at the end of the text when none follows.
        if (in.compare(rest, 2, "//") == 0)
            rest = std::min(in.find_first_of("/?#", rest + 2), in.size());
    }
    // The special schemes also encode an apostrophe in the query.
    const std::string scheme = quillex::text::lower_ascii(in.substr(0, rest == 0 ? 0 : colon));
    const bool special_query = scheme == "http" || scheme == "https" || scheme == "ws" ||
                               scheme == "wss" || scheme == "ftp" || scheme == "file";
    enum class Part { path, query, fragment } part = Part::path;
    std::string out = in.substr(0, rest);
    for (std::size_t i = rest; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        // The first question mark or hash ends the path and is copied raw. A later question mark
        // within the query, or a hash within the fragment, is plain text and is not encoded
        // either.
        if (part == Part::path && (c == '?' || c == '#')) {
            part = c == '?' ? Part::query : Part::fragment;
            out += static_cast<char>(c);
            continue;
        }
        if (part == Part::query && c == '#') {
            part = Part::fragment;
            out += '#';
            continue;
        }
        // The percent sign is not in the set, so an escape that is already there, such as %20, is
        // kept and not encoded twice. Bytes above 0x7E are encoded one by one, so the two UTF-8
        // bytes of é give %C3%A9.
        bool encode = c <= 0x20 || c > 0x7E || c == '"' || c == '<' || c == '>';
        switch (part) {
            case Part::path:
                encode = encode || c == '`' || c == '{' || c == '}';
                break;
            case Part::query:
                encode = encode || (c == '\'' && special_query);
                break;
            case Part::fragment:
                encode = encode || c == '`';
                break;
        }
        if (encode)
            out += fmt::format("%{:02X}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

// Accepts any scheme and leaves it to the callers to refuse the ones they do not want. An error is
// a readable interface text, not a failure code such as "invalidEndpoint".
Result<ParsedUrl> parse_url(std::string_view text) {
    // Like a browser, ignore leading and trailing spaces and C0 controls.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    const std::string copy = encode_as_url_standard(text);
    // A control left in the scheme or authority (a NUL would also end the
    // text curl sees) is no URL.
    if (copy.find('\0') != std::string::npos) return std::unexpected(i18n::interface_text(kNoUrl));
    std::unique_ptr<CURLU, CurlUrl> h(curl_url());
    if (!h) return std::unexpected(i18n::interface_text(kNoUrl));
    // The flag admits schemes curl itself cannot transfer. No default scheme is asked for, so text
    // without a scheme fails here.
    if (curl_url_set(h.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::unexpected(i18n::interface_text(kNoUrl));
    ParsedUrl url;
    // Scheme and host are put in lower case so that callers can compare them directly, as with
    // "https" below.
    url.scheme = quillex::text::lower_ascii(url_part(h.get(), CURLUPART_SCHEME).value_or(""));
    url.host = quillex::text::lower_ascii(url_part(h.get(), CURLUPART_HOST).value_or(""));
    url.path = url_part(h.get(), CURLUPART_PATH).value_or("/");
    url.query = url_part(h.get(), CURLUPART_QUERY);
    url.fragment = url_part(h.get(), CURLUPART_FRAGMENT);
    url.has_user = url_part(h.get(), CURLUPART_USER).has_value();
    url.has_password = url_part(h.get(), CURLUPART_PASSWORD).has_value();
    // curl's own assembled form of the URL, which can differ from the input; s3_public_link
    // returns this text.
    url.text = url_part(h.get(), CURLUPART_URL).value_or(copy);
    return url;
}

Result<ParsedUrl> parse_https_url(std::string_view text) {
    auto url = parse_url(text);
    if (!url) return url;
    // A user name or password in the URL is refused even when the rest is fine.
    if (url->scheme != "https" || url->host.empty() || url->has_user || url->has_password)
        return std::unexpected(i18n::interface_text(kNotPlainHttps));
    return url;
}

Result<void> validate_upload_destination(const UploadDestination& d) {
    const bool http = std::holds_alternative<CustomHttp>(d.kind);
    const bool legacy_id = d.id == kLegacyDestinationId;
    if (!legacy_id && !parse_uuid(d.id)) return upload_failure("invalidDestination");
    // The legacy destination may have an empty endpoint if it is of the custom HTTP kind. It may
    // then also have a blank name, but the length limit, the hidden characters and the HTTP
    // settings are still checked.
    const bool legacy_mode = legacy_id && http && d.endpoint.empty();
    if ((!legacy_mode && quillex::text::is_blank(d.name)) ||
        quillex::text::scalar_count(d.name) > 100 ||
        quillex::text::has_hidden_name_character(d.name))
        return upload_failure("invalidDestination");
    if (!legacy_mode && !parse_https_url(d.endpoint)) return upload_failure("invalidEndpoint");
    // An empty proxy means none is set. Unlike the endpoint, a proxy may use plain http.
    if (!d.proxy_url.empty()) {
        auto proxy = parse_url(d.proxy_url);
        if (!proxy || (proxy->scheme != "http" && proxy->scheme != "https") ||
            proxy->host.empty() || proxy->has_user || proxy->has_password)
            return upload_failure("invalidProxy");
    }
    if (http) return check_custom_http(std::get<CustomHttp>(d.kind));
    return check_s3(d, std::get<S3>(d.kind));
}

namespace detail {

// Returns the name in lower case, which check_custom_http needs to find duplicates.
Result<std::string> check_header_name(std::string_view name) {
    // Names are compared after lower-casing, so entries here have to be in lower case to match.
    static constexpr std::array<std::string_view, 11> kRefused = {"te",
                                                                  "host",
                                                                  "expect",
                                                                  "upgrade",
                                                                  "trailer",
                                                                  "connection",
                                                                  "content-type",
                                                                  "content-length",
                                                                  "proxy-connection",
                                                                  "transfer-encoding",
                                                                  "proxy-authorization"};
    constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
    if (name.empty() || name.size() >= 65536) return upload_failure("invalidHeader");
    // The c < 0x80 test keeps out bytes that some locales would count as letters.
    for (unsigned char c : name)
        if (!(c < 0x80 && std::isalnum(c)) &&
            kTokenMarks.find(static_cast<char>(c)) == std::string_view::npos)
            return upload_failure("invalidHeader");
    std::string lower = quillex::text::lower_ascii(name);
    if (std::find(kRefused.begin(), kRefused.end(), lower) != kRefused.end())
        return upload_failure("invalidHeader");
    return lower;
}

// Tab is the one control character allowed. Line breaks are refused, so a value cannot end its
// header line and begin another; bytes from 0x80 up pass, which lets UTF-8 text through.
bool check_header_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(),
                       [](unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); });
}

bool is_valid_field_name(std::string_view name) {
    return !quillex::text::is_blank(name) && !has_c0_or_c1_control(name);
}

// Turns "$.data.items[0].url" into the JSON Pointer "/data/items/0/url". An empty path gives the
// empty pointer, which means the whole document. nullopt stands for a path that is too long or
// malformed.
std::optional<std::string> json_path_to_pointer(std::string_view path) {
    if (path.size() > 2048) return std::nullopt;
    if (path.empty()) return std::string();
    // A leading slash marks a path that is already a pointer. It is returned unchanged once each
    // "~" is known to be followed by 0 or 1, the two escapes a pointer has.
    if (path.front() == '/') {
        for (std::size_t i = 0; i < path.size(); ++i)
            if (path[i] == '~' &&
                (i + 1 == path.size() || (path[i + 1] != '0' && path[i + 1] != '1')))
                return std::nullopt;
        return std::string(path);
    }
    if (path.starts_with("$.")) path.remove_prefix(2);
    constexpr std::string_view kKeyRefused = "$*]{|}";
    std::string pointer;
    std::size_t i = 0;
    while (true) {
        // A key: one or more characters up to "." or "[".
        const std::size_t start = i;
        while (i < path.size() && path[i] != '.' && path[i] != '[') {
            if (kKeyRefused.find(path[i]) != std::string_view::npos) return std::nullopt;
            ++i;
        }
        // An empty key is refused, which covers "a..b", a trailing dot as in "a.", and a path that
        // starts with an index such as "[0]".
        if (i == start) return std::nullopt;
        pointer += '/';
        // The tilde has to be escaped before the slash. "a/b" gives "a~1b"; in the other order the
        // new tilde would be escaped again and give "a~01b".
        pointer += replace_all(replace_all(std::string(path.substr(start, i - start)), "~", "~0"),
                               "/", "~1");
        // Index groups.
        while (i < path.size() && path[i] == '[') {
            // Points at the first digit after the bracket. "[]", "[x]" and an index with no
            // closing bracket all fail the test below.
            const std::size_t digits = ++i;
            while (i < path.size() && std::isdigit(static_cast<unsigned char>(path[i]))) ++i;
            if (i == digits || i == path.size() || path[i] != ']') return std::nullopt;
            pointer += '/';
            pointer += path.substr(digits, i - digits);
            ++i;
        }
        if (i == path.size()) return pointer;
        if (path[i] != '.') return std::nullopt;
        ++i;
    }
}

// group may be empty, a number or a name. With the pattern "(a)(b)" the numbers 0, 1 and 2 pass, 0
// being the whole match, and 3 is refused.
bool link_regex_is_valid(std::string_view pattern, std::string_view group) {
    if (pattern.empty() || pattern.size() > 4096) return false;
    std::uint32_t captures = 0;
    pcre2_code* raw = nullptr;
    if (!open_pcre_pattern(pattern, captures, raw)) return false;
    // Takes ownership right after the compile, so each return below frees the pattern.
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(raw, &pcre2_code_free);
    if (group.empty()) return true;
    std::string_view digits = group;
    // A plus sign before a number is accepted and removed, because from_chars does not take one. A
    // lone "+" is left without digits and is looked up as a name.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(),
                                       [](unsigned char c) { return std::isdigit(c); })) {
        std::uint64_t n = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // A number too large for 64 bits sets ec and is refused instead of wrapping round to a
        // small one.
        return ec == std::errc() && end == digits.data() + digits.size() && n <= captures;
    }
    // The lookup needs text that ends in a NUL, which a string_view does not promise. Its result
    // is negative when the name is missing or not unique.
    const std::string name(group);
    return pcre2_substring_number_from_name(code.get(),
                                            reinterpret_cast<PCRE2_SPTR>(name.c_str())) > 0;
}

Result<void> check_s3_bucket(std::string_view endpoint, std::string_view region,
                             std::string_view bucket) {
    const auto bucket_char = [](unsigned char c) {
        return c == '-' || c == '.' || std::isdigit(c) || std::islower(c);
    };
    const auto edge_char = [](unsigned char c) { return std::isdigit(c) || std::islower(c); };
    in_addr address{};
    if (bucket.size() < 3 || bucket.size() > 63 || bucket.find("..") != std::string_view::npos ||
        !edge_char(bucket.front()) || !edge_char(bucket.back()) ||
        !std::all_of(bucket.begin(), bucket.end(), bucket_char) ||
        inet_pton(AF_INET, std::string(bucket).c_str(), &address) == 1)
        return upload_failure("invalidBucket");
    if (region.empty() || region.size() > 64 ||
        !std::all_of(region.begin(), region.end(),
                     [](unsigned char c) { return c == '-' || std::isalnum(c); }))
        return upload_failure("invalidBucket");
    auto url = parse_https_url(endpoint);
    if (!url || url->query || url->fragment) return upload_failure("invalidEndpoint");
    return {};
}

// Builds the object key. Outer slashes are dropped, so "/up/{date}/" with the sample values gives
// "up/2026-01-01/" followed by the file name. A template without {filename} gets the name added as
// its last segment, and an empty one gives the file name alone.
Result<std::string> expand_key_template(std::string_view key_template, std::string_view file_name,
                                        std::string_view date) {
    while (key_template.starts_with('/')) key_template.remove_prefix(1);
    while (key_template.ends_with('/')) key_template.remove_suffix(1);
    // The date goes in first, so a "{date}" inside a file name is not expanded. Its braces then
    // stay in the key, and the check below refuses it.
    const std::string expanded = replace_all(replace_all(std::string(key_template), "{date}", date),
                                             "{filename}", file_name);
    std::string key;
    if (expanded.empty())
        key = file_name;
    else if (key_template.find("{filename}") != std::string_view::npos)
        key = expanded;
    else
        key = expanded + "/" + std::string(file_name);
    bool bad = key.size() > 1024 || key.find_first_of("\\{}") != std::string::npos ||
               has_c0_or_c1_control(key);
    // Runs while start <= key.size(), so that an empty segment after a final slash is seen as
    // well: for "a/" the last round has start 2 and an empty segment. "a//b" and segments of one
    // or two dots are refused too.
    for (std::size_t start = 0; !bad && start <= key.size();) {
        const std::size_t end = std::min(key.find('/', start), key.size());
        const std::string_view segment = std::string_view(key).substr(start, end - start);
        bad = segment.empty() || segment == "." || segment == "..";
        start = end + 1;
    }
    if (bad) return upload_failure("invalidKeyTemplate");
    return key;
}

Result<std::string> s3_public_link(std::string_view url_template, std::string_view bucket,
                                   std::string_view key) {
    constexpr std::string_view kScheme = "https://";
    if (!url_template.starts_with(kScheme)) return upload_failure("invalidPublicTemplate");
    const std::size_t host_end = url_template.find('/', kScheme.size());
    if (host_end == std::string_view::npos ||
        url_template.substr(host_end).find("{key}") == std::string_view::npos)
        return upload_failure("invalidPublicTemplate");
    const std::string host =
        replace_all(std::string(url_template.substr(0, host_end)), "{bucket}", bucket);
    // {bucket} is the one placeholder allowed in the host, so a brace left after replacing it
    // means an unknown or misplaced one.
    if (host.find_first_of("{}") != std::string::npos)
        return upload_failure("invalidPublicTemplate");
    std::string encoded;
    // Encodes the key byte by byte but keeps its slashes, so "a b/c.png" becomes "a%20b/c.png" and
    // the folders stay visible in the link.
    for (unsigned char c : key) {
        if (std::isalnum(c) && c < 0x80)
            encoded += static_cast<char>(c);
        else if (c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            encoded += static_cast<char>(c);
        else
            encoded += fmt::format("%{:02X}", c);
    }
    const std::string link =
        replace_all(replace_all(std::string(url_template), "{bucket}", bucket), "{key}", encoded);
    // A brace in the key has become %7B or %7D by now, so one found here comes from the template,
    // for example an unknown placeholder in the path.
    if (link.find_first_of("{}") != std::string::npos)
        return upload_failure("invalidPublicTemplate");
    auto url = parse_https_url(link);
    if (!url) return upload_failure("invalidPublicTemplate");
    return url->text;
}

}  // namespace detail
}  // namespace quillex::upload_profiles
