/*
 * Turns a page's call into the run of one command body and sends back its answer. The bridge
 * handler checks the window, parses the arguments and passes the call to invoke_dispatch, which
 * looks the name up in a table built at compile time. Sync commands answer before that returns,
 * the others from a spawned task. Templates around each body decode its arguments and write its
 * typed reply as an answer. The capture commands share one capture system, made on first use,
 * whose host forwards to the App.
 */
#include "app/shell/dispatcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>

#include "app/capture/capture_actions.hpp"
#include "app/capture/capture_overlay.hpp"
#include "app/capture/capture_session_host.hpp"
#include "app/capture/capture_start.hpp"
#include "app/capture/colour_picker.hpp"
#include "app/capture/editable_captures.hpp"
#include "app/capture/selection_complete.hpp"
#include "app/document_review/export_files.hpp"
#include "app/ocr/scan_commands.hpp"
#include "app/runtime/image_data.hpp"
#include "app/settings/settings_accessors.hpp"
#include "app/shell/ai_link.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/camera_link.hpp"
#include "app/shell/capture_delivery.hpp"
#include "app/shell/clipboard_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/command_windows.hpp"
#include "app/shell/countdown_link.hpp"
#include "app/shell/desktop_link.hpp"
#include "app/shell/document_capture_link.hpp"
#include "app/shell/document_chooser_link.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/editor_checks.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/hud_link.hpp"
#include "app/shell/library_link.hpp"
#include "app/shell/media_review_link.hpp"
#include "app/shell/notifications.hpp"
#include "app/shell/pins_link.hpp"
#include "app/shell/quick_access_link.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/region_picker_link.hpp"
#include "app/shell/scrolling_link.hpp"
#include "app/shell/share_page_link.hpp"
#include "app/shell/shell_commands.hpp"
#include "app/shell/step_capture_link.hpp"
#include "app/shell/studio_link.hpp"
#include "app/shell/timeline_link.hpp"
#include "app/shell/tools_link.hpp"
#include "app/shell/upload_link.hpp"
#include "app/shell/window_commands.hpp"
#include "app/shell/window_ops.hpp"
#include "shared/ocr/ocr.hpp"
#include "shared/ocr/pdf_recognizer.hpp"

namespace quillex::shell {

// The capture subsystem with the app's services (AppServices::capture).
struct CaptureSlot {
    // The system is built on *host and calls it, so the order of these two members matters: they
    // are destroyed in reverse, and the system goes before its host.
    std::unique_ptr<capture::CaptureHost> host;
    std::unique_ptr<capture::CaptureSystem> system;
};

namespace {

using namespace commands;

// The capture subsystem's services in the running app, filled once here;
// the request server reaches the app through the same host.
class ShellCaptureHost final : public capture::DesktopCaptureHost {
  public:
    explicit ShellCaptureHost(App& app) : app_(app) {}
    // Runs here while this class's overrides and members still exist; from a base destructor,
    // virtual calls would no longer reach them. stop_capture_timers may already have called
    // shutdown, so it has to bear a second call.
    ~ShellCaptureHost() override { shutdown(); }

