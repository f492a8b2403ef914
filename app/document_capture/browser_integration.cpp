#include "app/document_capture/browser_integration.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "app/document/document_manifest.hpp"
#include "quillex/platform/data_folder.hpp"
#include "quillex/platform/environment.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"
#include "shared/document_contract/document_contract.hpp"
#include "shared/text/text.hpp"

namespace quillex::document_capture {
namespace fs = std::filesystem;
namespace dc = document_contract;

namespace {

struct Browser {
    std::string_view name;
    bool config;  // under ~/.config; otherwise under ~
    std::string_view folder;
};

constexpr std::array<Browser, 6> kBrowsers = {{
    {"chrome", true, "google-chrome/NativeMessagingHosts"},
    {"edge", true, "microsoft-edge/NativeMessagingHosts"},
    {"chromium", true, "chromium/NativeMessagingHosts"},
    {"brave", true, "BraveSoftware/Brave-Browser/NativeMessagingHosts"},
    {"vivaldi", true, "vivaldi/NativeMessagingHosts"},
    {"firefox", false, ".mozilla/native-messaging-hosts"},
}};
constexpr std::size_t kFirefox = 5;
constexpr std::uint64_t kSmallJson = 65'536;

using Result = std::expected<void, std::string>;

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

std::optional<json::Value> read_small_json_file(const fs::path& path) {
    auto bytes = platform::read_file(path, kSmallJson);
    if (!bytes) return std::nullopt;
    auto value = json::parse(*bytes);
    if (!value) return std::nullopt;
    return std::move(*value);
}

std::string pretty_json_text(const json::Value& value) {
    return json::write_indented(value) + "\n";
}

const std::string* text_member(const json::Value& v, std::string_view key) {
    const json::Value* m = v.is_object() ? v.find(key) : nullptr;
    return m && m->is_string() ? &m->as_string() : nullptr;
}

std::optional<std::string> read_native_host_manifest(const fs::path& manifest) {
    auto value = read_small_json_file(manifest);
    if (!value) return std::nullopt;
    const std::string* name = text_member(*value, "name");
    const std::string* path = text_member(*value, "path");
    if (!name || *name != dc::kNativeHostName || !path) return std::nullopt;
    return *path;
}

bool sound_registration(const fs::path& manifest) {
    auto bridge = read_native_host_manifest(manifest);
    return bridge && is_file(*bridge);
}

std::expected<fs::path, std::string> native_host_folder(const BrowserIntegrationPaths& paths) {
    if (!paths.data_folder) return std::unexpected(std::string("The data folder is unavailable."));
    return *paths.data_folder / "native-host";
}

struct CreatedFolder {
    fs::path folder;
};
struct FileChange {
    fs::path path;
    std::optional<std::string> old_content;
};
using JournalEntry = std::variant<CreatedFolder, FileChange>;
using Journal = std::vector<JournalEntry>;

std::string io_text(const platform::IoError& e) { return e.text(); }

Result journal_remove_file(Journal& journal, const fs::path& path) {
    auto old = platform::read_file_no_follow(path, std::uint64_t(1) << 24);
    if (!old) {
        if (old.error().code == ENOENT) return {};
        return std::unexpected(io_text(old.error()));
    }
    std::error_code ec;
    if (!fs::remove(path, ec) && ec) return std::unexpected(ec.message());
    journal.push_back(FileChange{path, std::move(*old)});
    return {};
}

Result journal_write_file(Journal& journal, const fs::path& path, std::string_view bytes) {
    const fs::path parent = path.parent_path();
    if (parent.empty()) return std::unexpected(std::string("manifest path has no parent"));
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = parent; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0755) != 0)
            return std::unexpected(io_text(platform::IoError::from_errno(errno)));
        journal.push_back(CreatedFolder{*it});
    }
    std::optional<std::string> old;
    if (auto current = platform::read_file_no_follow(path, std::uint64_t(1) << 24)) {
        if (*current == bytes) return {};
        old = std::move(*current);
    } else if (current.error().code != ENOENT) {
        return std::unexpected(io_text(current.error()));
    }
    journal.push_back(FileChange{path, std::move(old)});
    const std::string temp = path.stem().string() + ".json.tmp";
    if (auto written = platform::write_file_atomic(path, bytes, temp); !written)
        return std::unexpected(io_text(written.error()));
    return {};
}

