// The running app's copy of the settings and settings.json, the one file it
// comes from and goes to.
//
// SettingsStore is the settings part of the app's central state; the shell's
// AppState owns one. Its locks, in the order they may be taken:
//   write lock (held across a whole settings change: validate, apply to the
//   system, write settings.json, store) -> history lock -> settings lock ->
//   the error locks (innermost, held only to copy a text).
// The settings lock is held only to copy values in or out; nothing takes
// another lock while holding it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/settings/settings.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::settings {

inline constexpr const char* kSettingsFileName = "settings.json";
inline constexpr const char* kSettingsTempName = "settings.tmp";

class SettingsStore {
  public:
    explicit SettingsStore(Settings initial = default_settings()) : settings_(std::move(initial)) {}

    // A deep copy of the whole record.
    Settings snapshot() const {
        std::lock_guard lock(settings_mutex_);
        return settings_;
    }
    // Runs `f` on the record under the settings lock and returns what it
    // returns; `f` must only copy values out.
    template <class F>
    auto read(F&& f) const {
        std::lock_guard lock(settings_mutex_);
        return f(static_cast<const Settings&>(settings_));
    }
    void replace(Settings next) {
        std::lock_guard lock(settings_mutex_);
        settings_ = std::move(next);
        publish_locked();
    }
    // Changes fields in place under the settings lock.
    template <class F>
    void update(F&& f) {
        std::lock_guard lock(settings_mutex_);
        f(settings_);
        publish_locked();
    }

    // From now on every change publishes `language` as the interface
    // language (i18n::interface_language), which the messages of modules
    // without settings of their own are made in. The running app's store
    // does; the stores that tests make for themselves do not.
    void publish_interface_language() {
        std::lock_guard lock(settings_mutex_);
        publishes_language_ = true;
        publish_locked();
    }

    // Guards no data; every settings writer holds it for its whole change.
    std::mutex& write_lock() { return write_mutex_; }

    // Runs `f` on a copy of the record while holding the write lock, so no
    // change lands (and no credential it drops is deleted) until `f`
    // returns. The settings lock is held only to take the copy: readers
    // never wait on what `f` waits for, such as the credential store.
    template <class F>
    auto with_stable_copy(F&& f) {
        std::lock_guard write(write_mutex_);
        const Settings copy = snapshot();
        return f(copy);
    }

    // The problem met while loading settings.json, shown as `settingsError`.
    std::optional<std::string> settings_error() const { return get(settings_error_); }
    void set_settings_error(std::optional<std::string> error) {
        set(settings_error_, std::move(error));
    }
    // The last shortcut registration problem, shown as `shortcutError`.
    std::optional<std::string> shortcut_error() const { return get(shortcut_error_); }
    void set_shortcut_error(std::optional<std::string> error) {
        set(shortcut_error_, std::move(error));
    }

  private:
    struct GuardedText {
        mutable std::mutex mutex;
        std::optional<std::string> text;
    };
    static std::optional<std::string> get(const GuardedText& g) {
        std::lock_guard lock(g.mutex);
        return g.text;
    }
    static void set(GuardedText& g, std::optional<std::string> text) {
        std::lock_guard lock(g.mutex);
        g.text = std::move(text);
    }

    void publish_locked() {
        if (publishes_language_) i18n::set_interface_language(settings_.language);
    }

    mutable std::mutex settings_mutex_;
    Settings settings_;
    bool publishes_language_ = false;
    std::mutex write_mutex_;
    GuardedText settings_error_;
    GuardedText shortcut_error_;
};

// What reading and writing settings.json need from outside.
struct SettingsFiles {
    // The app data folder, created when missing; the error is a display text.
    std::function<Result<std::filesystem::path>()> data_folder;
    // The wall clock, for the names of backups.
    std::function<std::chrono::system_clock::time_point()> now;
    // The language of the load's warnings: a file that cannot be used names
    // none to trust, and the defaults it falls back to follow the system's.
    std::string load_language = "system";

    // The app's data folder and the system clock.
    static SettingsFiles for_app();
};

// Writes the whole record as settings.json (through settings.tmp and an
// atomic rename). The previous file is untouched unless the move succeeds.
// Callers hold the settings write lock.
Result<void> write_settings_file(const SettingsFiles& files, const Settings& settings);

struct SettingsLoad {
    Settings settings;
    std::optional<std::string> warning;
};

// Reads settings.json once at start-up: migrates files of older versions,
// completes the shortcuts, clamps the editable-capture limits and validates.
// A file that cannot be used is backed up as settings.corrupt-<ns>.json and
// replaced in memory by the defaults (marked onboarded), with a warning.
// Never fails.
SettingsLoad load_settings_file(const SettingsFiles& files);

}  // namespace quillex::settings
