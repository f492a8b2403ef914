/*
 * Checks how a question about an image is validated, filled in from the settings and sent, without
 * a network: a fixture supplies the settings, keys held in memory, and an exchange that records
 * its arguments and answers with a fixed text. Each call to the fixture's `ask` builds a new host,
 * but these hosts share one in-progress flag. Settings and keys can be changed between questions,
 * and the next question sees the change. Error texts are compared word for word, so rewording a
 * message breaks these tests.
 */
#include "app/ai/ai_ask.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "app/ai/ai_cli.hpp"
#include "app/ai/ai_testing.hpp"
#include "shared/image/base64.hpp"

namespace quillex::ai {
namespace {

using namespace std::chrono_literals;

// The lengths are given because the bytes contain zeros, and without a length a string would end
// at its first one. Here 8 signature bytes, a 4-byte length, the letters IHDR and two 4-byte sizes
// make 24.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1", 24);
const std::string kJpeg("\xff\xd8\xff\xe0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0", 20);
const std::string kWebp("RIFF\x24\0\0\0WEBPVP8 \x18\0\0\0", 20);
const std::string kGif("GIF89a\1\0\1\0\0\0\0;", 14);

std::string b64(std::string_view bytes) {
    return image::base64_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
// Checks nothing itself, so a test can pair a MIME with the bytes of another format.
std::string data_url(std::string_view mime, std::string_view bytes) {
    return "data:" + std::string(mime) + ";base64," + b64(bytes);
}

struct Fixture {
    testing::MemoryStore memory;
    // With openai chosen and no model, default prompt or endpoints set, a question that has a
    // prompt needs only an openai key to go through.
    AiSettings settings{"openai", "", "", "", ""};
    struct Sent {
        Provider provider;
        std::string url, body;
        std::optional<std::string> key;
    };
    // The recording exchange appends here without a lock, so questions that reach it must not run
    // on two threads at once.
    std::vector<Sent> sent;
    // The hosts of one fixture stand for one app.
    std::shared_ptr<std::atomic<bool>> in_progress = std::make_shared<std::atomic<bool>>(false);

    AiAskHost host() {
        AiAskHost h;
        h.in_progress = in_progress;
        // The host keeps a pointer to the fixture and must not outlive it. The settings are copied
        // at each call, not when the host is made.
        h.settings = [this] { return settings; };
        h.keys = memory.store();
        h.exchange =
            [this](
                Provider p, const std::string& url, const std::string& body,
                const std::optional<std::string>& key) -> std::expected<std::string, std::string> {
            sent.push_back({p, url, body, key});
            return std::string(" answer ");
        };
        return h;
    }
    std::expected<AiAskReply, std::string> ask(std::string_view url, std::string_view prompt,
                                               std::optional<std::string> provider = {},
                                               std::optional<std::string> model = {}) {
        return ai_ask_image_run(host(), url, prompt, provider, model, false);
    }
};

TEST(AiAsk, DataUrlChecks) {
    struct Case {
        std::string url;
        std::string expected;  // the MIME, or "!" and the message
    };
    const std::string bad_base64 = "Invalid base64 in the AI image.";
    const std::string mismatch = "The AI image header does not match its declared format.";
    // The base64 rows break one rule each: iVBORw has 6 characters, not a multiple of four;
    // iV=ORw0K is padded in the middle; iVBO RwK contains a space. In iVBORw0KGgr= the last
    // symbol, r, is 43 or 101011, and its two lowest bits belong to no byte yet are not zero. The
    // bytes "xyz" encode correctly, so that row fails on the header alone. The image/PNG row shows
    // that the MIME is compared with case.
    const Case cases[] = {
        {data_url("image/png", kPng), "image/png"},
        {data_url("image/jpeg", kJpeg), "image/jpeg"},
        {data_url("image/webp", kWebp), "image/webp"},
        {"image/png;base64," + b64(kPng), "!Expected a base64 image data URL."},
        {"data:image/png," + b64(kPng), "!Expected a base64 image data URL."},
        {data_url("image/PNG", kPng), "!AI images must be PNG, JPEG, or WebP."},
        {data_url("image/gif", kGif), "!AI images must be PNG, JPEG, or WebP."},
        {"data:image/png;base64,", "!" + bad_base64},
        {"data:image/png;base64,iVBORw", "!" + bad_base64},
        {"data:image/png;base64,iV=ORw0K", "!" + bad_base64},
        {"data:image/png;base64,iVBO RwK", "!" + bad_base64},
        // Bits after the last symbol must be zero.
        {"data:image/png;base64,iVBORw0KGgr=", "!" + bad_base64},
        {data_url("image/jpeg", kPng), "!" + mismatch},
        {data_url("image/png", kGif), "!" + mismatch},
        {data_url("image/png", "xyz"), "!" + mismatch},
    };
    for (const Case& c : cases) {
        auto parts = check_ai_data_url(c.url);
        // A leading "!" marks an error, so one expected string per row covers both outcomes.
        const std::string got = parts ? std::string(parts->mime) : "!" + parts.error();
        EXPECT_EQ(got, c.expected) << c.url;
    }
    std::string exact = data_url("image/png", kPng);
    exact += std::string(26'214'400 - exact.size(), 'A');
    // The size passes; the 22-byte prefix leaves a payload that is no whole
    // number of groups.
    EXPECT_EQ(check_ai_data_url(exact).error(), bad_base64);
    // The longer payload is still no whole number of groups, so getting the size message here
    // shows that the size is checked before the base64.
    EXPECT_EQ(check_ai_data_url(exact + "A").error(), "The AI image data URL exceeds 25 MiB.");
}

TEST(AiAsk, ResolvesProviderModelAndPrompt) {
    Fixture f;
    f.memory.entries["openai"] = "sk-o";
    f.settings.default_prompt = "  Describe it.  ";
    // A prompt or model of nothing but spaces counts as not given. The prompt then comes from the
    // settings, trimmed; the model setting is empty too, so the provider's own default is used.
    auto reply = f.ask(data_url("image/png", kPng), "   ", std::nullopt, std::string("  "));
    ASSERT_TRUE(reply.has_value()) << reply.error();
    // Unlike the prompt, the reply keeps its outer spaces.
    EXPECT_EQ(reply->reply, " answer ");
    EXPECT_EQ(reply->provider, "openai");
    EXPECT_EQ(reply->model, "gpt-4o-mini");
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].url, "https://api.openai.com/v1/chat/completions");
    EXPECT_EQ(f.sent[0].key, "sk-o");
    EXPECT_NE(f.sent[0].body.find(R"("text":"Describe it.")"), std::string::npos);
    EXPECT_EQ(ai_ask_reply_json(*reply),
              R"({"reply":" answer ","provider":"openai","model":"gpt-4o-mini"})");

