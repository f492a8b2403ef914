/*
 * Runs the settings pipeline and the settings and setup commands against a fake system that logs
 * its calls by name, then checks that log, the stored record, settings.json in a temporary folder
 * and the error texts. The fixture joins one store, one fake and one folder into a context, and a
 * typical test copies the stored record, edits the copy and applies it. Faults are switched on by
 * call name or by held keys, so a test can stop the pipeline at a chosen step and read which undo
 * calls follow. The log, the credentials and the registration counter live on through a test, so
 * tests with several rounds reset what they compare.
 */
#include "app/settings/settings_apply.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>

#include "app/settings/settings_test_support.hpp"
#include "app/upload_profiles/secret_resolution.hpp"
#include "app/upload_profiles/secret_store_testing.hpp"
#include "platform/testing/diagnostic_capture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::settings {
namespace {

namespace fs = std::filesystem;
using testing::parsed;

// Records every call in order and fails the calls named in `failing`.
class FakeSystem : public SettingsSystem {
  public:
    // The expected lists in the tests compare this log as a whole, so a new, dropped or reordered
    // call in the pipeline shows up as a failure. The texts are part of the contract between the
    // fake and the tests.
    std::vector<std::string> calls;
    // Matched against the exact text given to `step`, such as "register F9" or "tray tr". Calls
    // that push to the log directly (library, pins, theme, delete and the like) cannot be failed
    // this way.
    std::set<std::string> failing;
    // Fails only the second register_shortcuts call (the restore of the old set).
    bool fail_restore = false;
    // Counts registrations over the fake's whole life. Clearing `calls` does not reset it, so a
    // test that depends on "the second registration" has to set it itself.
    int register_calls = 0;
    // Keys another program holds; `held_later` only from the second
    // registration on, as a key taken while the change is made.
    std::set<std::string> held;
    // Has effect once `register_calls` has reached 2, that is, during the second registration
    // itself and in those after it.
    std::set<std::string> held_later;
    // What `refused_shortcuts` reports. Both unregistering and a registration that runs to its end
    // clear the old list, so it describes the latest attempt only.
    std::vector<RefusedShortcut> refused;
    // The number of entries the new retention rule would remove. The approval check refuses when
    // this is above the approved count, so 3 with 0 approved is refused and 3 with 3 approved
    // passes.
    std::uint64_t removals_for_retention = 0;
    // True from a granted approval until the last copy of the hold is gone, which lets a test see
    // whether the pipeline leaks the lock on some path.
    bool history_held = false;
    // The credentials in memory. The tests look at its entries directly to see that an undone or
    // obsolete secret is really gone, not merely that a delete was logged.
    upload_profiles::testing::MemorySecretStore secrets;
    int next_id = 0;

    // Logs before it fails, so a failed call still appears in the expected lists. The error is the
    // name followed by " failed", which lets the tests tell from the text which step an error came
    // from.
    Result<void> step(std::string name) {
        calls.push_back(name);
        if (failing.contains(name)) return std::unexpected(name + " failed");
        return {};
    }

