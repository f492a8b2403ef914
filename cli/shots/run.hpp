// shots validate and shots run: load the recipe file, report its issues or
// run every selected shot once per locale, printing one result line each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_tree/commands.hpp"
#include "cli/front/runner.hpp"
#include "cli/shots/recipe.hpp"
#include "shared/image/image.hpp"

namespace quillex::shots {

int run_shot_recipe(const command_tree::Cli& cli, const cli_front::RunContext& context);

// One window of the app's `windows` answer.
struct ListedWindow {
    std::uint32_t id = 0;
    std::string app_name;
    std::string title;
};
std::expected<std::vector<ListedWindow>, std::string> read_listed_windows(const json::Value& data);
// The windows whose app name equals `app_name` (Unicode lower case on both
// sides) and whose title the pattern finds a match in; absent tests pass.
std::vector<ListedWindow> matching_windows(const std::vector<ListedWindow>& windows,
                                           const std::optional<std::string>& app_name,
                                           const text_scan::Regex* pattern);
// "No window matches. Visible candidates: 7 \"app\" \"title\", ...".
std::string candidates_message(std::string_view heading, const std::vector<ListedWindow>& windows);

// A window capture brought to the shot's size by its mismatch policy: scale
// resizes it, crop cuts the centre when the capture is large enough, and
// every other case fails with the size message.
std::expected<image::Image, cli_ipc::CliError> fit_window_capture(image::Image image,
                                                                  const PixelSize& size,
                                                                  SizeMismatchPolicy policy);

// The result line of one shot in text form, and whether it goes to standard
// error (a failed shot).
std::string result_text_line(std::string_view label, const json::Value& result, bool* to_stderr);

}  // namespace quillex::shots
