// The body of one scroll-mode session: grabs the capture rectangle about 30
// times a second, stitches the frames while the user scrolls (or scrolls by
// itself when auto-scrolling is asked for), publishes phase, height and a
// small preview into the session's status, and ends on stop with the
// stitched image or document, or with nothing on cancel.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/scrolling/scroll_driver.hpp"
#include "app/scrolling/scroll_session.hpp"
#include "app/scrolling/segment_sink.hpp"
#include "shared/image/image.hpp"

namespace quillex::scrolling {

struct CaptureArea {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
};

struct WorkerPorts {
    // The pixels of a desktop rectangle.
    std::function<std::expected<image::Image, std::string>(std::int32_t x, std::int32_t y,
                                                           std::int32_t width, std::int32_t height)>
        grab;
    // Asked every pass when the session has a target window.
    std::function<TargetCheck()> check_window;
    std::function<std::expected<std::unique_ptr<ScrollDriver>, DriverRefusal>(ScreenPoint, double)>
        create_driver;
    // A desktop notification with a native text id.
    std::function<void(int)> notify;
    SpoolFactory create_spool;
    // Page mode resolves the documents folder before it watches; nothing
    // set means there is nothing to check.
    std::function<bool()> documents_ready;
    // Pinned images were put out of the way for the capture.
    bool pins_ready = true;
    // Puts pinned images out of the way for as long as the hold lives; a
    // failure means no frame may be grabbed. Absent: nothing to hide.
    std::function<std::expected<std::shared_ptr<void>, std::string>()> prepare_pins;
};

struct WorkerInputs {
    std::shared_ptr<ScrollSession> session;
    CaptureArea area;
    DocumentSource source;
    bool has_window = false;
    bool auto_start = false;
    std::uint32_t max_seconds = 120;
    std::uint32_t max_height = 100'000;
    // Page mode: the `pageWatch.maxPages` setting read at start.
    std::uint32_t max_pages = 100;
};

ScrollOutcome scroll_worker(const WorkerInputs& inputs, const WorkerPorts& ports);

// The body of one page-mode session: watches the area, keeps every new
// settled page in a document spool, and on stop returns the finished
// document; nothing on cancel, on a closed channel or without pages, and a
// failure when the pages taken could not be finished into a document.
ScrollOutcome page_watch_worker(const WorkerInputs& inputs, const WorkerPorts& ports);

// x and y truncated toward zero and saturated (not-a-number is 0).
std::int32_t truncate_saturated(double v);
// The centre, rounded half away from zero and saturated.
ScreenPoint capture_centre(const CaptureArea& area);

}  // namespace quillex::scrolling
