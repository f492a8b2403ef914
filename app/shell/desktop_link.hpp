// The desktop integration's commands for the front end.
#pragma once

#include "app/shell/app.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::shell {

// `get_native_status`: the app's native status record.
Reply<NativeStatus> cmd_get_native_status(App& app, const Call& call);

// `confirm_question`: asks `message` in the app's own dialog, titled
// "quillex", with the `confirm` button and the UI language's "Cancel";
// answers true when the user confirmed.
Reply<bool> cmd_confirm_question(App& app, const Call& call, const ConfirmQuestionArgs& args);

}  // namespace quillex::shell
