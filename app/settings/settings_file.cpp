// settings.json: the start-up load with its migrations and the one writer.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "app/settings/settings_store.hpp"
#include "app/settings/settings_validation.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/app_paths.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::settings {
namespace {

namespace fs = std::filesystem;

// The first three texts take placeholders: {error}, joined by {backup} in 177 and {reason} in 178.
// Text 179 has none filled in and is itself passed on as the {error} of the others.
constexpr i18n::TextId kUnreadableText = 176;
constexpr i18n::TextId kUnreadableBackedUpText = 177;
constexpr i18n::TextId kUnreadableNoBackupText = 178;
constexpr i18n::TextId kBadFormatText = 179;

// Used when the data folder cannot be found, so there is no path yet and nothing to back up.
std::string unreadable(const SettingsFiles& files, std::string_view error) {
    return i18n::native_message(files.load_language, kUnreadableText, {{"{error}", error}});
}

// Shortcut actions that older files lack, filled in with no bindings.
constexpr std::array<std::string_view, 13> kFilledActions = {
    "captureText",        "annotateClipboard", "activeWindow",  "repeatArea",
    "captureScrolling",   "captureDocument",   "capturePin",    "pickColour",
    "restoreLastCapture", "recordingMark",     "recordingStop", "recordingPause",
    "delayedAreaCapture"};

// "settings.corrupt-<n>.json", n the time in nanoseconds since 1970 (0 when
// it is negative or does not fit).
fs::path backup_path(const fs::path& settings_path, std::chrono::system_clock::time_point now) {
    // The cast fixes the unit whatever the clock's own tick is. Times before 1970 all become 0, so
    // they share settings.corrupt-0.json and a later backup replaces the earlier one.
    const std::int64_t n =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    return settings_path.parent_path() /
           fmt::format("settings.corrupt-{}.json", std::max<std::int64_t>(n, 0));
}

// The message is set whether or not a backup was made; callers must test made before they
// overwrite the original.
struct Backup {
    bool made = false;
    std::string message;  // the warning
};

// Keeps a copy of a settings file that will not be used (or moves it away
// when it cannot be copied), reports it on standard error and gives the warning.
Backup back_up_unusable_file(const SettingsFiles& files, const fs::path& path,
                             std::string_view error) {
    const fs::path backup = backup_path(path, files.now());
    std::error_code ec;
    Backup result;
    // Copying comes first because it leaves the original in place, so the next load meets the same
    // file again unless settings are written in between. After a move the path is empty and the
    // next load takes the missing-file route.
    if (fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec)) {
        result.made = true;
    } else if (auto moved = platform::replace_file(path, backup)) {
        result.made = true;
    } else {
        // The reason given is that of the failed move; the copy's error in ec is not reported.
        result.message =
            i18n::native_message(files.load_language, kUnreadableNoBackupText,
                                 {{"{error}", error}, {"{reason}", moved.error().text()}});
    }
    if (result.made)
        result.message = i18n::native_message(files.load_language, kUnreadableBackedUpText,
                                              {{"{backup}", backup.string()}, {"{error}", error}});
    platform::diagnostic("", result.message);
    return result;
}

// Nothing is written here: the defaults exist only in memory. A file was present, so onboarded is
// forced on, unlike the plain defaults returned when there is no file.
SettingsLoad unusable(const SettingsFiles& files, const fs::path& path, std::string_view error) {
    Settings defaults = default_settings();
    defaults.onboarded = true;
    return {std::move(defaults), back_up_unusable_file(files, path, error).message};
}

// Only presence counts, not the type of the value; anything but an object has no keys.
bool has(const json::Value& object, std::string_view key) {
    return object.is_object() && object.find(key);
}

// A missing key and a value that is not a string both give an empty string. The value must be an
// object, which the caller ensures by asking only when legacy is true.
std::string legacy_text(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

}  // namespace

SettingsFiles SettingsFiles::for_app() {
    return {[] { return file_names::app_data_path(std::string_view{}); },
            [] { return std::chrono::system_clock::now(); }};
}

// The folder is looked up anew for each write, and either failure comes back as text that the
// loader can hand on as its warning.
Result<void> write_settings_file(const SettingsFiles& files, const Settings& settings) {
    auto folder = files.data_folder();
    if (!folder) return std::unexpected(folder.error());
    const std::string text = settings_file_text(settings);
    if (auto written =
            platform::write_file_atomic(*folder / kSettingsFileName, text, kSettingsTempName);
        !written)
        return std::unexpected(written.error().text());
    return {};
}

