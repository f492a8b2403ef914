// A provider's answer to an AI question. The first byte picks the provider,
// the second the HTTP status; the rest is the body.
// - the user's message never shows the API key;
// - a reply text, put into the provider's own answer form by our JSON
//   writer, reads back as the same text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/ai/ai_providers.hpp"
#include "shared/json/json.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;
using ai::Provider;

namespace {

constexpr Provider kProviders[] = {Provider::quillex, Provider::openai, Provider::anthropic,
                                   Provider::gemini,  Provider::custom, Provider::mcp};
constexpr long kStatuses[] = {200, 201, 299, 199, 300, 400, 401, 429, 500, 599};
const std::optional<std::string> kKey = std::string("sk-fuzz-0123456789abcdef");

// The provider's answer form around `text`.
std::string answer_of(Provider provider, const std::string& text) {
    json::Object part{{"type", "text"}, {"text", text}};
    switch (provider) {
        case Provider::quillex:
            return json::write_compact(json::Object{{"reply", text}});
        case Provider::anthropic:
            return json::write_compact(json::Object{{"content", json::Array{part}}});
        case Provider::gemini:
            return json::write_compact(json::Object{
                {"candidates", json::Array{json::Object{
                                   {"content", json::Object{{"parts", json::Array{part}}}}}}}});
        default:
            return json::write_compact(json::Object{
                {"choices",
                 json::Array{json::Object{
                     {"message", json::Object{{"role", "assistant"}, {"content", text}}}}}}});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Provider provider = kProviders[data[0] % std::size(kProviders)];
    platform::HttpResponse response;
    response.status = kStatuses[data[1] % std::size(kStatuses)];
    response.body = std::string(fuzz::as_text(data + 2, size - 2));

    auto reply = ai::ai_reply_from_response(provider, response, kKey);
    if (!reply) {
        QUILLEX_FUZZ_CHECK(reply.error().find(*kKey) == std::string::npos, reply.error());
        return 0;
    }
    QUILLEX_FUZZ_CHECK(response.status >= 200 && response.status <= 299);
    platform::HttpResponse wrapped{200, answer_of(provider, *reply), false};
    auto again = ai::ai_reply_from_response(provider, wrapped, kKey);
    QUILLEX_FUZZ_CHECK(again.has_value(), again ? wrapped.body : again.error());
    QUILLEX_FUZZ_CHECK(*again == *reply, wrapped.body);
    return 0;
}
