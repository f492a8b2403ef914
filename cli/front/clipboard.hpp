// The clipboard for quillex-cli. The tool exits at once, and on X11 the
// clipboard's content lives with its owner, so the content goes to the
// quillex-clipboard program beside the tool, which owns it until another
// program takes the clipboard.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/cli_ipc/transport.hpp"

namespace quillex::cli_front {

// The error is the clipboard's own text.
std::expected<void, std::string> copy_png_to_clipboard(std::string_view png);
// As a file list (text/uri-list and the file managers' format).
std::expected<void, std::string> copy_files_to_clipboard(
    const std::vector<std::filesystem::path>& paths);

// A clipboard failure: the clipboard's text alone, or after a file that was
// saved first "Saved {}. Clipboard write failed: {}".
cli_ipc::CliError clipboard_failure_error(const std::optional<std::string>& saved,
                                          const std::string& error);

}  // namespace quillex::cli_front