    platform::WebHost* web() override { return app_.web(); }
    settings::Settings settings() override { return app_settings_snapshot(app_.state()); }
    void with_stable_settings(const std::function<void(const settings::Settings&)>& read) override {
        app_.state().settings.with_stable_copy(read);
    }
    std::string native_text(i18n::TextId id) override { return app_.native_text(id); }
    void notify(i18n::TextId id) override { notify_desktop(app_, id); }
    std::expected<void, std::string> emit(std::string_view event,
                                          const json::Value& payload) override {
        return app_.emit(event, payload);
    }
    std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                             const json::Value& payload) override {
        return app_.emit_to(label, event, payload);
    }
    void spawn(std::function<void()> task) override { app_.tasks().spawn(std::move(task)); }
    void spawn_blocking(std::function<void()> job) override {
        app_.blocking().spawn(std::move(job));
    }
    std::expected<void, std::string> show_main_window() override {
        return shell::show_main_window(app_);
    }
    bool tray_icon_shown() override { return app_.desktop().tray_icon_shown(); }
    std::expected<void, std::string> place_window_rect(std::string_view label,
                                                       const platform::ScreenRect& r) override {
        return shell::place_window_rect(app_, label, r.x, r.y, r.width, r.height);
    }
    std::expected<void, std::string> clipboard_set_image(const image::Image& image) override {
        // Four bytes a pixel. The width is widened first so that the product is not computed in 32
        // bits.
        const std::size_t row_bytes = std::size_t{image.width} * 4;
        if (image.stride == row_bytes)  // already packed: no copy
            return shell::clipboard_set_image({image.pixels.data(), row_bytes * image.height},
                                              image.width, image.height);
        // The clipboard gets rows without padding. With width 3 and stride 16, row_bytes is 12, so
        // the last 4 bytes of each row are left out and two rows give 24 bytes.
        std::vector<std::uint8_t> packed;
        packed.reserve(row_bytes * image.height);
        for (std::uint32_t y = 0; y < image.height; ++y)
            packed.insert(packed.end(), image.row(y), image.row(y) + row_bytes);
        return shell::clipboard_set_image(packed, image.width, image.height);
    }
    std::expected<void, std::string> clipboard_set_text(std::string_view text) override {
        return shell::clipboard_set_text(text);
    }
    std::expected<std::string, std::string> history_add(
        std::string kind, std::string location, const settings::EditableCapture* editable,
        const capture::CaptureOrigin* origin) override {
        // Stands in when the caller knows no origin: just the present time, with the other parts
        // empty. If adding to the history fails, the library is left alone and the error is
        // returned.
        const capture::CaptureOrigin now{std::nullopt, {}, std::chrono::system_clock::now()};
        auto added = app_.state().history.history_add_entry(kind, location, std::nullopt, editable);
        // A capture that reached the history also enters the library.
        if (added) library_capture_added(app_, kind, location, *added, origin ? *origin : now);
        return added;
    }
    settings::CaptureFollowUps capture_follow_ups(const capture::CaptureOrigin* origin) override {
        settings::CaptureFollowUps follow_ups;
        // Copied into the callback below by value, because the caller's `origin` may be gone by
        // the time the callback runs. The callbacks also hold `this`, so the host must outlive
        // them.
        const capture::CaptureOrigin noted =
            origin ? *origin
                   : capture::CaptureOrigin{std::nullopt, {}, std::chrono::system_clock::now()};
        // Enters the saved file in the library under the kind "save", with the history id it is
        // given and the origin noted above.
        follow_ups.queue_ocr = [this, noted](const std::filesystem::path& saved,
                                             const std::string& id) {
            library_capture_added(app_, "save", saved.string(), id, noted);
        };
        // The interactive save links the capture as the save job runs.
        follow_ups.attach_pending_still = [this](const std::filesystem::path& saved,
                                                 const std::string&) {
            if (auto still = shell::recording_still(app_)) still.saved(saved);
        };
        return follow_ups;
    }
    settings::History* history() override { return &app_.state().history; }
    capture::ResultPresenter result_presenter() override { return app_result_presenter(app_); }
    void keep_document_thumbnail(const std::string& id, const std::filesystem::path& path,
                                 const image::Image& thumbnail) override {
        // Without a data folder the thumbnail is skipped silently; the caller gets no error.
        if (auto folder = app_.data_folder())
            document_review::save_document_thumbnail(*folder, id, path, thumbnail);
    }
    capture::RecordingStill recording_still() override { return shell::recording_still(app_); }
    pdf::OcrRecognizer pdf_text_recognizer() override { return ocr::pdf_text_recognizer(); }
    std::expected<std::filesystem::path, std::string> data_folder() override {
        return app_.data_folder();
    }
    std::expected<std::filesystem::path, std::string> output_folder() override {
        return image_output_folder(app_);
    }

