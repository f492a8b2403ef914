/*
 * Runs one click-capture session at a time, from the pointer callback to the finished guide. The
 * input thread puts presses in a bounded queue, the capture thread turns accepted ones into
 * pictures for a second queue, and the writer thread stores those as steps. Stopping follows the
 * same path: closing the first queue ends the capture thread, which closes the second and so ends
 * the writer. start, pause, resume, stop and shutdown take turns under action_lock_, while
 * slot_mutex_ is held briefly around the session pointer. A thread that misses the deadline is
 * abandoned, so the workers own their queues and counters through shared pointers.
 */
#include "app/steps/step_session.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "quillex/platform/diagnostics.hpp"

namespace quillex::steps {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view session_prefix = "Step capture: ";
constexpr std::string_view skip_prefix = "Step capture skipped a click: ";
constexpr int recording_runs_text = 146;
constexpr int clicks_busy_text = 148;

using PressChannel = pdf::Channel<StepPress>;

// A thread's end, told to the stop that waits for it with a deadline.
struct EndSignal {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    void set() {
        std::lock_guard lock(mutex);
        // Set with the mutex held, so a waiter that has just checked `done` and is about to sleep
        // cannot miss the signal.
        done = true;
        cv.notify_all();
    }
    bool wait_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex);
        // Returns `done`, so it is true at once if the thread ended before the wait and false when
        // the deadline passes first.
        return cv.wait_until(lock, deadline, [&] { return done; });
    }
};

// The running thread shares `end`, so the signal stays valid even after this Worker is gone. The
// thread must be joined or detached before a Worker is destroyed, or std::terminate is called.
struct Worker {
    std::thread thread;
    std::shared_ptr<EndSignal> end = std::make_shared<EndSignal>();
};

platform::MonotonicTime monotonic_now(const GuideEnvironment& env) {
    return env.clock ? env.clock->monotonic_now() : platform::system_clock().monotonic_now();
}

// The right and bottom edges lie outside: a monitor at 0 with width 1920 holds x from 0 to 1919.
// The sums are made in 64 bits so that left + width cannot overflow. The result points into
// `monitors` and is void once that vector is assigned anew.
const StepMonitor* monitor_at(const std::vector<StepMonitor>& monitors, std::int32_t x,
                              std::int32_t y) {
    for (const StepMonitor& m : monitors)
        if (m.left <= x && std::int64_t{x} < std::int64_t{m.left} + m.width && m.top <= y &&
            std::int64_t{y} < std::int64_t{m.top} + m.height)
            return &m;
    return nullptr;
}

