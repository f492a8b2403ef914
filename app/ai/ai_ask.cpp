/*
 * Puts one question about an image to an AI provider and returns the reply with the provider and
 * model used. ai_ask_image_run leads the way: it claims the host's in-progress flag, settles
 * provider, model and prompt from the arguments or the settings, reads the key, and passes a JSON
 * body to the host's exchange. Images travel as base64 data URLs. Those built by
 * encode_ai_image_file for the command line are only split again, while others go through
 * check_ai_data_url first.
 */
#include "app/ai/ai_ask.hpp"

#include <span>

#include "shared/image/base64.hpp"
#include "shared/image/image.hpp"
#include "shared/text/text.hpp"

namespace quillex::ai {
namespace {

using namespace std::string_literals;

// Clears the flag on every way out of a question that won it.
struct InProgress {
    // Refers to the host's flag, which must outlive this object.
    std::atomic<bool>& flag;
    ~InProgress() { flag.store(false); }
};

bool base64_symbol(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Call it only for a character base64_symbol accepts: whatever is not a letter, a digit or a plus
// comes out as 63.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : 63;
}

// The final group of standard base64: "xxxx", "xxx=" or "xx==", with the
// bits that "=" stands for left zero.
bool valid_final_group(std::string_view group) {
    if (!base64_symbol(group[0]) || !base64_symbol(group[1])) return false;
    // Two symbols carry 12 bits for one 8-bit byte, so the low four of the second must be zero.
    // "QQ==" passes, as Q is 16; "QR==" fails, as R is 17.
    if (group[2] == '=') return group[3] == '=' && (base64_value(group[1]) & 0x0F) == 0;
    if (!base64_symbol(group[2])) return false;
    if (group[3] == '=') return (base64_value(group[2]) & 0x03) == 0;
    return base64_symbol(group[3]);
}

std::optional<image::Format> sniff(std::span<const std::uint8_t> bytes) {
    // Eighteen bytes are what 24 base64 characters decode to, so a file and its data URL are
    // judged by the same bytes.
    return image::detect_format(bytes.first(std::min<std::size_t>(bytes.size(), 18)));
}

constexpr std::string_view kHeaderMismatch =
    "The AI image header does not match its declared format.";

}  // namespace

// The match is exact and case-sensitive: "image/PNG" or a type with parameters is not accepted.
std::optional<image::Format> accepted_format(std::string_view mime) {
    if (mime == "image/png") return image::Format::Png;
    if (mime == "image/jpeg") return image::Format::Jpeg;
    if (mime == "image/webp") return image::Format::Webp;
    return std::nullopt;
}

const json::Record<AiAskRequest>& json_record(json::For<AiAskRequest>) {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const auto record = json::Record<AiAskRequest>("AiAskRequest")
                                   .field("dataUrl", &AiAskRequest::data_url)
                                   .field("prompt", &AiAskRequest::prompt)
                                   .field("provider", &AiAskRequest::provider)
                                   .field("model", &AiAskRequest::model);
    return record;
}

const json::Record<AiAskReply>& json_record(json::For<AiAskReply>) {
    static const auto record = json::Record<AiAskReply>("AiAskReply")
                                   .field("reply", &AiAskReply::reply)
                                   .field("provider", &AiAskReply::provider)
                                   .field("model", &AiAskReply::model);
    return record;
}

std::string ai_ask_reply_json(const AiAskReply& reply) { return json::to_text(reply); }

std::optional<std::pair<std::string_view, std::string_view>> split_data_url(
    const std::optional<std::string_view>& text) {
    if (!text) return std::nullopt;
    constexpr std::string_view marker = ";base64,";
    // Splits at the first marker: "data:image/png;base64,AAAA" gives "data:image/png" and "AAAA".
    // Both parts are views into the caller's text.
    const auto at = text->find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    return std::pair{text->substr(0, at), text->substr(at + marker.size())};
}

namespace {

// A "data:" URL's MIME type and base64 payload, without checking either.
std::expected<DataUrlParts, std::string> data_url_parts(std::string_view data_url) {
    constexpr std::string_view kPrefix = "data:";
    const auto split = split_data_url(data_url);
    if (!data_url.starts_with(kPrefix) || !split)
        return std::unexpected("Expected a base64 image data URL."s);
    // The prefix holds no semicolon, so the marker lies behind it and the first part is at least
    // as long as what is cut off.
    return DataUrlParts{split->first.substr(kPrefix.size()), split->second};
}

}  // namespace

std::expected<DataUrlParts, std::string> check_ai_data_url(std::string_view data_url) {
    // Tested first, so an oversized text is never scanned; the limit covers the whole URL, not
    // just the payload.
    if (data_url.size() > kMaxAiDataUrlBytes)
        return std::unexpected("The AI image data URL exceeds 25 MiB."s);
    auto split = data_url_parts(data_url);
    if (!split) return std::unexpected(split.error());
    const DataUrlParts parts = *split;
    const auto format = accepted_format(parts.mime);
    if (!format) return std::unexpected(std::string(kBadMime));
    const std::string_view p = parts.payload;
    bool valid = !p.empty() && p.size() % 4 == 0;
    // Stops before the last four characters, so "=" is accepted only in the final group. The
    // length test above also keeps the subtraction below from wrapping on a short payload.
    for (std::size_t i = 0; valid && i + 4 < p.size(); ++i) valid = base64_symbol(p[i]);
    if (valid) valid = valid_final_group(p.substr(p.size() - 4));
    if (!valid) return std::unexpected("Invalid base64 in the AI image."s);
    auto head = image::base64_decode(p.substr(0, std::min<std::size_t>(p.size(), 24)));
    // An unrecognised header gives no format, which also differs from the declared one and is
    // refused.
    if (!head || sniff(*head) != format) return std::unexpected(std::string(kHeaderMismatch));
    return parts;
}

std::expected<std::string, std::string> encode_ai_image_file(std::string_view bytes,
                                                             std::string_view mime) {
    const auto format = accepted_format(mime);
    if (!format) return std::unexpected(std::string(kBadMime));
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    if (sniff(data) != format) return std::unexpected(std::string(kHeaderMismatch));
    std::string out;
    // The 13 are "data:" and ";base64,", 5 + 8 characters. The payload takes four characters for
    // each started group of three bytes, so one byte needs 4.
    out.reserve(mime.size() + 4 * ((bytes.size() + 2) / 3) + 13);
    out += "data:";
    out += mime;
    out += ";base64,";
    // 768 bytes are a whole number of base64 groups, so the pieces join.
    for (std::size_t at = 0; at < data.size(); at += 768)
        out += image::base64_encode(data.subspan(at, std::min<std::size_t>(768, data.size() - at)));
    return out;
}

std::expected<AiAskReply, std::string> ai_ask_image_run(
    const AiAskHost& host, std::string_view data_url, std::string_view prompt,
    const std::optional<std::string>& provider_name, const std::optional<std::string>& model_name,
    bool command_line) {
    // A failed exchange overwrites its expected value, so this has to be a variable of its own.
    bool idle = false;
    if (!host.in_progress->compare_exchange_strong(idle, true))
        return std::unexpected("An AI image request is already in progress."s);
    // Created only after the flag is won; a refused caller has already returned and so cannot
    // clear the flag of the question still running.
    InProgress release{*host.in_progress};
    if (prompt.size() > kMaxAiPromptBytes) return std::unexpected("The AI prompt exceeds 32 KiB."s);
    const AiSettings settings = host.settings();
    auto provider = parse_ai_provider(provider_name ? *provider_name : settings.provider);
    if (!provider) return std::unexpected(provider.error());
    if (*provider == Provider::mcp)
        return std::unexpected(
            "Use a connected MCP client to ask about images with the MCP provider."s);
    // A model given as blank does not fall back to the one in the settings; it gets the provider's
    // default.
    std::string model(quillex::text::trim_white_space(model_name ? *model_name : settings.model));
    if (model.empty()) model = default_ai_model(*provider);
    std::string question(quillex::text::trim_white_space(prompt));
    if (question.empty()) question = quillex::text::trim_white_space(settings.default_prompt);
    if (question.empty())
        return std::unexpected("Enter a prompt or configure a default AI prompt."s);
    // Checked again because the default prompt from the settings has not passed the first check.
    if (question.size() > kMaxAiPromptBytes)
        return std::unexpected("The AI prompt exceeds 32 KiB."s);
    auto url =
        ai_endpoint_url(*provider, model, settings.quillex_endpoint, settings.custom_endpoint);
    if (!url) return std::unexpected(url.error());
    std::expected<std::optional<std::string>, std::string> key;
    {
        // The lock covers only the reading of the key, so it is not held during the exchange.
        std::lock_guard guard(ai_key_lock());
        key = read_ai_key(host.keys, *provider);
    }
    if (!key) return std::unexpected(key.error());
    const bool key_required = *provider == Provider::openai || *provider == Provider::anthropic ||
                              *provider == Provider::gemini;
    // Providers outside these three go on without a key.
    if (!key->has_value() && key_required)
        return std::unexpected(with_id("Configure an API key for {} in AI settings.", *provider));
    DataUrlParts parts;
    if (command_line) {
        // Built by encode_ai_image_file: only split it.
        auto split = data_url_parts(data_url);
        if (!split) return std::unexpected(split.error());
        parts = *split;
    } else {
        auto checked = check_ai_data_url(data_url);
        if (!checked) return std::unexpected(checked.error());
        parts = *checked;
    }
    // The parts are views into data_url, so its text must stay alive until the body is built.
    const std::string body = json::write_compact(
        ai_request_body(*provider, model, question, parts.mime, parts.payload, data_url));
    auto reply = host.exchange(*provider, *url, body, *key);
    if (!reply) return std::unexpected(reply.error());
    // Reports the model actually used, which may be the default and not what the caller named.
    return AiAskReply{std::move(*reply), std::string(provider_id(*provider)), model};
}

}  // namespace quillex::ai
