// The page-mode session: every 33 ms the watched area is grabbed and given
// to the page watch; each new settled page goes into the session's document
// spool and shows as the control window's preview.
#include <chrono>
#include <optional>

#include "app/document/document_spool.hpp"
#include "app/document/page_watch.hpp"
#include "app/scrolling/scroll_worker.hpp"

namespace quillex::scrolling {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace watch = document::page_watch_outcome;

// Measured from the start of one frame to the start of the next, so the time a frame takes is part
// of it.
constexpr auto frame_interval = 33ms;
constexpr auto start_wait = 120ms;
constexpr int black_frame_text = 174;
constexpr int protected_text = 171;

// How the user ends a session: stop finishes the document, cancel gives none. A closed action
// channel counts as cancel.
enum class Leave { stop, cancel };

// An empty `preview` leaves the preview already shown in place.
struct PageUpdate {
    ScrollPhase phase;
    std::optional<std::string> preview;
};

// Runs one session on the calling thread. Two things end the watching: `ended`, set by frame()
// when no further frame makes sense, and a Leave from the user. Only a Leave ends the session
// itself.
class PageWorker {
  public:
    PageWorker(const WorkerInputs& in, const WorkerPorts& ports)
        : in_(in),
          ports_(ports),
          watch_(document::page_watch_new(in.max_pages)),
          x_(truncate_saturated(in.area.x)),
          y_(truncate_saturated(in.area.y)) {}

    ScrollOutcome run() {
        ActionChannel& actions = *in_.session->actions;
        // Any action in this first wait, or a closed channel, ends the session before a frame is
        // grabbed or the pins are touched.
        if (actions.receive_for(start_wait).kind != ActionChannel::Received::timeout)
            return NoOutcome{};
        if (ports_.documents_ready && !ports_.documents_ready()) return NoOutcome{};
        // Pinned images stay out of the frames until the worker ends; without
        // them out of the way the first frame ends the watching as lost.
        if (ports_.prepare_pins) {
            if (auto held = ports_.prepare_pins())
                pins_ = std::move(*held);
            else
                pins_ready_ = false;
        }
        publish({ScrollPhase::pageWaiting, std::nullopt});
        std::optional<Leave> leave;
        bool ended = false;
        while (!leave && !ended) {
            const Clock::time_point t = Clock::now();
            // Published before `ended` is looked at, so the phase that explains the end is shown.
            if (auto update = frame(t, ended)) publish(std::move(*update));
            if (ended) break;
            const auto spent = Clock::now() - t;
            // A frame that took 10 ms leaves 23 ms to wait; one that took 40 ms leaves none, but
            // the channel is still asked, so slow frames do not shut out a stop.
            leave = wait_for_action(spent >= frame_interval ? Clock::duration::zero()
                                                            : frame_interval - spent);
        }
        // A terminal outcome keeps its phase until the user stops or cancels.
        while (!leave) leave = wait_for_action(std::nullopt);
        pins_.reset();  // no more frames: the pins come back before the document is made
        // Stopping before a page led to a spool gives no document either.
        if (*leave == Leave::cancel || !spool_) return NoOutcome{};
        auto summary = spool_->finish();
        spool_.reset();
        if (!summary) return FailedOutcome{std::move(summary.error())};
        return std::move(*summary);
    }

  private:
    // Nothing while the wait runs out; auto is never accepted here.
    std::optional<Leave> wait_for_action(std::optional<Clock::duration> wait) {
        ActionChannel& actions = *in_.session->actions;
        for (;;) {
            auto got = wait ? actions.receive_for(*wait) : actions.receive();
            if (got.kind == ActionChannel::Received::timeout) return std::nullopt;
            if (got.kind == ActionChannel::Received::closed) return Leave::cancel;
            if (got.action == ScrollAction::stop) return Leave::stop;
            if (got.action == ScrollAction::cancel) return Leave::cancel;
            // With a time limit, an action not accepted here ends the wait early and the next
            // frame comes sooner. Without one, the loop keeps listening.
            if (wait) return std::nullopt;
        }
    }

    document::PageSourceState source_state() {
        // Without a window to follow, or a way to check it, the area counts as capturable and only
        // a failed grab can lose it.
        if (!in_.has_window || !ports_.check_window) return document::PageSourceState::Capturable;
        switch (ports_.check_window()) {
            case TargetCheck::Ok:
                return document::PageSourceState::Capturable;
            case TargetCheck::Protected:
                return document::PageSourceState::Protected;
            case TargetCheck::Lost:
                break;
        }
        return document::PageSourceState::Lost;
    }

