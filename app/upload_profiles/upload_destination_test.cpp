/*
 * Checks the readers and writers of upload destinations, upload settings, image destinations,
 * secrets and UUIDs by the exact text they take and give. Most tests parse a JSON literal, pass it
 * to one reader and compare the result, the written text or the error message word for word, so
 * changing a message, a key's place or a default breaks a test here. The destination tests also
 * run the other way, from record back to text, through both the plain record writer and the forms.
 * The tests share no state beyond the constant text and the `written` helper, so they can run in
 * any order.
 */
#include "app/upload_profiles/upload_destination.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shared/json/value_readers_testing.hpp"

namespace quillex::upload_profiles {
namespace {

using json::testing::parsed;

// Takes the whole output of write_upload_destination as one string, so a test can compare key
// order and empty lists as well as values. The compact style is the default because the expected
// literals contain no spaces or line breaks between tokens.
std::string written(const UploadDestination& d, json::Style style = json::Style::compact) {
    json::Writer out(style);
    write_upload_destination(out, d);
    return out.take();
}

// A custom HTTP destination with only its required keys. `proxyUrl`, `headers`, `fields` and
// `query` are left out on purpose, so that the round trip test can see the reader fill them in.
constexpr const char* kHttp =
    R"({"id":"a","name":"n","endpoint":"https://e","kind":"customHttp","method":"POST","fileField":"f",)"
    R"("response":{"type":"body"}})";

// Where several keys are missing, the error names the first one in record order. The second text
// lacks both `name` and `endpoint`, and the message speaks of `name`.
TEST(DestinationReader, Errors) {
    json::testing::expect_errors(
        upload_destination_from_value,
        {
            {R"({"name":"n"})", "missing field `id`"},
            {R"({"id":"a","kind":"s3"})", "missing field `name`"},
            {R"({"id":"a","name":"n","kind":"s3"})", "missing field `endpoint`"},
            {R"({"id":"a","name":"n","endpoint":"e"})", "missing field `kind`"},
            {R"({"id":"a","name":"n","endpoint":"e","kind":"S3"})",
             "unknown variant `S3`, expected `customHttp` or `s3`"},
            {R"({"id":"a","name":"n","endpoint":"e","proxyUrl":null,"kind":"s3"})",
             "invalid type: null, expected a string"},
            {R"({"id":"a","name":"n","endpoint":"e","kind":"customHttp","method":"post","fileField":"f","response":{"type":"body"}})",
             "unknown variant `post`, expected `POST` or `PUT`"},
            {R"({"id":"a","name":"n","endpoint":"e","kind":"customHttp","fileField":"f"})",
             "missing field `method`"},
            {R"({"id":"a","name":"n","endpoint":"e","kind":"customHttp","method":"PUT","fileField":"f"})",
             "missing field `response`"},
            {R"({"id":"a","name":"n","endpoint":"e","kind":"customHttp","method":"PUT","fileField":"f","response":{"type":"xml"}})",
             "unknown variant `xml`, expected one of `json`, `regex`, `body`"},
            {R"({"id":"a","name":"n","endpoint":"e","kind":"customHttp","method":"PUT","fileField":"f","response":{"type":"regex","pattern":"p"}})",
             "missing field `group`"},
            {R"({"id":"a","name":"n","endpoint":"e","kind":"customHttp","method":"PUT","fileField":"f","response":{"type":"json"}})",
             "missing field `path`"},
            {R"({"id":"a","name":"n","endpoint":"e","kind":"customHttp","method":"PUT","fileField":"f","headers":[{"value":"v"}],"response":{"type":"body"}})",
             "missing field `name`"},
            {R"({"id":"a","name":"n","endpoint":"e","kind":"customHttp","method":"PUT","fileField":"f","headers":[{"name":"h","credentialId":"nope"}],"response":{"type":"body"}})",
             "invalid value: string \"nope\", expected a UUID"},
            {R"({"id":"a","name":"n","endpoint":"e","kind":"s3","region":"r","bucket":"b","accessKey":"k","keyTemplate":"t"})",
             "missing field `publicUrlTemplate`"},
            {R"([])", "invalid type: sequence, expected struct UploadDestination"},
        });
}

TEST(DestinationReader, DefaultsAndRoundTrip) {
    // The four keys missing from the input come back as an empty `proxyUrl` and three empty lists,
    // because the writer puts out every key except a credential id that is not set.
    auto read = upload_destination_from_value(parsed(kHttp));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(
        written(*read),
        R"({"id":"a","name":"n","endpoint":"https://e","proxyUrl":"","kind":"customHttp","method":"POST",)"
        R"("fileField":"f","headers":[],"fields":[],"query":[],"response":{"type":"body"}})");

    // `kind` may come first, and keys of the other kind, here `method` and `headers`, are ignored
    // instead of refused. The output is in record order whatever the input order was, and the
    // credential id is turned into lower case.
    auto s3 = upload_destination_from_value(parsed(
        R"({"kind":"s3","id":"b","name":"n","endpoint":"https://s3","method":"POST","headers":[],"region":"r",)"
        R"("bucket":"bk","accessKey":"k","keyTemplate":"t","publicUrlTemplate":"https://p/{key}",)"
        R"("credentialId":"0B3E4C8A-1C2D-4E5F-8A9B-0C1D2E3F4A5B"})"));
    ASSERT_TRUE(s3) << s3.error();
    EXPECT_EQ(
        written(*s3),
        R"({"id":"b","name":"n","endpoint":"https://s3","proxyUrl":"","kind":"s3","region":"r","bucket":"bk",)"
        R"("accessKey":"k","keyTemplate":"t","publicUrlTemplate":"https://p/{key}",)"
        R"("credentialId":"0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b"})");

    // A header needs only its `name`: `value` defaults to empty and `secret` to false. The `path`
    // beside a `body` response belongs to another type and must not come back when the record is
    // written.
    auto entries = upload_destination_from_value(parsed(
        R"({"id":"a","name":"n","endpoint":"e","kind":"customHttp","method":"PUT","fileField":"f",)"
        R"("headers":[{"name":"h"},{"name":"Authorization","value":"","secret":true,"credentialId":null}],)"
        R"("response":{"type":"body","path":"/x"}})"));
    ASSERT_TRUE(entries) << entries.error();
    const auto& http = std::get<CustomHttp>(entries->kind);
    EXPECT_EQ(http.headers[0], (Header{"h", "", false, std::nullopt}));
    EXPECT_EQ(http.headers[1], (Header{"Authorization", "", true, std::nullopt}));
    EXPECT_NE(written(*entries).find(R"("response":{"type":"body"})"), std::string::npos);
    // Reading the written text again gives an equal record, also with the indented style. Since
    // the stray `path` is gone from that text, equality also shows that the reader did not keep it
    // in the record.
    EXPECT_EQ(*upload_destination_from_value(parsed(written(*entries, json::Style::indented))),
              *entries);
}

// Read as a form, a destination comes as the form of its kind (and its
// response as the form of its type), and is written back as it was read.
TEST(DestinationForms, ReadAsTheFormOfTheirKind) {
    // The two numbers are positions in the variants UploadDestinationForm and ResponseMappingForm,
    // so reordering the alternatives there means changing the cases here. For S3 the response
    // number is not looked at.
    struct Case {
        const char* text;
        std::size_t kind;      // 0 custom HTTP, 1 S3
        std::size_t response;  // 0 json, 1 regex, 2 body (custom HTTP only)
    };
    // Each text holds every key in record order, empty lists included and without a null
    // credential id, because the written result is compared with the input itself. A shortened
    // text would be read but would fail that comparison.
    const Case cases[] = {
        {R"({"id":"a","name":"n","endpoint":"e","proxyUrl":"","kind":"customHttp","method":"PUT",)"
         R"("fileField":"f","headers":[],"fields":[],"query":[],"response":{"type":"json","path":"/u"}})",
         0, 0},
        {R"({"id":"a","name":"n","endpoint":"e","proxyUrl":"","kind":"customHttp","method":"POST",)"
         R"("fileField":"f","headers":[],"fields":[],"query":[],)"
         R"("response":{"type":"regex","pattern":"url=(.*);","group":"1"}})",
         0, 1},
        {R"({"id":"a","name":"n","endpoint":"e","proxyUrl":"","kind":"customHttp","method":"POST",)"
         R"("fileField":"f","headers":[],"fields":[],"query":[],"response":{"type":"body"}})",
         0, 2},
        {R"({"id":"b","name":"n","endpoint":"e","proxyUrl":"","kind":"s3","region":"r","bucket":"b",)"
         R"("accessKey":"k","keyTemplate":"t","publicUrlTemplate":"p"})",
         1, 0},
    };
    for (const Case& c : cases) {
        auto form = json::from_value<UploadDestinationForm>(parsed(c.text));
        ASSERT_TRUE(form) << c.text;
        EXPECT_EQ(form->index(), c.kind) << c.text;
        if (const auto* http = std::get_if<CustomHttpDestination>(&*form))
            EXPECT_EQ(http->response.index(), c.response) << c.text;
        // The form and the plain record have separate writers, and both must give the same text.
        // This line checks the form, the next two the record inside it.
        EXPECT_EQ(json::to_text(*form), c.text);
        // Both alternatives have a `destination` member, so one generic lambda serves for either.
        // It returns a copy, and binding that to a const reference keeps it alive until the end of
        // the loop body.
        const UploadDestination& d = std::visit([](const auto& f) { return f.destination; }, *form);
        EXPECT_EQ(written(d), c.text);
    }
    // Reading a form fails when no alternative accepts the value: `ftp` is neither kind, and a
    // `json` mapping without `path` does not fall through to `body`.
    EXPECT_FALSE(json::from_value<UploadDestinationForm>(
        parsed(R"({"id":"a","name":"n","endpoint":"e","kind":"ftp"})")));
    EXPECT_FALSE(json::from_value<ResponseMappingForm>(parsed(R"({"type":"json"})")));
}

TEST(UploadSettings, ReadsAndWritesBothKeys) {
    // Both keys may be absent, as the null pointers say, and the result is then the default
    // settings: no destinations and no default.
    auto none = upload_settings_deserialize(nullptr, nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, UploadSettings{});

    const json::Value list = parsed(fmt::format("[{}]", kHttp));
    // The default id is taken as it stands. It names no entry of the list, whose only destination
    // has the id `a`, and reading still succeeds, so users of the settings must expect an id that
    // finds nothing.
    const json::Value id = parsed(R"("missing-id")");
    auto read = upload_settings_deserialize(&list, &id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->destinations.size(), 1u);
    EXPECT_EQ(read->default_destination, "missing-id");

    const json::Value object = parsed("{}");
    EXPECT_EQ(upload_settings_deserialize(&object, nullptr).error(),
              "invalid type: map, expected a sequence");
    const json::Value number = parsed("1");
    EXPECT_EQ(upload_settings_deserialize(nullptr, &number).error(),
              "invalid type: integer `1`, expected a string");
}

TEST(ImageDestinationReader, NamesAndOneKeyObjects) {
    EXPECT_EQ(*image_destination_from_value(parsed(R"("folder")")), ImageDestination::folder);
    EXPECT_EQ(*image_destination_from_value(parsed(R"({"clipboard":null})")),
              ImageDestination::clipboard);
    EXPECT_EQ(image_destination_from_value(parsed(R"("Folder")")).error(),
              "unknown variant `Folder`, expected one of `folder`, `ask`, `clipboard`");
    EXPECT_EQ(image_destination_from_value(parsed(R"({"ask":true})")).error(),
              "invalid type: boolean `true`, expected unit");
    // The object form needs exactly one key, so an empty object is refused before any name is
    // looked at.
    EXPECT_EQ(image_destination_from_value(parsed(R"({})")).error(),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(image_destination_from_value(parsed("3")).error(),
              "invalid type: integer `3`, expected string or map");
}

// The name is the host in lower case, and only for an https endpoint. A plain http endpoint, or
// one with a user part before the host, gets an empty name but is still turned into a destination.
TEST(LegacyDestination, NamedAfterAnHttpsHostOnly) {
    const UploadDestination https = legacy_upload_destination("https://Upload.Example.com/api", "");
    EXPECT_EQ(https.name, "upload.example.com");
    EXPECT_EQ(https.id, "legacy-upload");
    const auto& http = std::get<CustomHttp>(https.kind);
    EXPECT_EQ(http.file_field, "image");
    EXPECT_EQ(http.response, (ResponseMapping{ResponseMapping::Type::json, "/url", "", ""}));
    EXPECT_EQ(legacy_upload_destination("http://plain.example.com", "").name, "");
    EXPECT_EQ(legacy_upload_destination("https://user@host.example.com", "").name, "");
    // An empty endpoint does not stop the conversion, and the proxy is carried over unchanged.
    const UploadDestination proxy_only = legacy_upload_destination("", "http://proxy:8080");
    EXPECT_EQ(proxy_only.endpoint, "");
    EXPECT_EQ(proxy_only.proxy_url, "http://proxy:8080");
}

TEST(SecretsReader, FormsAndErrors) {
    // The secrets of one destination may be an object or an array in the order headers, s3. So
    // `[{},"k"]` means no header secrets and the S3 key `k`, while a null `s3` counts as not sent.
    auto secrets = upload_secrets_from_value(
        parsed(R"({"a":{"headers":{"authorization":"s"},"s3":null},"b":[{},"k"]})"));
    ASSERT_TRUE(secrets) << secrets.error();
    EXPECT_EQ(secrets->at("a").headers.at("authorization"), "s");
    EXPECT_FALSE(secrets->at("a").s3);
    EXPECT_EQ(secrets->at("b").s3, "k");
    // The array form takes at most two elements, and the message gives the length found, here 3.
    EXPECT_EQ(upload_secrets_from_value(parsed(R"({"a":[{},null,1]})")).error(),
              "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(upload_secrets_from_value(parsed(R"([])")).error(),
              "invalid type: sequence, expected a map");
    EXPECT_EQ(upload_secrets_from_value(parsed(R"({"a":{"headers":[]}})")).error(),
              "invalid type: sequence, expected a map");
}

// A secret sent in the wrong place is refused without its text in the error.
TEST(SecretsReader, ErrorsNeverQuoteTheValue) {
    // The messages name only the type. The settings reader above says "integer `1`" for a wrong
    // number, while here 4242 gives plain "integer", since a misplaced number may be the secret
    // too.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"("hunter2-token")", "invalid type: string, expected a map"},
        {R"({"a":"hunter2-token"})", "invalid type: string, expected struct Secrets"},
        {R"({"a":["hunter2-token"]})", "invalid type: string, expected a map"},
        {R"({"a":{"headers":"hunter2-token"}})", "invalid type: string, expected a map"},
        {R"({"a":{"headers":{"authorization":4242}}})", "invalid type: integer, expected a string"},
        {R"({"a":{"s3":4242.5}})", "invalid type: floating point, expected a string"},
        {R"({"a":{"s3":true}})", "invalid type: boolean, expected a string"},
    };
    for (const auto& c : cases) {
        auto read = upload_secrets_from_value(parsed(c.text));
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error(), c.error) << c.text;
    }
}

TEST(Uuid, AcceptedForms) {
    const std::string canonical = "0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
    // Whatever the accepted form, the result is the same hyphenated lower-case text, so ids can be
    // compared as strings. Upper case is allowed in the digits and in the `urn` prefix.
    for (const char* text :
         {"0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b", "0B3E4C8A1C2D4E5F8A9B0C1D2E3F4A5B",
          "{0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b}",
          "URN:uuid:0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b"})
        EXPECT_EQ(parse_uuid(text), canonical) << text;
    // In order: empty text, one digit too few, 36 characters with a hyphen out of place, braces
    // around the form without hyphens, and a last character that is not a hexadecimal digit.
    for (const char* text :
         {"", "0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5", "0b3e4c8a1c2d-4e5f-8a9b-0c1d2e3f4a5b0",
          "{0B3E4C8A1C2D4E5F8A9B0C1D2E3F4A5B}", "0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5g"})
        EXPECT_FALSE(parse_uuid(text)) << text;
}

}  // namespace
}  // namespace quillex::upload_profiles
