/*
 * Puts a built session into use, limits how long its overlay may take to show, and holds the last
 * closed capture in memory so that it can be opened again. A closed session is stored with its
 * decoded screenshot; a background job swaps that for PNG bytes, and a timer drops the entry at
 * its deadline. Restoring takes the entry out, gives the session a new id and installs it. The
 * entry is guarded by recovery_mutex, taken after session_mutex where both are held, and the
 * session id tells late jobs and timers whether the entry is still theirs.
 */
#include "app/capture/capture_recovery.hpp"

#include <fmt/format.h>

#include "app/capture/capture_overlay.hpp"
#include "app/runtime/window_event_names.hpp"
#include "shared/image/limits.hpp"

namespace quillex::capture {
namespace {

std::string random_uuid(CaptureClock& host) {
    std::vector<std::uint8_t> b = host.random_bytes(16);
    // A short answer from the random source is padded with zeros, so the indexing below stays in
    // range.
    b.resize(16, 0);
    // These two masks set the version 4 and variant bits of a random UUID: 0xa7 in byte 6 becomes
    // 0x47, and 0xff in byte 8 becomes 0xbf.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    return fmt::format(
        "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:"
        "02x}{:02x}",
        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
        b[14], b[15]);
}

// The event carries the exact message, the notification a general text. A failed emit is ignored
// so that the notification still goes out.
void report_restore_failure(CaptureNotify& notify, const std::string& message) {
    (void)notify.emit(runtime::event::capture_error, json::Value(message));
    notify.notify(kTextCaptureFailed);
}

void expire_recovery(CaptureSystem& system, const std::string& session_id) {
    std::optional<RecoveryEntry> expired;
    {
        // The id check keeps a timer armed for an earlier capture from dropping a newer entry. The
        // entry is moved out, so its image is released after the lock.
        std::lock_guard lock(system.state.recovery_mutex);
        if (system.state.recovery && system.state.recovery->session.id == session_id)
            expired = std::exchange(system.state.recovery, std::nullopt);
    }
    system.note_recovery_changed();
}

}  // namespace

bool begin_capture_recovery(CaptureSystem& system, CaptureSession session, std::uint64_t generation,
                            bool main_was_visible) {
    CaptureState& state = system.state;
    // Copied now because the session is moved into the state before the timer needs its id.
    std::string id = session.id;
    session.main_hidden = main_was_visible;
    {
        std::lock_guard lock(state.session_mutex);
        // Compared under session_mutex, in one step with the install below. A refusal leaves the
        // state as it was and arms no timer.
        if (state.generation.load() != generation) return false;
        {
            // A new capture ends the restorability of the previous one.
            std::lock_guard recovery(state.recovery_mutex);
            state.recovery.reset();
        }
        state.session = std::move(session);
        system.note_session_open(true);
        std::lock_guard pending(state.pending_mutex);
        state.pending_presentation = system.host.clock().monotonic_now();
    }
    system.note_recovery_changed();
    // The callback holds `system` by reference, so `system` must outlive the wait. The id is
    // copied, which ties the time-out to this one session.
    system.host.run_later(std::chrono::duration_cast<std::chrono::milliseconds>(kOverlayTimeout),
                          [&system, id, main_was_visible] {
                              capture_window_timeout_task(system, id, main_was_visible);
                          });
    return true;
}

void capture_window_timeout_task(CaptureSystem& system, const std::string& capture_id,
                                 bool show_main) {
    auto ended = finish_capture_on_main(system, capture_id, FinishOverlayMissing{});
    // Goes on only if this call ended the session; otherwise the user would be told of a failure
    // that did not happen.
    if (!ended || !*ended) return;
    if (show_main) (void)system.host.show_main_window();
    (void)system.host.emit(runtime::event::capture_error,
                           json::Value(i18n::interface_text(kOverlayTimedOut)));
    system.host.notify(kTextCaptureFailed);
}

void schedule_capture_recovery(CaptureSystem& system, CaptureSession session, Draft draft) {
    if (session.action == CaptureAction::pick_colour) return;
    // A selection that does not fit the screenshot is dropped alone; the rest of the draft is
    // kept.
    if (draft.selection && !image::fits_image(*draft.selection, session.width, session.height))
        draft.selection.reset();
    session.draft = std::move(draft);
    // The stored session gets an empty image instead of a null pointer. The real pixels are then
    // shared by the entry and the compression job.
    std::shared_ptr<const image::Image> screenshot =
        std::exchange(session.image, std::make_shared<const image::Image>());
    const std::string id = session.id;
    RecoveryEntry entry{std::move(session), screenshot,
                        system.host.clock().monotonic_now() + kRecoveryLifetime};
    std::optional<RecoveryEntry> replaced;
    {
        std::lock_guard lock(system.state.recovery_mutex);
        // The old entry is swapped out and destroyed after the lock is released, so freeing a
        // large screenshot does not hold up other users of the mutex.
        replaced = std::exchange(system.state.recovery, std::move(entry));
    }
    system.note_recovery_changed();
    // Started after the entry is stored: a job that finished earlier would find no matching id and
    // throw its PNG away.
    system.host.spawn_blocking(
        [&system, id, screenshot] { compress_recovery_image_job(system, id, screenshot); });
    system.host.run_later(std::chrono::duration_cast<std::chrono::milliseconds>(kRecoveryLifetime),
                          [&system, id] { expire_recovery(system, id); });
}