// Rows without padding, as the writer stores them.
std::vector<std::uint8_t> packed_rows(image::Image picture) {
    const std::size_t row = std::size_t{picture.width} * 4;
    // Without padding the buffer is handed on uncopied. Otherwise the useful part of each row is
    // copied: at width 3 and stride 16, 12 of every 16 bytes. store_picture refuses any length but
    // width x height x 4.
    if (picture.stride == row) return std::move(picture.pixels);
    std::vector<std::uint8_t> out(row * picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        std::copy_n(picture.row(y), row, out.data() + y * row);
    return out;
}

// The body of the capture thread. `notify` and `auto_stop` are called without a test for empty, so
// both must be set before run() starts.
struct CaptureLoop {
    std::shared_ptr<PressChannel> clicks;
    std::shared_ptr<StepChannel> frames;
    std::shared_ptr<StepCaptureHost> host;
    std::shared_ptr<StepCounters> counters;
    std::function<void()> notify;
    std::function<void()> auto_stop;
    StepLimits limits;
    GuideEnvironment env;

    void skip(std::string_view reason) const {
        counters->skipped.fetch_add(1);
        platform::diagnostic(skip_prefix, reason);
        notify();
    }

    void run() {
        std::vector<StepMonitor> monitors = host->monitors();
        std::optional<platform::MonotonicTime> last;
        // Counts frames the queue accepted, not steps saved, so a picture the writer later fails
        // to store still uses up the limit.
        std::uint32_t sent = 0;
        while (auto click = clicks->receive()) {
            // Presses queued before a pause are dropped here and not captured late. Neither these
            // nor button 2 count as skipped.
            if (counters->paused.load() || click->button == 2) continue;
            // Measured from the last accepted click. With an interval of 300 ms and clicks at 0,
            // 200 and 350 ms, the second is dropped and the third taken. A time equal to or before
            // the last one is dropped as well.
            if (last && (click->time <= *last || click->time - *last < limits.min_interval))
                continue;
            // Set before the capture, so a click that fails further down still starts the
            // interval.
            last = click->time;
            const StepMonitor* monitor = monitor_at(monitors, click->x, click->y);
            // The monitor list is read again just when a click falls outside all known ones, as
            // after a screen was added. The lookup must then be repeated, since the pointer refers
            // to the list.
            if (monitor == nullptr) {
                monitors = host->monitors();
                monitor = monitor_at(monitors, click->x, click->y);
            }
            if (monitor == nullptr) {
                skip("the pointer is outside every monitor");
                continue;
            }
            auto picture = host->capture(*monitor);
            if (!picture) {
                skip(picture.error());
                continue;
            }
            StepShot shot;
            // Size first, because the picture is moved away two lines on.
            shot.width = picture->width;
            shot.height = picture->height;
            shot.pixels = packed_rows(std::move(*picture));
            shot.captured_at = env.now();
            // From the press to the finished picture, time in the queue included. A negative wait
            // becomes 0, as delay_ms is unsigned.
            const auto waited = monotonic_now(env) - click->time;
            shot.delay_ms =
                waited.count() > 0
                    ? static_cast<std::uint64_t>(
                          std::chrono::duration_cast<std::chrono::milliseconds>(waited).count())
                    : 0;
            // From desktop to picture coordinates: x 2000 on a monitor whose left edge is 1920
            // becomes 80.
            shot.x = click->x - monitor->left;
            shot.y = click->y - monitor->top;
            shot.scale = monitor->scale;
            shot.button = click->button == 1 ? ClickButton::secondary : ClickButton::primary;
            // Does not wait for room: a blocked capture thread would photograph the following
            // clicks too late. A closed queue means the session is ending, and the shot is dropped
            // uncounted.
            const auto put = frames->try_send(std::move(shot));
            if (put == StepChannel::TrySend::closed) return;
            if (put == StepChannel::TrySend::full) {
                skip("encoding is still busy");
                continue;
            }
            // With a limit of 3, the third accepted frame ends the loop. The flag is set before
            // the stop is requested, so the click callback turns further presses away meanwhile.
            if (++sent >= limits.step_limit) {
                counters->limit_reached.store(true);
                notify();
                auto_stop();
                return;
            }
        }
    }
};

// Runs `body` on a new thread and then signals its end. When the system cannot create the thread,
// std::thread throws, and the caller gets that as error text.
template <class Body>
std::expected<Worker, std::string> start_worker(const char* name, Body body) {
    Worker worker;
    try {
        // A longer name would be refused as a whole, so it is cut: "quillex-step-capture" becomes
        // "quillex-step-ca".
        worker.thread = std::thread([name, end = worker.end, body = std::move(body)]() mutable {
            // Linux keeps 15 characters of a thread's name.
            pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
            body();
            end->set();
        });
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    return worker;
}

void join_by(Worker& worker, std::chrono::steady_clock::time_point deadline,
             std::string_view name) {
    // True of a Worker that was not started, as when start() fails half-way.
    if (!worker.thread.joinable()) return;
    // std::thread has no join with a time limit, so the signal is awaited first; after it, the
    // join is brief.
    if (worker.end->wait_until(deadline)) {
        worker.thread.join();
        return;
    }
    worker.thread.detach();
    platform::diagnostic(
        session_prefix,
        fmt::format("the {} thread did not finish in time and was abandoned.", name));
}

// Takes guide_lock because an abandoned writer may still be changing the index in this folder.
void remove_guide_folder(const fs::path& folder) {
    std::lock_guard lock(guide_lock());
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) platform::diagnostic(session_prefix, ec.message());
}

}  // namespace

struct StepCapture::Session {
    std::string guide_id;
    fs::path folder;
    std::shared_ptr<StepCounters> counters = std::make_shared<StepCounters>();
    std::shared_ptr<PressChannel> clicks;
    std::shared_ptr<StepChannel> frames;
    std::function<void()> notify;
    Worker capture;
    Worker writer;
    std::shared_ptr<void> registration;

