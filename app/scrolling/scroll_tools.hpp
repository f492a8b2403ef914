// Starting a scrolling capture session, carrying it to its end (the end
// task), and the command-line operations scroll_start, scroll_status,
// scroll_auto, scroll_stop and scroll_cancel. The app reaches the desktop,
// its windows and the other subsystems through `ScrollingServices`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/scrolling/scroll_session.hpp"
#include "app/scrolling/scroll_worker.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/cli_ipc/request.hpp"
#include "shared/json/json.hpp"
#include "shared/pdf/pdf_options.hpp"

namespace quillex::scrolling {

struct ScrollTarget {
    std::optional<std::string> title;
    std::optional<std::string> app;
    std::optional<std::uint32_t> window;
    double x = 0, y = 0, width = 0, height = 0;
    bool automatic = false;
    // Started from the command line: a result that no stop wrote is kept
    // for one more stop.
    bool keep_result = false;
    // Started by a flow that hid the main window: the window comes back
    // when the session ends, whatever its outcome.
    bool show_main_after = false;
};

struct ControlPlace {
    CaptureArea area;                            // snapped to whole pixels
    double x = 0, y = 0, width = 0, height = 0;  // the control window
};

struct WindowRecordLite {
    std::uint32_t id = 0;
    std::string title;
    std::string app_name;
    double x = 0, y = 0, width = 0, height = 0;
    bool minimized = false;
    bool own = false;  // a window of this app
};

struct DesktopImage {
    std::int32_t origin_x = 0, origin_y = 0;
    std::uint32_t width = 0, height = 0;
    double scale = 1.0;
};

struct ScrollingServices {
    SessionState* sessions = nullptr;
    std::function<std::string(int)> native_text;
    // Where the capture and its control window go; the error is a native
    // text id (24 or 25 for a selection that does not fit, else 20).
    std::function<std::expected<ControlPlace, int>(const ScrollTarget&)> place;
    // Builds and shows the control window (label, page); an error text.
    std::function<std::expected<void, std::string>(const std::string&, const std::string&,
                                                   const ControlPlace&)>
        open_windows;
    std::function<void(const std::string&)> close_windows;
    // Takes the session's outline off the screen once capturing is over;
    // the control window stays for a retried stop.
    std::function<void(const std::string&)> destroy_outline;
    std::function<void(std::function<void()>)> spawn;
    // Limits read when a session starts: max seconds, max height.
    std::function<std::pair<std::uint32_t, std::uint32_t>()> auto_scroll_limits;
    std::function<void(std::string_view, const json::Value&)> emit_all;
    std::function<void()> show_main_window;
    // True when the image editor took the image.
    std::function<bool(const image::Image&)> open_image_editor;
    // The documents folder (created when missing) and the PDF options of
    // the current settings, for documents and PDF outputs.
    std::function<std::expected<std::filesystem::path, std::string>()> documents;
    std::function<pdf::PdfOptions()> pdf_options;
    // Hands a spooled document (id, title) to the review window; the error
    // is the review's message. Without it the document stays in its folder.
    std::function<std::expected<void, std::string>(const std::string&,
                                                   const std::optional<std::string>&)>
        open_review;
    // Page mode: the `pageWatch.maxPages` setting, read when a session starts.
    std::function<std::uint32_t()> page_watch_limit;
    // Frames, target checks and the wheel, for the worker. `check_window`
    // is made per session for its window and centre.
    WorkerPorts ports;
    std::function<TargetCheck(std::uint32_t, ScreenPoint)> check_window;
    // Command-line lookups.
    std::function<std::expected<DesktopImage, std::string>()> desktop_image;
    std::function<std::expected<std::vector<WindowRecordLite>, std::string>()> windows;
    std::function<std::optional<WindowRecordLite>(std::uint32_t)> describe_window;
    // The control window must call in within this time.
    std::chrono::milliseconds control_wait = std::chrono::seconds(12);
};

// Runs once the control window and the outline show, before the session
// does; its error ends the start and closes them.
using ScrollHandOver = std::function<std::expected<void, std::string>()>;

// Both return once the control window shows and the end task runs; the
// error is a user-facing sentence.
std::expected<void, std::string> start_scrolling_capture(ScrollingServices& services,
                                                         ScrollTarget target,
                                                         const ScrollHandOver& hand_over = {});
std::expected<void, std::string> start_page_watch_capture(ScrollingServices& services,
                                                          ScrollTarget target);

// Announces the document to every window and hands it to the review; a
// review that cannot take it is reported through "capture-error".
void open_document_review_for_capture(ScrollingServices& services, const DocumentSummary& summary);

// The command-line operations.
cli_ipc::CliOutcome scroll_start_tool(ScrollingServices& services,
                                      const cli_ipc::ScrollStart& request);
cli_ipc::CliOutcome scroll_status_tool(ScrollingServices& services);
cli_ipc::CliOutcome scrolling_action_tool(ScrollingServices& services, ScrollAction action);
cli_ipc::CliOutcome scroll_stop_tool(ScrollingServices& services,
                                     const cli_ipc::ScrollStop& request,
                                     const std::filesystem::path& request_folder);

// Path rules of scroll_stop's output.
std::expected<std::filesystem::path, std::string> output_parent_dir(
    const std::filesystem::path& path);

// The image encoded as `format` through a new temporary file in the
// output's folder, moved into place without replacing anything.
std::expected<void, std::string> write_scroll_image_file(const std::filesystem::path& output,
                                                         const image::Image& image,
                                                         cli_ipc::ImageFormat format,
                                                         std::uint8_t quality);

// The image as a one-page PDF, through ".quillex-scroll-XXXXXX" in the
// output's folder, moved into place without replacing anything.
std::expected<void, std::string> write_scroll_image_pdf(const std::filesystem::path& output,
                                                        const image::Image& image,
                                                        const pdf::PdfOptions& options);
// Every page of the spooled document as one PDF; the document stays.
std::expected<void, std::string> write_scroll_document_pdf(const std::filesystem::path& output,
                                                           const std::filesystem::path& documents,
                                                           std::string_view document_id,
                                                           const pdf::PdfOptions& options);

}  // namespace quillex::scrolling
