/*
 * Maps two answer structs to JSON by pairing each key with a member pointer; the json::For tag
 * picks the overload.
 */
#include "app/shell/answer_records.hpp"

namespace quillex::shell {

const json::Record<NativeStatus>& json_record(json::For<NativeStatus>) {
    using S = NativeStatus;
    // Keep new fields in byte order of their keys: recordingSupported precedes refusedShortcuts
    // because c sorts before f. Only refusedShortcuts has a skip rule, which drops the key when
    // the list is absent.
    static const auto record = json::Record<S>("NativeStatus")
                                   .field("appStoreBuild", &S::app_store_build)
                                   .field("executablePath", &S::executable_path)
                                   .field("nativeVersion", &S::native_version)
                                   .field("recordingSupported", &S::recording_supported)
                                   .field("refusedShortcuts", &S::refused_shortcuts,
                                          {.skip = json::skip_absent<std::vector<std::string>>})
                                   .field("settingsError", &S::settings_error)
                                   .field("shortcutError", &S::shortcut_error);
    return record;
}

const json::Record<DocumentCaptureRefusal>& json_record(json::For<DocumentCaptureRefusal>) {
    // Static because callers get a reference; the first call builds it, and concurrent first calls
    // wait for that.
    static const auto record = json::Record<DocumentCaptureRefusal>("DocumentCaptureRefusal")
                                   .field("reason", &DocumentCaptureRefusal::reason);
    return record;
}

}  // namespace quillex::shell
