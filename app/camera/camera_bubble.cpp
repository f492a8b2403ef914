/*
 * Opens the camera window for a recording, waits for its page to report, and takes the window down
 * when the recording ends or the camera is lost. An opening takes a new generation number, starts
 * a watchdog thread, stores a State with the page's configuration and a one-value channel, builds
 * the window and blocks on that channel until ready() or failed() answers. Closing goes by
 * generation number, so a late call for an old opening leaves a newer bubble alone. The watchdog's
 * two flags have a lock of their own, watch_mutex_.
 */
#include "app/camera/camera_bubble.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillex/platform/diagnostics.hpp"
#include "shared/json/record.hpp"

namespace quillex::camera {

namespace {

// Travels through the same byte channel as the CameraFailure values, so it has to differ from all
// of them.
constexpr std::uint8_t kReady = 255;

// Converting a double outside the target's range is undefined in C++, so NaN becomes 0 and large
// values stop at the limits. Halves round away from zero: -2.5 gives -3.
std::int32_t saturate_i32(double v) {
    if (std::isnan(v)) return 0;
    v = std::round(v);
    if (v <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (v >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

std::uint32_t saturate_u32(double v) {
    if (std::isnan(v) || v <= 0) return 0;
    v = std::round(v);
    if (v >= double(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

bool finite(const BubbleRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
           std::isfinite(r.height);
}

// Rectangles that only touch along an edge count as apart, so a result always has some width and
// height.
std::optional<BubbleRect> intersect(const BubbleRect& a, const BubbleRect& b) {
    const double left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width);
    const double bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return std::nullopt;
    return BubbleRect{left, top, right - left, bottom - top};
}

}  // namespace

BubbleRect clamp_rect_into(BubbleRect rect, const BubbleRect& bounds) {
    // std::clamp needs its upper limit not below the lower one, hence the max. A rectangle of
    // width 120 in bounds of width 100 at 0 gets the limits 0 and 0 and sits at the left edge.
    rect.x = std::clamp(rect.x, bounds.x, std::max(bounds.x, bounds.x + bounds.width - rect.width));
    rect.y =
        std::clamp(rect.y, bounds.y, std::max(bounds.y, bounds.y + bounds.height - rect.height));
    return rect;
}

BubbleRect clamp_rect_offset(BubbleRect rect, double dx, double dy, const BubbleRect& bounds) {
    // One bad offset drops the move on both axes; the clamp still runs.
    if (std::isfinite(dx) && std::isfinite(dy)) {
        rect.x += dx;
        rect.y += dy;
    }
    return clamp_rect_into(rect, bounds);
}

// For a circle with base 184 at scale 1 in an area of 1920 by 1080, both sides are 184. The margin
// of 16 puts the bottom right corner's bubble at x = 1920 - 16 - 184 = 1720 and y = 880.
BubbleRect bubble_rect(const encoding::CameraBubbleSettings& settings, const BubbleRect& area,
                       double scale, std::optional<BubbleRect> work_area) {
    using encoding::CameraCorner;
    const double s = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    const double k = settings.shape == encoding::CameraShape::rounded ? 4.0 / 3.0 : 1.0;
    // Indexed by the numeric value of the size setting, so the order here must follow that enum.
    const double base_of[] = {128, 184, 256};
    const double base = base_of[static_cast<int>(settings.size)] * s;
    // Shrinks the bubble to at most half the area each way and never enlarges it: an area of 200
    // by 200 turns 184 into 100.
    const double fit = std::min({area.width / 2 / (k * base), area.height / 2 / base, 1.0});
    // Keeps a small area from making the bubble tiny, but not beyond the area itself. In 60 by 60,
    // half would be 30 and the floor lifts it to 48.
    const double floor = std::min({area.width / k, area.height, 48 * s});
    const double h = std::round(std::max({fit * base, floor, 1.0}));
    const double w = std::round(k * h);

    BubbleRect bounds = area;
    if (work_area && work_area->width > 0 && work_area->height > 0)
        if (auto inside = intersect(area, *work_area);
            inside && finite(*inside) && inside->width >= w && inside->height >= h)
            bounds = *inside;

    const double m = 16 * s;
    // In tight bounds the margin shrinks to half the free space, which centres the bubble: 200
    // wide with a bubble of 184 leaves 8 on each side.
    const double mx = std::min(m, std::max(0.0, (bounds.width - w) / 2));
    const double my = std::min(m, std::max(0.0, (bounds.height - h) / 2));
    const bool left =
        settings.corner == CameraCorner::top_left || settings.corner == CameraCorner::bottom_left;
    const bool top =
        settings.corner == CameraCorner::top_left || settings.corner == CameraCorner::top_right;
    BubbleRect rect{left ? bounds.x + mx : bounds.x + bounds.width - mx - w,
                    top ? bounds.y + my : bounds.y + bounds.height - my - h, w, h};
    // Rounding can make the bubble slightly larger than the area: 40.6 becomes 41, and a right
    // corner would start at -0.4. This brings it back to the area's edge.
    return clamp_rect_into(rect, area);
}

const json::Record<BubbleConfig>& json_record(json::For<BubbleConfig>) {
    static const auto record = json::Record<BubbleConfig>("BubbleConfig")
                                   .field("device", &BubbleConfig::device)
                                   .field("shape", &BubbleConfig::shape)
                                   .field("mirror", &BubbleConfig::mirror)
                                   .field("label", &BubbleConfig::label);
    return record;
}

std::string write_bubble_config(const BubbleConfig& config) { return json::to_text(config); }

// A one-value channel from the page's commands to the waiting opener.
// Dropping the last sender without a value ends the wait.
struct CameraBubble::Channel {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::uint8_t> value;
    bool closed = false;

    void send(std::uint8_t v) {
        {
            std::lock_guard lock(mutex);
            // The first value wins. A failure sent while closing cannot overwrite a ready that
            // came before it.
            if (value || closed) return;
            value = v;
        }
        changed.notify_all();
    }
    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        changed.notify_all();
    }
    // The value, or none on a time-out; a closed channel gives the failed index.
    std::optional<std::uint8_t> receive(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        // The condition is checked before sleeping too, so an answer given before the opener
        // starts to wait is not missed.
        if (!changed.wait_for(lock, limit, [&] { return value || closed; })) return std::nullopt;
        // A value outranks the closed flag, so one sent just before closing still arrives.
        return value ? *value : static_cast<std::uint8_t>(CameraFailure::failed);
    }
};

// Everything about one opening's window, guarded by state_mutex_ and replaced as a whole by the
// next opening.
struct CameraBubble::State {
    bool dragging = false;
    BubbleRect drag_start_rect;
    std::pair<double, double> drag_start_pointer;
    std::shared_ptr<Channel> ready;  // the sender; none once used
    BubbleConfig config;
    std::uint64_t generation = 0;
    BubbleRect area;
    BubbleRect rect;

    ~State() {
        // A state dropped with its sender ends the opener's wait.
        if (ready) ready->close();
    }
};

CameraBubble::CameraBubble(BubbleDesktop& desktop, BubbleTimings timings)
    : desktop_(desktop), timings_(timings) {}

// The watchdog thread uses this object's members, so it has to be joined before they go.
CameraBubble::~CameraBubble() { stop_watchdog(); }

std::expected<void, std::string> CameraBubble::open(const encoding::CameraBubbleSettings& settings,
                                                    bool video, const BubbleRect& area,
                                                    double scale, std::string label) {
    // Finiteness is asked first because NaN would pass the comparisons with 0. Leaving here is a
    // success, so the recording goes on without a bubble.
    if (!video || !settings.enabled || !finite(area) || area.width <= 0 || area.height <= 0)
        return {};
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(slot_mutex_);
        // Wraps to 1 rather than 0, which stays the number from before the first opening.
        generation_ =
            generation_ == std::numeric_limits<std::uint64_t>::max() ? 1 : generation_ + 1;
        open_ = true;
        lost_reported_ = false;
        generation = generation_;
    }
    // The old thread must be joined before the flags are cleared, or it could miss its stop.
    // Assigning to a std::thread that is still joinable would also end the program.
    stop_watchdog();
    {
        std::lock_guard lock(watch_mutex_);
        watch_stop_ = false;
        watch_poke_ = false;
    }
    watchdog_ = std::thread([this, generation] { watch(generation); });

    const BubbleRect rect =
        bubble_rect(settings, area, scale,
                    desktop_.work_area_at(area.x + area.width / 2, area.y + area.height / 2));
    auto channel = std::make_shared<Channel>();
    {
        // Stored before the window is built, because its page asks config() and answers through
        // `ready` while this call still waits.
        auto state = std::make_unique<State>();
        state->ready = channel;
        state->config = {settings.device_id, settings.shape, settings.mirror, label};
        state->generation = generation;
        state->area = area;
        state->rect = rect;
        std::unique_ptr<State> previous;
        {
            std::lock_guard lock(state_mutex_);
            previous = std::exchange(state_, std::move(state));
        }
        // Dropped outside the lock: its opener wakes and fails.
    }
    if (desktop_.window_exists()) desktop_.destroy_window();

    // Stays at this value when the window cannot be built or the page gives no answer in time.
    std::uint8_t outcome = static_cast<std::uint8_t>(CameraFailure::failed);
    auto built = desktop_.create_window(saturate_i32(rect.x), saturate_i32(rect.y),
                                        saturate_u32(rect.width), saturate_u32(rect.height), label);
    if (!built) {
        platform::diagnostic("Camera bubble: ", built.error());
    } else if (auto answer = channel->receive(timings_.ready_limit)) {
        outcome = *answer;
    }
    if (outcome == kReady) {
        if (auto shown = desktop_.show_window(); shown) {
            std::this_thread::sleep_for(timings_.settle);
            return {};
        } else {
            platform::diagnostic("Camera bubble: ", shown.error());
            outcome = static_cast<std::uint8_t>(CameraFailure::failed);
        }
    }
    // Brings anything above the `failed` code back to it, so that only values up to that one are
    // turned into a code below.
    if (outcome > static_cast<std::uint8_t>(CameraFailure::failed))
        outcome = static_cast<std::uint8_t>(CameraFailure::failed);

    close(generation);
    // The slot is only read under its lock; closing takes it again itself.
    bool still_ours = false;
    {
        std::lock_guard lock(slot_mutex_);
        still_ours = open_ && generation_ == generation;
    }
    // close() alone leaves open_ set; this clears it. It is skipped when a newer opening has taken
    // the slot, which must stay open.
    if (still_ours) close_pending();
    return std::unexpected(std::string(camera_failure_code(static_cast<CameraFailure>(outcome))));
}

void CameraBubble::close(std::uint64_t generation) {
    std::unique_ptr<State> dropped;
    {
        std::lock_guard lock(state_mutex_);
        // A state of another generation belongs to another opening, and its window stays. With no
        // state at all, a leftover window is still destroyed below.
        if (state_ && state_->generation != generation) return;
        dropped = std::move(state_);
        // Still set only while nobody has answered the opener; the failed code ends its wait.
        if (dropped && dropped->ready) {
            dropped->ready->send(static_cast<std::uint8_t>(CameraFailure::failed));
            dropped->ready.reset();
        }
    }
    dropped.reset();
    if (desktop_.window_exists()) desktop_.destroy_window();
}

void CameraBubble::close_pending() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(slot_mutex_);
        // Whoever clears the flag does the closing; a second caller finds it false and leaves.
        if (!std::exchange(open_, false)) return;
        generation = generation_;
    }
    close(generation);
}

void CameraBubble::recording_changed() {
    {
        std::lock_guard lock(watch_mutex_);
        // Set under the lock, so that a change between the watchdog's check and its sleep is not
        // lost.
        watch_poke_ = true;
    }
    watch_wake_.notify_all();
}

std::optional<BubbleConfig> CameraBubble::config() const {
    std::lock_guard lock(state_mutex_);
    if (!state_) return std::nullopt;
    return state_->config;
}

void CameraBubble::ready() {
    std::shared_ptr<Channel> sender;
    {
        std::lock_guard lock(state_mutex_);
        // Moving the sender out marks the opening as answered: from then on failed() treats a
        // report as a camera lost later.
        if (state_) sender = std::move(state_->ready);
    }
    if (sender) sender->send(kReady);
}

void CameraBubble::failed(std::string_view kind) {
    const CameraFailure failure = camera_failure_of_kind(kind);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state_mutex_);
        if (!state_) return;
        // Noted before the sender is taken. If another opening comes in meanwhile, lost() sees the
        // old number and does nothing.
        generation = state_->generation;
    }
    std::shared_ptr<Channel> sender;
    {
        std::lock_guard lock(state_mutex_);
        if (state_) sender = std::move(state_->ready);
    }
    // Someone is still waiting in open(), which does the closing and returns the code.
    if (sender) {
        sender->send(static_cast<std::uint8_t>(failure));
        return;
    }
    // Runs on a worker, so the page's command returns without waiting for the window to close.
    desktop_.run_detached([this, failure, generation] { lost(failure, generation); });
}

