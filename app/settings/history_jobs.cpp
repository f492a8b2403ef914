/*
 * Runs the follow-up steps of a kept capture and the ordered stop before quitting. Both capture
 * jobs share run_capture_job, which adds the history entry first because later hooks need its id.
 * The hooks run one after another on the caller's thread, so one that blocks holds back those
 * behind it.
 */
#include "app/settings/history_jobs.hpp"

#include "shared/text/text.hpp"

namespace quillex::settings {
namespace {

std::optional<std::string> run_capture_job(History& history, const std::filesystem::path& path,
                                           const EditableCapture* editable,
                                           const CaptureFollowUps& follow_ups, bool queue_ocr) {
    // The path becomes valid UTF-8 for the history alone; the hooks below still get the path as it
    // was given.
    auto added = history.history_add_entry("save", text::to_valid_utf8(path.native()), std::nullopt,
                                           editable);
    if (!added) history.history_report_error(added.error());
    if (added && follow_ups.attach_pending_still) follow_ups.attach_pending_still(path, *added);
    // The sound hook's answer decides about the card, so without a sound hook no card is posted. A
    // failed add does not stop either of them.
    if (follow_ups.play_capture_sound && follow_ups.play_capture_sound(path) &&
        follow_ups.present_quick_access)
        follow_ups.present_quick_access(path,
                                        added ? std::optional<std::string>(*added) : std::nullopt);
    if (queue_ocr && added && follow_ups.queue_ocr) follow_ups.queue_ocr(path, *added);
    if (!added) return std::nullopt;
    return std::move(*added);
}

void run(const std::function<void()>& step) {
    if (step) step();
}

}  // namespace

void capture_save_history_job(History& history, const std::filesystem::path& saved,
                              const EditableCapture* editable, const CaptureFollowUps& follow_ups) {
    run_capture_job(history, saved, editable, follow_ups, true);
}

std::optional<std::string> capture_history_job(History& history, const std::filesystem::path& path,
                                               const EditableCapture* editable,
                                               const CaptureFollowUps& follow_ups) {
    return run_capture_job(history, path, editable, follow_ups, false);
}

void quit_app(const QuitHooks& hooks) {
    run(hooks.cancel_capture_countdown);
    run(hooks.wait_recording_idle);
    run(hooks.stop_active_studio_job);
    run(hooks.cancel_gif_export_and_wait);
    run(hooks.cancel_studio_jobs_and_wait);
    if (hooks.exit_app) hooks.exit_app(0);
}

}  // namespace quillex::settings
