/*
 * Carries stop, cancel and auto requests to a running scrolling capture, and its status and result
 * back. scrolling_session_request checks a request against the status, queues it on the session's
 * ActionChannel and, for stop and cancel, marks it pending and gives the wake permit. StopWaiter
 * blocks until its Sender replies or is destroyed. SessionState guards the single slot: claim
 * comes first, then store, and clear frees both. Each of these classes locks its own mutex, while
 * SessionStatus is guarded by the session's status_mutex.
 */
#include "app/scrolling/scroll_session.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "quillex/platform/system.hpp"
#include "shared/image/base64.hpp"

namespace quillex::scrolling {

namespace {

// Indexed by the ScrollPhase value, so the order must match that enum: 17 gives "pageCaptured".
constexpr std::array<std::string_view, 20> phase_names = {
    "starting",      "scroll",      "matched",      "backtracked",   "unmatched",
    "limit",         "sourceLost",  "finishing",    "editorBlocked", "autoScrolling",
    "autoEnd",       "autoStopped", "cannotScroll", "autoElevated",  "autoPermission",
    "autoProtected", "pageWaiting", "pageCaptured", "pageDuplicate", "pageBlackFrame"};

// Equals the default of SessionStatus::pending. It cannot be 0, because a pending stop is stored
// as 0.
constexpr std::uint8_t no_pending = 255;

}  // namespace

std::string_view phase_name(std::uint8_t phase) {
    return phase < phase_names.size() ? phase_names[phase] : phase_names[0];
}

bool ActionChannel::send(ScrollAction action) {
    {
        std::lock_guard lock(mutex_);
        if (receiver_dropped_) return false;
        queue_.push_back(action);
    }
    changed_.notify_all();
    return true;
}

// A zero wait polls the queue once. The queue is looked at before the closed flag, so actions sent
// before close_senders still arrive.
ActionChannel::Receipt ActionChannel::receive_for(std::chrono::nanoseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return !queue_.empty() || senders_closed_; });
    if (!queue_.empty()) {
        Receipt r{Received::action, queue_.front()};
        queue_.pop_front();
        return r;
    }
    // Only the kind is set here; the action keeps its default of stop, so callers must check the
    // kind first.
    return {senders_closed_ ? Received::closed : Received::timeout};
}

ActionChannel::Receipt ActionChannel::receive() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || senders_closed_; });
    if (!queue_.empty()) {
        Receipt r{Received::action, queue_.front()};
        queue_.pop_front();
        return r;
    }
    return {Received::closed};
}

void ActionChannel::close_senders() {
    {
        std::lock_guard lock(mutex_);
        senders_closed_ = true;
    }
    changed_.notify_all();
}

// Wakes nobody, because the receivers' wait conditions do not look at this flag. Actions still
// queued are discarded.
void ActionChannel::drop_receiver() {
    std::lock_guard lock(mutex_);
    receiver_dropped_ = true;
    queue_.clear();
}

// Several calls before a wait leave one permit, not a count.
void WakeSignal::notify() {
    {
        std::lock_guard lock(mutex_);
        permit_ = true;
    }
    cv_.notify_all();
}

bool WakeSignal::wait_for(std::chrono::nanoseconds wait) {
    std::unique_lock lock(mutex_);
    bool got = cv_.wait_for(lock, wait, [&] { return permit_; });
    // Taking the permit makes the next wait block again. After a timeout it is already false.
    permit_ = false;
    return got;
}

StopWaiter::StopWaiter() : shared_(std::make_shared<Shared>()) {}

StopWaiter::Sender::~Sender() {
    // A moved-from sender holds no state, so moving one does not report the sender as gone.
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->sender_gone = true;
    }
    shared_->cv.notify_all();
}

void StopWaiter::Sender::send(StopReply reply) {
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        // The first reply wins; later ones are dropped.
        if (!shared_->reply) shared_->reply = std::move(reply);
    }
    shared_->cv.notify_all();
}

std::optional<StopReply> StopWaiter::wait() {
    std::unique_lock lock(shared_->mutex);
    shared_->cv.wait(lock, [&] { return shared_->reply || shared_->sender_gone; });
    // Call this once: the move leaves the optional engaged, so a second call would return an
    // emptied reply.
    return std::move(shared_->reply);
}

