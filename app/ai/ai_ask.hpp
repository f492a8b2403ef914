// One question about an image to an AI provider, from the front end (a data
// URL) or the command line (an image file). One question runs at a time per
// app; a second one fails at once.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/ai/ai_keys.hpp"
#include "app/ai/ai_providers.hpp"
#include "shared/image/image.hpp"
#include "shared/json/record.hpp"

namespace quillex::ai {

// The settings a question reads, copied out of the app's state.
struct AiSettings {
    std::string provider;
    std::string model;
    std::string default_prompt;
    std::string quillex_endpoint;
    std::string custom_endpoint;
};

struct AiAskRequest {
    std::string data_url;
    std::string prompt;
    std::optional<std::string> provider;
    std::optional<std::string> model;
};
const json::Record<AiAskRequest>& json_record(json::For<AiAskRequest>);

struct AiAskReply {
    std::string reply;
    std::string provider;
    std::string model;
};
const json::Record<AiAskReply>& json_record(json::For<AiAskReply>);
std::string ai_ask_reply_json(const AiAskReply& reply);

using AiExchange = std::function<std::expected<std::string, std::string>(
    Provider, const std::string& url, const std::string& body,
    const std::optional<std::string>& key)>;

struct AiAskHost {
    std::function<AiSettings()> settings;
    KeyStore keys;
    // A host made on its own has clients of its own; the app's hosts use
    // the app's.
    AiExchange exchange = [clients = std::make_shared<AiClients>()](
                              Provider provider, const std::string& url, const std::string& body,
                              const std::optional<std::string>& key) {
        return ai_exchange(*clients, provider, url, body, key);
    };
    // Set while a question is being asked: one at a time per owner, so hosts
    // that stand for the same app share it.
    std::shared_ptr<std::atomic<bool>> in_progress = std::make_shared<std::atomic<bool>>(false);
};

inline constexpr std::size_t kMaxAiPromptBytes = 32'768;
inline constexpr std::size_t kMaxAiDataUrlBytes = 26'214'400;
inline constexpr std::uint64_t kMaxAiImageFileBytes = 18'874'368;

struct DataUrlParts {
    std::string_view mime;
    std::string_view payload;
};
// The parts before and after the first ";base64,"; none without the marker.
std::optional<std::pair<std::string_view, std::string_view>> split_data_url(
    const std::optional<std::string_view>& text);
// Checks a front-end data URL without decoding more than its first bytes.
std::expected<DataUrlParts, std::string> check_ai_data_url(std::string_view data_url);

// The image formats a question may carry, by MIME type; none for others.
std::optional<image::Format> accepted_format(std::string_view mime);
inline constexpr std::string_view kBadMime = "AI images must be PNG, JPEG, or WebP.";

// The file's bytes as a data URL, once its header matches `mime`.
std::expected<std::string, std::string> encode_ai_image_file(std::string_view bytes,
                                                             std::string_view mime);

std::expected<AiAskReply, std::string> ai_ask_image_run(const AiAskHost& host,
                                                        std::string_view data_url,
                                                        std::string_view prompt,
                                                        const std::optional<std::string>& provider,
                                                        const std::optional<std::string>& model,
                                                        bool command_line);

}  // namespace quillex::ai
