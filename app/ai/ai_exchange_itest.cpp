// Questions to loopback servers that speak each provider's wire format,
// over HTTPS trusted through a test CA, and over plain http to the loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "app/ai/ai_ask.hpp"
#include "app/ai/ai_testing.hpp"
#include "app/uploads/loopback_server_testing.hpp"
#include "shared/json/json.hpp"

namespace quillex::ai {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The payload's 32 characters are whole groups of four, so it needs no padding. `body_for` repeats
// it, and the two must stay the same.
const std::string kPngUrl = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB";

// Runs two servers from one script for the whole suite, one over TLS and one, started with
// "plain", over http. The tests call `ai_exchange` with a body built for the provider, then
// compare the reply or read back the headers the server saved.
class FakeProviders : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const std::string script =
            std::string(QUILLEX_SOURCE_ROOT) + "/app/ai/testdata/ai_provider_server.py";
        plain.make_folder("quillex-ai-plain");
        ASSERT_TRUE(plain.start({"/usr/bin/python3", script, plain.folder.string(), "plain"}));
        // Started last, so SSL_CERT_FILE names this server's CA.
        tls.make_folder("quillex-ai-tls");
        ASSERT_TRUE(tls.start({"/usr/bin/python3", script, tls.folder.string()}));
    }
    static void TearDownTestSuite() {
        plain.stop();
        tls.stop();
    }

    static std::string body_for(Provider provider, std::string_view prompt,
                                std::string_view model = "m-1") {
        // The image goes in twice, as MIME and payload and as a whole data URL, and both must
        // describe the same image.
        return json::write_compact(ai_request_body(provider, model, prompt, "image/png",
                                                   "iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB", kPngUrl));
    }
    // Sends to the TLS server and folds the result into one string, with "!" before an error, so
    // that tables can hold either outcome.
    static std::string ask(Provider provider, const std::string& path,
                           std::optional<std::string> key = std::string("sk-test-1"),
                           std::chrono::seconds timeout = 30s) {
        auto reply = ai_exchange(clients, provider, tls.base() + path,
                                 body_for(provider, "What is it?"), key, timeout);
        return reply ? *reply : "!" + reply.error();
    }
    // The headers the server saw on its latest request.
    static json::Value last_request(const uploads::testing::LoopbackServer& server) {
        // Counts up to the first number without a file: with request-1 to request-3 present, n
        // stops at 3. The tests share the servers, so this must be called right after the question
        // it is about. With no readable request it gives a default Value.
        int n = 0;
        while (fs::exists(server.folder / ("request-" + std::to_string(n + 1) + ".json"))) ++n;
        std::ifstream in(server.folder / ("request-" + std::to_string(n) + ".json"));
        std::stringstream text;
        text << in.rdbuf();
        auto parsed = json::parse(text.str());
        return parsed ? *parsed : json::Value();
    }

    // Static because GoogleTest makes a new fixture object for each test, while the servers must
    // last for the suite.
    static inline uploads::testing::LoopbackServer plain, tls;
    // Its clients are built at the first question, once SSL_CERT_FILE names
    // the servers' CA, as the app's are.
    static inline AiClients clients;
};

TEST_F(FakeProviders, EachWireFormatIsUnderstood) {
    // The answer repeats the prompt and the MIME, so a match shows that the server found both in
    // that provider's format.
    const std::string heard = "heard 'What is it?' about image/png";
    EXPECT_EQ(ask(Provider::openai, "/openai"), heard);
    EXPECT_EQ(last_request(tls).find("headers")->find("Authorization")->as_string(),
              "Bearer sk-test-1");
    EXPECT_EQ(ask(Provider::custom, "/custom", std::nullopt), heard);
    // Without a key the header must be absent, not sent with an empty value.
    EXPECT_EQ(last_request(tls).find("headers")->find("Authorization"), nullptr);
    EXPECT_EQ(ask(Provider::anthropic, "/anthropic"), heard);
    EXPECT_EQ(last_request(tls).find("headers")->find("x-api-key")->as_string(), "sk-test-1");
    auto url = ai_endpoint_url(Provider::gemini, "gemini-2.5-flash", "", "");
    ASSERT_TRUE(url.has_value());
    // Keeps the path that the app really builds for gemini and drops the host, so the request goes
    // to the loopback server instead. If "/v1beta/" were not in the URL, `substr` would throw.
    const std::string path = url->substr(url->find("/v1beta/"));
    EXPECT_EQ(ask(Provider::gemini, path), heard);
    EXPECT_EQ(last_request(tls).find("headers")->find("x-goog-api-key")->as_string(), "sk-test-1");
    EXPECT_EQ(ask(Provider::quillex, "/quillex"), heard + " model=m-1");
    // A body in one provider's format sent to another is refused by it.
    auto wrong = ai_exchange(clients, Provider::anthropic, tls.base() + "/openai",
                             body_for(Provider::anthropic, "Q"), std::nullopt);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_TRUE(wrong.error().starts_with(
        "anthropic AI request failed with HTTP 400 Bad Request. bad request shape"))
        << wrong.error();
}

