#include "app/document_capture/browser_integration.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"
#include "shared/document_contract/document_contract.hpp"

namespace quillex::document_capture {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path) {
    auto bytes = platform::read_file(path);
    return bytes ? *bytes : std::string("<missing>");
}

// An installed app with the bridge beside it, and a user's folders.
struct Install {
    platform::testing::ScopedTempDir dir;
    BrowserIntegrationPaths paths;
    fs::path bridge;
    Install() {
        paths.app_executable = dir.path() / "opt" / "quillex" / "quillex";
        bridge = dir.path() / "opt" / "quillex" / "quillex-bridge";
        write(paths.app_executable, "app");
        write(bridge, "bridge");
        paths.home = dir.path() / "home";
        paths.config_home = paths.home / ".config";
        paths.data_folder = dir.path() / "data";
        fs::create_directories(paths.home);
    }
    fs::path firefox() const { return browser_manifest_path(paths, 5); }
    fs::path chrome() const { return browser_manifest_path(paths, 0); }
    fs::path record() const { return *paths.data_folder / "native-host" / "registration.json"; }
    std::string sound_manifest() const {
        return fmt::format(R"({{"name": "com.tevran.quillex", "path": "{}"}})", bridge.string());
    }
};

TEST(BrowserIntegration,
     RegisteringWritesFirefoxsManifestRemovesChromiumsAndUnregisteringUndoesBoth) {
    Install in;
    write(in.chrome(), in.sound_manifest());
    ASSERT_TRUE(run_browser_registration(in.paths, true));
    EXPECT_EQ(in.firefox(),
              in.paths.home / ".mozilla/native-messaging-hosts/com.tevran.quillex.json");
    EXPECT_EQ(read(in.firefox()),
              fmt::format("{{\n  \"allowed_extensions\": [\n    \"{}\"\n  ],\n"
                          "  \"description\": \"quillex Companion bridge\",\n"
                          "  \"name\": \"com.tevran.quillex\",\n  \"path\": \"{}\",\n"
                          "  \"type\": \"stdio\"\n}}\n",
                          document_contract::kCompanionExtensionId, in.bridge.string()));
    EXPECT_FALSE(fs::exists(in.chrome()));
    EXPECT_EQ(read(in.record()),
              fmt::format("{{\n  \"bridge\": \"{}\",\n  \"version\": \"0.4.3\"\n}}\n",
                          in.bridge.string()));
    EXPECT_EQ(
        json::to_text(collect_browser_integration_status(in.paths, std::nullopt)),
        R"({"available":true,"error":null,"managed":true,"registered":["firefox"],"seen":[],"storeIdsPending":true})");

    // A second run finds everything in place and rewrites nothing.
    const auto written_at = fs::last_write_time(in.firefox());
    fs::last_write_time(in.firefox(), written_at - std::chrono::hours(1));
    ASSERT_TRUE(run_browser_registration(in.paths, true));
    EXPECT_EQ(fs::last_write_time(in.firefox()), written_at - std::chrono::hours(1));

    ASSERT_TRUE(run_browser_registration(in.paths, false));
    EXPECT_FALSE(fs::exists(in.firefox()));
    EXPECT_FALSE(fs::exists(in.record()));
    EXPECT_FALSE(fs::exists(in.record().parent_path()));
}

TEST(BrowserIntegration, AFailedStepRollsBackEveryChangeOfTheRun) {
    Install in;
    write(in.chrome(), in.sound_manifest());
    // A sound registration in another layout: the sweep keeps it, the
    // register step rewrites it.
    write(in.firefox(), in.sound_manifest());
    // The record's temporary file cannot be made: the last step fails.
    fs::create_directories(in.record().parent_path() / "registration.json.tmp");
    auto run = run_browser_registration(in.paths, true);
    ASSERT_FALSE(run);
    EXPECT_EQ(read(in.firefox()), in.sound_manifest());
    EXPECT_EQ(read(in.chrome()), in.sound_manifest());
    EXPECT_FALSE(fs::exists(in.record()));
}

