/*
 * Delivers the result of a finished capture to the clipboard, a file, a PDF, a pin or an upload,
 * and records it in the history. perform_capture_export parses the message and picks the path.
 * Copy and save first take what they need from the live session under its mutex, then deliver,
 * then close the session, and leave history, sound and card to a blocking task. A failed delivery
 * therefore returns before the session is closed, and a failure after delivery is reported without
 * changing the result. Sound and card hooks come from the host's ResultPresenter, and any of them
 * may be empty.
 */
#include "app/capture/capture_actions.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "app/capture/capture_pdf.hpp"
#include "app/capture/capture_save.hpp"
#include "app/runtime/window_event_names.hpp"
#include "app/settings/history.hpp"
#include "app/settings/quick_access_show.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "shared/image/limits.hpp"

namespace quillex::capture {
namespace {

// Distance from a point to the nearest edge of the rectangle, 0 when the point is inside. For a
// rectangle at 0,0 of 1920x1080 and the point (2000, 500), dx is max(-2000, 0, 80) = 80 and dy is
// 0, so the result is 80.
double distance_to(const Rect& r, std::pair<double, double> p) {
    const double dx = std::max(
        {static_cast<double>(r.x) - p.first, 0.0, p.first - (static_cast<double>(r.x) + r.width)});
    const double dy = std::max({static_cast<double>(r.y) - p.second, 0.0,
                                p.second - (static_cast<double>(r.y) + r.height)});
    return std::hypot(dx, dy);
}

// Decodes the flattened PNG once and uses the picture for both the clipboard and the later history
// step. Every early return comes before finish_after_result, so a failed copy does not close the
// session.
std::expected<ExportResult, std::string> copy_result(CaptureSystem& system, ExportRequest request) {
    auto access = quick_access_request_for_capture(system, request.meta.capture_id,
                                                   request.meta.center, request.meta.automatic);
    if (!access) return std::unexpected(access.error());
    // Taken before the session is closed, because the origin describes the window, annotations and
    // time of this capture.
    CaptureOrigin origin = origin_of(*access, request.meta.draft, std::chrono::system_clock::now());
    auto decoded = image::decode_png_within_limits(request.flattened);
    if (!decoded) return std::unexpected(decoded.error());
    if (auto copied = system.host.clipboard_set_image(*decoded); !copied)
        return std::unexpected(copied.error());
    finish_after_result(system, request.meta.capture_id, request.meta.draft);
    // The initialisers run left to right: flattened is moved out before editable_of reads the
    // request, which is fine because editable_of reads only request.editable.
    CopiedCapture copy{std::move(*decoded),  std::move(request.flattened), std::move(access->still),
                       editable_of(request), std::move(access->request),   std::move(origin)};
    CaptureHost& host = system.host;
    // The task owns the copied capture but holds the host by reference, so the host must outlive
    // the blocking pool's work.
    host.spawn_blocking([&host, copy = std::move(copy)]() mutable {
        save_capture_with_timeline_still(host, std::move(copy));
    });
    return ExportWord::copied;
}

// Same order as copy_result, with a file as the delivery. The editable form is copied early
// because the request is taken apart on the way.
std::expected<ExportResult, std::string> save_result(CaptureSystem& system, ExportRequest request) {
    auto access = quick_access_request_for_capture(system, request.meta.capture_id,
                                                   request.meta.center, request.meta.automatic);
    if (!access) return std::unexpected(access.error());
    CaptureOrigin origin = origin_of(*access, request.meta.draft, std::chrono::system_clock::now());
    auto editable = editable_of(request);
    CaptureSaveRequest save{image::PngBytes{std::move(request.flattened)}, access->capture_type,
                            request.meta.target, std::string(kCaptureWindow)};
    auto saved = save_capture_file(system.host, std::move(save));
    // Two layers of result: the outer one carries a write error, the inner optional is empty when
    // the user cancelled. Neither case closes the session or adds history.
    if (!saved) return std::unexpected(saved.error());
    if (!*saved)
        return export_saved(std::nullopt);  // the dialog was cancelled; the capture stays open
    const std::string path = (*saved)->path.string();
    finish_after_result(system, request.meta.capture_id, std::move(request.meta.draft));
    // Passing the address of a local is fine here: save_history_later reads the request before it
    // returns and does not hand the pointer to its task.
    save_history_later(system.host, (*saved)->path, std::move(editable), std::move(origin),
                       &access->request);
    return export_saved(path);
}

// Requires request.meta.region and system.pin_capture to be set. perform_capture_export checks
// both before calling.
std::expected<ExportResult, std::string> pin_result(CaptureSystem& system, ExportRequest request) {
    CapturePinRequest pin;
    pin.capture_id = request.meta.capture_id;
    pin.region = *request.meta.region;
    // The PNG moves into the callback and is decoded only when that is called, so a decoding error
    // appears there and not in this function.
    pin.rendered = [png = std::move(request.flattened)] {
        return image::decode_png_within_limits(png);
    };
    // Only a list of exactly two values is taken over. With any other length pin.styled keeps its
    // default.
    if (request.meta.styled && request.meta.styled->size() == 2)
        pin.styled = std::pair{(*request.meta.styled)[0], (*request.meta.styled)[1]};
    pin.draft = std::move(request.meta.draft);
    if (request.editable)
        pin.editable = std::pair{std::move(request.editable->source_png),
                                 std::move(request.editable->annotations)};
    if (auto pinned = system.pin_capture(std::move(pin)); !pinned)
        return std::unexpected(pinned.error());
    return ExportWord::pinned;
}

}  // namespace

CaptureOrigin origin_of(const CaptureQuickAccess& access, const Draft& draft,
                        platform::SystemTime now) {
    return {capture_source_window(access.windows, draft.selection), draft.annotations, now};
}

// The default presenter has no hooks, which is why callers test each hook before using it.
ResultPresenter CaptureResults::result_presenter() { return {}; }

// The card depends on the sound hook: it is presented only when play_capture_sound is set and
// returns true.
void present_saved_capture(CaptureResults& results, const QuickAccessRequest& request,
                           const std::filesystem::path& saved,
                           const std::optional<std::string>& entry) {
    const ResultPresenter current = results.result_presenter();
    if (!current.saved) return;
    const settings::CaptureFollowUps follow_ups = current.saved(request);
    if (follow_ups.play_capture_sound && follow_ups.play_capture_sound(saved) &&
        follow_ups.present_quick_access)
        follow_ups.present_quick_access(saved, entry);
}

// The history entry comes first because its id goes to the card and its existence decides whether
// the recording gets a still. The card itself does not need an entry: if the add failed, it is
// staged with an empty id and the function returns nothing.
std::optional<std::string> save_capture_with_timeline_still(HistoryPorts ports,
                                                            CopiedCapture copy) {
    auto entry = record_history_entry(ports, "copy", "", copy.editable,
                                      copy.origin ? &*copy.origin : nullptr);
    const ResultPresenter current = ports.results.result_presenter();
    if (copy.feedback && current.announce && current.announce(*copy.feedback)) {
        std::vector<std::uint8_t> bytes = std::move(copy.png);
        std::string extension = copy.extension;
        copy.png.clear();
        // The picture is encoded only when a card is wanted and the caller supplied no PNG. If
        // encoding fails, bytes stays empty and control falls through to the path without a card,
        // which can still hand over the raw pixels.
        if (bytes.empty() && copy.picture) {
            extension = "png";
            if (auto encoded =
                    image::encode_png(image::view_of(*copy.picture), image::fast_png_options))
                bytes = std::move(*encoded);
        }
        if (!bytes.empty()) {
            if (entry && copy.still.encoded) copy.still.encoded(bytes, extension);
            if (current.stage) current.stage(*copy.feedback, bytes, extension, entry);
            return entry;
        }
    }
    // Without a card: a capture that is not in the history is not tied to
    // the recording either.
    if (!entry) return std::nullopt;
    // Encoded bytes are preferred. Raw pixels are handed on only when there is no encoding and the
    // pixels hook is set.
    if (!copy.png.empty()) {
        if (copy.still.encoded) copy.still.encoded(copy.png, copy.extension);
    } else if (copy.picture && copy.still.pixels) {
        copy.still.pixels(*copy.picture);
    }
    return entry;
}

void record_capture_upload(HistoryPorts ports, UploadedCapture upload) {
    auto entry = record_history_entry(ports, "upload", upload.location, upload.editable,
                                      upload.origin ? &*upload.origin : nullptr);
    const ResultPresenter current = ports.results.result_presenter();
    // announce runs before the check for empty bytes, so an upload without bytes at hand is still
    // announced, though it gets neither a still nor a card.
    const bool card = upload.feedback && current.announce && current.announce(*upload.feedback);
    if (upload.bytes.empty()) return;
    // The still has the uploaded format.
    if (entry && upload.still.encoded) upload.still.encoded(upload.bytes, upload.extension);
    if (card && current.stage)
        current.stage(*upload.feedback, upload.bytes, upload.extension, entry);
}

// Copies the source image and annotations, leaving the request intact for callers that go on using
// it.
std::optional<settings::EditableCapture> editable_of(const ExportRequest& request) {
    if (!request.editable) return std::nullopt;
    return settings::EditableCapture{request.editable->source_png,
                                     json::Array(request.editable->annotations)};
}

// On failure the error goes to the diagnostics and to the window event, and the caller gets false.
// copy_result and save_result ignore that value because their delivery is already done.
bool finish_after_result(CaptureSystem& system, const std::string& id, Draft draft) {
    auto ended = finish_capture_on_main(system, id, std::move(draft));
    if (ended) return true;
    system.host.diagnostic(fmt::format("the capture could not be closed: {}", ended.error()));
    (void)system.host.emit(runtime::event::capture_error, json::Value(ended.error()));
    return false;
}

// The add behind record_history_entry and record_history. It reports a failure itself, so a caller
// that gets the error back should not log it or emit the event again.
std::expected<std::string, std::string> record_history_entry_or_error(
    HistoryPorts ports, std::string kind, std::string location,
    const std::optional<settings::EditableCapture>& editable, const CaptureOrigin* origin) {
    auto added = ports.results.history_add(std::move(kind), std::move(location),
                                           editable ? &*editable : nullptr, origin);
    if (added) return added;
    // The history's own area, not the capture's: the line reads as the
    // history store's other failures do.
    platform::diagnostic(settings::kHistoryLogPrefix, added.error());
    (void)ports.notify.emit(runtime::event::history_error, json::Value(added.error()));
    return added;
}

std::optional<std::string> record_history_entry(
    HistoryPorts ports, std::string kind, std::string location,
    const std::optional<settings::EditableCapture>& editable, const CaptureOrigin* origin) {
    auto added = record_history_entry_or_error(ports, std::move(kind), std::move(location),
                                               editable, origin);
    if (added) return std::move(*added);
    return std::nullopt;
}

bool record_history(HistoryPorts ports, std::string kind, std::string location,
                    const std::optional<settings::EditableCapture>& editable,
                    const CaptureOrigin* origin) {
    return record_history_entry(ports, std::move(kind), std::move(location), editable, origin)
        .has_value();
}

void save_history_later(CaptureHost& host, std::filesystem::path saved,
                        std::optional<settings::EditableCapture> editable,
                        std::optional<CaptureOrigin> origin, const QuickAccessRequest* request) {
    // The request is turned into follow-ups here, on the calling thread, because the pointer may
    // refer to a caller's local that is gone when the task runs.
    std::optional<settings::CaptureFollowUps> presented;
    if (auto current = host.result_presenter(); request != nullptr && current.saved)
        presented = current.saved(*request);
    host.spawn_blocking([&host, saved = std::move(saved), editable = std::move(editable),
                         origin = std::move(origin), presented = std::move(presented)]() mutable {
        // Points into the task's own copy of origin, so it stays valid for the whole job.
        const CaptureOrigin* noted = origin ? &*origin : nullptr;
        settings::History* history = host.history();
        if (history == nullptr) {
            // A host without a history list still records the entry.
            record_history(host, "save", saved.string(), editable, noted);
            return;
        }
        // The host's follow-ups (library, recording still) with the quick
        // access overlay's sound and card.
        settings::CaptureFollowUps follow_ups = host.capture_follow_ups(noted);
        // Only the sound and card hooks are replaced. The other follow-ups remain those the host
        // supplied.
        if (presented) {
            follow_ups.play_capture_sound = std::move(presented->play_capture_sound);
            follow_ups.present_quick_access = std::move(presented->present_quick_access);
        }
        settings::capture_save_history_job(*history, saved, editable ? &*editable : nullptr,
                                           follow_ups);
    });
}

// Runs the history job directly instead of spawning it. Without a history list it does the steps
// by hand in the same spirit: entry, still if the entry exists, then sound and card.
std::optional<std::string> record_existing_capture(
    CaptureHost& host, const std::filesystem::path& path,
    const std::optional<settings::EditableCapture>& editable, const RecordingStill& still,
    const QuickAccessRequest* request) {
    settings::History* history = host.history();
    if (history == nullptr) {
        auto entry = record_history_entry(host, "save", path.string(), editable);
        if (entry && still.saved) still.saved(path);
        if (request != nullptr) present_saved_capture(host, *request, path, entry);
        return entry;
    }
    settings::CaptureFollowUps follow_ups;
    // The hook refers to the caller's still, so follow_ups must not be used after this function
    // returns.
    if (still.saved)
        follow_ups.attach_pending_still = [&still](const std::filesystem::path& saved,
                                                   const std::string&) { still.saved(saved); };
    if (auto current = host.result_presenter(); request != nullptr && current.saved) {
        settings::CaptureFollowUps presented = current.saved(*request);
        follow_ups.play_capture_sound = std::move(presented.play_capture_sound);
        follow_ups.present_quick_access = std::move(presented.present_quick_access);
    }
    auto entry =
        settings::capture_history_job(*history, path, editable ? &*editable : nullptr, follow_ups);
    // The library learns of the file after the job, as the overlay's save
    // job tells it last.
    if (entry)
        if (auto library = host.capture_follow_ups().queue_ocr) library(path, *entry);
    return entry;
}

// With monitors at x 0 and x 1920, each 1920x1080, the point (2000, 500) is 80 from the first and
// 0 from the second, giving the centre (2880, 540).
std::pair<double, double> resolve_anchor_point(std::pair<double, double> point,
                                               std::span<const Rect> monitors) {
    if (monitors.empty()) return point;
    const Rect* nearest = &monitors.front();
    double best = std::numeric_limits<double>::infinity();
    for (const Rect& r : monitors) {
        const double d = distance_to(r, point);
        // The strict comparison lets the earlier monitor win a tie: in that layout (1920, 500)
        // touches both, and the first gives (960, 540).
        if (d < best) {
            best = d;
            nearest = &r;
        }
    }
    return {nearest->x + nearest->width / 2.0, nearest->y + nearest->height / 2.0};
}

// Copies everything the result steps need while session_mutex is held, so callers can work on
// without the lock. Settings are read before locking.
std::expected<CaptureQuickAccess, std::string> quick_access_request_for_capture(
    CaptureSystem& system, std::string_view capture_id,
    const std::optional<std::vector<double>>& center, std::optional<bool> automatic) {
    const settings::Settings settings = system.host.settings();
    std::lock_guard lock(system.state.session_mutex);
    const auto& session = system.state.session;
    // A missing session, a stale id and a selection-only session, which keeps no screenshot, all
    // give the same error.
    if (!session || session->id != capture_id || session->selection_only)
        return std::unexpected(i18n::interface_text(kNoCaptureYet));
    CaptureQuickAccess out;
    out.capture_type =
        session->action == CaptureAction::region || session->action == CaptureAction::repeat_area
            ? "region"
            : "fullscreen";
    // The caller's flag alone is not enough: it counts only for actions that can run without the
    // user drawing an area. A region capture sent with automatic = true is still treated as
    // manual.
    const bool automatic_action = session->action == CaptureAction::active_window ||
                                  session->action == CaptureAction::fullscreen_upload ||
                                  session->action == CaptureAction::fullscreen_save;
    out.request.automatic = automatic.value_or(false) && automatic_action;
    // The middle of the capture is the fallback for a centre that is absent, not a pair, or not
    // finite.
    std::pair<double, double> point{session->width / 2.0, session->height / 2.0};
    if (center && center->size() == 2 && std::isfinite((*center)[0]) && std::isfinite((*center)[1]))
        point = {(*center)[0], (*center)[1]};
    point = resolve_anchor_point(point, session->monitors);
    // Converts from the session's coordinates to the desktop's. With origin 100 and scale 2, x =
    // 960 becomes 100 + 2 * 960 = 2020.
    out.request.anchor_x = session->map_origin_x + session->map_scale_x * point.first;
    out.request.anchor_y = session->map_origin_y + session->map_scale_y * point.second;
    out.request.announced = session->announced;
    // A capture the user made in the capture window needs no card under
    // "automatic"; one taken at once in the background does.
    out.request.show =
        settings::quick_access_card_wanted(settings.quick_access_show, !out.request.automatic);
    out.source = session->source;
    out.still = session->still;
    out.windows = source_snapshot(*session);
    return out;
}

// Refuses other windows and JSON bodies before parsing anything. Each known action returns from
// its own branch, so reaching the end means the action is unsupported.
std::expected<ExportResult, std::string> perform_capture_export(CaptureSystem& system,
                                                                std::string_view caller,
                                                                std::string_view body,
                                                                bool body_is_json) {
    if (caller != kCaptureWindow)
        return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
    if (body_is_json) return std::unexpected(i18n::interface_text(kInvalidImageData));
    auto request = parse_export_message(body);
    if (!request) return std::unexpected(request.error());
    // Refers into the request, so it must not be read once a branch has moved the request on.
    const std::string& action = request->meta.action;
    if (action == "copy") return copy_result(system, std::move(*request));
    if (action == "save") return save_result(system, std::move(*request));
    if (action == "savePdf") {
        // Shared ownership lets the decoding callback be copied without copying the PNG bytes.
        auto flattened = std::make_shared<std::vector<std::uint8_t>>(std::move(request->flattened));
        auto saved = save_capture_pdf_task(
            system,
            CapturePdfRequest{request->meta.capture_id, std::move(request->meta.draft),
                              [flattened] { return image::decode_png_within_limits(*flattened); },
                              request->meta.target, request->meta.center, request->meta.automatic});
        if (!saved) return std::unexpected(saved.error());
        return export_saved_pdf(std::move(*saved));
    }
    if (action == "pin") {
        // pin_result dereferences the region unchecked, so it has to be confirmed here.
        if (!request->meta.region) return std::unexpected(i18n::interface_text(kInvalidSelection));
        if (!system.pin_capture) return std::unexpected(std::string(kNotAvailable));
        return pin_result(system, std::move(*request));
    }
    if (action == "upload") {
        // An upload needs both a destination and a confirmed target. Without either one it stops
        // before upload_export is called.
        if (!request->meta.destination_id || !request->meta.confirmed_target)
            return std::unexpected(i18n::interface_text(kUploadTargetMissing));
        if (!system.upload_export) return std::unexpected(std::string(kNotAvailable));
        auto uploaded = system.upload_export(std::move(*request));
        if (!uploaded) return std::unexpected(std::move(uploaded.error()));
        return std::move(*uploaded);
    }
    return std::unexpected(i18n::interface_text(kUnsupportedExport));
}

}  // namespace quillex::capture
