#include "app/shell/document_capture_link.hpp"

#include "app/document_capture/browser_integration.hpp"

namespace quillex::shell {

namespace {

std::expected<document_capture::BrowserIntegrationPaths, std::string> app_paths(App& app) {
    std::optional<std::filesystem::path> data;
    if (auto folder = app.data_folder()) data = *folder;
    auto exe = app.executable();
    if (!exe) return std::unexpected(exe.error().text());
    return document_capture::browser_integration_paths(*exe, std::move(data));
}

}  // namespace

void spawn_browser_registration(App& app, bool enabled) {
    document_capture::spawn_browser_registration(enabled, app_paths(app));
}

json::Value browser_integration_status(App& app) {
    auto paths = app_paths(app);
    if (!paths) return json::Value(json::Object{{"available", json::Value(false)}});
    return document_capture::collect_browser_integration_status(
        *paths, document_capture::last_registration_error());
}

namespace commands {

Answer cmd_browser_integration_status(App& app, const Call&) {
    return Answer::value(browser_integration_status(app));
}

}  // namespace commands
}  // namespace quillex::shell