    // One claim at a time: the countdown refuses a second while one is held.
    bool take_countdown_slot() override { return begin_countdown(std::chrono::milliseconds(0)); }
    // Claims the countdown and keeps its guard in held_ until release_countdown_slot. False means
    // the claim was refused, and then held_ and cancelled_ keep their earlier values. A new claim
    // clears cancelled_, so the outcome of the previous countdown is not reported for this one.
    bool begin_countdown(std::chrono::milliseconds delay) override {
        auto guard = app_.state().countdowns.begin(countdown::CountdownDelay::exact_delay(delay));
        if (!guard) return false;
        std::lock_guard lock(held_mutex_);
        held_.emplace(std::move(*guard));
        cancelled_ = false;
        return true;
    }
    // The delay argument goes unused: the length was fixed when begin_countdown made the claim.
    // The answer is true when the countdown ran out, false when it was stopped, or an error.
    std::expected<bool, std::string> run_countdown(
        std::chrono::milliseconds, const std::function<bool()>& keep_waiting) override {
        countdown::CountdownGuard* guard = nullptr;
        {
            // The lock covers only the lookup. Holding it through the run would block
            // countdown_cancelled for the whole wait. The pointer refers into held_, so the claim
            // must not be released until the run has returned.
            std::lock_guard lock(held_mutex_);
            if (held_) guard = &*held_;
        }
        // With no claim there is nothing to wait for, which counts as completed.
        if (guard == nullptr) return true;
        AppBadgeWindow window(app_);
        countdown::BadgeState badge{&window};
        auto completed = app_.state().countdowns.run(*guard, badge, keep_waiting);
        // The guard hides the badge on release only if this run did show one.
        guard->hide_badge_on_release = badge.shown;
        std::lock_guard lock(held_mutex_);
        // Only a run that answers false counts as cancelled. An error leaves this false, so
        // callers can tell a stopped countdown from a failed one.
        cancelled_ = completed && !*completed;
        return completed;
    }
    void release_countdown_slot() override {
        // Declared outside the locked block so that the guard is destroyed after the mutex is let
        // go; its destructor then never runs under held_mutex_. Releasing with no claim does
        // nothing.
        std::optional<countdown::CountdownGuard> released;
        {
            std::lock_guard lock(held_mutex_);
            if (held_) released.emplace(std::move(*held_));
            // A moved-from optional still counts as holding a value, so it must be emptied
            // explicitly or the next run would find a spent guard.
            held_.reset();
        }
    }
    bool countdown_cancelled() override {
        std::lock_guard lock(held_mutex_);
        return cancelled_;
    }
    bool countdown_running() override { return app_.state().countdowns.is_running(); }
    // Waits out the delay before a capture, reading the setting anew on each call. `delayed` picks
    // which rule turns the setting into a countdown.
    std::expected<bool, std::string> run_capture_delay(bool delayed) override {
        const std::uint8_t seconds = app_settings_snapshot(app_.state()).capture_delay;
        auto ran =
            run_app_countdown(app_, delayed ? countdown::CountdownDelay::setting_or_three(seconds)
                                            : countdown::CountdownDelay::next_or_setting(seconds));
        // A refusal becomes an error only when there is a busy text to show. Otherwise the answer
        // is false, so the caller does not go on but has no message either.
        if (!ran) {
            // Right after a countdown a second press reports nothing.
            if (auto text = app_.state().countdowns.busy_message_text())
                return std::unexpected(app_.native_text(*text));
            return false;
        }
        return std::move(ran->completed);
    }
    // Either sign is enough: the flag that the capture system's session_open_changed callback
    // stores, or a region window that still exists. Without a web host only the flag counts.
    bool capture_selection_open() override {
        platform::WebHost* host = app_.web();
        return app_.state().capture_open.load() ||
               (host != nullptr && host->has_window(capture::kRegionWindow));
    }

