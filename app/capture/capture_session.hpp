// The capture session: the record of one open capture overlay, the capture
// state that holds it, the services the session needs from the app, and the
// end of every session.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/capture/capture_action.hpp"
#include "app/capture/capture_error.hpp"
#include "app/capture/capture_geometry.hpp"
#include "app/capture/desktop_snapshot.hpp"
#include "app/capture/export_results.hpp"
#include "app/capture/own_windows.hpp"
#include "app/capture/text_capture.hpp"
#include "app/settings/history.hpp"
#include "app/settings/history_jobs.hpp"
#include "app/settings/settings.hpp"
#include "quillex/platform/clock.hpp"
#include "quillex/platform/screen.hpp"
#include "quillex/platform/webview.hpp"
#include "quillex/platform/windows.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "shared/pdf/pdf_writer.hpp"

namespace quillex::capture {

inline constexpr std::string_view kCaptureWindow = "capture";
inline constexpr std::string_view kCapturePage = "index.html?capture=1";
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kRegionWindow = "region";

inline constexpr i18n::TextId kNoCaptureYet = 199;
inline constexpr i18n::TextId kCaptureWindowNotReady = 200;
inline constexpr std::string_view kNotAvailable = "not available in this build";

inline constexpr i18n::TextId kTextCaptureFailed = 20;
inline constexpr i18n::TextId kTextNoCapturableWindow = 26;

// The pointer image placed over a capture, in image pixels.
struct CaptureCursor {
    std::optional<std::string> data_url;  // absent for an empty pointer image
    std::int64_t x = 0;                   // hot spot, rounded
    std::int64_t y = 0;
    double hot_x = 0;  // hot spot inside the image, with the rounding remainder
    double hot_y = 0;
    double scale = 1.0;
    double density = 1.0;
    bool fixed = false;  // carries screen pixels from beneath it
};

// What was captured: a monitor (its device name and id) or a window.
struct CaptureSource {
    std::string kind;  // "monitor" or "window"
    std::string name;
    std::uint32_t id = 0;
    friend bool operator==(const CaptureSource&, const CaptureSource&) = default;
};

// A window on screen when the desktop was grabbed, for naming the source
// of a capture: its area in image pixels, its application and its title.
struct WindowSource {
    Rect area;
    std::string app_name;
    std::string title;
    std::uint32_t id = 0;  // the window system's
};

// The application and title of the window a capture shows.
struct SourceWindowName {
    std::string app_name;
    std::string title;
    friend bool operator==(const SourceWindowName&, const SourceWindowName&) = default;
};

// What a finished capture tells the library, noted when its action starts.
struct CaptureOrigin {
    std::optional<SourceWindowName> window;
    std::vector<json::Value> annotations;
    platform::SystemTime captured_at{};
};

// Ties a capture to the recording that ran when its screen was grabbed, as
// a still on that recording's timeline: the saved file, an encoded copy
// (png, jpg or webp) or the pixels. Every hook is empty while nothing
// recorded; each blocks on the timeline's locks and files.
struct RecordingStill {
    std::function<void(const std::filesystem::path& saved)> saved;
    std::function<void(std::span<const std::uint8_t> bytes, std::string_view extension)> encoded;
    std::function<void(const image::Image& picture)> pixels;
    explicit operator bool() const { return static_cast<bool>(saved); }
};

struct PickedColour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const PickedColour&, const PickedColour&) = default;
};

