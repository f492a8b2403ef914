// Saving a capture as a one-page PDF: the file name from the user's image
// template, the save dialog when the destination asks for one, the PDF
// written under a hidden name in the target folder and then given a name
// that replaces nothing, and the history entry of the written file.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/capture/capture_actions.hpp"
#include "app/capture/capture_session.hpp"
#include "app/capture/export_results.hpp"
#include "quillex/platform/clock.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"
#include "shared/pdf/pdf_writer.hpp"

namespace quillex::capture {

// The PDF writer takes rows without gaps.
pdf::RgbaPixels tight_pixels(image::Image image);
// A wall-clock moment with its local offset, as a PDF's creation time.
pdf::PdfDateTime pdf_time_of(platform::SystemTime now, const platform::LocalTime& local);

// One name per warning entry: "headerUnsupported", "ocrFailed", ...
std::vector<std::string> export_warning_texts(
    const std::vector<std::pair<std::uint32_t, pdf::PdfWarning>>& warnings);

// {"path": ..., "warnings": [...]}, or null when nothing was saved.

struct CapturePdfInput {
    image::Image image;
    std::string kind;  // "region", "fullscreen" or "edit": the template's {type}
    std::optional<CaptureQuickAccess> quick_access;
    std::string parent_window;            // owner of the dialog when it is visible; may be empty
    bool ask = false;                     // show the dialog whatever the destination setting says
    bool text_allowed = true;             // false: no text layer, whatever the options say
    std::optional<CaptureOrigin> origin;  // what the library notes about the capture
};

// The written PDF, nothing when the user cancelled the dialog, or the
// message. Blocking: the caller runs it off the main thread. No file is
// left behind on failure and no existing file is replaced.
std::expected<std::optional<CapturePdfResult>, std::string> write_capture_pdf(
    CaptureHost& host, CapturePdfInput input);

struct CapturePdfRequest {
    std::string capture_id;
    Draft draft;
    // Produces the capture's pixels; run on the blocking pool after the
    // capture check, its message ends the save.
    std::function<std::expected<image::Image, std::string>()> decode;
    std::optional<SaveTarget> target;
    std::optional<std::vector<double>> center;
    std::optional<bool> automatic;
};

// The body of the front end's save_capture_pdf and of the overlay's
// "savePdf": checks that the capture is the open one, decodes the image,
// writes the PDF and, after a save without warnings, closes the capture.
// A cancelled dialog or a failure leaves the capture open.
std::expected<std::optional<CapturePdfResult>, std::string> save_capture_pdf_task(
    CaptureSystem& system, CapturePdfRequest request);

}  // namespace quillex::capture