TEST(BrowserIntegration, BuildTreesAndNewerInstallationsAreLeftAlone) {
    {
        Install in;
        write(in.dir.path() / "CMakeCache.txt", "");  // the third ancestor of the app's folder
        EXPECT_FALSE(locate_bridge_executable(in.paths.app_executable));
        ASSERT_TRUE(run_browser_registration(in.paths, true));
        EXPECT_FALSE(fs::exists(in.firefox()));
    }
    {
        Install in;
        write(in.dir.path() / "opt" / ".fingerprint", "a file does not count");
        EXPECT_TRUE(locate_bridge_executable(in.paths.app_executable));
        fs::remove(in.dir.path() / "opt" / ".fingerprint");
        fs::create_directories(in.dir.path() / "opt" / ".fingerprint");
        EXPECT_FALSE(locate_bridge_executable(in.paths.app_executable));
    }
    for (const auto& [version, other_exists, registers] :
         std::vector<std::tuple<std::string, bool, bool>>{{"0.5.0-beta", true, false},
                                                          {"0.4.3", true, true},
                                                          {"0.4.2", true, true},
                                                          {"0.5.0", false, true}}) {
        Install in;
        const fs::path other = in.dir.path() / "other" / "quillex-bridge";
        if (other_exists) write(other, "newer");
        write(in.record(),
              fmt::format(R"({{"bridge": "{}", "version": "{}"}})", other.string(), version));
        ASSERT_TRUE(run_browser_registration(in.paths, true)) << version;
        EXPECT_EQ(fs::exists(in.firefox()), registers) << version << " " << other_exists;
    }
}

TEST(BrowserIntegration, StatusListsSoundRegistrationsAndRecentContactsNewestFirst) {
    Install in;
    // A Firefox manifest whose bridge is gone is stale; a Chromium one that
    // points at our bridge still counts until a run removes it.
    write(in.firefox(), R"({"name": "com.tevran.quillex", "path": "/nowhere/quillex-bridge"})");
    write(in.chrome(), in.sound_manifest());
    write(*in.paths.data_folder / "bridge" / "last-seen.json",
          R"({"firefox": {"at": "2025-03-01T10:00:00Z", "ext": "1.0"},
              "chrome": {"at": "2025-04-01T10:00:00Z", "ext": "1.1"},
              "other": {"at": "2025-05-01T10:00:00Z", "ext": "1"},
              "edge": {"at": "2025-05-01T10:00:00Z", "ext": "123456789012345678901234567890123"},
              "brave": {"at": "yesterday", "ext": "1"}})");
    EXPECT_EQ(json::to_text(collect_browser_integration_status(in.paths, std::string("boom"))),
              R"({"available":true,"error":"boom","managed":true,"registered":["chrome"],)"
              R"("seen":[{"at":"2025-04-01T10:00:00Z","browser":"chrome","ext":"1.1"},)"
              R"({"at":"2025-03-01T10:00:00Z","browser":"firefox","ext":"1.0"}],)"
              R"("storeIdsPending":true})");

    // The sweep removes the stale one before registering writes it anew.
    ASSERT_TRUE(run_browser_registration(in.paths, true));
    EXPECT_NE(read(in.firefox()).find(in.bridge.string()), std::string::npos);

    BrowserIntegrationPaths no_data = in.paths;
    no_data.data_folder.reset();
    EXPECT_EQ(json::to_text(collect_browser_integration_status(no_data, std::nullopt)),
              R"({"available":false})");
}

// Waits up to ten seconds for `done`.
template <class Done>
bool wait_for(Done&& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(BrowserIntegration, BackgroundRunsKeepTheirOwnersLastError) {
    Install in;
    BrowserRegistration first;
    BrowserRegistration second;
    EXPECT_EQ(first.last_error(), std::nullopt);
    first.spawn(true, std::unexpected(std::string("HOME is unavailable.")));
    ASSERT_TRUE(wait_for([&] { return first.last_error().has_value(); }));
    EXPECT_EQ(first.last_error(), "HOME is unavailable.");
    EXPECT_EQ(second.last_error(), std::nullopt) << "another owner's failure is not this one's";

    // A later run that succeeds clears the error.
    first.spawn(true, in.paths);
    ASSERT_TRUE(wait_for([&] { return !first.last_error() && fs::exists(in.record()); }));
    EXPECT_NE(read(in.firefox()).find(in.bridge.string()), std::string::npos);
}

TEST(BrowserRegistration, QueuedThreadsApplyTheLatestFlag) {
    std::mutex lock;
    std::atomic<bool> enabled{true};
    std::vector<bool> applied;
    std::unique_lock hold(lock);  // a registration is running
    std::thread first([&] {
        browser_registration_thread_main(lock, enabled, [&](bool on) { applied.push_back(on); });
    });
    enabled = false;  // changed again before the waiting thread got the lock
    std::thread second([&] {
        browser_registration_thread_main(lock, enabled, [&](bool on) { applied.push_back(on); });
    });
    hold.unlock();
    first.join();
    second.join();
    EXPECT_EQ(applied, (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace quillex::document_capture
