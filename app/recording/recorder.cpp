/*
 * Runs one recording at a time as a chain of FFmpeg segments: start opens the first, pause ends
 * it, resume opens the next, and stop has them joined and then saved or left pending. The
 * operations share `state_`: they mark a transition or the busy flag under its lock, do the slow
 * work without it, and write the outcome back. `settle` notices an FFmpeg that ended by itself and
 * a take left by an earlier run. Worker threads watch the limits, the disk and the recorded
 * window, and stop through the same calls as the user.
 */
#include "app/recording/recorder.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

#include "app/encoding/audio_choice.hpp"
#include "app/encoding/audio_pipes.hpp"
#include "app/encoding/audio_plan.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/encoding/recording_start.hpp"
#include "app/encoding/start_checks.hpp"
#include "app/runtime/bounded_wait.hpp"
#include "app/settings/history_time.hpp"
#include "app/settings/settings_accessors.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
#include "shared/cli_ipc/transport.hpp"
#include "shared/file_names/name_template.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/json.hpp"

namespace quillex::recording {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// 1 GiB, asked for before a start. Free space that cannot be measured does not refuse the start.
constexpr std::uint64_t kMinimumFreeBytes = 1073741824;
// One day; a longer limit is cut to this when the safeguard is armed.
constexpr std::uint32_t kMaxStopMinutes = 1440;
// 300 MiB, below which a running recording is stopped. It lies far under the minimum for a start,
// so a recording that was just allowed to begin is not stopped at its first disk check.
constexpr std::uint64_t kDiskFullBytes = 314572800;
// How often the time limit is looked at while a transition runs.
constexpr std::chrono::milliseconds kLimitTransitionWait{250};
constexpr i18n::TextId kRecoveryNotWrittenText = 187;
constexpr i18n::TextId kRecoveryNotUpdatedText = 188;
constexpr i18n::TextId kRecoveryFileText = 269;
constexpr i18n::TextId kRecoveryPathText = 265;
constexpr i18n::TextId kTimeLimitStoppedText = 126;
constexpr i18n::TextId kMarkerFailedText = 133;
constexpr i18n::TextId kOperationRunningText = 228;
constexpr i18n::TextId kSavePreviousFirstText = 229;
constexpr i18n::TextId kFinishAreaSelectionText = 230;
constexpr i18n::TextId kFinishScreenshotSelectionText = 231;
constexpr i18n::TextId kNoDisplayFoundText = 232;
constexpr i18n::TextId kTransitionRunningText = 233;
constexpr i18n::TextId kNothingToPauseText = 234;
constexpr i18n::TextId kPauseFailedText = 235;
constexpr i18n::TextId kAlreadyRunningText = 236;
constexpr i18n::TextId kNothingPausedText = 237;
constexpr i18n::TextId kNoActiveRecordingText = 238;
constexpr i18n::TextId kSaveRunningText = 242;
constexpr i18n::TextId kRecordingNotFoundText = 244;
constexpr i18n::TextId kDiscardWhileBusyText = 246;
constexpr i18n::TextId kSegmentNotFoundText = 247;

std::string text_of(const std::string& language, i18n::TextId id) {
    return std::string(i18n::native_text(language, id));
}

std::unexpected<std::string> fail(std::string_view message) {
    return std::unexpected(std::string(message));
}

// Errors are dropped on purpose: after a failed launch the segment, its log or its sidecars may
// never have been made.
void remove_segment_files(const fs::path& segment) {
    std::error_code ec;
    remove_audio_sidecars(segment);
    fs::remove(segment, ec);
    fs::remove(with_extension(segment, "log"), ec);
}

// Groups the digits as 8-4-4-4-12. The input needs all 32 characters; `substr` throws when a group
// would begin past the end.
std::string uuid_text(const std::string& hex32) {
    return fmt::format("{}-{}-{}-{}-{}", hex32.substr(0, 8), hex32.substr(8, 4),
                       hex32.substr(12, 4), hex32.substr(16, 4), hex32.substr(20, 12));
}

// The recordings folder may not exist before the first recording, so the nearest existing parent
// is measured: for /a/b/c with only /a present, that is /a. An empty result means unknown, which
// the callers treat as no reason to refuse or stop.
std::optional<std::uint64_t> statvfs_free_space(const fs::path& path) {
    fs::path probe = path;
    std::error_code ec;
    while (!probe.empty() && !platform::is_directory_no_link(probe)) {
        // The root is its own parent, so without this check the climb would never end there.
        if (probe == probe.parent_path()) break;
        probe = probe.parent_path();
    }
    struct statvfs info {};
    if (probe.empty() || ::statvfs(probe.c_str(), &info) != 0) {
        platform::diagnostic("Recording free-space check: ",
                             probe.empty() ? std::string("no existing folder on the recording path")
                                           : platform::IoError::from_errno(errno).text());
        return std::nullopt;
    }
    // `f_bavail` counts the blocks open to ordinary users, leaving out those reserved for root,
    // and is given in units of `f_frsize`, not `f_bsize`.
    return std::uint64_t(info.f_bavail) * std::uint64_t(info.f_frsize);
}

// Compares the text of the paths without touching the disk, so it also works for a planned file
// that does not exist yet. "a/./b" equals "a/b", but two links to one file differ.
bool same_path(const fs::path& a, const fs::path& b) {
    return a.lexically_normal() == b.lexically_normal();
}

// How every segment of `recording` is launched.
encoding::RecordingLaunchRequest launch_request(const ActiveRecording& recording,
                                                const RecorderServices& services) {
    encoding::RecordingLaunchRequest base;
    // Options, geometry and mute switch come from the recording and not from the settings, so a
    // segment begun after a pause matches the ones before it.
    base.options = recording.options;
    base.geometry = recording.geometry;
    base.microphone_muted = recording.microphone_mute;
    base.ffmpeg = recording.ffmpeg;
    base.screen = services.screen;
    base.pipe_folder = services.pipe_folder;
    base.language = i18n::interface_language();
    return base;
}

}  // namespace

// Keeps the code that arrives with the text: "invalid_arguments" stays that kind, and any other
// code becomes a plain failure.
StartError window_gone_error(std::string_view language) {
    settings::CodedError gone = settings::window_unavailable_text(language);
    return StartError{std::move(gone.message), gone.code == "invalid_arguments"
                                                   ? FailureKind::invalid_arguments
                                                   : FailureKind::failure};
}

// --- state ---------------------------------------------------------------

RecordingState::Guard::Guard(RecordingState& state)
    : state_(&state), lock_(state.mutex_), exceptions_(std::uncaught_exceptions()) {}

// For a caller that took the mutex in its own way, such as with a time limit. `held` must own this
// state's mutex, or the fields would be read unlocked.
RecordingState::Guard::Guard(RecordingState& state, std::unique_lock<std::mutex> held)
    : state_(&state), lock_(std::move(held)), exceptions_(std::uncaught_exceptions()) {}

// Poisons the state when an exception raised after the guard was made is unwinding through it,
// since the fields may then be half changed. The count is compared with the one at construction,
// so a guard used by a destructor during an older unwinding does not poison. A guard that was
// moved from or unlocked does nothing. The mark is set while the mutex is still held, as `lock_`
// is released only after this body.
RecordingState::Guard::~Guard() {
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) state_->poisoned_ = true;
}

// The poison mark is written under the mutex, so it is read only once the mutex is held. On an
// error the local guard gives the mutex back on return, and the caller holds nothing.
Result<RecordingState::Guard> RecordingState::lock() {
    Guard guard(*this);
    if (poisoned_) return fail(kPoisonedLock);
    return guard;
}

Result<RecordingState::Guard> RecordingState::adopt(std::unique_lock<std::mutex> held) {
    Guard guard(*this, std::move(held));
    if (poisoned_) return fail(kPoisonedLock);
    return guard;
}

// Takes the mutex directly rather than through `lock`, so a transition ends and its waiters wake
// even when the state is poisoned. The caller must not hold a guard, as the mutex cannot be taken
// twice by one thread.
void RecordingState::end_transition() {
    {
        std::lock_guard lock(mutex_);
        fields_.transition.reset();
        fields_.finishing = false;
    }
    changed_.notify_all();
}

// Waits only for a finish that `settle` began, the one place that sets `finishing`. Returning does
// not prove that it ended: the deadline may have passed, so the caller looks at the state again
// under the lock.
void RecordingState::wait_while_finishing(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return !fields_.finishing; });
}

// Waits for any operation, including a start, pause, resume or stop, and gives up at the deadline
// in the same silent way.
void RecordingState::wait_while_in_transition(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return !fields_.transition; });
}

// --- recorder --------------------------------------------------------------

Recorder::Recorder(RecorderServices services)
    : services_(std::move(services)),
      finish_(services_.finish, services_.data_folder,
              services_.clock ? *services_.clock : platform::system_clock()) {
    // These defaults come after `finish_` has been built, which is why the initializer above needs
    // a fallback of its own for the clock. From here on the four services can be called without a
    // check for empty.
    if (!services_.find_ffmpeg) services_.find_ffmpeg = [] { return encoding::find_ffmpeg(); };
    if (!services_.probe) services_.probe = encoding::ffmpeg_probe_capabilities;
    if (!services_.free_space) services_.free_space = statvfs_free_space;
    if (!services_.clock) services_.clock = &platform::system_clock();
}

Recorder::~Recorder() { quiesce(); }

// Silences announcements, wakes the sleeping watches and joins every worker, because the workers
// use `this`. It must not run on a worker, which would then join itself. Setting `quiet_` first
// also makes `settle_with` run later work in the calling thread instead of queueing it.
void Recorder::quiesce() {
    quiet_ = true;
    {
        // Set under the mutex that `worker_pause` sleeps with; otherwise a worker between its
        // check and its sleep could miss the wake and hold up the join for a whole period.
        std::lock_guard lock(safeguard_mutex_);
        shutting_down_ = true;
    }
    safeguard_wake_.notify_all();
    // A worker may still queue another as it ends.
    for (;;) {
        std::vector<std::thread> workers;
        {
            // The list is swapped out and joined without the mutex, since a worker that needs the
            // mutex to queue another would otherwise wait for the join that waits for it.
            std::lock_guard lock(workers_mutex_);
            workers.swap(workers_);
        }
        if (workers.empty()) return;
        for (auto& worker : workers)
            if (worker.joinable()) worker.join();
    }
}

