// What a window's close button and dropped files do.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/shell/app.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::shell {

// The one handler of every window's events (main thread; never blocks).
void handle_window_event(App& app, platform::WindowEvent& event);

// Opens `path` in a new document review: the review session's id, or the
// text of why no review window could be opened for it (a file that cannot be
// read is reported in the review window itself).
std::expected<std::string, std::string> open_dropped_document_task(
    App& app, const std::filesystem::path& path);

// A file dropped on the main window: a PDF opens in the document review,
// any other file in the image editor. Waits for the editor's answer; the
// message for the user when the file did not open.
std::expected<void, std::string> open_dropped_file(App& app, const std::filesystem::path& file);

}  // namespace quillex::shell
