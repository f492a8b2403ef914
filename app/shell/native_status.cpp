#include "app/shell/native_status.hpp"

#include <optional>
#include <string>

#include "shared/text/text.hpp"

namespace quillex::shell {
namespace {

json::Value text_or_null(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

}  // namespace

json::Value native_status_report(App& app) {
    const std::optional<std::string> shortcut_error = app.state().settings.shortcut_error();
    const std::optional<std::string> settings_error = app.state().settings.settings_error();
    json::Object status;
    status["shortcutError"] = text_or_null(shortcut_error);
    status["settingsError"] = text_or_null(settings_error);
    status["nativeVersion"] = json::Value(std::string(kAppVersion));
    status["recordingSupported"] = json::Value(true);
    status["appStoreBuild"] = json::Value(false);
    json::Value path(nullptr);
    if (auto executable = app.executable()) {
        // Bytes that are not UTF-8 become U+FFFD, as the text must be valid.
        path = json::Value(text::to_valid_utf8(executable->native()));
    }
    status["executablePath"] = std::move(path);
    return json::Value(std::move(status));
}

}  // namespace quillex::shell
