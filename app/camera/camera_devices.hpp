// The cameras a recording can show: V4L2 video capture nodes
// (/dev/video*), named by their V4L2 card name, and the camera failure
// codes with their texts.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/i18n/i18n.hpp"
#include "shared/json/record.hpp"

namespace quillex::camera {

struct CameraDevice {
    std::string id;    // the camera's name, which the bubble looks it up by
    std::string name;  // the same name
    friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

// What a device node says of itself.
struct NodeCapabilities {
    std::string card;
    bool video_capture = false;
};

// The nodes to look at and how to ask one; tests give their own.
struct CameraProbe {
    std::function<std::vector<std::filesystem::path>()> nodes;
    std::function<std::optional<NodeCapabilities>(const std::filesystem::path&)> query;
};
// /dev/video* in name order, asked with VIDIOC_QUERYCAP.
CameraProbe system_camera_probe();

// The capture nodes, each name once, in node order; nodes that cannot be
// opened or do not capture video are left out.
std::vector<CameraDevice> list_camera_devices(const CameraProbe& probe);

const json::Record<CameraDevice>& json_record(json::For<CameraDevice>);

// What the recording setup reads of the cameras: V4L2 needs no permission
// and cannot grab a window's own camera.
struct CameraList {
    bool supported = true;
    bool window_supported = false;
    std::string access = "unknown";
    std::vector<CameraDevice> cameras;
};
const json::Record<CameraList>& json_record(json::For<CameraList>);

// {"supported":true,"windowSupported":false,"access":"unknown","cameras":[...]}
std::string write_camera_devices(const std::vector<CameraDevice>& cameras);

enum class CameraFailure : std::uint8_t { access = 0, not_found = 1, busy = 2, failed = 3 };
// The failure of a bubble page's kind ("access", "notFound", "lost", "busy", else failed).
CameraFailure camera_failure_of_kind(std::string_view kind);
std::string_view camera_failure_code(CameraFailure failure);
i18n::TextId camera_failure_text(CameraFailure failure);
// The failure a code names ("QUILLEX_CAMERA_BUSY"), if any.
std::optional<CameraFailure> camera_failure_of_code(std::string_view code);

}  // namespace quillex::camera
