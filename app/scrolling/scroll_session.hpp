// The one running scrolling capture: its control window's label, what the
// control window and the command line are shown, the channel that carries
// the user's stop, cancel and auto requests to the worker, and the slot a
// waiting command-line stop leaves its reply channel in.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/encoding/recording_options.hpp"
#include "app/scrolling/segment_sink.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::scrolling {

using ScrollAction = encoding::ScrollAction;  // stop 0, cancel 1, auto 2

enum class ScrollMode : std::uint8_t { Scroll = 0, Pages = 1 };

enum class ScrollPhase : std::uint8_t {
    starting = 0,
    scroll = 1,
    matched = 2,
    backtracked = 3,
    unmatched = 4,
    limit = 5,
    sourceLost = 6,
    finishing = 7,
    editorBlocked = 8,
    autoScrolling = 9,
    autoEnd = 10,
    autoStopped = 11,
    cannotScroll = 12,
    autoElevated = 13,
    autoPermission = 14,
    autoProtected = 15,
    pageWaiting = 16,
    pageCaptured = 17,
    pageDuplicate = 18,
    pageBlackFrame = 19,
};
// The JSON name of a stored phase byte; unknown values read "starting".
std::string_view phase_name(std::uint8_t phase);

// Unbounded, many senders, one receiver at a time.
class ActionChannel {
  public:
    enum class Received { action, timeout, closed };
    struct Receipt {
        Received kind = Received::timeout;
        ScrollAction action = ScrollAction::stop;
    };
    // False once the receiving side let go.
    bool send(ScrollAction action);
    Receipt receive_for(std::chrono::nanoseconds wait);
    Receipt receive();
    // Senders are gone: receivers see `closed` once the queue is empty.
    void close_senders();
    // The receiving side let go: sends fail from now on.
    void drop_receiver();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ScrollAction> queue_;
    bool senders_closed_ = false;
    bool receiver_dropped_ = false;
};

// A notification that keeps one permit when nobody waits.
class WakeSignal {
  public:
    void notify();
    bool wait_for(std::chrono::nanoseconds wait);

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool permit_ = false;
};

struct SessionStatus {
    std::optional<std::string> preview;
    std::uint32_t height = 0;
    std::uint32_t pages = 0;
    std::uint32_t limit = 0;
    std::uint32_t revision = 0;
    ScrollMode mode = ScrollMode::Scroll;
    bool automatic = false;
    std::uint8_t pending = 255;
    std::uint8_t phase = 0;
};

// What the end task hands a waiting command-line stop.
using StopReply = std::variant<image::Image, DocumentSummary, std::string>;

// A one-shot reply channel; a sender dropped without sending means the
// session ended without a result.
class StopWaiter {
  public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<StopReply> reply;
        bool sender_gone = false;
    };
    class Sender {
      public:
        explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        Sender(Sender&&) = default;
        Sender& operator=(Sender&&) = default;
        ~Sender();
        void send(StopReply reply);

      private:
        std::shared_ptr<Shared> shared_;
    };
    StopWaiter();
    Sender sender() { return Sender(shared_); }
    // The reply, or nothing when the sender went away without one.
    std::optional<StopReply> wait();

  private:
    std::shared_ptr<Shared> shared_;
};

struct ScrollSession {
    std::shared_ptr<ActionChannel> actions = std::make_shared<ActionChannel>();
    std::string label;
    mutable std::mutex status_mutex;
    SessionStatus status;
    WakeSignal wake;
    std::mutex reply_mutex;
    std::optional<StopWaiter::Sender> reply;
    // Set under `reply_mutex` once the end task has routed the result: a
    // stop that comes later finds what the session kept instead.
    bool ended = false;
};

// The start of every scrolling capture window's label, and their page.
inline constexpr std::string_view scroll_window_prefix = "scrolling-capture-";
inline constexpr std::string_view scroll_window_page = "index.html?scrollingCapture=1";

// scroll_window_prefix and a version-4 UUID's 32 lowercase hex digits.
std::string new_session_label();

// The slot of the one running session. A start claims it before anything
// else so two starts that overlap cannot both make a session.
class SessionState {
  public:
    bool active() const;
    // False when a session runs or another start holds the claim.
    bool claim();
    void store(std::shared_ptr<ScrollSession> session);
    void clear();  // empties the slot and drops the claim
    std::shared_ptr<ScrollSession> current() const;
    std::shared_ptr<ScrollSession> for_window(std::string_view label) const;

    // The result of a command-line session that no stop wrote (the session
    // finished by itself, or a stop could not write it there), for one
    // more stop; the next start drops it. `keep` is for the session's end
    // task, `keep_when_idle` for a stop that answered after the session
    // ended (`finished`, or none for a result that was kept already): it
    // keeps nothing once another session has started.
    void keep(StopReply result);
    // False when it kept nothing.
    bool keep_when_idle(StopReply result, const ScrollSession* finished);
    bool has_kept() const;
    // What `scroll_status` tells of the kept result: {"kind":"image",
    // "width","height"} or {"kind":"document","pages"}; nothing when none.
    std::optional<json::Value> kept_summary() const;
    std::optional<StopReply> take_kept();

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<ScrollSession> session_;
    bool claimed_ = false;
    std::optional<StopReply> kept_;
};

// The request rules shared by the control window, the command line and
// the close handling.
bool scrolling_session_request(ScrollSession& session, ScrollAction action);

// The control window's progress answer: the preview only when it is newer
// than revision `after`.
struct ScrollProgress {
    std::string mode;   // "scroll" or "pages"
    std::string phase;  // one of the phase names
    std::uint32_t height = 0;
    std::uint32_t pages = 0;
    std::uint32_t limit = 0;
    std::uint32_t revision = 0;
    std::optional<std::string> preview;
    bool automatic = false;
    bool auto_supported = false;
};
const json::Record<ScrollProgress>& json_record(json::For<ScrollProgress>);
// Gives the session's wake permit.
ScrollProgress scrolling_progress(ScrollSession& session, std::uint32_t after);
// The same, keys in their fixed order.
std::string scrolling_progress_json(ScrollSession& session, std::uint32_t after);
// The command line's status object; the inactive form without a session.
json::Value scrolling_status_json(const ScrollSession* session);

// "data:image/png;base64,…", or nothing when the image cannot be encoded.
std::optional<std::string> preview_data_url(const image::Image& image);

}  // namespace quillex::scrolling
