// A finished recording's automatic upload from its quick access card: the
// cards waiting for an upload, the outcome each upload publishes for the
// command-line stop, and the card's buttons. What the app does for these
// steps (the destination check, the upload itself, the card's display, the
// clipboard) comes in as hooks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/upload_profiles/upload_destination.hpp"
#include "app/uploads/upload_engine.hpp"

namespace quillex::uploads {

// The card states of an upload (the overlay's upload statuses).
inline constexpr std::uint64_t kCardUploading = 0;
inline constexpr std::uint64_t kCardUploaded = 1;
inline constexpr std::uint64_t kCardUploadFailed = 2;
inline constexpr std::uint64_t kCardUploadCancelled = 3;
inline constexpr std::uint64_t kCardNeedsReview = 4;

// The outcome of one automatic upload as its watchers see it.
struct AutoUploadOutcome {
    enum class State { running = 0, uploaded = 1, failed = 2, cancelled = 3 };
    State state = State::running;
    std::string text;  // the link when uploaded, the error when failed
    bool final() const { return state != State::running; }
};

// One upload's outcome, published by the upload and awaited by the
// command-line stop.
class AutoUploadChannel {
  public:
    void publish(AutoUploadOutcome outcome);
    AutoUploadOutcome current() const;
    // The outcome once it is final, or the running one when `until` comes first.
    AutoUploadOutcome wait_final(std::chrono::steady_clock::time_point until) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    AutoUploadOutcome value_;
};

// How long the command-line stop waits for the upload, given when the stop
// began, its time-out (none: 30 s) and now: until 3 s before the deadline,
// at most 20 s; zero when less than 3 s remain.
std::chrono::milliseconds auto_upload_wait_budget(std::chrono::steady_clock::time_point began,
                                                  std::optional<std::uint64_t> timeout_ms,
                                                  std::chrono::steady_clock::time_point now);

// The percent a running upload shows: sent of total, 0 without a total,
// never above 99 before the upload has finished.
std::uint8_t upload_percent(std::uint64_t sent, std::uint64_t total);

// What a quick access card hears about its upload.
class UploadProgressChannel {
  public:
    virtual ~UploadProgressChannel() = default;
    virtual void send_failure(std::string message) = 0;
};

// A finished recording whose card may start its automatic upload.
struct PendingRecordingUpload {
    std::optional<std::filesystem::path> file;  // the upload request; emptied when refused
    std::filesystem::path recording;            // the file, kept after a refusal
    std::string name;
    std::string kind;
    // The destination chosen for the recording and its summary at that time.
    std::string destination_id;
    std::string destination_summary;
    std::vector<std::string> texts;
    std::shared_ptr<UploadProgressChannel> progress;
    bool flag = false;
    // The link is not copied to the clipboard even with autoCopyLink.
    bool no_copy = false;
    // Shared with the running upload, which stops when it is cancelled.
    std::shared_ptr<UploadProgress> cell = std::make_shared<UploadProgress>();
    std::shared_ptr<AutoUploadChannel> outcome = std::make_shared<AutoUploadChannel>();
    bool sending = false;  // an upload of the entry runs
};

// Card id -> entry, one table per app, behind its own lock.
class PendingRecordingUploads {
  public:
    void insert(std::uint64_t card, PendingRecordingUpload entry);
    std::optional<PendingRecordingUpload> find(std::uint64_t card) const;
    void clear();

    template <class F>
    auto with(F&& f) {
        std::lock_guard lock(mutex_);
        return f(entries_);
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, PendingRecordingUpload> entries_;
};

// What the app does for a card. An empty `start_upload` means the
// recording upload is not in this build.
struct CardUploadHooks {
    // The destination the entry names while its summary still equals the
    // recorded one; else the error.
    std::function<std::expected<upload_profiles::UploadDestination, std::string>(
        const PendingRecordingUpload& entry)>
        find_destination;
    // Starts the asynchronous upload of `file` for the card.
    std::function<void(std::uint64_t card, std::filesystem::path file,
                       upload_profiles::UploadDestination destination,
                       std::shared_ptr<UploadProgressChannel> progress)>
        start_upload;
    // Shows (state, detail) on the card; any thread.
    std::function<void(std::uint64_t card, std::uint64_t state, std::uint8_t detail)> post_status;
    // Puts a link on the clipboard.
    std::function<std::expected<void, std::string>(std::string_view text)> copy_text;
};

// Starts the automatic upload of the card's recording. An unknown card, or
// one whose upload runs or was refused, is ignored. A refused destination
// (or an upload this build cannot make, `unavailable`) empties the entry's
// file, tells the channel, publishes the failure and asks for a review of
// the destination.
void start_card_auto_upload(PendingRecordingUploads& uploads, std::uint64_t card,
                            const CardUploadHooks& hooks, std::string_view unavailable);

// The end of a card's upload: publishes the outcome and shows it, while
// the card's entry is still there.
void finish_card_upload(PendingRecordingUploads& uploads, std::uint64_t card,
                        AutoUploadOutcome outcome, std::uint8_t detail,
                        const CardUploadHooks& hooks);

// The buttons of an upload card.
enum class CardAction { close, cancel, retry, copy_link };

// One button press (main thread). Retry starts the upload again through
// `restart`; Copy link shows "Link copied" only after the clipboard took
// the link.
void upload_card_action(PendingRecordingUploads& uploads, std::uint64_t card, CardAction action,
                        const CardUploadHooks& hooks, const std::function<void()>& restart);

}  // namespace quillex::uploads
