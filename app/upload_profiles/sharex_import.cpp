/*
 * Turns a JSON uploader configuration into an upload destination plus the secrets found in it, and
 * refuses the import when it uses a feature that a destination cannot express. The import reads
 * one key after another through small typed readers, and the first problem ends it with an error
 * that names the key or feature. Values that look secret are marked on the way: header secrets
 * move into a separate map, while those of fields and query entries stay in the entry. The
 * finished destination must still pass the general validation before it is returned.
 */
#include "app/upload_profiles/sharex_import.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <vector>

#include "app/upload_profiles/destination_check.hpp"
#include "app/upload_profiles/link_rules.hpp"
#include "shared/json/json.hpp"
#include "shared/text/text.hpp"

namespace quillex::upload_profiles {

// The record is built once, on the first call, and lives until the program ends, so the returned
// reference stays valid.
const json::Record<ImportedSecretsForm>& json_record(json::For<ImportedSecretsForm>) {
    static const auto record = json::Record<ImportedSecretsForm>("ImportedSecrets")
                                   .field("headers", &ImportedSecretsForm::headers)
                                   .field("s3", &ImportedSecretsForm::s3);
    return record;
}

const json::Record<ImportedDestinationForm>& json_record(json::For<ImportedDestinationForm>) {
    static const auto record = json::Record<ImportedDestinationForm>("ImportedDestination")
                                   .field("profile", &ImportedDestinationForm::profile)
                                   .field("secrets", &ImportedDestinationForm::secrets);
    return record;
}

ImportedDestinationForm imported_destination_form(ImportedDestination imported) {
    ImportedDestinationForm form{upload_destination_form(std::move(imported.destination)), {}};
    form.secrets.headers.insert(imported.secrets.headers.begin(), imported.secrets.headers.end());
    form.secrets.s3 = std::move(imported.secrets.s3);
    return form;
}

namespace {

namespace values = ::quillex::text;

// Appends the reason to the code after a colon, so a bad header ends in
// "sharexUnsupported:Headers".
std::unexpected<std::string> unsupported(std::string_view reason) {
    return std::unexpected(upload_error("sharexUnsupported") + ":" + std::string(reason));
}

// Tells a feature in use from one merely listed: null, false, "", [] and {} count as unset. Any
// number counts as set, even 0. The last line may assume an object, since the other JSON kinds
// have returned by then.
bool is_set(const json::Value* v) {
    if (!v || v->is_null()) return false;
    if (v->is_bool()) return v->as_bool();
    if (v->is_number()) return true;
    if (v->is_string()) return !v->as_string().empty();
    if (v->is_array()) return !v->as_array().empty();
    return !v->as_object().empty();
}

// A missing key, null and "" all give an empty string, so callers cannot tell them apart and
// choose their own default or refusal. Any other kind of value is refused under the name of the
// key.
Result<std::string> text_key(const json::Object& root, std::string_view key) {
    const auto it = root.find(key);
    if (it == root.end() || it->second.is_null()) return std::string();
    if (!it->second.is_string()) return unsupported(key);
    return it->second.as_string();
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reads an object of strings. One entry with another kind of value, or with placeholder syntax in
// its name or value, refuses the whole object, since a placeholder would otherwise be sent as
// literal text.
Result<Pairs> pairs_key(const json::Object& root, std::string_view key) {
    const auto it = root.find(key);
    if (it == root.end() || it->second.is_null()) return Pairs{};
    if (!it->second.is_object()) return unsupported(key);
    Pairs out;
    for (const auto& [name, value] : it->second.as_object()) {
        if (!value.is_string() || sharex_has_dynamic_syntax(name) ||
            sharex_has_dynamic_syntax(value.as_string()))
            return unsupported(key);
        out.emplace_back(name, value.as_string());
    }
    return out;
}

// Length alone is enough: a value of 16 bytes is secret under any name, one of 1 to 15 bytes just
// when the name looks secret. An empty value is never secret, as there is nothing to protect.
bool is_secret_pair(std::string_view name, std::string_view value) {
    return !value.empty() && (value.size() > 15 || looks_secret(name));
}

// application/x-www-form-urlencoded pairs of a query.
Pairs form_pairs(std::string_view query) {
    Pairs out;
    // Plus signs become spaces before the percent escapes are decoded. In the other order an
    // escaped plus would turn into a space too: "a+b%2Bc" must give "a b+c".
    const auto decode = [](std::string_view part) {
        std::string plus(part);
        std::replace(plus.begin(), plus.end(), '+', ' ');
        return detail::percent_decode(plus);
    };
    // Without a further "&" the end is the size of the query, so the next start lies one past it
    // and the loop stops. "a=1&&b" gives a with "1" and b with an empty value; the empty chunk
    // between is skipped.
    for (std::size_t start = 0; start <= query.size();) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view chunk = query.substr(start, end - start);
        start = end + 1;
        if (chunk.empty()) continue;
        // Splits at the first "=" and before decoding, so "t=a=b" has the value "a=b" and an
        // escaped "=" in a name does not split it.
        const std::size_t eq = chunk.find('=');
        if (eq == std::string_view::npos)
            out.emplace_back(decode(chunk), std::string());
        else
            out.emplace_back(decode(chunk.substr(0, eq)), decode(chunk.substr(eq + 1)));
    }
    return out;
}

// Any key outside this list refuses the import, and letter case counts. It also holds keys that
// are refused when set, so that a file which lists them as null or empty passes. The size must
// match the number of names: a larger one would add empty entries and let a key named "" through.
constexpr std::array<std::string_view, 21> kKnownKeys = {
    "Version",         "ThumbnailURL", "DeletionURL",   "ErrorMessage", "Name",
    "DestinationType", "Method",       "RequestMethod", "RequestURL",   "Body",
    "FileFormName",    "Headers",      "Arguments",     "URL",          "Parameters",
    "RegexList",       "ResponseType", "RequestBody",   "RequestSteps", "Requests",
    "IsSuccess"};

// The regex form's inside, "{regex:" already removed and the closing "}" too.
Result<ResponseMapping> regex_form(std::string_view inside) {
    constexpr std::string_view kReason = "URL {regex:…}";
    // Starts with one empty part, so parts.back() is valid from the first character on and an
    // empty form yields an empty pattern.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const char c = inside[i];
        // A backslash before \, {, | or } is an escape of the form itself and is dropped; before
        // anything else it belongs to the regex and stays, as in "\d". So "a\|b|1" gives the
        // pattern "a|b" and the group "1". A lone backslash at the end falls through and is kept.
        if (c == '\\' && i + 1 < inside.size()) {
            const char next = inside[i + 1];
            if (next == '\\' || next == '{' || next == '|' || next == '}')
                parts.back() += next;
            else
                parts.back() += std::string{c, next};
            ++i;
        } else if (c == '|') {
            parts.emplace_back();
        } else if (c == '{') {
            // A bare "{" is accepted just before a digit, as in the quantifier "\d{3}". Otherwise
            // it could open a nested placeholder, which a mapping cannot hold.
            if (i + 1 >= inside.size() || !std::isdigit(static_cast<unsigned char>(inside[i + 1])))
                return unsupported(kReason);
            parts.back() += c;
        } else {
            parts.back() += c;
        }
    }
    if (parts.size() >= 3) return unsupported(kReason);
    ResponseMapping mapping;
    mapping.type = ResponseMapping::Type::regex;
    mapping.pattern = parts[0];
    // Without a second part the group is "0", the whole match.
    mapping.group = parts.size() == 2 ? parts[1] : "0";
    if (!detail::link_regex_is_valid(mapping.pattern, mapping.group)) return unsupported(kReason);
    return mapping;
}

}  // namespace

