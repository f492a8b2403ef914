// Changing the settings: the commands of the settings page and the first-run
// page, and the one apply pipeline that `save_settings` and the command-line
// settings tools share.
//
// The pipeline applies the changes that touch the system in a fixed order and
// undoes the earlier ones when a later one fails, so the system, settings.json
// and the stored record never disagree.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings/settings.hpp"
#include "app/settings/settings_store.hpp"
#include "app/settings/shortcut_refusals.hpp"
#include "app/upload_profiles/credential_secret_store.hpp"
#include "app/upload_profiles/upload_secrets.hpp"

namespace quillex::settings {

// The start-at-login entry as it was before a change, to put it back.
struct AutostartSnapshot {
    std::optional<std::string> entry;  // the entry's content; none when absent
};

// Keeps the history lock held while a retention change is being applied.
using HistoryHold = std::shared_ptr<void>;

// What the pipeline does to the rest of the app and the system. Each
// subsystem fills in its part; UnavailableSettingsSystem stands in for the
// parts this build lacks.
class SettingsSystem {
  public:
    virtual ~SettingsSystem() = default;

    // Library retention: the history lock held until the new record is
    // stored, or "gallery-retention-changed" when more entries would go than
    // `approved`.
    virtual Result<HistoryHold> check_retention_approval(const HistoryRetention& old_rule,
                                                         const HistoryRetention& new_rule,
                                                         std::uint64_t approved) = 0;
    // Launcher-link scheme registration.
    virtual Result<void> set_url_scheme_registration(bool accept) = 0;
    virtual Result<void> rollback_launcher_registration(bool previous) = 0;
    // Stores new upload secrets and records their credential ids in `next`.
    virtual Result<upload_profiles::SecretsPlan> upload_secrets_apply(
        std::vector<upload_profiles::UploadDestination>& next,
        const std::vector<upload_profiles::UploadDestination>& current,
        const upload_profiles::UploadSecrets* secrets) = 0;
    virtual void delete_upload_secret(std::string_view credential_id) = 0;
    // Start at login.
    virtual Result<bool> read_autostart_state() = 0;
    virtual Result<AutostartSnapshot> read_autostart_entries() = 0;
    virtual Result<void> set_autostart_entry(bool enabled) = 0;
    virtual Result<void> restore_autostart_entries(const AutostartSnapshot& snapshot) = 0;
    // Global shortcuts. Registration registers every binding the system
    // accepts; its error is the validation message or names the refused ones.
    virtual Result<void> unregister_all_shortcuts() = 0;
    virtual Result<void> register_shortcuts(const Settings& settings) = 0;
    // The bindings the last registration refused; empty when it told none
    // apart (the whole set then counts as refused).
    virtual std::vector<RefusedShortcut> refused_shortcuts() { return {}; }
    // Changes applied after the record is stored; they report on their own.
    virtual void spawn_browser_registration(bool enabled) = 0;
    virtual void apply_editable_capture_retention() = 0;
    virtual void library_apply_settings(const Settings& old_settings,
                                        const Settings& new_settings) = 0;
    virtual void refresh_pin_menu_texts() = 0;
    virtual void quick_access_apply_settings(const Settings& settings) = 0;
    virtual void set_theme(Appearance appearance) = 0;
    virtual Result<void> rebuild_tray_menu(std::string_view language) = 0;
    virtual void emit_recording_changed() = 0;
    // An event to every window; a failure is ignored by the callers.
    virtual void emit(std::string_view event, const json::Value& payload) = 0;
};

// A build in which none of the system services exists yet: every change is
// left unapplied and says so in one diagnostic line, upload secrets are
// refused by a credential store that is not there, and the start-at-login
// state cannot be read.
class UnavailableSettingsSystem : public SettingsSystem {
  public:
    Result<HistoryHold> check_retention_approval(const HistoryRetention&, const HistoryRetention&,
                                                 std::uint64_t) override;
    Result<void> set_url_scheme_registration(bool accept) override;
    Result<void> rollback_launcher_registration(bool previous) override;
    Result<upload_profiles::SecretsPlan> upload_secrets_apply(
        std::vector<upload_profiles::UploadDestination>& next,
        const std::vector<upload_profiles::UploadDestination>& current,
        const upload_profiles::UploadSecrets* secrets) override;
    void delete_upload_secret(std::string_view credential_id) override;
    Result<bool> read_autostart_state() override;
    Result<AutostartSnapshot> read_autostart_entries() override;
    Result<void> set_autostart_entry(bool enabled) override;
    Result<void> restore_autostart_entries(const AutostartSnapshot& snapshot) override;
    Result<void> unregister_all_shortcuts() override;
    Result<void> register_shortcuts(const Settings& settings) override;
    void spawn_browser_registration(bool enabled) override;
    void apply_editable_capture_retention() override;
    void library_apply_settings(const Settings&, const Settings&) override;
    void refresh_pin_menu_texts() override;
    void quick_access_apply_settings(const Settings&) override;
    void set_theme(Appearance appearance) override;
    Result<void> rebuild_tray_menu(std::string_view language) override;
    void emit_recording_changed() override;
    void emit(std::string_view event, const json::Value& payload) override;

