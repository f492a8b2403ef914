// The jobs around a kept capture and the quit request: they call the history
// and hand the result to other parts of the app through hooks the shell fills.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/settings/history.hpp"

namespace quillex::settings {

// What happens after a capture file is in history. Empty hooks are skipped.
struct CaptureFollowUps {
    // Links the capture to the running recording's timeline as a still.
    std::function<void(const std::filesystem::path& saved, const std::string& id)>
        attach_pending_still;
    // Plays the shutter sound once per capture; answers whether to post the card.
    std::function<bool(const std::filesystem::path& saved)> play_capture_sound;
    std::function<void(const std::filesystem::path& saved, const std::optional<std::string>& id)>
        present_quick_access;
    // Updates the library entry and queues text recognition.
    std::function<void(const std::filesystem::path& saved, const std::string& id)> queue_ocr;
};

// After the overlay's save wrote `saved`: adds the "save" entry, then the
// still link, sound, quick-access card and OCR. Never fails; a failed add is
// reported and the card is posted without an id.
void capture_save_history_job(History& history, const std::filesystem::path& saved,
                              const EditableCapture* editable, const CaptureFollowUps& follow_ups);

// The same for a capture file that another path already wrote, without OCR.
// The new entry's id; none when the add failed (it was reported).
std::optional<std::string> capture_history_job(History& history, const std::filesystem::path& path,
                                               const EditableCapture* editable,
                                               const CaptureFollowUps& follow_ups);

// The steps of quitting, in order. Empty hooks are skipped (nothing of that
// kind runs in this build).
struct QuitHooks {
    std::function<void()> cancel_capture_countdown;
    std::function<void()> wait_recording_idle;  // up to 20 s, then stops the encoder
    std::function<void()> stop_active_studio_job;
    std::function<void()> cancel_gif_export_and_wait;   // up to 2 s
    std::function<void()> cancel_studio_jobs_and_wait;  // up to 2 s
    std::function<void(int exit_code)> exit_app;
};

// Cancels a countdown, waits for recordings and exports to stop, then asks
// the shell to exit with code 0. The caller runs it on a blocking thread.
void quit_app(const QuitHooks& hooks);

}  // namespace quillex::settings
