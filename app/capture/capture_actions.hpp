// The result actions of a finished capture: the quick access request that
// proves the session is still current, and `export_capture` with its copy
// and save bodies.
#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/capture/capture_session.hpp"
#include "app/capture/capture_source.hpp"
#include "app/capture/export_results.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::capture {

inline constexpr i18n::TextId kInvalidSelection = 193;
inline constexpr i18n::TextId kUploadTargetMissing = 194;
inline constexpr i18n::TextId kUnsupportedExport = 195;

struct QuickAccessRequest {
    double anchor_x = 0;  // desktop coordinates
    double anchor_y = 0;
    // False when the result has no place on the desktop: the card goes
    // where the overlay puts cards without an anchor.
    bool anchored = true;
    std::shared_ptr<std::atomic<bool>> announced;
    bool show = false;
    bool automatic = false;
};

struct CaptureQuickAccess {
    QuickAccessRequest request;
    RecordingStill still;  // of the recording that ran at the grab
    std::optional<CaptureSource> source;
    // The windows of the grab, for naming the capture's source window.
    SourceSnapshot windows;
    std::string capture_type;  // "region" or "fullscreen"
};

// What the quick access overlay does with a capture's result, as the results
// port hands it out; empty hooks (no overlay in the build) present nothing.
struct ResultPresenter {
    // The follow-ups of a saved file's history entry (announce, card).
    std::function<settings::CaptureFollowUps(const QuickAccessRequest&)> saved;
    // A copied or uploaded image: plays the shutter sound (once per
    // request) and answers whether a card is to be staged.
    std::function<bool(const QuickAccessRequest&)> announce;
    // Stages that card: the encoded bytes, their extension (png, jpg or
    // webp) and the history entry when there is one.
    std::function<void(const QuickAccessRequest&, std::span<const std::uint8_t> bytes,
                       std::string_view extension, const std::optional<std::string>& entry)>
        stage;
};

// What a result's history entry goes through: the entry is written to the
// results, and a failure is told through the notices. Every host is both,
// so a host stands for the pair.
struct HistoryPorts {
    CaptureResults& results;
    CaptureNotify& notify;
    HistoryPorts(CaptureResults& r, CaptureNotify& n) : results(r), notify(n) {}
    HistoryPorts(CaptureHost& host) : results(host), notify(host) {}  // NOLINT: implicit
};

// A saved capture file's sound and card, decided by `request`, with its
// history entry when there is one. Blocking.
void present_saved_capture(CaptureResults& results, const QuickAccessRequest& request,
                           const std::filesystem::path& saved,
                           const std::optional<std::string>& entry);

// A capture put on the clipboard, for its result step.
struct CopiedCapture {
    std::optional<image::Image> picture;
    std::vector<std::uint8_t> png;  // empty when the caller did not encode it
    RecordingStill still;
    std::optional<settings::EditableCapture> editable;
    std::optional<QuickAccessRequest> feedback;
    std::optional<CaptureOrigin> origin;
    std::string extension = "png";  // of the caller's encoding in `png`
};
// Blocking: the `copy` history entry, then the sound and card, and while a
// recording ran at the grab the capture as a private still of it (only
// once the entry exists). The new entry's id, or nothing.
std::optional<std::string> save_capture_with_timeline_still(HistoryPorts ports, CopiedCapture copy);

// A capture that was uploaded, for its result step.
struct UploadedCapture {
    std::string location;  // the link
    std::optional<settings::EditableCapture> editable;
    RecordingStill still;
    std::vector<std::uint8_t> bytes;  // what was sent; empty: none at hand
    std::string extension;            // png, jpg or webp
    std::optional<QuickAccessRequest> feedback;
    std::optional<CaptureOrigin> origin;
};
// Blocking: the `upload` history entry, the sound, the uploaded bytes as a
// still of the recording (once the entry exists) and the card.
void record_capture_upload(HistoryPorts ports, UploadedCapture upload);

// Fails with "Henüz ekran yakalanmadı" unless `capture_id` names the
// current session and that session has a screenshot.
std::expected<CaptureQuickAccess, std::string> quick_access_request_for_capture(
    CaptureSystem& system, std::string_view capture_id,
    const std::optional<std::vector<double>>& center, std::optional<bool> automatic);

// What the library notes about a capture (its window, annotations and
// time), taken before the result is delivered, while the session exists.
CaptureOrigin origin_of(const CaptureQuickAccess& access, const Draft& draft,
                        platform::SystemTime now);

// The anchor of a quick access card: the monitor rectangle nearest to
// `point` gives its centre; without rectangles the point stays.
std::pair<double, double> resolve_anchor_point(std::pair<double, double> point,
                                               std::span<const Rect> monitors);

// Once the copy or the file exists, a session that cannot be closed is
// reported (standard error and "capture-error"), not turned into a failure:
// the user would otherwise retry a delivery that already happened.
// The editable form an export carries, if any.
std::optional<settings::EditableCapture> editable_of(const ExportRequest& request);

// True when the session ended.
bool finish_after_result(CaptureSystem& system, const std::string& id, Draft draft);

// Adds the history entry of a result now; a failure is logged and reaches
// the user as "history-error", never changing the result. The new id.
std::optional<std::string> record_history_entry(
    HistoryPorts ports, std::string kind, std::string location,
    const std::optional<settings::EditableCapture>& editable,
    const CaptureOrigin* origin = nullptr);
// The same with the failure's text, for a caller that also tells the user.
std::expected<std::string, std::string> record_history_entry_or_error(
    HistoryPorts ports, std::string kind, std::string location,
    const std::optional<settings::EditableCapture>& editable,
    const CaptureOrigin* origin = nullptr);
// The same; true when added.
bool record_history(HistoryPorts ports, std::string kind, std::string location,
                    const std::optional<settings::EditableCapture>& editable,
                    const CaptureOrigin* origin = nullptr);
// After the overlay saved a file: on the blocking pool, its "save" entry
// and the follow-ups of a saved capture (the history's save job).
// With a request, the follow-ups are the quick access presenter's.
void save_history_later(CaptureHost& host, std::filesystem::path saved,
                        std::optional<settings::EditableCapture> editable,
                        std::optional<CaptureOrigin> origin = std::nullopt,
                        const QuickAccessRequest* request = nullptr);

// A capture file that another path already wrote (the editor's export, the
// quick access save), on the caller's blocking thread: the history's job for
// such a file, with `still` linked once the entry exists and the sound and
// card of `request` (none: neither); then the host's library entry for it.
// A host without a history list only records the entry. The new id, or
// nothing when the add failed (it was reported).
std::optional<std::string> record_existing_capture(
    CaptureHost& host, const std::filesystem::path& path,
    const std::optional<settings::EditableCapture>& editable, const RecordingStill& still,
    const QuickAccessRequest* request);

// `export_capture`: the calling window's label and the raw body.
std::expected<ExportResult, std::string> perform_capture_export(CaptureSystem& system,
                                                                std::string_view caller,
                                                                std::string_view body,
                                                                bool body_is_json);

}  // namespace quillex::capture
