// The review view's commands on a saved recording's timeline and the
// command line's `media timeline`.
#pragma once

#include <filesystem>
#include <functional>

#include "app/capture/capture_session.hpp"
#include "app/cli_server/executor.hpp"
#include "app/shell/app.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::shell {

Reply<std::vector<timeline::ReviewPoint>> cmd_recording_review_points(App& app, const Call& call,
                                                                      const IdArgs& args);
Reply<Unit> cmd_open_recording_still(App& app, const Call& call, const IdPointArgs& args);
Reply<Unit> cmd_delete_recording_marker(App& app, const Call& call, const IdPointArgs& args);
Reply<std::optional<std::string>> cmd_export_recording_guide(App& app, const Call& call,
                                                             const IdArgs& args);

// Taken when a capture grabs the screen: what links the capture, once it
// is in the history, to the recording that runs, as its saved file, an
// encoded copy or its pixels. Empty while nothing records (or it is
// paused, starting or stopping).
capture::RecordingStill recording_still(App& app);

// A renamed saved file stays linked as a still of every recording's
// timeline: the history's and the running recording's.
void connect_history_to_timelines(App& app, settings::HistoryServices& services);

// The request handlers of media_timeline and media_guide.
void register_timeline_requests(cli_server::CommandTable& table, App& app);

}  // namespace quillex::shell
