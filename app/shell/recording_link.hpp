// The app's recorder and the entry points that reach it: the front-end
// recording commands and the command-line recording requests.
#pragma once

#include "app/cli_server/executor.hpp"
#include "app/recording/recorder.hpp"
#include "app/shell/app.hpp"
#include "app/shell/call.hpp"
#include "app/shell/notifications.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::shell {

// The recorder of `app`, made on first use over the app's folders,
// settings, history, clipboard and events.
recording::Recorder& app_recorder(App& app);
// The recorder of `app` if one was made; nothing ever recorded otherwise.
recording::Recorder* made_recorder(App& app);
// After anything changed the recording or how it is shown (a language):
// the controls' record and the tray first, the camera bubble, then
// `recording-changed` to every window, so a window that reads the state on
// the event reads the new one.
void emit_recording_changed(App& app);

Reply<Unit> cmd_start_recording(App& app, const Call& call, const StartRecordingArgs& args);
Reply<std::string> cmd_stop_recording(App& app, const Call& call);
Reply<Unit> cmd_pause_recording(App& app, const Call& call);
Reply<Unit> cmd_resume_recording(App& app, const Call& call);
Reply<std::uint64_t> cmd_mark_recording(App& app, const Call& call);
Reply<Unit> cmd_restart_recording(App& app, const Call& call);
Reply<std::optional<std::string>> cmd_save_recording(App& app, const Call& call);
Reply<Unit> cmd_discard_recording(App& app, const Call& call);
Reply<recording::RecordingStatus> cmd_recording_status(App& app, const Call& call);
Reply<std::vector<cli_server::WindowEntry>> cmd_recording_windows(App& app, const Call& call);
Reply<recording::RecordingSources> cmd_recording_sources(App& app, const Call& call);
Reply<std::vector<recording::SourceMicrophone>> cmd_set_recording_audio(
    App& app, const Call& call, const SetRecordingAudioArgs& args);
Reply<Unit> cmd_toggle_quick_recording(App& app, const Call& call);

// The options of a quick recording: the quick profile's, else the saved
// quick-recording options with the remembered audio choice, else a video
// recording of the display.
encoding::RecordingOptions quick_recording_options(App& app);
// What a command-line start without a profile begins from: a video
// recording with the remembered audio choice, or, without one, the audio
// of the saved quick-recording options.
encoding::RecordingOptions default_cli_options(App& app);

// The tray, shortcut and launcher-link actions.
std::expected<void, std::string> toggle_quick_recording(App& app);
std::expected<void, std::string> stop_active_recording(App& app);
// The stop and pause shortcuts: they act on a recording that runs and is
// in no transition, and do nothing otherwise.
std::expected<void, std::string> stop_running_recording(App& app);
std::expected<void, std::string> pause_or_resume_recording(App& app);
std::expected<void, capture::MarkerError> add_recording_marker(App& app);
// The marker of the shortcut, the tray and the recording controls: `mark`
// adds it, and the user learns the outcome from a notification or, for a
// failure other than "no recording runs", `capture-error` too.
void add_recording_marker_with_notice(
    App& app, const std::function<std::expected<void, capture::MarkerError>()>& mark,
    const Notifier& notifier = system_notifier());

// The request handlers of recording_start, _status, _pause, _resume,
// _mark, _stop, record_save and record_discard.
void register_recording_requests(cli_server::CommandTable& table, App& app);

}  // namespace quillex::shell
