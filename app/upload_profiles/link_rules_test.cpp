/*
 * Tests the three response mappings, the refusal of links that reveal a secret, and the two small
 * rules about secret names and lengths. The first two tests run tables whose rows give an input
 * and either a result or a refusal, so a new case is a new row. Nothing touches a network or a
 * disk.
 */
#include "app/upload_profiles/link_rules.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace quillex::upload_profiles {
namespace {

using Type = ResponseMapping::Type;

TEST(LinkExtraction, Mappings) {
    // One of `link` and `error` is set in each row; the loop chooses its branch by `link`.
    struct Case {
        const char* what;
        ResponseMapping mapping;
        std::string body;
        const char* link;   // expected link, or nullptr
        const char* error;  // expected error when link is nullptr
    };
    // The blanks around the value show that a JSON string is trimmed too. A dotted path and a
    // pointer both lead to it and must agree.
    const std::string deep = R"({"data":{"links":[{"url":" https://x.example/a "}]}})";
    // The mapping fields are, in order, type, path, pattern and group, so regex rows leave the
    // path empty. In the backtracking row the 64 letters can be divided among the repeated group
    // in 2^63 ways, and the final "b" makes each fail. The row with both a bad body and a bad path
    // fixes the order of those two checks.
    const Case cases[] = {
        {"body trimmed", {Type::body}, "\n https://x.example/1 \t", "https://x.example/1"},
        {"body not UTF-8",
         {Type::body},
         "https://x.example/\xff",
         nullptr,
         "uploader:responseLink"},
        {"json dotted path", {Type::json, "$.data.links[0].url"}, deep, "https://x.example/a"},
        {"json pointer", {Type::json, "/data/links/0/url"}, deep, "https://x.example/a"},
        {"json escaped key",
         {Type::json, "a/b"},
         R"({"a/b":"https://x.example/s"})",
         "https://x.example/s"},
        {"json whole document string",
         {Type::json, ""},
         R"("https://x.example/w")",
         "https://x.example/w"},
        {"json index out of range",
         {Type::json, "files[2]"},
         R"({"files":["a"]})",
         nullptr,
         "uploader:responseLink"},
        {"json number value", {Type::json, "n"}, R"({"n":5})", nullptr, "uploader:responseLink"},
        {"json object value", {Type::json, "n"}, R"({"n":{}})", nullptr, "uploader:responseLink"},
        {"body not JSON beats a bad path",
         {Type::json, "$.a..b"},
         "<html>",
         nullptr,
         "uploader:responseJson"},
        {"bad path", {Type::json, "$.a..b"}, "{}", nullptr, "uploader:invalidJsonPath"},
        {"regex empty group takes group 1",
         {Type::regex, "", "href=\"([^\"]+)\"", ""},
         R"(<a href="https://x.example/r">)",
         "https://x.example/r"},
        {"regex group 0 is the whole match",
         {Type::regex, "", "https://\\S+/(r)", "0"},
         "see https://x.example/r now",
         "https://x.example/r"},
        {"regex +1",
         {Type::regex, "", "u=(\\S+)", "+1"},
         "u=https://x.example/p",
         "https://x.example/p"},
        {"regex named group",
         {Type::regex, "", "(?<link>https://\\S+)", "link"},
         "at https://x.example/n",
         "https://x.example/n"},
        {"regex empty group without groups",
         {Type::regex, "", "https://\\S+", ""},
         "at https://x.example/m ok",
         "https://x.example/m"},
        {"regex group not in pattern",
         {Type::regex, "", "(a)", "2"},
         "a",
         nullptr,
         "uploader:invalidRegex"},
        {"regex unknown name",
         {Type::regex, "", "(a)", "nope"},
         "a",
         nullptr,
         "uploader:invalidRegex"},
        {"regex optional group did not take part",
         {Type::regex, "", "x(y)?", "1"},
         "x",
         nullptr,
         "uploader:responseLink"},
        {"regex no match", {Type::regex, "", "zzz", ""}, "abc", nullptr, "uploader:responseLink"},
        {"regex backtracking bomb hits the limit",
         {Type::regex, "", "^(a+)+$", ""},
         std::string(64, 'a') + "b",
         nullptr,
         "uploader:responseLink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Started anew for each row, so the bound at the end applies to one extraction and not to
        // the whole table.
        const auto started = std::chrono::steady_clock::now();
        auto link = extract_link(c.mapping, c.body);
        if (c.link) {
            ASSERT_TRUE(link) << link.error();
            EXPECT_EQ(*link, c.link);
        } else {
            ASSERT_FALSE(link) << *link;
            EXPECT_EQ(link.error(), c.error);
        }
        // A user pattern must never hold the upload for long.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
}

TEST(LinkCheck, RefusesLinksThatRevealSecrets) {
    UploadDestination d;
    CustomHttp http;
    // The name "api" holds no secret word, so its 22-byte value has to pass the 16-byte minimum.
    // The `plain` field is as long but not marked secret, so it never becomes a candidate and may
    // appear in a link.
    http.fields = {{"api", "field-secret-value-16b", true, {}},
                   {"plain", "visible-but-not-secret", false, {}}};
    // Eight bytes is exactly the least that counts under a secret-looking name.
    http.query = {{"token", "qtoken12", true, {}}};
    d.kind = http;
    Secrets secrets;
    // Found by the part after the blank, which is 12 bytes; the whole value appears in none of the
    // links below.
    secrets.headers["authorization"] = "Bearer credential-9";
    secrets.headers["x-id"] = "shortval10";  // 10 bytes, name not secret-looking
    secrets.headers["x-api-key"] = "keyval10";

    struct Case {
        const char* link;
        bool refused;
    };
    // `refused` covers both rules: the plain-HTTP and user rows fail to parse as an HTTPS link,
    // the other refused rows hold a secret. The tab row reads "qtok", tab, "en12", which is the
    // token once the tab is dropped.
    const Case cases[] = {
        {"https://x.example/i/abc.png", false},
        {"http://x.example/i/abc.png", true},
        {"https://user@x.example/i", true},
        {"https://x.example/i?f=field-secret-value-16b", true},
        {"https://x.example/i/visible-but-not-secret", false},
        {"https://x.example/i#qtoken12", true},
        {"https://x.example/i/%71token12", true},  // percent-encoded form
        {"https://x.example/credential-9", true},  // the credential after the scheme word
        {"https://x.example/shortval10", false},   // too short for a plain name
        {"https://x.example/keyval10", true},      // long enough for a secret-looking name
        {"https://keyval10.example/", false},      // the host is not searched
        // Gone from the parsed path, which drops dot segments, yet in the link
        // as shown and copied.
        {"https://x.example/field-secret-value-16b/../i.png", true},
        {"https://x.example\\qtoken12\\..\\i.png", true},
        {"https:/x.example/%71token12/%2e%2e/i", true},
        {"https:/Jpp/d.ng\xd1\x96\xd1\x98u.pifield-secret-value-16b%JJ%JJ%J/../ng", true},
        {"https://x.example/qtok\ten12/../i", true},  // the parser drops the tab
        {"https://x.example/a/../i.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        auto link = check_link(c.link, d, secrets);
        if (c.refused) {
            ASSERT_FALSE(link);
            EXPECT_EQ(link.error(), "uploader:invalidLink");
        } else {
            ASSERT_TRUE(link) << link.error();
            EXPECT_EQ(*link, c.link);
        }
    }

    Secrets s3_secret;
    s3_secret.s3 = "wJiejBTlvKCXP/J8GAMUQ";
    UploadDestination s3;
    // An S3 destination has no fields or query, so the key can come only from `s3_secret`. Its
    // slash is written %2F in the link, so the match depends on the percent-decoded text.
    s3.kind = S3{};
    EXPECT_FALSE(check_link("https://cdn.example/wJalrXUtnFEMI%2FK7MDENG", s3, s3_secret));
}

TEST(SecretRules, NamesAndLength) {
    // Case does not matter, and neither does the place of the word: "my_pwd" matches through
    // "pwd".
    for (const char* name : {"Authorization", "X-API-KEY", "sessionid", "PassWord", "my_pwd"})
        EXPECT_TRUE(looks_secret(name)) << name;
    for (const char* name : {"file", "X-Id", "Accept", ""})
        EXPECT_FALSE(looks_secret(name)) << name;
    // 2048 is the last length allowed.
    EXPECT_TRUE(check_secret_length(2048));
    EXPECT_EQ(check_secret_length(2049).error(), "uploader:invalidSecret");
}

}  // namespace
}  // namespace quillex::upload_profiles