void CameraBubble::lost(CameraFailure failure, std::uint64_t generation) {
    {
        std::lock_guard lock(slot_mutex_);
        if (generation != generation_ || lost_reported_) return;
        // Must read open_ before the next line clears it. A bubble already closed in the ordinary
        // way is not reported as lost.
        lost_reported_ = open_;
        if (!std::exchange(open_, false)) return;
    }
    close(generation);
    desktop_.notify_camera_stopped();
    desktop_.emit_camera_lost(camera_failure_code(failure));
}

std::expected<void, std::string> CameraBubble::drag(std::string_view phase) {
    // Asked before the lock is taken, so a slow desktop does not hold up the other users of the
    // state.
    auto pointer = desktop_.pointer();
    if (!pointer) return std::unexpected(pointer.error());
    std::lock_guard lock(state_mutex_);
    if (!state_) return {};
    State& s = *state_;
    if (phase == "start") {
        s.dragging = true;
        // Moves are reckoned from the start of the drag, not from the last position, so rounding
        // and clamping do not add up. With the bubble at 1720, a pointer going from 1800 to 1700
        // puts it at 1620.
        s.drag_start_rect = s.rect;
        s.drag_start_pointer = *pointer;
        return {};
    }
    // Any phase other than "start" and "move" ends the drag.
    if (phase != "move") {
        s.dragging = false;
        return {};
    }
    if (!s.dragging) return {};
    const BubbleRect moved =
        clamp_rect_offset(s.drag_start_rect, pointer->first - s.drag_start_pointer.first,
                          pointer->second - s.drag_start_pointer.second, s.area);
    // Held against an edge, the rectangle stays the same and the window is not asked to move.
    if (moved == s.rect) return {};
    s.rect = moved;
    // The one window request made under the state lock, as the drag needs
    // its moves in order.
    return desktop_.move_window(saturate_i32(moved.x), saturate_i32(moved.y));
}

