// The app's side of the steps between the recording, quick access and
// capture subsystems: the recording cards' automatic uploads (app/uploads)
// with the services the app fills in, and the plan of a recording's pointer
// and key tracks (app/input_tracks) under the app's settings.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/encoding/recording_options.hpp"
#include "app/input_tracks/track_plan.hpp"
#include "app/shell/app.hpp"
#include "app/upload_profiles/upload_destination.hpp"
#include "app/uploads/card_uploads.hpp"

namespace quillex::shell {

using input_tracks::TrackPlan;
using uploads::AutoUploadChannel;
using uploads::AutoUploadOutcome;
using uploads::kCardNeedsReview;
using uploads::kCardUploadCancelled;
using uploads::kCardUploaded;
using uploads::kCardUploadFailed;
using uploads::kCardUploading;
using uploads::PendingRecordingUpload;
using uploads::PendingRecordingUploads;
using uploads::UploadProgressChannel;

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

// The card steps of app/uploads over the app's cards and services.
void start_card_auto_upload(App& app, std::uint64_t card);
void finish_card_upload(App& app, std::uint64_t card, AutoUploadOutcome outcome,
                        std::uint8_t detail);
// Cancel, Retry, Copy link and Close of an upload card (main thread), by
// the quick access action code; another code is ignored.
void upload_card_action(App& app, std::uint64_t card, std::uint32_t code);

// Shows (state, detail) on the card; dropped without an overlay.
void post_quick_access_card_update(App& app, std::uint64_t card, std::uint64_t state,
                                   std::uint8_t detail);

// plan_recording_tracks with the app's pointer setting.
std::optional<TrackPlan> pointer_track_start(App& app, const std::filesystem::path& directory,
                                             const std::filesystem::path& recording_file,
                                             const std::optional<encoding::Region>& region,
                                             bool force_pointer, bool record_keys);

}  // namespace quillex::shell
