// Monitors and windows in the pixel space of the whole-desktop image, whose
// top-left pixel is the layout's top-left corner, and the data of the
// `monitors` and `windows` requests built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/capture/desktop_snapshot.hpp"
#include "app/capture/window_list.hpp"
#include "shared/cli_ipc/request.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::cli_server {

using cli_ipc::Rect;

Rect to_request_rect(const capture::Rect& rect);

// A window frame (desktop coordinates) on the pixel grid: the bounding box of
// its visible parts on the monitors; nothing when it shows on none, or when
// a value is not finite or a side is not positive.
std::optional<Rect> window_pixel_bounds(double x, double y, double width, double height,
                                        const capture::DesktopLayout& layout);

// {"x","y","width","height"}.
json::Value rect_value(const Rect& rect);

// {"monitors":[{"id","name","rect"}]} in layout order.
json::Value monitors_data(const capture::DesktopLayout& layout);

struct ListedWindow {
    std::uint32_t id = 0;
    std::string app_name;
    std::string title;
    double x = 0, y = 0, width = 0,
           height = 0;  // desktop coordinates; restored frame when minimized
    bool minimized = false;
};

std::vector<ListedWindow> listed_windows(std::span<const capture::WindowRecord> records);

// One window as the `windows` data and the recording setup list it. The
// setup list writes id, appName, title, rect (x, y, width, height), then
// `minimized` only when it is; the command line's data sorts its keys.
struct WindowBox {
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};
const json::Record<WindowBox>& json_record(json::For<WindowBox>);
struct WindowEntry {
    std::string app_name;
    std::uint32_t id = 0;
    bool minimized = false;
    WindowBox rect;
    std::string title;
};
const json::Record<WindowEntry>& json_record(json::For<WindowEntry>);

// The windows front to back. A window that shows on no monitor is left out,
// unless it is minimized (and minimized windows are wanted): it is then
// placed at 0,0 with its own size.
std::vector<WindowEntry> window_entries(std::span<const ListedWindow> windows,
                                        const capture::DesktopLayout& layout,
                                        bool include_minimized);
// {"windows":[{"appName","id","minimized"?,"rect","title"}]}.
json::Value windows_data(std::span<const ListedWindow> windows,
                         const capture::DesktopLayout& layout, bool include_minimized);

}  // namespace quillex::cli_server
