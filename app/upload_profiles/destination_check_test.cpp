/*
 * Exercises the destination check from two sides: whole destinations through
 * validate_upload_destination, and single address, path, regex and key rules through the parse and
 * detail functions. The rule table starts from a destination that passes and changes a little in
 * each case, so an expected code points at the rule that the change breaks. The other tests pair
 * inputs with exact results or with refusal. Limits are mostly tested from just outside, some on
 * both sides.
 */
#include "app/upload_profiles/destination_check.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/upload_profiles/destination_testing.hpp"

namespace quillex::upload_profiles {
namespace {

// Serves as the id of the S3 baseline and again as the credential reference in the header case
// that must not carry one.
constexpr const char* kId = testing::kDestinationId;
using testing::http_destination;

// Has to pass validation unchanged, because the S3 cases each break a part of it. If this baseline
// stopped being valid, cases that expect an error could still fail for the wrong reason.
UploadDestination s3_destination() {
    UploadDestination d;
    d.id = kId;
    d.name = "Bucket";
    d.endpoint = "https://s3.eu-west-1.amazonaws.com";
    // The values are positional and nearly all text, so two swapped strings would still compile.
    // The link template puts {bucket} in the host and {key} in the path, the arrangement that the
    // public link cases depart from.
    d.kind = S3{
        "eu-west-1", "my-bucket", "AKIA_key-1", "{date}", "https://{bucket}.cdn.example.com/{key}",
        std::nullopt};
    return d;
}

// Returns a reference into the variant, so an assignment through it edits the destination itself.
// std::get throws std::bad_variant_access on the other kind, so a case built with s3 can't use
// http_of.
CustomHttp& http_of(UploadDestination& d) { return std::get<CustomHttp>(d.kind); }
S3& s3_of(UploadDestination& d) { return std::get<S3>(d.kind); }

struct Case {
    const char* what;
    // A factory rather than a finished value: each destination is built when the loop reaches its
    // case, and no change leaks into another one.
    std::function<UploadDestination()> make;
    const char* error;  // nullptr: passes
};

// Takes the destination by value, so the change works on a private copy that is then handed back.
UploadDestination with(UploadDestination d, const std::function<void(UploadDestination&)>& change) {
    change(d);
    return d;
}

TEST(DestinationCheck, Rules) {
    // Turns a change into a factory for Case::make. The inner lambda must capture the change by
    // value, since it is stored in the table and runs long after this call has returned.
    const auto http = [](auto change) {
        return [change] { return with(http_destination(), change); };
    };
    const auto s3 = [](auto change) { return [change] { return with(s3_destination(), change); }; };
    // Where several rules fail, the expected code also fixes their order: the S3 case with the
    // legacy id has an empty endpoint too, yet reports invalidDestination, so id and name come
    // before the endpoint. The legacy id is excused only for custom HTTP with an empty endpoint;
    // once an endpoint is set, name and HTTPS are required again. The name with a NUL passes its
    // length, 6, because a bare literal would end at the NUL and give an empty name.
    const std::vector<Case> cases = {
        {"valid custom HTTP", http([](auto&) {}), nullptr},
        {"valid S3", s3([](auto&) {}), nullptr},
        {"legacy id, empty endpoint, blank name",
         http([](auto& d) { d.id = "legacy-upload", d.endpoint = "", d.name = " "; }), nullptr},
        {"legacy id with an endpoint needs a name",
         http([](auto& d) { d.id = "legacy-upload", d.name = ""; }), "uploader:invalidDestination"},
        {"legacy id with a plain HTTP endpoint",
         http([](auto& d) { d.id = "legacy-upload", d.endpoint = "http://x.example.com"; }),
         "uploader:invalidEndpoint"},
        {"legacy id on S3 is not exempt",
         s3([](auto& d) { d.id = "legacy-upload", d.endpoint = "", d.name = ""; }),
         "uploader:invalidDestination"},
        {"id that is no UUID", http([](auto& d) { d.id = "dest-1"; }),
         "uploader:invalidDestination"},
        {"UUID in braces", http([](auto& d) { d.id = "{0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b}"; }),
         nullptr},
        {"name of 100 characters", http([](auto& d) { d.name = std::string(100, 'n'); }), nullptr},
        {"name of 101 characters", http([](auto& d) { d.name = std::string(101, 'n'); }),
         "uploader:invalidDestination"},
        {"spaces count toward the name",
         http([](auto& d) { d.name = " " + std::string(99, 'n') + " "; }),
         "uploader:invalidDestination"},
        {"blank name", http([](auto& d) { d.name = "   "; }), "uploader:invalidDestination"},
        {"control character in the name", http([](auto& d) { d.name = std::string("\0 evil", 6); }),
         "uploader:invalidDestination"},
        {"direction override in the name", s3([](auto& d) {
             // The literal is split because a hex escape takes every hex digit that follows:
             // joined, the "e" of "evil" would become part of \xAE. The three bytes are U+202E in
             // UTF-8, which reverses the display order of the text after it.
             d.name =
                 "\xE2\x80\xAE"
                 "evil";
         }),
         "uploader:invalidDestination"},
        {"endpoint with a user",
         http([](auto& d) { d.endpoint = "https://me@upload.example.com"; }),
         "uploader:invalidEndpoint"},
        {"plain HTTP endpoint", http([](auto& d) { d.endpoint = "http://upload.example.com"; }),
         "uploader:invalidEndpoint"},
        {"socks proxy", http([](auto& d) { d.proxy_url = "socks5://proxy.example.com:1080"; }),
         "uploader:invalidProxy"},
        {"proxy with a password",
         http([](auto& d) { d.proxy_url = "http://u:p@proxy.example.com:3128"; }),
         "uploader:invalidProxy"},
        {"http proxy", http([](auto& d) { d.proxy_url = "http://proxy.example.com:3128"; }),
         nullptr},
        {"headers differing in case", http([](auto& d) {
             // Header names are compared without regard to case, as HTTP treats them, so these two
             // are duplicates.
             http_of(d).headers = {{"X-Key", "a"}, {"x-key", "b"}};
         }),
         "uploader:invalidHeader"},
        {"Host header", http([](auto& d) {
             // The name is well formed, so it is the name itself that is refused, not its syntax.
             http_of(d).headers = {{"Host", "a"}};
         }),
         "uploader:invalidHeader"},
        {"header name with a space", http([](auto& d) {
             http_of(d).headers = {{"X Key", "a"}};
         }),
         "uploader:invalidHeader"},
        {"header value with a tab", http([](auto& d) {
             http_of(d).headers = {{"X-A", "a\tb"}};
         }),
         nullptr},
        {"header value with a line feed", http([](auto& d) {
             // A line feed would end the header line and let the rest pass as another header; the
             // tab above is legal inside a value.
             http_of(d).headers = {{"X-A", "a\nb"}};
         }),
         "uploader:invalidHeader"},
        {"secret header with a value", http([](auto& d) {
             // The third member marks the header as secret, and a secret header may not hold its
             // value inline. Form fields differ: the same combination passes further down.
             http_of(d).headers = {{"Authorization", "token", true}};
         }),
         "uploader:invalidHeader"},
        {"plain header with a credential", http([](auto& d) {
             http_of(d).headers = {{"X-A", "", false, std::string(kId)}};
         }),
         "uploader:invalidHeader"},
        {"secret form field with a value", http([](auto& d) {
             http_of(d).fields = {{"token", "value", true}};
         }),
         nullptr},
        {"form field named like the file field", http([](auto& d) {
             http_of(d).fields = {{"file", "x"}};
         }),
         "uploader:invalidForm"},
        {"form field differing in case", http([](auto& d) {
             // Unlike header names, form field names are case-sensitive, so "File" does not
             // collide with "file".
             http_of(d).fields = {{"File", "x"}};
         }),
         nullptr},
        {"blank file field", http([](auto& d) { http_of(d).file_field = " "; }),
         "uploader:invalidForm"},
        {"64 headers", http([](auto& d) {
             // The names h0 to h63 are distinct, so the duplicate rule stays out of play.
             // push_back adds to what http_destination already holds, so a header added to that
             // baseline would shift both counts.
             for (int i = 0; i < 64; ++i)
                 http_of(d).headers.push_back({"h" + std::to_string(i), ""});
         }),
         nullptr},
        {"65 headers", http([](auto& d) {
             // Too many headers report invalidForm, not the invalidHeader used for a bad name or
             // value.
             for (int i = 0; i < 65; ++i)
                 http_of(d).headers.push_back({"h" + std::to_string(i), ""});
         }),
         "uploader:invalidForm"},
        {"blank query name", http([](auto& d) {
             // A bad query entry counts as an endpoint error. Two spaces show that a blank name is
             // refused, not just an empty one.
             http_of(d).query = {{"  ", "x"}};
         }),
         "uploader:invalidEndpoint"},
        {"bad JSON path", http([](auto& d) { http_of(d).response.path = "$.a..b"; }),
         "uploader:invalidJsonPath"},
        {"regex group beyond the pattern", http([](auto& d) {
             // The pattern has one capturing group, so group 2 can never match anything.
             http_of(d).response = {ResponseMapping::Type::regex, "", "(https://\\S+)", "2"};
         }),
         "uploader:invalidRegex"},
        {"regex with a named group", http([](auto& d) {
             http_of(d).response = {ResponseMapping::Type::regex, "", "(?<link>https://\\S+)",
                                    "link"};
         }),
         nullptr},
        {"empty regex", http([](auto& d) {
             http_of(d).response = {ResponseMapping::Type::regex, "", "", ""};
         }),
         "uploader:invalidRegex"},
        {"access key with a space", s3([](auto& d) { s3_of(d).access_key = "AKIA key"; }),
         "uploader:invalidAccessKey"},
        {"empty access key", s3([](auto& d) { s3_of(d).access_key = ""; }),
         "uploader:invalidAccessKey"},
        {"bucket of 2 bytes", s3([](auto& d) { s3_of(d).bucket = "ab"; }),
         "uploader:invalidBucket"},
        {"bucket of 63 bytes", s3([](auto& d) { s3_of(d).bucket = std::string(63, 'b'); }),
         nullptr},
        {"bucket of 64 bytes", s3([](auto& d) { s3_of(d).bucket = std::string(64, 'b'); }),
         "uploader:invalidBucket"},
        {"bucket with two dots", s3([](auto& d) { s3_of(d).bucket = "my..bucket"; }),
         "uploader:invalidBucket"},
        {"bucket with a leading hyphen", s3([](auto& d) { s3_of(d).bucket = "-bucket"; }),
         "uploader:invalidBucket"},
        {"bucket in upper case", s3([](auto& d) { s3_of(d).bucket = "MyBucket"; }),
         "uploader:invalidBucket"},
        {"bucket like an IP address", s3([](auto& d) { s3_of(d).bucket = "192.168.1.2"; }),
         "uploader:invalidBucket"},
        {"region with an underscore", s3([](auto& d) { s3_of(d).region = "eu_west"; }),
         "uploader:invalidBucket"},
        {"region of 65 bytes", s3([](auto& d) { s3_of(d).region = std::string(65, 'r'); }),
         "uploader:invalidBucket"},
        {"S3 endpoint with a query",
         s3([](auto& d) { d.endpoint = "https://s3.example.com/?a=b"; }),
         "uploader:invalidEndpoint"},
        {"S3 endpoint with a fragment",
         s3([](auto& d) { d.endpoint = "https://s3.example.com/#top"; }),
         "uploader:invalidEndpoint"},
        {"key template with a dot segment",
         s3([](auto& d) { s3_of(d).key_template = "a/./{filename}"; }),
         "uploader:invalidKeyTemplate"},
        {"public link without {key} in its path",
         s3([](auto& d) { s3_of(d).public_url_template = "https://{key}.example.com/x"; }),
         "uploader:invalidPublicTemplate"},
        {"public link host keeps a brace", s3([](auto& d) {
             // Only {bucket} is filled in, which leaves "my-bucket{x}.example.com", and a brace
             // can't stand in a host.
             s3_of(d).public_url_template = "https://{bucket}{x}.example.com/{key}";
         }),
         "uploader:invalidPublicTemplate"},
        {"public link over plain HTTP",
         s3([](auto& d) { s3_of(d).public_url_template = "http://cdn.example.com/{key}"; }),
         "uploader:invalidPublicTemplate"},
    };
    for (const Case& c : cases) {
        auto result = validate_upload_destination(c.make());
        if (c.error) {
            // ASSERT rather than EXPECT, because reading error() from a success is undefined. It
            // leaves the test at once, so later cases don't run after such a failure.
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error(), c.error) << c.what;
        } else {
            EXPECT_TRUE(result) << c.what << ": " << (result ? "" : result.error());
        }
    }
}

// Separates text that is no URL at all from URLs that parse but have the wrong scheme or carry
// credentials; the two groups get different errors.
TEST(HttpsUrl, Messages) {
    EXPECT_EQ(parse_https_url("not a url").error(), "A valid HTTPS address is required");
    for (const char* text :
         {"http://example.com", "https://user:pw@example.com", "ftp://example.com"})
        EXPECT_EQ(parse_https_url(text).error(), "An HTTPS address without credentials is required")
            << text;
    auto ok = parse_https_url("https://Example.com:8443/path?q=1");
    ASSERT_TRUE(ok);
    // The host comes back in lower case and without the port 8443.
    EXPECT_EQ(ok->host, "example.com");
}

// Parsed as the URL Standard parses: what its path, query and fragment
// percent-encode sets hold is encoded (brackets are not), tabs and newlines
// are dropped, and only a broken scheme or host is no URL.
TEST(HttpsUrl, EncodesPathQueryAndFragmentAsTheUrlStandard) {
    using namespace std::string_literals;
    struct Case {
        // A std::string, because some inputs contain a NUL; with the s suffix the literal keeps
        // its full length, while a const char* would stop there.
        std::string input;
        std::optional<std::string> text;  // nullopt: "A valid HTTPS address is required"
    };
    // The same character fares differently by position. A space is trimmed at the ends, becomes
    // %20 in the path, query or fragment, and makes the host invalid. A backtick is encoded in the
    // path and fragment but kept in the query, where the apostrophe is encoded instead. Existing
    // escapes stay as they are, even the malformed %zz, so nothing is encoded twice.
    const Case cases[] = {
        {"https://discord.com/api/v9/channels/[INSERT YOUR CHANNEL ID HERE]/messages",
         "https://discord.com/api/v9/channels/[INSERT%20YOUR%20CHANNEL%20ID%20HERE]/messages"},
        {"https://a.example/[x]/y", "https://a.example/[x]/y"},
        {"https://a.example/p{q}<\"`>|^", "https://a.example/p%7Bq%7D%3C%22%60%3E|^"},
        {"https://a.example/caf\xC3\xA9/%41/%zz", "https://a.example/caf%C3%A9/%41/%zz"},
        {"https://a.example/\x01\x7F/\0x"s, "https://a.example/%01%7F/%00x"},
        {"https://a.example/p?q=a b'\"`{}", "https://a.example/p?q=a%20b%27%22`{}"},
        {"https://a.example/p#f g`{'", "https://a.example/p#f%20g%60{'"},
        {"https://a.example/p?q#f?#", "https://a.example/p?q#f?#"},
        {" https://a.exa\tmple/x\ny\r ", "https://a.example/xy"},
        {"https://exa mple.com/", std::nullopt},
        {"https://exa<mple.com/", std::nullopt},
        {"https://a\0b.example/"s, std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the input to the message of any assertion that fails in this pass.
        SCOPED_TRACE(c.input);
        auto url = parse_https_url(c.input);
        if (!c.text) {
            ASSERT_FALSE(url);
            EXPECT_EQ(url.error(), "A valid HTTPS address is required");
            continue;
        }
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(url->text, *c.text);
    }
}

TEST(JsonPath, ToPointer) {
    struct Case {
        const char* path;
        // nullopt means refused, while an empty string is a valid pointer to the whole document.
        std::optional<std::string> pointer;
    };
    // Text starting with "/" is taken as a pointer already and only its escapes are checked: ~0
    // passes, ~2 does not. Anything else is read as a dotted path, where "$." is optional and an
    // index needs a name before it. Names are escaped on the way, so "a/b" gives "/a~1b", and
    // index digits are copied as written, so [007] stays 007.
    const Case cases[] = {
        {"", ""},
        {"/a~0b", "/a~0b"},
        {"/a~2", std::nullopt},
        {"$.data.links[0].url", "/data/links/0/url"},
        {"files[2]", "/files/2"},
        {"a/b", "/a~1b"},
        {"a~b.c[007]", "/a~0b/c/007"},
        {"$.items[]", std::nullopt},
        {"$.a..b", std::nullopt},
        {"$[0]", std::nullopt},
        {"[0].url", std::nullopt},
        {"a.", std::nullopt},
        {"$.", std::nullopt},
        {"$", std::nullopt},
        {"a[0]b", std::nullopt},
        {"a*b", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::json_path_to_pointer(c.path), c.pointer) << c.path;
    // A plain name of letters, so its length of 2049 is what gets it refused.
    EXPECT_FALSE(detail::json_path_to_pointer(std::string(2049, 'a')));
}

TEST(LinkRegex, Groups) {
    // Group 0 is the whole match and exists in every pattern.
    EXPECT_TRUE(detail::link_regex_is_valid("(a)", "0"));
    // A leading plus sign is accepted in a group number, but a sign without digits is not.
    EXPECT_TRUE(detail::link_regex_is_valid("(a)", "+1"));
    EXPECT_FALSE(detail::link_regex_is_valid("(a)", "2"));
    EXPECT_FALSE(detail::link_regex_is_valid("(a)", "+"));
    // Too large for any built-in integer type; it must be refused rather than wrap round to a
    // group that exists.
    EXPECT_FALSE(detail::link_regex_is_valid("(a)", "99999999999999999999999"));
    EXPECT_TRUE(detail::link_regex_is_valid("(?<link>a)", "link"));
    EXPECT_FALSE(detail::link_regex_is_valid("(?<link>a)", "url"));
    EXPECT_FALSE(detail::link_regex_is_valid("(unclosed", ""));
    EXPECT_FALSE(detail::link_regex_is_valid(std::string(4097, 'a'), ""));
}

TEST(KeyTemplate, Expansion) {
    struct Case {
        const char* key_template;
        std::optional<std::string> key;
    };
    // Slashes at the ends are trimmed, and the file name is appended when the template doesn't
    // place it: "/{date}/" becomes "2026-01-01" and then "2026-01-01/f.png". Inner empty or ".."
    // segments are refused, not tidied up, and so are backslashes and unknown placeholders.
    const Case cases[] = {
        {"/{date}/", "2026-01-01/f.png"},
        {"{filename}", "f.png"},
        {"", "f.png"},
        {"shots/{date}-{filename}", "shots/2026-01-01-f.png"},
        {"a//{filename}", std::nullopt},
        {"a/../{filename}", std::nullopt},
        {"a\\b", std::nullopt},
        {"{other}", std::nullopt},
    };
    for (const Case& c : cases) {
        auto key = detail::expand_key_template(c.key_template, "f.png", "2026-01-01");
        // Maps the result to an optional so that one comparison covers keys and refusals; the
        // error text is not compared.
        EXPECT_EQ(key ? std::optional<std::string>(*key) : std::nullopt, c.key) << c.key_template;
    }
    // The template alone is under the 1024 bytes S3 allows for a key. With the slash and file name
    // added it reaches 1020 + 1 + 5 = 1026, so the limit has to apply to the expanded key.
    EXPECT_FALSE(detail::expand_key_template(std::string(1020, 'k'), "f.png", "2026-01-01"));
}

TEST(PublicLink, EncodesTheKey) {
    // The slash in the key stays a separator, while the space becomes %20 and the plus %2B, since
    // a bare plus may be read as a space. The one-letter bucket works here because the bucket's
    // length is not checked by this function.
    auto link = detail::s3_public_link("https://{bucket}.example.com/{key}", "b", "dir/a b+c.png");
    ASSERT_TRUE(link) << link.error();
    EXPECT_EQ(*link, "https://b.example.com/dir/a%20b%2Bc.png");
}

}  // namespace
}  // namespace quillex::upload_profiles