// Every path returns settings that can be used, with a warning beside them if something went
// wrong. The order matters: old keys are read from the raw JSON, then the decoded settings are
// migrated, filled, clamped and validated, and only then written back.
SettingsLoad load_settings_file(const SettingsFiles& files) {
    auto folder = files.data_folder();
    if (!folder) return {default_settings(), unreadable(files, folder.error())};
    const fs::path path = *folder / kSettingsFileName;

    auto bytes = platform::read_file(path);
    if (!bytes) {
        // No file is the normal first start: defaults, no warning and no backup. Other read errors
        // go through the backup.
        if (bytes.error().code == ENOENT) return {default_settings(), std::nullopt};
        return unusable(files, path, bytes.error().text());
    }
    auto value = json::parse(*bytes);
    const std::string bad_format(i18n::native_text(files.load_language, kBadFormatText));
    if (!value) return unusable(files, path, bad_format);

    // Keys that older versions did not write; a rewrite adds them.
    const bool filled_object = value->is_object() && !value->as_object().empty();
    // Once uploadDestinations is present, even empty, the old upload keys are ignored here.
    const bool legacy =
        filled_object && !has(*value, "uploadDestinations") &&
        (has(*value, "uploadEndpoint") || has(*value, "proxyUrl") || has(*value, "uploadProvider"));
    // An empty object counts as lacking every key, so {} is rewritten in full if it decodes and
    // validates.
    const auto any_missing = [&](std::initializer_list<std::string_view> keys) {
        return !filled_object ||
               std::any_of(keys.begin(), keys.end(), [&](auto k) { return !has(*value, k); });
    };
    // One absent key is enough, for example savedSizes alone. Filled shortcuts and clamped limits
    // do not trigger a rewrite; they are simply redone at each load.
    const bool rewrite =
        legacy || any_missing({"onboarded", "captureSound", "confirmBackgroundCaptures"}) ||
        any_missing({"quickAccessShow", "quickAccessCorner", "quickAccessTimeout"}) ||
        any_missing({"savedSizes"});
    const std::string legacy_endpoint =
        legacy ? legacy_text(*value, "uploadEndpoint") : std::string();
    const std::string legacy_proxy = legacy ? legacy_text(*value, "proxyUrl") : std::string();

    auto decoded = settings_from_value(*value);
    if (!decoded) return unusable(files, path, bad_format);
    Settings settings = std::move(*decoded);

    // Saved before the migration replaces it, so that the fallback below can restore it.
    const std::optional<std::string> default_before = settings.upload.default_destination;
    // A file with only uploadProvider is legacy but not migrated: it is rewritten without gaining
    // a destination.
    const bool migrated = legacy && (!legacy_endpoint.empty() || !legacy_proxy.empty());
    if (migrated) {
        // The fallback removes this entry with pop_back, so it must stay last until validation is
        // over.
        settings.upload.destinations.push_back(
            upload_profiles::legacy_upload_destination(legacy_endpoint, legacy_proxy));
        settings.upload.default_destination = std::string(upload_profiles::kLegacyDestinationId);
    }
    // try_emplace leaves an action that already has bindings untouched.
    for (std::string_view action : kFilledActions)
        settings.shortcuts.try_emplace(std::string(action));
    // Runs before validation, so the check sees the clamped limits rather than the file's own.
    clamp_editable_capture_limits(settings);

    if (auto valid = validate_settings(settings); !valid) {
        if (!migrated) return unusable(files, path, valid.error());
        // A migrated destination that fails its check must not cost the rest
        // of a valid file: keep the file's settings without it.
        Settings without = settings;
        without.upload.destinations.pop_back();
        without.upload.default_destination = default_before;
        // If the settings fail even without the migrated entry, the warning still carries the
        // first error.
        if (!validate_settings(without)) return unusable(files, path, valid.error());
        // Must come before the write below, which replaces the old file.
        const Backup backup = back_up_unusable_file(files, path, valid.error());
        // Without a backup the old file is the only copy of the dropped target.
        if (!backup.made) return {std::move(without), backup.message};
        // A write error takes the place of the backup warning in the result; that warning has
        // already gone to the diagnostics.
        if (auto written = write_settings_file(files, without); !written)
            return {std::move(without), written.error()};
        return {std::move(without), backup.message};
    }
    // A failed write does not lose the loaded settings. The file keeps its missing keys, so the
    // next load tries again.
    if (rewrite)
        if (auto written = write_settings_file(files, settings); !written)
            return {std::move(settings), written.error()};
    return {std::move(settings), std::nullopt};
}

}  // namespace quillex::settings