    Result<HistoryHold> check_retention_approval(const HistoryRetention&,
                                                 const HistoryRetention& rule,
                                                 std::uint64_t approved) override {
        calls.push_back("retention " + history_retention_text(rule));
        if (removals_for_retention > approved)
            return std::unexpected(std::string("gallery-retention-changed"));
        // Reached only when the approval is granted; a refusal returns before it and hands out no
        // hold to release.
        history_held = true;
        // The shared pointer owns nothing: it points at the fake itself, and its custom deleter
        // only clears the flag and logs the release. The deleter runs when the last copy goes, so
        // the place of "history released" in the log is the moment the pipeline lets go.
        return HistoryHold(this, [](FakeSystem* self) {
            self->history_held = false;
            self->calls.push_back("history released");
        });
    }
    Result<void> set_url_scheme_registration(bool accept) override {
        return step(accept ? "launcher on" : "launcher off");
    }
    Result<void> rollback_launcher_registration(bool previous) override {
        return step(previous ? "launcher rollback on" : "launcher rollback off");
    }
    Result<upload_profiles::SecretsPlan> upload_secrets_apply(
        std::vector<upload_profiles::UploadDestination>& next,
        const std::vector<upload_profiles::UploadDestination>& current,
        const upload_profiles::UploadSecrets* sent) override {
        // The scripted failure comes before the real work, so a failed "secrets" step leaves the
        // memory store and `next` untouched.
        if (auto r = step("secrets"); !r) return std::unexpected(r.error());
        // Calls the app's real secret planning with the memory store and predictable ids. The
        // first new credential of a test is therefore "cred-1", and the plan handed to the
        // pipeline is a real one.
        return upload_profiles::upload_secrets_apply(
            next, current, sent, secrets, [this] { return fmt::format("cred-{}", ++next_id); });
    }
    void delete_upload_secret(std::string_view id) override {
        // Logged and carried out, so the order can be checked in `calls` and the result in
        // `secrets`. The outcome of the removal is dropped because this call has no way to report
        // a failure.
        calls.push_back("delete " + std::string(id));
        (void)secrets.remove(id);
    }
    Result<bool> read_autostart_state() override {
        if (auto r = step("autostart state"); !r) return std::unexpected(r.error());
        // The system always says the entry is on when it can be read, so a stored false that turns
        // true proves the value came from here.
        return true;
    }
    Result<AutostartSnapshot> read_autostart_entries() override {
        if (auto r = step("autostart snapshot"); !r) return std::unexpected(r.error());
        // The content comes back in the log as "autostart restore old entry", which shows that the
        // undo passes on the very snapshot taken before the change.
        return AutostartSnapshot{"old entry"};
    }
    Result<void> set_autostart_entry(bool enabled) override {
        return step(enabled ? "autostart on" : "autostart off");
    }
    Result<void> restore_autostart_entries(const AutostartSnapshot& s) override {
        return step("autostart restore " + s.entry.value_or(""));
    }
    Result<void> unregister_all_shortcuts() override {
        refused.clear();
        return step("unregister");
    }
    // Registers what is not held, as the desktop's registration does.
    Result<void> register_shortcuts(const Settings& s) override {
        // The scripted result is kept and returned only after the held keys are gone through, so a
        // failure by name can still leave refusals behind. With no held keys it leaves the list
        // empty, which is the case of a system that cannot tell the refused bindings apart.
        auto r = step("register " + first_binding(s));
        // The counter goes up once per call whichever way `fail_restore` is set: here when it is
        // true, below when it is false. When it is set, the second call returns at once, before
        // the held keys are looked at.
        if (fail_restore && ++register_calls == 2)
            return std::unexpected(std::string("restore failed"));
        if (!fail_restore) ++register_calls;
        refused.clear();
        std::string error;
        for (const auto& [action, bindings] : s.shortcuts)
            for (const std::string& text : bindings) {
                // A key in `held` is refused at any time. With `held_later` holding
                // "CommandOrControl+Shift+S", call 1 accepts that key and calls 2 and 3 refuse it.
                if (!held.contains(text) && (register_calls < 2 || !held_later.contains(text)))
                    continue;
                const std::string message =
                    fmt::format("The shortcut \"{}\" is already in use by another program.", text);
                // All refusals are joined with a space into one error, while `refused` keeps them
                // apart by action and key. The pipeline can thus build its own wording from the
                // list instead of passing this text on.
                error += (error.empty() ? "" : " ") + message;
                refused.push_back({action, text, message, true});
            }
        // A failure set by name wins over the held-key text.
        if (!r) return r;
        if (!error.empty()) return std::unexpected(error);
        return {};
    }
    std::vector<RefusedShortcut> refused_shortcuts() override { return refused; }
    void spawn_browser_registration(bool enabled) override {
        calls.push_back(enabled ? "browser on" : "browser off");
    }
    void apply_editable_capture_retention() override { calls.push_back("editable retention"); }
    void library_apply_settings(const Settings&, const Settings&) override {
        calls.push_back("library");
    }
    void refresh_pin_menu_texts() override { calls.push_back("pins"); }
    void quick_access_apply_settings(const Settings&) override { calls.push_back("quick access"); }
    void set_theme(Appearance a) override {
        calls.push_back(a == Appearance::dark ? "theme dark" : "theme other");
    }
    Result<void> rebuild_tray_menu(std::string_view language) override {
        return step("tray " + std::string(language));
    }
    void emit_recording_changed() override { calls.push_back("recording changed"); }
    void emit(std::string_view event, const json::Value& payload) override {
        // A null payload is written as "null", hence the entry "settings-changed null" in the
        // expected lists.
        calls.push_back(std::string(event) + " " + json::write_compact(payload));
    }

    static std::string first_binding(const Settings& s) {
        // Stands for the whole shortcut set in the log. With the default shortcuts it gives
        // "PrintScreen", so "register PrintScreen" means the old set and "register F9" the edited
        // one. A missing or empty action gives "-".
        const auto it = s.shortcuts.find("region");
        return it == s.shortcuts.end() || it->second.empty() ? "-" : it->second[0];
    }
};

// One S3 destination, the default, with its secret sent beside it.
void add_s3_destination_with_secret(SettingsChange& change) {
    upload_profiles::UploadDestination d;
    d.id = "00000000-0000-4000-8000-000000000001";
    d.name = "S3";
    d.endpoint = "https://s3.example.com";
    d.kind = upload_profiles::S3{
        "r", "bucket", "key", "", "https://{bucket}.example.com/{key}", std::nullopt};
    change.settings.upload.destinations = {d};
    change.settings.upload.default_destination = d.id;
    // The secret is paired with the destination's id, so both must use the same one. Sending
    // upload secrets at all also lets the launcher links, browser bridge and library retention of
    // this change take effect, which the failure test relies on.
    change.upload_secrets = upload_profiles::UploadSecrets{{d.id, {{}, std::string("s3-secret")}}};
}

// Shared setup: a store with the default settings, a non-empty save directory and English as the
// language, so error texts are predictable and an overwritten directory can be noticed.
class ApplyTest : public ::testing::Test {
  protected:
    ApplyTest() {
        Settings initial = default_settings();
        initial.save_directory = "/stored";
        initial.language = "en";
        store.replace(initial);
    }
    SettingsContext context() {
        // The context refers to the fixture's own store and system, and the folder callback
        // captures the fixture, so a context must not outlive its test. Building a new one for
        // each call loses nothing, since the state sits in the fixture.
        return {store,
                {[this]() -> Result<fs::path> { return dir.path(); },
                 [] { return std::chrono::system_clock::now(); }},
                system};
    }
    Result<Settings> apply(SettingsChange change) {
        SettingsContext c = context();
        return apply_settings_change(c, std::move(change));
    }
    // Leaves `upload_secrets` absent. Edits to upload destinations, launcher links, the browser
    // bridge or library retention are then dropped in favour of the stored values, so tests of
    // those keys have to set it.
    SettingsChange change_from_store() { return SettingsChange{store.snapshot()}; }
    std::string file() const { return dir.read("settings.json"); }

