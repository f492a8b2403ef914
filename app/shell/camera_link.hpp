// The camera list of the recording setup.
#pragma once

#include "app/shell/app.hpp"
#include "app/shell/call.hpp"

namespace quillex::shell {

Answer cmd_recording_cameras(App& app, const Call& call);

}  // namespace quillex::shell
