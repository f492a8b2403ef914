// Keeps the browser bridge registered as the companion extension's
// native-messaging host for the current user. On this system a host
// manifest file in the browser's own folder is the registration: only
// Firefox's is written (~/.mozilla/native-messaging-hosts); the Chromium
// family's are removed from their folders under ~/.config. Every change of a
// registering run is journalled and undone step by step when a later step
// fails.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::document_capture {

struct BrowserIntegrationPaths {
    std::filesystem::path app_executable;
    std::filesystem::path home;         // $HOME
    std::filesystem::path config_home;  // $XDG_CONFIG_HOME, else ~/.config
    // The data folder; none when it cannot be determined.
    std::optional<std::filesystem::path> data_folder;
};

// The user's folders from $HOME and $XDG_CONFIG_HOME around the given
// executable and data folder.
std::expected<BrowserIntegrationPaths, std::string> browser_integration_paths(
    std::filesystem::path app_executable, std::optional<std::filesystem::path> data_folder);
// The same for this process and its data folder.
std::expected<BrowserIntegrationPaths, std::string> system_browser_integration_paths();

// quillex-bridge beside the app, unless the app runs from a build tree.
std::optional<std::filesystem::path> locate_bridge_executable(
    const std::filesystem::path& app_executable);

// The host manifest of browser `index` (table order: chrome, edge, chromium,
// brave, vivaldi, firefox).
std::filesystem::path browser_manifest_path(const BrowserIntegrationPaths& paths,
                                            std::size_t index);

// "0.4.3": the release this build registers as.
inline constexpr std::string_view kReleaseVersion = "0.4.3";

std::expected<void, std::string> run_browser_registration(const BrowserIntegrationPaths& paths,
                                                          bool enabled);

// A browser the bridge heard from: when, which, and its extension's version.
struct BrowserContact {
    std::string at;
    std::string browser;
    std::string ext;
};
const json::Record<BrowserContact>& json_record(json::For<BrowserContact>);

// The bridge's status. Without a data folder only `available` (false) is
// written; otherwise every member, `error` null when the last run went well.
// The keys are in ascending order, as the status has always been written.
struct BrowserIntegrationStatus {
    bool available = false;
    std::optional<std::optional<std::string>> error;
    std::optional<bool> managed;
    std::optional<std::vector<std::string>> registered;  // table order
    std::optional<std::vector<BrowserContact>> seen;     // newest first
    std::optional<bool> store_ids_pending;
};
const json::Record<BrowserIntegrationStatus>& json_record(json::For<BrowserIntegrationStatus>);

BrowserIntegrationStatus collect_browser_integration_status(
    const BrowserIntegrationPaths& paths, const std::optional<std::string>& last_error);

// The registration runs an app asks for. `spawn` starts a run on a thread of
// its own; runs never overlap (in the whole process: they write the same
// manifests) and the latest request wins. Failures are told on standard
// error and kept for the status. The app owns one; a run still going holds
// what it needs, so it may end after its owner.
// One registration at a time, each with the flag as it is when it runs, so
// a thread that waited applies the latest value.
void browser_registration_thread_main(std::mutex& registration_lock,
                                      const std::atomic<bool>& integration_enabled,
                                      const std::function<void(bool)>& register_browsers);

class BrowserRegistration {
  public:
    BrowserRegistration();
    void spawn(bool enabled, std::expected<BrowserIntegrationPaths, std::string> paths);
    std::optional<std::string> last_error() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace quillex::document_capture