    platform::testing::ScopedTempDir dir;
    platform::testing::DiagnosticCapture diagnostics;
    SettingsStore store;
    FakeSystem system;
};

// The comparison decides what counts as a shortcut change. Key order within an action matters, as
// do the action's name and the letter case of a key: "ctrl+shift+a" differs from "Ctrl+Shift+A"
// although both name the same keys.
TEST(ShortcutMaps, OrderOfActionsDoesNotMatterOrderOfKeysDoes) {
    const ShortcutMap a{{"region", {"Ctrl+Shift+A", "Print"}},
                        {"recordingToggle", {"Ctrl+Shift+R"}}};
    ShortcutMap same;
    same["recordingToggle"] = {"Ctrl+Shift+R"};
    same["region"] = {"Ctrl+Shift+A", "Print"};
    EXPECT_TRUE(shortcut_map_equal(a, same));
    ShortcutMap swapped = a;
    swapped["region"] = {"Print", "Ctrl+Shift+A"};
    EXPECT_FALSE(shortcut_map_equal(a, swapped));
    ShortcutMap renamed{{"region", {"Ctrl+Shift+A", "Print"}}, {"recordingStop", {"Ctrl+Shift+R"}}};
    EXPECT_FALSE(shortcut_map_equal(a, renamed));
    ShortcutMap cased = a;
    cased["region"] = {"ctrl+shift+a", "Print"};
    EXPECT_FALSE(shortcut_map_equal(a, cased));
    EXPECT_FALSE(shortcut_map_equal(a, {}));
}

// A save without differences is not skipped: it writes the file and clears a remembered settings
// error. The secrets and library steps run on every successful save here, while the other steps
// need a difference.
TEST_F(ApplyTest, UnchangedSaveWritesStoresAndAnnounces) {
    store.set_settings_error("Ayarlar okunamadı: x");
    auto stored = apply(change_from_store());
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(system.calls,
              (std::vector<std::string>{"secrets", "library", "settings-changed null"}));
    EXPECT_EQ(file(), settings_file_text(store.snapshot()));
    EXPECT_FALSE(store.settings_error());
}

TEST_F(ApplyTest, ChangesAreAppliedInOrder) {
    SettingsChange change = change_from_store();
    Settings& s = change.settings;
    s.accept_launcher_links = true;
    s.launch_at_startup = true;
    s.shortcuts["region"] = {"F9"};
    s.browser_integration = false;
    s.editable.keep_editable_clipboard = true;
    s.language = "tr";
    s.appearance = Appearance::dark;
    s.quick_access_timeout = 5;
    // Empty but present: no secret is sent, yet the launcher and browser edits above are now taken
    // instead of being replaced by the stored values.
    change.upload_secrets = upload_profiles::UploadSecrets{};
    ASSERT_TRUE(apply(std::move(change)));
    // The calls up to "autostart on" may fail and be undone, so they come before the record is
    // stored; those from "browser off" on follow it. The autostart snapshot is taken before the
    // shortcuts are touched, so an unreadable entry stops the change while there is less to put
    // back.
    EXPECT_EQ(system.calls, (std::vector<std::string>{
                                "launcher on", "secrets", "autostart snapshot", "unregister",
                                "register F9", "autostart on", "browser off", "editable retention",
                                "library", "pins", "quick access", "theme dark", "tray tr",
                                "recording changed", "settings-changed null"}));
    EXPECT_EQ(store.snapshot().language, "tr");
}

// Pins, cards and the tray show translated text, so the language alone must reach them even when
// none of their own settings changed.
TEST_F(ApplyTest, ALanguageChangeAloneReachesThePinsAndTheCards) {
    SettingsChange change = change_from_store();
    change.settings.language = "de-DE";
    ASSERT_TRUE(apply(std::move(change)));
    EXPECT_EQ(system.calls,
              (std::vector<std::string>{"secrets", "library", "pins", "quick access", "tray de-DE",
                                        "recording changed", "settings-changed null"}));
}

// A page may send back an outdated copy of values that other code owns. Here `upload_secrets` is
// absent too, so the edits to the guarded keys are ignored without an error and the save still
// succeeds.
TEST_F(ApplyTest, ProtectedKeysKeepTheirStoredValues) {
    store.update([](Settings& s) {
        s.onboarded = true;
        s.background_presets.revision = 4;
    });
    SettingsChange change = change_from_store();
    change.settings.onboarded = false;
    change.settings.background_presets.revision = 9;
    change.settings.recording_profiles.quick_profile = "x";
    change.settings.accept_launcher_links = true;
    change.settings.browser_integration = false;
    change.settings.history_retention = {HistoryRetention::Kind::all, 0};
    change.settings.upload.destinations.push_back(
        upload_profiles::legacy_upload_destination("", ""));
    change.settings.upload.default_destination = "legacy-upload";
    // Out-of-range limits are clamped rather than refused: 400 days is stored as 365, and 0 MiB as
    // 1.
    change.settings.editable.editable_capture_days = 400;
    change.settings.editable.editable_capture_mib = 0;
    auto stored = apply(std::move(change));
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_TRUE(stored->onboarded);
    EXPECT_EQ(stored->background_presets.revision, 4u);
    EXPECT_FALSE(stored->recording_profiles.quick_profile);
    EXPECT_FALSE(stored->accept_launcher_links);
    EXPECT_TRUE(stored->browser_integration);
    EXPECT_EQ(stored->history_retention, HistoryRetention{});
    EXPECT_TRUE(stored->upload.destinations.empty());
    EXPECT_EQ(stored->editable.editable_capture_days, 365u);
    EXPECT_EQ(stored->editable.editable_capture_mib, 1u);
    // Keeping the stored value also means the system is not asked to change. Registering the
    // scheme while the record says off would make the two disagree.
    EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "launcher on"), 0);
}