// Looks for placeholders: any brace, two or more dollar signs, or a percent sign with a name
// behind it. A single "$" passes as plain text.
bool sharex_has_dynamic_syntax(std::string_view text) {
    if (text.find_first_of("{}") != std::string_view::npos) return true;
    if (std::count(text.begin(), text.end(), '$') >= 2) return true;
    for (std::size_t at = text.find('%'); at != std::string_view::npos;
         at = text.find('%', at + 1)) {
        // The chunk runs to the next percent sign or the end of the text, so an unclosed name is
        // caught as well.
        const std::size_t end = std::min(text.find('%', at + 1), text.size());
        const std::string_view chunk = text.substr(at + 1, end - at - 1);
        if (chunk.empty() || !std::isalpha(static_cast<unsigned char>(chunk[0]))) continue;
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(chunk[0])));
        // Separates names from URL escapes. "%C3" passes, as both characters are hex digits, and
        // "%20" was skipped above for starting with a digit. "%h" is a name since h lies beyond f,
        // and so is "%d%", where no second digit follows.
        if (lower > 'f' || chunk.size() == 1 ||
            !std::isxdigit(static_cast<unsigned char>(chunk[1])))
            return true;
    }
    return false;
}

Result<ResponseMapping> sharex_url_mapping(std::string_view text) {
    // An unset URL means the same as the explicit response placeholder: the default mapping.
    if (text.empty() || text == "{response}" || text == "$response$") return ResponseMapping{};
    // The length check keeps a single "{" or "$" from counting as both the opening and the closing
    // sign.
    const bool braces = text.size() >= 2 && text.front() == '{' && text.back() == '}';
    const bool dollars = text.size() >= 2 && text.front() == '$' && text.back() == '$';
    if (!braces && !dollars) return unsupported("URL");
    // Seven is the length of "{json:}", so the subtraction below cannot wrap around; "{json:a}"
    // leaves the path "a". This form is accepted between dollar signs too, hence its place before
    // their refusal.
    if (text.size() >= 7 && text.substr(1, 5) == "json:") {
        const std::string_view path = text.substr(6, text.size() - 7);
        if (path.find_first_of("{|}") != std::string_view::npos ||
            !detail::json_path_to_pointer(path))
            return unsupported("URL {json:…}");
        return ResponseMapping{ResponseMapping::Type::json, std::string(path), "", ""};
    }
    if (dollars) return unsupported("URL (legacy syntax)");
    if (text.size() >= 8 && text.substr(1, 6) == "regex:")
        return regex_form(text.substr(7, text.size() - 8));
    return unsupported("URL");
}

