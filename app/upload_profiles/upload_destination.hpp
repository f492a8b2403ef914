// Upload destinations as the settings, commands and destination files carry
// them: the record with its reader and writer, the upload part of the
// settings, the destination choice of finished captures, the secrets that
// travel beside a destination, and the destination made from the single
// upload target of older settings files.
//
// A stored destination never holds a secret value: secret entries keep an
// empty `value` and name their credential-store entry by `credentialId`.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/json/json.hpp"
#include "shared/json/written_record.hpp"

namespace quillex::upload_profiles {

template <class T>
using Result = std::expected<T, std::string>;

// Where a finished image or recording goes.
enum class ImageDestination { folder, ask, clipboard };

// "folder", "ask", "clipboard", or an object with that single key holding null.
Result<ImageDestination> image_destination_from_value(const json::Value& value);
std::string_view image_destination_name(ImageDestination destination);

enum class UploadMethod { post, put };

// `Header` and `Field` have the same members but are different records.
struct Header {
    std::string name;
    std::string value;
    bool secret = false;
    std::optional<std::string> credential_id;  // lower-case hyphenated UUID
    friend bool operator==(const Header&, const Header&) = default;
};
struct Field {
    std::string name;
    std::string value;
    bool secret = false;
    std::optional<std::string> credential_id;
    friend bool operator==(const Field&, const Field&) = default;
};

struct ResponseMapping {
    enum class Type { json, regex, body };
    Type type = Type::body;
    std::string path;     // json
    std::string pattern;  // regex
    std::string group;    // regex
    friend bool operator==(const ResponseMapping&, const ResponseMapping&) = default;
};

struct CustomHttp {
    UploadMethod method = UploadMethod::post;
    std::string file_field;
    std::vector<Header> headers;
    std::vector<Field> fields;
    std::vector<Field> query;
    ResponseMapping response;
    friend bool operator==(const CustomHttp&, const CustomHttp&) = default;
};

struct S3 {
    std::string region;
    std::string bucket;
    std::string access_key;
    std::string key_template;
    std::string public_url_template;
    std::optional<std::string> credential_id;
    friend bool operator==(const S3&, const S3&) = default;
};

struct UploadDestination {
    std::string id;
    std::string name;
    std::string endpoint;
    std::string proxy_url;
    std::variant<CustomHttp, S3> kind;
    friend bool operator==(const UploadDestination&, const UploadDestination&) = default;
};

// The upload part of the settings (`uploadDestinations`,
// `defaultUploadDestination`).
struct UploadSettings {
    std::vector<UploadDestination> destinations;
    std::optional<std::string> default_destination;
    friend bool operator==(const UploadSettings&, const UploadSettings&) = default;
};

inline constexpr std::string_view kLegacyDestinationId = "legacy-upload";

// The upload error text of a code: "uploader:" + code, e.g. "uploader:invalidHeader".
inline std::string upload_error(std::string_view code) { return "uploader:" + std::string(code); }
// The same text as the error of a Result.
inline std::unexpected<std::string> upload_failure(std::string_view code) {
    return std::unexpected(upload_error(code));
}

Result<UploadDestination> upload_destination_from_value(const json::Value& value);
// Every key in record order, empty lists as [], no null keys.
void write_upload_destination(json::Writer& out, const UploadDestination& destination);

// Reads the two keys; nullptr means the key is absent.
Result<UploadSettings> upload_settings_deserialize(const json::Value* destinations,
                                                   const json::Value* default_destination);

// The written forms. A destination is one object: the common keys, `kind`,
// then the keys of that kind; a response mapping writes `path` only for
// "json" and `pattern` and `group` only for "regex". Each is written as the
// form of its kind or type, so the front end's type tells which keys come
// with which. The readers above read them; read as a form, a value of
// another kind tries the next form.
struct JsonMapping {
    std::string path;
    friend bool operator==(const JsonMapping&, const JsonMapping&) = default;
};
struct RegexMapping {
    std::string pattern;
    std::string group;
    friend bool operator==(const RegexMapping&, const RegexMapping&) = default;
};
struct BodyMapping {
    friend bool operator==(const BodyMapping&, const BodyMapping&) = default;
};
using ResponseMappingForm = std::variant<JsonMapping, RegexMapping, BodyMapping>;
ResponseMappingForm response_mapping_form(const ResponseMapping& mapping);

struct CustomHttpDestination {
    UploadDestination destination;                 // holds a CustomHttp
    ResponseMappingForm response = BodyMapping{};  // the form of its response
    friend bool operator==(const CustomHttpDestination&, const CustomHttpDestination&) = default;
};
struct S3Destination {
    UploadDestination destination{.kind = S3{}};
    friend bool operator==(const S3Destination&, const S3Destination&) = default;
};
using UploadDestinationForm = std::variant<CustomHttpDestination, S3Destination>;
UploadDestinationForm upload_destination_form(UploadDestination destination);
std::vector<UploadDestinationForm> upload_destination_forms(const UploadSettings& upload);

// The one word of each form's `kind` or `type`.
enum class CustomHttpKind { custom_http };
enum class S3Kind { s3 };
enum class JsonMappingType { json };
enum class RegexMappingType { regex };
enum class BodyMappingType { body };

const json::Enumeration<ImageDestination>& json_enum(json::For<ImageDestination>);
const json::Enumeration<UploadMethod>& json_enum(json::For<UploadMethod>);
const json::Enumeration<CustomHttpKind>& json_enum(json::For<CustomHttpKind>);
const json::Enumeration<S3Kind>& json_enum(json::For<S3Kind>);
const json::Record<Header>& json_record(json::For<Header>);
const json::Record<Field>& json_record(json::For<Field>);
const json::Enumeration<JsonMappingType>& json_enum(json::For<JsonMappingType>);
const json::Enumeration<RegexMappingType>& json_enum(json::For<RegexMappingType>);
const json::Enumeration<BodyMappingType>& json_enum(json::For<BodyMappingType>);
const json::WrittenRecord<JsonMapping>& json_record(json::For<JsonMapping>);
const json::WrittenRecord<RegexMapping>& json_record(json::For<RegexMapping>);
const json::WrittenRecord<BodyMapping>& json_record(json::For<BodyMapping>);
const json::Union<ResponseMappingForm>& json_union(json::For<ResponseMappingForm>);
const json::WrittenRecord<CustomHttpDestination>& json_record(json::For<CustomHttpDestination>);
const json::WrittenRecord<S3Destination>& json_record(json::For<S3Destination>);
const json::Union<UploadDestinationForm>& json_union(json::For<UploadDestinationForm>);

// The destination made from an older file's `uploadEndpoint` and `proxyUrl`.
UploadDestination legacy_upload_destination(std::string endpoint, std::string proxy_url);

// The secret values that come beside one destination: header secrets keyed
// by the header name in ASCII lower case, and the S3 secret key.
struct Secrets {
    std::map<std::string, std::string> headers;
    std::optional<std::string> s3;
};
// Destination id -> its secrets (the `uploadSecrets` argument).
using UploadSecrets = std::map<std::string, Secrets>;

Result<Secrets> secrets_from_value(const json::Value& value);
Result<UploadSecrets> upload_secrets_from_value(const json::Value& value);

// The lower-case hyphenated form of a UUID written plain (32 digits),
// hyphenated, hyphenated in braces, or after "urn:uuid:"; nullopt otherwise.
std::optional<std::string> parse_uuid(std::string_view text);

}  // namespace quillex::upload_profiles
