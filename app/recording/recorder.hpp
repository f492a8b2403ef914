// The recording in progress: one state behind one lock, and the operations
// that start, pause, resume, mark, stop, restart, save and discard it. Each
// operation claims the state by setting its transition under the lock,
// releases the lock for FFmpeg and file work, writes its outcome back and
// then clears the transition and wakes the waiters. No stop path deletes
// recorded data: what cannot be finished becomes the pending recording.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/capture/capture_error.hpp"
#include "app/encoding/capture_plan.hpp"
#include "app/encoding/command_line.hpp"
#include "app/encoding/ffmpeg_child.hpp"
#include "app/encoding/ffmpeg_probe.hpp"
#include "app/encoding/recording_options.hpp"
#include "app/recording/recording_files.hpp"
#include "app/recording/recording_status.hpp"
#include "app/recording/take.hpp"
#include "app/recording/take_finish.hpp"
#include "quillex/platform/clock.hpp"
#include "quillex/platform/screen.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::recording {

// The recorder's refusals and notices that the window check, the command
// line and the tests name too.
inline constexpr i18n::TextId kChooseWindowText = 117;
inline constexpr i18n::TextId kWindowGoneText = 118;
inline constexpr i18n::TextId kWindowCaptureUnavailableText = 119;
inline constexpr i18n::TextId kWindowOrAreaText = 120;
inline constexpr i18n::TextId kRecorderBusyText = 122;
inline constexpr i18n::TextId kNothingToRestartText = 125;
inline constexpr i18n::TextId kDiskSpaceLowText = 127;
inline constexpr i18n::TextId kDiskFullStoppedText = 128;
inline constexpr i18n::TextId kNoMarkerTargetText = 132;
inline constexpr i18n::TextId kNothingToSaveText = 243;
inline constexpr i18n::TextId kJoinNeedsFfmpegText = 266;
inline constexpr i18n::TextId kStoppedUnexpectedlyText = 271;

// A window chosen for a window recording that is gone: native text 118
// as a bad argument, wherever the start finds it missing.
StartError window_gone_error(std::string_view language);

struct RecordingFields {
    std::optional<RunningSegment> segment;
    std::optional<ActiveRecording> recording;
    std::optional<std::filesystem::path> pending_path;
    // The pending recording when it is still parts that wait for FFmpeg.
    std::optional<std::filesystem::path> unjoined;
    std::optional<std::string> error;
    bool quick_recording = false;
    bool busy = false;
    bool finishing = false;
    bool recovery_checked = false;
    bool keep_source_files = false;
    std::optional<RecordingTransition> transition;
};

// The fields behind one mutex that marks itself poisoned when a holder
// leaves by an exception; later lockers get kPoisonedLock.
class RecordingState {
  public:
    class Guard {
      public:
        explicit Guard(RecordingState& state);
        Guard(RecordingState& state, std::unique_lock<std::mutex> held);
        ~Guard();
        Guard(Guard&& other) noexcept = default;
        RecordingFields* operator->() { return &state_->fields_; }
        RecordingFields& operator*() { return state_->fields_; }
        void unlock() { lock_.unlock(); }

      private:
        RecordingState* state_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    Result<Guard> lock();
    // Takes over a lock of mutex() that the caller already holds.
    Result<Guard> adopt(std::unique_lock<std::mutex> held);
    // The same mutex, for writers of recording-audio.json.
    std::mutex& mutex() { return mutex_; }
    // Clears the transition and `finishing`, then wakes the waiters.
    void end_transition();
    // Waits while `finishing` is set, until `deadline`.
    void wait_while_finishing(std::chrono::steady_clock::time_point deadline);
    void wait_while_in_transition(std::chrono::steady_clock::time_point deadline);