TEST_F(ApplyTest, RetentionNeedsApproval) {
    system.removals_for_retention = 3;
    SettingsChange change = change_from_store();
    change.settings.history_retention = {HistoryRetention::Kind::count, 100};
    // Without this the new retention rule would be dropped and the approval never asked for.
    change.upload_secrets = upload_profiles::UploadSecrets{};
    const std::string before = serialize_settings(store.snapshot());
    // Passes a copy, because the same change is sent again below with the approval filled in.
    auto refused = apply(change);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "gallery-retention-changed");
    EXPECT_EQ(serialize_settings(store.snapshot()), before);
    EXPECT_FALSE(fs::exists(dir / "settings.json"));

    system.calls.clear();
    // Exactly the number that would go: the check is "more than approved", so 3 against 3 is
    // allowed.
    change.approved_retention_count = 3;
    ASSERT_TRUE(apply(change));
    EXPECT_FALSE(system.history_held);
    // The history lock is held until the record is stored, then released.
    const auto released = std::find(system.calls.begin(), system.calls.end(), "history released");
    ASSERT_NE(released, system.calls.end());
    // The hold outlasts the secrets step and ends before the library is told of the new settings.
    // Releasing it earlier would let the history change between the approved count and the stored
    // rule.
    EXPECT_LT(std::find(system.calls.begin(), system.calls.end(), "secrets"), released);
    EXPECT_LT(released, std::find(system.calls.begin(), system.calls.end(), "library"));
}

// Fails the pipeline at one step after another with the same change, which touches every undoable
// part. Each row lists the calls up to the failure and then the undo, so a step that was never
// reached must not be undone.
TEST_F(ApplyTest, FailuresUndoInReverseAndChangeNothing) {
    struct Case {
        const char* failing;
        const char* error;
        std::vector<std::string> calls;
    };
    // The undo after everything has been applied: shortcuts first, then the start-up entry, the
    // new credential and the launcher link, with the history hold released last. Even a failed
    // "autostart on" is followed by a restore of the snapshot.
    const std::vector<std::string> full_undo_tail = {
        "unregister",    "register PrintScreen",  "autostart restore old entry",
        "delete cred-1", "launcher rollback off", "history released"};
    // A step that fails at "launcher on" or "unregister" is not itself undone, but a failed
    // "register F9" is, because the old shortcuts were already taken away by then. An empty call
    // list stands for the full run built below, and a null error for the combined text checked at
    // the end.
    const Case cases[] = {
        {"launcher on",
         "Could not update the launcher link registration with the desktop "
         "(quillex-url-handler.desktop and mimeapps.list).",
         {"retention days:30", "launcher on", "history released"}},
        {"secrets",
         "secrets failed",
         {"retention days:30", "launcher on", "secrets", "launcher rollback off",
          "history released"}},
        {"autostart snapshot",
         "autostart snapshot failed",
         {"retention days:30", "launcher on", "secrets", "autostart snapshot", "delete cred-1",
          "launcher rollback off", "history released"}},
        {"unregister",
         "unregister failed",
         {"retention days:30", "launcher on", "secrets", "autostart snapshot", "unregister",
          "delete cred-1", "launcher rollback off", "history released"}},
        {"register F9",
         "Could not register the shortcuts: register F9 failed",
         {"retention days:30", "launcher on", "secrets", "autostart snapshot", "unregister",
          "register F9", "unregister", "register PrintScreen", "delete cred-1",
          "launcher rollback off", "history released"}},
        {"autostart on", "autostart on failed", {}},
        {"autostart restore old entry", nullptr, {}},
    };
    const std::string before = serialize_settings(store.snapshot());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        system.calls.clear();
        system.failing = {c.failing};
        // The restore runs only while undoing, so the step before it has to fail as well or the
        // restore would never be reached.
        if (std::string(c.failing) == "autostart restore old entry")
            system.failing.insert("autostart on");
        SettingsChange change = change_from_store();
        change.settings.accept_launcher_links = true;
        change.settings.launch_at_startup = true;
        change.settings.shortcuts["region"] = {"F9"};
        change.settings.history_retention = {HistoryRetention::Kind::days, 30};
        add_s3_destination_with_secret(change);
        // Restarts the ids so that every row expects "cred-1", even though earlier rows already
        // created and deleted a credential.
        system.next_id = 0;
        auto result = apply(std::move(change));
        ASSERT_FALSE(result);
        std::vector<std::string> expected = c.calls;
        if (expected.empty()) {
            expected = {"retention days:30", "launcher on", "secrets",     "autostart snapshot",
                        "unregister",        "register F9", "autostart on"};
            expected.insert(expected.end(), full_undo_tail.begin(), full_undo_tail.end());
        }
        EXPECT_EQ(system.calls, expected);
        if (c.error) {
            EXPECT_EQ(result.error(), c.error);
        } else {
            // A failed restore is added to the first error rather than replacing it, since the
            // user has to know both why the change failed and that the start-up entry was not put
            // back.
            EXPECT_EQ(result.error(),
                      "autostart on failed; could not restore the start-up entry: autostart "
                      "restore old entry failed");
        }
        // Whatever the step, the record is compared as text, the file must not exist, the memory
        // store must be empty and the history lock free.
        EXPECT_EQ(serialize_settings(store.snapshot()), before);
        EXPECT_FALSE(fs::exists(dir / "settings.json"));
        EXPECT_TRUE(system.secrets.entries.empty()) << "new secrets are deleted again";
        EXPECT_FALSE(system.history_held);
    }
}

TEST_F(ApplyTest, FileWriteFailureUndoesTheSystemChanges) {
    // A directory with the name of the temporary file makes writing settings.json fail, after the
    // system changes have already been made.
    fs::create_directory(dir / "settings.tmp");
    SettingsChange change = change_from_store();
    change.settings.launch_at_startup = true;
    auto result = apply(std::move(change));
    ASSERT_FALSE(result);
    // The shortcuts were not changed, so neither the change nor the undo registers them; only the
    // start-up entry is set and put back.
    EXPECT_EQ(system.calls,
              (std::vector<std::string>{"secrets", "autostart snapshot", "autostart on",
                                        "autostart restore old entry"}));
    EXPECT_FALSE(store.snapshot().launch_at_startup);
}

