/*
 * Runs one scroll-mode session on the calling thread: each pass grabs a frame, gives it to manual
 * stitching or to the auto-scroll steps, publishes what changed and waits for an action until the
 * next pass is due. Both modes append to the same stitcher, so a session can switch between them
 * and keep its rows. Auto-scrolling sends a step, watches frames until the screen settles, judges
 * the result and sends the next. Its decisions come back as an AutoStep, which pass() turns into a
 * cleared auto_, an ended capture or a finish. Once capture has ended, the loop only waits for
 * stop or cancel.
 */
#include "app/scrolling/scroll_worker.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "app/document/page_watch.hpp"

namespace quillex::scrolling {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The time a pass took is subtracted from this, so a 10 ms pass is followed by a 23 ms wait.
constexpr auto pass_interval = 33ms;
constexpr auto start_wait = 120ms;
// Compared with a strict greater-than, so a gap of exactly 150 ms is already long enough.
constexpr auto preview_interval = std::chrono::nanoseconds(149'999'999);
constexpr int black_frame_text = 174;

bool same_frame(const image::Image& a, const image::Image& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// A scroll step that was sent and not yet judged. fraction carries no sign; issue() negates it
// when back is set. attempts is counted for steps to the top only.
struct PendingStep {
    bool to_top = false;
    double fraction = 0;
    bool back = false;
    int attempts = 0;
    Clock::time_point issued;
};

// State of one auto-scroll run. It is built anew by toggle_auto(), so nothing learned about step
// sizes carries over to a later run.
struct AutoScroll {
    std::unique_ptr<ScrollDriver> driver;
    // Largest share of rows, at the top and bottom together, that stayed the same between matched
    // frames: 0 to 0.9, none before the first comparison.
    std::optional<double> fixed_fraction;
    // The latest frame that differed from the one before it. A new frame equal to it means the
    // screen is at rest.
    std::optional<image::Image> last_frame;
    std::optional<std::vector<std::uint64_t>> last_hashes;
    Clock::time_point started_at;
    std::uint32_t max_seconds = 120;
    std::uint32_t max_height = 100'000;
    // View heights moved per unit of fraction asked for. At 0.5 the page moves half as far as
    // asked, so step_size() asks for twice as much.
    double calibration = 1.0;
    std::uint32_t capture_height = 0;
    // Steps without new content since the last match or driver change. The third one decides
    // whether this is the end of the page or a driver that does not work.
    std::uint32_t no_move_count = 0;
    bool at_start = false;
    bool had_match = false;
    bool moved_since_step = false;
    std::optional<PendingStep> pending;
};

// What a stop of auto-scrolling means for the session.
enum class AfterStop { goes_on, end_capture, finish };

// What one auto-scroll decision asks of pass(). after is read only when stopped is set.
struct AutoStep {
    // None: the phase stays as it is.
    std::optional<ScrollPhase> phase = ScrollPhase::autoScrolling;
    bool attempt_preview = false;
    bool stopped = false;
    AfterStop after = AfterStop::goes_on;
};

// Keeps references to its inputs and ports, so both must outlive it. run() is meant for one call,
// since finishing moves the stitcher away.
class Worker {
  public:
    Worker(const WorkerInputs& in, const WorkerPorts& ports) : in_(in), ports_(ports) {
        rect_x_ = truncate_saturated(in.area.x);
        rect_y_ = truncate_saturated(in.area.y);
        centre_ = capture_centre(in.area);
        hc_ = in.area.pixel_height;
    }

    ScrollOutcome run();

  private:
    enum class Ending { finish, nothing };

    // force lets a preview out before its interval is over, attempt says there are new rows to
    // show, and ending is set when the session finishes without a stop from the user.
    std::optional<ScrollPhase> pass(Clock::time_point t0, bool& force, bool& attempt,
                                    std::optional<Ending>& ending);
    void manual_frame(const image::Image& frame, std::optional<ScrollPhase>& phase, bool& force,
                      bool& attempt);
    void publish(std::optional<ScrollPhase> phase, bool force, bool attempt);
    ScrollOutcome finish();

    // Auto-scrolling.
    AutoStep toggle_auto(Clock::time_point now);
    AutoStep auto_on_frame(const image::Image& frame, Clock::time_point now);
    AutoStep evaluate_to_top(AutoScroll& a, const PendingStep& step, Clock::time_point now);
    AutoStep evaluate_down(AutoScroll& a, const PendingStep& step, Clock::time_point now);
    std::optional<AutoStep> issue(AutoScroll& a, PendingStep step, Clock::time_point now);
    std::optional<AutoStep> issue_down(AutoScroll& a, Clock::time_point now);
    AutoStep stop_auto(ScrollPhase phase, AfterStop after);
    double step_size(const AutoScroll& a) const;
    // An unknown position counts as not at the end; the bottom is then found by steps that move
    // nothing.
    static bool at_end(const std::optional<ScrollPosition>& p) { return p && p->percent >= 99.5; }

    const WorkerInputs& in_;
    const WorkerPorts& ports_;
    std::int32_t rect_x_ = 0, rect_y_ = 0;
    ScreenPoint centre_;
    std::uint32_t hc_ = 0;

    std::optional<ScrollStitcher> stitcher_;
    std::shared_ptr<SegmentSinkState> sink_state_;
    std::optional<AutoScroll> auto_;
    bool auto_requested_ = false;
    bool black_checked_ = false;
    // A preview was held back by the interval. A later pass sends it even if no new rows arrive,
    // so the last rows of a scroll still show up.
    bool preview_owed_ = false;
    std::optional<Clock::time_point> last_preview_;
    bool end_capture_ = false;
    // Last phase written to the status, kept here so that a pass without news can tell so without
    // taking the lock.
    std::optional<std::uint8_t> published_phase_;
    bool published_auto_ = false;
    std::shared_ptr<void> pins_;
    bool pins_ready_ = true;
};

ScrollOutcome Worker::run() {
    ActionChannel& actions = *in_.session->actions;
    // Any action in this first wait, even a request for auto-scrolling, ends the session, as does
    // a closed channel. Nothing is stitched yet, so there is no image to return.
    if (actions.receive_for(start_wait).kind != ActionChannel::Received::timeout) {
        return NoOutcome{};
    }
    auto_requested_ = false;
    // Pinned images stay out of the frames for as long as frames are grabbed.
    if (ports_.prepare_pins) {
        auto held = ports_.prepare_pins();
        if (held)
            pins_ = std::move(*held);
        else
            pins_ready_ = false;
    }
    for (;;) {
        const Clock::time_point t0 = Clock::now();
        bool force = false;
        bool attempt = false;
        std::optional<Ending> ending;
        std::optional<ScrollPhase> phase = pass(t0, force, attempt, ending);
        // Published before the ending is looked at, so the last phase is in the status by the time
        // the outcome is returned.
        publish(phase, force, attempt);
        if (ending) {
            if (*ending == Ending::finish) return finish();
            return NoOutcome{};
        }
        if (end_capture_) {
            pins_.reset();  // no more frames: the pins come back
            auto_.reset();
            // With no phase given, the status keeps the reason capture ended, and automatic drops
            // to false now that auto_ is gone.
            publish(std::nullopt, false, false);
            for (;;) {
                // Blocks without a time limit. A request for auto-scrolling matches neither test
                // below and is dropped.
                auto got = actions.receive();
                if (got.kind != ActionChannel::Received::action) return NoOutcome{};
                if (got.action == ScrollAction::stop) return finish();
                if (got.action == ScrollAction::cancel) return NoOutcome{};
            }
        }
        const auto spent = Clock::now() - t0;
        // A pass that overran waits for zero time but still asks the channel, so slow grabs do not
        // shut out a stop.
        const auto wait = spent >= pass_interval ? Clock::duration::zero() : pass_interval - spent;
        auto got = actions.receive_for(wait);
        if (got.kind == ActionChannel::Received::closed) return NoOutcome{};
        if (got.kind == ActionChannel::Received::action) {
            if (got.action == ScrollAction::stop) return finish();
            if (got.action == ScrollAction::cancel) return NoOutcome{};
            auto_requested_ = true;
        }
    }
}

// Checks the window, grabs a frame, then does one of three things: carry out a toggle request,
// advance auto-scrolling, or stitch by hand. The result is the phase to publish, none meaning no
// change.
std::optional<ScrollPhase> Worker::pass(Clock::time_point t0, bool& force, bool& attempt,
                                        std::optional<Ending>& ending) {
    std::optional<ScrollPhase> phase;
    bool grab_frame = true;
    if (in_.has_window && ports_.check_window) {
        switch (ports_.check_window()) {
            case TargetCheck::Ok:
                break;
            case TargetCheck::Lost:
                // A lost window only pauses grabbing. The session stays open, and manual stitching
                // resumes in the first pass that finds the window again.
                auto_.reset();
                phase = ScrollPhase::autoStopped;
                grab_frame = false;
                break;
            case TargetCheck::Protected:
                auto_.reset();
                phase = ScrollPhase::autoProtected;
                end_capture_ = true;
                force = true;
                grab_frame = false;
                break;
        }
    }
    std::optional<image::Image> frame;
    if (grab_frame) {
        // Without hidden pins the grab port is not called at all; the error made here takes the
        // same path as a failed grab.
        std::expected<image::Image, std::string> grabbed =
            ports_.pins_ready && pins_ready_
                ? ports_.grab(rect_x_, rect_y_, std::int32_t(in_.area.pixel_width),
                              std::int32_t(in_.area.pixel_height))
                : std::unexpected(std::string("pinned images not ready"));
        if (grabbed) {
            frame = std::move(*grabbed);
        } else if (!auto_requested_) {
            // Reached only when no toggle request is waiting. With one, this pass carries out the
            // request and the next grab decides whether the source is lost.
            phase = ScrollPhase::sourceLost;
            end_capture_ = true;
            force = true;
        }
    }
    // Has to come before the toggle below, or a waiting request could create a driver for a
    // capture that is over.
    if (end_capture_) return phase;

    AutoStep step;
    bool auto_acted = false;
    if (auto_requested_) {
        // A toggle uses up the pass: the frame grabbed above is not stitched, and the next pass
        // brings a new one.
        auto_requested_ = false;
        step = toggle_auto(t0);
        auto_acted = true;
    } else if (auto_ && frame) {
        step = auto_on_frame(*frame, t0);
        auto_acted = true;
    } else if (frame) {
        manual_frame(*frame, phase, force, attempt);
    }
    if (auto_acted) {
        // An ignored request has no phase, so whatever the window check set above is kept.
        if (step.phase) phase = step.phase;
        if (step.attempt_preview) attempt = true;
        if (step.stopped) {
            auto_.reset();
            if (step.after == AfterStop::end_capture) {
                end_capture_ = true;
                force = true;
            } else if (step.after == AfterStop::finish) {
                ending = Ending::finish;
            }
        }
    }
    return phase;
}

// The first frame creates the stitcher and later ones are appended to it. Reaching a limit or
// failing to create the stitcher ends capture; a frame that does not fit only changes the phase.
void Worker::manual_frame(const image::Image& frame, std::optional<ScrollPhase>& phase, bool& force,
                          bool& attempt) {
    if (!stitcher_) {
        if (!black_checked_) {
            black_checked_ = true;
            if (document::looks_blacked_out(frame) && ports_.notify)
                ports_.notify(black_frame_text);
        }
        sink_state_ = std::make_shared<SegmentSinkState>();
        // Filled in before the sink is made. The sink and finish() work on this same object.
        sink_state_->create_spool = ports_.create_spool;
        sink_state_->source = in_.source;
        auto made = stitcher_new(image::view_of(frame), session_max_height, session_max_segments,
                                 make_session_sink(sink_state_));
        if (!made) {
            phase = ScrollPhase::sourceLost;
            end_capture_ = true;
            force = true;
            return;
        }
        stitcher_ = std::move(*made);
        phase = ScrollPhase::scroll;
        attempt = true;
        // Requested only now because toggle_auto() ignores a request while there is no stitcher.
        if (in_.auto_start) auto_requested_ = true;
        return;
    }
    switch (stitcher_append(*stitcher_, image::view_of(frame))) {
        case StitchOutcome::Identical:
            // A still page reads as "scroll" until something was added: with a view of 120 rows,
            // height 120 gives scroll and height 160 gives matched.
            phase =
                stitcher_->stitched_height() <= hc_ ? ScrollPhase::scroll : ScrollPhase::matched;
            break;
        case StitchOutcome::Matched:
            attempt = true;
            phase = ScrollPhase::matched;
            // The append that closes the stitcher still reports a match, so the limit has to be
            // looked for here as well as in its own case.
            if (stitcher_->closed) {
                phase = ScrollPhase::limit;
                end_capture_ = true;
                force = true;
            }
            break;
        case StitchOutcome::Backtracked:
            phase = ScrollPhase::backtracked;
            break;
        case StitchOutcome::Unmatched:
            phase = ScrollPhase::unmatched;
            break;
        case StitchOutcome::Limit:
            phase = ScrollPhase::limit;
            end_capture_ = true;
            force = true;
            break;
    }
}

// Writes to the status only when the phase, the preview or the automatic flag changed. The preview
// is rendered before the lock is taken, so readers wait just for a few assignments.
void Worker::publish(std::optional<ScrollPhase> phase, bool force, bool attempt) {
    std::optional<std::string> preview;
    if (stitcher_ && (attempt || preview_owed_)) {
        const auto now = Clock::now();
        if (!last_preview_ || force || now - *last_preview_ > preview_interval) {
            preview = preview_data_url(stitch_preview(*stitcher_));
            last_preview_ = now;
            preview_owed_ = false;
        } else {
            preview_owed_ = true;
        }
    }
    const bool automatic = auto_.has_value();
    const bool phase_changed = phase && published_phase_ != std::uint8_t(*phase);
    // A grown height alone does not get past this. It goes out with the next preview, which the
    // new rows have made due or owed, so the height shown may lag by about 150 ms.
    if (!phase_changed && !preview && automatic == published_auto_) return;
    std::lock_guard lock(in_.session->status_mutex);
    SessionStatus& st = in_.session->status;
    if (phase) {
        st.phase = std::uint8_t(*phase);
        published_phase_ = st.phase;
    }
    if (stitcher_) {
        st.height =
            std::uint32_t(std::min<std::uint64_t>(stitcher_->stitched_height(), 4'294'967'295u));
        // Finished segments plus the one being filled, so the count starts at 1.
        st.pages = stitcher_->segments_done + 1;
    }
    if (preview) {
        st.preview = std::move(preview);
        // Moves only with a new preview, so a reader can skip the preview while the number stands
        // still.
        st.revision += 1;
    }
    st.automatic = automatic;
    published_auto_ = automatic;
}

ScrollOutcome Worker::finish() {
    // The stitcher is moved out and cleared below, so a second call would return NoOutcome, as
    // does a session that never got a frame.
    auto_.reset();
    if (!stitcher_) return NoOutcome{};
    ScrollStitcher s = std::move(*stitcher_);
    stitcher_.reset();
    return finish_scroll_segments(*sink_state_, std::move(s));
}

// Only builds the report. Callers still hold a reference into auto_, so clearing it is left to
// pass(), after they have returned.
AutoStep Worker::stop_auto(ScrollPhase phase, AfterStop after) {
    AutoStep s;
    s.phase = phase;
    s.stopped = true;
    s.after = after;
    return s;
}

// Stops a running auto-scroll or tries to start one. No step is sent here; the first goes out with
// the next frame.
AutoStep Worker::toggle_auto(Clock::time_point now) {
    if (auto_) return stop_auto(ScrollPhase::autoStopped, AfterStop::goes_on);
    if (!stitcher_ || !ports_.create_driver) {
        // Nothing stitched yet: the request is ignored and the phase kept.
        AutoStep ignored;
        ignored.phase.reset();
        return ignored;
    }
    auto driver = ports_.create_driver(centre_, double(hc_));
    if (!driver) {
        switch (driver.error()) {
            case DriverRefusal::NoTarget:
            case DriverRefusal::OwnWindow:
                return stop_auto(ScrollPhase::cannotScroll, AfterStop::goes_on);
            case DriverRefusal::Elevated:
                return stop_auto(ScrollPhase::autoElevated, AfterStop::goes_on);
            case DriverRefusal::Protected:
                return stop_auto(ScrollPhase::autoProtected, AfterStop::end_capture);
        }
    }
    AutoScroll a;
    a.driver = std::move(*driver);
    a.started_at = now;
    a.max_seconds = in_.max_seconds;
    a.max_height = in_.max_height;
    a.capture_height = hc_;
    // Only the first view is stitched, so the run may start over from the top. With more rows than
    // that it continues downward and keeps them.
    a.at_start = stitcher_->stitched_height() <= hc_;
    auto_ = std::move(a);
    return AutoStep{};
}

// Moves half of the part of the view that scrolls, leaving the other half as overlap for matching.
// With 0.2 of the rows fixed, the base is 0.8 * 0.5 = 0.4, and a calibration of 2 halves that to
// 0.2. Before any comparison the base is a cautious 0.25.
double Worker::step_size(const AutoScroll& a) const {
    const double base =
        a.fixed_fraction ? (1.0 - std::clamp(*a.fixed_fraction, 0.0, 0.9)) * 0.5 : 0.25;
    return std::clamp(base / a.calibration, 0.01, 4.0);
}

// Sends a step and makes it the pending one. None means it is under way; a value is the stop to
// pass on.
std::optional<AutoStep> Worker::issue(AutoScroll& a, PendingStep step, Clock::time_point now) {
    auto call = [&] {
        return step.to_top ? a.driver->scroll_to_top()
                           : a.driver->scroll_by(step.back ? -step.fraction : step.fraction);
    };
    StepResult r = call();
    // Only Failed is tried again, once, after the driver gave up its scroll pattern. A refusal
    // stops at once.
    if (r == StepResult::Failed && a.driver->drop_scroll_pattern()) r = call();
    if (r != StepResult::Done) return stop_auto(ScrollPhase::cannotScroll, AfterStop::goes_on);
    step.issued = now;
    a.pending = step;
    // Cleared after sending, so movement seen before this step is not credited to it.
    a.moved_since_step = false;
    return std::nullopt;
}

std::optional<AutoStep> Worker::issue_down(AutoScroll& a, Clock::time_point now) {
    PendingStep step;
    step.fraction = step_size(a);
    return issue(a, step, now);
}

AutoStep Worker::auto_on_frame(const image::Image& frame, Clock::time_point now) {
    AutoScroll& a = *auto_;
    const bool unchanged = a.last_frame && same_frame(*a.last_frame, frame);
    if (!unchanged) {
        a.last_frame = frame;
        if (a.pending) a.moved_since_step = true;
    }
    // Checked before any step is sent, so a limit of 0 seconds stops on the first frame with the
    // page untouched.
    if (now - a.started_at >= std::chrono::seconds(a.max_seconds)) {
        return stop_auto(ScrollPhase::autoStopped, AfterStop::goes_on);
    }
    switch (a.driver->check_target()) {
        case TargetCheck::Ok:
            break;
        case TargetCheck::Protected:
            return stop_auto(ScrollPhase::autoProtected, AfterStop::end_capture);
        case TargetCheck::Lost:
            return stop_auto(ScrollPhase::autoStopped, AfterStop::goes_on);
    }
    // True only for the first step of a run: each evaluation below either issues the next step or
    // stops.
    if (!a.pending) {
        if (a.last_frame) a.last_hashes = stitch_row_hashes(image::view_of(*a.last_frame));
        std::optional<AutoStep> failed;
        if (a.at_start) {
            PendingStep top;
            top.to_top = true;
            top.attempts = 1;
            failed = issue(a, top, now);
        } else {
            failed = issue_down(a, now);
        }
        return failed.value_or(AutoStep{});
    }
    const auto waited = now - a.pending->issued;
    // After movement, one repeated frame is enough: changes at 33 and 66 ms and a repeat at 99 ms
    // are judged at 99 ms. With no movement the page gets 300 ms to react. A page that never
    // rests, such as one with an animation, is judged after 1500 ms.
    const bool due = waited >= 1500ms || (unchanged && (waited >= 300ms || a.moved_since_step));
    if (!due) return AutoStep{};
    // Copied and cleared first, because the evaluation stores the next step in the same field.
    PendingStep step = *a.pending;
    a.pending.reset();
    return step.to_top ? evaluate_to_top(a, step, now) : evaluate_down(a, step, now);
}

// Repeats the step to the top until nothing moves, the position is at most 0.5 percent or six
// attempts were made, then turns downward.
AutoStep Worker::evaluate_to_top(AutoScroll& a, const PendingStep& step, Clock::time_point now) {
    const auto position = a.driver->scroll_position();
    AutoStep result;
    if (!a.moved_since_step) {
        // Neither up nor down is left, so the whole page fits the view and the first frame is the
        // result.
        if (at_end(position)) return stop_auto(ScrollPhase::autoEnd, AfterStop::finish);
        return issue_down(a, now).value_or(result);
    }
    // The rows so far began below the top, so stitching starts again from this frame. This is done
    // only while no segment is finished; if the new stitcher cannot be made, the old one stays.
    if (stitcher_ && a.last_frame && stitcher_->segments_done == 0) {
        auto fresh = stitcher_new(image::view_of(*a.last_frame), session_max_height,
                                  session_max_segments, stitcher_->sink);
        if (fresh) stitcher_ = std::move(*fresh);
        a.last_hashes = stitch_row_hashes(image::view_of(*a.last_frame));
        result.attempt_preview = true;
    }
    PendingStep again;
    again.to_top = true;
    again.attempts = step.attempts + 1;
    if (position) {
        if (step.attempts < 6 && position->percent > 0.5)
            return issue(a, again, now).value_or(result);
        if (at_end(position)) return stop_auto(ScrollPhase::autoEnd, AfterStop::finish);
        return issue_down(a, now).value_or(result);
    }
    if (step.attempts < 6) return issue(a, again, now).value_or(result);
    return issue_down(a, now).value_or(result);
}

// Judges steps down and steps back alike. A step that showed no movement is not appended; its
// empty outcome is handled like an identical frame.
AutoStep Worker::evaluate_down(AutoScroll& a, const PendingStep& step, Clock::time_point now) {
    const auto position = a.driver->scroll_position();
    std::optional<StitchOutcome> outcome;
    std::uint64_t gained = 0;
    std::uint64_t h_after = 0;
    if (stitcher_ && a.last_frame && a.moved_since_step) {
        const std::uint64_t before = stitcher_->stitched_height();
        outcome = stitcher_append(*stitcher_, image::view_of(*a.last_frame));
        h_after = stitcher_->stitched_height();
        gained = h_after > before ? h_after - before : 0;
    }
    AutoStep result;
    if (!outcome || *outcome == StitchOutcome::Identical) {
        a.no_move_count += 1;
        if (at_end(position)) return stop_auto(ScrollPhase::autoEnd, AfterStop::finish);
        if (a.no_move_count >= 3) {
            // Steps matched before and now nothing moves: this is the bottom. Without any match
            // the driver is suspected instead, and a fresh count starts if it can drop its scroll
            // pattern.
            if (a.had_match) return stop_auto(ScrollPhase::autoEnd, AfterStop::finish);
            if (!a.driver->drop_scroll_pattern())
                return stop_auto(ScrollPhase::cannotScroll, AfterStop::goes_on);
            a.no_move_count = 0;
            a.calibration = 1.0;
            return issue_down(a, now).value_or(result);
        }
        // Halving the calibration doubles the next request: 0.25, then 0.5, then 1.0, in case the
        // steps were too small to move the page.
        a.calibration = std::max(a.calibration * 0.5, 0.05);
        return issue_down(a, now).value_or(result);
    }
    switch (*outcome) {
        case StitchOutcome::Matched: {
            a.had_match = true;
            a.no_move_count = 0;
            if (step.fraction > 0 && a.capture_height > 0) {
                // 60 new rows of a 120-row view after asking for 0.25 give 0.5 / 0.25 = 2, so the
                // next request is half as large.
                a.calibration =
                    std::clamp(double(gained) / a.capture_height / step.fraction, 0.05, 20.0);
            }
            auto hashes = stitch_row_hashes(image::view_of(*a.last_frame));
            if (a.last_hashes) {
                double f = 0;
                const auto& old = *a.last_hashes;
                if (old.size() == hashes.size() && !hashes.empty()) {
                    std::size_t lead = 0;
                    while (lead < hashes.size() && old[lead] == hashes[lead]) ++lead;
                    std::size_t trail = 0;
                    // Bounded by the rows that lead left over, so no row is counted twice. 12
                    // equal rows at the top and 12 at the bottom of 120 give 0.2.
                    while (trail < hashes.size() - lead &&
                           old[hashes.size() - 1 - trail] == hashes[hashes.size() - 1 - trail]) {
                        ++trail;
                    }
                    f = std::min(double(lead + trail) / double(hashes.size()), 0.9);
                }
                // The share never shrinks within a run, since a smaller value would lengthen the
                // steps and cut into the overlap.
                a.fixed_fraction = a.fixed_fraction ? std::max(*a.fixed_fraction, f) : f;
            }
            a.last_hashes = std::move(hashes);
            if (stitcher_->closed || h_after >= a.max_height)
                return stop_auto(ScrollPhase::limit, AfterStop::end_capture);
            if (at_end(position)) return stop_auto(ScrollPhase::autoEnd, AfterStop::finish);
            result.attempt_preview = true;
            if (auto failed = issue_down(a, now)) {
                // The rows just matched need a preview even though the next step could not be
                // sent.
                failed->attempt_preview = true;
                return *failed;
            }
            return result;
        }
        case StitchOutcome::Backtracked:
        case StitchOutcome::Unmatched: {
            // Only one step back is tried, half as long as the step that lost the overlap: after
            // 0.25 comes -0.125. If that does not match either, the user goes on by hand.
            if (step.back) return stop_auto(ScrollPhase::unmatched, AfterStop::goes_on);
            PendingStep back;
            back.back = true;
            back.fraction = step.fraction * 0.5;
            return issue(a, back, now).value_or(result);
        }
        case StitchOutcome::Limit:
        default:
            return stop_auto(ScrollPhase::limit, AfterStop::end_capture);
    }
}

}  // namespace

// The range is tested before the cast, because converting not-a-number or an out-of-range double
// to an integer is undefined. Both 32-bit bounds are exact as doubles.
std::int32_t truncate_saturated(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (v <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(std::trunc(v));
}

// Rounds where the grab corner is truncated: x 10.7 with width 64 gives 42.7 and so 43, while the
// grab starts at 10.
ScreenPoint capture_centre(const CaptureArea& area) {
    return {round_saturated(area.x + area.width * 0.5),
            round_saturated(area.y + area.height * 0.5)};
}

ScrollOutcome scroll_worker(const WorkerInputs& inputs, const WorkerPorts& ports) {
    Worker worker(inputs, ports);
    return worker.run();
}

}  // namespace quillex::scrolling