struct CaptureSession {
    std::string id;  // compared byte for byte by every overlay command
    CaptureAction action = CaptureAction::region;
    std::optional<std::uint64_t> active_monitor;
    std::optional<std::pair<double, double>> initial_pointer;
    std::vector<Rect> monitors;  // image pixels
    std::vector<double> point_scales;
    bool resampled = false;
    std::vector<Rect> windows;                 // image pixels
    std::vector<WindowSource> window_sources;  // front to back
    // The monitors of a desktop grab, each with its area in image pixels.
    std::vector<std::pair<Rect, CaptureSource>> monitor_sources;
    std::optional<CaptureSource> source;
    platform::SystemTime captured_at{};
    std::optional<DesktopLayout> layout;
    std::optional<std::string> repeat_notice;
    std::optional<Rect> remembered_selection;
    std::optional<Rect> repeat_selection;
    std::optional<Draft> draft;
    std::optional<CaptureCursor> cursor;
    RecordingStill still;  // taken at the grab
    // The start hid the main window for this capture.
    bool main_hidden = false;
    // Set by the first announced result, so only that one plays the sound.
    std::shared_ptr<std::atomic<bool>> announced = std::make_shared<std::atomic<bool>>(false);
    // Never written after the grab; shared with the frame and the exports.
    std::shared_ptr<const image::Image> image = std::make_shared<const image::Image>();
    double scale_factor = 1.0;
    // Desktop position of image pixel (0, 0) and desktop units per pixel.
    double map_origin_x = 0;
    double map_origin_y = 0;
    double map_scale_x = 1.0;
    double map_scale_y = 1.0;
    std::optional<Rect> window_selection;
    // Where the capture window must sit, physical desktop pixels.
    platform::ScreenRect target;
    std::uint32_t width = 0;  // the screenshot's size
    std::uint32_t height = 0;
    // The captured desktop's size: selections and remembered areas use it.
    std::optional<PixelSize> desktop_geometry;
    bool selection_only = false;
    bool preview_only = false;
    bool skip_background = false;
    // The colour picked for the waiting command-line pick, which gets it
    // as the session ends.
    std::optional<PickedColour> picked_colour;
};

// Why a session ends.
struct FinishCancel {};
struct FinishOverlayMissing {};
struct FinishAbort {
    std::string message;
    ErrorKind kind = ErrorKind::failure;
};
using FinishOutcome = std::variant<FinishCancel, Draft, FinishOverlayMissing, FinishAbort>;

// The app services the capture session uses, as small ports: each module
// takes only the ones it calls. The shell provides the real ones in one
// class; tests use an in-memory one.

// Windows, by label. Geometry is in physical pixels.
class CaptureWindows {
  public:
    virtual ~CaptureWindows() = default;

    virtual bool window_exists(std::string_view label) = 0;
    virtual std::expected<bool, std::string> window_visible(std::string_view label) = 0;
    // Whether the window is minimised (visible to the toolkit, yet off the
    // screen). Hosts without a window manager never minimise one.
    virtual std::expected<bool, std::string> window_minimized(std::string_view) { return false; }
    virtual std::expected<void, std::string> show_window(std::string_view label) = 0;
    virtual std::expected<void, std::string> hide_window(std::string_view label) = 0;
    // Hides the window for a grab: returns once it is off the screen (the X
    // server has unmapped it).
    virtual std::expected<void, std::string> hide_for_grab(std::string_view label) {
        return hide_window(label);
    }
    // Whether the window has the keyboard focus.
    virtual std::expected<bool, std::string> window_focused(std::string_view label) = 0;
    virtual std::expected<void, std::string> destroy_window(std::string_view label) = 0;
    virtual void focus_window(std::string_view label) = 0;
    virtual std::expected<platform::ScreenRect, std::string> client_rect(
        std::string_view label) = 0;
    virtual std::expected<void, std::string> set_window_position(std::string_view label,
                                                                 std::int32_t x,
                                                                 std::int32_t y) = 0;
    virtual std::expected<void, std::string> set_window_size(std::string_view label,
                                                             std::uint32_t width,
                                                             std::uint32_t height) = 0;
    // Makes the client area of `label` exactly `rect`.
    virtual std::expected<void, std::string> place_window_rect(
        std::string_view label, const platform::ScreenRect& rect) = 0;
    virtual std::expected<void, std::string> show_main_window() = 0;
    // Whether a tray icon shows, through which a hidden main window can be
    // brought back.
    virtual bool tray_icon_shown() { return true; }

