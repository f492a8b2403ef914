// The records of an image handed to an agent (annotation.json and
// summary.json of an inbox item), with their written forms.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "shared/image/rect.hpp"
#include "shared/json/json.hpp"

namespace quillex::ai {

// A rectangle in image pixels, written as x, y, width, height.
using PixelRect = image::ImageRect;

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct DesktopSource {
    friend bool operator==(const DesktopSource&, const DesktopSource&) = default;
};
struct RegionSource {
    PixelRect rect;
    friend bool operator==(const RegionSource&, const RegionSource&) = default;
};
struct MonitorSource {
    std::optional<std::uint32_t> id;
    std::string name;
    friend bool operator==(const MonitorSource&, const MonitorSource&) = default;
};
struct WindowSource {
    std::uint32_t id = 0;
    std::string title;
    std::string app_name;
    friend bool operator==(const WindowSource&, const WindowSource&) = default;
};
struct ImageSource {
    friend bool operator==(const ImageSource&, const ImageSource&) = default;
};
// In declaration order: desktop, region, monitor, window, image.
using CaptureSource =
    std::variant<DesktopSource, RegionSource, MonitorSource, WindowSource, ImageSource>;

// A window or monitor of a capture with its area in the captured image.
struct SourceCandidate {
    PixelRect area;
    CaptureSource source;
};
// What a crop of a capture shows: the capture's own source when it has one
// (a grab of one screen); else the first candidate, in list order, whose area
// is the crop exactly or that is a monitor holding the crop whole; else the
// crop as a region.
CaptureSource handoff_source_for_crop(const std::optional<CaptureSource>& own,
                                      std::span<const SourceCandidate> candidates,
                                      const PixelRect& crop);

// summary.json: the first seven keys of annotation.json.
struct Summary {
    std::string id;
    UtcTime sent_at;
    std::optional<UtcTime> captured_at;
    CaptureSource source;
    PixelRect crop;
    std::uint32_t width = 0;  // of image.png
    std::uint32_t height = 0;
};

// annotation.json.
struct HandoffAnnotation {
    Summary summary;
    double image_placement[4] = {0, 0, 0, 0};
    std::vector<json::Value> annotations;
};

// Compact text, keys in the tables' order. They cannot fail on a record of
// these types; the result keeps the error form the callers hand on.
std::expected<std::string, std::string> write_handoff_annotation(const HandoffAnnotation& record);
std::expected<std::string, std::string> write_handoff_summary(const Summary& record);

void write_capture_source(json::Writer& w, const CaptureSource& source);

}  // namespace quillex::ai