TEST_F(FakeProviders, BadAnswers) {
    struct Case {
        std::string path;
        std::string expected;
    };
    // A redirect is reported as a failure and not followed. The two ten-mb rows expect the same
    // message whether or not the size is known in advance. The 401 row relies on the default key
    // of `ask`: the server repeats it in its error, and it must not reach the user's message.
    const Case cases[] = {
        {"/html-500", "!custom AI request failed with HTTP 500 Internal Server Error."},
        {"/redirect", "!custom AI request failed with HTTP 302 Found."},
        {"/no-text", "!custom returned no AI reply text."},
        {"/ten-mb-chunked", "!custom AI response exceeds 2 MiB."},
        {"/ten-mb-announced", "!custom AI response exceeds 2 MiB."},
        {"/echo-key-error",
         "!custom AI request failed with HTTP 401 Unauthorized. Key [redacted] is not valid"},
        {"/nowhere", "!custom AI request failed with HTTP 404 Not Found."},
    };
    for (const Case& c : cases) EXPECT_EQ(ask(Provider::custom, c.path), c.expected) << c.path;
}

TEST_F(FakeProviders, TheTwoMebibyteCapIsInclusive) {
    const std::string exact = ask(Provider::quillex, "/exact");
    // The cap covers the whole response of 2,097,152 bytes, so the text is 12 bytes shorter, which
    // leaves room for the JSON around it.
    EXPECT_EQ(exact.size(), 2u * 1024 * 1024 - 12);
    // Nothing but the letter r means that no part of the long text was damaged on the way.
    EXPECT_EQ(exact.find_first_not_of('r'), std::string::npos);
    EXPECT_EQ(ask(Provider::quillex, "/exact-plus-one"), "!quillex AI response exceeds 2 MiB.");
}

TEST_F(FakeProviders, TimeOutsWhileWaitingAndWhileReading) {
    // The same limit of 2 seconds gives two messages: a timeout while no answer has begun, and a
    // read failure once the body is coming in.
    EXPECT_EQ(ask(Provider::openai, "/stall", std::string("k"), 2s),
              "!openai AI request timed out.");
    EXPECT_EQ(ask(Provider::openai, "/trickle", std::string("k"), 2s),
              "!Could not read the openai AI response.");
}

TEST_F(FakeProviders, TransportAndKeyFailures) {
    // A closed port refuses the connection.
    auto refused =
        ai_exchange(clients, Provider::custom, "https://127.0.0.1:1/x", "{}", std::nullopt, 10s);
    EXPECT_EQ(refused.error(), "Could not reach the custom AI endpoint.");
    // TLS to a server that speaks plain http fails before any answer.
    auto mixed = ai_exchange(clients, Provider::custom,
                             "https://127.0.0.1:" + std::to_string(plain.port) + "/custom", "{}",
                             std::nullopt, 10s);
    EXPECT_EQ(mixed.error(), "Could not reach the custom AI endpoint.");
    // A line break in a key would end the header and start another, so the question must fail
    // before it is sent. The anthropic key, sent in a header of its own, gets a different message.
    EXPECT_EQ(ask(Provider::openai, "/openai", std::string("sk\r\nX-Injected: 1")),
              "!Could not build the openai AI request. Check the endpoint and API key format.");
    EXPECT_EQ(ask(Provider::anthropic, "/anthropic", std::string("sk\n")),
              "!Invalid API key format for anthropic.");
}

TEST_F(FakeProviders, LoopbackHttpGoesDirectEvenWithAProxySet) {
    // A proxy that does not exist: the loopback client must not use it.
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    // Both spellings are set because HTTP clients differ in which one they read.
    setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
    auto reply = ai_exchange(clients, Provider::custom,
                             "http://localhost:" + std::to_string(plain.port) + "/custom",
                             body_for(Provider::custom, "Plain?"), std::nullopt, 30s);
    // The variables belong to the whole process, so they are removed before the assertion, which
    // could otherwise leave the test early and pass them on to later ones.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, "heard 'Plain?' about image/png");
}

TEST_F(FakeProviders, AWholeQuestionThroughTheRealExchange) {
    testing::MemoryStore memory;
    memory.entries["quillex"] = "qk";
    // The `exchange` member keeps its default, so this host uses clients of its own and not the
    // suite's.
    AiAskHost host;
    host.keys = memory.store();
    host.settings = [] {
        // The empty prompt falls back to "Describe.", while the model stays empty, which is why
        // the answer below ends in "model=". The lambda needs no capture because `tls` is static.
        return AiSettings{"quillex", "", "Describe.", tls.base() + "/quillex", ""};
    };
    auto reply = ai_ask_image_run(host, kPngUrl, "", std::nullopt, std::nullopt, false);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->reply, "heard 'Describe.' about image/png model=");
    EXPECT_EQ(last_request(tls).find("headers")->find("Authorization")->as_string(), "Bearer qk");
}

}  // namespace
}  // namespace quillex::ai