    // The focused window when it belongs to another process.
    virtual std::optional<std::uint64_t> foreign_foreground_window() = 0;
    // Gives the focus back to that window when it still exists and shows.
    virtual void restore_foreground(std::uint64_t window) = 0;
    // Whether the user has a capture selection open (the overlay or the
    // region picker).
    virtual bool capture_selection_open() = 0;
    virtual platform::WindowSystem& window_system() = 0;
};

// The screen, the pointer and the monitors.
class CaptureGrab {
  public:
    virtual ~CaptureGrab() = default;

    virtual platform::ScreenCapture& screen() = 0;
    virtual std::expected<platform::ScreenPoint, std::string> pointer_position() = 0;
    // Whether either Shift key is down right now.
    virtual bool shift_held() = 0;
    virtual std::expected<std::optional<platform::MonitorInfo>, std::string> monitor_at(
        platform::ScreenPoint p) = 0;
    virtual std::expected<std::optional<platform::MonitorInfo>, std::string> primary_monitor() = 0;
    // Asked when the screen is grabbed: links the capture, once it is in
    // the history, to the recording that runs now (as a still on its
    // timeline). Empty while nothing records.
    virtual RecordingStill recording_still() { return {}; }
};

// Time and threads: the clock, the main thread, the task pool, the blocking
// pool, timers.
class CaptureClock {
  public:
    virtual ~CaptureClock() = default;

    virtual const platform::Clock& clock() = 0;
    virtual bool on_main_thread() = 0;
    virtual std::expected<void, std::string> post_to_main(std::function<void()> work) = 0;
    virtual void spawn(std::function<void()> task) = 0;
    virtual void spawn_blocking(std::function<void()> job) = 0;
    // Runs `task` as a task once `delay` has passed; dropped at shutdown.
    virtual void run_later(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual void sleep(std::chrono::milliseconds delay) = 0;
    // Random bytes, for ids.
    virtual std::vector<std::uint8_t> random_bytes(std::size_t count) = 0;
    // At exit: timers that have not run yet are dropped.
    virtual void shutdown() {}
};

// Where files go.
class CaptureFolders {
  public:
    virtual ~CaptureFolders() = default;

    // The app data folder and the folder outputs go to without a choice.
    virtual std::expected<std::filesystem::path, std::string> data_folder() = 0;
    virtual std::expected<std::filesystem::path, std::string> output_folder() = 0;

    // A save dialog: the chosen path, or nothing when the user cancelled.
    struct SaveDialog {
        std::string title;
        std::string filter_name;
        std::string extension;
        std::string proposed_name;
        std::filesystem::path start_folder;
        std::string parent;  // window label; empty: none
        // Off when the writer never replaces a file (it picks a free name).
        bool confirm_replace = true;
    };
    virtual std::expected<std::optional<std::filesystem::path>, std::string> save_dialog(
        const SaveDialog& dialog) = 0;
};

// Events and messages to the user and to standard error.
class CaptureNotify {
  public:
    virtual ~CaptureNotify() = default;

    virtual std::expected<void, std::string> emit(std::string_view event,
                                                  const json::Value& payload) = 0;
    virtual std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                                     const json::Value& payload) = 0;
    // A desktop notification, shown only while the notifications setting is on.
    virtual void notify(i18n::TextId text) = 0;
    virtual std::string native_text(i18n::TextId text) = 0;
    // One line on standard error.
    virtual void diagnostic(std::string_view message) = 0;
};

struct ResultPresenter;  // app/capture/capture_actions.hpp

// What a finished capture reads and writes: the settings it follows, the
// clipboard, the history and what follows a saved capture.
class CaptureResults {
  public:
    virtual ~CaptureResults() = default;