void roll_back(Journal& journal) {
    for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
        std::string error;
        if (const auto* folder = std::get_if<CreatedFolder>(&*it)) {
            std::error_code ec;
            fs::remove(folder->folder, ec);
            if (ec) error = ec.message();
        } else {
            const auto& file = std::get<FileChange>(*it);
            if (file.old_content) {
                auto fd = platform::open_no_follow(file.path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (!fd) {
                    error = io_text(fd.error());
                } else {
                    if (auto w = platform::write_all(*fd, *file.old_content); !w)
                        error = io_text(w.error());
                    ::close(*fd);
                }
            } else {
                std::error_code ec;
                fs::remove(file.path, ec);
                if (ec) error = ec.message();
            }
        }
        if (!error.empty())
            std::fprintf(stderr, "Quillex browser integration rollback: %s\n", error.c_str());
    }
    journal.clear();
}

// (major, minor, patch); anything from the first "-" or "+" is ignored.
std::optional<std::array<std::uint64_t, 3>> parse_release_version(std::string_view text) {
    text = text.substr(0, text.find_first_of("-+"));
    std::array<std::uint64_t, 3> parts{};
    std::size_t n = 0;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        if (n == 3 || part.empty()) return std::nullopt;
        std::uint64_t v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            if (v > (UINT64_MAX - std::uint64_t(c - '0')) / 10) return std::nullopt;
            v = v * 10 + std::uint64_t(c - '0');
        }
        parts[n++] = v;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    if (n != 3) return std::nullopt;
    return parts;
}

Result sweep(const BrowserIntegrationPaths& paths, const fs::path& host_folder) {
    Journal journal;  // never undone
    for (std::size_t i = 0; i < kBrowsers.size(); ++i) {
        const fs::path manifest = browser_manifest_path(paths, i);
        if (!is_file(manifest) || sound_registration(manifest)) continue;
        if (auto removed = journal_remove_file(journal, manifest); !removed) return removed;
    }
    const fs::path record = host_folder / "registration.json";
    if (auto value = read_small_json_file(record)) {
        const std::string* bridge = text_member(*value, "bridge");
        if (!bridge || !is_file(*bridge))
            if (auto removed = journal_remove_file(journal, record); !removed) return removed;
    }
    return {};
}

Result register_bridge(const BrowserIntegrationPaths& paths, const fs::path& host_folder,
                       const fs::path& bridge) {
    if (!bridge.is_absolute() || !is_file(bridge))
        return std::unexpected(fmt::format("The bridge is missing at {}.", bridge.string()));
    const fs::path record = host_folder / "registration.json";
    if (auto value = read_small_json_file(record)) {
        const std::string* version = text_member(*value, "version");
        const std::string* other = text_member(*value, "bridge");
        const auto theirs = version ? parse_release_version(*version) : std::nullopt;
        if (theirs && *theirs > *parse_release_version(kReleaseVersion) && other &&
            fs::path(*other) != bridge && fs::exists(*other))
            return {};
    }
    const std::string bridge_text = text::to_valid_utf8(bridge.string());
    json::Object manifest;
    manifest["allowed_extensions"] =
        json::Value(json::Array{json::Value(dc::kCompanionExtensionId)});
    manifest["description"] = json::Value("quillex Companion bridge");
    manifest["name"] = json::Value(dc::kNativeHostName);
    manifest["path"] = json::Value(bridge_text);
    manifest["type"] = json::Value("stdio");
    const std::string manifest_text = pretty_json_text(json::Value(std::move(manifest)));

    Journal journal;
    const auto failed = [&](std::string error) -> Result {
        roll_back(journal);
        return std::unexpected(std::move(error));
    };
    for (std::size_t i = 0; i < kBrowsers.size(); ++i) {
        const fs::path path = browser_manifest_path(paths, i);
        auto done = i == kFirefox ? journal_write_file(journal, path, manifest_text)
                                  : journal_remove_file(journal, path);
        if (!done) return failed(done.error());
    }
    json::Object rec;
    rec["bridge"] = json::Value(bridge_text);
    rec["version"] = json::Value(kReleaseVersion);
    if (auto written =
            journal_write_file(journal, record, pretty_json_text(json::Value(std::move(rec))));
        !written)
        return failed(written.error());
    return {};
}

