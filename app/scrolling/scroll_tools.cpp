/*
 * Runs a scrolling or page-watch capture from its start to wherever its result goes, and answers
 * the command line about it. A start claims the session slot, opens the windows and spawns the end
 * task, which waits for the control window, runs the worker and clears the slot when it returns.
 * The result goes to a stop that is waiting, to the image editor or document review, or into the
 * session state for a later stop. Stops and the end task meet at the session's reply sender: both
 * touch it and the `ended` flag only under the reply mutex, so that a stop never waits on a
 * session that has finished.
 */
#include "app/scrolling/scroll_tools.hpp"

#include <fmt/format.h>

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "app/capture/capture_save.hpp"
#include "app/document/document_export.hpp"
#include "app/runtime/window_event_names.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/rect.hpp"

namespace quillex::scrolling {

namespace fs = std::filesystem;
using cli_ipc::CliError;
using cli_ipc::CliErrorCode;
using cli_ipc::CliOutcome;

namespace {

// Id passed to `native_text` for a refused claim, windows that do not open, a control window that
// never calls in, and lost pages.
constexpr int failed_text = 20;
// "{error}. The capture is kept; run quillex-cli scroll stop -o FILE to write it."
constexpr int kTextCaptureKept = i18n::kScrollCaptureKept;
constexpr std::string_view pages_page = "index.html?scrollingCapture=1&mode=pages";

CliOutcome fail(std::string message, CliErrorCode code = CliErrorCode::failure) {
    return std::unexpected(CliError{std::move(message), code});
}

// Empties the session slot however the end task or a start ends.
struct SessionGuard {
    // Null disarms the guard; start_session sets it so when the end task takes over clearing the
    // slot.
    SessionState* sessions;
    ~SessionGuard() {
        if (sessions) sessions->clear();
    }
};

// What the end task needs, held by value or shared so that it outlives the start call. `services`
// is a bare pointer, so the services object must live until the spawned task returns.
struct EndTask {
    ScrollingServices* services;
    std::shared_ptr<ScrollSession> session;
    ControlPlace place;
    ScrollTarget target;
    // Seconds first, then height, in the order the worker inputs take them.
    std::pair<std::uint32_t, std::uint32_t> limits;
    ScrollMode mode = ScrollMode::Scroll;
    std::uint32_t max_pages = 100;
};

// Takes the sender out under the lock but sends after releasing it, so a waiting stop gets at most
// one answer and nobody blocks on the mutex during the send.
void send_reply(ScrollSession& session, std::optional<StopReply> reply) {
    std::optional<StopWaiter::Sender> waiter;
    {
        std::lock_guard lock(session.reply_mutex);
        waiter = std::move(session.reply);
        // A moved-from optional still counts as holding a value; without the reset has_waiter
        // would go on reporting a stop that was already answered.
        session.reply.reset();
    }
    if (waiter && reply) waiter->send(std::move(*reply));
}

// The answer can be stale as soon as the lock is released: a stop may register right after a
// false. settle_result serves such a stop.
bool has_waiter(ScrollSession& session) {
    std::lock_guard lock(session.reply_mutex);
    return session.reply.has_value();
}

// The end task's last word on the result it routed: a command-line
// session keeps it for one more stop, and a stop that started waiting
// meanwhile gets it (or learns that there is none) instead of waiting on
// a session that no longer reads its requests.
void settle_result(ScrollingServices& s, ScrollSession& session, bool keep,
                   std::optional<StopReply> result) {
    // Must come before `ended` is set: a stop that sees the flag goes straight to the kept result
    // and has to find it there.
    if (keep && result) s.sessions->keep(std::move(*result));
    std::optional<StopWaiter::Sender> late;
    {
        std::lock_guard lock(session.reply_mutex);
        // Setting the flag and taking the sender under one lock leaves no gap. A stop that locked
        // earlier has its sender picked up here; one that locks later sees `ended` and does not
        // register.
        session.ended = true;
        late = std::exchange(session.reply, std::nullopt);
    }
    if (!late) return;
    // The result was moved into the session state above, so it is taken back for the late stop.
    // Without `keep`, `result` still holds what the caller passed.
    if (keep) result = s.sessions->take_kept();
    // With no result the sender is destroyed unused, which the waiting stop reports as a capture
    // that ended before producing an output.
    if (result) late->send(std::move(*result));
}

// The windows hear of it through the event and a waiting stop through its reply; scroll_stop_tool
// turns any text reply into a failure.
void report_lost_pages(ScrollingServices& s, ScrollSession& session) {
    // Captured pages were lost: say so rather than end quietly.
    std::string text = s.native_text(failed_text);
    if (s.emit_all) s.emit_all(runtime::event::capture_error, json::Value(text));
    send_reply(session, StopReply(text));
}

// The document the session made when it went to the review instead of to
// a waiting stop.
std::optional<StopReply> run_page_watch(ScrollingServices& s, ScrollSession& session,
                                        const WorkerInputs& inputs, const WorkerPorts& ports) {
    WorkerPorts page_ports = ports;
    // Asks for the folder afresh at each call, so the worker learns whether a document could be
    // stored at that moment.
    if (s.documents) page_ports.documents_ready = [&s] { return s.documents().has_value(); };
    ScrollOutcome outcome = page_watch_worker(inputs, page_ports);
    if (std::holds_alternative<FailedOutcome>(outcome)) {
        report_lost_pages(s, session);
        return std::nullopt;
    }
    if (s.destroy_outline) s.destroy_outline(session.label);
    auto* doc = std::get_if<DocumentSummary>(&outcome);
    // A waiting stop takes the place of the review. Returning nothing after the send keeps the
    // same document from being delivered or kept a second time.
    if (has_waiter(session)) {
        send_reply(session,
                   doc ? StopReply(*doc)
                       : StopReply(std::string("Page-watch capture cancelled or failed.")));
        return std::nullopt;
    }
    if (!doc) return std::nullopt;
    open_document_review_for_capture(s, *doc);
    return StopReply(*doc);
}

// A worker that throws (memory for a huge capture ran out) ends its session
// rather than the app: a waiting stop is told, and the windows still close.
template <class Work>
bool worker_survived(ScrollSession& session, std::string_view failed, Work&& work) {
    try {
        work();
        return true;
    } catch (const std::exception&) {
        send_reply(session, StopReply(std::string(failed)));
        return false;
    }
}

// Waits for the control window, runs the worker for the mode and routes its outcome. Every way out
// calls both settle_result and close() once. After the worker has run, settling comes first, so a
// late stop is answered without waiting for the windows to go.
void run_end_task(EndTask task) {
    ScrollingServices& s = *task.services;
    // Declared ahead of the other locals that do work, so the slot is cleared only as the function
    // returns, after the result is settled and the windows are closed.
    SessionGuard guard{s.sessions};
    ScrollSession& session = *task.session;
    // A main window hidden by the flow that started the session comes back
    // once: before the result's own window opens, or as the session closes.
    bool main_owed = task.target.show_main_after;
    auto main_back = [&] {
        // The exchange pays the debt once: if the main window came back before the editor opened,
        // the call from close() does nothing.
        if (std::exchange(main_owed, false) && s.show_main_window) s.show_main_window();
    };
    auto close = [&] {
        // No action is read from here on, so the receiver is dropped before the windows go.
        session.actions->drop_receiver();
        if (s.close_windows) s.close_windows(session.label);
        main_back();
    };
    const bool keep = task.target.keep_result;
    // False means the control window did not call in within `control_wait`, 12 seconds unless set
    // otherwise. The worker never starts then, so there is no result to route.
    if (!session.wake.wait_for(s.control_wait)) {
        // This path shows the main window whether or not it was owed, so the debt is cancelled to
        // keep close() from showing it too.
        main_owed = false;
        close();
        if (s.show_main_window) s.show_main_window();
        if (s.emit_all)
            s.emit_all(runtime::event::capture_error, json::Value(s.native_text(failed_text)));
        settle_result(s, session, false, std::nullopt);
        return;
    }
    WorkerInputs inputs;
    inputs.session = task.session;
    inputs.area = task.place.area;
    inputs.source = {task.target.title, std::nullopt, task.target.app};
    inputs.has_window = task.target.window.has_value();
    inputs.auto_start = task.target.automatic;
    inputs.max_seconds = task.limits.first;
    inputs.max_height = task.limits.second;
    inputs.max_pages = task.max_pages;
    WorkerPorts ports = s.ports;
    // Binds this session's window and the centre of its area into the port, which takes no
    // arguments. A region capture has no window and keeps the port as the services set it.
    if (task.target.window && s.check_window) {
        const std::uint32_t window = *task.target.window;
        const ScreenPoint centre = capture_centre(task.place.area);
        ports.check_window = [&s, window, centre] { return s.check_window(window, centre); };
    }
    if (task.mode == ScrollMode::Pages) {
        std::optional<StopReply> routed;
        const bool survived = worker_survived(session, "Page-watch capture failed.", [&] {
            routed = run_page_watch(s, session, inputs, ports);
        });
        // A worker that threw leaves nothing to keep. The routed document is passed even when
        // `keep` is off, for a stop that began waiting after run_page_watch looked for one.
        settle_result(s, session, survived && keep, std::move(routed));
        close();
        return;
    }
    ScrollOutcome outcome;
    if (!worker_survived(session, "Scrolling capture failed.",
                         [&] { outcome = scroll_worker(inputs, ports); })) {
        settle_result(s, session, false, std::nullopt);
        close();
        return;
    }

    if (std::holds_alternative<FailedOutcome>(outcome)) {
        report_lost_pages(s, session);
        settle_result(s, session, false, std::nullopt);
        close();
        return;
    }
    if (s.destroy_outline) s.destroy_outline(session.label);
    // A waiting stop receives the outcome itself: neither the editor nor the review opens, and
    // nothing is kept.
    if (has_waiter(session)) {
        if (std::holds_alternative<NoOutcome>(outcome)) {
            send_reply(session, StopReply(std::string("Scrolling capture cancelled or failed.")));
        } else if (auto* image = std::get_if<image::Image>(&outcome)) {
            send_reply(session, StopReply(std::move(*image)));
        } else {
            send_reply(session, StopReply(std::get<DocumentSummary>(outcome)));
        }
        // The result is already delivered, so this only marks the session ended and releases a
        // stop that registered after the reply was sent.
        settle_result(s, session, false, std::nullopt);
        close();
        return;
    }
    std::optional<StopReply> routed;
    // With a result, the main window returns before the editor or review opens. Without one,
    // close() brings it back.
    if (!std::holds_alternative<NoOutcome>(outcome)) main_back();
    if (auto* doc = std::get_if<DocumentSummary>(&outcome)) {
        open_document_review_for_capture(s, *doc);
        routed = StopReply(*doc);
    } else if (auto* image = std::get_if<image::Image>(&outcome)) {
        // Offers the image until the editor takes it. After a refusal the status shows the blocked
        // phase and the loop sleeps until the next action: a stop retries, or hands the image to a
        // command-line stop that waits. Anything else leaves the loop with `routed` empty, so the
        // image is neither shown nor kept.
        for (;;) {
            if (s.open_image_editor && s.open_image_editor(*image)) {
                // The editor only had a const reference, so the image is still whole and can move
                // into the reply.
                routed = StopReply(std::move(*image));
                break;
            }
            {
                std::lock_guard lock(session.status_mutex);
                session.status.pending = 255;
                session.status.phase = std::uint8_t(ScrollPhase::editorBlocked);
            }
            auto next = session.actions->receive();
            if (next.kind != ActionChannel::Received::action || next.action != ScrollAction::stop)
                break;
            // A command-line stop that waits gets the image instead.
            if (has_waiter(session)) {
                send_reply(session, StopReply(std::move(*image)));
                break;
            }
        }
    }
    // `routed` is what the editor or review accepted. It is kept as well for command-line
    // sessions, so a later stop can still write it to a file.
    settle_result(s, session, keep, std::move(routed));
    close();
}

std::expected<std::vector<std::uint8_t>, std::string> encode(const image::Image& image,
                                                             cli_ipc::ImageFormat format,
                                                             std::uint8_t quality) {
    return capture::encode_capture(image, format, quality);
}

// Creates the file in one atomic step and fails if the target exists, which also covers a file
// that appears after the caller's own check.
std::expected<void, std::string> write_new_file(const fs::path& target,
                                                std::span<const std::uint8_t> bytes) {
    const std::string_view body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string_view parts[] = {body};
    platform::AtomicWrite how;
    how.replace = false;
    how.user_file = true;
    auto written = platform::write_file_atomic(target, parts, how);
    if (!written) {
        // A failed move concerns the target, so its path goes in front, as in "shots/a.png:
        // message". Errors from other steps are passed on as they are.
        if (written.error().step == platform::AtomicStep::move)
            return std::unexpected(
                fmt::format("{}: {}", target.string(), written.error().error.message));
        return std::unexpected(written.error().error.message);
    }
    return {};
}

// Claims the slot, places and opens the windows, runs the hand-over and only then spawns the end
// task. A failure on the way closes windows that were asked for, and the guard frees the slot.
std::expected<void, std::string> start_session(ScrollingServices& s, ScrollTarget target,
                                               ScrollMode mode, const ScrollHandOver& hand_over) {
    // The claim comes before the guard: a refused claim must not clear the slot of the session
    // that holds it.
    if (!s.sessions->claim()) return std::unexpected(s.native_text(failed_text));
    SessionGuard guard{s.sessions};
    auto place = s.place(target);
    if (!place) return std::unexpected(s.native_text(place.error()));
    const bool pages = mode == ScrollMode::Pages;
    // Page mode does not ask for the scroll limits and carries the defaults of 120 seconds and a
    // height of 100,000; scroll mode uses them only when the service is absent.
    const auto limits = !pages && s.auto_scroll_limits
                            ? s.auto_scroll_limits()
                            : std::pair<std::uint32_t, std::uint32_t>{120, 100'000};
    const std::uint32_t max_pages = pages && s.page_watch_limit ? s.page_watch_limit() : 100;
    if (pages) target.automatic = false;
    auto session = std::make_shared<ScrollSession>();
    session->label = new_session_label();
    // One field, two units: a page count in page mode, a height otherwise. With no limit services
    // set, that is 100 for pages and 100,000 for scrolling.
    session->status.limit = pages ? max_pages : limits.second;
    session->status.mode = mode;
    // Stored before the windows open, so the session is already there when its control window
    // first calls in.
    s.sessions->store(session);
    const std::string url(pages ? pages_page : scroll_window_page);
    if (auto opened = s.open_windows(session->label, url, *place); !opened) {
        if (s.close_windows) s.close_windows(session->label);
        return std::unexpected(s.native_text(failed_text));
    }
    if (hand_over) {
        // The hand-over's error is already a sentence for the user and is returned unchanged,
        // unlike the text ids above.
        if (auto handed = hand_over(); !handed) {
            if (s.close_windows) s.close_windows(session->label);
            return std::unexpected(handed.error());
        }
    }
    guard.sessions = nullptr;  // the end task owns the slot from here
    EndTask task{&s, session, *place, std::move(target), limits, mode, max_pages};
    // `spawn` takes a std::function, which needs a copyable closure, so every member of EndTask
    // must stay copyable. `mutable` lets the closure move the task out when it runs.
    s.spawn([task = std::move(task)]() mutable { run_end_task(std::move(task)); });
    return {};
}

json::Value status_of(ScrollingServices& s) {
    auto session = s.sessions->current();
    // A null pointer is passed when no session runs, and the status then describes that state.
    json::Value status = scrolling_status_json(session.get());
    // A result that waits for another stop is not lost from sight.
    if (!session) {
        if (auto kept = s.sessions->kept_summary()) status.as_object()["kept"] = std::move(*kept);
    }
    return status;
}

}  // namespace

std::expected<void, std::string> start_scrolling_capture(ScrollingServices& s, ScrollTarget target,
                                                         const ScrollHandOver& hand_over) {
    return start_session(s, std::move(target), ScrollMode::Scroll, hand_over);
}

std::expected<void, std::string> start_page_watch_capture(ScrollingServices& s,
                                                          ScrollTarget target) {
    return start_session(s, std::move(target), ScrollMode::Pages, {});
}

void open_document_review_for_capture(ScrollingServices& s, const DocumentSummary& summary) {
    if (s.emit_all)
        s.emit_all(runtime::event::document_review_opened,
                   json::to_value(ReviewOpened{summary.id, summary.pages}));
    // When a review service is set, its answer is final. The spooled document is opened directly
    // only without one.
    if (s.open_review) {
        auto opened = s.open_review(summary.id, summary.title);
        if (!opened && s.emit_all)
            s.emit_all(runtime::event::capture_error, json::Value(opened.error()));
        return;
    }
    fs::path documents;
    if (s.documents) {
        if (auto folder = s.documents()) documents = *folder;
    }
    auto opened = document::review_open_spooled(documents, summary.id, summary.title, {});
    if (!opened && s.emit_all)
        s.emit_all(runtime::event::capture_error, json::Value(opened.error()));
}

CliOutcome scroll_status_tool(ScrollingServices& s) { return status_of(s); }

// A refused action is not a failure: the outcome carries `accepted` as false, with the status read
// after the request.
CliOutcome scrolling_action_tool(ScrollingServices& s, ScrollAction action) {
    auto session = s.sessions->current();
    if (!session) return fail("No scrolling capture session is running.");
    const bool accepted = scrolling_session_request(*session, action);
    json::Object out;
    out["accepted"] = accepted;
    out["status"] = scrolling_status_json(session.get());
    return json::Value(std::move(out));
}

CliOutcome scroll_start_tool(ScrollingServices& s, const cli_ipc::ScrollStart& request) {
    // Gives an early, clear message. Two starts that both pass here are told apart by the claim in
    // start_session.
    if (s.sessions->active()) return fail("A scrolling capture session is already running.");
    if (request.region && request.window)
        return fail("Choose either --region or --window, not both.",
                    CliErrorCode::invalid_arguments);
    ScrollTarget target;
    target.automatic = request.auto_scroll;
    target.keep_result = true;
    if (request.region) {
        auto desk = s.desktop_image();
        if (!desk) return fail(desk.error());
        const auto& r = *request.region;
        if (!image::fits_image(r, desk->width, desk->height))
            return fail(image::does_not_fit_message(desk->width, desk->height),
                        CliErrorCode::invalid_arguments);
        // Both factors come to 1/scale and turn image pixels into desktop units. At scale 2 a
        // 3840-pixel-wide image gives (3840/2)/3840 = 0.5, so with origin 100 a region at x 200,
        // 800 wide, becomes x 200, 400 wide. The origin is added unscaled.
        const double fx = (double(desk->width) / desk->scale) / double(desk->width);
        const double fy = (double(desk->height) / desk->scale) / double(desk->height);
        target.x = desk->origin_x + r.x * fx;
        target.y = desk->origin_y + r.y * fy;
        target.width = r.width * fx;
        target.height = r.height * fy;
        target.title = request.title;
    } else {
        std::optional<std::uint32_t> id;
        if (request.window) id = request.window->id;
        // Asked before the list is searched, so that a minimized window gets advice on what to do.
        // The app's own windows and unknown ids fall through to the search.
        if (id && s.describe_window) {
            auto known = s.describe_window(*id);
            if (known && !known->own && known->minimized) {
                return fail(fmt::format("Window {} is minimized. Restore it before starting "
                                        "scrolling capture.",
                                        *id),
                            CliErrorCode::invalid_arguments);
            }
        }
        auto windows = s.windows();
        if (!windows) return fail(windows.error());
        // Points into `windows`, so the list must stay alive and unchanged until the fields are
        // copied below.
        const WindowRecordLite* chosen = nullptr;
        for (const auto& w : *windows) {
            // Without an id the first listed window wins, so the list's order matters. For windows
            // 7 and 9, no id picks 7, id 9 picks 9, and id 4 leaves `chosen` null.
            if (!id || w.id == *id) {
                chosen = &w;
                break;
            }
        }
        if (!chosen) return fail("Target window was not found.");
        target.window = chosen->id;
        target.x = chosen->x;
        target.y = chosen->y;
        target.width = chosen->width;
        target.height = chosen->height;
        target.title = request.title ? request.title : std::optional(chosen->title);
        target.app = chosen->app_name;
    }
    auto started = request.pages ? start_page_watch_capture(s, std::move(target))
                                 : start_scrolling_capture(s, std::move(target));
    if (!started) return fail(started.error());
    // The start succeeded, so an inactive slot means the end task has already finished with it.
    // That is reported with the `restricted` code.
    if (!s.sessions->active()) {
        return fail("Target window is protected from capture.", CliErrorCode::restricted);
    }
    return status_of(s);
}

// Checks the request, gets a reply from the running session or the kept result, then writes it.
// The checks of quality, output name and folder come before the session is asked to stop, so a
// mistyped path leaves the capture running. A result that fails to be written is offered back for
// another stop.
CliOutcome scroll_stop_tool(ScrollingServices& s, const cli_ipc::ScrollStop& request,
                            const fs::path& request_folder) {
    if (request.quality && (*request.quality < 1 || *request.quality > 100))
        return fail("JPEG quality must be between 1 and 100.", CliErrorCode::invalid_arguments);
    const bool wants_output = request.output || request.capture_output;
    auto session = s.sessions->current();
    // A session that finished by itself, or whose stop could not write its
    // result, left that result for this stop.
    if (!session && !(wants_output && s.sessions->has_kept()))
        return fail("No scrolling capture session is running.");
    // Stays at Scroll when only a kept result is left. A kept document is then tested against the
    // output name further down, once the reply is known.
    ScrollMode mode = ScrollMode::Scroll;
    if (session) {
        std::lock_guard lock(session->status_mutex);
        mode = session->status.mode;
    }
    if (mode == ScrollMode::Pages &&
        (request.capture_output || file_names::is_not_pdf(request.output))) {
        return fail("Multi-page captures require --output FILE.pdf.",
                    CliErrorCode::invalid_arguments);
    }
    // `session` is not null here, since a missing one passes the earlier check only when an output
    // is wanted. This stop registers no waiter, so the result goes to the editor or the review.
    if (!wants_output) {
        const bool accepted = scrolling_session_request(*session, ScrollAction::stop);
        json::Object out;
        out["accepted"] = accepted;
        out["status"] = scrolling_status_json(session.get());
        return json::Value(std::move(out));
    }
    if (request.output) {
        // "page.png/" names page.png, which must not exist yet either.
        const fs::path named = file_names::without_trailing_separators(*request.output);
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link also counts as existing. If the
        // status cannot be read, the decision falls to the write, which does not replace a file.
        if (fs::symlink_status(named, ec).type() != fs::file_type::not_found && !ec) {
            return fail(file_names::output_exists_text(request.output->string()),
                        CliErrorCode::invalid_arguments);
        }
        auto parent = output_parent_dir(named);
        if (!parent) return fail(parent.error(), CliErrorCode::invalid_arguments);
        if (!fs::is_directory(*parent, ec)) {
            return fail(fmt::format("Output folder {} does not exist.", parent->string()),
                        CliErrorCode::invalid_arguments);
        }
    }
    std::optional<StopReply> reply;
    // True means the reply comes from the kept result, false that the running session will send
    // it. It starts true for the case where no session is left.
    bool ended = true;
    // A result is kept only once its session has finished it (a new start
    // drops it), so a session still winding down has nothing more to give:
    // the stop takes what it left rather than asking it to stop again.
    const bool finished = wants_output && s.sessions->has_kept();
    if (session && !finished) {
        StopWaiter waiter;
        {
            std::lock_guard lock(session->reply_mutex);
            // The session holds one sender, so a second stop is refused rather than replacing the
            // first, which would then get no answer.
            if (session->reply) return fail("A scrolling capture stop is already in progress.");
            // Read under the lock that settle_result holds when it sets the flag: either the
            // sender is registered in time to be picked up, or the stop sees the end and does not
            // wait.
            ended = session->ended;
            if (!ended) session->reply.emplace(waiter.sender());
        }
        if (!ended) {
            if (!scrolling_session_request(*session, ScrollAction::stop)) {
                std::optional<StopWaiter::Sender> taken;
                {
                    std::lock_guard lock(session->reply_mutex);
                    // The request was refused, so the sender is withdrawn; left in place, it would
                    // make the next stop fail as already in progress. It is destroyed outside the
                    // lock.
                    taken = std::move(session->reply);
                    session->reply.reset();
                }
                return fail("Scrolling capture has nothing captured to finish yet.");
            }
            // Blocks without holding the reply mutex, which the end task needs to reach the
            // sender.
            reply = waiter.wait();
            if (!reply) return fail("Scrolling capture ended before producing an output.");
        }
    }
    if (ended) {
        // Taking removes the result from the session state. It may be empty if the session ended
        // without a result or another stop took it first.
        reply = s.sessions->take_kept();
        if (!reply) return fail("No scrolling capture session is running.");
    }
    // Text replies are how the end task reports failure. They are dealt with first, so what
    // follows handles only results.
    if (auto* text = std::get_if<std::string>(&*reply)) return fail(*text);
    const auto format = request.format.value_or(cli_ipc::ImageFormat::png);
    // The range was checked at the top, so the encoder sees a value from 1 to 100.
    const std::uint8_t quality = request.quality.value_or(90);
    const bool pdf_output = request.output && file_names::has_pdf_extension(*request.output);
    const pdf::PdfOptions options = s.pdf_options ? s.pdf_options() : pdf::PdfOptions{};
    // A result that could not be written waits for another stop.
    // The failure says so, and how to write it.
    auto unwritten = [&](std::string message) {
        // Moves the reply away, so pointers into it, such as `image`, are dead afterwards; callers
        // return at once. If the result cannot be kept, the plain message is used, as the advice
        // to stop again would not hold.
        if (!s.sessions->keep_when_idle(std::move(*reply), session.get())) return fail(message);
        while (message.ends_with('.')) message.pop_back();
        return fail(i18n::replace_placeholder(s.native_text(kTextCaptureKept), "{error}", message));
    };
    if (auto* image = std::get_if<image::Image>(&*reply); image && pdf_output) {
        auto written = write_scroll_image_pdf(*request.output, *image, options);
        if (!written) return unwritten(written.error());
        json::Object out;
        out["kind"] = "document";
        out["pages"] = 1;
        out["path"] = request.output->string();
        return json::Value(std::move(out));
    }
    if (auto* image = std::get_if<image::Image>(&*reply)) {
        json::Object out;
        out["kind"] = "image";
        out["width"] = image->width;
        out["height"] = image->height;
        out["format"] = std::string(image::image_format_name(format));
        if (request.output) {
            auto written = write_scroll_image_file(*request.output, *image, format, quality);
            if (!written) return unwritten(written.error());
            out["path"] = request.output->string();
            return json::Value(std::move(out));
        }
        // Without an output path only `capture_output` can have led here. The image goes to a file
        // named "screenshot" in the request's folder, and the answer carries no path.
        auto bytes = encode(*image, format, quality);
        if (!bytes) return unwritten(bytes.error());
        // The caller reads the file back from the folder it named, so a
        // folder that cannot be resolved is reported as that folder.
        std::error_code ec;
        const fs::path folder = fs::canonical(request_folder, ec);
        if (ec)
            return unwritten(fmt::format("{}: {}", request_folder.string(),
                                         platform::IoError::from_errno(ec.value()).message));
        auto written = write_new_file(folder / "screenshot", *bytes);
        if (!written) return unwritten(written.error());
        return json::Value(std::move(out));
    }
    // A copy, because unwritten() may move the reply away while the fields are still needed.
    const DocumentSummary doc = std::get<DocumentSummary>(*reply);
    json::Object out;
    out["kind"] = "document";
    out["documentId"] = doc.id;
    out["pages"] = doc.pages;
    out["title"] = doc.title ? json::Value(*doc.title) : json::Value(nullptr);
    if (!request.output) {
        // Nothing was written: a stop with a PDF output can still have it.
        s.sessions->keep_when_idle(doc, session.get());
        return json::Value(std::move(out));
    }
    if (!pdf_output) {
        // A kept document went to the review when it was kept.
        if (!ended) open_document_review_for_capture(s, doc);
        // Following the advice below must find the document.
        s.sessions->keep_when_idle(doc, session.get());
        return fail("Multi-segment scrolling capture produced a document; pass --output FILE.pdf.",
                    CliErrorCode::invalid_arguments);
    }
    // A missing service is turned into the same kind of error as a folder that cannot be had, so
    // both keep the document for another stop.
    auto documents = s.documents ? s.documents()
                                 : std::expected<fs::path, std::string>(
                                       std::unexpected(std::string("not available in this build")));
    if (!documents) return unwritten(documents.error());
    auto written = write_scroll_document_pdf(*request.output, *documents, doc.id, options);
    if (!written) return unwritten(written.error());
    out["path"] = request.output->string();
    return json::Value(std::move(out));
}

// Works on the path without trailing separators: "shots/page.png/" gives "shots". An empty path, a
// bare root or a name of ".." has no file to write and is refused.
std::expected<fs::path, std::string> output_parent_dir(const fs::path& path) {
    const fs::path p = file_names::without_trailing_separators(path);
    const std::string text = p.string();
    const std::string name = p.filename().string();
    if (text.empty() || name.empty() || name == ".." || p == p.root_path())
        return std::unexpected(std::string("Choose an output file name."));
    fs::path parent = p.parent_path();
    // A bare "page.png" has an empty parent, which would fail the caller's directory check; "."
    // names the same place.
    if (parent.empty()) return fs::path(".");
    return parent;
}

std::expected<void, std::string> write_scroll_image_file(const fs::path& output,
                                                         const image::Image& image,
                                                         cli_ipc::ImageFormat format,
                                                         std::uint8_t quality) {
    // Encoding comes first, so an image that cannot be encoded leaves the disk untouched.
    auto bytes = encode(image, format, quality);
    if (!bytes) return std::unexpected(bytes.error());
    auto parent = output_parent_dir(output);
    if (!parent) return std::unexpected(parent.error());
    // filename() of "page.png/" is empty and would leave only the folder, so the separators are
    // stripped before the name is taken.
    return write_new_file(*parent / file_names::without_trailing_separators(output).filename(),
                          *bytes);
}

}  // namespace quillex::scrolling