    virtual settings::Settings settings() = 0;
    // Runs `read` on a copy of the settings while no settings change can
    // land, so that what it resolves from them (a destination and its stored
    // secrets) is still current when it returns. A host without settings
    // changes of its own only copies them.
    virtual void with_stable_settings(const std::function<void(const settings::Settings&)>& read) {
        read(settings());
    }
    // Text recognition for a PDF's text layer; empty when the app has none.
    virtual pdf::OcrRecognizer pdf_text_recognizer() { return {}; }
    virtual std::expected<void, std::string> clipboard_set_image(const image::Image& image) = 0;
    virtual std::expected<void, std::string> clipboard_set_text(std::string_view text) = 0;
    // Adds a history entry of `kind` for `location`, with the editable form
    // of the capture when there is one; the new id or the message.
    // `origin`, when known, is what the library records about the capture.
    virtual std::expected<std::string, std::string> history_add(
        std::string kind, std::string location, const settings::EditableCapture* editable,
        const CaptureOrigin* origin = nullptr) = 0;
    // The history, for the editable-capture commands; null without one.
    virtual settings::History* history() { return nullptr; }
    // Keeps the thumbnail (at most 240 pixels a side) of a document saved
    // at `path` for its history entry `id`; the shell, which links the
    // document review that shows these thumbnails, fills it.
    virtual void keep_document_thumbnail(const std::string& id, const std::filesystem::path& path,
                                         const image::Image& thumbnail) {
        (void)id;
        (void)path;
        (void)thumbnail;
    }
    // What follows a saved capture's history entry (sound, quick access,
    // text recognition); hooks of subsystems not in the build stay empty.
    virtual settings::CaptureFollowUps capture_follow_ups(const CaptureOrigin* origin = nullptr) {
        (void)origin;
        return {};
    }
    // What the quick access overlay does with a result (sound, card); empty
    // hooks, as here, present nothing.
    virtual ResultPresenter result_presenter();
};

// All the ports together, with the countdown. The defaults that cross ports
// live here.
class CaptureHost : public CaptureWindows,
                    public CaptureGrab,
                    public CaptureClock,
                    public CaptureFolders,
                    public CaptureNotify,
                    public CaptureResults {
  public:
    ~CaptureHost() override = default;

    // The app's capture countdown slot, which keeps a command-line capture
    // from overlapping another one or the user's countdown: taken (false
    // while another holds it), given back, and whether the tray or the
    // capture shortcut cancelled the countdown while it was held.
    virtual bool take_countdown_slot() = 0;
    virtual void release_countdown_slot() = 0;
    virtual bool countdown_cancelled() = 0;
    // The claim above for a capture that first waits `delay`, and the wait
    // itself: the app counts it down with its badge and answers whether it
    // completed (false: cancelled, or `keep_waiting` turned false, which is
    // asked at every step) or the badge's error text.
    virtual bool begin_countdown(std::chrono::milliseconds delay) {
        (void)delay;
        return take_countdown_slot();
    }
    virtual std::expected<bool, std::string> run_countdown(
        std::chrono::milliseconds delay, const std::function<bool()>& keep_waiting = {}) {
        (void)keep_waiting;
        sleep(delay);
        return !countdown_cancelled();
    }
    // The delay before a capture selection opens (`delayed`: the delayed
    // area capture): true to go on, false when it was cancelled or refused
    // without a word, or the text to report.
    // Whether a countdown (a capture's or a recording's) is running now; a
    // capture asked for meanwhile is busy.
    virtual bool countdown_running() { return false; }
    virtual std::expected<bool, std::string> run_capture_delay(bool delayed) {
        const std::uint8_t configured = settings().capture_delay;
        const unsigned seconds = delayed && configured == 0 ? 3u : configured;
        if (seconds > 0) sleep(std::chrono::seconds(seconds));
        return true;
    }
};