std::optional<BubbleRect> CameraBubble::rect() const {
    std::lock_guard lock(state_mutex_);
    if (!state_) return std::nullopt;
    return state_->rect;
}

bool CameraBubble::is_open() const {
    std::lock_guard lock(slot_mutex_);
    return open_;
}

// Wakes at each interval or when poked, and ends once its opening is over. An unreadable session
// state ends the watch without closing the bubble.
void CameraBubble::watch(std::uint64_t generation) {
    pthread_setname_np(pthread_self(), "camera-watch");
    for (;;) {
        {
            std::unique_lock lock(watch_mutex_);
            watch_wake_.wait_for(lock, timings_.watch_every,
                                 [&] { return watch_stop_ || watch_poke_; });
            if (watch_stop_) return;
            watch_poke_ = false;
        }
        {
            std::lock_guard lock(slot_mutex_);
            if (!open_ || generation_ != generation) return;
        }
        const std::optional<bool> session = desktop_.recording_session();
        if (!session) return;
        if (*session) continue;
        // The session was read without a lock, so the slot is checked again: a newer opening must
        // not be closed on behalf of this one.
        bool current = false;
        {
            std::lock_guard lock(slot_mutex_);
            current = open_ && generation_ == generation;
        }
        if (current) close_pending();
        return;
    }
}

// Waits for the thread to end, so it must not be called from that thread or with a lock held that
// watch() takes.
void CameraBubble::stop_watchdog() {
    {
        std::lock_guard lock(watch_mutex_);
        watch_stop_ = true;
    }
    watch_wake_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
}

}  // namespace quillex::camera