  private:
    friend class Guard;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool poisoned_ = false;
    RecordingFields fields_;
};

struct RecorderServices {
    const platform::Clock* clock = &platform::system_clock();
    std::filesystem::path data_folder;
    std::function<std::optional<std::filesystem::path>()> find_ffmpeg;
    std::function<encoding::FfmpegCapabilities(const std::filesystem::path&)> probe;
    std::function<Result<std::vector<platform::Monitor>>()> monitors;
    // The windows' device scale (X11 has one for every monitor): a region
    // comes from the picker in its CSS pixels. 1 when not given.
    std::function<double()> ui_scale;
    // Checks a window against a fresh window list (restoring it first when
    // it is minimized and `restore` is set) and takes its rectangle.
    // Absent: windows cannot be recorded.
    std::function<std::expected<PreparedWindow, StartError>(std::uint32_t id, bool restore)>
        prepare_window;
    // Whether a recorded window is gone or off screen; the window watch
    // stops its recording then. Absent: only FFmpeg's end is watched.
    std::function<bool(const WindowTarget&)> window_lost;
    std::chrono::milliseconds window_watch_period{500};
    encoding::ScreenInput screen;
    std::filesystem::path pipe_folder;
    // recording-changed, and recording-quick-saved with the saved path.
    std::function<void()> changed;
    std::function<void(const std::string&)> quick_saved;
    // The point a stopped recording's quick access card is placed by: the
    // middle of what was recorded, none for sound alone.
    using CardAnchor = std::optional<std::pair<double, double>>;
    // A stopped recording left pending (for its quick access card).
    std::function<void(const std::filesystem::path&, CardAnchor)> present_pending;
    // Brings up the main window's recording panel for a take a stop of the
    // app's own controls left waiting for its save.
    std::function<void()> open_pending_setup;
    // A take saved or discarded: its quick access card goes.
    std::function<void(const std::filesystem::path&)> forget_pending;
    // A stopped recording saved at once (for its quick access card).
    std::function<void(const std::filesystem::path&, CardAnchor)> present_saved;
    std::function<bool()> step_capture_running;
    std::function<bool()> capture_selection_open;
    std::function<bool()> region_picker_open;
    // What the finish of a take needs: the recording folder (also tried at
    // a start), naming, the history and the clipboard.
    FinishServices finish;
    // Starts the automatic upload of a saved recording whose options asked
    // for one; `to_clipboard` when the take itself went to the clipboard,
    // where its link must not replace it. Absent: this build cannot upload,
    // which is said and dropped.
    std::function<void(const std::filesystem::path&, const encoding::AutoUpload&,
                       bool to_clipboard)>
        auto_upload;
    // Opens the camera bubble of a start over the recorded area, after its
    // command line is built and before FFmpeg starts: nothing, or the text
    // (a camera code) the start fails with. Absent: no bubble.
    std::function<Result<void>(const encoding::RecordingOptions&, const encoding::CaptureGeometry&)>
        open_camera;
    // Takes pins and quick access cards off the screen for a display or
    // region recording while the returned hold lives; the error text when
    // they cannot be. Absent: there are none.
    std::function<Result<std::shared_ptr<void>>()> prepare_for_capture;
    // Asks where to save (the suggested name, the extension); nothing when
    // cancelled. Absent: there is no main window to own the dialog.
    TakeFinish::AskSavePath ask_save_path;
    // Bytes free for the folder; nothing when unknown.
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space;
    // The settings' recordingDestination, for the stops of the safeguards.
    std::function<Destination()> default_destination;
    // A desktop notification with a native text; the main window with
    // "recording-quick-error".
    std::function<void(i18n::TextId text_id)> notify;
    std::function<void(const std::string&)> quick_error;
    // Keeps the display awake while the returned hold lives.
    std::function<Result<std::shared_ptr<void>>()> keep_awake;
    // The once-per-run look for a recording that an earlier run left
    // unfinished (a crash, a kill): what it offers becomes the pending
    // recording. Absent: nothing is looked for.
    struct Recovered {
        std::optional<std::filesystem::path> pending;
        bool keep_source_files = false;
        std::optional<std::string> message;
        // `pending` names the recording's own file, which its parts make
        // once FFmpeg can join them (at the save).
        bool awaiting_join = false;
    };
    std::function<Recovered(const std::filesystem::path& recordings_folder)> recover_interrupted;
    // Plans a recording's pointer and key tracks once, as it starts (the
    // stale tracks of its folder go first): the starter of its segments,
    // empty when it records neither. Absent: no input tracks.
    std::function<InputTrackStarter(const InputTrackRecording&)> plan_input_tracks;
    // The countdown before a start, run once the start's checks passed:
    // the claim to hold while the recording launches, nothing when the
    // start is to do nothing (cancelled), or the error text. Absent: no
    // countdown.
    std::function<std::expected<std::optional<std::shared_ptr<void>>, std::string>(
        bool quick, bool use_countdown)>
        run_countdown;
    std::chrono::seconds stop_limit{20};
    std::chrono::milliseconds safeguard_period{1000};
};

// What the quick recording toggle needs from the app around the recorder.
struct QuickToggle {
    // Cancels a running recording countdown; true when there was one.
    std::function<bool()> cancel_recording_countdown;
    // Whether any countdown runs.
    std::function<bool()> countdown_running;
    // Shows the main window and asks it for the recording setup: nothing
    // (save or discard the pending recording) or these options.
    std::function<Result<void>(const std::optional<encoding::RecordingOptions>&)> request_setup;
    // The options of a quick recording.
    std::function<encoding::RecordingOptions()> quick_options;
};

class Recorder {
  public:
    explicit Recorder(RecorderServices services);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    RecordingState& state() { return state_; }
    const RecorderServices& services() const { return services_; }
    // Ends the workers and says no more changes: what the change callback
    // reaches may be going away. Later work runs on the caller's thread.
    void quiesce();
    std::filesystem::path recordings_folder() const;