void compress_recovery_image_job(CaptureSystem& system, const std::string& session_id,
                                 std::shared_ptr<const image::Image> image) {
    if (!image || image->pixels.empty()) return;
    // Encoding runs without the lock. If the entry was taken or replaced meanwhile, the id check
    // below discards the result.
    auto png = image::encode_rgba_png(image->pixels, image->width, image->height);
    image.reset();
    if (!png) return;  // the entry keeps its decoded screenshot
    std::lock_guard lock(system.state.recovery_mutex);
    if (system.state.recovery && system.state.recovery->session.id == session_id) {
        system.state.recovery->image = std::move(*png);
    }
}

bool capture_recovery_available(CaptureSystem& system) {
    std::lock_guard lock(system.state.recovery_mutex);
    // The deadline itself already counts as too late, as in the restore. The answer can be
    // outdated once the lock is released, so the restore checks again.
    return system.state.recovery &&
           system.host.clock().monotonic_now() < system.state.recovery->deadline;
}

std::expected<CaptureSession, std::string> session_from_recovery(CaptureClock& clock,
                                                                 RecoveryEntry entry) {
    CaptureSession session = std::move(entry.session);
    if (auto* png = std::get_if<std::vector<std::uint8_t>>(&entry.image)) {
        auto decoded = image::decode_png_within_limits(*png);
        if (!decoded) return std::unexpected(decoded.error());
        session.image = std::make_shared<const image::Image>(std::move(*decoded));
    } else {
        session.image = std::get<std::shared_ptr<const image::Image>>(entry.image);
    }
    // With a new id, timers of the old session no longer match. Closed at 0 s, restored at 100 s
    // and closed again at 120 s, the capture lasts until 420 s; the old timer at 300 s leaves it
    // alone.
    session.id = random_uuid(clock);
    session.action = CaptureAction::region;
    session.repeat_selection.reset();
    session.repeat_notice.reset();
    session.initial_pointer.reset();
    session.selection_only = false;
    // A new flag object, since the old one is shared through its pointer and may already be set.
    session.announced = std::make_shared<std::atomic<bool>>(false);
    return session;
}

void restore_last_capture_task(CaptureSystem& system) {
    CaptureState& state = system.state;
    CaptureHost& host = system.host;
    if (!capture_recovery_available(system)) return;
    std::lock_guard start(state.start_lock);
    if (state.start_in_progress.load()) return;
    {
        std::lock_guard lock(state.session_mutex);
        if (state.session) return;
    }
    if (host.window_exists(kRegionWindow)) return;
    if (!host.window_exists(kCaptureWindow))
        return report_restore_failure(system.host, std::string(kMissingCaptureWindow));
    // Read before the window is placed and the image decoded, so that a session end during either
    // makes the install refuse.
    const std::uint64_t generation = state.generation.load();
    platform::ScreenRect target;
    bool expired = false;
    {
        std::lock_guard lock(state.recovery_mutex);
        if (!state.recovery) return;
        if (host.clock().monotonic_now() >= state.recovery->deadline) {
            state.recovery.reset();
            expired = true;
        } else {
            target = state.recovery->session.target;
        }
    }
    if (expired) {
        system.note_recovery_changed();
        return;
    }
    // The entry is still stored here, so a failed placement leaves it for another try.
    if (auto placed = place_capture_window(host, target); !placed)
        return report_restore_failure(system.host, placed.error());
    std::optional<RecoveryEntry> entry;
    {
        std::lock_guard lock(state.recovery_mutex);
        entry = std::exchange(state.recovery, std::nullopt);
    }
    if (!entry) return;
    // Placing the window took time, so the deadline is checked once more on the entry taken out.
    if (host.clock().monotonic_now() >= entry->deadline) {
        system.note_recovery_changed();
        return;
    }
    // A compressed screenshot is decoded on the blocking pool, not on the
    // task's worker.
    std::expected<CaptureSession, std::string> session;
    if (std::holds_alternative<std::vector<std::uint8_t>>(entry->image)) {
        // The job borrows the local entry by reference, which relies on the call returning only
        // after the job is done.
        RecoveryEntry& held = *entry;
        session = run_blocking_and_wait(
            host, [&host, &held] { return session_from_recovery(host, std::move(held)); });
    } else {
        session = session_from_recovery(host, std::move(*entry));
    }
    if (!session) return report_restore_failure(system.host, session.error());
    {
        std::lock_guard lock(state.foreground_mutex);
        // Recorded before the main window is hidden, which could change which window is in front.
        state.previous_foreground = host.foreign_foreground_window();
    }
    const bool main_visible =
        host.window_exists(kMainWindow) && host.window_visible(kMainWindow).value_or(false);
    if (!begin_capture_recovery(system, std::move(*session), generation, main_visible)) {
        // The entry was taken out above and the refused install reported nothing, so the change is
        // announced here.
        system.note_recovery_changed();
        return;
    }
    // Hidden only after the install succeeded, so a refused restore leaves the main window in
    // view.
    if (main_visible) (void)host.hide_window(kMainWindow);
    if (auto sent = emit_capture_ready(host, CaptureAction::region); !sent)
        report_restore_failure(system.host, sent.error());
}

}  // namespace quillex::capture