fs::path Recorder::recordings_folder() const { return recordings_folder_in(services_.data_folder); }

// Call this without a guard on the state: listeners read the state, and that would block on a lock
// this thread already holds.
void Recorder::emit_changed() {
    if (quiet_) return;
    if (services_.changed) services_.changed();
}

std::optional<Recorder::OptionsSlot> Recorder::current_options() const {
    std::lock_guard lock(options_mutex_);
    return options_slot_;
}

// The slot is not cleared by a stop, so its path is compared with the running recording's; options
// left from an earlier take give nothing. The two locks are taken one after the other, not nested.
std::optional<Recorder::OptionsSlot> Recorder::active_options() {
    std::optional<fs::path> active;
    if (auto state = state_.lock(); state && (*state)->recording)
        active = (*state)->recording->final_path;
    if (!active) return std::nullopt;
    auto slot = current_options();
    if (!slot || !same_path(slot->path, *active)) return std::nullopt;
    return slot;
}

RunningSegment Recorder::make_segment(std::unique_ptr<encoding::FfmpegChild> child,
                                      const fs::path& path) const {
    // The segment counts from now, as its start is answered; what FFmpeg
    // grabbed before is cut from its file at the finish, so its video time
    // zero is now too.
    RunningSegment segment;
    // Two clocks are noted side by side. The service clock counts the elapsed time, while the
    // child's `steady_clock` instant becomes the start of the input tracks, so this must run
    // before `attach_input_tracks`.
    segment.start = services_.clock->monotonic_now();
    child->start_instant = std::chrono::steady_clock::now();
    segment.path = path;
    segment.child = std::move(child);
    return segment;
}

// Expects the new segment to be listed in `segment_files` already, so its index is the last one:
// with three files listed it is 2. The offset is the time recorded before this segment, which
// places its track on the timeline of the whole take.
void Recorder::attach_input_tracks(RunningSegment& segment,
                                   const ActiveRecording& recording) const {
    if (!recording.input_tracks || !segment.child) return;
    InputTrackSegment info;
    info.index = recording.segment_files.empty() ? 0 : recording.segment_files.size() - 1;
    info.offset_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(recording.elapsed_before).count());
    info.start = segment.child->start_instant;
    const encoding::FfmpegChild* child = segment.child.get();
    // -1 means that the length is not settled yet. Any value from 0 up is final and is answered
    // without asking the child again, so the tracks end at the length that was counted for the
    // segment.
    auto settled = std::make_shared<std::atomic<std::int64_t>>(-1);
    segment.track_length_us = settled;
    // The child outlives the hold: it releases it after its own stop. The
    // tracks end where the saved take of the segment ends.
    info.progress_us = [child, settled] {
        if (const std::int64_t kept = settled->load(); kept >= 0) return std::uint64_t(kept);
        const auto take = segment_take(std::chrono::nanoseconds::max(), child->file_micros(),
                                       segment_lead(*child));
        return std::uint64_t(
            std::chrono::duration_cast<std::chrono::microseconds>(take.recorded).count());
    };
    segment.child->pointer_recorder = recording.input_tracks(info);
}

// Starts from zero, so it gives the running time of this segment alone; time from earlier segments
// is added elsewhere.
std::chrono::nanoseconds Recorder::segment_time(const RunningSegment& segment) const {
    return recorded_time(0ns, segment.start, services_.clock->monotonic_now());
}

// --- start -----------------------------------------------------------------

std::expected<void, StartError> Recorder::start(const encoding::RecordingOptions& options,
                                                bool quick, bool use_countdown,
                                                bool restore_window) {
    // The checks go from those that change nothing to those the user can see: arguments, step
    // capture, disk space, a trial file, the busy state, and only then the window and the
    // countdown. `start_body` checks the state again, because another operation can begin while
    // the window is prepared or the countdown runs.
    const std::string lang = i18n::interface_language();
    const bool window = options.area_kind == encoding::AreaKind::window;
    if (!window && options.window_id)
        return std::unexpected(
            StartError{text_of(lang, kWindowOrAreaText), FailureKind::invalid_arguments});
    // A window recording takes its place from the window alone, so a display or region given
    // beside it is refused, and an id of 0 counts as no window chosen.
    if (window) {
        if (options.mode != "video" || options.monitor_id || options.region)
            return std::unexpected(
                StartError{text_of(lang, kWindowOrAreaText), FailureKind::invalid_arguments});
        if (!options.window_id || *options.window_id == 0)
            return std::unexpected(
                StartError{text_of(lang, kChooseWindowText), FailureKind::invalid_arguments});
    }
    if (services_.step_capture_running && services_.step_capture_running())
        return std::unexpected(
            StartError{text_of(lang, encoding::kStepCaptureRunningText), FailureKind::failure});
    const fs::path folder = recordings_folder();
    if (auto free = services_.free_space(folder); free && *free < kMinimumFreeBytes)
        return std::unexpected(StartError{text_of(lang, kDiskSpaceLowText), FailureKind::failure});
    // The folder the recording is saved in is tried now, not only when the
    // take is over: one that takes no file refuses the start by its name.
    if (services_.finish.output_folder) {
        auto out = services_.finish.output_folder();
        if (!out) return std::unexpected(StartError{out.error(), FailureKind::failure});
        // Really creating a file is the test, since it also finds a read-only mount that
        // permission bits would not show. The file is closed and unlinked at once.
        auto probe = platform::create_temp_file(*out, ".quillex-recording-");
        if (!probe)
            return std::unexpected(
                StartError{i18n::cannot_save_in(lang, out->string(), probe.error().text()),
                           FailureKind::failure});
        ::close(probe->fd);
        ::unlink(probe->path.c_str());
    }
    {
        auto state = state_.lock();
        if (!state) return std::unexpected(StartError{state.error(), FailureKind::failure});
        if ((*state)->transition || (*state)->recording || (*state)->busy)
            return std::unexpected(
                StartError{text_of(lang, kRecorderBusyText), FailureKind::failure});
    }
    // After the busy check: preparing may restore a minimized window, which
    // a refused start must not do.
    std::optional<PreparedWindow> window_target;
    // The argument checks above leave an id here exactly when a window is to be recorded.
    if (options.window_id) {
        const auto ffmpeg = services_.find_ffmpeg();
        if (!ffmpeg || !services_.probe(*ffmpeg).window_capture)
            return std::unexpected(StartError{text_of(lang, kWindowCaptureUnavailableText),
                                              FailureKind::invalid_arguments});
        if (!services_.prepare_window)
            return std::unexpected(StartError{std::string(kNotAvailable), FailureKind::failure});
        auto prepared = services_.prepare_window(*options.window_id, restore_window);
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        window_target = std::move(*prepared);
    }

    std::shared_ptr<void> claim;
    if (services_.run_countdown) {
        auto passed = services_.run_countdown(quick, use_countdown);
        if (!passed)
            return std::unexpected(StartError{std::move(passed.error()), FailureKind::failure});
        // Step capture ends a countdown early; that is its refusal, not a
        // cancel.
        if (services_.step_capture_running && services_.step_capture_running())
            return std::unexpected(
                StartError{text_of(lang, encoding::kStepCaptureRunningText), FailureKind::failure});
        // Three outcomes are nested here: an error, an empty value for a countdown that was
        // cancelled, and a claim. A cancel returns success although nothing is recorded, and it
        // skips the announcement at the end.
        if (!*passed) return {};
        claim = std::move(**passed);
    }

    auto body = start_body_claimed(options, quick, std::move(claim), window_target);
    if (body) {
        std::optional<fs::path> final_path;
        // The final path is read back from the state, where `start_body` put it. If a stop has
        // already taken the recording out again, no options are kept and no safeguard is armed for
        // it.
        if (auto state = state_.lock(); state && (*state)->recording)
            final_path = (*state)->recording->final_path;
        if (final_path) {
            {
                std::lock_guard lock(options_mutex_);
                options_slot_ = OptionsSlot{*final_path, options, quick, use_countdown};
            }
            arm_safeguard(*final_path, options.stop_after_minutes);
        }
        // A quick start leaves the stored options as they were. The stored copy loses window,
        // upload and destination, which hold for this take only. A failed write is just logged,
        // because the recording is already running.
        if (!quick) {
            encoding::RecordingOptions stored = options;
            stored.window_id.reset();
            stored.auto_upload.reset();
            stored.destination.reset();
            json::Writer out(json::Style::indented);
            encoding::write_recording_options(out, stored);
            if (auto written = platform::write_file_atomic(
                    services_.data_folder / "quick-recording.json", out.take());
                !written)
                platform::diagnostic("", written.error().text());
            if (auto written = encoding::write_recording_audio_file(
                    services_.data_folder / "recording-audio.json", state_.mutex(),
                    encoding::effective_audio_sources(options));
                !written)
                platform::diagnostic("", written.error());
        }
    }
    // Announced for a failed start too, as the start may have left a pending take or an error in
    // the state.
    emit_changed();
    // The body's error carries its own code.
    if (!body) return std::unexpected(std::move(body.error()));
    return {};
}

// Runs the start while `claim` keeps other captures out. A helper thread drops the claim after 5 s
// or as soon as the start returns, whichever comes first; a start that takes 2 s therefore holds
// it for 2 s. Without a claim no thread is made.
std::expected<void, StartError> Recorder::start_body_claimed(
    const encoding::RecordingOptions& options, bool quick, std::shared_ptr<void> claim,
    const std::optional<PreparedWindow>& window) {
    if (!claim) return start_body(options, quick, window);
    // Another capture may begin once the launch has taken 5 s, even while
    // it still waits for FFmpeg.
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    std::thread release([&] {
        std::unique_lock lock(mutex);
        // The predicate covers a start that ends before this thread gets to wait, and keeps a
        // stray wake from dropping the claim early.
        done_changed.wait_for(lock, std::chrono::seconds(5), [&] { return done; });
        claim.reset();
    });
    auto body = start_body(options, quick, window);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    done_changed.notify_all();
    // The thread works on this function's locals by reference, so it has to end before they go.
    release.join();
    return body;
}

