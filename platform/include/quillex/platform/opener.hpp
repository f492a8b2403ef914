// Opening links and files with the desktop's default handler (GIO).
//
// Threading rules: callable from any thread; the work runs on the main
// thread (at most 10 s of waiting for it).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quillex/platform/main_loop.hpp"

namespace quillex::platform {

// Opens `uri` ("https://...", "file:///...") with its default handler.
GuiResult<void> open_uri(std::string_view uri);
// Opens a local file or folder with its default handler.
GuiResult<void> open_path(const std::filesystem::path& path);
// The file: URL of an absolute path, percent-encoded; nothing for a
// relative path.
std::optional<std::string> file_url(const std::filesystem::path& path);

}  // namespace quillex::platform