    // custom goes on without a key and keeps an empty model.
    f.settings.custom_endpoint = "http://localhost:11434/v1/chat/completions";
    reply = f.ask(data_url("image/png", kPng), "Q", std::string("custom"));
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->model, "");
    EXPECT_FALSE(f.sent.back().key.has_value());
}

TEST(AiAsk, FailuresInTheirOrder) {
    struct Case {
        std::optional<std::string> provider;
        std::string prompt;
        std::string url;
        std::string default_prompt;
        std::string expected;
    };
    const std::string png = data_url("image/png", kPng);
    // No row has a key or an endpoint, so some rows are wrong in several ways and the message
    // shows which check comes first. The 32,769-byte prompt is reported before the missing openai
    // key, and the missing quillex address before the malformed data URL. An empty provider counts
    // as given, so it does not fall back to the openai setting.
    const Case cases[] = {
        {std::string(""), "Q", png, "", "Unknown AI provider."},
        {std::string("OpenAI"), "Q", png, "", "Unknown AI provider."},
        {std::string("mcp"), "Q", png, "",
         "Use a connected MCP client to ask about images with the MCP provider."},
        {std::string("openai"), " ", png, " ", "Enter a prompt or configure a default AI prompt."},
        {std::string("custom"), "Q", png, "", "Custom AI endpoint URL is not configured."},
        // The key comes before the image checks.
        {std::string("anthropic"), "Q", "data:image/gif;base64,R0lG", "",
         "Configure an API key for anthropic in AI settings."},
        {std::string("quillex"), "Q", "data:x", "", "Quillex AI server URL is not configured yet."},
        {std::string("openai"), std::string(32'769, 'p'), png, "", "The AI prompt exceeds 32 KiB."},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.settings.default_prompt = c.default_prompt;
        auto reply = f.ask(c.url, c.prompt, c.provider);
        ASSERT_FALSE(reply.has_value()) << c.expected;
        EXPECT_EQ(reply.error(), c.expected);
        EXPECT_TRUE(f.sent.empty());
    }
    // 32,768 bytes pass: the limit counts bytes (a two-byte letter tips it over).
    Fixture f;
    f.memory.entries["openai"] = "k";
    EXPECT_TRUE(f.ask(data_url("image/png", kPng), std::string(32'768, 'p')).has_value());
    EXPECT_EQ(f.ask(data_url("image/png", kPng), std::string(32'767, 'p') + "\xc3\xa9").error(),
              "The AI prompt exceeds 32 KiB.");
    // The openai entry is still there; now access to the store itself fails, which must not be
    // reported as a missing key.
    f.memory.broken = true;
    EXPECT_EQ(f.ask(data_url("image/png", kPng), "Q").error(),
              "Could not access the OS credential store for AI keys.");
}

TEST(AiAsk, OneQuestionAtATime) {
    Fixture f;
    f.memory.entries["openai"] = "k";
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, release = false;
    AiAskHost slow = f.host();
    // Blocks inside the exchange, which keeps the shared flag set until the test lets go. It
    // replaces the recording exchange, so the other thread does not touch `f.sent`.
    slow.exchange =
        [&](Provider, const std::string&, const std::string&,
            const std::optional<std::string>&) -> std::expected<std::string, std::string> {
        std::unique_lock lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return std::string("first");
    };
    const std::string png = data_url("image/png", kPng);
    auto first = std::async(std::launch::async, [&] {
        return ai_ask_image_run(slow, png, "Q", std::nullopt, std::nullopt, false);
    });
    {
        std::unique_lock lock(mutex);
        // Once `inside` is true, the first question is certain to hold the flag. The predicate
        // also covers a notification sent before this wait began.
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return inside; }));
    }
    EXPECT_EQ(f.ask(png, "Q").error(), "An AI image request is already in progress.");
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so the change cannot fall between the waiter's check of `release`
        // and its going to sleep, where the wake-up would be lost.
        release = true;
    }
    changed.notify_all();
    // Returns only after the first question has ended, so the questions below find the flag clear.
    auto done = first.get();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->reply, "first");
    // A failed question releases the flag too.
    EXPECT_FALSE(f.ask(png, "Q", std::string("mcp")).has_value());
    EXPECT_TRUE(f.ask(png, "Q").has_value());
}

TEST(AiAsk, CommandLineFiles) {
    Fixture f;
    f.memory.entries["openai"] = "k";
    int reads = 0;
    auto file = [&](std::string bytes) {
        // `bytes` is captured by value because the reader outlives this call, and `reads` by
        // reference so that the test sees the count.
        return [&reads, bytes]() -> std::expected<std::string, std::string> {
            ++reads;
            return bytes;
        };
    };
    // The MIME is checked before the file is read.
    EXPECT_EQ(cli_ai_ask(f.host(), "Q", {}, {}, "image/gif", file(kGif)).error(),
              "AI images must be PNG, JPEG, or WebP.");
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(cli_ai_ask(f.host(), "Q", {}, {}, "image/png",
                         [] {
                             return std::expected<std::string, std::string>(
                                 std::unexpected("CLI data exceeds its size limit."));
                         })
                  .error(),
              "CLI data exceeds its size limit.");
    EXPECT_EQ(cli_ai_ask(f.host(), "Q", {}, {}, "image/webp", file(kPng)).error(),
              "The AI image header does not match its declared format.");
    // A file larger than 768 bytes is encoded in pieces that join up.
    std::string big = kPng + std::string(2000, '\x07');
    // The 2,024 bytes make two pieces of 768 and one of 488. As 768 divides by 3, a full piece
    // gives 1,024 characters without padding, so "=" can appear only at the very end.
    auto reply = cli_ai_ask(f.host(), "Q", {}, {}, "image/png", file(big));
    ASSERT_TRUE(reply.has_value()) << reply.error();
    // The expected URL is encoded in one go, and is found only if the JSON writer leaves its
    // slashes unescaped.
    EXPECT_NE(f.sent.back().body.find(data_url("image/png", big)), std::string::npos);
}

TEST(AiAsk, RequestReadsAsObjectOrFourValues) {
    auto read =
        json::from_text<AiAskRequest>(R"({"prompt":"p","dataUrl":"d","extra":1,"provider":null})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->data_url, "d");
    EXPECT_FALSE(read->provider.has_value());
    // The array form goes by position, in the order of the struct's fields: data URL, prompt,
    // provider, model.
    read = json::from_text<AiAskRequest>(R"(["d","p","gemini",null])");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->provider, "gemini");
    // An object may leave out the optional fields, but an array must hold all four places, with
    // null for a value not given.
    auto short_array = json::from_text<AiAskRequest>(R"(["d","p"])");
    ASSERT_FALSE(short_array.has_value());
    EXPECT_NE(short_array.error().to_string().find("struct AiAskRequest with 4 elements"),
              std::string::npos);
    auto missing = json::from_text<AiAskRequest>(R"({"dataUrl":"d"})");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().to_string().find("missing field `prompt`"), std::string::npos);
}

TEST(AiAsk, SplitDataUrlAtTheFirstMarker) {
    auto parts = split_data_url("data:image/png;base64,AAA;base64,B");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->first, "data:image/png");
    EXPECT_EQ(parts->second, "AAA;base64,B");
    EXPECT_FALSE(split_data_url("data:image/png,AAA"));
    EXPECT_FALSE(split_data_url(std::nullopt));
    // The marker alone is enough: empty parts are a valid split, distinct from no split at all.
    auto empty = split_data_url(";base64,");
    ASSERT_TRUE(empty);
    // The extra parentheses stop the macro from taking the commas in the pair as argument
    // separators.
    EXPECT_EQ(*empty, (std::pair<std::string_view, std::string_view>{"", ""}));
}

}  // namespace
}  // namespace quillex::ai
