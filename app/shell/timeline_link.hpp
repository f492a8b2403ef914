// The review view's commands on a saved recording's timeline and the
// command line's `media timeline`.
#pragma once

#include "app/cli_server/executor.hpp"
#include "app/shell/app.hpp"
#include "app/shell/call.hpp"

namespace quillex::shell {

Answer cmd_recording_review_points(App& app, const Call& call);
Answer cmd_open_recording_still(App& app, const Call& call);
Answer cmd_delete_recording_marker(App& app, const Call& call);

// The request handler of media_timeline.
void register_timeline_requests(cli_server::CommandTable& table, App& app);

}  // namespace quillex::shell
