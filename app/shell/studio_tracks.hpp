// The microphone and system-sound tracks a recording keeps beside it, read
// by the studio panel's preview through the `quillex-media` scheme.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/settings/history.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::shell {

// The two queries that name a recording's separate sound tracks.
bool is_studio_track_query(std::string_view query);

// GET or HEAD of the track `query` names ("studioMic" or "studioSystem") of
// the recording `id`, in byte ranges as any audio file; 404 when the entry
// is no video recording or the track is absent or empty.
platform::SchemeResponse serve_studio_track(
    settings::History& history, const std::expected<std::filesystem::path, std::string>& data,
    std::string_view id, std::string_view query, bool head, const std::string* range);

}  // namespace quillex::shell
