/*
 * Gathers the stored settings problems, the version and the executable's path into one record,
 * then turns it into JSON.
 */
#include "app/shell/native_status.hpp"

#include <optional>
#include <string>

#include "shared/text/text.hpp"

namespace quillex::shell {

NativeStatus native_status(App& app) {
    NativeStatus status;
    status.shortcut_error = app.state().settings.shortcut_error();
    status.settings_error = app.state().settings.settings_error();
    status.native_version = std::string(kAppVersion);
    // Paths may hold bytes that are not UTF-8, which JSON text cannot carry.
    if (auto executable = app.executable())
        status.executable_path = text::to_valid_utf8(executable->native());
    return status;
}

json::Value native_status_report(App& app) { return json::to_value(native_status(app)); }

}  // namespace quillex::shell