inline constexpr std::string_view kBlockingJobDropped =
    "the blocking job was cancelled before it finished";

// Runs `job` on the host's blocking pool and waits for its result. A job
// the pool drops unrun (at shutdown) gives kBlockingJobDropped as the error
// instead of a wait that never ends.
template <class F>
auto run_blocking_and_wait(CaptureClock& host, F job) -> std::invoke_result_t<F&> {
    using T = std::invoke_result_t<F&>;
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    host.spawn_blocking([promise, job = std::move(job)]() mutable { promise->set_value(job()); });
    promise.reset();  // the job holds the only sender
    try {
        return future.get();
    } catch (const std::future_error&) {
        return std::unexpected(std::string(kBlockingJobDropped));
    }
}

// What a waiting command-line colour pick receives: the colour, or a
// message with its command-line error code.
struct PickReply {
    std::optional<PickedColour> colour;
    std::string message;
    ErrorKind kind = ErrorKind::failure;
};

// The command-line colour pick's state: the one waiting reply, and the
// lock that lets one interactive command-line pick run at a time.
struct CliPickState {
    std::mutex slot_mutex;
    std::shared_ptr<std::promise<PickReply>> pending;
    std::mutex busy;
};

// What an overlay being prepared tells the remembered-area decision, and
// what it gets back: a pre-selected area for a region capture, the area to
// repeat, or the notice why it cannot be repeated.
struct RememberedAreaQuery {
    CaptureAction action = CaptureAction::region;
    std::optional<DesktopLayout> layout;
    std::vector<double> scales;  // one per layout monitor
    PixelSize desktop;
    PixelSize image;  // the overlay image
};
struct RememberedArea {
    std::optional<Rect> remembered_selection;
    std::optional<Rect> repeat_selection;
    std::optional<std::string> repeat_notice;
};

// Restorable last capture.
struct RecoveryEntry {
    CaptureSession session;  // its image slot holds an empty placeholder
    // The decoded screenshot until the background encoding swaps in its PNG.
    std::variant<std::shared_ptr<const image::Image>, std::vector<std::uint8_t>> image;
    platform::MonotonicTime deadline{};
};

// The capture state. Lock order: session, then pending presentation, then
// previous foreground; the recovery lock is taken under the session lock,
// never the other way round.
struct CaptureState {
    std::mutex start_lock;  // starts, restores and scrolling completions
    std::mutex session_mutex;
    std::optional<CaptureSession> session;
    std::mutex pending_mutex;
    std::optional<platform::MonotonicTime> pending_presentation;
    std::atomic<std::uint64_t> generation{0};
    std::mutex foreground_mutex;
    std::optional<std::uint64_t> previous_foreground;
    std::mutex recovery_mutex;
    std::optional<RecoveryEntry> recovery;
    // Set while a start is between its checks and the end of its steps.
    std::atomic<bool> start_in_progress{false};
    CliPickState cli_pick;
    // When the running start's delay ended (monotonic nanoseconds).
    std::atomic<std::int64_t> start_delay_ended{0};
};

// A pin made of a capture: cut from the session's screenshot when there is
// no `rendered` picture, else the overlay's picture, which must measure
// `styled` when given and the region otherwise.
struct CapturePinRequest {
    std::string capture_id;
    Rect region;
    // Decodes the rendered picture; runs on the blocking pool.
    std::function<std::expected<image::Image, std::string>()> rendered;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> styled;
    std::optional<Draft> draft;
    // The editable source picture (PNG) and its annotations.
    std::optional<std::pair<std::vector<std::uint8_t>, std::vector<json::Value>>> editable;
};

// A selection made for a scrolling capture, in desktop coordinates.
struct DesktopArea {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const DesktopArea&, const DesktopArea&) = default;
};

