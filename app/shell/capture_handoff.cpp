#include "app/shell/capture_handoff.hpp"

#include <mutex>
#include <utility>

#include "app/quick_access/model.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/clipboard_services.hpp"

namespace quillex::shell {

// The app's hand-off: its services and the cards waiting for an upload.
struct CaptureHandoff {
    std::mutex mutex;
    RecordingHandoffServices services;  // guarded by mutex
    std::once_flag installed;
    PendingRecordingUploads uploads;
};

namespace {

CaptureHandoff& handoff_of(App& app) { return app.services().capture_handoff.get(); }

RecordingHandoffServices handoff_services(App& app) {
    CaptureHandoff& handoff = handoff_of(app);
    std::lock_guard lock(handoff.mutex);
    return handoff.services;
}

// The hooks of app/uploads, each reaching the app's services as they are
// when it runs.
uploads::CardUploadHooks card_hooks(App& app, const RecordingHandoffServices& services) {
    uploads::CardUploadHooks hooks;
    if (services.find_destination)
        hooks.find_destination = [&app, find = services.find_destination](
                                     const PendingRecordingUpload& entry) {
            return app.state().settings.read([&](const settings::Settings& s) {
                return find(s.upload.destinations, entry.destination_id, entry.destination_summary);
            });
        };
    if (services.start_upload)
        hooks.start_upload = [&app, start = services.start_upload](
                                 std::uint64_t card, std::filesystem::path file,
                                 upload_profiles::UploadDestination destination,
                                 std::shared_ptr<UploadProgressChannel> progress) {
            start(app, card, std::move(file), std::move(destination), std::move(progress));
        };
    hooks.post_status = [&app](std::uint64_t card, std::uint64_t state, std::uint8_t detail) {
        post_quick_access_card_update(app, card, state, detail);
    };
    hooks.copy_text = [&app](std::string_view text) -> std::expected<void, std::string> {
        const auto copy = handoff_services(app).copy_text;
        return copy ? copy(text) : clipboard_set_text(text);
    };
    return hooks;
}

std::optional<uploads::CardAction> card_action(std::uint32_t code) {
    namespace action = quick_access::action;
    switch (code) {
        case action::close:
            return uploads::CardAction::close;
        case action::cancel:
            return uploads::CardAction::cancel;
        case action::retry:
            return uploads::CardAction::retry;
        case action::copy_link:
            return uploads::CardAction::copy_link;
        default:
            return std::nullopt;
    }
}

}  // namespace

PendingRecordingUploads& pending_recording_uploads(App& app) { return handoff_of(app).uploads; }

void set_recording_handoff_services(App& app, RecordingHandoffServices services) {
    CaptureHandoff& handoff = handoff_of(app);
    std::lock_guard lock(handoff.mutex);
    handoff.services = std::move(services);
}

void install_recording_handoff_services(App& app,
                                        const std::function<RecordingHandoffServices()>& fill) {
    std::call_once(handoff_of(app).installed, [&] { set_recording_handoff_services(app, fill()); });
}

void start_card_auto_upload(App& app, std::uint64_t card) {
    uploads::start_card_auto_upload(pending_recording_uploads(app), card,
                                    card_hooks(app, handoff_services(app)), kNotAvailable);
}

void finish_card_upload(App& app, std::uint64_t card, AutoUploadOutcome outcome,
                        std::uint8_t detail) {
    uploads::finish_card_upload(pending_recording_uploads(app), card, std::move(outcome), detail,
                                card_hooks(app, {}));
}

void upload_card_action(App& app, std::uint64_t card, std::uint32_t code) {
    const auto action = card_action(code);
    if (!action) return;
    uploads::upload_card_action(pending_recording_uploads(app), card, *action, card_hooks(app, {}),
                                [&app, card] { start_card_auto_upload(app, card); });
}

void post_quick_access_card_update(App& app, std::uint64_t card, std::uint64_t state,
                                   std::uint8_t detail) {
    if (auto post = handoff_services(app).post_status) post(card, state, detail);
}

std::optional<TrackPlan> pointer_track_start(App& app, const std::filesystem::path& directory,
                                             const std::filesystem::path& recording_file,
                                             const std::optional<encoding::Region>& region,
                                             bool force_pointer, bool record_keys) {
    return input_tracks::plan_recording_tracks(
        directory, recording_file, region, force_pointer, record_keys, [&app] {
            return app.state().settings.read(
                [](const settings::Settings& s) { return s.record_pointer_data; });
        });
}

}  // namespace quillex::shell