// The new set fails by name on call 1 and the old set by `fail_restore` on call 2, leaving no
// working shortcuts. Only the restore's error is remembered, because it describes the state the
// system was left in.
TEST_F(ApplyTest, ShortcutRestoreFailureIsRememberedAndRetried) {
    system.failing = {"register F9"};
    system.fail_restore = true;
    SettingsChange change = change_from_store();
    change.settings.shortcuts["region"] = {"F9"};
    auto result = apply(change);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Could not register the shortcuts: register F9 failed; restore: restore failed");
    EXPECT_EQ(store.shortcut_error(), "restore failed");

    // While the error holds, an unchanged save registers the shortcuts again and clears it.
    system.failing.clear();
    system.fail_restore = false;
    system.calls.clear();
    ASSERT_TRUE(apply(change_from_store()));
    // Entry 0 is "secrets", which every save calls. An "unregister" right after it shows that the
    // remembered error alone triggers a new registration, although the shortcuts are equal.
    EXPECT_EQ(system.calls[1], "unregister");
    EXPECT_FALSE(store.shortcut_error());
}

// A desktop that holds one of the keys (most bind PrintScreen) leaves a
// remembered shortcut error; the saves that follow do not touch the shortcuts
// and must go through, with the shortcuts as they were.
TEST_F(ApplyTest, HeldShortcutDoesNotLockTheOtherSettings) {
    store.set_shortcut_error("PrintScreen is already in use");
    // Registration of the stored set fails in every round, and without naming a refused key, so
    // the whole set counts as refused.
    system.failing = {"register PrintScreen"};
    const std::vector<std::function<void(Settings&)>> edits = {
        [](Settings& s) { s.language = "de-DE"; },
        [](Settings& s) { s.jpeg_quality = 70; },
        [](Settings& s) { s.appearance = Appearance::dark; },
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(i);
        system.calls.clear();
        SettingsChange change = change_from_store();
        edits[i](change.settings);
        // Copied before the change is moved away, to show later that the stored record is exactly
        // what was asked for.
        const Settings wanted = change.settings;
        auto stored = apply(std::move(change));
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_EQ(serialize_settings(store.snapshot()), serialize_settings(wanted));
        EXPECT_EQ(file(), settings_file_text(store.snapshot()));
        // Tried again, then the previous registration put back.
        const std::vector<std::string> head(
            system.calls.begin(),
            system.calls.begin() + std::min<std::size_t>(5, system.calls.size()));
        EXPECT_EQ(head, (std::vector<std::string>{"secrets", "unregister", "register PrintScreen",
                                                  "unregister", "register PrintScreen"}));
        EXPECT_EQ(system.calls.back(), "settings-changed null");
        EXPECT_EQ(store.shortcut_error(), "register PrintScreen failed");
    }
    // A change of the shortcuts themselves still fails on the held key.
    SettingsChange change = change_from_store();
    // This set also begins with PrintScreen and so fails under the same name. The fake names no
    // refused key, so the pipeline cannot tell that F9 alone would have worked, and the old
    // bindings stay.
    change.settings.shortcuts["region"] = {"PrintScreen", "F9"};
    auto refused = apply(std::move(change));
    ASSERT_FALSE(refused);
    EXPECT_EQ(store.snapshot().shortcuts.at("region"),
              (std::vector<std::string>{"PrintScreen", "CommandOrControl+Shift+S"}));
}

