/*
 * Lists the video capture devices under /dev as JSON and translates camera failures between a
 * page's kind, a code and a text. Listing goes through a probe of two functions, one naming the
 * nodes and one asking a node, so the filtering works the same on the system and on made-up nodes.
 * The failure functions all rest on the numeric values of CameraFailure.
 */
#include "app/camera/camera_devices.hpp"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "shared/json/record.hpp"

namespace quillex::camera {
namespace {

namespace fs = std::filesystem;

// Indexed by the value of CameraFailure, so the order here must match the enum: busy is 2 and
// finds the third entry.
constexpr std::array<std::string_view, 4> kCodes = {"QUILLEX_CAMERA_ACCESS",
                                                    "QUILLEX_CAMERA_NOT_FOUND",
                                                    "QUILLEX_CAMERA_BUSY", "QUILLEX_CAMERA_FAILED"};

std::optional<NodeCapabilities> query_node(const fs::path& node) {
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    v4l2_capability caps{};
    // The result is kept and checked after the close, so the descriptor is released on failure
    // too.
    const int asked = ::ioctl(fd, VIDIOC_QUERYCAP, &caps);
    ::close(fd);
    if (asked != 0) return std::nullopt;
    // A node of a device with several functions reports its own in device_caps.
    const std::uint32_t own =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    NodeCapabilities out;
    // The card name is a fixed array, and strnlen stops at its end even if no terminating zero is
    // there.
    out.card.assign(reinterpret_cast<const char*>(caps.card),
                    ::strnlen(reinterpret_cast<const char*>(caps.card), sizeof caps.card));
    out.video_capture = (own & V4L2_CAP_VIDEO_CAPTURE) != 0;
    return out;
}

}  // namespace

CameraProbe system_camera_probe() {
    CameraProbe probe;
    probe.nodes = [] {
        std::vector<fs::path> nodes;
        std::error_code ec;
        // With ec, a /dev that cannot be opened gives an empty list instead of an exception.
        for (const auto& entry : fs::directory_iterator("/dev", ec))
            if (entry.path().filename().string().starts_with("video"))
                nodes.push_back(entry.path());
        // Directory order is not defined, so sorting keeps the list stable. Paths compare as text:
        // video10 comes before video2.
        std::ranges::sort(nodes);
        return nodes;
    };
    probe.query = query_node;
    return probe;
}

std::vector<CameraDevice> list_camera_devices(const CameraProbe& probe) {
    std::vector<CameraDevice> cameras;
    for (const fs::path& node : probe.nodes()) {
        const std::optional<NodeCapabilities> caps = probe.query(node);
        if (!caps || !caps->video_capture || caps->card.empty()) continue;
        // The name is the id, so a second node with the same name could not be told apart. Two
        // cameras of the same model therefore give one entry, from the first node.
        if (std::ranges::any_of(cameras, [&](const CameraDevice& c) { return c.id == caps->card; }))
            continue;
        cameras.push_back({caps->card, caps->card});
    }
    return cameras;
}

const json::Record<CameraDevice>& json_record(json::For<CameraDevice>) {
    // Built on the first call and then shared, so the returned reference stays valid.
    static const auto record = json::Record<CameraDevice>("CameraDevice")
                                   .field("id", &CameraDevice::id)
                                   .field("name", &CameraDevice::name);
    return record;
}

const json::Record<CameraList>& json_record(json::For<CameraList>) {
    static const auto record = json::Record<CameraList>("CameraList")
                                   .field("supported", &CameraList::supported)
                                   .field("windowSupported", &CameraList::window_supported)
                                   .field("access", &CameraList::access)
                                   .field("cameras", &CameraList::cameras);
    return record;
}

std::string write_camera_devices(const std::vector<CameraDevice>& cameras) {
    CameraList list;
    // The other fields keep their defaults from CameraList.
    list.cameras = cameras;
    return json::to_text(list);
}

CameraFailure camera_failure_of_kind(std::string_view kind) {
    if (kind == "access") return CameraFailure::access;
    if (kind == "notFound" || kind == "lost") return CameraFailure::not_found;
    if (kind == "busy") return CameraFailure::busy;
    // Unknown kinds, the empty one included, end here, so a page can send a new kind without
    // breaking the caller.
    return CameraFailure::failed;
}

std::string_view camera_failure_code(CameraFailure failure) {
    return kCodes[static_cast<std::size_t>(failure)];
}

i18n::TextId camera_failure_text(CameraFailure failure) {
    // The four texts must have consecutive ids in the order of the enum: not_found is 1 and gives
    // 103.
    return static_cast<i18n::TextId>(102 + static_cast<int>(failure));
}

std::optional<CameraFailure> camera_failure_of_code(std::string_view code) {
    // The whole code must match, and the index found is the enum value.
    for (std::size_t i = 0; i < kCodes.size(); ++i)
        if (kCodes[i] == code) return static_cast<CameraFailure>(i);
    return std::nullopt;
}

}  // namespace quillex::camera
