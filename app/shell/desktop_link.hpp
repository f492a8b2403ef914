// The desktop integration's commands for the front end.
#pragma once

#include "app/shell/app.hpp"
#include "app/shell/call.hpp"

namespace quillex::shell {

// `get_native_status`: the app's native status record.
Answer cmd_get_native_status(App& app, const Call& call);

}  // namespace quillex::shell