// The failure texts follow the language the user reads the app in.
TEST_F(ApplyTest, ShortcutFailureIsSaidInTheInterfaceLanguage) {
    struct Case {
        const char* language;
        const char* error;
    };
    const Case cases[] = {
        {"en",
         "Could not register the shortcuts: The shortcut \"Ctrl + F9\" is already in use by "
         "another program."},
        {"tr",
         "Kısayol kaydedilemedi: \"Ctrl + F9\" kısayolu başka bir program tarafından "
         "kullanılıyor."},
        {"de-DE",
         "Die Tastenkürzel konnten nicht registriert werden: Das Tastenkürzel „Ctrl + F9“ "
         "wird bereits von einem anderen Programm verwendet."},
    };
    // Held under its stored spelling, while the expected texts say "Ctrl + F9". The pipeline must
    // therefore build its message from the list of refusals in the user's language; the fake's
    // English text would not match even in the English row.
    system.held = {"CommandOrControl+F9"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Stored before the change is made, so the old and the new record agree on the language.
        // The failed change of the previous round left the shortcuts alone, so each round adds the
        // same held key anew.
        store.update([&](Settings& s) { s.language = c.language; });
        SettingsChange change = change_from_store();
        change.settings.shortcuts["region"] = {"CommandOrControl+F9"};
        auto result = apply(std::move(change));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
}

// A desktop that holds PrintScreen: a change of the shortcuts fails only on
// a binding it adds or alters that the system refuses. The held key stays
// refused and named, every other binding works, and the change is stored.
// The refusal says the restore only when the restore lost a working key.
TEST_F(ApplyTest, AHeldKeyFailsOnlyTheChangesThatBindIt) {
    // The system's own wording, with the stored key name. It is what the store remembers, whereas
    // the error returned to the user uses the display name, such as "PrtSc".
    const std::string print_held =
        "The shortcut \"PrintScreen\" is already in use by another program.";
    struct Case {
        const char* name;
        std::function<void(ShortcutMap&)> edit;
        std::set<std::string> held;  // besides PrintScreen
        std::set<std::string> held_later;
        const char* error;  // nullptr: the change is stored
    };
    const Case cases[] = {
        {"a free key added",
         [](ShortcutMap& m) { m["activeWindow"] = {"CommandOrControl+Alt+W"}; },
         {},
         {},
         nullptr},
        {"a working key removed",
         [](ShortcutMap& m) { m["region"] = {"PrintScreen"}; },
         {},
         {},
         nullptr},
        {"a held key added",
         [](ShortcutMap& m) { m["activeWindow"] = {"CommandOrControl+Alt+W"}; },
         {"CommandOrControl+Alt+W"},
         {},
         "Could not register the shortcuts: The shortcut \"Ctrl + Alt + W\" is already in use "
         "by another program."},
        {"the held key moved to another action",
         [](ShortcutMap& m) {
             // PrintScreen was already refused under `region`, but under `activeWindow` it is a
             // new binding. A refusal is excused only when the same key was bound to the same
             // action before.
             m["region"] = {"CommandOrControl+Shift+S"};
             m["activeWindow"] = {"PrintScreen"};
         },
         {},
         {},
         "Could not register the shortcuts: The shortcut \"PrtSc\" is already in use by "
         "another program."},
        {"two held keys added",
         [](ShortcutMap& m) {
             // Two new refusals are gathered into one sentence that lists both keys; PrintScreen
             // is refused too but left out, since this change did not add it.
             m["activeWindow"] = {"CommandOrControl+Alt+W"};
             m["pickColour"] = {"F9"};
         },
         {"CommandOrControl+Alt+W", "F9"},
         {},
         "Could not register the shortcuts: These shortcuts are already in use by another "
         "program: \"Ctrl + Alt + W\", \"F9\"."},
        {"a held key added while a working one is taken",
         [](ShortcutMap& m) { m["activeWindow"] = {"CommandOrControl+Alt+W"}; },
         {"CommandOrControl+Alt+W"},
         {"CommandOrControl+Shift+S"},
         "Could not register the shortcuts: The shortcut \"Ctrl + Alt + W\" is already in use "
         "by another program.; restore: The shortcut \"Ctrl + Shift + S\" is already in use by "
         "another program."},
    };
    const Settings initial = store.snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows that succeed write the file, so it is removed to let a later failing row check that
        // nothing was written.
        fs::remove(dir / "settings.json");
        store.replace(initial);
        system.held = c.held;
        system.held.insert("PrintScreen");
        // Both are reset before the start-up registration, so that it counts as call 1 and
        // "CommandOrControl+Shift+S" still registers. The last row needs that key to have worked
        // before the change.
        system.held_later.clear();
        system.register_calls = 0;
        // The start-up registration, which the desktop's PrintScreen refused.
        auto startup = system.register_shortcuts(initial);
        ASSERT_FALSE(startup);
        ASSERT_EQ(startup.error(), print_held);
        store.set_shortcut_error(startup.error());
        system.held_later = c.held_later;
        // The change's registration is thus call 2 and the restore call 3, both with `held_later`
        // in force. In the last row call 2 refuses three keys, of which only Ctrl + Alt + W is
        // new, so it alone is blamed. Call 3 refuses PrintScreen and Ctrl + Shift + S, and only
        // the latter worked before, so it alone is named as lost.
        system.register_calls = 1;

        SettingsChange change = change_from_store();
        c.edit(change.settings.shortcuts);
        const Settings wanted = change.settings;
        auto result = apply(std::move(change));
        if (c.error == nullptr) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(store.snapshot().shortcuts, wanted.shortcuts);
            EXPECT_EQ(file(), settings_file_text(store.snapshot()));
            // The key that stays bound is still refused, so its error must remain remembered
            // although the save succeeded.
            if (has_binding(wanted.shortcuts, "region", "PrintScreen")) {
                EXPECT_EQ(store.shortcut_error(), print_held);
            }
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
            EXPECT_EQ(store.snapshot().shortcuts, initial.shortcuts);
            EXPECT_FALSE(fs::exists(dir / "settings.json"));
            ASSERT_TRUE(store.shortcut_error());
            // A substring, because in the last row the restore's error names the second lost key
            // as well.
            EXPECT_THAT(*store.shortcut_error(), ::testing::HasSubstr(print_held));
        }
    }
}

TEST_F(ApplyTest, ObsoleteSecretsAreDeletedOnlyAfterTheSave) {
    SettingsChange first = change_from_store();
    add_s3_destination_with_secret(first);
    auto stored = apply(first);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(std::get<upload_profiles::S3>(stored->upload.destinations[0].kind).credential_id,
              "cred-1");
    // The record keeps only the credential id; the secret itself goes to the credential store.
    EXPECT_EQ(file().find("s3-secret"), std::string::npos) << "secrets never reach settings.json";

    SettingsChange second = change_from_store();
    second.settings.upload.destinations.clear();
    second.settings.upload.default_destination.reset();
    // Present though empty, so that the cleared destination list is taken. If it were absent, the
    // stored destination would be kept and its credential with it.
    second.upload_secrets = upload_profiles::UploadSecrets{};
    system.calls.clear();
    ASSERT_TRUE(apply(second));
    const auto deleted = std::find(system.calls.begin(), system.calls.end(), "delete cred-1");
    ASSERT_NE(deleted, system.calls.end());
    // The old credential goes before the library step. Deleting it before the record is stored
    // would be wrong: if the write then failed, the stored destination would name a credential
    // that no longer exists.
    EXPECT_LT(deleted, std::find(system.calls.begin(), system.calls.end(), "library"));
    EXPECT_TRUE(system.secrets.entries.empty());
}