// Goes through settling, marking the transition, planning, writing the recovery files, launching
// FFmpeg and handing the result to the state. It can fail at each step: `EndTransition` then
// clears the mark, and from the manifest on `StartFilesGuard` looks after the files.
std::expected<void, StartError> Recorder::start_body(const encoding::RecordingOptions& options,
                                                     bool quick,
                                                     const std::optional<PreparedWindow>& window) {
    const std::string lang = i18n::interface_language();
    const auto error = [](std::string message) {
        return std::unexpected(StartError{std::move(message), FailureKind::failure});
    };
    // A take that ended by itself, or was left by an earlier run, is finished first. It then shows
    // up as `pending_path` below and refuses this start until it has been saved or discarded.
    if (auto settled = settle(true); !settled) return error(settled.error());
    const bool selection_open =
        services_.capture_selection_open && services_.capture_selection_open();
    {
        // The checks and the `starting` mark share one lock, so of two starts arriving together
        // only one gets through.
        auto state = state_.lock();
        if (!state) return error(state.error());
        if ((*state)->transition || (*state)->recording || (*state)->busy)
            return error(i18n::interface_text(kOperationRunningText));
        if ((*state)->pending_path) return error(i18n::interface_text(kSavePreviousFirstText));
        if (services_.region_picker_open && services_.region_picker_open())
            return error(i18n::interface_text(kFinishAreaSelectionText));
        if (selection_open) return error(i18n::interface_text(kFinishScreenshotSelectionText));
        if (services_.step_capture_running && services_.step_capture_running())
            return error(text_of(lang, encoding::kStepCaptureRunningText));
        (*state)->transition = RecordingTransition::starting;
    }
    emit_changed();
    // Declared ahead of every guard on the state that lives to the end of the function. Locals are
    // destroyed in reverse order, so such a guard has given the mutex back before `end_transition`
    // asks for it.
    struct EndTransition {
        RecordingState& state;
        ~EndTransition() { state.end_transition(); }
    } end{state_};

    const auto ffmpeg = services_.find_ffmpeg();
    const encoding::FfmpegCapabilities caps =
        ffmpeg ? services_.probe(*ffmpeg) : encoding::capabilities_without_ffmpeg();
    const bool video = options.mode == "video";
    // A window is recorded as its rectangle of the display, through
    // x11grab: without it a window recording is refused with the text that
    // names what is missing.
    if (options.area_kind == encoding::AreaKind::window && !caps.window_capture)
        return error(text_of(lang, kWindowCaptureUnavailableText));
    if (options.area_kind == encoding::AreaKind::window && !window)
        return std::unexpected(window_gone_error(lang));
    if (video && options.video_settings.codec == encoding::VideoCodec::hevc && !caps.hevc_encoder)
        return error(text_of(lang, encoding::kHevcUnavailableText));

    encoding::CaptureGeometry geometry;
    std::optional<RecordingArea> area;
    std::optional<std::pair<double, double>> anchor;
    if (video && window) {
        // The rectangle the window covers as the recording starts; a window
        // moved later is not followed.
        geometry = window->geometry;
        // The centre of the window, later used to place the card of the saved or waiting take.
        // Dividing by 2.0 keeps the half pixel of an odd size.
        anchor = std::pair{geometry.x + geometry.width / 2.0, geometry.y + geometry.height / 2.0};
    } else if (video) {
        if (!services_.monitors) return error(i18n::interface_text(kNoDisplayFoundText));
        auto monitors = services_.monitors();
        if (!monitors) return error(monitors.error());
        const platform::Monitor* chosen = nullptr;
        for (const auto& m : *monitors) {
            // With an id only that display will do; without one the primary display is taken.
            if (options.monitor_id ? m.id == *options.monitor_id : m.primary) {
                chosen = &m;
                break;
            }
        }
        // When no display is marked as primary, the first one stands in. A display asked for by id
        // is not replaced, so one that was unplugged ends in the error below.
        if (!chosen && !options.monitor_id && !monitors->empty()) chosen = &monitors->front();
        if (!chosen) return error(i18n::interface_text(kNoDisplayFoundText));
        // For a display at 1920,0 of 1920 x 1080 the anchor is 2880,540.
        anchor = std::pair{chosen->x + chosen->width / 2.0, chosen->y + chosen->height / 2.0};
        if (options.region) {
            // A region is given in interface units and is turned into pixels of the chosen
            // display; without a scale service one unit is one pixel.
            const double scale = services_.ui_scale ? services_.ui_scale() : 1.0;
            auto rect = encoding::region_to_pixels(
                *options.region, {chosen->x, chosen->y, chosen->width, chosen->height}, scale);
            if (!rect) return error(rect.error());
            geometry = *rect;
        } else {
            // Clearing the lowest bit makes both sides even: a display 1367 pixels wide is
            // recorded 1366 wide, leaving out the last column.
            geometry = {true, chosen->x, chosen->y, chosen->width & ~1u, chosen->height & ~1u};
        }
        area = RecordingArea{chosen->id, chosen->width,  chosen->height, geometry.x,
                             geometry.y, geometry.width, geometry.height};
    }
    // Refuses what has no area to record. A side of 1 pixel became 0 by the rounding above and
    // ends here too; an audio recording has no geometry and passes.
    if (video && (!geometry.present || geometry.width < 2 || geometry.height < 2))
        return error(i18n::interface_text(encoding::kNoDisplayToRecordText));
    auto plan = encoding::plan_recording_attempts(options, geometry, caps, lang);
    if (!plan) return error(plan.error());
    // The first command line is built once before any window or file is
    // made, so that its error leaves nothing behind.
    if (!plan->empty()) {
        encoding::RecordingLaunchRequest dry;
        dry.options = options;
        dry.geometry = geometry;
        dry.screen = services_.screen;
        dry.pipe_folder = services_.pipe_folder;
        if (auto checked = encoding::check_recording_args(dry, plan->front()); !checked)
            return error(checked.error());
    }
    // The bubble is up before the first frame, so the video shows it from
    // the start; window recordings have none.
    if (video && geometry.present && options.area_kind != encoding::AreaKind::window &&
        services_.open_camera)
        if (auto bubble = services_.open_camera(options, geometry); !bubble)
            return error(bubble.error());

    const fs::path folder = recordings_folder();
    if (auto made = platform::create_folders(folder, 0700); !made)
        return error(made.error().text());
    const std::string stem = file_names::timestamp_file_stem(services_.clock->local_now(), false);
    const fs::path final_path = folder / (stem + (video ? ".mp4" : ".wav"));
    // `final_path` is only the name planned for the joined take. FFmpeg writes to numbered segment
    // files, beginning with 0, and each has a log of the same stem.
    const fs::path first = folder / segment_file_name(final_path, 0);
    const fs::path log = with_extension(first, "log");

    ActiveRecording recording;
    // The tracks are planned once: a setting changed during a pause does
    // not change what the later segments record.
    if (services_.plan_input_tracks) {
        InputTrackRecording tracks{folder, final_path, std::nullopt, options.editable_cursor,
                                   video && options.record_shortcuts};
        if (video && geometry.present) tracks.area = geometry;
        recording.input_tracks = services_.plan_input_tracks(tracks);
    }
    recording.final_path = final_path;
    recording.segment_files = {first};
    recording.destination = options.destination;
    recording.area = area;
    recording.monitor_anchor = anchor;
    recording.options = options;
    recording.geometry = geometry;
    recording.ffmpeg = ffmpeg;
    // The shared pointer is also the identity of this recording. The window watch and `stop`
    // compare pointers, so a second recording of the same window is not mistaken for this one.
    if (window) recording.window_target = std::make_shared<WindowTarget>(window->target);
    // One switch for every segment: a mute holds across a pause.
    if (auto audio = encoding::recording_audio_plan(options))
        recording.microphone_mute = audio->microphone_muted;
    // The manifest, and after it the pending file, are on disk before FFmpeg starts. If the
    // program dies at any moment after that, the next run can still find the segments.
    if (auto written = record_session_manifest(folder, final_path, recording.segment_files);
        !written)
        return error(written.error());
    // Until the start succeeds, a failure removes what it planned unless
    // FFmpeg already wrote media into the first segment.
    struct StartFilesGuard {
        fs::path folder, segment;
        bool armed = true;
        ~StartFilesGuard() {
            // Runs after the `RunningSegment` declared further down has been destroyed, so FFmpeg
            // has been stopped by the time the file is examined. A segment with media in it stays,
            // because it may be all that is left of the take.
            if (!armed || is_recording_media_file(segment)) return;
            std::lock_guard lock(session_manifest_lock());
            if (auto removed = discard_recording_files(folder, segment); !removed)
                platform::diagnostic("Recording: ", removed.error());
        }
    } guard{folder, first};

    auto first_name = validate_recording_file_name(first);
    if (!first_name) return error(first_name.error());
    if (auto written = write_pending_file(folder, *first_name); !written)
        return error(i18n::native_message(i18n::interface_language(), kRecoveryNotWrittenText,
                                          {{"{error}", written.error()}}));
    std::shared_ptr<void> capture_hold;
    // Window recordings skip this step; only a display or region has pins and cards cleared from
    // it. The hold is taken just before the launch, so they are gone for as short a time as
    // possible.
    if (video && !window && services_.prepare_for_capture) {
        auto hold = services_.prepare_for_capture();
        if (!hold) return error(hold.error());
        capture_hold = std::move(*hold);
    }

    auto started =
        encoding::start_recording_segment(launch_request(recording, services_), *plan, first, log);
    if (!started) {
        auto state = state_.lock();
        if (!state) return error(state.error());
        // The refusal goes to whoever asked; only a take that left media
        // behind carries it in the state, where every window shows it, and
        // says where that take waits.
        std::string message = started.error();
        // Becomes the pending recording, just as a failed pause or an unexpected end would leave
        // it, so the user can save or discard it.
        if (is_recording_media_file(first)) {
            message += " " + i18n::native_message(i18n::interface_language(), kRecoveryPathText,
                                                  {{"{path}", first.string()}});
            (*state)->pending_path = first;
            (*state)->keep_source_files = false;
            (*state)->error = message;
        }
        return error(message);
    }
    // The plan may hold several attempts. The one that worked is remembered, and `resume` launches
    // with it alone, so all segments of a take are made the same way.
    recording.attempt = started->attempt;
    RunningSegment segment = make_segment(std::move(started->child), first);
    // The segment owns the hold, so pins and cards come back when the segment goes, at a pause as
    // well as at a stop.
    segment.capture_hold = std::move(capture_hold);
    attach_input_tracks(segment, recording);

    auto state = state_.lock();
    if (!state) return error(state.error());
    // Disarmed only once the state's lock is held. Until then a failure still destroys the segment
    // and leaves the decision about its files to the guard.
    guard.armed = false;
    // Takes `workers_mutex_` while the state's lock is held, so no code may take these two in the
    // opposite order.
    if (recording.window_target) spawn_window_watch(recording.window_target);
    (*state)->recording = std::move(recording);
    (*state)->segment = std::move(segment);
    (*state)->quick_recording = quick;
    (*state)->error.reset();
    return {};
}

