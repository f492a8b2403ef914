/*
 * Carries a settings change from a front-end command or a patch into the system, the settings file
 * and the stored record, as one unit. Arguments are decoded first; then, under the store's write
 * lock, apply_locked builds the next record, validates it, makes the system changes that can fail,
 * writes the file and only then replaces the record. A failure on the way undoes the earlier
 * steps, and effects that cannot fail the save run last. The first-run setup commands take a
 * shorter path that touches only their own keys. UnavailableSettingsSystem stands in for the
 * system, mostly by reporting success so that saves still go through.
 */
#include "app/settings/settings_apply.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/runtime/window_event_names.hpp"
#include "app/settings/settings_validation.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/value_readers.hpp"

namespace quillex::settings {
namespace values = json::values;
namespace {

constexpr i18n::TextId kLauncherRegistrationFailed = 92;
constexpr i18n::TextId kShortcutsNotRestoredText = 184;
constexpr i18n::TextId kAutostartNotRestoredText = 186;
constexpr i18n::TextId kShortcutsRefusedText = 276;
constexpr std::string_view kNotAppliedPrefix = "Quillex settings: ";

// One line for a change this build cannot make.
void not_applied(std::string_view what) {
    // The caller's text carries its own verb: "Global shortcuts are" becomes "Global shortcuts are
    // not available in this build; ...".
    platform::diagnostic(
        kNotAppliedPrefix,
        fmt::format("{} not available in this build; the change is saved but not applied.", what));
}

std::string null_text() { return "null"; }

// A required argument of a front-end command.
Result<const json::Value*> required_argument(std::string_view command, const json::Value& arguments,
                                             std::string_view key) {
    // Arguments that are not an object count as lacking the key. A key holding null counts as
    // present, so it is the value's own reader that accepts or refuses it. The pointer leads into
    // `arguments`, which must outlive it.
    const json::Value* v = arguments.is_object() ? arguments.find(key) : nullptr;
    if (!v)
        return std::unexpected(argument_error(
            command, key, fmt::format("command {} missing required key {}", command, key)));
    return v;
}

// An optional argument: absent, or null, is nullptr.
const json::Value* optional_argument(const json::Value& arguments, std::string_view key) {
    const json::Value* v = arguments.is_object() ? arguments.find(key) : nullptr;
    return v && !v->is_null() ? v : nullptr;
}

// Only decodes: no store or system is touched, so a malformed request fails before the write lock
// is taken. Each error names the key it came from.
Result<SettingsChange> decode_save_arguments(const json::Value& arguments) {
    constexpr std::string_view kCommand = "save_settings";
    auto settings_value = required_argument(kCommand, arguments, "settings");
    if (!settings_value) return std::unexpected(settings_value.error());
    auto settings = settings_from_value(**settings_value);
    if (!settings) return std::unexpected(argument_error(kCommand, "settings", settings.error()));
    SettingsChange change{std::move(*settings)};
    // Absent secrets are more than missing data: without them apply_locked keeps the stored upload
    // settings, launcher-link choice and history retention, whatever the request says about them.
    if (const json::Value* secrets = optional_argument(arguments, "uploadSecrets")) {
        auto read = upload_profiles::upload_secrets_from_value(*secrets);
        if (!read) return std::unexpected(argument_error(kCommand, "uploadSecrets", read.error()));
        change.upload_secrets = std::move(*read);
    }
    if (const json::Value* approved = optional_argument(arguments, "approvedRetentionCount")) {
        auto count = values::read_unsigned<std::uint64_t>(*approved, "u64");
        if (!count)
            return std::unexpected(
                argument_error(kCommand, "approvedRetentionCount", count.error()));
        change.approved_retention_count = *count;
    }
    return change;
}

bool editable_settings_differ(const EditableCaptureSettings& a, const EditableCaptureSettings& b) {
    return a.keep_editable_captures != b.keep_editable_captures ||
           a.keep_editable_clipboard != b.keep_editable_clipboard ||
           a.editable_capture_days != b.editable_capture_days ||
           a.editable_capture_mib != b.editable_capture_mib;
}

// The changes made after the record is stored; none of them fails the save.
void apply_remaining_changes(SettingsContext& context, const Settings& old, const Settings& next,
                             bool reregistered) {
    // Compares the two records so that most calls go out only for what changed. The library alone
    // is told on every save and gets both records to compare for itself.
    SettingsSystem& system = context.system;
    if (next.browser_integration != old.browser_integration)
        system.spawn_browser_registration(next.browser_integration);
    if (editable_settings_differ(next.editable, old.editable))
        system.apply_editable_capture_retention();
    system.library_apply_settings(old, next);
    // True only when the new shortcuts registered without an error. Otherwise the shortcut error
    // set during registration must survive, since it names the keys that are still refused.
    if (reregistered) context.store.set_shortcut_error(std::nullopt);
    const bool language_changed = next.language != old.language;
    // A language change also refreshes the surfaces that show native texts, even when their own
    // settings are unchanged.
    if (language_changed || next.include_pins_in_captures != old.include_pins_in_captures)
        system.refresh_pin_menu_texts();
    if (language_changed || next.quick_access_show != old.quick_access_show ||
        next.quick_access_corner != old.quick_access_corner ||
        next.quick_access_timeout != old.quick_access_timeout ||
        next.confirm_background_captures != old.confirm_background_captures)
        system.quick_access_apply_settings(next);
    if (next.appearance != old.appearance) system.set_theme(next.appearance);
    if (language_changed) {
        // The record is already stored here, so a tray failure is only logged and the save still
        // succeeds.
        if (auto tray = system.rebuild_tray_menu(next.language); !tray)
            platform::diagnostic("Failed to update native language: ", tray.error());
        system.emit_recording_changed();
    }
}

}  // namespace

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

namespace {

// The pipeline's body; the caller holds the settings write lock and `old`
// is the stored record.
std::expected<Settings, ApplyFailure> apply_locked(SettingsContext& context, const Settings& old,
                                                   SettingsChange change) {
    // The order of steps matters: checks that change nothing come first, then changes that can be
    // undone, then the file, and last what cannot be taken back, such as deleting old secrets. A
    // new step that can fail belongs before the file is written and needs its own undo.
    SettingsStore& store = context.store;
    SettingsSystem& system = context.system;

    Settings next = std::move(change.settings);
    // An edit starts from the stored record and not from change.settings, so keys it does not
    // touch keep the values they have under the lock.
    if (change.edit_stored) {
        next = old;
        change.edit_stored(next);
    }
    // Keys that have their own writers, or that only a caller sending the
    // upload secrets may change.
    next.onboarded = old.onboarded;
    next.background_presets = old.background_presets;
    next.recording_profiles = old.recording_profiles;
    // Points into `change`, which this function holds by value, so it stays valid until the
    // return.
    const upload_profiles::UploadSecrets* secrets =
        change.upload_secrets ? &*change.upload_secrets : nullptr;
    if (!secrets) {
        next.upload = old.upload;
        next.accept_launcher_links = old.accept_launcher_links;
        // A change that names this key itself may set it without sending secrets; for the rest the
        // stored value wins.
        if (!change.names_browser_integration) next.browser_integration = old.browser_integration;
        next.history_retention = old.history_retention;
    }
    // Clamping comes before validation and the comparisons below, so the record that is checked,
    // compared and written is the same one.
    clamp_editable_capture_limits(next);
    // The `true` sets this failure apart from the later ones, which leave the flag at its default.
    if (auto valid = validate_settings(next); !valid)
        return std::unexpected(ApplyFailure{valid.error(), true});

    // Declared outside the `if` so that the hold lasts until the new record is in the store or
    // `fail` releases it.
    HistoryHold history_hold;
    if (next.history_retention != old.history_retention) {
        auto hold = system.check_retention_approval(old.history_retention, next.history_retention,
                                                    change.approved_retention_count);
        if (!hold) return std::unexpected(ApplyFailure{hold.error()});
        history_hold = std::move(*hold);
    }

    // From here every failure undoes, in this order: the new secrets, the
    // launcher-link change, the history hold.
    bool launcher_changed = false;
    std::optional<upload_profiles::SecretsPlan> plan;
    // Can be called at any point below, since it undoes only what is recorded as done: `plan` is
    // empty until the secrets are applied, and launcher_changed is false until the registration
    // succeeds. A failed rollback is logged, and the caller still gets the error that started it.
    const auto fail = [&](std::string error) -> std::expected<Settings, ApplyFailure> {
        if (plan)
            for (const std::string& id : plan->stored) system.delete_upload_secret(id);
        if (launcher_changed)
            if (auto rollback = system.rollback_launcher_registration(old.accept_launcher_links);
                !rollback)
                platform::diagnostic("Quillex launcher registration rollback: ", rollback.error());
        history_hold.reset();
        return std::unexpected(ApplyFailure{std::move(error)});
    };

    if (next.accept_launcher_links != old.accept_launcher_links) {
        if (auto registered = system.set_url_scheme_registration(next.accept_launcher_links);
            !registered) {
            platform::diagnostic("Quillex launcher registration: ", registered.error());
            // launcher_changed is still false, so this failure triggers no rollback of a
            // registration that did not happen.
            return fail(std::string(i18n::native_text(old.language, kLauncherRegistrationFailed)));
        }
        launcher_changed = true;
    }

    // Works on next.upload.destinations itself, so the list written to the file below is the one
    // this call leaves behind. The returned plan names the secrets it stored, which `fail`
    // deletes, and the obsolete ones, which are deleted only after success.
    auto applied =
        system.upload_secrets_apply(next.upload.destinations, old.upload.destinations, secrets);
    if (!applied) return fail(applied.error());
    plan = std::move(*applied);

    // Also true when an earlier shortcut error is still on record, so saving any setting tries the
    // refused keys again. Example: a key was held by another program that has since closed; the
    // next save registers it and clears the error.
    const bool reregister =
        !shortcut_map_equal(next.shortcuts, old.shortcuts) || store.shortcut_error().has_value();
    const bool autostart_changes = next.launch_at_startup != old.launch_at_startup;
    std::optional<AutostartSnapshot> snapshot;
    if (autostart_changes) {
        // Read before the shortcuts are touched, so a failure here can go straight to `fail` with
        // no shortcuts to restore.
        auto entries = system.read_autostart_entries();
        if (!entries) return fail(entries.error());
        snapshot = std::move(*entries);
    }

    // What the registration in force refused (a key the desktop holds), so
    // that bringing it back refused again is not a failed restore.
    const std::vector<RefusedShortcut> refused_before =
        reregister ? system.refused_shortcuts() : std::vector<RefusedShortcut>{};
    // Puts the old shortcuts back; the outcome becomes the shortcut error.
    // Returns how the restore failed: the bindings that worked before and
    // no longer do, or the whole error when it told none apart.
    const auto restore_old_shortcuts = [&]() -> std::optional<std::string> {
        (void)system.unregister_all_shortcuts();
        // Registers from the old record, so this works whichever part of the new set was in force.
        auto restored = system.register_shortcuts(old);
        if (restored) {
            store.set_shortcut_error(std::nullopt);
            return std::nullopt;
        }
        store.set_shortcut_error(restored.error());
        // An empty list means the error could not be pinned to single bindings, so the whole error
        // is returned. Otherwise only new losses count: with X refused before and X and Y refused
        // now, the result names Y alone; with only X refused again, the restore counts as
        // successful.
        const std::vector<RefusedShortcut> refused = system.refused_shortcuts();
        if (refused.empty()) return restored.error();
        std::vector<RefusedShortcut> lost;
        for (const RefusedShortcut& r : refused)
            if (std::ranges::none_of(refused_before, [&](const RefusedShortcut& b) {
                    return b.action == r.action && b.text == r.text;
                }))
                lost.push_back(r);
        if (lost.empty()) return std::nullopt;
        return refused_shortcuts_text(old.language, lost);
    };
    bool shortcuts_registered = false;
    if (reregister) {
        if (auto cleared = system.unregister_all_shortcuts(); !cleared)
            return fail(cleared.error());
        // Three outcomes let the save go on: full success, only old bindings refused, or an
        // unexplained error while the shortcuts are unchanged. The remaining case restores the old
        // shortcuts and fails.
        if (auto registered = system.register_shortcuts(next); registered) {
            shortcuts_registered = true;
        } else {
            // A key another program holds (most desktops bind PrintScreen)
            // must not lock every other setting: only a binding this change
            // adds or alters fails it. Every other binding stays registered
            // and the refused ones stay named in the shortcut error.
            const std::vector<RefusedShortcut> refused = system.refused_shortcuts();
            std::vector<RefusedShortcut> changed;
            // Example: PrintScreen was already bound and is refused. Changing only the language
            // leaves `changed` empty and the save goes on; rebinding the action to another key
            // that is refused puts that key in `changed` and fails the save.
            for (const RefusedShortcut& r : refused)
                if (!has_binding(old.shortcuts, r.action, r.text)) changed.push_back(r);
            const bool told_apart = !refused.empty();
            if (told_apart && changed.empty()) {
                // No restore here: the bindings that did register belong to the new record and
                // stay in force.
                store.set_shortcut_error(registered.error());
            } else if (!told_apart && shortcut_map_equal(next.shortcuts, old.shortcuts)) {
                // The shortcuts did not change, so they cannot be the reason to refuse the save.
                // The old set is tried once more, and the first error is kept on record even if
                // that attempt reports none.
                restore_old_shortcuts();
                if (!store.shortcut_error()) store.set_shortcut_error(registered.error());
            } else {
                const std::string error =
                    told_apart ? refused_shortcuts_text(old.language, changed) : registered.error();
                // The message is built before this call, because the restore registers again and
                // `refused` then describes the old set.
                const auto restore = restore_old_shortcuts();
                if (!restore)
                    return fail(i18n::native_message(old.language, kShortcutsRefusedText,
                                                     {{"{error}", error}}));
                return fail(i18n::native_message(old.language, kShortcutsNotRestoredText,
                                                 {{"{error}", error}, {"{restore}", *restore}}));
            }
        }
    }

    // For failures after the shortcut step; it adds the shortcuts and autostart entries to what
    // `fail` undoes. The result of the shortcut restore is not used here, but the restore itself
    // leaves its outcome in the store's shortcut error. A failed autostart restore is joined to
    // the original error, so the user sees both.
    const auto undo = [&](std::string error) -> std::expected<Settings, ApplyFailure> {
        if (reregister) restore_old_shortcuts();
        if (snapshot)
            if (auto restored = system.restore_autostart_entries(*snapshot); !restored)
                error = i18n::native_message(old.language, kAutostartNotRestoredText,
                                             {{"{error}", error}, {"{restore}", restored.error()}});
        return fail(std::move(error));
    };
    if (autostart_changes)
        if (auto set = system.set_autostart_entry(next.launch_at_startup); !set)
            return undo(set.error());
    // The last step that can fail. The stored record is still the old one here, so a failed write
    // leaves memory and file telling the same story once the system is put back.
    if (auto written = write_settings_file(context.files, next); !written)
        return undo(written.error());

    // The hold is released after the replacement, so the new retention is already in the store
    // when it ends.
    store.replace(next);
    history_hold.reset();
    store.set_settings_error(std::nullopt);
    // Deleted only now, because the old record needed these secrets if any earlier step had
    // failed, and a deleted secret could not be brought back.
    for (const std::string& id : plan->obsolete) system.delete_upload_secret(id);
    apply_remaining_changes(context, old, next, shortcuts_registered);
    system.emit(runtime::event::settings_changed, json::Value());
    return next;
}

}  // namespace

// Returns the message alone; a caller that must tell a validation failure from the rest uses
// apply_settings_patch, which keeps the whole ApplyFailure.
Result<Settings> apply_settings_change(SettingsContext& context, SettingsChange change) {
    std::lock_guard write_lock(context.store.write_lock());
    auto applied = apply_locked(context, context.store.snapshot(), std::move(change));
    if (!applied) return std::unexpected(std::move(applied.error().message));
    return std::move(*applied);
}

std::expected<Settings, ApplyFailure> apply_settings_patch(SettingsContext& context,
                                                           const BuildSettingsChange& build) {
    std::lock_guard write_lock(context.store.write_lock());
    const Settings stored = context.store.snapshot();
    // `build` runs under the write lock and sees the same copy that apply_locked later compares
    // with, so no other locked save can slip in between.
    auto change = build(stored);
    if (!change) return std::unexpected(std::move(change.error()));
    return apply_locked(context, stored, std::move(*change));
}

Settings settings_with_autostart_status(SettingsContext& context) {
    // When the state cannot be read, the stored preference stands. A value that is read replaces
    // it in memory only, so the next save compares launch_at_startup with what the system
    // reported.
    if (auto enabled = context.system.read_autostart_state())
        context.store.update([&](Settings& s) { s.launch_at_startup = *enabled; });
    return context.store.snapshot();
}

Result<Settings> get_settings(SettingsContext& context) {
    return settings_with_autostart_status(context);
}

Result<Settings> save_settings(SettingsContext& context, const json::Value& arguments) {
    auto change = decode_save_arguments(arguments);
    if (!change) return std::unexpected(change.error());
    return apply_settings_change(context, std::move(*change));
}

Result<std::string> request_setup_screen_access() { return null_text(); }

namespace {

// The first-run writers change only their own keys: from the main window
// only, never over a settings file that could not be used, and the file is
// written before the stored record changes.
template <class Change>
Result<Settings> write_setup_change(SettingsContext& context, std::string_view window_label,
                                    Change&& change, bool announce) {
    if (window_label != "main")
        return std::unexpected(std::string("Setup is available in the main window."));
    std::lock_guard write_lock(context.store.write_lock());
    // Full saves do not stop at this error, and a successful one clears it; setup writes are
    // refused until then.
    if (auto error = context.store.settings_error()) return std::unexpected(*error);
    Settings next = context.store.snapshot();
    change(next);
    if (auto written = write_settings_file(context.files, next); !written)
        return std::unexpected(written.error());
    context.store.replace(next);
    if (announce) context.system.emit(runtime::event::settings_changed, json::Value());
    return next;
}

}  // namespace

Result<Settings> save_setup_destination_impl(SettingsContext& context,
                                             std::string_view window_label,
                                             ImageDestination destination, std::string directory,
                                             std::string bookmark) {
    // Both texts are moved into the record, which is fine because write_setup_change calls the
    // change at most once.
    return write_setup_change(
        context, window_label,
        [&](Settings& next) {
            next.image_destination = destination;
            next.save_directory = std::move(directory);
            next.save_directory_bookmark = std::move(bookmark);
        },
        true);
}

// apply_locked puts the stored `onboarded` back on every save, so the flag is raised here and not
// through save_settings.
Result<Settings> finish_setup(SettingsContext& context, std::string_view window_label) {
    // The page uses the answer; no event goes out.
    return write_setup_change(
        context, window_label, [](Settings& next) { next.onboarded = true; }, false);
}

Result<Settings> save_setup_destination(SettingsContext& context, std::string_view window_label,
                                        const json::Value& arguments) {
    constexpr std::string_view kCommand = "save_setup_destination";
    auto destination_value = required_argument(kCommand, arguments, "destination");
    if (!destination_value) return std::unexpected(destination_value.error());
    auto destination = upload_profiles::image_destination_from_value(**destination_value);
    if (!destination)
        return std::unexpected(argument_error(kCommand, "destination", destination.error()));
    // The array positions tie keys to texts: 0 is the directory, 1 the bookmark. Both keys must be
    // present, even for an empty text, and nothing is written until all three arguments have been
    // read.
    std::string texts[2];
    const std::string_view keys[2] = {"directory", "bookmark"};
    for (int i = 0; i < 2; ++i) {
        auto v = required_argument(kCommand, arguments, keys[i]);
        if (!v) return std::unexpected(v.error());
        auto text = values::read_text(**v);
        if (!text) return std::unexpected(argument_error(kCommand, keys[i], text.error()));
        texts[i] = std::move(*text);
    }
    return save_setup_destination_impl(context, window_label, *destination, std::move(texts[0]),
                                       std::move(texts[1]));
}

const json::Record<SetupStatus>& json_record(json::For<SetupStatus>) {
    static const auto record =
        json::Record<SetupStatus>("SetupStatus")
            .field("screenAccess", &SetupStatus::screen_access)
            .field("printScreenOpensSnipping", &SetupStatus::print_screen_opens_snipping)
            .field("shortcutError", &SetupStatus::shortcut_error);
    return record;
}

// UnavailableSettingsSystem ------------------------------------------------

Result<HistoryHold> UnavailableSettingsSystem::check_retention_approval(const HistoryRetention&,
                                                                        const HistoryRetention&,
                                                                        std::uint64_t) {
    // Without the capture library no entry is counted, so the change passes.
    return HistoryHold{};
}

// Reports success after the log line; an error here would make apply_locked refuse every save that
// changes the launcher-link setting.
Result<void> UnavailableSettingsSystem::set_url_scheme_registration(bool) {
    not_applied("Launcher-link registration is");
    return {};
}

Result<void> UnavailableSettingsSystem::rollback_launcher_registration(bool) { return {}; }

Result<upload_profiles::SecretsPlan> UnavailableSettingsSystem::upload_secrets_apply(
    std::vector<upload_profiles::UploadDestination>& next,
    const std::vector<upload_profiles::UploadDestination>& current,
    const upload_profiles::UploadSecrets* secrets) {
    // Passes in its own secrets_ store, the same one delete_upload_secret removes from, so undoing
    // a plan and dropping obsolete secrets both work here.
    return upload_profiles::upload_secrets_apply(next, current, secrets, secrets_);
}

void UnavailableSettingsSystem::delete_upload_secret(std::string_view credential_id) {
    (void)secrets_.remove(credential_id);
}

Result<bool> UnavailableSettingsSystem::read_autostart_state() {
    // An error and not `false`: settings_with_autostart_status then leaves the user's saved choice
    // alone instead of overwriting it.
    return std::unexpected(std::string("Start at login is not available in this build."));
}

Result<AutostartSnapshot> UnavailableSettingsSystem::read_autostart_entries() {
    // An empty snapshot, because an error would fail each save that changes the start-at-login
    // setting.
    return AutostartSnapshot{};
}

Result<void> UnavailableSettingsSystem::set_autostart_entry(bool) {
    not_applied("Start at login is");
    return {};
}

Result<void> UnavailableSettingsSystem::restore_autostart_entries(const AutostartSnapshot&) {
    return {};
}

Result<void> UnavailableSettingsSystem::unregister_all_shortcuts() { return {}; }

// Success without registering anything, so the refused-key handling is never entered and a stored
// shortcut error is cleared by the next save.
Result<void> UnavailableSettingsSystem::register_shortcuts(const Settings&) {
    not_applied("Global shortcuts are");
    return {};
}

void UnavailableSettingsSystem::spawn_browser_registration(bool) {
    not_applied("The browser bridge is");
}
void UnavailableSettingsSystem::apply_editable_capture_retention() {}
void UnavailableSettingsSystem::library_apply_settings(const Settings&, const Settings&) {}
void UnavailableSettingsSystem::refresh_pin_menu_texts() {}
void UnavailableSettingsSystem::quick_access_apply_settings(const Settings&) {}
void UnavailableSettingsSystem::set_theme(Appearance) { not_applied("The window theme is"); }

Result<void> UnavailableSettingsSystem::rebuild_tray_menu(std::string_view) {
    // apply_remaining_changes only logs this, so a language change is still saved.
    return std::unexpected(std::string("The tray menu is not available in this build."));
}

void UnavailableSettingsSystem::emit_recording_changed() {}
void UnavailableSettingsSystem::emit(std::string_view, const json::Value&) {}

}  // namespace quillex::settings
