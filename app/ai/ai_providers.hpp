// The AI providers the app can ask about an image: their names and default
// models, the endpoint rules, the request body and key headers of each wire
// format, and how an answer becomes the reply text or a user message. "{}"
// in a message stands for the provider's identifier.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/http.hpp"
#include "shared/json/json.hpp"

namespace quillex::ai {

enum class Provider { quillex, openai, anthropic, gemini, custom, mcp };

// Exact names only: "OpenAI" or " openai" are unknown ("Unknown AI provider.").
std::expected<Provider, std::string> parse_ai_provider(std::string_view name);
std::string_view provider_id(Provider provider);
// `pattern` with its "{}" filled in with the provider's identifier.
std::string with_id(std::string_view pattern, Provider provider);
// Empty for the providers without a built-in model.
std::string_view default_ai_model(Provider provider);

// The URL to POST to, checked: http only to the loopback, no user info.
std::expected<std::string, std::string> ai_endpoint_url(Provider provider, std::string_view model,
                                                        std::string_view quillex_endpoint,
                                                        std::string_view custom_endpoint);

// `mime` and `payload` are the two halves of `data_url`.
json::Value ai_request_body(Provider provider, std::string_view model, std::string_view prompt,
                            std::string_view mime, std::string_view payload,
                            std::string_view data_url);

// The key headers; none without a key. A key that is no valid header value
// fails here for the providers with their own key headers.
std::expected<std::vector<platform::HttpHeader>, std::string> ai_auth_headers(
    Provider provider, const std::optional<std::string>& key);

// The "text" strings of the array's objects, joined without separator.
std::string reply_part_texts(const json::Value& array);

// "401 Unauthorized"; "599 <unknown status code>" for a code without a name.
std::string status_with_reason(long status);

// A provider's error detail as it may be shown: the key masked, white space
// collapsed, at most 300 characters.
std::string clean_ai_detail(std::string_view detail, const std::optional<std::string>& key);

// What the provider answered, turned into the reply text or the message.
std::expected<std::string, std::string> ai_reply_from_response(
    Provider provider, const platform::HttpResponse& response,
    const std::optional<std::string>& key);

// A failed exchange as the user's message.
std::string ai_transport_message(Provider provider, const platform::HttpError& error);

inline constexpr std::size_t kMaxAiResponseBytes = 2'097'152;

inline constexpr std::chrono::seconds kAiRequestTimeout{90};

// The HTTP clients questions go through, kept so that later questions reuse
// their connections: one for plain http to the loopback, one over the
// system proxy. Each is built on first use; a failure to build is kept too,
// so later questions get the same message without a new attempt. The app
// owns one; any thread.
class AiClients {
  public:
    using Client = std::expected<std::shared_ptr<platform::HttpClient>, std::string>;
    const Client& client(bool plain);

  private:
    struct Slot {
        std::once_flag once;
        Client client = std::unexpected(std::string());
    };
    Slot loopback_;
    Slot tls_;
};

// POSTs the body to the endpoint with the key headers over the client of
// `clients` for the URL's scheme, and reads the reply text, all within
// `timeout`.
std::expected<std::string, std::string> ai_exchange(
    AiClients& clients, Provider provider, const std::string& url, const std::string& body,
    const std::optional<std::string>& key, std::chrono::seconds timeout = kAiRequestTimeout);

}  // namespace quillex::ai