// --- pause and resume --------------------------------------------------------

Result<void> Recorder::pause() {
    // A refusal changes nothing, yet is announced like every outcome.
    const auto refuse = [this](std::string message) -> Result<void> {
        emit_changed();
        return std::unexpected(std::move(message));
    };
    // Works in two locked steps. The first takes the segment out and marks the transition; FFmpeg
    // is then stopped without the lock, and the second adds the recorded time. The recording
    // itself stays in the state, so `status` can still show it.
    std::optional<RunningSegment> segment;
    // Announced once the state's lock is given back: the announcement
    // reads the state.
    std::optional<std::string> refused;
    {
        auto state = state_.lock();
        if (!state)
            refused = state.error();
        else if ((*state)->transition)
            refused = i18n::interface_text(kTransitionRunningText);
        else if (!(*state)->segment)
            refused = i18n::interface_text(kNothingToPauseText);
        if (refused) {
            if (state) state->unlock();
            return refuse(std::move(*refused));
        }
        segment = std::move((*state)->segment);
        (*state)->segment.reset();
        (*state)->transition = RecordingTransition::pausing;
    }
    // Measured before the stop is asked for, since waiting for FFmpeg to end takes time that does
    // not belong to the take.
    const auto wall = segment_time(*segment);
    emit_changed();
    const auto stopped = encoding::ffmpeg_stop_gracefully(*segment->child, services_.stop_limit);
    // Read after the stop, when the file no longer grows. The result has the time to count and the
    // part to cut from the head of the file.
    const SegmentTake take =
        segment_take(wall, segment->child->file_micros(), segment_lead(*segment->child));
    // Fixes the length of the input tracks before the segment is destroyed; until then they ask
    // the child for its progress.
    segment->settle_tracks(take.recorded);
    const fs::path path = segment->path;
    segment.reset();  // releases FFmpeg's reader and the audio threads

    Result<void> result;
    std::optional<ActiveRecording> ended;
    {
        auto state = state_.lock();
        if (!state) {
            // Still works on a poisoned state, so nobody is left waiting for this pause to end.
            state_.end_transition();
            return std::unexpected(state.error());
        }
        // The time and the head trim are entered before the file is judged, so a recovery below
        // has them as well. Trims are added in the order of the segments, one for each that ended.
        if ((*state)->recording) {
            (*state)->recording->elapsed_before += take.recorded;
            (*state)->recording->head_trims.push_back(take.head);
        }
        // All three must hold: the stop did not fail, FFmpeg returned 0 and the file holds media.
        // Otherwise the whole recording ends here, since a later segment could not simply be
        // joined to this one.
        const bool clean = stopped && *stopped == 0 && is_recording_media_file(path);
        if (!clean) {
            ended = std::move((*state)->recording);
            (*state)->recording.reset();
        }
    }
    if (ended) {
        Outcome outcome;
        // What was recorded so far is rescued into the pending recording. The transition is still
        // marked, so no start or discard can get in between this and the update of the state
        // below.
        auto recovered = finish_.recover(*ended, outcome);
        std::string message = i18n::interface_message(
            kPauseFailedText,
            {{"{status}", stop_status_text(stopped)},
             {"{path}", outcome.pending_path ? outcome.pending_path->string() : path.string()}});
        if (!recovered) message += " " + recovered.error();
        if (auto state = state_.lock()) {
            (*state)->pending_path = outcome.pending_path;
            (*state)->keep_source_files = outcome.keep_source_files;
            (*state)->error = message;
        }
        result = std::unexpected(message);
    }
    state_.end_transition();
    emit_changed();
    return result;
}

Result<void> Recorder::resume() {
    const auto refuse = [this](std::string message) -> Result<void> {
        emit_changed();
        return std::unexpected(std::move(message));
    };
    std::optional<ActiveRecording> recording;
    std::optional<std::string> refused;
    {
        auto state = state_.lock();
        if (!state)
            refused = state.error();
        else if ((*state)->transition)
            refused = i18n::interface_text(kTransitionRunningText);
        else if ((*state)->segment)
            refused = i18n::interface_text(kAlreadyRunningText);
        else if (!(*state)->recording)
            refused = i18n::interface_text(kNothingPausedText);
        if (refused) {
            if (state) state->unlock();
            return refuse(std::move(*refused));
        }
        // Unlike a pause, this takes the whole recording out, because its list of segments is
        // about to change. Until it is put back, others see no recording but a `resuming`
        // transition, so code that finds none must check the transition before it concludes that
        // the recording is over.
        recording = std::move((*state)->recording);
        (*state)->recording.reset();
        (*state)->transition = RecordingTransition::resuming;
    }
    emit_changed();
    const fs::path folder = recordings_folder();
    // Numbers start at 0, so the count of listed files is the next free number: with segments 0
    // and 1 listed, the new one is 2.
    const fs::path path = recording->final_path.parent_path() /
                          segment_file_name(recording->final_path, recording->segment_files.size());
    std::optional<RunningSegment> segment;
    std::string message;
    // Pins and cards came back for the pause; a display or region segment
    // takes them off the screen again before it records.
    std::shared_ptr<void> capture_hold;
    if (recording->monitor_anchor && !recording->window_target && services_.prepare_for_capture) {
        if (auto hold = services_.prepare_for_capture())
            capture_hold = std::move(*hold);
        else
            message = hold.error();
    }
    // A failure so far listed nothing: the recording stays paused as it was.
    Result<void> listed = std::unexpected(message);
    if (message.empty()) {
        // Listed on disk before FFmpeg starts, for the same reason as at the start. If the list
        // cannot be written, the entry is taken back and nothing is launched.
        recording->segment_files.push_back(path);
        listed = record_session_manifest(folder, recording->final_path, recording->segment_files);
        if (!listed) {
            recording->segment_files.pop_back();
            message = listed.error();
        }
    }
    if (listed) {
        auto started = encoding::start_recording_segment(launch_request(*recording, services_),
                                                         {recording->attempt}, path,
                                                         with_extension(path, "log"));
        if (started) {
            segment = make_segment(std::move(started->child), path);
            segment->capture_hold = std::move(capture_hold);
            attach_input_tracks(*segment, *recording);
        } else {
            message = started.error();
            // The failed segment leaves the list and the manifest is written again, so that a
            // later join does not look for a file that was never recorded.
            if (!recording->segment_files.empty() && recording->segment_files.back() == path)
                recording->segment_files.pop_back();
            auto rewritten =
                record_session_manifest(folder, recording->final_path, recording->segment_files);
            // Only a segment without media is removed; one that FFmpeg managed to write into stays
            // on disk.
            if (!is_recording_media_file(path)) remove_segment_files(path);
            if (!rewritten)
                message =
                    i18n::native_message(i18n::interface_language(), kRecoveryNotUpdatedText,
                                         {{"{message}", message}, {"{error}", rewritten.error()}});
        }
    }
    {
        auto state = state_.lock();
        // The recording goes back in either case. Without a segment it counts as paused, so after
        // a failure the user can try to resume again.
        if (state) {
            (*state)->recording = std::move(recording);
            if (segment) {
                (*state)->segment = std::move(segment);
                (*state)->error.reset();
            } else {
                (*state)->error = message;
            }
        }
    }
    state_.end_transition();
    emit_changed();
    // An empty `message` is the sign of success in this function, so each failure above has to set
    // it.
    if (!message.empty()) return std::unexpected(message);
    return {};
}

// --- markers -----------------------------------------------------------------

std::optional<Recorder::CapturePlace> Recorder::capture_place() {
    // A capture waits on a recording operation only for a moment; past it,
    // the capture goes on as one without a still.
    auto held = runtime::try_lock_briefly(state_.mutex());
    if (!held.owns_lock()) return std::nullopt;
    // The adopted lock passes the same poison check as any other. A paused recording has no
    // segment and so gives no place.
    auto state = state_.adopt(std::move(held));
    if (!state || !(*state)->recording || !(*state)->segment || (*state)->transition ||
        (*state)->finishing)
        return std::nullopt;
    auto session = validate_recording_file_name((*state)->recording->final_path);
    if (!session) return std::nullopt;
    // Time from earlier segments plus the running one: 12 s before the last pause and 3.5 s since
    // give 15500 ms. Paused time is not counted.
    const auto total = recorded_time((*state)->recording->elapsed_before, (*state)->segment->start,
                                     services_.clock->monotonic_now());
    return CapturePlace{*session,
                        static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(total).count())};
}

