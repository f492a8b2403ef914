/*
 * Runs a document capture from request to route. open_document_chooser hides the main window,
 * detects the target and either runs an immediate route or stores a PendingChooser and shows the
 * chooser; document_chooser_select or document_chooser_cancel later takes that choice out and ends
 * it. MainReturn holds the duty to bring the main window back within each step, and
 * PendingChooser::main_hidden carries it from one to the next. document_capture_handler wraps the
 * opening flow for the command-line request and may run it on a pool, where FirstAnswer settles
 * which result becomes the reply.
 */
#include "app/document_capture/chooser_flow.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quillex::document_capture {

namespace {

// The main window a flow hid comes back once: just before the route opens
// a window of its own (which then stays in front), else when the flow ends.
class MainReturn {
  public:
    // Without a restore callback nothing is owed, so give never calls an empty function. The flag
    // is shared because wrapped routes hold it too and must see when the duty is done.
    MainReturn(const ChooserPort& port, bool hidden)
        : restore_(port.restore_main_window),
          owed_(std::make_shared<std::atomic<bool>>(hidden && port.restore_main_window)) {}
    MainReturn(const MainReturn&) = delete;
    MainReturn& operator=(const MainReturn&) = delete;
    ~MainReturn() { now(); }

    void now() const { give(restore_, owed_); }
    // Another flow (a scrolling session) brings the window back instead.
    void pass_on() { owed_->store(false); }

    // Returns the routes with the two window-opening callbacks giving the main window back first.
    // They share the flag, so once open_editor has restored the window, the destructor finds the
    // flag cleared and does nothing. An empty callback stays empty.
    RoutePort wrap(RoutePort routes) const {
        if (!owed_->load()) return routes;
        if (routes.open_editor)
            routes.open_editor = [open = routes.open_editor, restore = restore_,
                                  owed = owed_](image::Image picture) {
                give(restore, owed);
                return open(std::move(picture));
            };
        if (routes.review_open_file)
            routes.review_open_file = [open = routes.review_open_file, restore = restore_,
                                       owed = owed_](const std::filesystem::path& path) {
                give(restore, owed);
                return open(path);
            };
        return routes;
    }

  private:
    static void give(const std::function<void()>& restore,
                     const std::shared_ptr<std::atomic<bool>>& owed) {
        // The exchange reads and clears the flag in one step, so even two callers at once restore
        // the window once.
        if (owed->exchange(false)) restore();
    }

    std::function<void()> restore_;
    std::shared_ptr<std::atomic<bool>> owed_;
};

}  // namespace

std::expected<RouteOutcome, std::string> open_document_chooser(
    ChooserState& state, const ChooserPort& port, std::optional<std::uint32_t> window) {
    // An open screenshot selection keeps the screen, before anything hides:
    // the chooser would open under it and leave it unfinished.
    if (port.screen_taken)
        if (auto refused = port.screen_taken()) return std::unexpected(std::move(*refused));
    // Hiding comes before detection, so the target is looked for with the main window off the
    // screen. A port without the callback counts as nothing hidden.
    const bool hid = port.hide_main_window && port.hide_main_window();
    // From here each early return and each immediate route gives the window back through the
    // destructor, unless a wrapped callback did so sooner.
    MainReturn main_back(port, hid);
    const RoutePort routes = main_back.wrap(port.routes);
    auto data = port.data_folder();
    if (!data) return std::unexpected(data.error());
    const std::set<BrowserFamily> seen = read_companion_contacts(*data, port.now());
    auto detected = port.detect(window);
    if (!detected) {
        switch (detected.error().kind) {
            case DetectFailure::no_target:
                return std::unexpected(routes.texts.nothing_visible);
            case DetectFailure::window_list:
                break;
        }
        return std::unexpected(std::move(detected.error().message));
    }
    const DocTarget& target = detected->target;
    const bool companion_seen = target.family && seen.contains(*target.family);
    const ChooserDecision decision = decide_document_route(target, companion_seen);
    switch (decision.kind) {
        case ImmediateRoute::refuse:
            refuse_document_capture(routes, std::get<RefuseRoute>(decision.route).reason);
            return RouteOutcome::refused;
        case ImmediateRoute::visible_only:
            return capture_visible_area(routes, detected->bounds, target.window,
                                        std::get<VisibleOnlyRoute>(decision.route).reason);
        case ImmediateRoute::open_file: {
            const auto& open = std::get<OpenFileRoute>(decision.route);
            if (auto opened = open_document_file(routes, open.hint, open.kind); !opened)
                return std::unexpected(opened.error());
            return RouteOutcome::started;
        }
        case ImmediateRoute::chooser:
            break;
    }
    PendingChooser pending = pending_chooser(target, detected->bounds, seen);
    pending.main_hidden = hid;
    // Stored before the window is shown, so that the new window's document_chooser_state already
    // finds a choice.
    state.store(std::move(pending));
    auto monitors = port.monitors();
    if (!monitors) return std::unexpected(routes.texts.capture_failed);
    if (auto shown = port.show_window(chooser_placement(*monitors, detected->bounds)); !shown)
        return std::unexpected(shown.error());
    // The chooser's own end (a route, a cancel, a close) brings it back.
    main_back.pass_on();
    return RouteOutcome::started;
}

