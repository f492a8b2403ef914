// The native status the front end asks for with `get_native_status` and the
// command-line settings and capability requests include.
#pragma once

#include "app/shell/answer_records.hpp"
#include "app/shell/app.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {

// The app's status, without the refused shortcuts.
NativeStatus native_status(App& app);
// The same as a value:
// {"appStoreBuild":false,"executablePath":..,"nativeVersion":..,
//  "recordingSupported":true,"settingsError":..,"shortcutError":..}
json::Value native_status_report(App& app);

}  // namespace quillex::shell
