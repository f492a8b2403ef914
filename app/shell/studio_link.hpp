// The studio commands that read and change a recording's studio files.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/shell/call.hpp"

namespace quillex::shell {

class App;

// The video file of a saved history entry, or "studio_not_a_recording".
std::expected<std::filesystem::path, std::string> studio_recording_for_history(App& app,
                                                                               std::string_view id);
// <data>/recording-data/<id>; "studio_not_a_recording" for a bad id.
std::expected<std::filesystem::path, std::string> recording_data_dir(App& app, std::string_view id);

Answer cmd_studio_save(App& app, const Call& call);
Answer cmd_studio_delete_keys(App& app, const Call& call);
Answer cmd_studio_auto_zoom(App& app, const Call& call);

}  // namespace quillex::shell
