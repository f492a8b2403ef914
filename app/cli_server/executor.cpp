#include "app/cli_server/executor.hpp"

#include "shared/image/limits.hpp"

namespace quillex::cli_server {

namespace {

std::unexpected<CliError> invalid(std::string_view message) {
    return std::unexpected(CliError{std::string(message), CliErrorCode::invalid_arguments});
}

}  // namespace

void CommandTable::set(Command command, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[static_cast<std::size_t>(command)] = std::move(handler);
}

bool CommandTable::has(Command command) const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(handlers_[static_cast<std::size_t>(command)]);
}

CliOutcome CommandTable::execute(const CliRequest& request, const RequestContext& context) {
    if (const auto* annotation = request.as<cli_ipc::GetAnnotation>();
        annotation && !is_safe_identifier(annotation->id))
        return invalid("Invalid annotation ID.");
    if (const auto* job = request.as<cli_ipc::DocumentJob>(); job && job->job != "job")
        return invalid("Unknown job directory.");
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handlers_[static_cast<std::size_t>(request.command)];
    }
    if (!handler) return cli_ipc::not_available();
    return handler(request, context);
}

bool is_safe_identifier(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<CliError> check_screenshot_request(
    const cli_ipc::Screenshot& request,
    const std::expected<void, settings::CodedError>& agent_capture) {
    const cli_ipc::ScreenshotOptions options =
        request.options.value_or(cli_ipc::ScreenshotOptions{});
    auto refuse = [](std::string_view message) {
        return std::optional<CliError>(
            CliError{std::string(message), CliErrorCode::invalid_arguments});
    };
    const bool interactive = options.select || options.last_region;
    if (options.agent) {
        if (!agent_capture)
            return CliError{agent_capture.error().message,
                            cli_ipc::error_code_from_name(agent_capture.error().code)
                                .value_or(CliErrorCode::failure)};
        if (!request.return_image || request.clipboard || request.save_default || interactive)
            return refuse("Agent captures must return image data to the caller.");
    }
    if (auto broken = cli_ipc::screenshot_rule_error(request)) return refuse(*broken);
    if (options.recipe) {
        if (!request.return_image || request.clipboard || request.save_default || interactive ||
            options.agent)
            return refuse("Recipe captures require a non-interactive mailbox output.");
        if (const auto& size = options.recipe->window_size) {
            if (!request.window || request.window->is_active())
                return refuse("Recipe window resizing requires a Windows window ID.");
            if (auto limit = image::image_size_limit_error(size->width, size->height))
                return refuse(*limit);
        }
    }
    if (!request.save_default && !request.return_image && !request.clipboard)
        return refuse("Choose a screenshot output or clipboard destination.");
    if (request.quality && (*request.quality < 1 || *request.quality > 100))
        return refuse("JPEG quality must be between 1 and 100.");
    return std::nullopt;
}

}  // namespace quillex::cli_server
