// The `quillex-media` scheme, through which the main window reads saved
// captures (the file of a history entry and its cached JPEG preview) and the
// editor windows read the pictures of background presets.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/media_review/media_lookup.hpp"
#include "app/settings/history.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::shell {

class App;

using media_review::HistoryMedia;
using media_review::MediaKind;

// The kind and MIME type of a file by its extension in any case.
std::optional<HistoryMedia> media_of_path(const std::filesystem::path& path);

// The saved file of the history entry `id` whose kind media review knows.
std::optional<HistoryMedia> resolve_history_media(App& app, std::string_view id);

// The response to one request; runs on a blocking worker.
platform::SchemeResponse serve_media_request(App& app, const platform::SchemeRequest& request);

// The picture of a saved background preset, by its bare asset file name.
platform::SchemeResponse serve_preset_asset(
    const std::expected<std::filesystem::path, std::string>& data_folder, std::string_view method,
    std::string_view name);

// The web views that show background presets.
bool may_read_preset_assets(std::string_view window_label);

platform::SchemeHandler make_media_scheme_handler(App& app);

// The history's purge forgets the previews of removed entries.
void connect_history_to_media(App& app, settings::HistoryServices& services);

}  // namespace quillex::shell