  private:
    upload_profiles::CredentialSecretStore secrets_;
};

// Everything the settings commands work with.
struct SettingsContext {
    SettingsStore& store;
    SettingsFiles files;
    SettingsSystem& system;
};

// One settings change as `save_settings` receives it.
struct SettingsChange {
    Settings settings;
    // Absent: the upload destinations, launcher links, browser bridge and
    // library retention keep their stored values.
    std::optional<upload_profiles::UploadSecrets> upload_secrets;
    std::uint64_t approved_retention_count = 0;
    // Set: `settings` is ignored and the change is made by this function on
    // the record as stored once the write lock is held, so that a writer
    // adding to a list never drops what another saved meanwhile.
    std::function<void(Settings&)> edit_stored;
    // A command-line patch names every key it changes, so the browser
    // bridge choice is taken as given instead of kept.
    bool names_browser_integration = false;
};

// Why a change was not applied; `invalid` when the new record failed
// validation (the caller's input), otherwise the system or the file.
struct ApplyFailure {
    std::string message;
    bool invalid = false;
};

// The apply pipeline. Returns the record as stored, or the error text; on
// failure the stored record, settings.json and the settings error are as
// they were and nothing is announced.
Result<Settings> apply_settings_change(SettingsContext& context, SettingsChange change);

// The same pipeline for a change made from the stored record: `build` runs
// under the settings write lock with the record as stored, so no other
// change can land between the read and the write.
using BuildSettingsChange =
    std::function<std::expected<SettingsChange, ApplyFailure>(const Settings& stored)>;
std::expected<Settings, ApplyFailure> apply_settings_patch(SettingsContext& context,
                                                           const BuildSettingsChange& build);

// Front-end commands. Arguments are the call's JSON object; results are the
// settings as stored (answered in their front-end form) or the error text.
Result<Settings> get_settings(SettingsContext& context);
Result<Settings> save_settings(SettingsContext& context, const json::Value& arguments);
// First run: always null at once.
Result<std::string> request_setup_screen_access();
// The destination chosen on the setup page; only the main window may set it.
Result<Settings> save_setup_destination_impl(SettingsContext& context,
                                             std::string_view window_label,
                                             ImageDestination destination, std::string directory,
                                             std::string bookmark);
Result<Settings> save_setup_destination(SettingsContext& context, std::string_view window_label,
                                        const json::Value& arguments);
// Marks the first run done (`onboarded`); main window only; emits nothing.
Result<Settings> finish_setup(SettingsContext& context, std::string_view window_label);

// What the first-run page shows beside its steps.
struct SetupStatus {
    // The screen-capture permission; this desktop asks for none, so never set.
    std::optional<std::string> screen_access;
    // Whether the system hands the Print Screen key to another snipping tool.
    bool print_screen_opens_snipping = false;
    std::optional<std::string> shortcut_error;
};
const json::Record<SetupStatus>& json_record(json::For<SetupStatus>);

// The stored record with `launchAtStartup` set from the system when it can
// be read.
Settings settings_with_autostart_status(SettingsContext& context);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

}  // namespace quillex::settings
