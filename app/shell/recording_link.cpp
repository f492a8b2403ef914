/*
 * Joins the recorder to the rest of the app. `services_for` fills a record of callbacks through
 * which the recorder reaches settings, windows, history, dialogs and uploads, and `app_recorder`
 * builds the recorder from it on demand. Page commands, shortcuts and command-line requests then
 * work on that same recorder and differ mainly in how they shape its results and errors. Changes
 * travel the other way: the recorder's `changed` callback runs `emit_recording_changed`, which
 * updates the controls and the camera bubble before it tells the windows.
 */
#include "app/shell/recording_link.hpp"

#include <mutex>

#include "app/capture/capture_session.hpp"
#include "app/capture/marker_notice.hpp"
#include "app/capture/screen_grab.hpp"
#include "app/cli_server/desktop_geometry.hpp"
#include "app/cli_server/error_codes.hpp"
#include "app/encoding/audio_choice.hpp"
#include "app/encoding/audio_pipes.hpp"
#include "app/encoding/audio_sidecars.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/encoding/source_probe.hpp"
#include "app/input_tracks/track_files.hpp"
#include "app/input_tracks/x11_input_source.hpp"
#include "app/recording/recording_cli.hpp"
#include "app/recording/recording_files.hpp"
#include "app/recording/recording_sources.hpp"
#include "app/recording/recording_window.hpp"
#include "app/runtime/window_event_names.hpp"
#include "app/settings/settings_accessors.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/camera_link.hpp"
#include "app/shell/clipboard_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/countdown_link.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/hud_link.hpp"
#include "app/shell/input_tracks_link.hpp"
#include "app/shell/native_dialogs.hpp"
#include "app/shell/notifications.hpp"
#include "app/shell/quick_access_link.hpp"
#include "app/shell/step_capture_link.hpp"
#include "app/shell/upload_link.hpp"
#include "app/shell/window_ops.hpp"
#include "app/timeline/recovery.hpp"
#include "quillex/platform/audio.hpp"
#include "quillex/platform/environment.hpp"
#include "quillex/platform/keep_awake.hpp"
#include "quillex/platform/screen.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/text/text.hpp"