    // The checks of a start, then the start body. `quick` marks a quick
    // recording; a non-quick one stores its options for the next quick one.
    // `restore_window` brings a minimized target window back instead of
    // refusing it.
    std::expected<void, StartError> start(const encoding::RecordingOptions& options, bool quick,
                                          bool use_countdown = false, bool restore_window = false);
    Result<void> pause();
    Result<void> resume();
    std::expected<std::uint64_t, capture::MarkerError> mark();
    // Where a capture grabbed now sits on the running recording: its final
    // file's name and the recorded milliseconds. Nothing while no segment
    // runs (paused, starting, stopping, none).
    struct CapturePlace {
        std::string session;
        std::uint64_t millis = 0;
    };
    // Waits for the recording state only briefly: nothing when it stays taken.
    std::optional<CapturePlace> capture_place();
    // Mutes or unmutes the microphone while a segment with one runs and no
    // transition is under way; otherwise changes nothing. Announces the
    // state either way.
    Result<void> toggle_microphone();
    Result<StopOutcome> stop(std::shared_ptr<WindowTarget> expected_window,
                             bool announce_quick_save, Destination default_destination);
    // The stop of the app's own controls (command, tray, shortcut, HUD,
    // toggle, safeguards): announces a quick save and opens the recording
    // panel for a take left to be saved. The command line stops with stop().
    Result<StopOutcome> stop_and_present(std::shared_ptr<WindowTarget> expected_window,
                                         Destination default_destination);
    // Stops a running recording, or starts a quick one; a second toggle
    // while one is under way, or during a transition, does nothing.
    Result<void> toggle_quick(const QuickToggle& toggle);
    // Stops and discards the recording in progress, then starts a new one
    // with the same options and flags.
    std::expected<void, StartError> restart();
    // Saves the pending recording: the saved path, or nothing when the
    // dialog was cancelled.
    Result<std::optional<std::string>> save_pending(
        const std::optional<std::filesystem::path>& expected, Destination target);
    Result<void> discard(const std::optional<std::filesystem::path>& expected);
    Result<RecordingStatus> status(bool wait_for_finish);

    // The pending take, claimed under the state's lock: every other
    // operation sees the recorder busy until the claim is saved, discarded
    // or dropped. What is checked, claimed and then saved or discarded is
    // one take, whatever runs meanwhile.
    class PendingClaim {
      public:
        PendingClaim(PendingClaim&& other) noexcept;
        PendingClaim& operator=(PendingClaim&&) = delete;
        // A claim neither saved nor discarded gives the take back as it was.
        ~PendingClaim();
        const std::filesystem::path& path() const { return path_; }

      private:
        friend class Recorder;
        PendingClaim(Recorder& recorder, std::filesystem::path path, bool keep, bool unjoined);
        Recorder* recorder_;
        std::filesystem::path path_;
        bool keep_ = false;
        bool unjoined_ = false;
    };
    struct ClaimRefused {
        enum class Why { failed, nothing_pending, in_progress } why = Why::failed;
        // What failed (the settle or the lock) for `failed`.
        std::string message;
    };
    // Settles a finish under way (waiting for it), then claims the pending
    // take when no recording, transition, save or discard runs.
    std::expected<PendingClaim, ClaimRefused> claim_pending();
    // Saves the claimed take (save_pending once it holds one): the saved
    // path, or nothing when the save dialog was cancelled.
    Result<std::optional<std::string>> save_claimed(PendingClaim claim, Destination target);
    // Removes the claimed take and its parts, then announces the change.
    Result<void> discard_claimed(PendingClaim claim);