std::string new_session_label() {
    std::array<std::uint8_t, 16> bytes{};
    if (!platform::random_bytes(bytes)) {
        // The label only has to differ from other windows' labels.
        auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        // Spreads the clock's 64 bits over the bytes, lowest first; bytes 8 to 15 repeat bytes 0
        // to 7.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(now >> (i % 8 * 8));
    }
    // Sets the UUID's version and variant bits: a byte of 0xff becomes 0x4f here and 0xbf in the
    // next line.
    bytes[6] = std::uint8_t((bytes[6] & 0x0f) | 0x40);
    bytes[8] = std::uint8_t((bytes[8] & 0x3f) | 0x80);
    std::string label(scroll_window_prefix);
    for (unsigned char b : bytes) label += fmt::format("{:02x}", b);
    return label;
}

bool SessionState::active() const {
    std::lock_guard lock(mutex_);
    return session_ != nullptr;
}

// A successful claim drops the kept result; a refused one leaves it in place. The claim holds
// until clear, even after store.
bool SessionState::claim() {
    std::lock_guard lock(mutex_);
    if (session_ || claimed_) return false;
    claimed_ = true;
    kept_.reset();
    return true;
}

void SessionState::keep(StopReply result) {
    std::lock_guard lock(mutex_);
    kept_ = std::move(result);
}

bool SessionState::keep_when_idle(StopReply result, const ScrollSession* finished) {
    std::lock_guard lock(mutex_);
    // With a session in the slot, only that same session may keep its result; with an empty slot,
    // a start that already holds the claim blocks it. A null `finished` never matches a stored
    // session.
    const bool idle = session_ ? session_.get() == finished : !claimed_;
    if (idle) kept_ = std::move(result);
    return idle;
}

bool SessionState::has_kept() const {
    std::lock_guard lock(mutex_);
    return kept_.has_value();
}

std::optional<json::Value> SessionState::kept_summary() const {
    std::lock_guard lock(mutex_);
    if (!kept_) return std::nullopt;
    json::Object out;
    if (const auto* image = std::get_if<image::Image>(&*kept_)) {
        out["kind"] = "image";
        out["width"] = image->width;
        out["height"] = image->height;
    } else if (const auto* doc = std::get_if<DocumentSummary>(&*kept_)) {
        out["kind"] = "document";
        out["pages"] = doc->pages;
    } else {
        // A kept text reply has no summary, although has_kept is true for it.
        return std::nullopt;
    }
    return json::Value(std::move(out));
}

std::optional<StopReply> SessionState::take_kept() {
    std::lock_guard lock(mutex_);
    // The exchange empties the slot, so a result is handed out once; a plain move would leave
    // has_kept true.
    return std::exchange(kept_, std::nullopt);
}

void SessionState::store(std::shared_ptr<ScrollSession> session) {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
}

void SessionState::clear() {
    // Declared before the lock so that it is destroyed after the unlock. If this was the last
    // reference, the session's destructor, which may wake a StopWaiter, runs without the slot's
    // mutex held.
    std::shared_ptr<ScrollSession> dropped;
    std::lock_guard lock(mutex_);
    dropped = std::move(session_);
    session_.reset();
    claimed_ = false;
}

// The caller shares ownership, so the session stays valid even if clear runs meanwhile.
std::shared_ptr<ScrollSession> SessionState::current() const {
    std::lock_guard lock(mutex_);
    return session_;
}

std::shared_ptr<ScrollSession> SessionState::for_window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    if (session_ && session_->label == label) return session_;
    return nullptr;
}

