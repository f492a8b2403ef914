// The AI module's command-line handlers.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/ai/ai_ask.hpp"

namespace quillex::ai {

// The command-line question: `read_image` reads the request's image file
// (its message is the answer) and runs only once the MIME is accepted.
std::expected<AiAskReply, std::string> cli_ai_ask(
    const AiAskHost& host, std::string_view prompt, const std::optional<std::string>& provider,
    const std::optional<std::string>& model, std::string_view mime,
    const std::function<std::expected<std::string, std::string>()>& read_image);

}  // namespace quillex::ai
