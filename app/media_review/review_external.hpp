// Opening a reviewed media file in the application the desktop associates
// with its type.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/settings/history.hpp"

namespace quillex::media_review {

inline constexpr std::string_view kMediaMoved = "Media file was moved or deleted.";

using PathOpener =
    std::function<std::expected<void, std::string>(const std::filesystem::path& file)>;

std::expected<void, std::string> open_review_external_impl(settings::History& history,
                                                           std::string_view id,
                                                           const PathOpener& open);

}  // namespace quillex::media_review
