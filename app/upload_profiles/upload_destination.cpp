/*
 * Turns upload destinations and their secrets from JSON values into structs, and destinations back
 * into JSON. Reading goes through upload_destination_from_value, which takes the common keys and
 * then lets the `kind` tag choose the reader for the remaining keys of the same object; the first
 * bad key ends the read with its error. Writing goes through upload_destination_form, which wraps
 * a destination in a form type for its kind, and that form's json_record table lists the keys in
 * output order. The form records read by calling the same readers, so both routes share one set of
 * rules. Secrets are read apart from destinations.
 */
#include "app/upload_profiles/upload_destination.hpp"

#include <array>
#include <cctype>

#include "app/upload_profiles/destination_check.hpp"
#include "shared/json/value_readers.hpp"

namespace quillex::upload_profiles {
namespace {

namespace values = json::values;

// The order of the words in these tables is part of the code. read_enum gets only a table, so a
// word's position has to match its enumerator, and other functions use fixed indexes. Add a word
// at the place its enumerator has, never by sorting.
constexpr std::array<std::string_view, 3> kImageDestinations = {"folder", "ask", "clipboard"};
constexpr std::array<std::string_view, 2> kKinds = {"customHttp", "s3"};
constexpr std::array<std::string_view, 2> kMethods = {"POST", "PUT"};
// read_response casts an index into this table straight to ResponseMapping::Type, so both must
// keep the order json, regex, body.
constexpr std::array<std::string_view, 3> kMappingTypes = {"json", "regex", "body"};

// The enumeration of a form's `kind` or `type`, which has the one word.
template <class E>
json::Enumeration<E> one_word(std::string_view name, std::string_view word) {
    // E{} is the enumerator with value zero, so the single enumerator of such a type has to be
    // zero for the word to map to it.
    return json::Enumeration<E>(name, {{word, E{}}});
}

// Reads the required string `key`, or reports it missing.
Result<std::string> required_text(const json::Value& object, std::string_view key) {
    // An absent key and a key with a wrong value give different errors: the first is reported
    // here, the second by read_text.
    const json::Value* v = object.find(key);
    if (!v) return std::unexpected(json::missing_field(key));
    return values::read_text(*v);
}

// An internally tagged variant: `key` must hold one of `names` as a string.
template <std::size_t N>
Result<std::size_t> tag(const json::Value& object, std::string_view key,
                        const std::array<std::string_view, N>& names) {
    // Returns the index of the word in names, which callers compare or cast. With kKinds, "s3"
    // gives 1. A word outside the table is reported together with the accepted ones, and a value
    // that is no string is refused before any comparison.
    const json::Value* v = object.find(key);
    if (!v) return std::unexpected(json::missing_field(key));
    if (!v->is_string()) return std::unexpected(json::invalid_type(*v, "variant identifier"));
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == v->as_string()) return i;
    return std::unexpected(json::unknown_variant(v->as_string(), names));
}

// Absent and null both mean that no credential is stored. Anything else must be a UUID, and the id
// is kept in the form parse_uuid gives, not as it was typed, so ids that differ only in letter
// case or braces become equal.
Result<std::optional<std::string>> read_credential_id(const json::Value* v) {
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return std::unexpected(json::invalid_type(*v, "a string"));
    auto uuid = parse_uuid(v->as_string());
    if (!uuid) return std::unexpected(json::invalid_value(*v, "a UUID"));
    return uuid;
}

template <class Entry>
Result<std::vector<Entry>> read_entries(const json::Value* list, std::string_view record) {
    // Serves both headers and fields. An absent list is an empty one, but null is no array and is
    // refused. One bad element fails the whole list, so a caller never gets a shortened one.
    std::vector<Entry> entries;
    if (!list) return entries;
    if (!list->is_array()) return std::unexpected(json::invalid_type(*list, "a sequence"));
    for (const json::Value& element : list->as_array()) {
        if (!element.is_object()) return std::unexpected(json::invalid_type(element, record));
        Entry entry;
        auto name = required_text(element, "name");
        if (!name) return std::unexpected(name.error());
        entry.name = std::move(*name);
        // `value` and `secret` may be left out, in which case the defaults of Entry stand; only
        // `name` is required.
        if (const json::Value* v = element.find("value")) {
            auto text = values::read_text(*v);
            if (!text) return std::unexpected(text.error());
            entry.value = std::move(*text);
        }
        if (const json::Value* v = element.find("secret")) {
            auto flag = values::read_flag(*v);
            if (!flag) return std::unexpected(flag.error());
            entry.secret = *flag;
        }
        auto credential = read_credential_id(element.find("credentialId"));
        if (!credential) return std::unexpected(credential.error());
        entry.credential_id = std::move(*credential);
        entries.push_back(std::move(entry));
    }
    return entries;
}

Result<ResponseMapping> read_response(const json::Value& v) {
    if (!v.is_object())
        return std::unexpected(json::invalid_type(v, "internally tagged enum ResponseMapping"));
    auto type = tag(v, "type", kMappingTypes);
    if (!type) return std::unexpected(type.error());
    // Only the members that belong to the type are filled; the others keep their defaults. A stray
    // `pattern` beside type "json" is ignored, so it cannot make two equal mappings differ.
    ResponseMapping mapping;
    mapping.type = static_cast<ResponseMapping::Type>(*type);
    if (mapping.type == ResponseMapping::Type::json) {
        auto path = required_text(v, "path");
        if (!path) return std::unexpected(path.error());
        mapping.path = std::move(*path);
    } else if (mapping.type == ResponseMapping::Type::regex) {
        auto pattern = required_text(v, "pattern");
        if (!pattern) return std::unexpected(pattern.error());
        auto group = required_text(v, "group");
        if (!group) return std::unexpected(group.error());
        mapping.pattern = std::move(*pattern);
        mapping.group = std::move(*group);
    }
    return mapping;
}

// v is the whole destination object, since the keys of a kind lie beside the common ones.
// `method`, `fileField` and `response` are required, while the three lists may be absent. The
// order of the reads decides which error is reported when several keys are wrong.
Result<CustomHttp> read_custom_http(const json::Value& v) {
    CustomHttp http;
    const json::Value* method = v.find("method");
    if (!method) return std::unexpected(json::missing_field("method"));
    auto m = values::read_enum<UploadMethod>(*method, kMethods);
    if (!m) return std::unexpected(m.error());
    http.method = *m;
    auto file_field = required_text(v, "fileField");
    if (!file_field) return std::unexpected(file_field.error());
    http.file_field = std::move(*file_field);
    auto headers = read_entries<Header>(v.find("headers"), "struct Header");
    if (!headers) return std::unexpected(headers.error());
    http.headers = std::move(*headers);
    auto fields = read_entries<Field>(v.find("fields"), "struct Field");
    if (!fields) return std::unexpected(fields.error());
    http.fields = std::move(*fields);
    auto query = read_entries<Field>(v.find("query"), "struct Field");
    if (!query) return std::unexpected(query.error());
    http.query = std::move(*query);
    const json::Value* response = v.find("response");
    if (!response) return std::unexpected(json::missing_field("response"));
    auto mapping = read_response(*response);
    if (!mapping) return std::unexpected(mapping.error());
    http.response = std::move(*mapping);
    return http;
}

Result<S3> read_s3(const json::Value& v) {
    S3 s3;
    // Pairs each required key with the member it fills, through pointers into the local s3. A
    // missing key is reported in this order, so an object with neither region nor bucket names
    // region.
    std::pair<std::string_view, std::string*> texts[] = {
        {"region", &s3.region},
        {"bucket", &s3.bucket},
        {"accessKey", &s3.access_key},
        {"keyTemplate", &s3.key_template},
        {"publicUrlTemplate", &s3.public_url_template}};
    for (auto& [key, field] : texts) {
        auto text = required_text(v, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    auto credential = read_credential_id(v.find("credentialId"));
    if (!credential) return std::unexpected(credential.error());
    s3.credential_id = std::move(*credential);
    return s3;
}

}  // namespace

Result<ImageDestination> image_destination_from_value(const json::Value& value) {
    return values::read_enum<ImageDestination>(value, kImageDestinations);
}

std::string_view image_destination_name(ImageDestination destination) {
    return values::enum_name(destination, kImageDestinations);
}

// Checks shape and types only. Whether an endpoint or a name is acceptable is not decided here, so
// a destination read from a value may still fail validate_upload_destination.
Result<UploadDestination> upload_destination_from_value(const json::Value& value) {
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "struct UploadDestination"));
    UploadDestination d;
    std::pair<std::string_view, std::string*> common[] = {
        {"id", &d.id}, {"name", &d.name}, {"endpoint", &d.endpoint}};
    for (auto& [key, field] : common) {
        auto text = required_text(value, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    // The proxy is the one common key that may be absent; d then keeps its default. A key that is
    // present still goes through read_text and can fail the read.
    if (const json::Value* proxy = value.find("proxyUrl")) {
        auto text = values::read_text(*proxy);
        if (!text) return std::unexpected(text.error());
        d.proxy_url = std::move(*text);
    }
    auto kind = tag(value, "kind", kKinds);
    if (!kind) return std::unexpected(kind.error());
    // Index 0 is "customHttp" in kKinds. tag has already refused words outside the table, so the
    // else branch can only be "s3".
    if (*kind == 0) {
        auto http = read_custom_http(value);
        if (!http) return std::unexpected(http.error());
        d.kind = std::move(*http);
    } else {
        auto s3 = read_s3(value);
        if (!s3) return std::unexpected(s3.error());
        d.kind = std::move(*s3);
    }
    return d;
}

// The table is a local static, built on the first call and kept until the program ends, so the
// returned reference stays valid. The other json_enum, json_record and json_union functions do the
// same.
const json::Enumeration<ImageDestination>& json_enum(json::For<ImageDestination>) {
    static const json::Enumeration<ImageDestination> names(
        "ImageDestination", {{kImageDestinations[0], ImageDestination::folder},
                             {kImageDestinations[1], ImageDestination::ask},
                             {kImageDestinations[2], ImageDestination::clipboard}});
    return names;
}

const json::Enumeration<UploadMethod>& json_enum(json::For<UploadMethod>) {
    static const json::Enumeration<UploadMethod> names(
        "UploadMethod", {{kMethods[0], UploadMethod::post}, {kMethods[1], UploadMethod::put}});
    return names;
}

// `value` and `secret` have defaults here because read_entries also accepts an entry without them;
// keep the two in step. They are still written when empty or false, whereas an absent credentialId
// leaves no key behind.
const json::Record<Header>& json_record(json::For<Header>) {
    static const auto record = json::Record<Header>("Header")
                                   .field("name", &Header::name)
                                   .field("value", &Header::value, {.has_default = true})
                                   .field("secret", &Header::secret, {.has_default = true})
                                   .field("credentialId", &Header::credential_id,
                                          {.skip = json::skip_absent<std::string>});
    return record;
}

const json::Record<Field>& json_record(json::For<Field>) {
    static const auto record =
        json::Record<Field>("Field")
            .field("name", &Field::name)
            .field("value", &Field::value, {.has_default = true})
            .field("secret", &Field::secret, {.has_default = true})
            .field("credentialId", &Field::credential_id, {.skip = json::skip_absent<std::string>});
    return record;
}

const json::Enumeration<JsonMappingType>& json_enum(json::For<JsonMappingType>) {
    static const auto names = one_word<JsonMappingType>("JsonMappingType", kMappingTypes[0]);
    return names;
}

const json::Enumeration<RegexMappingType>& json_enum(json::For<RegexMappingType>) {
    static const auto names = one_word<RegexMappingType>("RegexMappingType", kMappingTypes[1]);
    return names;
}

const json::Enumeration<BodyMappingType>& json_enum(json::For<BodyMappingType>) {
    static const auto names = one_word<BodyMappingType>("BodyMappingType", kMappingTypes[2]);
    return names;
}

// Carries over only what the type uses. A regex mapping with pattern `a|b{c}` and group "0"
// becomes RegexMapping with these two strings, and its path is dropped. The last return covers the
// body type, which has no data.
ResponseMappingForm response_mapping_form(const ResponseMapping& mapping) {
    using Type = ResponseMapping::Type;
    if (mapping.type == Type::json) return JsonMapping{mapping.path};
    if (mapping.type == Type::regex) return RegexMapping{mapping.pattern, mapping.group};
    return BodyMapping{};
}

namespace {

// The one word a form always writes under its tag key.
template <class Form, auto word>
const auto* tag_word(const Form&) {
    // The record takes a pointer to the value it writes, so the word must outlive the call. A
    // static in each instantiation gives it a fixed address.
    static constexpr auto value = word;
    return &value;
}

// The form of `value` when it is a mapping of that form's type.
template <class Form>
Result<Form> mapping_of_type(const json::Value& value) {
    // Reading through read_response keeps its errors and rules. The extra step is the check of the
    // alternative: `{"type":"body"}` is a valid mapping, but asked for as JsonMapping it ends in
    // the last error.
    auto mapping = read_response(value);
    if (!mapping) return std::unexpected(mapping.error());
    ResponseMappingForm form = response_mapping_form(*mapping);
    if (const Form* of_type = std::get_if<Form>(&form)) return *of_type;
    return std::unexpected(json::invalid_value(value, "a mapping of another type"));
}

}  // namespace

// The calls are made in the order in which the keys are written, so `type` comes before `path`.
// The tag comes from tag_word, not from a member, since JsonMapping does not store its type.
const json::WrittenRecord<JsonMapping>& json_record(json::For<JsonMapping>) {
    static const auto record =
        json::WrittenRecord<JsonMapping>("JsonMapping", mapping_of_type<JsonMapping>)
            .reach<JsonMappingType>("type", tag_word<JsonMapping, JsonMappingType::json>)
            .field("path", &JsonMapping::path);
    return record;
}

const json::WrittenRecord<RegexMapping>& json_record(json::For<RegexMapping>) {
    static const auto record =
        json::WrittenRecord<RegexMapping>("RegexMapping", mapping_of_type<RegexMapping>)
            .reach<RegexMappingType>("type", tag_word<RegexMapping, RegexMappingType::regex>)
            .field("pattern", &RegexMapping::pattern)
            .field("group", &RegexMapping::group);
    return record;
}

const json::WrittenRecord<BodyMapping>& json_record(json::For<BodyMapping>) {
    static const auto record =
        json::WrittenRecord<BodyMapping>("BodyMapping", mapping_of_type<BodyMapping>)
            .reach<BodyMappingType>("type", tag_word<BodyMapping, BodyMappingType::body>);
    return record;
}

const json::Union<ResponseMappingForm>& json_union(json::For<ResponseMappingForm>) {
    static const auto forms = json::Union<ResponseMappingForm>("ResponseMapping")
                                  .plain<JsonMapping>()
                                  .plain<RegexMapping>()
                                  .plain<BodyMapping>();
    return forms;
}

const json::Enumeration<CustomHttpKind>& json_enum(json::For<CustomHttpKind>) {
    static const auto names = one_word<CustomHttpKind>("CustomHttpKind", kKinds[0]);
    return names;
}

const json::Enumeration<S3Kind>& json_enum(json::For<S3Kind>) {
    static const auto names = one_word<S3Kind>("S3Kind", kKinds[1]);
    return names;
}

// Takes the destination by value, so a caller that is done with it can move it in and others pay
// for one copy. The form type always matches the kind held inside, which is what kind_key relies
// on.
UploadDestinationForm upload_destination_form(UploadDestination destination) {
    if (const CustomHttp* http = std::get_if<CustomHttp>(&destination.kind)) {
        // http points into destination, so the response has to be converted before destination is
        // moved into the form. Afterwards the pointer would refer to a moved-from object.
        ResponseMappingForm response = response_mapping_form(http->response);
        return CustomHttpDestination{std::move(destination), std::move(response)};
    }
    return S3Destination{std::move(destination)};
}

std::vector<UploadDestinationForm> upload_destination_forms(const UploadSettings& upload) {
    std::vector<UploadDestinationForm> forms;
    forms.reserve(upload.destinations.size());
    for (const UploadDestination& d : upload.destinations)
        forms.push_back(upload_destination_form(d));
    return forms;
}

namespace {

// A key every destination has.
template <class Form, auto member>
const auto* common_key(const Form& form) {
    // Gives the address of a member inside the form, so the pointer is valid only while that form
    // lives.
    return &(form.destination.*member);
}

// A key of the form's own kind, which its destination always holds.
template <class Form, class Kind, auto member>
const auto* kind_key(const Form& form) {
    // std::get throws if the destination holds another kind. Forms made by upload_destination_form
    // cannot cause that; one put together by hand must keep the pairing.
    return &(std::get<Kind>(form.destination.kind).*member);
}

// The form of `value` when it is a destination of `Kind`.
template <class Form, class Kind>
Result<Form> form_of_kind(const json::Value& value) {
    // The kind is checked before the form is made. upload_destination_form picks its alternative
    // by the same kind, so the std::get at the end finds the Form asked for and does not throw.
    auto d = upload_destination_from_value(value);
    if (!d) return std::unexpected(d.error());
    if (!std::holds_alternative<Kind>(d->kind))
        return std::unexpected(json::invalid_value(value, "a destination of another kind"));
    auto form = upload_destination_form(std::move(*d));
    return std::get<Form>(std::move(form));
}

// The common keys in their place, before `kind`.
template <class Form, class Kind>
json::WrittenRecord<Form> destination_record(std::string_view name) {
    using D = UploadDestination;
    // Both kinds start with these four keys in this order, and the caller appends `kind` and its
    // own keys. The word `template` is needed because the type of the record depends on the
    // template parameters.
    return json::WrittenRecord<Form>(name, form_of_kind<Form, Kind>)
        .template reach<std::string>("id", common_key<Form, &D::id>)
        .template reach<std::string>("name", common_key<Form, &D::name>)
        .template reach<std::string>("endpoint", common_key<Form, &D::endpoint>)
        .template reach<std::string>("proxyUrl", common_key<Form, &D::proxy_url>);
}

}  // namespace

const json::WrittenRecord<CustomHttpDestination>& json_record(json::For<CustomHttpDestination>) {
    using F = CustomHttpDestination;
    using H = CustomHttp;
    // `response` is taken from the form's own copy, not from the CustomHttp inside the
    // destination, which holds the mapping as well. A change to the destination after the form was
    // made would therefore not reach this key.
    static const auto record =
        destination_record<F, H>("CustomHttpDestination")
            .reach<CustomHttpKind>("kind", tag_word<F, CustomHttpKind::custom_http>)
            .reach<UploadMethod>("method", kind_key<F, H, &H::method>)
            .reach<std::string>("fileField", kind_key<F, H, &H::file_field>)
            .reach<std::vector<Header>>("headers", kind_key<F, H, &H::headers>)
            .reach<std::vector<Field>>("fields", kind_key<F, H, &H::fields>)
            .reach<std::vector<Field>>("query", kind_key<F, H, &H::query>)
            .reach<ResponseMappingForm>("response", [](const F& f) { return &f.response; });
    return record;
}

const json::WrittenRecord<S3Destination>& json_record(json::For<S3Destination>) {
    using F = S3Destination;
    static const auto record =
        destination_record<F, S3>("S3Destination")
            .reach<S3Kind>("kind", tag_word<F, S3Kind::s3>)
            .reach<std::string>("region", kind_key<F, S3, &S3::region>)
            .reach<std::string>("bucket", kind_key<F, S3, &S3::bucket>)
            .reach<std::string>("accessKey", kind_key<F, S3, &S3::access_key>)
            .reach<std::string>("keyTemplate", kind_key<F, S3, &S3::key_template>)
            .reach<std::string>("publicUrlTemplate", kind_key<F, S3, &S3::public_url_template>)
            .reach_when<std::string>("credentialId", [](const F& f) {
                // Bound by reference, because the returned pointer must lead to the id inside the
                // form; a local copy would be gone after the return. A null pointer stands for an
                // absent id, and the key is then left out.
                const auto& id = std::get<S3>(f.destination.kind).credential_id;
                return id ? &*id : nullptr;
            });
    return record;
}

const json::Union<UploadDestinationForm>& json_union(json::For<UploadDestinationForm>) {
    static const auto forms = json::Union<UploadDestinationForm>("UploadDestination")
                                  .plain<CustomHttpDestination>()
                                  .plain<S3Destination>();
    return forms;
}

void write_upload_destination(json::Writer& out, const UploadDestination& d) {
    json::write_value(out, upload_destination_form(d));
}

// A null pointer means that the key is absent from the settings: no destinations, or no default.
// One unreadable destination fails the whole read, so the list is never silently shortened. The
// default id is taken as written, without looking it up in the list.
Result<UploadSettings> upload_settings_deserialize(const json::Value* destinations,
                                                   const json::Value* default_destination) {
    UploadSettings upload;
    if (destinations) {
        if (!destinations->is_array())
            return std::unexpected(json::invalid_type(*destinations, "a sequence"));
        for (const json::Value& element : destinations->as_array()) {
            auto d = upload_destination_from_value(element);
            if (!d) return std::unexpected(d.error());
            upload.destinations.push_back(std::move(*d));
        }
    }
    if (default_destination) {
        auto id = values::read_optional_text(*default_destination);
        if (!id) return std::unexpected(id.error());
        upload.default_destination = std::move(*id);
    }
    return upload;
}

UploadDestination legacy_upload_destination(std::string endpoint, std::string proxy_url) {
    UploadDestination d;
    d.id = std::string(kLegacyDestinationId);
    // The host has to be taken before the next line moves endpoint away. An endpoint that does not
    // parse as an HTTPS URL is kept all the same, and only the name stays at its default.
    if (auto url = parse_https_url(endpoint)) d.name = url->host;
    d.endpoint = std::move(endpoint);
    d.proxy_url = std::move(proxy_url);
    CustomHttp http;
    // An old setting held just an endpoint and a proxy, so the rest of the request is fixed here:
    // POST, the file in the field "image", and the link read from the JSON answer at "/url".
    http.method = UploadMethod::post;
    http.file_field = "image";
    http.response.type = ResponseMapping::Type::json;
    http.response.path = "/url";
    d.kind = std::move(http);
    return d;
}

namespace {

// What the secrets argument held where it should not, by kind alone: a
// secret sent in the wrong place must not come back in the error text.
std::string secret_kind_found(const json::Value& value) {
    // Strings, numbers and booleans are reduced to a bare word: a string "abc" yields only
    // "string". The remaining kinds go to describe_found.
    switch (value.kind()) {
        case json::Kind::string:
            return "string";
        case json::Kind::negative_integer:
        case json::Kind::unsigned_integer:
            return "integer";
        case json::Kind::floating:
            return "floating point";
        case json::Kind::boolean:
            return "boolean";
        default:
            return json::describe_found(value);
    }
}

// Use this for type errors on secrets. It passes invalid_type a description, whereas the readers
// of destinations pass the value itself.
std::unexpected<std::string> secret_type_error(const json::Value& found,
                                               std::string_view expected) {
    return std::unexpected(json::invalid_type(secret_kind_found(found), expected));
}

}  // namespace

// Accepts an object with `headers` and `s3`, or an array with the same two by position:
// `[{"x-token":"t"},"k"]` gives one header secret and s3 "k". An empty object or array gives empty
// Secrets, and unknown keys of an object are ignored.
Result<Secrets> secrets_from_value(const json::Value& value) {
    const json::Value* headers = nullptr;
    const json::Value* s3 = nullptr;
    if (value.is_object()) {
        headers = value.find("headers");
        s3 = value.find("s3");
    } else if (value.is_array()) {
        const json::Array& a = value.as_array();
        // The size is checked first, so the lines below only have to deal with zero, one or two
        // elements. A shorter array leaves the missing part null, just like an absent key.
        if (a.size() > 2)
            return std::unexpected(json::invalid_length(a.size(), "fewer elements in array"));
        if (a.size() > 0) headers = &a[0];
        if (a.size() > 1) s3 = &a[1];
    } else {
        return secret_type_error(value, "struct Secrets");
    }
    Secrets secrets;
    // Null counts as absent for both parts, which lets the form with `"s3":null` be read back.
    if (headers && !headers->is_null()) {
        if (!headers->is_object()) return secret_type_error(*headers, "a map");
        // Header names are stored as given, without changing their case, so the sender has to
        // supply the lower-case names under which Secrets keeps them.
        for (const auto& [name, secret] : headers->as_object()) {
            if (!secret.is_string()) return secret_type_error(secret, "a string");
            secrets.headers.emplace(name, secret.as_string());
        }
    }
    if (s3 && !s3->is_null()) {
        if (!s3->is_string()) return secret_type_error(*s3, "a string");
        secrets.s3 = s3->as_string();
    }
    return secrets;
}

// Maps each key of the object to its Secrets. A single bad entry refuses the lot, and the error
// does not say under which key it stood.
Result<UploadSecrets> upload_secrets_from_value(const json::Value& value) {
    if (!value.is_object()) return secret_type_error(value, "a map");
    UploadSecrets all;
    for (const auto& [id, entry] : value.as_object()) {
        auto secrets = secrets_from_value(entry);
        if (!secrets) return std::unexpected(secrets.error());
        all.emplace(id, std::move(*secrets));
    }
    return all;
}

// Accepts 36 characters with hyphens, the same inside braces or after "urn:uuid:", and 32 bare
// digits. The result is always lower-case with hyphens, so ids can be compared as plain strings.
// Version and variant digits are not checked.
std::optional<std::string> parse_uuid(std::string_view text) {
    std::string_view body = text;
    // substr shortens the count when the text has fewer than nine characters, so short or empty
    // input is harmless here and is refused further down by its length.
    std::string prefix(body.substr(0, 9));
    for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (body.size() == 45 && prefix == "urn:uuid:")
        body.remove_prefix(9);
    else if (body.size() == 38 && body.front() == '{' && body.back() == '}')
        body = body.substr(1, 36);
    std::string digits;
    if (body.size() == 36) {
        for (std::size_t i = 0; i < 36; ++i) {
            const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
            // Refuses both a missing hyphen at one of the four places and an extra one elsewhere.
            // Exactly 32 characters are left in digits, and whether they are hex digits is tested
            // later.
            if (hyphen_place != (body[i] == '-')) return std::nullopt;
            if (!hyphen_place) digits += body[i];
        }
    } else if (body.size() == 32 && body.data() == text.data()) {
        // Bare digits are accepted only without a wrapper. Braces around 32 digits make 34
        // characters, which fits none of the lengths above and ends in nullopt.
        digits = std::string(body);
    } else {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < 32; ++i) {
        // The cast to unsigned char matters: passing a negative char to isxdigit or tolower is
        // undefined, and bytes of non-ASCII text can be negative.
        const unsigned char c = static_cast<unsigned char>(digits[i]);
        if (!std::isxdigit(c)) return std::nullopt;
        // i counts digits, not output characters, so the hyphens go in before digits 8, 12, 16 and
        // 20. That gives groups of 8, 4, 4, 4 and 12, whichever form came in.
        if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
        out += static_cast<char>(std::tolower(c));
    }
    return out;
}

}  // namespace quillex::upload_profiles