    // Handles one grab. An empty result means that the status stays as it is; `ended` is set when
    // this was the last frame.
    std::optional<PageUpdate> frame(Clock::time_point t, bool& ended) {
        document::PageSourceState state = source_state();
        image::Image grabbed;
        if (state == document::PageSourceState::Capturable) {
            // Grabbing needs both the port's flag and a successful prepare_pins(). Otherwise the
            // frame is treated like a failed grab, as a lost source.
            auto got = ports_.pins_ready && pins_ready_
                           ? ports_.grab(x_, y_, std::int32_t(in_.area.pixel_width),
                                         std::int32_t(in_.area.pixel_height))
                           : std::unexpected(std::string("pins not ready"));
            if (got)
                grabbed = std::move(*got);
            else
                state = document::PageSourceState::Lost;
        }
        // Called even without an image, so that the watch itself turns a lost or protected source
        // into a stop. `t` is the time before the grab, not after it.
        auto outcome = document::page_watch_observe(watch_, grabbed, t, state);
        if (auto* stopped = std::get_if<watch::Stopped>(&outcome)) {
            ended = true;
            switch (stopped->reason) {
                case document::PageWatchStopReason::SourceLost:
                    return PageUpdate{ScrollPhase::sourceLost, std::nullopt};
                case document::PageWatchStopReason::Protected:
                    if (ports_.notify) ports_.notify(protected_text);
                    return PageUpdate{ScrollPhase::autoProtected, std::nullopt};
                case document::PageWatchStopReason::LimitReached:
                    break;
            }
            return PageUpdate{ScrollPhase::limit, std::nullopt};
        }
        if (std::holds_alternative<watch::Duplicate>(outcome))
            return PageUpdate{ScrollPhase::pageDuplicate, std::nullopt};
        auto* page = std::get_if<watch::Page>(&outcome);
        if (!page) return std::nullopt;
        return take_page(std::move(*page), ended);
    }

    // Creates the spool on the first page, so a session that saw none leaves no document behind.
    // If the spool cannot be made or refuses the page, the watching ends in the limit phase; pages
    // kept earlier can still be finished by a stop.
    PageUpdate take_page(watch::Page page, bool& ended) {
        if (!spool_) {
            auto made = ports_.create_spool
                            ? ports_.create_spool(SpoolSourceKind::pages, in_.source)
                            : std::unexpected(std::string("not available in this build"));
            if (!made) {
                ended = true;
                return {ScrollPhase::limit, std::nullopt};
            }
            spool_ = std::move(*made);
        }
        // Each page stands alone: `false` says that it does not continue the one before.
        if (!spool_->push_page(page.frame, false)) {
            ended = true;
            return {ScrollPhase::limit, std::nullopt};
        }
        // The notice is given once a session, though each such page still gets its own phase
        // below, unless it reaches the limit.
        if (page.blacked_out && !black_noticed_) {
            black_noticed_ = true;
            if (ports_.notify) ports_.notify(black_frame_text);
        }
        // Only a page the spool kept is shown.
        std::optional<std::string> preview =
            preview_data_url(document::thumbnail_fit_240(page.frame));
        // The page that reaches the limit is already in the spool, so its preview is still passed
        // on.
        if (page.reached_limit) {
            ended = true;
            return {ScrollPhase::limit, std::move(preview)};
        }
        return {page.blacked_out ? ScrollPhase::pageBlackFrame : ScrollPhase::pageCaptured,
                std::move(preview)};
    }

    // The spool is this worker's own and is counted before the lock; the mutex guards the status
    // shared with the session. `revision` grows only with a new preview, so a change of phase
    // alone leaves it as it was.
    void publish(PageUpdate update) {
        const std::uint32_t pages = spool_ ? std::uint32_t(spool_->page_records().size()) : 0;
        std::lock_guard lock(in_.session->status_mutex);
        SessionStatus& st = in_.session->status;
        st.phase = std::uint8_t(update.phase);
        st.pages = pages;
        if (update.preview) {
            st.preview = std::move(update.preview);
            st.revision += 1;
        }
    }

    const WorkerInputs& in_;
    const WorkerPorts& ports_;
    document::PageWatch watch_;
    std::int32_t x_ = 0, y_ = 0;
    std::unique_ptr<DocumentSpool> spool_;
    bool black_noticed_ = false;
    // Holds whatever prepare_pins() returned; letting go of it brings the pins back. run() does so
    // before finishing the document.
    std::shared_ptr<void> pins_;
    bool pins_ready_ = true;
};

}  // namespace

// Blocks until the session is over. The worker keeps references to both arguments, which is sound
// because it does not outlive this call.
ScrollOutcome page_watch_worker(const WorkerInputs& inputs, const WorkerPorts& ports) {
    PageWorker worker(inputs, ports);
    return worker.run();
}

}  // namespace quillex::scrolling