namespace {

std::expected<void, std::string> check_caller(std::string_view caller) {
    if (caller != chooser_window_label) return std::unexpected(std::string(chooser_only_message));
    return {};
}

}  // namespace

std::expected<std::optional<ChooserView>, std::string> document_chooser_state(
    const ChooserState& state, std::string_view caller) {
    if (auto ok = check_caller(caller); !ok) return std::unexpected(ok.error());
    return state.view();
}

std::expected<void, std::string> document_chooser_select(ChooserState& state,
                                                         const ChooserPort& port,
                                                         std::string_view caller,
                                                         const Route& route) {
    if (auto ok = check_caller(caller); !ok) return ok;
    // take empties the state, so a route runs at most once per chooser: a second select finds
    // nothing and gets capture_failed. The caller is checked first, as a refused window must not
    // use the choice up.
    auto pending = state.take();
    if (!pending) return std::unexpected(port.routes.texts.capture_failed);
    // The chooser goes before the route runs, so it does not cover the target while the screen is
    // grabbed or scrolled.
    if (port.destroy_window) port.destroy_window();
    MainReturn main_back(port, pending->main_hidden);
    const RoutePort routes = main_back.wrap(port.routes);
    // A session that started owns the duty from now on, through the main_hidden it was handed. One
    // that failed leaves it here, and main_back restores the window on return.
    const auto scrolling = [&](std::expected<void, std::string> started) {
        if (started) main_back.pass_on();
        return started;
    };
    return std::visit(
        [&](const auto& r) -> std::expected<void, std::string> {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, OpenFileRoute>) {
                return open_document_file(routes, r.hint, r.kind);
            } else if constexpr (std::is_same_v<R, BrowserCompanionRoute>) {
                if (routes.notify) routes.notify(routes.texts.companion_notice);
                return {};
            } else if constexpr (std::is_same_v<R, AutoScrollRoute>) {
                return scrolling(port.start_scrolling(*pending, true));
            } else if constexpr (std::is_same_v<R, ManualScrollRoute>) {
                return scrolling(port.start_scrolling(*pending, false));
            } else if constexpr (std::is_same_v<R, WatchPagesRoute>) {
                return scrolling(port.start_page_watch(*pending));
            } else if constexpr (std::is_same_v<R, VisibleOnlyRoute>) {
                // Only an error is passed to the caller. Refused and unavailable outcomes count as
                // a handled choice.
                auto outcome = capture_visible_area(routes, pending->target_rect,
                                                    pending->target_window, r.reason);
                if (!outcome) return std::unexpected(outcome.error());
                return {};
            } else {
                refuse_document_capture(routes, r.reason);
                return {};
            }
        },
        route);
}

std::expected<void, std::string> document_chooser_cancel(ChooserState& state,
                                                         const ChooserPort& port,
                                                         std::string_view caller) {
    if (auto ok = check_caller(caller); !ok) return ok;
    auto pending = state.take();
    if (port.destroy_window) port.destroy_window();
    // now restores at once, and the temporary's destructor then finds the flag cleared. With no
    // pending choice the window is still destroyed, but nothing is owed.
    if (pending) MainReturn(port, pending->main_hidden).now();
    return {};
}

