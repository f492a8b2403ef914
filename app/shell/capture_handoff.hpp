// Small steps between the recording, quick access and capture subsystems
// and the shell: a finished recording's automatic upload from its quick
// access card, card updates on the main thread, the plan of a recording's
// pointer and key tracks, the plan of its audio capture, and a pending
// colour pick answered when its capture ends.
#pragma once

#include <array>
#include <atomic>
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

#include "app/capture/capture_session.hpp"
#include "app/encoding/recording_options.hpp"
#include "app/shell/app.hpp"
#include "app/upload_profiles/upload_destination.hpp"
#include "app/uploads/upload_engine.hpp"

namespace quillex::shell {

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
    std::shared_ptr<uploads::UploadProgress> cell = std::make_shared<uploads::UploadProgress>();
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
PendingRecordingUploads& pending_recording_uploads(App& app);

// What the recording and quick access subsystems do for these steps. An
// empty hook means its subsystem is not in this build.
struct RecordingHandoffServices {
    // The destination with `id` while its summary still equals the recorded
    // one; else "uploader:destinationMissing" or "uploader:destinationChanged".
    std::function<std::expected<upload_profiles::UploadDestination, std::string>(
        const std::vector<upload_profiles::UploadDestination>& destinations, std::string_view id,
        std::string_view recorded_summary)>
        find_destination;
    // Starts the asynchronous upload of `file` for the card.
    std::function<void(App& app, std::uint64_t card, std::filesystem::path file,
                       upload_profiles::UploadDestination destination,
                       std::shared_ptr<UploadProgressChannel> progress)>
        start_upload;
    // Shows (state, detail) on the upload's card; any thread.
    std::function<void(std::uint64_t card, std::uint64_t state, std::uint8_t detail)> post_status;
    // Puts a link on the clipboard; empty: the app's clipboard.
    std::function<std::expected<void, std::string>(std::string_view text)> copy_text;
};
void set_recording_handoff_services(App& app, RecordingHandoffServices services);
// The app's services are filled once: `fill` runs on the first call only.
void install_recording_handoff_services(App& app,
                                        const std::function<RecordingHandoffServices()>& fill);

// Starts the automatic upload of the card's recording. An unknown card, or
// one whose upload runs or was refused, is ignored. A refused destination
// (or an upload this build cannot make) empties the entry's file, tells the
// channel, publishes the failure and asks for a review of the destination.
void start_card_auto_upload(App& app, std::uint64_t card);

// The end of a card's upload: publishes the outcome and shows it, while
// the card's entry is still there.
void finish_card_upload(App& app, std::uint64_t card, AutoUploadOutcome outcome,
                        std::uint8_t detail);

// Cancel, Retry, Copy link and Close of an upload card (main thread).
// Copy link shows "Link copied" only after the clipboard took the link.
void upload_card_action(App& app, std::uint64_t card, std::uint32_t code);

// Shows (state, detail) on the card; dropped without an overlay.
void post_quick_access_card_update(App& app, std::uint64_t card, std::uint64_t state,
                                   std::uint8_t detail);

// Pointer and key tracks of a recording.
struct TrackPlan {
    std::filesystem::path directory;
    std::string file_name;
    bool record_pointer = false;
    std::optional<encoding::Region> region;  // only when the pointer is recorded
    bool pointer_forced = false;
    bool record_keys = false;
    friend bool operator==(const TrackPlan&, const TrackPlan&) = default;
};

// Deletes pointer.jsonl, pointer-shapes and recording-keys.jsonl in
// `directory`; a missing one is no error, others go to standard error.
void remove_pointer_track_files(const std::filesystem::path& directory);

// Clears the stale tracks in `directory` and plans the new ones; nothing
// when neither pointer nor keys are recorded, or the recording file has no
// valid UTF-8 name.
std::optional<TrackPlan> pointer_track_start(App& app, const std::filesystem::path& directory,
                                             const std::filesystem::path& recording_file,
                                             const std::optional<encoding::Region>& region,
                                             bool force_pointer, bool record_keys);

// The output size the recording launcher works out; carried unchanged.
struct OutputGeometry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const OutputGeometry&, const OutputGeometry&) = default;
};

struct AudioPlan {
    encoding::RecordingOptions options;
    std::optional<encoding::Region> region;
    OutputGeometry geometry;
    // Shared by the audio threads and the controls; only with a microphone.
    std::shared_ptr<std::atomic<bool>> microphone_muted;
    std::array<bool, 3> switches{};  // the launcher's, carried unchanged
};

// Nothing when the options name no audio sources, name an input device,
// or turn neither system audio nor the microphone on.
std::optional<AudioPlan> recording_audio_plan(const encoding::RecordingOptions& options,
                                              const std::optional<encoding::Region>& region,
                                              OutputGeometry geometry,
                                              std::array<bool, 3> switches);

// When the finished capture was a colour pick, the waiting command-line
// pick gets the colour; otherwise, or with no one waiting, it is dropped.
void handle_pick_colour_action(capture::CaptureSystem& system, std::string_view action,
                               capture::PickedColour colour);

}  // namespace quillex::shell
