/*
 * Pins the exact strings that the AI provider functions give: ids, endpoint URLs, request bodies,
 * key headers, reply texts and error messages. The tests mainly walk tables and compare whole
 * strings, so a changed word or a different JSON key order fails here. Two of the tables fold a
 * result and its error into one string, with "!" before an error. No test sends a request: replies
 * are hand-made HTTP responses, and the last test only builds clients and compares their
 * addresses.
 */
#include "app/ai/ai_providers.hpp"

#include <gtest/gtest.h>

namespace quillex::ai {
namespace {

// Names are matched as they stand, without trimming or case folding, so " openai" and "OpenAI" are
// refused. A known name must come back unchanged from provider_id, which makes the ids fit for
// storing and parsing again.
TEST(AiProviders, NamesAreExactAndModelsDefault) {
    struct Case {
        std::string_view name;
        bool known;
        // Empty for quillex, custom and mcp, which have no default model. In the rows of unknown
        // names it is not looked at, as the loop moves on before that check.
        std::string_view model;
    };
    const Case cases[] = {
        {"openai", true, "gpt-4o-mini"},
        {"anthropic", true, "claude-sonnet-4-20250514"},
        {"gemini", true, "gemini-2.5-flash"},
        {"quillex", true, ""},
        {"custom", true, ""},
        {"mcp", true, ""},
        {"OpenAI", false, ""},
        {" openai", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        auto parsed = parse_ai_provider(c.name);
        // An ASSERT, not an EXPECT: it leaves the test on a mismatch, before the lines below read
        // a value or an error that is not there.
        ASSERT_EQ(parsed.has_value(), c.known) << c.name;
        if (!parsed) {
            EXPECT_EQ(parsed.error(), "Unknown AI provider.");
            continue;
        }
        EXPECT_EQ(provider_id(*parsed), c.name);
        EXPECT_EQ(default_ai_model(*parsed), c.model);
    }
}

TEST(AiProviders, EndpointRules) {
    struct Case {
        Provider provider;
        // The last two are the configured server URLs of the quillex and custom providers; a row
        // fills in at most one of them.
        std::string_view model, quillex, custom;
        std::string expected;  // the URL, or "!" and the message
    };
    const Case cases[] = {
        {Provider::openai, "m", "", "", "https://api.openai.com/v1/chat/completions"},
        {Provider::anthropic, "m", "", "", "https://api.anthropic.com/v1/messages"},
        {Provider::gemini, "gemini-2.5-flash", "", "",
         "https://generativelanguage.googleapis.com/v1beta/models/"
         "gemini-2.5-flash:generateContent"},
        // A "/" in the model stays inside the one segment.
        {Provider::gemini, "a/b c", "", "",
         "https://generativelanguage.googleapis.com/v1beta/models/a%2Fb%20c:generateContent"},
        {Provider::custom, "", "", "   ", "!Custom AI endpoint URL is not configured."},
        {Provider::quillex, "", " ", "", "!Quillex AI server URL is not configured yet."},
        {Provider::custom, "", "", " http://localhost:11434/v1/chat/completions ",
         "http://localhost:11434/v1/chat/completions"},
        {Provider::custom, "", "", "http://127.0.0.1:8/x?y=1", "http://127.0.0.1:8/x?y=1"},
        {Provider::custom, "", "", "http://[::1]:9/", "http://[::1]:9/"},
        {Provider::custom, "", "", "http://127.0.0.2/x",
         "!custom AI endpoints require HTTPS unless the host is loopback."},
        {Provider::quillex, "", "http://192.168.1.4/v1/analyze", "",
         "!quillex AI endpoints require HTTPS unless the host is loopback."},
        {Provider::custom, "", "", "https://user:pw@example.com/",
         "!Invalid custom AI endpoint URL."},
        {Provider::custom, "", "", "https://user@example.com/", "!Invalid custom AI endpoint URL."},
        {Provider::custom, "", "", "ftp://example.com/", "!Invalid custom AI endpoint URL."},
        {Provider::quillex, "", "not a url", "", "!Invalid quillex AI endpoint URL."},
        {Provider::quillex, "", "https://ai.example.com/v1/analyze", "",
         "https://ai.example.com/v1/analyze"},
    };
    for (const Case& c : cases) {
        auto url = ai_endpoint_url(c.provider, c.model, c.quillex, c.custom);
        const std::string got = url ? *url : "!" + url.error();
        // Since at most one of the two URLs is filled in, streaming both shows the one under test.
        EXPECT_EQ(got, c.expected) << provider_id(c.provider) << " " << c.custom << c.quillex;
    }
}

// One question with one image in each wire format. quillex, openai and custom carry the image as a
// data URL; anthropic and gemini carry the bare base64 text with its MIME type beside it. The keys
// of each object are expected in alphabetical order.
TEST(AiProviders, RequestBodiesOfEachWireFormat) {
    struct Case {
        Provider provider;
        std::string_view body;
    };
    const Case cases[] = {
        {Provider::quillex,
         R"({"imageDataUrl":"data:image/png;base64,QUJD","model":"","prompt":"What?"})"},
        {Provider::openai,
         R"({"messages":[{"content":[{"text":"What?","type":"text"},{"image_url":{"url":"data:image/png;base64,QUJD"},"type":"image_url"}],"role":"user"}],"model":"m1"})"},
        {Provider::custom,
         R"({"messages":[{"content":[{"text":"What?","type":"text"},{"image_url":{"url":"data:image/png;base64,QUJD"},"type":"image_url"}],"role":"user"}],"model":"m1"})"},
        {Provider::anthropic,
         R"({"max_tokens":1024,"messages":[{"content":[{"source":{"data":"QUJD","media_type":"image/png","type":"base64"},"type":"image"},{"text":"What?","type":"text"}],"role":"user"}],"model":"m1"})"},
        {Provider::gemini,
         R"({"contents":[{"parts":[{"text":"What?"},{"inline_data":{"data":"QUJD","mime_type":"image/png"}}]}]})"},
    };
    for (const Case& c : cases) {
        // The quillex row expects an empty model in its body. gemini gets "m1" too, but its body
        // must not show it, because its model is part of the URL path.
        const std::string_view model = c.provider == Provider::quillex ? "" : "m1";
        // The image is handed over in both forms, and the provider decides which one ends up in
        // the body.
        EXPECT_EQ(json::write_compact(ai_request_body(c.provider, model, "What?", "image/png",
                                                      "QUJD", "data:image/png;base64,QUJD")),
                  c.body)
            << provider_id(c.provider);
    }
}

// Each provider has its own header for the key: x-api-key, x-goog-api-key, or Authorization with
// "Bearer " before the key. Control characters make the key invalid, apart from the tab.
TEST(AiProviders, KeyHeadersAndKeyChecks) {
    auto headers = ai_auth_headers(Provider::anthropic, std::string("sk-a"));
    ASSERT_TRUE(headers.has_value());
    // Must hold before the lines below index both entries: the key first, then a second header
    // with a fixed value.
    ASSERT_EQ(headers->size(), 2u);
    EXPECT_EQ((*headers)[0].name, "x-api-key");
    EXPECT_EQ((*headers)[0].value, "sk-a");
    EXPECT_EQ((*headers)[1].value, "2023-06-01");
    headers = ai_auth_headers(Provider::gemini, std::string("g\tk"));  // a tab is allowed
    ASSERT_TRUE(headers.has_value());
    EXPECT_EQ((*headers)[0].name, "x-goog-api-key");
    headers = ai_auth_headers(Provider::custom, std::string("c"));
    ASSERT_TRUE(headers.has_value());
    EXPECT_EQ((*headers)[0].name, "Authorization");
    EXPECT_EQ((*headers)[0].value, "Bearer c");
    // A missing key is no error here; it gives an empty list, so a request can go out without a
    // key header.
    headers = ai_auth_headers(Provider::openai, std::nullopt);
    ASSERT_TRUE(headers.has_value());
    EXPECT_TRUE(headers->empty());
    // A line break, a control character and DEL. The second literal is split because a hex escape
    // takes every hex digit after it: "\x01b" would be the single character 0x1b.
    for (const char* bad : {"a\nb",
                            "a\x01"
                            "b",
                            "a\x7f"}) {
        EXPECT_EQ(ai_auth_headers(Provider::anthropic, std::string(bad)).error(),
                  "Invalid API key format for anthropic.");
        EXPECT_EQ(ai_auth_headers(Provider::gemini, std::string(bad)).error(),
                  "Invalid API key format for gemini.");
    }
}

// Stands in for a reply from the network; the oversize case below sets too_large on its result
// afterwards.
platform::HttpResponse answer(long status, std::string body) {
    return platform::HttpResponse{status, std::move(body), false};
}

// A reply text is returned with its blanks, as "  hi  " shows, but one of blanks alone counts as
// none. Lists of parts are joined without a separator, skipping parts that have no text string:
// "One " and "two" give "One two". A status of 302 is a failure like 404. An error body that is
// not JSON, or whose message is not a string, adds nothing after the status.
TEST(AiProviders, RepliesAndErrorMessages) {
    // Given to every case, so that the 401 row, whose body repeats the key, can show it being
    // replaced in the message.
    const std::optional<std::string> key = std::string("sk-secret");
    struct Case {
        Provider provider;
        long status;
        std::string body;
        std::string expected;  // the reply, or "!" and the message
    };
    const Case cases[] = {
        {Provider::quillex, 200, R"({"reply":"  hi  "})", "  hi  "},
        {Provider::quillex, 200, R"({"reply":5})", "!quillex returned no AI reply text."},
        {Provider::openai, 200, R"({"choices":[{"message":{"content":"A cat"}}]})", "A cat"},
        {Provider::openai, 200, R"({"choices":[{"message":{"content":null}}]})",
         "!openai returned no AI reply text."},
        {Provider::custom, 200, R"({"choices":[]})", "!custom returned no AI reply text."},
        {Provider::anthropic, 200,
         R"({"content":[{"type":"text","text":"One "},{"type":"tool_use","id":"x"},7,{"text":3},{"type":"text","text":"two"}]})",
         "One two"},
        {Provider::gemini, 200,
         R"({"candidates":[{"content":{"parts":[{"text":"G"},{"inline_data":{}},{"text":"!"}]}}]})",
         "G!"},
        {Provider::gemini, 200, R"({"candidates":[{"content":{"parts":[{"text":" \n "}]}}]})",
         "!gemini returned no AI reply text."},
        {Provider::openai, 200, "<html>", "!Could not read a JSON reply from openai."},
        {Provider::openai, 404, "<html><body>nope</body></html>",
         "!openai AI request failed with HTTP 404 Not Found."},
        {Provider::openai, 302, "", "!openai AI request failed with HTTP 302 Found."},
        {Provider::openai, 401, R"({"error":{"message":"Bad key sk-secret, try\n\n again"}})",
         "!openai AI request failed with HTTP 401 Unauthorized. Bad key [redacted], try again"},
        // A blank /error/message falls back to /message.
        {Provider::anthropic, 429, R"({"error":{"message":"  "},"message":"slow down"})",
         "!anthropic AI request failed with HTTP 429 Too Many Requests. slow down"},
        {Provider::gemini, 599, R"({"error":{"message":7}})",
         "!gemini AI request failed with HTTP 599 <unknown status code>."},
    };
    for (const Case& c : cases) {
        auto reply = ai_reply_from_response(c.provider, answer(c.status, c.body), key);
        const std::string got = reply ? *reply : "!" + reply.error();
        EXPECT_EQ(got, c.expected) << c.body;
    }
    // The body is broken JSON as well, yet the size message is expected: the flag has to be looked
    // at before the body is parsed.
    platform::HttpResponse cut = answer(200, "{");
    cut.too_large = true;
    EXPECT_EQ(ai_reply_from_response(Provider::custom, cut, key).error(),
              "custom AI response exceeds 2 MiB.");
}

// Gives `count` letters of two bytes each in UTF-8, so 301 letters are 602 bytes and a cut counted
// in bytes would show.
std::string accents(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += "\xc3\xa9";
    return s;
}

// Runs of whitespace, the no-break space among them, become one space, and the ends are trimmed.
// Every occurrence of the key is replaced. An empty key replaces nothing, though an empty string
// could be found at every position.
TEST(AiProviders, DetailCleaning) {
    struct Case {
        std::string detail;
        std::optional<std::string> key;
        std::string expected;
    };
    // Shows that whitespace is folded before the cut. The 63 pieces of 8 bytes shrink to 5 each,
    // 314 characters without the last space, and 300 of them stay. Cutting first would leave fewer
    // than 200.
    std::string long_detail;
    for (int i = 0; i < 63; ++i) long_detail += "word\n\t  ";  // 504 bytes with breaks
    std::string expected_long;
    while (expected_long.size() < 300) expected_long += "word ";
    // 60 pieces of 5 make exactly 300, so the expected text ends in a space: nothing is trimmed
    // after the cut.
    expected_long.resize(300);
    const Case cases[] = {
        {"  a \n\n b\u00a0c  ", std::nullopt, "a b c"},
        {"kkk and kkk", std::string("kkk"), "[redacted] and [redacted]"},
        {"key", std::string(""), "key"},
        {long_detail, std::nullopt, expected_long},
        // Characters, not bytes: of 301 two-byte letters 300 stay.
        {accents(301), std::nullopt, accents(300)},
    };
    for (const Case& c : cases) EXPECT_EQ(clean_ai_detail(c.detail, c.key), c.expected);
}

// Once a response has started, the kind of failure no longer matters: a timeout then reads as an
// unreadable response, not as "timed out". The error's own text, "detail" here, is left out of
// each message.
TEST(AiProviders, TransportFailuresBecomeMessages) {
    using platform::HttpFailure;
    struct Case {
        HttpFailure kind;
        bool started;
        std::string expected;
    };
    const Case cases[] = {
        {HttpFailure::timeout, false, "openai AI request timed out."},
        {HttpFailure::request, false,
         "Could not build the openai AI request. Check the endpoint and API key format."},
        {HttpFailure::connection, false, "Could not reach the openai AI endpoint."},
        {HttpFailure::timeout, true, "Could not read the openai AI response."},
        {HttpFailure::connection, true, "Could not read the openai AI response."},
    };
    for (const Case& c : cases) {
        platform::HttpError error{c.kind, "detail"};
        error.response_started = c.started;
        EXPECT_EQ(ai_transport_message(Provider::openai, error), c.expected);
    }
}

TEST(AiProviders, ClientsAreBuiltOncePerKindAndOwner) {
    AiClients first;
    AiClients second;
    // Kept as references while the other client is built and asked for again, so a result has to
    // stay in place inside its owner.
    const auto& plain = first.client(true);
    const auto& tls = first.client(false);
    ASSERT_TRUE(plain.has_value()) << plain.error();
    ASSERT_TRUE(tls.has_value()) << tls.error();
    // Later questions of one owner reuse its clients and their connections.
    EXPECT_EQ(first.client(true)->get(), plain->get());
    EXPECT_EQ(first.client(false)->get(), tls->get());
    // The flag picks one of two separate clients, so the two kinds never share one within an
    // owner.
    EXPECT_NE(plain->get(), tls->get());
    // Another owner never reaches them.
    ASSERT_TRUE(second.client(true).has_value());
    ASSERT_TRUE(second.client(false).has_value());
    EXPECT_NE(second.client(true)->get(), plain->get());
    EXPECT_NE(second.client(false)->get(), tls->get());
}

}  // namespace
}  // namespace quillex::ai