// With no running microphone recording nothing changes, and the call still succeeds and announces.
Result<void> Recorder::toggle_microphone() {
    {
        auto state = state_.lock();
        if (!state) return std::unexpected(state.error());
        const auto& f = **state;
        if (!f.transition && f.recording && f.segment && f.recording->microphone_mute) {
            std::atomic<bool>& muted = *f.recording->microphone_mute;
            // The state's lock keeps two toggles from reading the same old value and cancelling
            // out. The flag is atomic all the same, because the audio threads read it without that
            // lock.
            muted.exchange(!muted.load());
        }
    }
    emit_changed();
    return {};
}

// Adds a point to the timeline in session.json and returns its place in milliseconds of recorded
// time. The state stays locked to the end, so the recording cannot be paused or stopped while the
// marker is written.
std::expected<std::uint64_t, capture::MarkerError> Recorder::mark() {
    using capture::MarkerFailure;
    const auto failed = [](std::string message) {
        return std::unexpected(capture::MarkerError{MarkerFailure::failed, std::move(message)});
    };
    const capture::MarkerError unavailable{
        MarkerFailure::no_recording, text_of(i18n::interface_language(), kNoMarkerTargetText)};
    auto state = state_.lock();
    if (!state) return failed(state.error());
    if (!(*state)->recording || !(*state)->segment || (*state)->transition)
        return std::unexpected(unavailable);
    auto session = validate_recording_file_name((*state)->recording->final_path);
    if (!session) return std::unexpected(unavailable);
    // Asks without waiting whether FFmpeg is still there. It may have ended without `settle`
    // having noticed, and a marker would then lie past the end of the take. `timed_out` is the
    // answer that means it is running.
    if (auto exit = (*state)->segment->child->process().wait_for(0ms);
        exit && exit->kind != platform::ChildExit::Kind::timed_out)
        return std::unexpected(unavailable);
    const auto total = recorded_time((*state)->recording->elapsed_before, (*state)->segment->start,
                                     services_.clock->monotonic_now());
    const auto millis = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(total).count());

    const fs::path folder = recordings_folder();
    // Reading, changing and writing session.json must be one step, or a change made by another
    // writer in between would be lost. This lock is taken after the state's, and that order has to
    // stay the same everywhere.
    std::lock_guard manifest_lock(session_manifest_lock());
    const std::string could_not = text_of(i18n::interface_language(), kMarkerFailedText);
    // Files above 64 MiB are not read.
    auto text = platform::read_file(folder / "session.json", 64u << 20);
    if (!text) return failed(could_not + " " + text.error().text());
    auto manifest = deserialize_session_manifest(*text);
    if (!manifest) return failed(could_not + " " + manifest.error());
    // The manifest on disk may belong to another take, so its session is compared with the name of
    // the running recording before a point is added.
    if (!manifest->timeline || manifest->timeline->session != *session)
        return failed("recording_marker_unavailable");
    recording_timeline::Point point;
    point.id = uuid_text(encoding::random_pipe_token());
    point.millis = millis;
    recording_timeline::timeline_upsert_point(*manifest->timeline, std::move(point));
    if (auto written = write_session_manifest(folder, *manifest); !written)
        return failed(could_not + " " + written.error());
    return millis;
}

// --- stop ----------------------------------------------------------------------

Result<StopOutcome> Recorder::stop(std::shared_ptr<WindowTarget> expected_window,
                                   bool announce_quick_save, Destination default_destination) {
    // Takes recording and segment out of the state in one step, finishes them without the lock,
    // then writes the outcome back. A paused recording comes without a segment and is finished
    // from the files it already has.
    std::optional<ActiveRecording> recording;
    std::optional<RunningSegment> segment;
    bool quick = false;
    Destination destination = default_destination;
    {
        auto state = state_.lock();
        if (!state) {
            emit_changed();
            return std::unexpected(state.error());
        }
        const auto refuse = [&](std::string_view message) {
            // Gives the lock back before announcing, since the announcement leads to reads of the
            // state.
            state->unlock();
            emit_changed();
            return std::unexpected(std::string(message));
        };
        if ((*state)->transition) return refuse(i18n::interface_text(kTransitionRunningText));
        // The window watch passes the target it was started for. If that recording was stopped and
        // a new one begun meanwhile, the pointers differ and the new one goes on.
        if (expected_window &&
            (!(*state)->recording || (*state)->recording->window_target != expected_window))
            return refuse(i18n::interface_text(kNoActiveRecordingText));
        if (!(*state)->recording) return refuse(i18n::interface_text(kNoActiveRecordingText));
        recording = std::move((*state)->recording);
        (*state)->recording.reset();
        // A destination chosen for this recording wins over the caller's default.
        if (recording->destination) destination = *recording->destination;
        segment = std::move((*state)->segment);
        (*state)->segment.reset();
        // Noted before the announcement and the stop of FFmpeg, both of which take time after the
        // user asked for the end.
        if (segment) segment->end_asked = services_.clock->monotonic_now();
        quick = (*state)->quick_recording;
        (*state)->transition = RecordingTransition::stopping;
    }
    emit_changed();

    // Path and anchor are copied now, as the recording is moved away in the call below.
    const fs::path final_path = recording->final_path;
    const RecorderServices::CardAnchor anchor = recording->monitor_anchor;
    Outcome outcome;
    std::string result;
    auto finished = finish_stopped(std::move(*recording), std::move(segment), destination, quick,
                                   announce_quick_save, outcome, result);
    // Written for failures as well: a take that could be joined but not saved then stays pending,
    // and its error is shown.
    if (auto state = state_.lock()) {
        (*state)->pending_path = outcome.pending_path;
        (*state)->error = outcome.error;
        (*state)->keep_source_files = outcome.keep_source_files;
    }
    // The waiting take's card comes once the state holds it, so its actions
    // find it.
    if (finished && destination == Destination::ask && outcome.pending_path &&
        services_.present_pending)
        services_.present_pending(*outcome.pending_path, anchor);
    // A saved file goes to its automatic upload; one still waiting for its
    // save dialog does not, and that is said.
    if (auto slot = current_options();
        slot && same_path(slot->path, final_path) && slot->options.auto_upload && finished) {
        if (outcome.pending_path) {
            std::lock_guard lock(deferred_mutex_);
            // Remembered under the pending path until that take is saved or discarded. There is
            // room for one request, so a new one replaces the old.
            deferred_upload_.emplace(*outcome.pending_path, *slot->options.auto_upload);
        } else if (services_.auto_upload) {
            services_.auto_upload(fs::path(result), *slot->options.auto_upload,
                                  destination == Destination::clipboard);
        } else {
            platform::diagnostic("Recording upload failed: ", std::string(kNotAvailable));
        }
    }
    // Cleared last, so whoever waits for the transition, as `stop_for_exit` does, also waits for
    // joining, saving and handing over the upload.
    state_.end_transition();
    emit_changed();
    if (!finished) return std::unexpected(finished.error());
    return StopOutcome{result, destination};
}

Result<StopOutcome> Recorder::stop_and_present(std::shared_ptr<WindowTarget> expected_window,
                                               Destination default_destination) {
    auto stopped = stop(std::move(expected_window), true, default_destination);
    // Only a take that waits for a decision opens the setup; one that was saved or copied needs no
    // further question.
    if (stopped && stopped->destination == Destination::ask && services_.open_pending_setup)
        services_.open_pending_setup();
    return stopped;
}

// Joins the segments and, unless the user is to be asked, saves the result at once. `outcome` is
// what the state will hold and `result` the path for the caller: for `ask` that is the joined file
// still waiting, otherwise the saved one.
Result<void> Recorder::finish_stopped(ActiveRecording recording,
                                      std::optional<RunningSegment> segment,
                                      Destination destination, bool quick, bool announce,
                                      Outcome& outcome, std::string& result) {
    const auto failed = [&](std::string message) -> Result<void> {
        outcome.error = message;
        return std::unexpected(std::move(message));
    };
    const RecorderServices::CardAnchor anchor = recording.monitor_anchor;
    auto completed =
        finish_.complete(std::move(recording), std::move(segment), services_.stop_limit, outcome);
    if (!completed) return std::unexpected(completed.error());
    const fs::path& joined = *completed;
    if (destination == Destination::ask) {
        result = joined.string();
        return {};
    }
    auto saved = finish_.save(joined, false, destination);
    // On a failed save `outcome.pending_path` is left as it is, so the joined take is still
    // offered and can be saved another way.
    if (!saved) return failed(saved.error());
    outcome.pending_path.reset();
    if (services_.present_saved) services_.present_saved(saved->output, anchor);
    // The file is saved and its card already shown, yet the warning is returned as an error. The
    // caller then neither uploads the file nor tells of a quick save.
    if (saved->warning) {
        outcome.error = saved->warning;
        return std::unexpected(*saved->warning);
    }
    if (quick && announce && services_.quick_saved) services_.quick_saved(saved->output);
    result = saved->output;
    return {};
}

// --- save and discard ----------------------------------------------------------------

Result<void> Recorder::join_waiting_parts(const fs::path& pending) {
    // Looked up at this moment, because FFmpeg may have been missing when the parts were found and
    // be there now.
    const auto ffmpeg = services_.find_ffmpeg();
    if (!ffmpeg) return fail(text_of(i18n::interface_language(), kJoinNeedsFfmpegText));
    return finish_.join_parts(*ffmpeg, pending);
}

// `expected` names the take the caller is looking at; if another one is waiting by now, the call
// is refused instead of saving the wrong file. An empty value accepts whichever take is pending.
Result<std::optional<std::string>> Recorder::save_pending(const std::optional<fs::path>& expected,
                                                          Destination target) {
    std::optional<PendingClaim> claim;
    {
        auto state = state_.lock();
        if (!state) return std::unexpected(state.error());
        if ((*state)->busy) return fail(i18n::interface_text(kSaveRunningText));
        if (!(*state)->pending_path) return fail(i18n::interface_text(kNothingToSaveText));
        if (expected && *expected != *(*state)->pending_path)
            return fail(i18n::interface_text(kRecordingNotFoundText));
        (*state)->busy = true;
        const fs::path pending = *(*state)->pending_path;
        // Made under the same lock that set `busy`, so path and flags belong together. `claim`
        // lives outside this block, because its destructor locks the state.
        claim.emplace(PendingClaim(*this, pending, (*state)->keep_source_files,
                                   (*state)->unjoined == pending));
    }
    return save_claimed(std::move(*claim), target);
}