std::expected<void, std::string> document_chooser_open_companion_link(const ChooserPort& port,
                                                                      std::string_view caller) {
    if (auto ok = check_caller(caller); !ok) return ok;
    return port.open_link(companion_page_url);
}

cli_ipc::CliOutcome document_capture_answer(const std::expected<RouteOutcome, std::string>& outcome,
                                            std::string_view capture_failed) {
    using cli_ipc::CliError;
    using cli_ipc::CliErrorCode;
    if (!outcome) return std::unexpected(CliError{outcome.error(), CliErrorCode::failure});
    switch (*outcome) {
        case RouteOutcome::started: {
            json::Object data;
            data.emplace("started", json::Value(true));
            return json::Value(std::move(data));
        }
        case RouteOutcome::refused:
            return std::unexpected(
                CliError{"Target window is protected from capture.", CliErrorCode::restricted});
        // Unavailable shares the general failure below, while refused has its own code, so the
        // tool can tell the two apart.
        case RouteOutcome::unavailable:
            break;
    }
    return std::unexpected(CliError{std::string(capture_failed), CliErrorCode::failure});
}

namespace {

// The first answer given is the request's; later ones are dropped.
class FirstAnswer {
  public:
    bool give(cli_ipc::CliOutcome outcome) {
        std::lock_guard hold(lock_);
        if (answer_) return false;
        answer_ = std::move(outcome);
        given_.notify_all();
        return true;
    }
    cli_ipc::CliOutcome wait() {
        std::unique_lock hold(lock_);
        // The predicate covers an answer given before the wait began.
        given_.wait(hold, [&] { return answer_.has_value(); });
        return *answer_;
    }

  private:
    std::mutex lock_;
    std::condition_variable given_;
    std::optional<cli_ipc::CliOutcome> answer_;
};

// Answers with the failure text when the job is dropped unrun (the pool
// stopping), so the request never waits for good.
struct AnswerWhenDropped {
    std::shared_ptr<FirstAnswer> answer;
    std::string failure;
    ~AnswerWhenDropped() {
        // After a normal run this changes nothing, as the job has already answered and give keeps
        // the first answer.
        answer->give(std::unexpected(cli_ipc::CliError{failure, cli_ipc::CliErrorCode::failure}));
    }
};

}  // namespace

cli_server::CommandTable::Handler document_capture_handler(ChooserState& state, ChooserPort port) {
    // state is held by reference and must outlive the handler and any job it started. The job owns
    // its copy of the port, so it can go on after the handler has returned.
    return [&state, port = std::move(port)](const cli_ipc::CliRequest&,
                                            const cli_server::RequestContext&) {
        const std::string failed = port.routes.texts.capture_failed;
        // Without a pool the request waits for the whole flow, the file dialog included.
        if (!port.run_blocking)
            return document_capture_answer(open_document_chooser(state, port, std::nullopt),
                                           failed);
        auto answer = std::make_shared<FirstAnswer>();
        ChooserPort flow = port;
        // The open-file dialog stays up for as long as the user takes: the
        // route has started once it is shown, which the tool hears at once.
        flow.routes.pick_file = [answer, pick = port.routes.pick_file](
                                    const FileFilter& filter,
                                    std::optional<std::string> suggested) {
            // Given before pick, which blocks. The failure text is left out, as started never
            // reads it.
            answer->give(document_capture_answer(RouteOutcome::started, {}));
            return pick(filter, std::move(suggested));
        };
        auto dropped = std::make_shared<AnswerWhenDropped>(answer, failed);
        port.run_blocking([&state, flow = std::move(flow), answer, failed, dropped] {
            // When this flow ends, give is refused only if pick_file has already answered. An
            // error then goes to notify; otherwise it is the reply itself, so the user is not told
            // twice.
            auto outcome = open_document_chooser(state, flow, std::nullopt);
            // After "started" the route's failure has no request to go to.
            if (!answer->give(document_capture_answer(outcome, failed)) && !outcome &&
                flow.routes.notify)
                flow.routes.notify(outcome.error());
        });
        // Drops the handler's own hold, leaving the job's as the last. If this one stayed, a job
        // destroyed unrun would not trigger the answer and wait would block for good.
        dropped.reset();
        return answer->wait();
    };
}

}  // namespace quillex::document_capture