    // `step_click_received`, on the pointer input thread: never waits.
    std::function<void(const StepPress&)> click_callback() const {
        // Captures the parts it needs and not the Session. The session owns the registration, so a
        // callback that held the session could keep both alive for good.
        return [clicks = clicks, counters = counters, notify = notify](const StepPress& press) {
            if (counters->paused.load() || counters->limit_reached.load() || press.button == 2)
                return;
            // A full queue counts as a skipped click; a closed one is passed over, since the
            // session is then ending.
            if (clicks->try_send(press) == PressChannel::TrySend::full) {
                counters->skipped.fetch_add(1);
                platform::diagnostic(skip_prefix, "capture is still busy");
                notify();
            }
        };
    }

    // Closing the click queue ends the capture thread once it has taken
    // what was queued; its end closes the frame queue, which ends the
    // writer once that is stored. One deadline for both.
    void stop_threads(std::chrono::milliseconds deadline) {
        clicks->close();
        // Fixed once for both joins: of 5 seconds, a capture thread that needs 2 leaves the writer
        // 3.
        const auto until = std::chrono::steady_clock::now() + deadline;
        join_by(capture, until, "capture");
        join_by(writer, until, "writer");
    }
};

const json::Record<StepStatus>& json_record(json::For<StepStatus>) {
    // Built on the first call and reused. The strings are the JSON keys, so changing one changes
    // what readers of the status receive.
    static const auto record = json::Record<StepStatus>("StepStatus")
                                   .field("active", &StepStatus::active)
                                   .field("guideId", &StepStatus::guide_id)
                                   .field("paused", &StepStatus::paused)
                                   .field("saved", &StepStatus::saved)
                                   .field("skipped", &StepStatus::skipped)
                                   .field("excluded", &StepStatus::excluded);
    return record;
}

std::string step_status_json(const StepStatus& s) { return json::to_text(s); }

json::Value step_status_to_value(const StepStatus& s) { return json::to_value(s); }

StepCapture::StepCapture(std::shared_ptr<StepCaptureHost> host, StepLimits limits,
                         GuideEnvironment env)
    : host_(std::move(host)), limits_(limits), env_(std::move(env)) {}

StepCapture::~StepCapture() { shutdown(); }

void StepCapture::shutdown() {
    std::lock_guard action(action_lock_);
    // A session still running at exit keeps what it stored.
    std::shared_ptr<Session> left;
    {
        std::lock_guard lock(slot_mutex_);
        // Moving the pointer out empties the slot, so status() reports no session from here on and
        // a second shutdown returns early.
        left = std::move(session_);
    }
    if (!left) return;
    // First of all, so no new press comes in while the queues are being drained.
    left->registration.reset();
    // Must come before the finish: once the guide is ready, append_step refuses the shots still
    // queued.
    left->stop_threads(limits_.stop_deadline);
    if (auto done = finish_step_guide(left->folder, env_); !done)
        platform::diagnostic(session_prefix, done.error());
}

// Also runs on the worker threads through `notify`, so it must not take action_lock_: stop() holds
// that while it waits for those very threads.
StepStatus StepCapture::status() const {
    std::lock_guard lock(slot_mutex_);
    if (!session_) return {};
    const StepCounters& c = *session_->counters;
    return {true, session_->guide_id, c.paused.load(), c.saved.load(), c.skipped.load(), excluded_};
}

std::optional<std::string> StepCapture::capturing_guide_id() const {
    std::lock_guard lock(slot_mutex_);
    if (!session_) return std::nullopt;
    return session_->guide_id;
}

bool StepCapture::busy() const {
    // Covers the spans in which the slot is empty although a session is being set up or its guide
    // finished.
    if (transition_.load()) return true;
    std::lock_guard lock(slot_mutex_);
    return session_ != nullptr;
}

