// The app's stop steps, in the one order the program's end and the
// destructor both run. They reach into the services' links, so they live
// above them, beside the program's entry.
#include <chrono>
#include <mutex>

#include "app/countdown/badge_window.hpp"
#include "app/media_review/gif_export.hpp"
#include "app/recording/recorder.hpp"
#include "app/shell/app.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/cli_server_link.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/hud_link.hpp"
#include "app/shell/pins_link.hpp"
#include "app/steps/step_session.hpp"
#include "app/studio/export_slots.hpp"
#include "shared/ocr/ocr.hpp"

namespace quillex::shell {

void App::shutdown() {
    std::call_once(shutdown_once_, [this] {
        // The stop steps, in this order and nowhere else; each step's name
        // goes to the observer when it had something to stop:
        //  1. hud_loop_ended: the recording controls' loop takes no more
        //     turns; their window is the main thread's, whose loop has
        //     ended. Their thread is joined in the teardown.
        //  2. countdown, countdown_badge: a pending capture countdown is
        //     cancelled and its badge hidden.
        //  3. pin_windows: they belong to the main thread and close before
        //     the slow steps, which can take seconds.
        //  4. cli_server_listening: no request starts new work from here on.
        //  5. questions_ended: questions still open are answered Cancel and
        //     later ones at once. Their answers need the main loop, which no
        //     longer turns, and the requests and pool jobs waiting for them
        //     are waited for below.
        //  6. the slow steps (settle_for_exit), each within its deadline.
        //  7. cli_requests_ended: the requests still running end, and the
        //     server with them; they use every service, the recorder's
        //     workers too.
        //  8. recorder_quiesced: the recorder's workers end. One still
        //     running at exit would close its display connection after the
        //     X library's own teardown.
        AppServices& s = *services_;
        step_ended("hud_loop_ended", stop_hud_loop(*this));
        state_->cancel_capture_countdown();
        step_ended("countdown", true);
        if (web_) {
            (void)countdown::hide_badge_window(*web_);
            step_ended("countdown_badge", true);
        }
        const bool pins_made = s.pins.made() != nullptr;
        close_pins(*this);
        step_ended("pin_windows", pins_made);
        step_ended("cli_server_listening", stop_cli_server(*this));
        step_ended("questions_ended", dialogs_ && dialogs_->end_questions());
        settle_for_exit();
        step_ended("cli_requests_ended", end_cli_server(*this));
        if (recording::Recorder* recorder = s.recorder.made()) {
            recorder->quiesce();
            step_ended("recorder_quiesced", true);
        }
    });
}

void App::end_text_recognition() {
    // A text capture, the library's indexing or a redaction scan may still
    // be reading on a pool thread that the exit abandons: an engine alive
    // then would keep the recogniser's shared dictionaries held past the
    // end of the process.
    step_ended("ocr_engines_ended", ocr::close_ocr_engines(std::chrono::seconds(5)));
}

void App::settle_for_exit() {
    // In this order:
    //  1. recording_stopped: an operation under way settles (up to 20 s),
    //     then FFmpeg finishes its file (up to 20 s); the take stays pending
    //     for the next start.
    //  2. step_capture_ended: a running session's guide is finished and its
    //     threads end (up to 5 s).
    //  3. capture_timers: timers of the capture session not yet run are
    //     dropped.
    //  4. gif_export_cancelled (up to 2 s), once the recording and the step
    //     capture have ended.
    //  5. studio_exports_cancelled (up to 2 s).
    AppServices& s = *services_;
    if (recording::Recorder* recorder = s.recorder.made()) {
        recorder->stop_for_exit();
        step_ended("recording_stopped", true);
    }
    if (steps::StepCapture* capture = s.step_capture.made()) {
        capture->shutdown();
        step_ended("step_capture_ended", true);
    }
    step_ended("capture_timers", stop_capture_timers(*this));
    if (media_review::GifExportSlot* gif = s.gif_export.made()) {
        gif->cancel_and_wait();
        step_ended("gif_export_cancelled", true);
    }
    if (studio::StudioExports* exports = s.studio_exports.made()) {
        exports->shutdown();
        step_ended("studio_exports_cancelled", true);
    }
}

}  // namespace quillex::shell
