// Which window "Capture document" captures and what it shows: the frontmost
// window that can be a target (or the one asked for), its process and
// executable, its application from the catalogue, a file name read from its
// title, and whether it serves DRM-protected books. Also the test that
// tells a blacked-out frame.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/document_capture/doc_catalog.hpp"
#include "quillex/platform/windows.hpp"

namespace quillex::document_capture {

enum class DocFileKind : std::uint8_t { pdf, image, ebook, office, none };

// X11 has no display affinity: a window whose process is known is `None`;
// `MonitorOnly` and `ExcludedFromCapture` are never produced on this system.
enum class CaptureAffinity : std::uint8_t { none, monitor_only, excluded_from_capture, unknown };

struct DocWindowRecord {
    std::string app_name;
    std::string title;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t window = 0;
};

struct WindowBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct WindowProcessInfo {
    std::string executable_path;
    std::uint32_t process_id = 0;
    std::string class_name;
    CaptureAffinity affinity = CaptureAffinity::unknown;
};

struct DocTarget {
    std::string exe_name;
    std::string display_name;
    std::string title;
    std::optional<std::string> app_id;
    std::optional<std::string> file_name;
    DocFileKind file_kind = DocFileKind::none;
    std::optional<std::string> drm_reason;
    std::optional<std::string> web_reader;
    std::uint32_t window = 0;
    bool paginated = false;
    bool drm_reader = false;
    CaptureAffinity affinity = CaptureAffinity::unknown;
    AppClass app_class = AppClass::generic;
    std::optional<BrowserFamily> family;
};

struct DetectedTarget {
    DocTarget target;
    WindowBounds bounds;
};

DocFileKind classify_file_extension(std::string_view name);
std::optional<std::string> clean_file_name_candidate(std::string_view text);
std::optional<std::pair<std::string, DocFileKind>> file_name_from_title(
    std::string_view title, std::span<const TitlePattern> patterns, bool browser);

// `rgba`: width × height pixels, 4 bytes each (red, green, blue, alpha).
bool looks_blacked_out(std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> rgba);

// The window's process (through _NET_WM_PID), its executable (through
// /proc/<pid>/exe) and its WM_CLASS class; none when no process is named.
std::optional<WindowProcessInfo> window_process_info(platform::WindowSystem& windows,
                                                     std::uint32_t window);

DocTarget identify_document_window(platform::WindowSystem& windows, const DocWindowRecord& record,
                                   const DocAppCatalog& catalog = doc_app_catalog());

// The index of the first record that can be a document capture target.
std::optional<std::size_t> pick_document_target(platform::WindowSystem& windows,
                                                std::span<const DocWindowRecord> records,
                                                const DocAppCatalog& catalog = doc_app_catalog());

// Why no target was found: the window list failed (its message), or no
// window qualifies (no message; the caller says so in the user's words).
enum class DetectFailure : std::uint8_t { window_list, no_target };

struct DetectError {
    DetectFailure kind = DetectFailure::window_list;
    std::string message;
    friend bool operator==(const DetectError&, const DetectError&) = default;
};

// The target named by `window`, else the frontmost that qualifies.
std::expected<DetectedTarget, DetectError> detect_document_target(
    platform::WindowSystem& windows, std::optional<std::uint32_t> window,
    const DocAppCatalog& catalog = doc_app_catalog());

}  // namespace quillex::document_capture
