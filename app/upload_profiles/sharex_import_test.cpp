/*
 * Feeds small JSON texts to import_sharex_uploader and checks either the exact error or the
 * resulting destination and secrets. The tests go from refusals, through names and URLs that need
 * special care, to the full mapping and the bytes of the settings form. Two tables at the end
 * drive sharex_url_mapping and sharex_has_dynamic_syntax directly. Each import gets a fixed id
 * through the new_id callback, so that results can be compared as whole values. The tests share
 * only constants and the import helper, so their order does not matter.
 */
#include "app/upload_profiles/sharex_import.hpp"

#include <gtest/gtest.h>

#include "app/upload_profiles/destination_check.hpp"
#include "app/upload_profiles/destination_file.hpp"

namespace quillex::upload_profiles {
namespace {

// Stands in for the random id that import_sharex_uploader makes by default. AnswerBytes repeats it
// literally, so a change here must be made there too.
constexpr const char* kId = "0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";

// Splices extra in before the closing brace, so it must start with a comma or be empty. With
// `,"Name":"Host"` the text ends in `"FileFormName":"file","Name":"Host"}`. Members that the
// minimal file already has cannot be varied this way; those cases need a whole text of their own.
Result<ImportedDestination> import(const std::string& extra) {
    const std::string text =
        R"({"RequestURL":"https://i.example.com/upload","Body":"MultipartFormData","FileFormName":"file")" +
        extra + "}";
    return import_sharex_uploader(text, [] { return std::string(kId); });
}

// Pins the reason as well as the refusal, since the text after the prefix tells the user which
// member to change. An import that failed for another cause would not pass.
TEST(SharexImport, Refusals) {
    struct Case {
        const char* extra;  // members added to a minimal valid file
        const char* error;
    };
    const std::string u = "uploader:sharexUnsupported:";
    // Several rows sit just beyond an accepted form. `{regex:a|1|2}` has one bar too many,
    // `{regex:a{b}` leaves a brace open, and `{regex:(a)|3}` asks for group 3 of a pattern with
    // one group. Method and RequestMethod name the same setting, so two different values are
    // refused, as is lower-case "put". Content-Type is refused in either letter case.
    const Case cases[] = {
        {R"(,"ResponseType":"Text")", "ResponseType"},
        {R"(,"Parameters":{"a":"b"})", "Parameters"},
        {R"(,"RegexList":["x"])", "RegexList"},
        {R"(,"Data":1)", "unknown configuration field"},
        {R"(,"IsSuccess":true)", "IsSuccess"},
        {R"(,"DestinationType":"TextUploader, FileUploader")", "DestinationType"},
        {R"(,"DestinationType":5)", "DestinationType"},
        {R"(,"Method":"POST","RequestMethod":"PUT")", "Method / RequestMethod"},
        {R"(,"RequestMethod":"put")", "Method / RequestMethod"},
        {R"(,"Method":3)", "Method"},
        {R"(,"Name":false)", "Name"},
        {R"(,"URL":"https://i.example.com/$json:url$")", "URL"},
        {R"(,"URL":"$xml:/a$")", "URL (legacy syntax)"},
        {R"(,"URL":"{json:a..b}")", "URL {json:…}"},
        {R"(,"URL":"{regex:a|1|2}")", "URL {regex:…}"},
        {R"(,"URL":"{regex:a{b}")", "URL {regex:…}"},
        {R"(,"URL":"{regex:(a)|3}")", "URL {regex:…}"},
        {R"(,"URL":"{filename}")", "URL"},
        {R"(,"Headers":["x"])", "Headers"},
        {R"(,"Headers":{"Content-Type":"x"})", "Headers"},
        {R"(,"Headers":{"content-TYPE":"x"})", "Headers"},
        {R"(,"Headers":{"X-A":"$a$b$"})", "Headers"},
        {R"(,"Headers":{"X-A":"line\nfeed"})", "Headers"},
        {R"(,"Arguments":{" ":"v"})", "Arguments"},
        {R"(,"Arguments":{"k":"%username%"})", "Arguments"},
    };
    // ASSERT_FALSE leaves the whole test at the first row that imports, because reading error()
    // from a success is not allowed. The trace names the row that failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        auto imported = import(c.extra);
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error(), u + c.error);
    }

    // These cases break or leave out the members that the import helper always supplies, so each
    // brings its full text. `[1]` is valid JSON but no object, and gets the same error as text
    // that is no JSON.
    const std::pair<const char*, const char*> whole_files[] = {
        {"[1]", "uploader:invalidFile"},
        {"not json", "uploader:invalidFile"},
        {R"({"RequestURL":"https://a.example","FileFormName":"f"})",
         "uploader:sharexUnsupported:Body (MultipartFormData)"},
        {R"({"RequestURL":"http://a.example","Body":"MultipartFormData","FileFormName":"f"})",
         "uploader:sharexUnsupported:RequestURL (HTTPS)"},
        {R"({"RequestURL":"https://a.example/%y","Body":"MultipartFormData","FileFormName":"f"})",
         "uploader:sharexUnsupported:RequestURL"},
        {R"({"RequestURL":"https://a.example/?=v","Body":"MultipartFormData","FileFormName":"f"})",
         "uploader:sharexUnsupported:RequestURL"},
        {R"({"RequestURL":"https://a.example","Body":"MultipartFormData"})",
         "uploader:sharexUnsupported:FileFormName"},
    };
    for (const auto& [text, error] : whole_files) {
        SCOPED_TRACE(text);
        auto imported = import_sharex_uploader(text, [] { return std::string(kId); });
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error(), error);
    }
}

// A name that a file brings may not hide a control character or turn the
// text's direction: one destination could look like another in every list.
TEST(SharexImport, ANameWithHiddenCharactersIsRefused) {
    // The literals are raw, so the JSON parser receives the escapes and decodes them; the check
    // has to work on the decoded name. The error is the general one for destinations, without the
    // sharexUnsupported prefix.
    for (const char* name :
         {R"(,"Name":"\u0000\u202e evil")", R"(,"Name":"Work\u2066")", R"(,"Name":"a\tb")"}) {
        SCOPED_TRACE(name);
        auto imported = import(name);
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error(), "uploader:invalidDestination");
    }
    // U+05E9 is an ordinary right-to-left letter, not a direction control, so names in such
    // scripts must still import.
    ASSERT_TRUE(import(R"(,"Name":"Work \u05e9")"));
}

