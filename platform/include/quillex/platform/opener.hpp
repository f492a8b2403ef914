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
// Shows `file` (absolute) selected in the desktop's file manager through
// org.freedesktop.FileManager1.ShowItems on the session bus; where no file
// manager answers that, opens the folder that holds it.
GuiResult<void> reveal_path(const std::filesystem::path& file);
// The file: URL of an absolute path, percent-encoded; nothing for a
// relative path.
std::optional<std::string> file_url(const std::filesystem::path& path);

}  // namespace quillex::platform
