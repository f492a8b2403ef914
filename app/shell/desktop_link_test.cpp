// The app's settings apply and native status reaching the desktop side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/app.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/shell_test_fixture.hpp"

namespace quillex::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Records what reaches it; `fail` names the one call that fails.
class RecordingDesktop final : public DesktopIntegration {
  public:
    // Holds the calls in order of arrival. The tests compare the whole list, so an extra, missing
    // or reordered call fails them. The two overrides that just answer false leave no trace here.
    std::vector<std::string> calls;
    // Compared with the full recorded text, argument included: "register F9" fails that
    // registration but not "register F8". Left empty it matches nothing, since no step has an
    // empty name.
    std::string fail;

    // The name is recorded before the failure is decided, so a failing call still shows in
    // `calls`. With `fail` set to "autostart on" the error text is "autostart on failed".
    std::expected<void, std::string> step(std::string name) {
        calls.push_back(name);
        if (name == fail) return std::unexpected(name + " failed");
        return {};
    }

    // Notes just the first key bound to "region". A missing binding and an empty list both give
    // "register " with its trailing space.
    std::expected<void, std::string> register_shortcuts(const settings::Settings& s) override {
        const auto found = s.shortcuts.find("region");
        return step("register " + (found == s.shortcuts.end() || found->second.empty()
                                       ? ""
                                       : found->second.front()));
    }
    void unregister_all_shortcuts() override { calls.push_back("unregister"); }
    std::expected<void, std::string> create_tray(std::string_view) override { return step("tray"); }
    std::expected<bool, std::string> autostart_enabled() override { return false; }
    std::expected<void, std::string> set_url_scheme_registration(bool accept) override {
        return step(accept ? "scheme on" : "scheme off");
    }
    bool handle_automation_url_arg(const std::vector<std::string>&) override { return false; }
    std::expected<void, std::string> set_autostart_entry(bool enable) override {
        return step(enable ? "autostart on" : "autostart off");
    }
    // Answers a fixed entry, so a later restore can be recognised by that text in `calls`. Reading
    // is recorded but cannot be made to fail through `fail`.
    std::expected<settings::AutostartSnapshot, std::string> read_autostart_entries() override {
        calls.push_back("autostart snapshot");
        return settings::AutostartSnapshot{"[Desktop Entry]\n"};
    }
    std::expected<void, std::string> restore_autostart_entries(
        const settings::AutostartSnapshot& s) override {
        return step("autostart restore " + s.entry.value_or("none"));
    }
    std::expected<void, std::string> rebuild_tray_menu(std::string_view language) override {
        return step("tray " + std::string(language));
    }
    // Keeps the three states of `previous` apart: a known on, a known off, and no value at all.
    void rollback_launcher_registration(std::optional<bool> previous) override {
        calls.push_back(previous ? (*previous ? "rollback on" : "rollback off") : "rollback none");
    }
    void report_startup_shortcut_failure(const std::string& error) override {
        calls.push_back("report " + error);
    }
};

class DesktopLinkTest : public testing::ShellTest {
  protected:
    // Builds an App around the recording desktop, with the fixture's folder and executable path.
    // The raw pointer is taken first, because `made` is null once it has been moved into the App.
    DesktopLinkTest() {
        auto made = std::make_unique<RecordingDesktop>();
        desktop = made.get();
        AppEnvironment environment{
            [this]() -> std::expected<std::filesystem::path, std::string> {
                return folder_.path();
            },
            [this]() -> platform::IoResult<std::filesystem::path> { return executable_; },
        };
        app_ = std::make_unique<App>(std::move(environment), std::vector<std::string>{"quillex"},
                                     std::move(made));
    }

    // Edits a copy of the current settings, so the change differs from the stored state just in
    // what `edit` touches. `with_secrets` adds a default-constructed UploadSecrets instead of
    // leaving that part unset.
    settings::Result<settings::Settings> apply(const std::function<void(settings::Settings&)>& edit,
                                               bool with_secrets = false) {
        auto context = app_->settings_context();
        settings::SettingsChange change{context.store.snapshot(), std::nullopt, 0};
        edit(change.settings);
        if (with_secrets) change.upload_secrets = upload_profiles::UploadSecrets{};
        return settings::apply_settings_change(context, std::move(change));
    }

    // Not owned: the App was given the object, so this pointer is good only while that App lives.
    RecordingDesktop* desktop = nullptr;
};

// No "scheme" call is expected because accept_launcher_links is not edited. The autostart snapshot
// comes before the first change, which is what makes a restore possible.
TEST_F(DesktopLinkTest, SettingsChangesApplyThroughTheDesktopSide) {
    auto applied = apply([](settings::Settings& s) {
        s.launch_at_startup = true;
        s.language = "tr";
        s.shortcuts["region"] = {"F9"};
    });
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_THAT(desktop->calls, ElementsAre("autostart snapshot", "unregister", "register F9",
                                            "autostart on", "tray tr"));
}

TEST_F(DesktopLinkTest, FailedAutostartPutsBackShortcutsEntryAndLauncherRegistration) {
    desktop->fail = "autostart on";
    // Read before the change, since the rollback must register this earlier key again and not F9.
    const std::string before = app_->state().settings.read(
        [](const settings::Settings& s) { return s.shortcuts.at("region").front(); });
    auto applied = apply(
        [](settings::Settings& s) {
            s.launch_at_startup = true;
            s.accept_launcher_links = true;
            s.shortcuts["region"] = {"F9"};
        },
        true);
    ASSERT_FALSE(applied);
    EXPECT_THAT(applied.error(), HasSubstr("autostart on failed"));
    // The first five calls are the attempt, ending in the one that fails. The other four undo it:
    // the old shortcut returns, the snapshot's entry is restored and the launcher registration
    // goes back to off.
    EXPECT_THAT(desktop->calls,
                ElementsAre("scheme on", "autostart snapshot", "unregister", "register F9",
                            "autostart on", "unregister", "register " + before,
                            "autostart restore [Desktop Entry]\n", "rollback off"));
    // A change that fails on the desktop side must not reach the disk either.
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "settings.json"));
}

TEST_F(DesktopLinkTest, NativeStatusReportsTheShortcutError) {
    app_->state().settings.set_shortcut_error(std::string("Print is taken"));
    auto answer = call("get_native_status");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind, Answer::Kind::json) << answer->data;
    auto status = json::parse(answer->data);
    ASSERT_TRUE(status && status->is_object());
    EXPECT_EQ((*status)["shortcutError"], json::Value("Print is taken"));
    // The text checks below insert this path unescaped, so they hold only for a path without
    // characters that JSON escapes, such as quotes or backslashes.
    EXPECT_EQ((*status)["executablePath"], json::Value(executable_.string()));
    EXPECT_EQ((*status)["settingsError"], json::Value(nullptr));
    // The keys in byte order, the windows' refused shortcuts among them.
    EXPECT_THAT(answer->data,
                ::testing::StartsWith(R"({"appStoreBuild":false,"executablePath":")" +
                                      executable_.string() + R"(","nativeVersion":")" +
                                      std::string(kAppVersion) +
                                      R"(","recordingSupported":true,"refusedShortcuts":[)"));
    EXPECT_THAT(answer->data,
                ::testing::EndsWith(R"(],"settingsError":null,"shortcutError":"Print is taken"})"));
}

}  // namespace
}  // namespace quillex::shell