Result<std::optional<std::string>> Recorder::save_claimed(PendingClaim claim, Destination target) {
    // Done before anything can return. From here each path clears the mark itself, and the
    // destructor would otherwise clear it a second time, perhaps after another operation had set
    // it.
    claim.recorder_ = nullptr;  // the save clears the busy mark itself
    const fs::path& pending = claim.path_;
    const bool keep = claim.keep_;
    std::optional<std::string> saved;
    std::optional<std::string> warning;
    std::optional<std::string> error;
    if (claim.unjoined_) {
        // Nothing is saved, moved or asked for until the parts are one file.
        if (auto joined = join_waiting_parts(pending); !joined) {
            // Path and `unjoined` stay as they are, so the next save tries the join again.
            if (auto state = state_.lock()) (*state)->busy = false;
            return std::unexpected(joined.error());
        }
        if (auto state = state_.lock()) {
            // Checked by path, so the mark of a different take would not be removed.
            if ((*state)->unjoined == pending) (*state)->unjoined.reset();
            (*state)->error.reset();
        }
        emit_changed();
    }
    if (target == Destination::ask) {
        if (auto done = finish_.save_as(pending, keep, services_.ask_save_path)) {
            // An empty answer sets neither `saved` nor `error`: the take stays pending, and the
            // caller gets an empty value instead of a failure.
            if (*done) saved = (*done)->string();
        } else {
            error = done.error();
        }
    } else {
        if (auto done = finish_.save(pending, keep, target)) {
            saved = done->output;
            warning = done->warning;
        } else {
            error = done.error();
        }
    }
    {
        auto state = state_.lock();
        if (state) {
            (*state)->busy = false;
            // The pending take is let go only after a real save. A warning counts as one, so it
            // takes the place of the old error while the path is cleared.
            if (saved) {
                (*state)->pending_path.reset();
                (*state)->error = warning;
                (*state)->keep_source_files = false;
            }
        }
    }
    if (saved) {
        if (services_.forget_pending) services_.forget_pending(pending);
        emit_changed();
        // A save that only warned (the clipboard refused the file) is not
        // uploaded: its request is dropped with it.
        take_deferred_upload(pending, warning ? std::nullopt : saved, target);
    }
    // An error means nothing was saved, a warning that the file was saved with a complaint. Both
    // reach the caller as a failure, so the state has to be read to tell them apart.
    if (error) return std::unexpected(*error);
    if (warning) return std::unexpected(*warning);
    return saved;
}

// Ends the upload request kept for `pending` and starts the upload only when `saved` names a file.
// Callers pass an empty `saved` to drop the request, as after a discard. A request for another
// path is not touched.
void Recorder::take_deferred_upload(const fs::path& pending,
                                    const std::optional<std::string>& saved, Destination target) {
    std::optional<encoding::AutoUpload> choice;
    {
        std::lock_guard lock(deferred_mutex_);
        if (!deferred_upload_ || deferred_upload_->first != pending) return;
        choice = std::move(deferred_upload_->second);
        // Removed before the upload is called and outside its reach, so the same request cannot be
        // taken twice.
        deferred_upload_.reset();
    }
    if (!saved) return;
    if (services_.auto_upload)
        services_.auto_upload(fs::path(*saved), *choice, target == Destination::clipboard);
    else
        platform::diagnostic("Recording upload failed: ", std::string(kNotAvailable));
}

bool Recorder::auto_upload_deferred(const fs::path& pending) const {
    std::lock_guard lock(deferred_mutex_);
    return deferred_upload_ && deferred_upload_->first == pending;
}

Result<void> Recorder::discard(const std::optional<fs::path>& expected) {
    // Settling first turns a recording whose FFmpeg has died into the pending take, which can then
    // be discarded instead of being refused as still running.
    if (auto settled = settle(true); !settled) return settled;
    std::optional<fs::path> pending;
    {
        auto state = state_.lock();
        if (!state) return std::unexpected(state.error());
        if ((*state)->recording || (*state)->transition || (*state)->busy)
            return fail(i18n::interface_text(kDiscardWhileBusyText));
        if (expected && (!(*state)->pending_path || *expected != *(*state)->pending_path))
            return fail(i18n::interface_text(kRecordingNotFoundText));
        (*state)->busy = true;
        // May be empty when the caller expected no particular take; the discard then still runs,
        // without a path.
        pending = (*state)->pending_path;
    }
    return discard_taken(pending);
}

// The caller must have set `busy`; it is cleared here on both outcomes. After a failure the take
// stays pending and can be tried again. The change is not announced here, as `discard_claimed`
// does that itself.
Result<void> Recorder::discard_taken(const std::optional<fs::path>& pending) {
    Result<void> removed = finish_.discard(pending);
    if (removed && pending) {
        take_deferred_upload(*pending, std::nullopt, Destination::ask);
        if (services_.forget_pending) services_.forget_pending(*pending);
    }
    if (auto state = state_.lock()) {
        (*state)->busy = false;
        if (removed) {
            (*state)->pending_path.reset();
            (*state)->error.reset();
            (*state)->keep_source_files = false;
        }
    }
    return removed;
}

Recorder::PendingClaim::PendingClaim(Recorder& recorder, fs::path path, bool keep, bool unjoined)
    : recorder_(&recorder), path_(std::move(path)), keep_(keep), unjoined_(unjoined) {}

// Emptying the source leaves one owner of the busy mark. Without it the temporaries in
// `save_pending` and `claim_pending`, which die while the state is locked, would try to lock it
// again and hang.
Recorder::PendingClaim::PendingClaim(PendingClaim&& other) noexcept
    : recorder_(std::exchange(other.recorder_, nullptr)),
      path_(std::move(other.path_)),
      keep_(other.keep_),
      unjoined_(other.unjoined_) {}

// A claim that is dropped unused gives the mark back, so an abandoned question does not block
// later saves. It must not be destroyed under a guard on the state.
Recorder::PendingClaim::~PendingClaim() {
    if (!recorder_) return;
    if (auto state = recorder_->state_.lock()) (*state)->busy = false;
}

// Reserves the pending take for a caller that decides later between saving and discarding. While
// the claim lives, `busy` refuses other saves, discards and starts. With nothing pending the
// answer is `nothing_pending`, even while a recording runs.
std::expected<Recorder::PendingClaim, Recorder::ClaimRefused> Recorder::claim_pending() {
    using Why = ClaimRefused::Why;
    if (auto settled = settle(true); !settled)
        return std::unexpected(ClaimRefused{Why::failed, std::move(settled.error())});
    auto state = state_.lock();
    if (!state) return std::unexpected(ClaimRefused{Why::failed, std::move(state.error())});
    if (!(*state)->pending_path) return std::unexpected(ClaimRefused{Why::nothing_pending, {}});
    if ((*state)->recording || (*state)->transition || (*state)->busy)
        return std::unexpected(ClaimRefused{Why::in_progress, {}});
    (*state)->busy = true;
    const fs::path pending = *(*state)->pending_path;
    return PendingClaim(*this, pending, (*state)->keep_source_files, (*state)->unjoined == pending);
}

Result<void> Recorder::discard_claimed(PendingClaim claim) {
    // `discard_taken` clears the mark, so the claim must not do it again on its way out.
    claim.recorder_ = nullptr;
    Result<void> removed = discard_taken(claim.path_);
    if (removed) emit_changed();
    return removed;
}

// --- status and settling -----------------------------------------------------------------