std::expected<StepStatus, std::string> StepCapture::start() {
    std::lock_guard action(action_lock_);
    transition_.store(true);
    // Clears the flag on every way out of start(), the early error returns included.
    struct ClearTransition {
        std::atomic<bool>& flag;
        ~ClearTransition() { flag.store(false); }
    } clear{transition_};

    bool exists = false;
    {
        std::lock_guard lock(slot_mutex_);
        exists = session_ != nullptr;
    }
    // Starting again during a session just opens the HUD once more and leaves the session as it
    // is.
    if (exists) {
        if (auto hud = host_->open_hud(); !hud) return std::unexpected(hud.error());
        return status();
    }
    if (host_->recording_or_countdown())
        return std::unexpected(host_->native_text(recording_runs_text));
    auto root = host_->guides_dir();
    if (!root) return std::unexpected(root.error());
    auto id = create_step_guide(*root, env_);
    if (!id) return std::unexpected(id.error());

    auto session = std::make_shared<Session>();
    session->guide_id = *id;
    session->folder = *root / *id;
    auto excluded = host_->open_hud();
    if (!excluded) {
        remove_guide_folder(session->folder);
        return std::unexpected(excluded.error());
    }
    session->clicks = std::make_shared<PressChannel>(limits_.click_queue);
    session->frames = std::make_shared<StepChannel>(limits_.frame_queue);
    // `step_notify`: from any of the three threads.
    session->notify = [this, host = host_, guide = *id] {
        host->emit_state(status());
        host->guide_changed(guide);
    };
    // Ends the threads before the folder goes, so the writer is not storing into it meanwhile. A
    // worker that was not started is passed over by join_by.
    const auto fail = [&](std::string text) -> std::unexpected<std::string> {
        session->stop_threads(limits_.stop_deadline);
        host_->close_hud();
        remove_guide_folder(session->folder);
        return std::unexpected(std::move(text));
    };
    // Built from the far end: writer, then capture thread, then pointer, so each queue has its
    // reader before anything is put in.
    auto writer =
        start_worker("quillex-step-writer",
                     [folder = session->folder, frames = session->frames,
                      counters = session->counters, notify = session->notify,
                      env = env_] { step_writer_loop(folder, *frames, *counters, notify, env); });
    if (!writer) {
        session->frames->close();
        return fail(writer.error());
    }
    session->writer = std::move(*writer);
    CaptureLoop loop{session->clicks, session->frames,
                     host_,           session->counters,
                     session->notify, {},
                     limits_,         env_};
    loop.auto_stop = [this, host = host_.get(), guide = *id] {
        // Handed to the host because stop() joins the capture thread, and this runs on it; a
        // direct call would wait for itself until the deadline. The guide id keeps a late call
        // from stopping a newer session.
        host->spawn([this, guide] {
            if (auto stopped = stop(guide, true, true); !stopped)
                platform::diagnostic(session_prefix, stopped.error());
        });
    };
    auto capture = start_worker("quillex-step-capture", [loop = std::move(loop)]() mutable {
        loop.run();
        // Follows every return from run(), and is what lets the writer finish.
        loop.frames->close();
    });
    if (!capture) {
        // With no capture thread nobody else closes this queue, and the writer would keep
        // stop_threads waiting until its deadline.
        session->frames->close();
        return fail(capture.error());
    }
    session->capture = std::move(*capture);
    auto registration = host_->acquire_pointer(session->click_callback());
    if (!registration)
        return fail(registration.error().busy ? host_->native_text(clicks_busy_text)
                                              : registration.error().text);
    session->registration = std::move(*registration);
    {
        // The session becomes visible once it is complete, so status() and pause() find no
        // half-built one.
        std::lock_guard lock(slot_mutex_);
        session_ = session;
        excluded_ = *excluded;
    }
    transition_.store(false);
    host_->minimise_windows();
    const StepStatus now = status();
    host_->emit_state(now);
    return now;
}

std::expected<StepStatus, std::string> StepCapture::pause() {
    std::lock_guard action(action_lock_);
    std::shared_ptr<void> taken;
    {
        std::lock_guard lock(slot_mutex_);
        if (!session_) return StepStatus{};
        // Set before the registration is dropped, so presses already queued are discarded by the
        // capture loop. Both threads stay alive, and pictures already taken are still stored.
        session_->counters->paused.store(true);
        taken = std::move(session_->registration);
    }
    // Dropped outside the slot's lock: it waits for the input thread, whose
    // callback may be reading the status.
    taken.reset();
    const StepStatus now = status();
    host_->emit_state(now);
    return now;
}