Result unregister_bridge(const BrowserIntegrationPaths& paths, const fs::path& host_folder) {
    Journal journal;  // never undone
    std::optional<std::string> first;
    for (std::size_t i = 0; i < kBrowsers.size(); ++i)
        if (auto removed = journal_remove_file(journal, browser_manifest_path(paths, i));
            !removed && !first)
            first = removed.error();
    if (auto removed = journal_remove_file(journal, host_folder / "registration.json");
        !removed && !first)
        first = removed.error();
    std::error_code ignored;
    if (fs::is_empty(host_folder, ignored)) fs::remove(host_folder, ignored);
    if (first) return std::unexpected(*first);
    return {};
}

}  // namespace

std::filesystem::path browser_manifest_path(const BrowserIntegrationPaths& paths,
                                            std::size_t index) {
    const Browser& b = kBrowsers[index];
    return (b.config ? paths.config_home : paths.home) / b.folder /
           fmt::format("{}.json", dc::kNativeHostName);
}

std::optional<std::filesystem::path> locate_bridge_executable(
    const std::filesystem::path& app_executable) {
    const fs::path folder = app_executable.parent_path();
    fs::path candidate = folder / "quillex-bridge";
    // A build tree (a CMake cache, or a ".fingerprint" folder) is never
    // registered: the user's browsers would point into it.
    fs::path p = folder;
    std::error_code ec;
    for (int i = 0; i < 8 && !p.empty(); ++i) {
        if (fs::is_directory(p / ".fingerprint", ec) ||
            fs::is_regular_file(p / "CMakeCache.txt", ec))
            return std::nullopt;
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    if (!is_file(candidate)) return std::nullopt;
    return candidate;
}

std::expected<void, std::string> run_browser_registration(const BrowserIntegrationPaths& paths,
                                                          bool enabled) {
    const auto bridge = locate_bridge_executable(paths.app_executable);
    if (!bridge) return {};
    auto host_folder = native_host_folder(paths);
    if (!host_folder) return std::unexpected(host_folder.error());
    if (auto swept = sweep(paths, *host_folder); !swept) return swept;
    return enabled ? register_bridge(paths, *host_folder, *bridge)
                   : unregister_bridge(paths, *host_folder);
}

const json::Record<BrowserContact>& json_record(json::For<BrowserContact>) {
    static const auto record = json::Record<BrowserContact>("BrowserContact")
                                   .field("at", &BrowserContact::at)
                                   .field("browser", &BrowserContact::browser)
                                   .field("ext", &BrowserContact::ext);
    return record;
}

const json::Record<BrowserIntegrationStatus>& json_record(json::For<BrowserIntegrationStatus>) {
    using S = BrowserIntegrationStatus;
    static const auto record =
        json::Record<S>("BrowserIntegrationStatus")
            .field("available", &S::available)
            .field("error", &S::error, {.skip = json::skip_absent})
            .field("managed", &S::managed, {.skip = json::skip_absent})
            .field("registered", &S::registered, {.skip = json::skip_absent})
            .field("seen", &S::seen, {.skip = json::skip_absent})
            .field("storeIdsPending", &S::store_ids_pending, {.skip = json::skip_absent});
    return record;
}

BrowserIntegrationStatus collect_browser_integration_status(
    const BrowserIntegrationPaths& paths, const std::optional<std::string>& last_error) {
    BrowserIntegrationStatus status;
    if (!paths.data_folder) return status;
    status.available = true;
    status.error = last_error;
    status.managed = locate_bridge_executable(paths.app_executable).has_value();
    std::vector<std::string> registered;
    for (std::size_t i = 0; i < kBrowsers.size(); ++i)
        if (sound_registration(browser_manifest_path(paths, i)))
            registered.emplace_back(kBrowsers[i].name);
    status.registered = std::move(registered);

    static constexpr std::string_view kSeenKeys[] = {"chrome",  "edge",  "chromium", "brave",
                                                     "vivaldi", "opera", "arc",      "firefox"};
    std::vector<BrowserContact> seen;
    if (auto file = read_small_json_file(*paths.data_folder / "bridge" / "last-seen.json");
        file && file->is_object()) {
        for (const auto& [key, value] : file->as_object()) {
            if (std::find(std::begin(kSeenKeys), std::end(kSeenKeys), key) == std::end(kSeenKeys))
                continue;
            const std::string* ext = text_member(value, "ext");
            const std::string* at = text_member(value, "at");
            if (!ext || ext->empty() || ext->size() > 32 || !at ||
                !document::check_rfc3339_timestamp(*at))
                continue;
            seen.push_back({*at, key, *ext});
        }
    }
    std::stable_sort(seen.begin(), seen.end(),
                     [](const auto& a, const auto& b) { return a.at > b.at; });
    status.seen = std::move(seen);
    status.store_ids_pending = true;
    return status;
}

namespace {
// The manifests are the user's, whichever app writes them.
std::mutex g_registration_lock;
}  // namespace

struct BrowserRegistration::State {
    std::atomic<bool> requested{false};
    std::mutex error_lock;
    std::optional<std::string> last_error;
};

BrowserRegistration::BrowserRegistration() : state_(std::make_shared<State>()) {}

std::expected<BrowserIntegrationPaths, std::string> browser_integration_paths(
    std::filesystem::path app_executable, std::optional<std::filesystem::path> data_folder) {
    BrowserIntegrationPaths paths;
    paths.app_executable = std::move(app_executable);
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return std::unexpected(std::string("HOME is unavailable."));
    paths.home = home;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    paths.config_home =
        config != nullptr && config[0] == '/' ? fs::path(config) : paths.home / ".config";
    paths.data_folder = std::move(data_folder);
    return paths;
}

std::expected<BrowserIntegrationPaths, std::string> system_browser_integration_paths() {
    auto exe = platform::current_executable();
    if (!exe) return std::unexpected(exe.error().text());
    std::optional<fs::path> data;
    if (auto folder = platform::data_folder_path()) data = *folder;
    return browser_integration_paths(*exe, std::move(data));
}

void browser_registration_thread_main(std::mutex& registration_lock,
                                      const std::atomic<bool>& integration_enabled,
                                      const std::function<void(bool)>& register_browsers) {
    std::lock_guard lock(registration_lock);
    register_browsers(integration_enabled.load());
}

void BrowserRegistration::spawn(bool enabled,
                                std::expected<BrowserIntegrationPaths, std::string> paths) {
    state_->requested.store(enabled);
    std::thread([state = state_, paths = std::move(paths)] {
        browser_registration_thread_main(g_registration_lock, state->requested, [&](bool wanted) {
            std::optional<std::string> error;
            if (!paths) {
                error = paths.error();
            } else if (auto run = run_browser_registration(*paths, wanted); !run) {
                error = run.error();
            }
            if (error) std::fprintf(stderr, "Quillex browser integration: %s\n", error->c_str());
            std::lock_guard error_lock(state->error_lock);
            state->last_error = std::move(error);
        });
    }).detach();
}

std::optional<std::string> BrowserRegistration::last_error() const {
    std::lock_guard lock(state_->error_lock);
    return state_->last_error;
}

}  // namespace quillex::document_capture