namespace quillex::shell {
namespace fs = std::filesystem;
using cli_ipc::CliError;
using cli_ipc::CliErrorCode;
using recording::Destination;

namespace {

// Read anew at each call, so a monitor plugged in or moved since the last one is taken into
// account.
std::expected<capture::DesktopLayout, std::string> current_layout() {
    auto bounds = capture::virtual_desktop_bounds();
    if (!bounds) return std::unexpected(std::move(bounds.error()));
    return capture::desktop_layout(*bounds);
}

recording::Result<std::vector<platform::Monitor>> screen_monitors() {
    auto monitors = platform::system_screen().monitors();
    if (!monitors) return std::unexpected(monitors.error().text);
    return std::move(*monitors);
}

// The scale the windows draw at (one for the whole X screen): the region
// picker gives its area in their CSS pixels.
double windows_scale(App& app) {
    // Falls back to 1.0 without a web host, without a monitor list, or when the first monitor's
    // scale is not positive. The test is written as `!(scale > 0)` so that a NaN, which compares
    // false with everything, also takes the fallback.
    platform::WebHost* web = app.web();
    if (web == nullptr) return 1.0;
    auto monitors = web->monitors();
    if (!monitors || monitors->empty() || !(monitors->front().scale_factor > 0)) return 1.0;
    return monitors->front().scale_factor;
}

std::string language_of(App& app) {
    return app.state().settings.read([](const settings::Settings& s) { return s.language; });
}

// Read from the settings at each call, so a destination changed during a recording applies when it
// is stopped.
Destination default_destination(App& app) {
    return app.state().settings.read(
        [](const settings::Settings& s) { return s.recording_destination; });
}

// Where a take is saved when the user is asked: a save dialog over the main
// window offering the take's name, in the recordings folder.
recording::Result<std::optional<fs::path>> ask_recording_save_path(App& app,
                                                                   const std::string& name,
                                                                   const std::string& extension) {
    platform::FileChoice choice;
    choice.mode = platform::FileChoice::Mode::save;
    choice.title = app.native_text(87);
    choice.filter_name = app.native_text(88);
    choice.extensions = {extension};
    choice.proposed_name = name;
    // A folder that cannot be resolved does not stop the save: the dialog is then opened without a
    // proposed start folder.
    auto start = settings::output_directory_or_default(app.state().settings,
                                                       file_names::MediaKind::recording,
                                                       file_names::UserFolders::from_environment());
    if (start) choice.start_folder = *start;
    return await_file_choice(app, choice, "channel closed",
                             app.native_text(recording::kMainWindowNotFoundText));
}

// The callbacks run long after this function has returned. They hold `app` and the app state by
// reference, and capturing the local reference `state` binds to the state object itself, so both
// objects must outlive the recorder. What is assigned as a plain value here, such as the data
// folder, the display and the pipe folder, is fixed when the recorder is made; what sits in a
// lambda is looked up again at each call.
recording::RecorderServices services_for(App& app) {
    recording::RecorderServices s;
    AppState& state = app.state();
    // A failure here is not reported: the field keeps its default value. The display and the pipe
    // folder below are treated alike.
    if (auto folder = app.data_folder()) s.data_folder = *folder;
    s.monitors = screen_monitors;
    s.ui_scale = [&app] { return windows_scale(app); };
    s.step_capture_running = [&app] { return step_capture_busy(app); };
    // The desktop layout is taken at the moment the window is prepared, because the window's place
    // is worked out against it. A failed layout is wrapped as a `StartError`, so the caller has
    // one error type to handle for both steps.
    s.prepare_window =
        [](std::uint32_t id,
           bool restore) -> std::expected<recording::PreparedWindow, recording::StartError> {
        auto layout = current_layout();
        if (!layout) return std::unexpected(recording::StartError{std::move(layout.error())});
        return recording::prepare_window_target(platform::system_windows(), *layout, id, restore,
                                                i18n::interface_language());
    };
    s.window_lost = [](const recording::WindowTarget& target) {
        return recording::recorded_window_lost(platform::system_windows(), target);
    };
    if (const char* display = std::getenv("DISPLAY")) s.screen.display = display;
    if (auto pipes = encoding::recording_pipe_folder()) s.pipe_folder = *pipes;
    s.changed = [&app] { emit_recording_changed(app); };
    // Reaches back into this same recorder's surroundings while it is in use, which is why
    // `emit_recording_changed` asks for the recorder already made and does not create one.
    s.open_camera = [&app](const encoding::RecordingOptions& options,
                           const encoding::CaptureGeometry& area) {
        // The capture area is in whole numbers and the camera call takes doubles, hence the
        // explicit conversions: braces refuse an implicit narrowing.
        return open_recording_camera(
            app, options,
            {double(area.x), double(area.y), double(area.width), double(area.height)});
    };
    s.quick_saved = [&app](const std::string& path) {
        (void)app.emit(runtime::event::recording_quick_saved, json::Value(path));
    };
    // Without a main window nothing is shown or sent. A window is brought back just when it is
    // known to be hidden; if its visibility cannot be read, the event is still sent and the window
    // is left as it is.
    s.open_pending_setup = [&app] {
        // Window failures leave the stop a success.
        if (platform::WebHost* web = app.web(); web != nullptr && web->has_window("main")) {
            // Brought back onto a screen the way every other path shows it.
            if (auto visible = web->is_visible("main"); visible && !*visible)
                (void)show_main_window(app);
            (void)app.emit_to("main", runtime::event::recording_setup_requested, json::Value());
        }
    };
    s.ask_save_path = [&app](const std::string& name, const std::string& extension) {
        return ask_recording_save_path(app, name, extension);
    };
    s.forget_pending = [&app](const fs::path& pending) { forget_pending_recording(app, pending); };
    s.present_pending = [&app](const fs::path& pending,
                               recording::RecorderServices::CardAnchor at) {
        present_pending_recording(app, pending, at);
    };
    s.present_saved = [&app](const fs::path& saved, recording::RecorderServices::CardAnchor at) {
        present_saved_recording(app, saved, at);
    };
    s.capture_selection_open = [&state] { return state.capture_open.load(); };
    s.region_picker_open = [&app] {
        platform::WebHost* web = app.web();
        return web != nullptr && web->has_window("region");
    };
    // Resolved when a take is finished and not when the recorder is made, so a folder chosen in
    // the settings meanwhile is used. The name template below is read at the same late point.
    s.finish.output_folder = [&state]() -> recording::Result<fs::path> {
        return settings::resolve_output_directory(state.settings, file_names::MediaKind::recording,
                                                  file_names::UserFolders::from_environment());
    };
    s.finish.name_template = [&state] {
        return state.settings.read(
            [](const settings::Settings& v) { return v.recording_name_template; });
    };
    s.finish.add_history = [&state](const std::string& location,
                                    std::optional<recording_timeline::Timeline> timeline) {
        return state.history.history_add_entry("save", location, std::move(timeline), nullptr);
    };
    s.finish.copy_to_clipboard = [](const fs::path& file) {
        return clipboard_write_file_drop(file);
    };
    s.auto_upload = [&app](const fs::path& file, const encoding::AutoUpload& choice,
                           bool to_clipboard) {
        start_recording_auto_upload(app, file, choice, to_clipboard);
    };
    s.default_destination = [&app] { return default_destination(app); };
    s.notify = [&app](i18n::TextId id) { notify_desktop(app, id); };
    // The main window is shown before the event goes out, so the error has a place to appear.
    // Neither result is checked, as there is no further way to report this error.
    s.quick_error = [&app](const std::string& text) {
        (void)show_main_window(app);
        (void)app.emit(runtime::event::recording_quick_error, json::Value(text));
    };
    // Recovery gets its own lookups on each call: the FFmpeg found at that time, and a test of
    // whether a session has already reached the history.
    s.recover_interrupted = [&state](const fs::path& folder) {
        timeline::RecoveryServices recovery;
        recovery.ffmpeg = encoding::find_ffmpeg();
        recovery.saved_in_history = [&state](const std::string& session) {
            // The lock is held for the whole walk, so entries cannot be added or removed under the
            // loop; returning from inside it releases the lock too. Entries without a timeline are
            // skipped, since they have no session to compare.
            auto history = state.history.lock();
            for (const auto& entry : history.entries())
                if (entry.recording_timeline && entry.recording_timeline->session == session)
                    return true;
            return false;
        };
        const timeline::Recovered found = timeline::check_interrupted_recording(folder, recovery);
        // Filled by position: pending, leftover, message, awaiting join. A member added to or
        // moved within `Recovered` must be matched here.
        return recording::RecorderServices::Recovered{found.pending, found.leftover, found.message,
                                                      found.awaiting_join};
    };
    // The result is a hold on the hidden windows, handed to the recorder as an untyped shared
    // pointer; the recorder decides how long to keep it.
    s.prepare_for_capture = [&app]() -> recording::Result<std::shared_ptr<void>> {
        return capture::hold_floating_windows_hidden(app_capture_system(app).own_windows);
    };
    s.run_countdown = [&app](bool quick, bool use_countdown) {
        // An open capture selection or region picker makes the start fail
        // at once with its own message, so nothing is counted down for it.
        const bool picking = app.state().capture_open.load() ||
                             (app.web() != nullptr && app.web()->has_window("region"));
        // Zero stands unless a countdown is wanted and nothing is being picked. With a setting of
        // 3, a normal start gets 3, while one made with the region picker open gets 0. The pass
        // below is still called with 0, so both cases go through the same path.
        std::uint8_t seconds = 0;
        if (!picking && use_countdown)
            seconds = app.state().settings.read(
                [](const settings::Settings& v) { return v.recording_countdown; });
        // The pass gets the quick flag just when a countdown is wanted too: a quick start without
        // one is handed on as not quick. The callback returns true to go on and turns false once
        // step capture is busy.
        AppBadgeWindow badge(app);
        // A second quick toggle during a countdown does nothing.
        // Step capture beginning meanwhile ends the countdown at its next
        // tick; the start then refuses with its text.
        return countdown::recording_countdown_pass(app_countdowns(app), badge, seconds,
                                                   quick && use_countdown, language_of(app),
                                                   [&app] { return !step_capture_busy(app); });
    };
    s.plan_input_tracks =
        input_tracks_planner(app, [] { return input_tracks::make_x11_input_source(); });
    s.finish.finish_input_tracks = input_tracks_finisher(app);
    // Writes the separate sound files of a finished take to the data path of its history entry.
    // The steps depend on each other: find the segments of the session, let the take itself
    // replace them if it has sound files of its own, then work out the entry's path from its id.
    // Lengths are probed through the callback, so the writer needs no knowledge of where a file
    // has gone.
    s.finish.write_audio_sidecars = [&app](const fs::path& folder, const fs::path& pending,
                                           const fs::path& output,
                                           const std::string& entry_id) -> recording::Result<void> {
        auto data = app.data_folder();
        if (!data) return std::unexpected(data.error());
        auto segments = recording::session_segments_for(folder, pending);
        // A take cut from its segments has its sound cut alike beside it.
        if (encoding::has_audio_sidecars(pending)) segments = std::vector<fs::path>{pending};
        // No list, or an empty one, means there is no sound to write and counts as success, so it
        // does not spoil a save. Failures before and after this point, such as a missing data
        // folder or an unusable entry id, are returned as errors.
        if (!segments || segments->empty()) return {};
        auto entry = input_tracks::recording_data_path_for_id(*data, entry_id);
        if (!entry) return std::unexpected(entry.error());
        // The fallback concerns the pending file alone. If a save has moved pending `a.mp4` to
        // output `b.mp4`, the segment `a.mp4` is no longer a regular file and `b.mp4` is probed in
        // its place. If it was copied, `a.mp4` is still there and is read directly. Other segments
        // are read at their own path.
        const auto duration_of = [&](const fs::path& segment) -> recording::Result<double> {
            // A segment the save moved is read where it went.
            const fs::path probed =
                segment == pending && !platform::is_regular_file_no_link(pending) ? output
                                                                                  : segment;
            // Just the probed path is switched; the writer still receives the segment under its
            // original name.
            auto facts = encoding::probe_source(probed);
            if (!facts) return std::unexpected(facts.error());
            return facts->duration;
        };
        return encoding::write_recording_audio_sidecars(*segments, duration_of, *entry);
    };
    // The typed handle becomes a `shared_ptr<void>`, which spares the recorder the platform type.
    // The conversion keeps the right deleter, so dropping the last copy destroys the handle
    // properly.
    s.keep_awake = []() -> recording::Result<std::shared_ptr<void>> {
        auto held = platform::keep_display_awake();
        if (!held) return std::unexpected(held.error());
        return std::shared_ptr<void>(std::move(*held));
    };
    return s;
}

// Exact lower-case names: `folder` is found, `Folder` and an empty name are not. The caller
// decides what an unknown name means.
std::optional<Destination> destination_named(std::string_view name) {
    if (name == "folder") return Destination::folder;
    if (name == "ask") return Destination::ask;
    if (name == "clipboard") return Destination::clipboard;
    return std::nullopt;
}

// The options the last recording started with full options left; none
// when the file is missing, unreadable or invalid.
std::optional<encoding::RecordingOptions> load_quick_recording_options(
    const std::filesystem::path& folder) {
    auto text = platform::read_file(folder / "quick-recording.json", 1u << 20);
    if (!text) return std::nullopt;
    auto saved = encoding::recording_options_from_text(*text);
    if (!saved) return std::nullopt;
    return std::move(*saved);
}

}  // namespace

// The mode is video in every case; what varies is the sound. The remembered audio choice comes
// first, then the sources of the last quick recording, then the defaults. From the quick recording
// the sources alone are taken, so its mode, area or window cannot slip into a command-line
// recording that did not ask for them.
encoding::RecordingOptions default_cli_options(App& app) {
    encoding::RecordingOptions options;
    options.mode = "video";
    auto folder = app.data_folder();
    if (!folder) return options;
    if (auto audio = encoding::load_recording_audio_choice(*folder / "recording-audio.json"))
        options.audio_sources = *audio;
    else if (auto quick = load_quick_recording_options(*folder))
        options.audio_sources = quick->audio_sources;
    return options;
}

// The way to the shared recorder for the code below. The factory passed here builds it when there
// is none yet, so even a call that just asks for the status may create it.
recording::Recorder& app_recorder(App& app) {
    return app.services().recorder.get(
        [&app] { return std::make_shared<recording::Recorder>(services_for(app)); });
}

// Returns null while there is no recorder. Use this in place of `app_recorder` where looking must
// not create one.
recording::Recorder* made_recorder(App& app) { return app.services().recorder.made(); }

void emit_recording_changed(App& app) {
    // Without a recorder nothing has recorded yet: the controls and the
    // bubble have nothing to show.
    if (made_recorder(app) != nullptr) {
        // The controls and the bubble are updated before the event below, so a page that reacts to
        // it finds them told already. The event itself goes out with or without a recorder.
        hud_recording_changed(app);
        // Without a session the bubble closes; its watchdog looks now.
        app_camera_bubble(app).recording_changed();
    }
    (void)app.emit(runtime::event::recording_changed, json::Value());
}

// Repeated keys are looked for before the options are converted, so an ambiguous request is
// refused and not settled by whichever value the parser kept. Argument errors name the command and
// the argument; a failed start gives the recorder's own message.
Reply<Unit> cmd_start_recording(App& app, const Call& call, const StartRecordingArgs& args) {
    if (auto repeated = repeated_key_error(call, "options")) return refusal(*repeated);
    auto options = encoding::recording_options_from_value(args.options);
    if (!options) return refusal(invalid_args(call, "options", options.error()));
    auto started = app_recorder(app).start(*options, false, true);
    if (!started) return refusal(started.error().message);
    return Unit{};
}

// The page does not name a destination: the one from the settings applies, as it does for the
// shortcut. The reply is the path the recorder gives back.
Reply<std::string> cmd_stop_recording(App& app, const Call&) {
    auto stopped = app_recorder(app).stop_and_present(nullptr, default_destination(app));
    if (!stopped) return refusal(stopped.error());
    return stopped->path;
}

Reply<Unit> cmd_pause_recording(App& app, const Call&) {
    return done_or_refused(app_recorder(app).pause());
}
Reply<Unit> cmd_resume_recording(App& app, const Call&) {
    return done_or_refused(app_recorder(app).resume());
}

// The error is a `MarkerError`, of which the page gets the message; on success it gets the
// recorder's number.
Reply<std::uint64_t> cmd_mark_recording(App& app, const Call&) {
    auto marked = app_recorder(app).mark();
    if (!marked) return refusal(marked.error().message);
    return *marked;
}

Reply<Unit> cmd_restart_recording(App& app, const Call&) {
    auto restarted = app_recorder(app).restart();
    if (!restarted) return refusal(restarted.error().message);
    return Unit{};
}

// A missing or null `target` means `ask`. Otherwise a name is accepted as a string or as an object
// with that one key set to null, the two forms an enumeration may take in JSON: `"folder"` and
// `{"folder":null}` are equal. `{"folder":1}`, an object with two keys, a number and an unknown
// name leave `named` empty and are refused before the recorder is touched.
Reply<std::optional<std::string>> cmd_save_recording(App& app, const Call& call) {
    Destination target = Destination::ask;
    if (call.arguments && call.arguments->is_object()) {
        if (const json::Value* value = call.arguments->find("target");
            value != nullptr && !value->is_null()) {
            std::optional<Destination> named;
            if (value->is_string()) {
                named = destination_named(value->as_string());
            } else if (value->is_object() && value->as_object().size() == 1 &&
                       value->as_object().begin()->second.is_null()) {
                named = destination_named(value->as_object().begin()->first);
            }
            if (!named)
                return refusal(
                    invalid_args(call, "target",
                                 "unknown variant, expected one of `folder`, `ask`, `clipboard`"));
            target = *named;
        }
    }
    // The result has three outcomes: an error becomes a refusal, a success without a path becomes
    // an empty reply, and a path is returned as text. Hence the outer check first, then the inner
    // one, and two dereferences at the end.
    auto saved = app_recorder(app).save_pending(std::nullopt, target);
    if (!saved) return refusal(saved.error());
    if (!*saved) return std::nullopt;
    return **saved;
}

Reply<Unit> cmd_discard_recording(App& app, const Call&) {
    return done_or_refused(app_recorder(app).discard(std::nullopt));
}

Reply<recording::RecordingStatus> cmd_recording_status(App& app, const Call&) {
    auto status = app_recorder(app).status(false);
    if (!status) return refusal(status.error());
    return std::move(*status);
}

// Shared by the page's command and the command line, so both are given the same sources. The
// lookups are passed as functions and used within this call. If there is no data folder, the
// choice file stays unset and the rest is still gathered.
static recording::Result<recording::RecordingSources> sources_of(App& app) {
    recording::SourcesInputs in;
    in.monitors = screen_monitors;
    in.ui_scale = [&app] { return windows_scale(app); };
    in.find_ffmpeg = [] { return encoding::find_ffmpeg(); };
    in.probe = encoding::ffmpeg_probe_capabilities;
    in.inputs = [] { return platform::list_audio_inputs(); };
    in.system_sound = [] { return platform::system_sound_available(); };
    if (auto folder = app.data_folder()) in.audio_choice_file = *folder / "recording-audio.json";
    in.language = language_of(app);
    return recording::recording_sources(in);
}

Reply<recording::RecordingSources> cmd_recording_sources(App& app, const Call&) {
    auto sources = sources_of(app);
    if (!sources) return refusal(sources.error());
    return std::move(*sources);
}

Reply<std::vector<cli_server::WindowEntry>> cmd_recording_windows(App& app, const Call&) {
    // Only an FFmpeg with window capture can record a window by itself.
    const auto ffmpeg = encoding::find_ffmpeg();
    // A missing FFmpeg and one without window capture give the same text. The check stands before
    // the windows are listed, so the user is not offered a window that could not be recorded.
    if (!ffmpeg || !encoding::ffmpeg_probe_capabilities(*ffmpeg).window_capture)
        return refusal(app.native_text(119));
    auto layout = current_layout();
    if (!layout) return refusal(layout.error());
    auto records = capture::list_capturable_windows(true, false);
    if (!records) return refusal(records.error());
    return cli_server::window_entries(cli_server::listed_windows(*records), *layout, false);
}

// The repeated-key check and the conversion come before anything is stored, so a malformed request
// leaves the remembered choice as it was.
Reply<std::vector<recording::SourceMicrophone>> cmd_set_recording_audio(
    App& app, const Call& call, const SetRecordingAudioArgs& args) {
    if (auto repeated = repeated_key_error(call, "audio")) return refusal(*repeated);
    auto audio = encoding::audio_sources_from_value(args.audio);
    if (!audio) return refusal(invalid_args(call, "audio", audio.error()));
    auto folder = app.data_folder();
    if (!folder) return refusal(folder.error());
    // The choice is stored under the recorder's own state mutex, which keeps it from crossing with
    // recorder work that holds the same lock. Asking for that mutex may create the recorder.
    auto devices = encoding::set_recording_audio(*folder / "recording-audio.json",
                                                 app_recorder(app).state().mutex(), *audio,
                                                 args.request_microphone);
    if (!devices) return refusal(devices.error());
    // Named as the sound server lists them.
    std::vector<recording::SourceMicrophone> microphones;
    // Order is kept, and the strings are moved because the device list is not used again.
    for (auto& device : *devices)
        microphones.push_back({std::move(device.id), std::move(device.name)});
    return microphones;
}

// Picks the options of a quick recording in a fixed order: the profile chosen for it, then the
// options last saved, then plain video. The remembered audio choice is laid over the last two but
// not over a profile, whose sound is part of what the user stored.
encoding::RecordingOptions quick_recording_options(App& app) {
    const auto profiles =
        app.state().settings.read([](const settings::Settings& s) { return s.recording_profiles; });
    // A chosen name that matches no profile, for instance after the profile was deleted, is not an
    // error: control falls through to the saved options.
    if (profiles.quick_profile)
        if (const encoding::Profile* profile =
                recording::recording_profile_named(profiles, *profiles.quick_profile)) {
            encoding::RecordingOptions options = profile->options;
            // A window id stands for a window just while that window exists, so a stored one may
            // point to nothing or to a different window later.
            options.window_id.reset();
            return options;
        }
    encoding::RecordingOptions options;
    options.mode = "video";
    auto folder = app.data_folder();
    if (!folder) return options;
    if (auto saved = load_quick_recording_options(*folder)) options = std::move(*saved);
    // Say the remembered choice has system audio, microphone and input device all off. With saved
    // mode `video` it is applied and the video is silent; with saved mode `audio` it is passed
    // over and the saved sources stay. A choice with the microphone on is applied in both modes.
    // The mode must therefore be settled by the line above first.
    auto audio = encoding::load_recording_audio_choice(*folder / "recording-audio.json");
    // An audio recording keeps its own sources when the remembered choice
    // would leave it nothing to record.
    if (audio && !(options.mode == "audio" && !audio->system_audio && !audio->microphone &&
                   !audio->input_device))
        options.audio_sources = *audio;
    return options;
}

// Hands the recorder the pieces it needs to decide what a quick toggle means at this moment:
// whether a countdown runs, how to cancel it, how to ask for a setup and which options to start
// with. The options sit behind a function, so files and settings are read when the recorder asks
// for them.
std::expected<void, std::string> toggle_quick_recording(App& app) {
    recording::QuickToggle toggle;
    toggle.cancel_recording_countdown = [&app] { return app.state().countdowns.cancel(true); };
    toggle.countdown_running = [&app] { return app.state().countdowns.is_running(); };
    toggle.request_setup =
        [&app](
            const std::optional<encoding::RecordingOptions>& options) -> recording::Result<void> {
        // The window must be up before it is sent the request, and failing to show it ends the
        // toggle with an error. Given options travel with the event for the page to fill in;
        // without them the event carries null.
        if (auto shown = show_main_window(app); !shown) return std::unexpected(shown.error());
        (void)app.emit_to("main", runtime::event::recording_setup_requested,
                          options ? json::to_value(*options) : json::Value());
        return {};
    };
    toggle.quick_options = [&app] { return quick_recording_options(app); };
    return app_recorder(app).toggle_quick(toggle);
}

// Same stop as the page's command, with the path dropped. The recorder's error is passed on, so
// calling this with nothing to stop is left to the recorder to answer.
std::expected<void, std::string> stop_active_recording(App& app) {
    auto stopped = app_recorder(app).stop_and_present(nullptr, default_destination(app));
    if (!stopped) return std::unexpected(stopped.error());
    return {};
}

std::expected<void, std::string> stop_running_recording(App& app) {
    recording::Recorder& recorder = app_recorder(app);
    auto status = recorder.status(true);
    // An unreadable status, no recording, or a transition already under way all count as nothing
    // to do and return success. This is what sets it apart from `stop_active_recording`, which
    // asks the recorder without looking first.
    if (!status || !status->recording || status->transition) return {};
    return stop_active_recording(app);
}

std::expected<void, std::string> pause_or_resume_recording(App& app) {
    recording::Recorder& recorder = app_recorder(app);
    auto status = recorder.status(true);
    // Every recording can pause; without one, or during a transition, the
    // shortcut does nothing.
    if (!status || !status->recording || status->transition) return {};
    // One shortcut serves both ways: the paused flag just read decides, and the recorder's result
    // is returned as it is.
    return status->paused ? recorder.resume() : recorder.pause();
}

// Drops the marker's number but keeps the whole `MarkerError`, not just its message, so that the
// code showing a notice can tell the errors apart.
std::expected<void, capture::MarkerError> add_recording_marker(App& app) {
    auto marked = app_recorder(app).mark();
    if (!marked) return std::unexpected(marked.error());
    return {};
}

// Marking is passed in as a function, so the notice logic does not depend on the recorder. The
// callback holds `app` and `notifier` by reference: both must stay alive for as long as it can be
// called.
void add_recording_marker_with_notice(
    App& app, const std::function<std::expected<void, capture::MarkerError>()>& mark,
    const Notifier& notifier) {
    capture::mark_recording_with_notice(
        app_capture_system(app).host, mark,
        [&app, &notifier](i18n::TextId text) { notify_desktop(app, text, notifier); });
}

Reply<Unit> cmd_toggle_quick_recording(App& app, const Call&) {
    return done_or_refused(toggle_quick_recording(app));
}

namespace {

// Gives the command-line functions their view of the app. It holds nothing but a reference, so
// making one per request is cheap, and settings, language and profiles are read as they stand when
// asked for.
class AppRecordingCliHost final : public recording::RecordingCliHost {
  public:
    explicit AppRecordingCliHost(App& app) : app_(app) {}
    recording::Recorder& recorder() override { return app_recorder(app_); }
    std::string language() override { return language_of(app_); }
    encoding::Profiles profiles() override {
        return app_.state().settings.read(
            [](const settings::Settings& s) { return s.recording_profiles; });
    }
    encoding::RecordingOptions default_options() override { return default_cli_options(app_); }
    std::string start_error_text(std::string message) override {
        return camera_text_for_cli(app_, std::move(message));
    }
    // The same gathering as the page's command uses, but returned as JSON text, since the answer
    // is printed and not read as a record.
    recording::Result<std::string> sources() override {
        auto sources = sources_of(app_);
        if (!sources) return std::unexpected(sources.error());
        return json::to_text(*sources);
    }
    std::optional<json::Value> stop_upload(const fs::path& file, bool deferred,
                                           std::chrono::steady_clock::time_point began,
                                           std::optional<std::uint64_t> timeout_ms) override {
        return recording_stop_upload(app_, file, deferred, began, timeout_ms);
    }