std::expected<StepStatus, std::string> StepCapture::resume() {
    std::lock_guard action(action_lock_);
    std::function<void(const StepPress&)> callback;
    {
        std::lock_guard lock(slot_mutex_);
        // A session that still has its registration is running, so resuming it just returns the
        // status.
        if (session_ && !session_->registration) callback = session_->click_callback();
    }
    if (!callback) return status();
    auto registration = host_->acquire_pointer(std::move(callback));
    if (!registration)
        return std::unexpected(registration.error().busy ? host_->native_text(clicks_busy_text)
                                                         : registration.error().text);
    std::shared_ptr<void> unused = std::move(*registration);
    {
        std::lock_guard lock(slot_mutex_);
        if (session_) {
            // After the swap `unused` holds the old, empty registration. Had the session gone, it
            // would hold the new one, which is then released below, outside the lock.
            std::swap(session_->registration, unused);
            // Cleared after the registration is in place; a press that arrives before this is
            // ignored by the callback.
            session_->counters->paused.store(false);
        }
    }
    unused.reset();
    const StepStatus now = status();
    host_->emit_state(now);
    return now;
}

std::expected<StepStopped, std::string> StepCapture::stop(
    const std::optional<std::string>& guide_id, bool limit_reached, bool open_window) {
    std::lock_guard action(action_lock_);
    std::shared_ptr<Session> taken;
    {
        std::lock_guard lock(slot_mutex_);
        // Without an id any session matches. With one, a request for a guide that is no longer
        // being captured changes nothing and returns the current status.
        if (session_ && (!guide_id || session_->guide_id == *guide_id)) {
            taken = std::move(session_);
            // Set in the same locked block that empties the slot, so busy() goes on answering true
            // while the guide is being finished.
            transition_.store(true);
        }
    }
    if (!taken) return StepStopped{status(), std::nullopt};
    // A user's stop can arrive after the limit was hit but before the spawned one runs, so the
    // counter is asked as well.
    const bool limit = limit_reached || taken->counters->limit_reached.load();
    taken->registration.reset();
    taken->stop_threads(limits_.stop_deadline);
    auto stays = finish_step_guide(taken->folder, env_);
    transition_.store(false);

    host_->close_hud();
    host_->restore_windows();
    const StepStatus now = status();
    host_->emit_state(now);
    host_->guide_changed(taken->guide_id);
    // No steps were stored and the folder is gone, so there is no guide to open and no id to
    // return.
    if (stays && !*stays) {
        if (open_window) host_->show_main_empty();
        return StepStopped{now, std::nullopt};
    }
    // After a failed finish the guide is treated as still there: the error is reported, and the
    // window and the id follow as usual.
    if (!stays) platform::diagnostic(session_prefix, stays.error());
    if (open_window)
        if (auto shown = host_->show_guide_window(taken->guide_id, limit); !shown)
            return std::unexpected(shown.error());
    return StepStopped{now, taken->guide_id};
}

// Centres the window near the monitor's bottom edge. For a 1920 x 1080 monitor at 0, 0 with scale
// 1.5 and a 400 x 100 window, the margin is 30, x is 760 and y is 1080 - 100 - 30 = 950.
HudPlace step_hud_position(std::int32_t left, std::int32_t top, std::uint32_t width,
                           std::uint32_t height, double scale, std::uint32_t outer_width,
                           std::uint32_t outer_height) {
    const double rounded = std::round(20.0 * scale);
    // A scale that is infinite or NaN gives no margin, and the clamp turns a negative one into 0
    // and keeps the conversion to an integer in range.
    const std::int64_t margin =
        std::isfinite(rounded) ? std::clamp<double>(rounded, 0, 4294967295.0) : 0;
    // The test comes first because the subtraction is unsigned and would wrap for a window wider
    // than the monitor; such a window starts at the left edge.
    const std::int64_t x =
        width >= outer_width ? std::int64_t{left} + (width - outer_width) / 2 : left;
    // Worked out in 64 bits, so a window taller than the monitor gives a value above the top edge,
    // which the next line pulls back, and not a wrapped one.
    std::int64_t y = std::int64_t{top} + height - outer_height - margin;
    if (y < top) y = top;
    return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

}  // namespace quillex::steps