// A test upload reads the saved destination and then the credential store,
// which may be slow to answer. Meanwhile no save may land (it would delete
// the credential being read), yet the settings stay readable.
TEST_F(ApplyTest, AStableCopyHoldsOffChangesButNotReaders) {
    SettingsChange first = change_from_store();
    add_s3_destination_with_secret(first);
    ASSERT_TRUE(apply(first));

    // `entered` tells that the job is inside the stable copy and `release` lets it go on, so the
    // checks in between run at a known moment without any sleeping.
    std::promise<void> entered, release;
    auto job = std::async(std::launch::async, [&] {
        return store.with_stable_copy([&](const Settings& saved) -> Result<std::string> {
            entered.set_value();
            release.get_future().wait();  // the store is slow to answer
            const auto& s3 = std::get<upload_profiles::S3>(saved.upload.destinations[0].kind);
            return upload_profiles::read_upload_secret(system.secrets, *s3.credential_id);
        });
    });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Tried from the test's own thread while the job's thread is inside the stable copy; a plain
    // save here would simply block and hang the test.
    const bool change_could_start = store.write_lock().try_lock();
    // Gives the lock back if it was taken after all, so that a failed expectation does not also
    // block the save at the end.
    if (change_could_start) store.write_lock().unlock();
    EXPECT_FALSE(change_could_start) << "a save could land while the credential is read";
    // Read on a thread of its own, so a blocked reader appears as a timeout. The checks here do
    // not return early: the job still waits for `release`, and the destructor of its `std::async`
    // future would wait for the job.
    auto reader = std::async(std::launch::async, [&] { return store.snapshot().language; });
    EXPECT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "a reader waits on the credential store";
    release.set_value();
    auto secret = job.get();
    // The credential was read after the delay, so finding it shows that it was still there when
    // the slow store answered.
    ASSERT_TRUE(secret) << secret.error();
    EXPECT_EQ(*secret, "s3-secret");

    SettingsChange second = change_from_store();
    second.settings.upload.destinations.clear();
    second.settings.upload.default_destination.reset();
    second.upload_secrets = upload_profiles::UploadSecrets{};
    // With the job finished the same kind of change goes through and deletes the credential, so
    // the hold ends with the copy.
    ASSERT_TRUE(apply(second));
    EXPECT_TRUE(system.secrets.entries.empty());
}

// Validation comes before the first system call, even before the secrets step, so there is nothing
// to undo. Language, format and JPEG quality share one message.
TEST_F(ApplyTest, ValidationFailureTouchesNothing) {
    SettingsChange change = change_from_store();
    change.settings.format = "bmp";
    auto result = apply(std::move(change));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Invalid language, format or JPEG quality");
    EXPECT_TRUE(system.calls.empty());
}

// The tray is rebuilt after the record is stored, too late to refuse the change, so its error goes
// to the diagnostics and the save still succeeds.
TEST_F(ApplyTest, TrayFailureIsOnlyLogged) {
    system.failing = {"tray tr"};
    SettingsChange change = change_from_store();
    change.settings.language = "tr";
    ASSERT_TRUE(apply(std::move(change)));
    EXPECT_EQ(diagnostics.lines(),
              std::vector<std::string>{"Failed to update native language: tray tr failed\n"});
}

// The change asks for English while the stored language is Turkish. The change is refused, so the
// user still reads the app in Turkish and the error must match. The system's own text goes only to
// the diagnostics.
TEST_F(ApplyTest, LauncherFailureUsesTheOldLanguage) {
    store.update([](Settings& s) { s.language = "tr"; });
    system.failing = {"launcher on"};
    SettingsChange change = change_from_store();
    change.settings.language = "en";
    change.settings.accept_launcher_links = true;
    change.upload_secrets = upload_profiles::UploadSecrets{};
    auto result = apply(std::move(change));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Başlatıcı bağlantılarının masaüstü kaydı güncellenemedi "
              "(quillex-url-handler.desktop ve mimeapps.list).");
    EXPECT_EQ(diagnostics.lines(),
              std::vector<std::string>{"Quillex launcher registration: launcher on failed\n"});
}

// The user gets the error that stopped the change; the failed rollback is only logged. This
// differs from the start-up entry and the shortcuts, whose failed restore is added to the error.
TEST_F(ApplyTest, FailedLauncherRollbackIsOnlyLogged) {
    system.failing = {"secrets", "launcher rollback off"};
    SettingsChange change = change_from_store();
    change.settings.accept_launcher_links = true;
    change.upload_secrets = upload_profiles::UploadSecrets{};
    auto result = apply(std::move(change));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "secrets failed");
    EXPECT_EQ(diagnostics.lines(),
              std::vector<std::string>{
                  "Quillex launcher registration rollback: launcher rollback off failed\n"});
}

