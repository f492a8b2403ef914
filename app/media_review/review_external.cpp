/*
 * Finds a history entry's file, makes sure it is still there and hands its path to the caller's
 * opener, whose result is returned as it is.
 */
#include "app/media_review/review_external.hpp"

#include <system_error>

#include "app/media_review/media_lookup.hpp"

namespace quillex::media_review {

std::expected<void, std::string> open_review_external_impl(settings::History& history,
                                                           std::string_view id,
                                                           const PathOpener& open) {
    auto media = resolve_history_media(history, id);
    if (!media) return std::unexpected(std::move(media.error()));
    std::error_code error;
    // Links are followed, so one without a target counts as moved. This overload reports errors
    // without throwing.
    const auto status = std::filesystem::status(media->path, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return std::unexpected(std::string(kMediaMoved));
    return open(media->path);
}

}  // namespace quillex::media_review