    // Finishes a recording whose FFmpeg ended by itself (it becomes the
    // pending recording); with `wait`, first waits up to 30 s for such a
    // finish that is under way.
    Result<void> settle(bool wait);

    // The options of the running recording with its start flags, when its
    // path is `final_path`.
    struct OptionsSlot {
        std::filesystem::path path;
        encoding::RecordingOptions options;
        bool quick = false;
        bool use_countdown = false;
    };
    std::optional<OptionsSlot> current_options() const;
    // The start options of the active recording: none without one, and
    // none while the slot still holds another recording's (a new start's
    // before its options are in).
    std::optional<OptionsSlot> active_options();

    // The exit path: stops a running recording so its files are complete
    // and leaves it pending for the next start.
    void stop_for_exit();

    // Whether the pending recording at `pending` starts its automatic upload
    // once it is saved.
    bool auto_upload_deferred(const std::filesystem::path& pending) const;

  private:
    using Outcome = TakeOutcome;

    std::expected<void, StartError> start_body(const encoding::RecordingOptions& options,
                                               bool quick,
                                               const std::optional<PreparedWindow>& window);
    // The start body with the countdown's claim, given back when the body
    // ends or 5 s into it.
    std::expected<void, StartError> start_body_claimed(const encoding::RecordingOptions& options,
                                                       bool quick, std::shared_ptr<void> claim,
                                                       const std::optional<PreparedWindow>& window);
    // Waits `period` between a worker's checks; true once the recorder is
    // being taken down.
    bool worker_pause(std::chrono::nanoseconds period);
    // Stops a window recording once its window is gone or off screen, or
    // its FFmpeg has ended.
    void spawn_window_watch(std::shared_ptr<WindowTarget> target);
    Result<void> finish_stopped(ActiveRecording recording, std::optional<RunningSegment> segment,
                                Destination destination, bool quick, bool announce,
                                Outcome& outcome, std::string& result);
    // Joins the parts of a pending recording that waited for FFmpeg.
    Result<void> join_waiting_parts(const std::filesystem::path& pending);
    // The discard of what `pending` names (the pending take, or with
    // nothing the take's leftovers), marked busy; it clears the mark.
    Result<void> discard_taken(const std::optional<std::filesystem::path>& pending);
    void emit_changed();
    // The recovery look of a run's first recording request.
    Result<void> settle_interrupted(bool wait);
    // Runs `body` now or on a worker, then stores its outcome as the
    // pending recording and ends the finish.
    void settle_with(bool wait, std::move_only_function<Outcome()> body);
    void arm_safeguard(const std::filesystem::path& final_path,
                       std::optional<std::uint32_t> stop_after_minutes);
    std::chrono::nanoseconds segment_time(const RunningSegment& segment) const;
    RunningSegment make_segment(std::unique_ptr<encoding::FfmpegChild> child,
                                const std::filesystem::path& path) const;
    void attach_input_tracks(RunningSegment& segment, const ActiveRecording& recording) const;

    // Hands the saved recording to its automatic upload when the pending
    // recording `pending` carried one; a discard drops it. `target` is where
    // the save put the take.
    void take_deferred_upload(const std::filesystem::path& pending,
                              const std::optional<std::string>& saved, Destination target);

    RecorderServices services_;
    TakeFinish finish_;
    RecordingState state_;
    // A pending recording's automatic upload, waiting for its save.
    mutable std::mutex deferred_mutex_;
    std::optional<std::pair<std::filesystem::path, encoding::AutoUpload>> deferred_upload_;
    mutable std::mutex options_mutex_;
    std::optional<OptionsSlot> options_slot_;
    std::mutex toggle_guard_;

    std::mutex workers_mutex_;
    std::vector<std::thread> workers_;
    std::mutex safeguard_mutex_;
    std::condition_variable safeguard_wake_;
    bool shutting_down_ = false;
    std::atomic<bool> quiet_{false};
};

}  // namespace quillex::recording