// Three malformed calls first: no settings, a settings object without its required fields, and -1
// where an unsigned count is expected. Each error names the argument and the command.
TEST_F(ApplyTest, SaveSettingsCommand) {
    SettingsContext c = context();
    auto missing = save_settings(c, parsed("{}"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "invalid args `settings` for command `save_settings`: command save_settings missing "
              "required key settings");

    auto bad = save_settings(c, parsed(R"({"settings":{}})"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(),
              "invalid args `settings` for command `save_settings`: missing field `autoCopyLink`");

    const std::string settings_json = serialize_settings(store.snapshot());
    auto bad_count = save_settings(
        c, parsed(R"({"settings":)" + settings_json + R"(,"approvedRetentionCount":-1})"));
    ASSERT_FALSE(bad_count);
    EXPECT_EQ(bad_count.error(),
              "invalid args `approvedRetentionCount` for command `save_settings`: invalid value: "
              "integer `-1`, expected u64");
    // Arguments are read in full before the pipeline starts, so none of the three calls reached
    // the system.
    EXPECT_TRUE(system.calls.empty());

    // Keys left out take their defaults, not the stored values.
    store.update([](Settings& s) { s.capture_sound = true; });
    auto saved = save_settings(
        c, parsed(R"({"settings":)" + testing::required_object() + R"(,"uploadSecrets":null})"));
    ASSERT_TRUE(saved) << saved.error();
    // The stored value was true and the call left the key out, so false shows that the record is
    // built from defaults. A caller has to send the whole record to keep its values.
    EXPECT_FALSE(store.snapshot().capture_sound);
    EXPECT_EQ(serialize_settings(*saved), serialize_settings(store.snapshot()));
}

TEST_F(ApplyTest, GetSettingsReadsTheRealAutostartState) {
    SettingsContext c = context();
    auto got = get_settings(c);
    ASSERT_TRUE(got);
    // The state read from the system is written back to the store as well, not just placed in the
    // answer.
    EXPECT_TRUE(store.snapshot().launch_at_startup);
    EXPECT_TRUE(got->launch_at_startup);

    // An unreadable state is no error for the caller: the command succeeds and the stored value,
    // now false, stays as it is.
    system.failing = {"autostart state"};
    store.update([](Settings& s) { s.launch_at_startup = false; });
    ASSERT_TRUE(get_settings(c));
    EXPECT_FALSE(store.snapshot().launch_at_startup);
}

TEST_F(ApplyTest, SetupDestination) {
    SettingsContext c = context();
    const json::Value args = parsed(R"({"destination":"clipboard","directory":"","bookmark":""})");
    auto refused = save_setup_destination(c, "capture", args);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Setup is available in the main window.");

    store.set_settings_error("Ayarlar okunamadı; yedek: x: y");
    // A remembered settings error refuses the setup save and is returned as the reason, so nothing
    // is written to settings.json while it stands.
    EXPECT_EQ(save_setup_destination(c, "main", args).error(), "Ayarlar okunamadı; yedek: x: y");
    EXPECT_FALSE(fs::exists(dir / "settings.json"));
    store.set_settings_error(std::nullopt);

    // Variant names are matched by exact case, so "Folder" is refused although "folder" is valid.
    auto bad = save_setup_destination(
        c, "main", parsed(R"({"destination":"Folder","directory":"","bookmark":""})"));
    EXPECT_EQ(bad.error(),
              "invalid args `destination` for command `save_setup_destination`: unknown variant "
              "`Folder`, "
              "expected one of `folder`, `ask`, `clipboard`");

    auto saved = save_setup_destination(c, "main", args);
    ASSERT_TRUE(saved) << saved.error();
    const Settings s = store.snapshot();
    EXPECT_EQ(s.image_destination, ImageDestination::clipboard);
    // The directory is taken as sent, so the empty text replaces "/stored".
    EXPECT_EQ(s.save_directory, "");
    EXPECT_FALSE(s.onboarded);
    EXPECT_EQ(file(), settings_file_text(s));
    // The event is the only call: this command reaches neither the secrets nor the library step
    // that a normal save runs.
    EXPECT_EQ(system.calls, std::vector<std::string>{"settings-changed null"});
    // The answer is the JSON text "null", not an empty string.
    EXPECT_EQ(*request_setup_screen_access(), "null");
}

// Finishing the first run touches `onboarded` only, is refused where the
// destination is refused, and tells no window.
TEST_F(ApplyTest, FinishSetup) {
    SettingsContext c = context();
    // The directory is set to something recognisable, so the checks below can show that finishing
    // the setup leaves other keys alone.
    store.update([](Settings& s) {
        s.onboarded = false;
        s.save_directory = "/srv/shots";
    });
    EXPECT_EQ(finish_setup(c, "capture").error(), "Setup is available in the main window.");
    store.set_settings_error("Ayarlar okunamadı; yedek: x: y");
    EXPECT_EQ(finish_setup(c, "main").error(), "Ayarlar okunamadı; yedek: x: y");
    EXPECT_FALSE(fs::exists(dir / "settings.json"));
    EXPECT_FALSE(store.snapshot().onboarded);
    store.set_settings_error(std::nullopt);

    auto finished = finish_setup(c, "main");
    ASSERT_TRUE(finished) << finished.error();
    const Settings s = store.snapshot();
    EXPECT_TRUE(s.onboarded);
    EXPECT_EQ(s.save_directory, "/srv/shots");
    EXPECT_EQ(file(), settings_file_text(s));
    EXPECT_TRUE(finished->onboarded);
    EXPECT_EQ(finished->save_directory, "/srv/shots");
    EXPECT_TRUE(system.calls.empty());
}

// With no system services a theme change is still saved and gives exactly one diagnostic line. The
// steps that had nothing to apply, such as the secrets step with no secrets sent, neither fail nor
// report.
TEST(UnavailableSystem, SavesWithoutPretending) {
    platform::testing::ScopedTempDir dir;
    platform::testing::DiagnosticCapture diagnostics;
    SettingsStore store;
    UnavailableSettingsSystem system;
    SettingsContext c{store,
                      {[&]() -> Result<fs::path> { return dir.path(); },
                       [] { return std::chrono::system_clock::now(); }},
                      system};
    SettingsChange change{store.snapshot()};
    change.settings.appearance = Appearance::dark;
    ASSERT_TRUE(apply_settings_change(c, change));
    EXPECT_EQ(diagnostics.lines(),
              std::vector<std::string>{"Quillex settings: The window theme is not available in "
                                       "this build; the change is saved but not applied.\n"});
    EXPECT_FALSE(store.snapshot().launch_at_startup)
        << "an unreadable state keeps the stored value";
    // Called for its effect on the store: the state cannot be read here, so the stored false must
    // survive.
    settings_with_autostart_status(c);
    EXPECT_FALSE(store.snapshot().launch_at_startup);
}

}  // namespace
}  // namespace quillex::settings