// How a completed selection becomes a scrolling capture. `refusal` is asked
// while the overlay still shows (a session already runs, the area does not
// fit); `start` runs once the overlay is hidden and the capture session has
// ended. Both on the main thread.
struct ScrollingSelectionStart {
    std::function<std::optional<std::string>(const DesktopArea&)> refusal;
    // `show_main_after`: the session brings back the main window the
    // capture hid when it ends, however it ends. `hand_over` runs once the
    // scrolling windows show and before the session runs: it ends the
    // capture session, and its error ends the start.
    std::function<std::expected<void, std::string>(
        const DesktopArea&, bool show_main_after,
        const std::function<std::expected<void, std::string>()>& hand_over)>
        start;
    // Whether a scrolling capture runs now; no capture starts over one.
    std::function<bool()> active;
};

struct CaptureSystem {
    explicit CaptureSystem(CaptureHost& h) : host(h) {}
    CaptureHost& host;
    CaptureState state;
    // Our windows that every grab keeps out of the picture.
    CaptureExclusions own_windows;
    // Answers the command-line selection that waits on a "cliSelect"
    // session when that session ends.
    std::function<void(CaptureAction action, const FinishOutcome& outcome)> settle_waiting_request;
    // Reads the text of a "captureText" selection; empty where text
    // recognition is not part of the program.
    TextCaptureServices text_capture;
    // The order in which text captures tell their outcomes.
    TextCaptureTurns text_turns;
    // Pins a capture and ends its session; unset while pins are not there.
    std::function<std::expected<void, std::string>(CapturePinRequest)> pin_capture;
    // Decides the remembered and repeated area of region and repeat-area
    // overlays; without it they open with neither.
    std::function<RememberedArea(const RememberedAreaQuery& query)> remembered_area;
    // The last region for a command-line screenshot, waiting briefly for the
    // overlay to report one; without it that target is not available.
    std::function<std::optional<Rect>()> wait_for_last_region;
    // A desktop notification that must be seen (an agent captured the
    // screen), whatever the notifications setting; without it agent
    // captures are not available.
    std::function<std::expected<void, std::string>(std::string_view title, std::string_view body)>
        show_notification;
    // Empty where scrolling capture is not part of the program.
    ScrollingSelectionStart scrolling_selection;
    // Told, under the session lock, when a session is installed or leaves
    // the slot, for the app's own "is a capture open" check.
    std::function<void(bool open)> session_open_changed;
    void note_session_open(bool open) {
        if (session_open_changed) session_open_changed(open);
    }
    // Told after every change of the restorable last capture, so that the
    // tray's "restore" item follows it; it reads capture_recovery_available
    // itself and must not take the capture locks before returning.
    std::function<void()> recovery_changed;
    // The overlay's "upload" export, served by the app's uploads; empty in
    // a build without them.
    std::function<std::expected<UploadOutcome, std::string>(ExportRequest)> upload_export;
    void note_recovery_changed() {
        if (recovery_changed) recovery_changed();
    }
};

// Hides the capture window: counts the hide, clears the pending
// presentation and hands the focus back to the window remembered at the
// start when the capture window had been showing.
std::expected<void, std::string> hide_capture_window(CaptureSystem& system);
// Whether the main window hidden for `session` is owed back when it ends:
// without a tray icon nothing on screen would bring it back, so it comes
// back whatever the outcome.
bool main_window_owed(CaptureSystem& system, const CaptureSession& session);

// Ends the current session (the one named `id`, when given). Main thread.
// True when a session was ended.
std::expected<bool, std::string> finish_capture_session(CaptureSystem& system,
                                                        const std::optional<std::string>& id,
                                                        FinishOutcome outcome);
// The same from any thread; waits for the main thread's answer.
std::expected<bool, std::string> finish_capture_on_main(CaptureSystem& system,
                                                        const std::optional<std::string>& id,
                                                        FinishOutcome outcome);

// The session's id: the capture time in nanoseconds since the epoch.
std::string session_id_for(platform::SystemTime time);

}  // namespace quillex::capture