// A shared template keeps its placeholder in the path until the user fills
// it in; the URL is valid, and the endpoint is kept as written.
TEST(SharexImport, ARequestUrlWithSpacesAndBracketsInItsPathImports) {
    // The expected endpoint is this same string, so percent-encoding the spaces or brackets on the
    // way would fail the test.
    const std::string url =
        "https://discord.com/api/v9/channels/[INSERT YOUR CHANNEL ID HERE]/messages";
    auto imported = import_sharex_uploader(
        R"({"RequestURL":")" + url + R"(","Body":"MultipartFormData","FileFormName":"file"})",
        [] { return std::string(kId); });
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(imported->destination.endpoint, url);
    EXPECT_EQ(imported->destination.name, "discord.com");
    EXPECT_TRUE(validate_upload_destination(imported->destination));
}

TEST(SharexImport, MapsEveryField) {
    // Shows what is tolerated: an empty ResponseType, where "Text" is refused, a Version, and a
    // DestinationType list without TextUploader. The file has no Name and no URL, so the host
    // becomes the name and the whole response body becomes the mapping.
    auto minimal = import(
        R"(,"ResponseType":"","Version":"13.0","DestinationType":"FileUploader, ImageUploader")");
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_EQ(minimal->destination.id, kId);
    EXPECT_EQ(minimal->destination.name, "i.example.com");
    EXPECT_EQ(minimal->destination.endpoint, "https://i.example.com/upload");
    const auto& plain = std::get<CustomHttp>(minimal->destination.kind);
    EXPECT_EQ(plain.method, UploadMethod::post);
    EXPECT_EQ(plain.response.type, ResponseMapping::Type::body);

    // The two header values mark a length limit: X-Long has 16 characters and becomes secret,
    // X-Short has 15 and stays plain. X-Token is secret although its value is a single character.
    // The Name carries spaces at both ends to show that they are trimmed.
    const std::string full = R"({
        "Name": "  My host ",
        "RequestMethod": "PUT",
        "RequestURL": "https://i.example.com/up?b=two+words&a=%2F&flag#frag",
        "Body": "MultipartFormData",
        "FileFormName": "image",
        "Headers": {"X-Token": "t", "X-Long": "0123456789abcdef", "X-Short": "0123456789abcde"},
        "Arguments": {"z": "1", "apikey": "k"},
        "URL": "{json:$.data.links[0].url}"
    })";
    auto imported = import_sharex_uploader(full, [] { return std::string(kId); });
    ASSERT_TRUE(imported) << imported.error();
    const UploadDestination& d = imported->destination;
    EXPECT_EQ(d.name, "My host");
    EXPECT_EQ(d.endpoint, "https://i.example.com/up");
    const auto& http = std::get<CustomHttp>(d.kind);
    EXPECT_EQ(http.method, UploadMethod::put);
    EXPECT_EQ(http.file_field, "image");
    // The query leaves the endpoint and keeps the order of the URL: b comes before a. `two+words`
    // decodes to "two words", `%2F` to "/", and `flag` without an equals sign gets an empty value.
    // The fragment is dropped.
    const std::vector<Field> query = {{"b", "two words", false, std::nullopt},
                                      {"a", "/", false, std::nullopt},
                                      {"flag", "", false, std::nullopt}};
    EXPECT_EQ(http.query, query);
    // Object members arrive in byte order of their names.
    const std::vector<Header> headers = {{"X-Long", "", true, std::nullopt},
                                         {"X-Short", "0123456789abcde", false, std::nullopt},
                                         {"X-Token", "", true, std::nullopt}};
    EXPECT_EQ(http.headers, headers);
    // Unlike a secret header, a secret field keeps its value in the destination: apikey is flagged
    // but still holds "k", and nothing for it appears among the secrets below.
    const std::vector<Field> fields = {{"apikey", "k", true, std::nullopt},
                                       {"z", "1", false, std::nullopt}};
    EXPECT_EQ(http.fields, fields);
    EXPECT_EQ(http.response,
              (ResponseMapping{ResponseMapping::Type::json, "$.data.links[0].url", "", ""}));
    // Keys are lower-case here, while the headers above keep the spelling of the file. Only the
    // headers whose value was blanked have an entry.
    const std::map<std::string, std::string> secrets = {{"x-long", "0123456789abcdef"},
                                                        {"x-token", "t"}};
    EXPECT_EQ(imported->secrets.headers, secrets);
    EXPECT_FALSE(imported->secrets.s3);

    // Two plain headers of one name pass the import but not the destination check.
    auto twice = import_sharex_uploader(
        R"({"RequestURL":"https://a.example","Body":"MultipartFormData","FileFormName":"f","Headers":{"X-A":"1","x-a":"2"}})",
        [] { return std::string(kId); });
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "uploader:invalidHeader");
}

