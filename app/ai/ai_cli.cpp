/*
 * Turns the bytes of an image file into a data URL and asks the question through the same function
 * as the front end, stopping at the first step that fails.
 */
#include "app/ai/ai_cli.hpp"

namespace quillex::ai {

std::expected<AiAskReply, std::string> cli_ai_ask(
    const AiAskHost& host, std::string_view prompt, const std::optional<std::string>& provider,
    const std::optional<std::string>& model, std::string_view mime,
    const std::function<std::expected<std::string, std::string>()>& read_image) {
    if (!accepted_format(mime)) return std::unexpected(std::string(kBadMime));
    auto bytes = read_image();
    if (!bytes) return std::unexpected(bytes.error());
    auto data_url = encode_ai_image_file(*bytes, mime);
    if (!data_url) return std::unexpected(data_url.error());
    // The data URL is a separate string, so the raw bytes can go before the slow request.
    bytes->clear();
    bytes->shrink_to_fit();
    return ai_ask_image_run(host, *data_url, prompt, provider, model, true);
}

}  // namespace quillex::ai