// Serves both query entries and form fields; the caller passes the key to blame as the reason. A
// secret stays in the field's value, without a credential id. Only secrets need the size limit,
// because a value above 15 bytes is already one.
Result<Field> sharex_secret_field_check(std::string_view name, std::string_view value,
                                        std::string_view reason) {
    if (values::is_blank(name) || values::has_control_character(name)) return unsupported(reason);
    const bool secret = is_secret_pair(name, value);
    if (secret && value.size() > kMaxSecretBytes) return unsupported(reason);
    return Field{std::string(name), std::string(value), secret, std::nullopt};
}

Result<ImportedDestination> import_sharex_uploader(std::string_view text,
                                                   const std::function<std::string()>& new_id) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return upload_failure("invalidFile");
    // Refers into the parsed value, which therefore has to live as long as root is used.
    const json::Object& root = parsed->as_object();

    // These keys are checked before the unknown ones, so that a file with both is refused by the
    // name of the feature it uses.
    for (std::string_view key :
         {"Parameters", "RegexList", "ResponseType", "RequestBody", "RequestSteps", "Requests"}) {
        const auto it = root.find(key);
        if (it != root.end() && is_set(&it->second)) return unsupported(key);
    }
    for (const auto& [key, value] : root)
        if (std::find(kKnownKeys.begin(), kKnownKeys.end(), key) == kKnownKeys.end())
            return unsupported("unknown configuration field");
    if (const auto it = root.find("IsSuccess"); it != root.end() && is_set(&it->second))
        return unsupported("IsSuccess");

    if (const auto it = root.find("DestinationType"); it != root.end() && !it->second.is_null()) {
        if (!it->second.is_string()) return unsupported("DestinationType");
        const std::string_view types = it->second.as_string();
        // An absent, null or empty type is accepted. Otherwise one entry of the comma-separated
        // list must be the image type: "TextUploader, ImageUploader" passes through its second
        // entry, once the space is trimmed.
        bool images = types.empty();
        for (std::size_t start = 0; !images && start <= types.size();) {
            const std::size_t end = std::min(types.find(',', start), types.size());
            images = values::trim_white_space(types.substr(start, end - start)) == "ImageUploader";
            start = end + 1;
        }
        if (!images) return unsupported("DestinationType");
    }

    auto method = text_key(root, "Method");
    if (!method) return std::unexpected(method.error());
    auto request_method = text_key(root, "RequestMethod");
    if (!request_method) return std::unexpected(request_method.error());
    // Both keys may be present if they agree; a conflict is refused rather than settled by picking
    // one. The comparison below is exact, so "post" is refused.
    if (!method->empty() && !request_method->empty() && *method != *request_method)
        return unsupported("Method / RequestMethod");
    const std::string chosen =
        !method->empty() ? *method : (!request_method->empty() ? *request_method : "POST");
    if (chosen != "POST" && chosen != "PUT") return unsupported("Method / RequestMethod");

    auto body = text_key(root, "Body");
    if (!body) return std::unexpected(body.error());
    // There is no default here: a missing body type reads as an empty string and is refused.
    if (*body != "MultipartFormData") return unsupported("Body (MultipartFormData)");

    auto request_url = text_key(root, "RequestURL");
    if (!request_url) return std::unexpected(request_url.error());
    if (sharex_has_dynamic_syntax(*request_url)) return unsupported("RequestURL");
    auto url = parse_https_url(*request_url);
    if (!url) return unsupported("RequestURL (HTTPS)");

    CustomHttp http;
    http.method = chosen == "PUT" ? UploadMethod::put : UploadMethod::post;
    std::string endpoint = *request_url;
    // Query parameters move into their own entries, so that a secret among them is marked and does
    // not remain in the endpoint. "/up?a=1" becomes the endpoint "/up" and the entry a with "1";
    // "?=x" is refused for its blank name.
    if (url->query) {
        for (const auto& [name, value] : form_pairs(*url->query)) {
            auto field = sharex_secret_field_check(name, value, "RequestURL");
            if (!field) return std::unexpected(field.error());
            http.query.push_back(std::move(*field));
        }
        endpoint = endpoint.substr(0, endpoint.find_first_of("?#"));
    }

    auto file_field = text_key(root, "FileFormName");
    if (!file_field) return std::unexpected(file_field.error());
    if (sharex_has_dynamic_syntax(*file_field) || !detail::is_valid_field_name(*file_field))
        return unsupported("FileFormName");
    http.file_field = *file_field;

    auto url_value = text_key(root, "URL");
    if (!url_value) return std::unexpected(url_value.error());
    // The placeholder check used for the other texts is left out, since braces are the normal
    // syntax of this key.
    auto mapping = sharex_url_mapping(*url_value);
    if (!mapping) return std::unexpected(mapping.error());
    http.response = *mapping;

    ImportedDestination out;
    auto headers = pairs_key(root, "Headers");
    if (!headers) return std::unexpected(headers.error());
    for (const auto& [name, value] : *headers) {
        auto lower = detail::check_header_name(name);
        if (!lower || !detail::check_header_value(value)) return unsupported("Headers");
        Header header{name, value, false, std::nullopt};
        if (is_secret_pair(name, value)) {
            // Secrets are keyed by lower-case name, so two secret headers that differ only in
            // letter case, such as "X-Key" and "x-key", would share one slot. The failed insertion
            // refuses the import instead of dropping one of them.
            if (value.size() > kMaxSecretBytes ||
                !out.secrets.headers.emplace(*lower, value).second)
                return unsupported("Headers");
            header.secret = true;
            // The value now lives in the secrets map alone; the header keeps its name and the
            // secret mark.
            header.value.clear();
        }
        http.headers.push_back(std::move(header));
    }

    auto arguments = pairs_key(root, "Arguments");
    if (!arguments) return std::unexpected(arguments.error());
    for (const auto& [name, value] : *arguments) {
        auto field = sharex_secret_field_check(name, value, "Arguments");
        if (!field) return std::unexpected(field.error());
        http.fields.push_back(std::move(*field));
    }

    auto name = text_key(root, "Name");
    if (!name) return std::unexpected(name.error());
    out.destination.name = std::string(values::trim_white_space(*name));
    // The parser decodes the host's escapes, which need not make UTF-8.
    if (out.destination.name.empty()) out.destination.name = values::to_valid_utf8(url->host);
    // The id is drawn after everything in the file has been read, so a refusal up to here uses
    // none.
    out.destination.id = new_id();
    out.destination.endpoint = endpoint;
    out.destination.kind = std::move(http);
    // Catches what the steps above do not check one by one. Its error is passed on unchanged, not
    // as an unsupported feature.
    if (auto valid = validate_upload_destination(out.destination); !valid)
        return std::unexpected(valid.error());
    return out;
}

}  // namespace quillex::upload_profiles
