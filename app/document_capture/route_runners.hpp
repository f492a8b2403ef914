// The document routes that are not a scrolling capture: the refusal of a
// protected window, the capture of the visible area only (opened in the
// image editor), and the opening of the document's own file for review.
// What they need of the desktop comes through a port.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/document_capture/document_chooser.hpp"
#include "shared/image/image.hpp"

namespace quillex::document_capture {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};
// "Image": png, jpg, jpeg, webp, bmp; "PDF": pdf.
FileFilter open_file_filter(OpenFileKind kind, std::string_view image_filter_name);
// The file name part of a title's hint, when it makes a sensible name.
std::optional<std::string> suggested_file_name(std::optional<std::string_view> hint);

struct MonitorRect {
    double x = 0, y = 0, width = 0, height = 0;
};
// The part of the target on the monitor that holds most of it (the later
// one on a tie), at least 1 x 1 px; nothing when no monitor holds a pixel.
std::optional<image::DesktopRect> visible_grab_rect(std::span<const MonitorRect> monitors,
                                                    const WindowBounds& target);

enum class TargetVisibility : std::uint8_t { visible, protected_window, unavailable };

// Native texts the runners show; the shell gives them in the user's language.
struct RouteTexts {
    std::string capture_failed;    // 20
    std::string nothing_visible;   // 26
    std::string image_filter;      // 54
    std::string protected_window;  // 171
    std::string drm_notice;        // 172
    std::string companion_notice;  // 173
    std::string black_frame;       // 174
};

struct RoutePort {
    RouteTexts texts;
    std::function<void(std::string_view reason)> emit_refused;  // "document-capture-refused"
    std::function<void(const std::string& text)> notify;
    std::function<CaptureAffinity(std::uint32_t window)> affinity;
    std::function<TargetVisibility(std::uint32_t window, double x, double y)> visibility;
    std::function<std::expected<std::vector<MonitorRect>, std::string>()> monitors;
    // Keeps pinned images out of the grab for as long as the guard lives.
    std::function<std::expected<std::shared_ptr<void>, std::string>()> prepare_pins;
    std::function<std::expected<image::Image, std::string>(const image::DesktopRect& rect)> grab;
    std::function<std::expected<void, std::string>(image::Image image)> open_editor;
    // Nothing when the user dismissed the dialog.
    std::function<std::expected<std::optional<std::filesystem::path>, std::string>(
        const FileFilter& filter, std::optional<std::string> suggested)>
        pick_file;
    // Document review: a PDF or image file in a new review session.
    std::function<std::expected<std::string, std::string>(const std::filesystem::path& path)>
        review_open_file;
};

void refuse_document_capture(const RoutePort& port, RefuseReason reason);
std::expected<RouteOutcome, std::string> capture_visible_area(const RoutePort& port,
                                                              const WindowBounds& rect,
                                                              std::uint32_t window,
                                                              VisibleOnlyReason reason);
std::expected<void, std::string> open_document_file(const RoutePort& port,
                                                    std::optional<std::string_view> hint,
                                                    OpenFileKind kind);

}  // namespace quillex::document_capture