Result<void> Recorder::settle(bool wait) {
    // Gives a finish that runs on a worker up to 30 s. If it is still going then, the transition
    // check below returns without touching it.
    if (wait) state_.wait_while_finishing(std::chrono::steady_clock::now() + 30s);
    std::optional<ActiveRecording> recording;
    std::optional<RunningSegment> segment;
    // The followed window already asked about, without the state's lock.
    std::shared_ptr<WindowTarget> asked;
    // A plain exit code is kept, so 1 stays 1; an end by SIGKILL, signal 9, becomes 128 + 9 = 137.
    std::uint32_t status = 0;
    for (;;) {
        auto state = state_.lock();
        if (!state) return std::unexpected(state.error());
        // Whoever set the mark owns the recording for now and deals with its end.
        if ((*state)->transition || (*state)->busy) return {};
        if (!(*state)->segment) {
            // Without a segment the recorder is idle or paused. Only an idle one looks for a take
            // left by an earlier run, and only once: `recovery_checked` is set before the search,
            // so a second call meanwhile does not begin another.
            if ((*state)->recovery_checked || (*state)->recording || !services_.recover_interrupted)
                return {};
            (*state)->recovery_checked = true;
            // A status read meanwhile shows a finish under way, not an
            // idle recorder with nothing waiting.
            (*state)->transition = RecordingTransition::stopping;
            (*state)->finishing = true;
            // The search may run in this very thread and lock the state when it ends, so the guard
            // has to be released first.
            state->unlock();
            return settle_interrupted(wait);
        }
        // Looks without waiting. A timeout means that FFmpeg still runs, and a failed query is
        // treated the same way, so a live recording is not ended by mistake.
        auto exit = (*state)->segment->child->process().wait_for(0ms);
        if (!exit || exit->kind == platform::ChildExit::Kind::timed_out) return {};
        // A window recording whose FFmpeg ended cleanly, or whose window is
        // gone, is the window watch's to stop: it saves the take as the
        // recording asked. Only a failure beside a window still there is
        // taken here.
        if (const std::shared_ptr<WindowTarget> target =
                (*state)->recording ? (*state)->recording->window_target : nullptr) {
            if (exit->success()) return {};
            // The question is put once for each target. The first pass asks without the lock and
            // starts over; the second finds `asked` equal to the target and goes on to take the
            // recording.
            if (asked != target) {
                asked = target;
                state->unlock();  // an X round trip holds up no other operation
                if (services_.window_lost && services_.window_lost(*target)) return {};
                continue;  // looked at again: the state may have moved on meanwhile
            }
        }
        // As a shell shows it: a signal's end as 128 + the signal.
        status = exit->kind == platform::ChildExit::Kind::signaled
                     ? 128u + std::uint32_t(exit->code)
                     : std::uint32_t(exit->code);
        // Recording and segment leave the state under the same lock that marks the transition, so
        // a stop arriving now finds the mark and cannot finish the take a second time.
        recording = std::move((*state)->recording);
        (*state)->recording.reset();
        segment = std::move((*state)->segment);
        (*state)->segment.reset();
        (*state)->transition = RecordingTransition::stopping;
        (*state)->finishing = true;
        break;
    }
    // The windows learn at once that the recording is over; the join below
    // can take a while.
    emit_changed();
    // FFmpeg ended by itself (killed, disk full, display gone): what it
    // wrote becomes the pending recording, and the user is told how it
    // ended, what FFmpeg said last and where the take is.
    settle_with(wait, [this, status, recording = std::move(recording),
                       segment = std::move(segment)]() mutable {
        // Both paths are copied first, since recording and segment are moved into `complete` below
        // and the message needs them afterwards.
        const fs::path log = segment->child->log_path();
        const fs::path planned = recording->final_path;
        Outcome outcome;
        (void)finish_.complete(std::move(*recording), std::move(segment), services_.stop_limit,
                               outcome, true);
        std::string message =
            i18n::interface_message(kStoppedUnexpectedlyText,
                                    {{"{status}", cli_ipc::app_exit_text(status)},
                                     {"{log}", encoding::read_file_tail(log)},
                                     {"{path}", outcome.pending_path.value_or(planned).string()}});
        // What went wrong while finishing is added after the reason for the end, so neither hides
        // the other.
        if (outcome.error) message += " " + *outcome.error;
        outcome.error = std::move(message);
        return outcome;
    });
    return {};
}

// Runs the search for an interrupted take as a finish like any other. `settle` has already set the
// transition for it.
Result<void> Recorder::settle_interrupted(bool wait) {
    settle_with(wait, [this] {
        auto found = services_.recover_interrupted(recordings_folder());
        Outcome outcome{found.pending, found.message, found.keep_source_files,
                        found.awaiting_join && found.pending};
        // Parts that still need joining replace the search's own message with the request for
        // FFmpeg. `settle_with` then stores the path as `unjoined`, which makes a later save join
        // them before anything else.
        if (outcome.awaiting_join)
            outcome.error = text_of(i18n::interface_language(), kJoinNeedsFfmpegText);
        return outcome;
    });
    return {};
}

// Runs `body` and stores its outcome, in this thread when `wait` is set and otherwise on a worker,
// so a status call can return at once. The caller has set `transition` and `finishing`; they are
// cleared here even if the state cannot be locked.
void Recorder::settle_with(bool wait, std::move_only_function<Outcome()> body) {
    auto finish = [this, body = std::move(body)]() mutable {
        const Outcome outcome = body();
        if (auto state = state_.lock()) {
            (*state)->pending_path = outcome.pending_path;
            (*state)->error = outcome.error;
            (*state)->keep_source_files = outcome.keep_source_files;
            (*state)->unjoined =
                outcome.awaiting_join ? outcome.pending_path : std::optional<fs::path>();
        }
        state_.end_transition();
        emit_changed();
    };
    {
        // `quiet_` is read under the mutex that `quiesce` takes after setting it. A worker queued
        // here is therefore still seen and joined, and once shutdown has emptied the list nothing
        // more is queued.
        std::lock_guard lock(workers_mutex_);
        if (!wait && !quiet_) {
            workers_.emplace_back(std::move(finish));
            return;
        }
    }
    // Runs after the mutex is released, as finishing can take long and other workers may need to
    // be queued meanwhile.
    finish();
}

// Takes a snapshot after settling. Without waiting, a finish under way appears as a transition and
// its pending take is missing until a later call.
Result<RecordingStatus> Recorder::status(bool wait_for_finish) {
    if (auto settled = settle(wait_for_finish); !settled) return std::unexpected(settled.error());
    RecordingStatus status;
    {
        auto state = state_.lock();
        if (!state) return std::unexpected(state.error());
        const auto& f = **state;
        status.recording = f.recording.has_value();
        if (f.recording) {
            status.area = f.recording->area;
            if (f.recording->window_target && f.recording->geometry.present)
                status.window_grab = f.recording->geometry;
            status.quick_recording = f.quick_recording;
            // Paused has no flag of its own: it is a recording without a segment.
            status.paused = !f.segment;
            // With no segment start the time stands still at what was recorded before the pause.
            const auto total =
                recorded_time(f.recording->elapsed_before,
                              f.segment ? std::optional(f.segment->start) : std::nullopt,
                              services_.clock->monotonic_now());
            // Cut off, not rounded: 59999 ms is shown as 59 s.
            status.elapsed_seconds = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(total).count());
            status.elapsed_millis = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(total).count());
            if (f.recording->microphone_mute)
                status.microphone_muted = f.recording->microphone_mute->load();
        }
        status.transition = f.transition;
        if (f.pending_path) status.pending_path = f.pending_path->string();
        status.error = f.error;
    }
    // The file is examined without the lock, so a slow disk holds up nobody. It may have gone by
    // now; path and name are then still reported, but size and time are left out together.
    if (status.pending_path) {
        const fs::path path = *status.pending_path;
        const std::string name = path.filename().string();
        if (!name.empty()) status.pending_name = name;
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        if (!ec) {
            const auto modified = fs::last_write_time(path, ec);
            if (!ec) {
                status.pending_bytes = size;
                const auto system = std::chrono::file_clock::to_sys(modified);
                status.pending_modified = settings::format_rfc3339_utc(
                    std::chrono::time_point_cast<std::chrono::nanoseconds>(system));
            }
        }
    }
    return status;
}

// --- quick toggle ------------------------------------------------------------------------

Result<void> Recorder::toggle_quick(const QuickToggle& toggle) {
    // Must come before the guard. The press that began the countdown still holds `toggle_guard_`
    // inside `start`, so a second press would give up at the lock below and could not cancel it.
    if (toggle.cancel_recording_countdown && toggle.cancel_recording_countdown()) return {};
    // A press that arrives while another is being handled, or during a restart, is dropped as a
    // success. Queued, it would undo the first one as soon as that was done.
    std::unique_lock guard(toggle_guard_, std::try_to_lock);
    if (!guard.owns_lock()) return {};
    auto current = status(true);
    if (!current) return std::unexpected(current.error());
    if (current->transition) return {};
    // A paused recording counts as well, so the toggle stops it instead of resuming it.
    if (current->recording) {
        const Destination destination =
            services_.default_destination ? services_.default_destination() : Destination::ask;
        auto stopped = stop_and_present(nullptr, destination);
        if (!stopped) return std::unexpected(stopped.error());
        return {};
    }
    if (toggle.countdown_running && toggle.countdown_running()) return {};
    const auto request_setup = [&](const std::optional<encoding::RecordingOptions>& with) {
        return toggle.request_setup ? toggle.request_setup(with) : Result<void>{};
    };
    // A take still waiting blocks a new start, so the setup is opened for it instead of showing
    // the refusal.
    if (current->pending_path) return request_setup(std::nullopt);
    encoding::RecordingOptions options;
    options.mode = "video";
    if (toggle.quick_options) options = toggle.quick_options();
    // A window recording needs its window chosen first.
    if (options.area_kind == encoding::AreaKind::window) return request_setup(options);
    // Quick and with the countdown allowed, without asking for a minimized window to be restored.
    auto started = start(options, true, true, false);
    if (!started) return std::unexpected(started.error().message);
    return {};
}

// --- restart -----------------------------------------------------------------------------

std::expected<void, StartError> Recorder::restart() {
    const std::string busy_text = text_of(i18n::interface_language(), kRecorderBusyText);
    // Shares the mutex with the quick toggle, but answers with a refusal, so the caller learns
    // that nothing was restarted.
    std::unique_lock guard(toggle_guard_, std::try_to_lock);
    if (!guard.owns_lock()) return std::unexpected(StartError{busy_text, FailureKind::failure});
    if (auto settled = settle(true); !settled)
        return std::unexpected(StartError{settled.error(), FailureKind::failure});
    std::optional<ActiveRecording> recording;
    std::optional<RunningSegment> segment;
    std::optional<OptionsSlot> slot;
    {
        auto state = state_.lock();
        // Every refusal of the discard is announced, as its success is.
        if (!state) {
            emit_changed();
            return std::unexpected(StartError{state.error(), FailureKind::failure});
        }
        if ((*state)->transition) {
            state->unlock();
            emit_changed();
            return std::unexpected(StartError{busy_text, FailureKind::failure});
        }
        // Read while the state is locked, so the options and the recording are matched at one
        // moment. Options of another take would restart the wrong thing, hence the comparison of
        // paths.
        slot = current_options();
        if (!(*state)->recording || !slot ||
            !same_path(slot->path, (*state)->recording->final_path)) {
            state->unlock();
            emit_changed();
            return std::unexpected(StartError{
                text_of(i18n::interface_language(), kNothingToRestartText), FailureKind::failure});
        }
        recording = std::move((*state)->recording);
        (*state)->recording.reset();
        segment = std::move((*state)->segment);
        (*state)->segment.reset();
        (*state)->transition = RecordingTransition::restarting;
    }
    {
        std::lock_guard lock(options_mutex_);
        // The old options go with the old take; `slot` keeps the copy for the new start, which
        // stores them again under the new path once it succeeds.
        options_slot_.reset();
    }
    emit_changed();
    segment.reset();  // stops FFmpeg (quit, grace time, then kill)
    Result<void> removed;
    if (recording->segment_files.empty()) {
        removed = fail(i18n::interface_text(kSegmentNotFoundText));
    } else {
        // The first segment is enough to name the take: the discard goes from it to everything
        // that belongs to the same recording, stills included.
        removed = discard_with_stills(services_.data_folder, recording->segment_files.front());
    }
    // If the old take cannot be removed, it is kept as the pending recording and no new one
    // begins.
    if (!removed) {
        Outcome outcome;
        std::string message = removed.error();
        if (auto recovered = finish_.recover(*recording, outcome); !recovered)
            message += " " + recovered.error();
        if (auto state = state_.lock()) {
            (*state)->pending_path = outcome.pending_path;
            (*state)->keep_source_files = outcome.keep_source_files;
            (*state)->error = message;
        }
        state_.end_transition();
        emit_changed();
        return std::unexpected(StartError{message, FailureKind::failure});
    }
    // Has to end before `start`, which refuses to run while a transition is marked.
    state_.end_transition();
    emit_changed();
    // Goes through the whole start again, with all its checks and, if the first start had one, the
    // countdown. If it is refused, the old take is already gone.
    return start(slot->options, slot->quick, slot->use_countdown);
}

