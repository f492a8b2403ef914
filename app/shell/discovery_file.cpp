/*
 * Writes cli-info.json into the app's data folder, naming the app's path, the command-line program
 * beside it and the version. The text is built from the executable's path and then written
 * atomically; the first step to fail ends the work with its error text.
 */
#include <fmt/format.h>

#include "app/shell/startup.hpp"
#include "quillex/platform/files.hpp"
#include "shared/json/json.hpp"
#include "shared/text/text.hpp"

namespace quillex::shell {

std::string cli_info_text(const std::filesystem::path& app_path) {
    // For /opt/app/quillex this gives /opt/app/quillex-cli. The path is not checked for existence.
    const std::filesystem::path cli_path = app_path.parent_path() / "quillex-cli";
    json::Writer w(json::Style::indented);
    w.begin_object();
    // A Linux path may hold arbitrary bytes, while JSON text must be valid Unicode.
    w.field("appPath", text::to_valid_utf8(app_path.native()));
    w.field("appStoreBuild", false);
    w.field("cliPath", text::to_valid_utf8(cli_path.native()));
    w.field("version", kAppVersion);
    w.end_object();
    return w.take();
}

std::expected<void, std::string> write_cli_info(App& app) {
    auto folder = app.data_folder();
    if (!folder) return std::unexpected(folder.error());
    if (auto made = platform::create_folders(*folder, 0700); !made)
        return std::unexpected(made.error().text());
    auto executable = app.executable();
    if (!executable) return std::unexpected(executable.error().text());
    const std::string text = cli_info_text(*executable);

    const std::string_view parts[] = {text};
    auto written = platform::write_file_atomic(*folder / "cli-info.json", parts, {});
    if (!written) {
        // A failure in the final move gets its own prefix; errors from earlier steps pass as they
        // are.
        if (written.error().step == platform::AtomicStep::move)
            return std::unexpected(
                fmt::format("failed to persist temporary file: {}", written.error().error.text()));
        return std::unexpected(written.error().error.text());
    }
    return {};
}

}  // namespace quillex::shell