  private:
    App& app_;
};

// Carries a success over unchanged and translates the recorder's error kind into the command
// line's error code, keeping the message.
cli_ipc::CliOutcome cli_outcome(recording::CliAnswer answer) {
    if (!answer)
        return std::unexpected(CliError{std::move(answer.error().message),
                                        cli_server::cli_error_code(answer.error().kind)});
    return std::move(*answer);
}

// One table entry: `run` with the app's host and the request's own record
// (a default one when the request carries none); `Record` void for the
// requests without arguments.
template <class Record, class Run>
void set_recording_request(cli_server::CommandTable& table, cli_ipc::Command command, App& app,
                           Run run) {
    // The table keeps this lambda beyond the call, so `run` is copied into it, while `app` is held
    // by reference and must outlive the table.
    table.set(command,
              [&app, run](const cli_ipc::CliRequest& request,
                          const cli_server::RequestContext&) -> cli_ipc::CliOutcome {
                  AppRecordingCliHost host(app);
                  // The choice has to be made at compile time: with `Record` void there is no
                  // record to fetch and `Record{}` could not be passed to `run`.
                  if constexpr (std::is_void_v<Record>) {
                      return cli_outcome(run(host));
                  } else {
                      const Record* r = request.as<Record>();
                      return cli_outcome(run(host, r != nullptr ? *r : Record{}));
                  }
              });
}

}  // namespace

// Ties each recording request to its function. Start is entered by hand because its record is
// required; the others go through the helper, which supplies a default record or passes none.
void register_recording_requests(cli_server::CommandTable& table, App& app) {
    using cli_ipc::Command;
    table.set(Command::recording_start,
              [&app](const cli_ipc::CliRequest& request,
                     const cli_server::RequestContext&) -> cli_ipc::CliOutcome {
                  const auto* r = request.as<cli_ipc::RecordingStart>();
                  // A start without its record is refused and not begun with defaults, so a
                  // malformed request cannot set off a recording.
                  if (r == nullptr)
                      return std::unexpected(CliError{"invalid request", CliErrorCode::failure});
                  AppRecordingCliHost host(app);
                  return cli_outcome(recording::cli_recording_start(host, *r));
              });
    set_recording_request<void>(table, Command::recording_sources, app,
                                recording::cli_recording_sources);
    set_recording_request<void>(table, Command::recording_status, app,
                                recording::cli_recording_status);
    set_recording_request<void>(table, Command::recording_pause, app,
                                recording::cli_recording_pause);
    set_recording_request<void>(table, Command::recording_resume, app,
                                recording::cli_recording_resume);
    set_recording_request<void>(table, Command::recording_mark, app, recording::cli_recording_mark);
    // Stop and save take arguments but can do without them: a request that carries no record runs
    // with a default one.
    set_recording_request<cli_ipc::RecordingStop>(table, Command::recording_stop, app,
                                                  recording::cli_recording_stop);
    set_recording_request<cli_ipc::RecordSave>(table, Command::record_save, app,
                                               recording::cli_record_save);
    set_recording_request<void>(table, Command::record_discard, app, recording::cli_record_discard);
}

}  // namespace quillex::shell