// --- safeguards and exit ----------------------------------------------------------------------

bool Recorder::worker_pause(std::chrono::nanoseconds period) {
    // True means that the recorder is shutting down and the worker must return; false means that
    // the period has passed. With a period of zero it only checks.
    std::unique_lock wait(safeguard_mutex_);
    return safeguard_wake_.wait_for(wait, period, [&] { return shutting_down_; });
}

// Starts the worker that guards one recording, known to it by `final_path`. It keeps the display
// awake, enforces the time limit and watches the disk, and ends by itself once that recording is
// no longer in the state.
void Recorder::arm_safeguard(const fs::path& final_path,
                             std::optional<std::uint32_t> stop_after_minutes) {
    std::optional<std::chrono::nanoseconds> limit;
    // Zero minutes means no limit, the same as none given; 2000 minutes become 1440.
    if (stop_after_minutes && *stop_after_minutes > 0)
        limit = std::chrono::minutes(std::min(*stop_after_minutes, kMaxStopMinutes));
    std::lock_guard lock(workers_mutex_);
    workers_.emplace_back([this, final_path, limit] {
        // The display stays awake while the recording runs; after 30
        // minutes paused it may sleep again, and a resume takes it back.
        // A failure is said once and not retried.
        std::shared_ptr<void> awake;
        bool awake_failed = false;
        std::optional<platform::MonotonicTime> paused_since;
        platform::MonotonicTime next_disk_check = services_.clock->monotonic_now();
        bool disk_stop_started = false;
        const auto hold_awake = [&](bool want) {
            if (!want) {
                awake.reset();
                return;
            }
            // Already held, failed before or not offered: in each case there is nothing to do.
            // Calling this on every round is therefore cheap.
            if (awake || awake_failed || !services_.keep_awake) return;
            auto held = services_.keep_awake();
            if (held) {
                awake = std::move(*held);
            } else {
                awake_failed = true;
                platform::diagnostic("Keep awake while recording: ", held.error());
            }
        };
        hold_awake(true);
        // The first look comes at once; then every period, or sooner when
        // the time limit is near, so that the stop is not a period late.
        std::chrono::nanoseconds pause{0};
        while (true) {
            if (worker_pause(pause)) return;
            pause = services_.safeguard_period;
            bool over_limit = false;
            bool low_disk = false;
            bool running = true;
            {
                auto state = state_.lock();
                if (!state) return;
                const auto& f = **state;
                const bool ours = f.recording && same_path(f.recording->final_path, final_path);
                // During a resume the recording is out of the state for a while. Only its absence
                // without a transition means that it is over.
                if (!ours && !f.transition) return;
                if (f.transition) {
                    // A resume or restart may hand the recording back soon.
                    if (limit)
                        pause = std::min<std::chrono::nanoseconds>(pause, kLimitTransitionWait);
                    continue;
                }
                // From here the recording is known to be there and to be this worker's own, as the
                // other cases have returned or gone on to the next round.
                running = f.segment.has_value();
                const auto total =
                    recorded_time(f.recording->elapsed_before,
                                  f.segment ? std::optional(f.segment->start) : std::nullopt,
                                  services_.clock->monotonic_now());
                // The limit counts recorded time, not time on the clock: 10 minutes with a pause
                // of 5 in between end 15 minutes after the start.
                over_limit = limit && total >= *limit;
                if (limit && !over_limit) pause = std::min(pause, time_limit_wait(*limit - total));
            }
            const auto now = services_.clock->monotonic_now();
            if (running) {
                paused_since.reset();
                hold_awake(true);
            } else {
                // Set once at the first look that finds a pause, so the half hour counts from
                // there and not from the latest look.
                if (!paused_since) paused_since = now;
                if (now - *paused_since >= std::chrono::seconds(1800)) hold_awake(false);
            }
            // A paused recording writes nothing and needs no check. The check is made at most
            // every 5 s, even when the rounds come faster because the time limit is near.
            const bool disk_check_due = running && !disk_stop_started && now >= next_disk_check;
            if (disk_check_due) {
                next_disk_check = now + std::chrono::seconds(5);
                const auto free = services_.free_space(final_path.parent_path());
                // Free space that cannot be measured does not stop the recording.
                low_disk = free && *free < kDiskFullBytes;
            }
            // Set before the stop is tried, so a full disk leads to one series of tries and not to
            // a new one on each round.
            if (low_disk) disk_stop_started = true;
            if (over_limit || low_disk) {
                // Up to three tries, while the recording is still there.
                for (int attempt = 1; attempt <= 3; ++attempt) {
                    const Destination destination = services_.default_destination
                                                        ? services_.default_destination()
                                                        : Destination::ask;
                    auto stopped = stop_and_present(nullptr, destination);
                    const i18n::TextId told =
                        low_disk ? kDiskFullStoppedText : kTimeLimitStoppedText;
                    if (stopped) {
                        // After a success the outer loop takes one more look, finds the recording
                        // gone and ends the worker.
                        if (services_.notify) services_.notify(told);
                        break;
                    }
                    bool over = true;
                    // The failed stop may still have taken the recording out of the state, with
                    // only the saving gone wrong. A further try would then find nothing to stop,
                    // or a newer recording.
                    if (auto state = state_.lock(); state && (*state)->recording)
                        over = !same_path((*state)->recording->final_path, final_path);
                    if (over || attempt == 3) {
                        // The recording did end because of the disk, so this is said along with
                        // the error of the save.
                        if (over && low_disk && services_.notify) services_.notify(told);
                        if (services_.quick_error) services_.quick_error(stopped.error());
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
            }
        }
    });
}

// Starts a watch bound to one recording by its target pointer. It stops the take when the window
// is gone or FFmpeg has ended, and it outlasts pauses, since a paused recording keeps its target.
void Recorder::spawn_window_watch(std::shared_ptr<WindowTarget> target) {
    std::lock_guard lock(workers_mutex_);
    workers_.emplace_back([this, target = std::move(target)] {
        while (true) {
            if (worker_pause(services_.window_watch_period)) return;
            bool ffmpeg_ended = false;
            {
                auto state = state_.lock();
                if (!state) return;
                // Another operation has the recording at the moment, so its absence would prove
                // nothing; the next round looks again.
                if ((*state)->transition) continue;
                if (!(*state)->recording || (*state)->recording->window_target != target) return;
                // A paused recording has no child to ask, so this stays false and only the loss of
                // the window can end it.
                ffmpeg_ended = (*state)->segment && (*state)->segment->child->reader_finished();
            }
            // The window is asked without the state's lock: an X round trip
            // must not hold up the recording's other operations.
            const bool lost = services_.window_lost && services_.window_lost(*target);
            if (!lost && !ffmpeg_ended) continue;
            // If the stop is refused because another operation got in first, the loop looks again
            // after the next period. Once it has worked, the next look finds no recording and the
            // watch ends.
            const Destination destination =
                services_.default_destination ? services_.default_destination() : Destination::ask;
            (void)stop_and_present(target, destination);
        }
    });
}

void Recorder::stop_for_exit() {
    // A pause, resume or stop under way ends first, so that no segment it
    // holds is left running past the exit.
    state_.wait_while_in_transition(std::chrono::steady_clock::now() + 20s);
    std::optional<RunningSegment> segment;
    {
        auto state = state_.lock();
        if (!state) return;
        // Only the segment is taken; the recording is neither joined nor saved, so an exit waits
        // no longer than FFmpeg needs to close its file.
        segment = std::move((*state)->segment);
        (*state)->segment.reset();
    }
    if (!segment) return;
    // FFmpeg is asked to finish its file; session.json and pending.json
    // stay, so the next start finds the recording.
    const auto stopped = encoding::ffmpeg_stop_gracefully(*segment->child, services_.stop_limit);
    // Any exit status counts as stopped here. Only an error from the stop itself goes on to the
    // log and the state.
    if (stopped) return;
    // A killed FFmpeg leaves its reason in the segment's log for whoever
    // looks at the take later.
    const fs::path log = segment->child->log_path();
    // Appends, so what FFmpeg wrote before stays readable above the reason. A link in place of the
    // log is refused rather than followed, and a log that cannot be opened is passed over, as the
    // exit must go on.
    if (const int fd =
            ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        fd >= 0) {
        const std::string line = stopped.error() + "\n";
        (void)!::write(fd, line.data(), line.size());
        ::close(fd);
    }
    // Names the segment as the pending take, so anything that still reads the state before the
    // exit learns where the file is and why it was cut short.
    if (auto state = state_.lock()) {
        (*state)->pending_path = segment->path;
        (*state)->keep_source_files = false;
        (*state)->error =
            stopped.error() + " " +
            i18n::interface_message(kRecoveryFileText, {{"{path}", segment->path.string()}});
    }
}

}  // namespace quillex::recording