// The import as the settings page takes it, to the byte: the destination in
// its settings form, the secret header values beside it.
TEST(SharexImport, AnswerBytes) {
    // The expected text also fixes key order and the treatment of empty values: proxyUrl is
    // written as "", s3 as null, and the header has no credentialId key at all. Moving from
    // imported empties it, so nothing may read it afterwards.
    auto imported = import(R"(,"Name":"Host","Headers":{"X-Token":"t"},"URL":"{json:$.url}")");
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(
        json::to_text(imported_destination_form(std::move(*imported))),
        R"({"profile":{"id":"0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b","name":"Host",)"
        R"("endpoint":"https://i.example.com/upload","proxyUrl":"","kind":"customHttp",)"
        R"("method":"POST","fileField":"file","headers":[{"name":"X-Token","value":"","secret":true}],)"
        R"("fields":[],"query":[],"response":{"type":"json","path":"$.url"}},)"
        R"("secrets":{"headers":{"x-token":"t"},"s3":null}})");
}

// A file without a Name is named after its host, which the URL parser gives
// percent-decoded: a name that is no UTF-8 would make a destination file or
// settings.json that can never be read again.
TEST(SharexImport, AHostNameThatIsNoUtf8StillWritesAReadableFile) {
    // `%AA` decodes to a lone continuation byte, which is not valid UTF-8, so the name must hold
    // U+FFFD in its place.
    auto imported = import_sharex_uploader(
        R"({"RequestURL":"https://up%AAload.example/api","Body":"MultipartFormData","FileFormName":"f"})",
        [] { return std::string(kId); });
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(imported->destination.name, "up\uFFFDload.example");
    auto written = write_destination_file(imported->destination);
    ASSERT_TRUE(written) << written.error();
    // The reader gets the same id source as the import, so the two destinations can be equal even
    // where reading gives a new id.
    auto read = read_destination_file(*written, [] { return std::string(kId); });
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->destination, imported->destination);
}

TEST(SharexImport, UrlMappings) {
    using Type = ResponseMapping::Type;
    // A regex without a group gets "0", the whole match. A backslash before a bar or brace is
    // removed, so `a\|b\{c\}` becomes `a|b{c}`, but the one in `\S` stays because it belongs to
    // the pattern. Balanced braces such as `x{2}` need no escape.
    const std::pair<const char*, ResponseMapping> cases[] = {
        {"", {}},
        {"$response$", {}},
        {"{response}", {}},
        {"{json:files[0].url}", {Type::json, "files[0].url", "", ""}},
        {"$json:files[0].url$", {Type::json, "files[0].url", "", ""}},
        {"{regex:href=\"(.+?)\"|1}", {Type::regex, "", "href=\"(.+?)\"", "1"}},
        {"{regex:https://\\S+}", {Type::regex, "", "https://\\S+", "0"}},
        {"{regex:a\\|b\\{c\\}|0}", {Type::regex, "", "a|b{c}", "0"}},
        {"{regex:x{2}(y)|1}", {Type::regex, "", "x{2}(y)", "1"}},
    };
    for (const auto& [text, mapping] : cases) {
        SCOPED_TRACE(text);
        auto got = sharex_url_mapping(text);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, mapping);
    }
}

TEST(SharexImport, DynamicSyntax) {
    // A percent sign with two hex digits is a URL escape and thus static: `%ab` and `%Fa`. In
    // `%az` the second character is no hex digit, so it counts as a token. A single dollar sign or
    // a trailing percent sign is plain text.
    const std::pair<const char*, bool> cases[] = {
        {"plain", false},     {"a%20b%2Fc", false}, {"100%", false},       {"%ab", false},
        {"{x}", true},        {"$a$", true},        {"one $ only", false}, {"%y", true},
        {"%username%", true}, {"%a", true},         {"%az", true},         {"%Fa", false},
    };
    for (const auto& [text, dynamic] : cases)
        EXPECT_EQ(sharex_has_dynamic_syntax(text), dynamic) << text;
}

}  // namespace
}  // namespace quillex::upload_profiles