// The checks, the send and the pending mark happen under one hold of status_mutex, so of two
// concurrent stops only one gets through.
bool scrolling_session_request(ScrollSession& session, ScrollAction action) {
    bool wake = false;
    {
        std::lock_guard lock(session.status_mutex);
        SessionStatus& st = session.status;
        if (action == ScrollAction::automatic) {
            // Auto needs scroll mode and at least one captured row. It never becomes pending, so
            // it can be sent again and does not block a later stop.
            if (st.mode != ScrollMode::Scroll || st.pending != no_pending || st.height == 0)
                return false;
            return session.actions->send(action);
        }
        if (st.pending != no_pending) return false;
        // A stop needs something to save: rows in scroll mode, pages in page mode. Cancel is
        // accepted with nothing captured.
        const std::uint32_t captured = st.mode == ScrollMode::Scroll ? st.height : st.pages;
        if (action == ScrollAction::stop && captured == 0) return false;
        // Sent before pending is set, so a refused send does not leave the session looking as if
        // it were finishing.
        if (!session.actions->send(action)) return false;
        st.pending = std::uint8_t(action);
        wake = true;
    }
    // Notified after status_mutex is released, so the woken thread does not run straight into that
    // lock.
    if (wake) session.wake.notify();
    return true;
}

// Copies the status under the lock and builds the answer from the copy, so the lock is held only
// briefly.
ScrollProgress scrolling_progress(ScrollSession& session, std::uint32_t after) {
    session.wake.notify();
    SessionStatus copy;
    {
        std::lock_guard lock(session.status_mutex);
        const SessionStatus& st = session.status;
        copy.mode = st.mode;
        // An accepted stop or cancel shows as finishing at once, before the stored phase changes.
        copy.phase = st.pending != no_pending ? std::uint8_t(ScrollPhase::finishing) : st.phase;
        copy.height = st.height;
        copy.pages = st.pages;
        copy.limit = st.limit;
        copy.revision = st.revision;
        copy.automatic = st.automatic;
        // With revision 3, a caller that passes 2 gets the preview and one that passes 3 does not,
        // which spares resending a large string.
        if (after < st.revision && st.preview) copy.preview = st.preview;
    }
    ScrollProgress out;
    out.mode = copy.mode == ScrollMode::Scroll ? "scroll" : "pages";
    out.phase = phase_name(copy.phase);
    out.height = copy.height;
    out.pages = copy.pages;
    out.limit = copy.limit;
    out.revision = copy.revision;
    out.preview = std::move(copy.preview);
    out.automatic = copy.automatic;
    out.auto_supported = copy.mode == ScrollMode::Scroll;
    return out;
}

const json::Record<ScrollProgress>& json_record(json::For<ScrollProgress>) {
    using P = ScrollProgress;
    // The order of the field calls is the key order in the JSON text. The record is built once, on
    // first use.
    static const auto record = json::Record<P>("ScrollProgress")
                                   .field("mode", &P::mode)
                                   .field("phase", &P::phase)
                                   .field("height", &P::height)
                                   .field("pages", &P::pages)
                                   .field("limit", &P::limit)
                                   .field("revision", &P::revision)
                                   .field("preview", &P::preview)
                                   .field("auto", &P::automatic)
                                   .field("autoSupported", &P::auto_supported);
    return record;
}

std::string scrolling_progress_json(ScrollSession& session, std::uint32_t after) {
    return json::to_text(scrolling_progress(session, after));
}

// Unlike scrolling_progress, this gives no wake permit and reports the stored phase even while a
// request is pending.
json::Value scrolling_status_json(const ScrollSession* session) {
    json::Object out;
    if (session == nullptr) {
        out["active"] = false;
        out["supported"] = true;
        out["autoSupported"] = true;
        return out;
    }
    std::lock_guard lock(session->status_mutex);
    const SessionStatus& st = session->status;
    out["active"] = true;
    out["mode"] = st.mode == ScrollMode::Pages ? "pages" : "scroll";
    out["phase"] = std::string(phase_name(st.phase));
    out["height"] = st.height;
    out["pages"] = st.pages;
    out["limit"] = st.limit;
    out["auto"] = st.automatic;
    out["autoSupported"] = st.mode == ScrollMode::Scroll;
    return out;
}

std::optional<std::string> preview_data_url(const image::Image& image) {
    auto png = image::encode_png(image::view_of(image),
                                 image::PngOptions{1, image::PngFilter::Adaptive, false});
    if (!png) return std::nullopt;
    return "data:image/png;base64," + image::base64_encode(*png);
}

}  // namespace quillex::scrolling