  private:
    App& app_;
    // The claim of the command-line capture under way.
    std::mutex held_mutex_;
    // Empty when no claim is held. Reads and writes of the optional itself go through held_mutex_.
    std::optional<countdown::CountdownGuard> held_;
    // Outlives the claim: releasing the slot leaves it set, so it can still be asked for
    // afterwards. The next successful claim resets it.
    bool cancelled_ = false;
};

Reply<Unit> cmd_pin_clipboard(App& app, const Call&) {
    auto pinned = app_pins(app).pin_clipboard();
    if (!pinned) return refusal(pinned.error());
    return Unit{};
}

// The capture overlay's commands, each with its decoded arguments.

Reply<Unit> cmd_abort_capture(App& app, const Call&, const AbortCaptureArgs& args) {
    return done_or_refused(
        capture::abort_capture(app_capture_system(app), args.capture_id, args.message));
}

Reply<Unit> cmd_clear_editable_captures(App& app, const Call&) {
    capture::CaptureSystem& system = app_capture_system(app);
    settings::History* history = system.host.history();
    // A host may have no history, and then the command refuses instead of clearing anything. This
    // app's own host does return one.
    if (history == nullptr) return refusal(std::string(kNotAvailable));
    return done_or_refused(capture::clear_editable_captures_job(
        *history, system.host.data_folder(), system.host.clock().now(),
        [&system](std::string_view event, const json::Value& payload) {
            (void)system.host.emit(event, payload);
        }));
}

Reply<Unit> cmd_close_capture(App& app, const Call&, const CloseCaptureArgs& args) {
    return done_or_refused(
        capture::close_capture(app_capture_system(app), args.capture_id, args.draft));
}

Reply<Unit> cmd_complete_capture_selection(App& app, const Call& call,
                                           const CompleteCaptureSelectionArgs& args) {
    return done_or_refused(capture::complete_capture_selection(
        app_capture_system(app), call.window_label, args.capture_id, args.region));
}

Reply<Unit> cmd_copy_picked_colour(App& app, const Call& call, const CopyPickedColourArgs& args) {
    return done_or_refused(capture::copy_picked_colour(app_capture_system(app), call.window_label,
                                                       args.value, args.pick));
}

Reply<capture::ExportResult> cmd_export_capture(App& app, const Call& call) {
    // The last argument tells the export which form the call took. Through the bridge, a JSON call
    // leaves call.body empty and fills the arguments, while a binary call does the reverse.
    auto result = capture::perform_capture_export(app_capture_system(app), call.window_label,
                                                  call.body, call.arguments.has_value());
    if (!result) return refusal(std::move(result.error()));
    return std::move(*result);
}

// Nothing captured yet only means "wait" to the overlay page, in every
// language: it decides on the code.
Answer no_capture(std::string message) {
    return Answer::error_value(json::Value(
        json::Object{{"code", json::Value("no_capture")}, {"message", json::Value(message)}}));
}

Reply<capture::CapturePayload> cmd_get_capture(App& app, const Call&) {
    auto payload = capture::get_capture(app_capture_system(app));
    if (!payload) return std::unexpected(no_capture(std::move(payload.error())));
    return std::move(*payload);
}

// Returns an Answer by hand because the frame is raw bytes, not JSON. "No capture yet" is
// recognised by comparing the error text, so get_capture_frame must keep reporting it with exactly
// the kNoCaptureYet wording.
Answer cmd_get_capture_frame(App& app, const Call& call, const CaptureIdArgs& args) {
    auto frame =
        capture::get_capture_frame(app_capture_system(app), call.window_label, args.capture_id);
    // The capture may end between the page's two reads.
    if (!frame && frame.error() == i18n::interface_text(capture::kNoCaptureYet))
        return no_capture(std::move(frame.error()));
    if (!frame) return Answer::error(std::move(frame.error()));
    return {Answer::Kind::bytes, std::move(*frame)};
}

Reply<std::vector<std::vector<std::uint8_t>>> cmd_get_picked_colours(App& app, const Call&) {
    return capture::get_picked_colours(app_capture_system(app).host);
}

Reply<Unit> cmd_present_capture(App& app, const Call&, const CaptureIdArgs& args) {
    return done_or_refused(capture::present_capture(app_capture_system(app), args.capture_id));
}

Reply<Unit> cmd_start_capture(App& app, const Call& call, const StartCaptureArgs& args) {
    // The document capture answers null or its failure, as a capture does.
    if (auto document = start_capture_of_document(app, call)) {
        if (!document->ok()) return std::unexpected(std::move(*document));
        return Unit{};
    }
    return done_or_refused(capture::start_capture(app_capture_system(app), args.action));
}

// The scans refuse with a null rejection; the front end treats it as a
// failed scan. The editor window is refused only while its document page
// forbids text.
std::unexpected<Answer> refused_scan() {
    return std::unexpected(Answer::error_value(json::Value()));
}

Reply<bool> cmd_can_scan_sensitive_data(App&, const Call&) { return true; }

// The cheap refusals come first: window permission, then the literal's length, and only then the
// decoding of the image. An image that cannot be decoded ends in the same null rejection.
Reply<text_scan::SensitiveScanResult> cmd_scan_sensitive_crop(App& app, const Call& call,
                                                              const ScanSensitiveCropArgs& args) {
    if (!editor_session_permits(call.window_label, editor_text_permission(app)))
        return refused_scan();
    const auto& literal = args.literal;
    if (literal && literal->size() > app_ocr::kMaxScanLiteralBytes) return refused_scan();
    // Decoding and scanning run on the blocking pool while this thread waits in get(). That wait
    // is what lets the job refer to `args`, `literal` and other locals by reference.
    auto answer =
        app.blocking()
            .submit([&]() -> std::optional<text_scan::SensitiveScanResult> {
                auto image = runtime::decode_png_data_url(args.data_url);
                if (!image) return std::nullopt;
                return app_ocr::scan_crop_image(*image, literal, text_scan::system_scan_engines());
            })
            .get();
    if (!answer) return refused_scan();
    return std::move(*answer);
}

// The same scan for an image sent as the raw request body, without a data URL and without a
// literal to look for.
Reply<text_scan::SensitiveScanResult> cmd_scan_sensitive_crop_binary(App& app, const Call& call) {
    if (!editor_session_permits(call.window_label, editor_text_permission(app)))
        return refused_scan();
    if (call.arguments) return refused_scan();  // a JSON body is no image
    auto answer =
        app.blocking()
            .submit([&call] {
                return app_ocr::scan_crop_binary(call.body, text_scan::system_scan_engines());
            })
            .get();
    if (!answer) return refused_scan();
    return std::move(*answer);
}

// Only answers whose type the declaration leaves open (or raw bytes) are
// written by the body itself; any other body returns its declared type.
template <class AnswerType>
inline constexpr bool answered_by_hand =
    std::is_same_v<AnswerType, json::Value> || std::is_same_v<AnswerType, Bytes>;

// Maps a body's return type to the wire form, chosen at compile time. A wrong return type stops
// the build with one of the two messages instead of sending a wrongly shaped answer.
template <class AnswerType, class Got>
Answer written_answer(Got got) {
    if constexpr (std::is_same_v<Got, Answer>) {
        static_assert(answered_by_hand<AnswerType>,
                      "a command that declares its answer's type returns Reply<that type>");
        return got;
    } else {
        static_assert(std::is_same_v<Got, Reply<AnswerType>>,
                      "the body's answer is not the declared answer type");
        // Errors are already complete Answers and pass through untouched, so the cases below deal
        // with success alone.
        if (!got) return std::move(got.error());
        if constexpr (std::is_same_v<AnswerType, Unit>)
            return Answer::null();
        else if constexpr (std::is_same_v<AnswerType, Never>)
            return Answer::error(std::string(kNotAvailable));
        else if constexpr (is_sorted_keys<AnswerType>)
            return Answer::value(json::to_value(got->value));
        else
            return Answer::json_text(json::to_text(*got));
    }
}

// Decodes the declared argument record before the body runs; the bodies of
// commands without a decoded record read the call themselves.
template <class Args, class AnswerType, auto Body>
Answer run_declared(App& app, const Call& call) {
    // The choice follows the body's own signature. cmd_start_capture takes a StartCaptureArgs and
    // gets it decoded; cmd_get_capture takes two parameters and is called without decoding. A body
    // whose record differs from the declared Args fails to compile, since the other branch cannot
    // call it with two arguments.
    if constexpr (std::is_invocable_v<decltype(Body), App&, const Call&, const Args&>) {
        auto args = decode_args<Args>(call);
        // Arguments that do not decode are answered here and the body never starts, so bodies may
        // rely on a complete record.
        if (!args) return Answer::error(std::move(args.error()));
        return written_answer<AnswerType>(Body(app, call, *args));
    } else {
        return written_answer<AnswerType>(Body(app, call));
    }
}

// The body for a command that is declared but always refuses. Its reply type Never documents that
// there is no successful answer.
Reply<Never> cmd_unavailable(App&, const Call&) { return refusal(std::string(kNotAvailable)); }

// Each row of QUILLEX_WINDOW_COMMANDS becomes one entry. A row with the body start_capture points
// at run_declared around cmd_start_capture, so every body named there needs a cmd_ function
// visible at this point.
constexpr CommandEntry kCommands[] = {
#define QUILLEX_COMMAND_ENTRY(name, kind, Args, AnswerType, body) \
    {#name, CommandKind::kind, run_declared<Args, AnswerType, &cmd_##body>},
    QUILLEX_WINDOW_COMMANDS(QUILLEX_COMMAND_ENTRY)
#undef QUILLEX_COMMAND_ENTRY
};

// Requires each name to be strictly less than the next, so a duplicate fails as well as a
// misplaced row.
constexpr bool names_sorted() {
    for (std::size_t i = 1; i < std::size(kCommands); ++i) {
        if (!(kCommands[i - 1].name < kCommands[i].name)) return false;
    }
    return true;
}
// A row added or removed must change this number too, which catches a command lost or gained by
// accident.
static_assert(std::size(kCommands) == 149);
static_assert(names_sorted(), "the command table is searched by name");

Answer run_body(const CommandEntry& entry, App& app, const Call& call) {
    return entry.body(app, call);
}

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

// Returns the app's single capture system. The maker lambda runs when the slot is still empty. The
// host and the callbacks keep a reference to the App, so the App must outlive the slot.
capture::CaptureSystem& app_capture_system(App& app) {
    auto make = [&app] {
        auto made = std::make_shared<CaptureSlot>();
        // The host comes first because the system is constructed from it. Uploads, services and
        // the open flag are connected before the slot is handed over, so callers receive a fully
        // wired system.
        made->host = std::make_unique<ShellCaptureHost>(app);
        made->system = std::make_unique<capture::CaptureSystem>(*made->host);
        serve_overlay_uploads(*made->system, app_upload_clients(app));
        connect_capture_services(app, *made->system);
        // Keeps capture_open in step with the session; capture_selection_open reads that flag.
        made->system->session_open_changed = [&app](bool open) {
            app.state().capture_open.store(open);
        };
        return made;
    };
    return *app.services().capture.get(make).system;
}

// Uses made(), which does not create the slot, so stopping the timers never builds a capture
// system just to shut it down. False means there was none.
bool stop_capture_timers(App& app) {
    CaptureSlot* slot = app.services().capture.made();
    if (slot == nullptr) return false;
    slot->host->shutdown();
    return true;
}

const CommandEntry* find_command(std::string_view name) {
    // Every name is 8 to 36 bytes; others are unknown without a search.
    if (name.size() < 8 || name.size() > 36) return nullptr;
    // lower_bound gives the first name not less than the one sought, which need not be equal:
    // "start_captur" could land on "start_capture". Hence the comparison that follows.
    auto it =
        std::lower_bound(std::begin(kCommands), std::end(kCommands), name,
                         [](const CommandEntry& e, std::string_view n) { return e.name < n; });
    if (it == std::end(kCommands) || it->name != name) return nullptr;
    return &*it;
}

// Returns false for an unknown command without calling `respond`, so the caller must answer then.
// True means the answer was given or will come from a task.
bool invoke_dispatch(App& app, Call call, Responder respond) {
    const CommandEntry* entry = find_command(call.command);
    if (entry == nullptr) return false;
    if (entry->kind == CommandKind::sync) {
        respond(run_body(*entry, app, call));
        return true;
    }
    // The task can outlive this call, so it shares ownership of the call and the responder. The
    // entry may stay a plain pointer because the table has static storage; the App is held by
    // reference and must outlive the task.
    auto shared = std::make_shared<std::pair<Call, Responder>>(std::move(call), std::move(respond));
    app.tasks().spawn(
        [&app, entry, shared] { shared->second(run_body(*entry, app, shared->first)); });
    return true;
}

platform::BridgeHandler make_bridge_handler(App& app) {
    return [&app](platform::BridgeCall bridge_call, platform::CallResponder responder) {
        // Checked before the body is parsed, so a window that may not use the command is refused
        // whatever its arguments look like.
        if (auto allowed = check_command_window(bridge_call.command, bridge_call.window_label);
            !allowed) {
            responder.reject(allowed.error());
            return;
        }
        Call call;
        call.command = std::move(bridge_call.command);
        call.window_label = std::move(bridge_call.window_label);
        call.headers = std::move(bridge_call.headers);
        if (bridge_call.json) {
            // An empty body reads as an empty object, so a command without arguments can be called
            // with no body at all.
            auto parsed =
                json::parse(bridge_call.body.empty() ? std::string_view("{}") : bridge_call.body);
            if (!parsed) {
                responder.reject(fmt::format("invalid arguments for command {}: {}", call.command,
                                             parsed.error().to_string()));
                return;
            }
            call.arguments = std::move(*parsed);
            // The raw text is kept beside the parsed value. It is moved only here, after parsing,
            // because the parser and its error message need the body intact.
            call.arguments_text = std::move(bridge_call.body);
        } else {
            call.body = std::move(bridge_call.body);
        }
        // Shared because two places may need it: the callback that delivers the answer, perhaps
        // later from a task, and the line for an unknown command at the end.
        auto shared_responder = std::make_shared<platform::CallResponder>(std::move(responder));
        // Copied because the call itself is moved away before the name is needed for the "not
        // found" message.
        const std::string name = call.command;
        const bool handled =
            invoke_dispatch(app, std::move(call), [shared_responder](Answer answer) {
                switch (answer.kind) {
                    case Answer::Kind::json:
                        shared_responder->resolve_json(std::move(answer.data));
                        break;
                    case Answer::Kind::bytes:
                        shared_responder->resolve_bytes(std::move(answer.data));
                        break;
                    case Answer::Kind::error_text:
                        shared_responder->reject(answer.data);
                        break;
                    case Answer::Kind::error_json:
                        shared_responder->reject_json(std::move(answer.data));
                        break;
                }
            });
        // An unhandled call never ran the callback, so this is the only answer the page gets and
        // no call is answered twice here.
        if (!handled) shared_responder->reject(fmt::format("Command {} not found", name));
    };
}

}  // namespace quillex::shell
