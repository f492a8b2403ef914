/*
 * Turns a question about an image into one HTTP exchange with the chosen provider, and the answer
 * into reply text or a user message. A caller gets a checked URL from ai_endpoint_url and a body
 * from ai_request_body, then hands both to ai_exchange. That picks a client by the URL's scheme,
 * adds the key headers, sends, and passes the result to ai_reply_from_response or
 * ai_transport_message. Failures travel as std::unexpected text that names the provider by its
 * identifier. The only state kept between exchanges is the pair of clients in AiClients.
 */
#include "app/ai/ai_providers.hpp"

#include <fmt/format.h>

#include <array>
#include <memory>
#include <mutex>
#include <utility>

#include "app/upload_profiles/destination_check.hpp"
#include "shared/text/text.hpp"

namespace quillex::ai {
namespace {

using namespace std::string_literals;

constexpr std::string_view kOpenAiUrl = "https://api.openai.com/v1/chat/completions";
constexpr std::string_view kAnthropicUrl = "https://api.anthropic.com/v1/messages";
// Unlike the two above, this is not a complete endpoint: ai_endpoint_url appends the model and the
// call name as a last path segment.
constexpr std::string_view kGeminiUrl = "https://generativelanguage.googleapis.com/v1beta/models";
// Counted in Unicode scalars, not bytes, so a detail in a non-Latin script may take more than 300
// bytes.
constexpr std::size_t kMaxDetailCharacters = 300;

// The WHATWG path-segment set: C0 controls, space, " # < > ? ` { } / % and
// everything beyond ASCII.
std::string escape_path_segment(std::string_view segment) {
    std::string out;
    // Unsigned, so that the bytes of a multi-byte character compare as 0x80 to 0xFF and print as
    // two hex digits each: "é" in UTF-8 becomes "%C3%A9". A colon is not in the set and stays as
    // it is.
    for (unsigned char c : segment) {
        const bool escape = c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' ||
                            c == '>' || c == '?' || c == '`' || c == '{' || c == '}' || c == '/' ||
                            c == '%';
        if (escape)
            out += fmt::format("%{:02X}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// A byte below 0x20 other than tab, or DEL: no header value may hold one.
bool valid_header_value(std::string_view value) {
    // Unsigned matters here: where char is signed, every byte beyond ASCII would be negative, fall
    // below 0x20 and be refused.
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

// Follows the path one step at a time and returns null as soon as a step does not fit. The result
// points into `root` and lives no longer than it does. An object takes the step as a member name,
// an array as an index, so "0" can mean either, depending on the value reached.
const json::Value* at_pointer(const json::Value& root,
                              std::initializer_list<std::string_view> path) {
    const json::Value* at = &root;
    for (std::string_view step : path) {
        if (at->is_object()) {
            // May give null for a missing member; the check at the end of the loop stops before
            // the next step would dereference it.
            at = at->find(step);
        } else if (at->is_array() && step.size() == 1 && step[0] >= '0' && step[0] <= '9') {
            const std::size_t index = static_cast<std::size_t>(step[0] - '0');
            if (index >= at->as_array().size()) return nullptr;
            at = &at->as_array()[index];
        } else {
            return nullptr;
        }
        if (at == nullptr) return nullptr;
    }
    return at;
}

// A missing value and one of another type both become an empty string, which
// ai_reply_from_response then reports as no reply text.
std::string string_at(const json::Value& root, std::initializer_list<std::string_view> path) {
    const json::Value* v = at_pointer(root, path);
    return v && v->is_string() ? v->as_string() : std::string();
}

// Gives nested braces a type, so the request bodies below can be written in the shape of their
// JSON.
json::Object object(std::initializer_list<std::pair<const std::string, json::Value>> members) {
    return json::Object(members);
}

}  // namespace

// These spellings must match provider_id: store_ai_key files a key under the name accepted here,
// while read_ai_key looks it up under provider_id. If they differed, a stored key would not be
// found again.
std::expected<Provider, std::string> parse_ai_provider(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, Provider>, 6> kNames{{
        {"mcp", Provider::mcp},
        {"openai", Provider::openai},
        {"gemini", Provider::gemini},
        {"custom", Provider::custom},
        {"quillex", Provider::quillex},
        {"anthropic", Provider::anthropic},
    }};
    for (const auto& [id, provider] : kNames)
        if (id == name) return provider;
    return std::unexpected("Unknown AI provider."s);
}

std::string with_id(std::string_view pattern, Provider provider) {
    std::string out(pattern);
    // Only the first "{}" is filled in, and a pattern without one comes back unchanged. With
    // gemini, "{} AI request timed out." becomes "gemini AI request timed out.".
    if (auto at = out.find("{}"); at != std::string::npos)
        out.replace(at, 2, provider_id(provider));
    return out;
}

std::string_view provider_id(Provider provider) {
    switch (provider) {
        case Provider::quillex:
            return "quillex";
        case Provider::openai:
            return "openai";
        case Provider::anthropic:
            return "anthropic";
        case Provider::gemini:
            return "gemini";
        case Provider::custom:
            return "custom";
        case Provider::mcp:
            return "mcp";
    }
    // Reached only for a value outside the enumerators. Without a default label, compilers can
    // warn when a new provider has no case.
    return "";
}

std::string_view default_ai_model(Provider provider) {
    switch (provider) {
        case Provider::openai:
            return "gpt-4o-mini";
        case Provider::anthropic:
            return "claude-sonnet-4-20250514";
        case Provider::gemini:
            return "gemini-2.5-flash";
        // quillex, custom and mcp.
        default:
            return "";
    }
}

// Picks the base address, then puts fixed and configured ones through the same checks. What it
// returns is the parsed URL's text, not the input, so the checks and the request refer to the same
// parse.
std::expected<std::string, std::string> ai_endpoint_url(Provider provider, std::string_view model,
                                                        std::string_view quillex_endpoint,
                                                        std::string_view custom_endpoint) {
    std::string base;
    switch (provider) {
        case Provider::openai:
            base = kOpenAiUrl;
            break;
        case Provider::anthropic:
            base = kAnthropicUrl;
            break;
        case Provider::gemini:
            base = kGeminiUrl;
            break;
        case Provider::custom:
            // Trimmed before the emptiness test, so a field holding only blanks counts as not
            // configured instead of as an invalid URL.
            base = quillex::text::trim_white_space(custom_endpoint);
            if (base.empty()) return std::unexpected("Custom AI endpoint URL is not configured."s);
            break;
        case Provider::quillex:
            base = quillex::text::trim_white_space(quillex_endpoint);
            if (base.empty())
                return std::unexpected("Quillex AI server URL is not configured yet."s);
            break;
        case Provider::mcp:
            return std::unexpected("Unknown AI provider."s);
    }
    auto url = upload_profiles::parse_url(base);
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty() ||
        url->has_user || url->has_password)
        return std::unexpected(with_id("Invalid {} AI endpoint URL.", provider));
    if (url->scheme == "http" && url->host != "localhost" && url->host != "127.0.0.1" &&
        url->host != "[::1]")
        return std::unexpected(
            with_id("{} AI endpoints require HTTPS unless the host is loopback.", provider));
    std::string text = url->text;
    if (provider == Provider::gemini) {
        // The fixed base has a path and no query, so a segment can follow it.
        if (url->query || url->fragment) return std::unexpected("Invalid Gemini AI endpoint URL."s);
        if (!text.ends_with('/')) text += '/';
        // Escaping keeps the model within one path segment: "a/b" gives "a%2Fb:generateContent"
        // instead of an extra path level. The default model ends the URL with
        // "/models/gemini-2.5-flash:generateContent".
        text += escape_path_segment(std::string(model) + ":generateContent");
    }
    return text;
}

// Builds one of four layouts. The quillex and chat completions forms carry the image as a whole
// data URL, while Anthropic and Gemini want the media type and the base64 data in separate
// members. The caller passes all three strings and each case uses what it needs.
json::Value ai_request_body(Provider provider, std::string_view model, std::string_view prompt,
                            std::string_view mime, std::string_view payload,
                            std::string_view data_url) {
    const std::string m(model), p(prompt), t(mime), d(payload), u(data_url);
    switch (provider) {
        case Provider::quillex:
            return object({{"imageDataUrl", u}, {"prompt", p}, {"model", m}});
        case Provider::anthropic: {
            json::Array content;
            content.emplace_back(
                object({{"type", "image"},
                        {"source", object({{"type", "base64"}, {"media_type", t}, {"data", d}})}}));
            content.emplace_back(object({{"type", "text"}, {"text", p}}));
            json::Array messages;
            messages.emplace_back(object({{"role", "user"}, {"content", std::move(content)}}));
            return object({{"model", m},
                           {"max_tokens", std::int64_t{1024}},
                           {"messages", std::move(messages)}});
        }
        // No model member here: for Gemini the URL already names it.
        case Provider::gemini: {
            json::Array parts;
            parts.emplace_back(object({{"text", p}}));
            parts.emplace_back(object({{"inline_data", object({{"mime_type", t}, {"data", d}})}}));
            json::Array contents;
            contents.emplace_back(object({{"parts", std::move(parts)}}));
            return object({{"contents", std::move(contents)}});
        }
        // Used for openai and custom, so a custom server has to understand the chat completions
        // format. mcp would land here as well, but ai_endpoint_url gives it no address.
        default: {
            json::Array content;
            content.emplace_back(object({{"type", "text"}, {"text", p}}));
            content.emplace_back(
                object({{"type", "image_url"}, {"image_url", object({{"url", u}})}}));
            json::Array messages;
            messages.emplace_back(object({{"role", "user"}, {"content", std::move(content)}}));
            return object({{"model", m}, {"messages", std::move(messages)}});
        }
    }
}

std::expected<std::vector<platform::HttpHeader>, std::string> ai_auth_headers(
    Provider provider, const std::optional<std::string>& key) {
    std::vector<platform::HttpHeader> headers;
    // A missing key is no error: the request goes out without credentials and the server decides.
    if (!key) return headers;
    switch (provider) {
        case Provider::gemini:
        case Provider::anthropic:
            // Checked here to give a message about the key itself. Bearer keys are not checked in
            // this function; ai_exchange tests the finished headers and reports a request that
            // cannot be built.
            if (!valid_header_value(*key))
                return std::unexpected(with_id("Invalid API key format for {}.", provider));
            if (provider == Provider::gemini) {
                headers.push_back({"x-goog-api-key", *key});
            } else {
                headers.push_back({"x-api-key", *key});
                headers.push_back({"anthropic-version", "2023-06-01"});
            }
            break;
        default:
            headers.push_back({"Authorization", "Bearer " + *key});
            break;
    }
    return headers;
}

// Anthropic's content and Gemini's parts are both arrays of objects in which only some carry text.
// Others are skipped, so [{"text":"Hel"},{"type":"x"},{"text":"lo"}] gives "Hello". Anything but
// an array gives an empty string.
std::string reply_part_texts(const json::Value& array) {
    std::string out;
    if (!array.is_array()) return out;
    for (const json::Value& part : array.as_array()) {
        if (!part.is_object()) continue;
        const json::Value* text = part.find("text");
        if (text && text->is_string()) out += text->as_string();
    }
    return out;
}

std::string status_with_reason(long status) {
    // Searched from the front, so the entries need no order; each code should appear once, as the
    // first match wins.
    static constexpr std::pair<long, std::string_view> kReasons[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
        {103, "Early Hints"},
        {425, "Too Early"},
    };
    for (const auto& [code, reason] : kReasons)
        if (code == status) return fmt::format("{} {}", status, reason);
    return fmt::format("{} <unknown status code>", status);
}

std::string clean_ai_detail(std::string_view detail, const std::optional<std::string>& key) {
    std::string text(detail);
    // An empty key must not get into the loop: find would match it at every position, and each
    // replacement would lengthen the text, so the search would never end.
    if (key && !key->empty()) {
        constexpr std::string_view kMask = "[redacted]";
        // The search goes on behind the inserted mask. Starting over at the front would loop
        // forever for a key that occurs in "[redacted]" itself, such as "red".
        for (std::size_t at = text.find(*key); at != std::string::npos;
             at = text.find(*key, at + kMask.size()))
            text.replace(at, key->size(), kMask);
    }
    // Rebuilds the text word by word, with a single space put in only between two words, so " Bad
    // \n key " becomes "Bad key" without blanks at either end.
    std::string joined;
    std::size_t pos = 0;
    std::string word;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // Moves pos past one character, so start to pos spans all its bytes and a multi-byte
        // character is copied whole.
        const char32_t cp = quillex::text::next_code_point(text, pos);
        if (quillex::text::is_white_space(cp)) {
            if (!word.empty()) {
                if (!joined.empty()) joined += ' ';
                joined += word;
                word.clear();
            }
        } else {
            word.append(text, start, pos - start);
        }
    }
    // The loop adds a word only when white space follows it; the last one may still be waiting.
    if (!word.empty()) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    // The cut comes after the masking. The other way round, it could split a key at the limit and
    // leave a piece that no longer matches.
    return std::string(quillex::text::first_scalars(joined, kMaxDetailCharacters));
}

std::expected<std::string, std::string> ai_reply_from_response(
    Provider provider, const platform::HttpResponse& response,
    const std::optional<std::string>& key) {
    // Comes first, so an oversized answer gets this message whatever its status or content.
    if (response.too_large)
        return std::unexpected(with_id("{} AI response exceeds 2 MiB.", provider));
    // Parsed before the status is looked at, because error answers may carry JSON too. There a
    // parse failure only means that no detail is added; for a 2xx status it is an error of its
    // own.
    auto parsed = json::parse(response.body);
    if (response.status < 200 || response.status > 299) {
        std::string message =
            fmt::format("{} AI request failed with HTTP {}.", provider_id(provider),
                        status_with_reason(response.status));
        if (parsed) {
            // Tries the nested form before the flat one and stops at the first text that is not
            // blank. From openai, status 401 with {"error":{"message":"bad key"}} gives "openai AI
            // request failed with HTTP 401 Unauthorized. bad key".
            for (auto path : {std::initializer_list<std::string_view>{"error", "message"},
                              std::initializer_list<std::string_view>{"message"}}) {
                const json::Value* v = at_pointer(*parsed, path);
                if (v && v->is_string() && !quillex::text::is_blank(v->as_string())) {
                    const std::string detail = clean_ai_detail(v->as_string(), key);
                    if (!detail.empty()) message += " " + detail;
                    break;
                }
            }
        }
        return std::unexpected(message);
    }
    if (!parsed) return std::unexpected(with_id("Could not read a JSON reply from {}.", provider));
    std::string reply;
    switch (provider) {
        case Provider::quillex:
            reply = string_at(*parsed, {"reply"});
            break;
        case Provider::anthropic:
            if (const json::Value* c = at_pointer(*parsed, {"content"}))
                reply = reply_part_texts(*c);
            break;
        case Provider::gemini:
            // Only the first candidate is read, as is only the first choice in the default case.
            if (const json::Value* parts =
                    at_pointer(*parsed, {"candidates", "0", "content", "parts"}))
                reply = reply_part_texts(*parts);
            break;
        default:
            reply = string_at(*parsed, {"choices", "0", "message", "content"});
            break;
    }
    // Covers a missing member, a wrong type and a reply of nothing but white space. A reply that
    // passes is returned as received, with its outer blanks.
    if (quillex::text::is_blank(reply))
        return std::unexpected(with_id("{} returned no AI reply text.", provider));
    return reply;
}

std::string ai_transport_message(Provider provider, const platform::HttpError& error) {
    using platform::HttpFailure;
    // Takes precedence over the kind: a timeout in the middle of the body is reported as an
    // unreadable response, not as a timed-out request.
    if (error.response_started) return with_id("Could not read the {} AI response.", provider);
    switch (error.kind) {
        case HttpFailure::timeout:
            return with_id("{} AI request timed out.", provider);
        case HttpFailure::request:
            return with_id(
                "Could not build the {} AI request. Check the endpoint and API key format.",
                provider);
        default:
            return with_id("Could not reach the {} AI endpoint.", provider);
    }
}

const AiClients::Client& AiClients::client(bool plain) {
    Slot& slot = plain ? loopback_ : tls_;
    // Threads asking for the same slot wait until the first has filled it. The slot is not written
    // again after that, so the returned reference can be read without a lock as long as the
    // AiClients object lives. An exception from the lambda would leave the flag unset, and the
    // next call would try again.
    std::call_once(slot.once, [&slot, plain] {
        // Requests to the loopback stay on this machine, so that client is not built from the
        // system proxy settings.
        auto made = plain ? platform::HttpClient::create("")
                          : platform::HttpClient::create_with_system_proxy();
        if (made)
            slot.client = *made;
        else
            slot.client = std::unexpected("Could not initialize the AI HTTP client."s);
    });
    return slot.client;
}

// Expects a URL from ai_endpoint_url, which has already limited plain http to the loopback; the
// host is not checked again here. The client and the headers are settled first, so a failure in
// either returns before anything is sent.
std::expected<std::string, std::string> ai_exchange(AiClients& clients, Provider provider,
                                                    const std::string& url, const std::string& body,
                                                    const std::optional<std::string>& key,
                                                    std::chrono::seconds timeout) {
    // Decides both the client and allow_plain_http below, so the two cannot disagree.
    const bool plain = url.starts_with("http:");
    const auto& client = clients.client(plain);
    if (!client) return std::unexpected(client.error());
    auto headers = ai_auth_headers(provider, key);
    if (!headers) return std::unexpected(headers.error());
    // libcurl would pass a line break on into the request: refuse it as a
    // request that cannot be built.
    for (const platform::HttpHeader& h : *headers)
        if (!valid_header_value(h.value))
            return std::unexpected(
                with_id("Could not build the {} AI request. Check the endpoint and API key format.",
                        provider));
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = std::move(*headers);
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = platform::http_memory_body(body);
    // Both limits are the same: a slow connection may use up the time, but what it uses is gone
    // for the answer.
    request.connect_timeout = timeout;
    request.total_timeout = timeout;
    request.allow_plain_http = plain;
    // 2,097,152 bytes are the 2 MiB that ai_reply_from_response names in its message; change them
    // together.
    request.max_response_bytes = kMaxAiResponseBytes;
    auto response = (*client)->send(request);
    // Only a failed transfer ends here. An answer with an error status is still a response, and
    // the next call turns it into a message.
    if (!response) return std::unexpected(ai_transport_message(provider, response.error()));
    return ai_reply_from_response(provider, *response, key);
}

}  // namespace quillex::ai
