// The description of one recording as the user chose it, with the records
// nested in it (audio, video, camera bubble, automatic upload, area), and the
// recording profiles that keep such descriptions under a name in the
// settings. Readers take a parsed JSON value in its object or array form;
// writers put the keys out in record order through json::Writer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/upload_profiles/upload_destination.hpp"
#include "shared/json/json.hpp"

namespace quillex::encoding {

template <class T>
using Result = std::expected<T, std::string>;

// An area in desktop coordinates.
struct Region {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Region&, const Region&) = default;
};

struct AudioSources {
    bool system_audio = false;
    bool microphone = false;
    std::optional<std::string> microphone_device_id;
    std::optional<std::string> input_device;
    friend bool operator==(const AudioSources&, const AudioSources&) = default;
};

enum class VideoResolution { native, p1080, p720 };
enum class VideoCodec { h264, hevc };
enum class VideoQuality { sharp, balanced, small };

struct VideoSettings {
    std::uint8_t frame_rate = 30;  // 15, 30 or 60
    VideoResolution resolution = VideoResolution::native;
    VideoCodec codec = VideoCodec::h264;
    VideoQuality quality = VideoQuality::balanced;
    friend bool operator==(const VideoSettings&, const VideoSettings&) = default;
};

enum class CameraShape { circle, rounded };
enum class CameraSize { small, medium, large };
enum class CameraCorner { top_left, top_right, bottom_left, bottom_right };

struct CameraBubbleSettings {
    bool enabled = false;
    std::optional<std::string> device_id;
    CameraShape shape = CameraShape::circle;
    CameraSize size = CameraSize::medium;
    bool mirror = true;
    CameraCorner corner = CameraCorner::bottom_right;
    friend bool operator==(const CameraBubbleSettings&, const CameraBubbleSettings&) = default;
};

struct AutoUpload {
    std::string destination;
    std::string consent;
    friend bool operator==(const AutoUpload&, const AutoUpload&) = default;
};

enum class AreaKind { display, window };

struct RecordingOptions {
    std::string mode;  // "video" or "audio"; other texts are kept
    std::optional<std::uint32_t> monitor_id;
    std::optional<std::string> audio_device;
    std::optional<AudioSources> audio_sources;
    std::optional<Region> region;
    AreaKind area_kind = AreaKind::display;
    std::optional<std::uint32_t> window_id;  // read, never written
    VideoSettings video_settings;
    CameraBubbleSettings camera;
    bool editable_cursor = false;
    bool record_shortcuts = false;
    bool separate_audio = false;
    std::optional<upload_profiles::ImageDestination> destination;
    std::optional<std::uint32_t> stop_after_minutes;
    std::optional<AutoUpload> auto_upload;
    friend bool operator==(const RecordingOptions&, const RecordingOptions&) = default;
};

struct Profile {
    std::string name;
    RecordingOptions options;
    friend bool operator==(const Profile&, const Profile&) = default;
};

// The settings key `recordingProfiles`.
struct Profiles {
    std::vector<Profile> items;
    std::optional<std::string> quick_profile;
    friend bool operator==(const Profiles&, const Profiles&) = default;
};

bool camera_bubble_is_default(const CameraBubbleSettings& camera);

Result<RecordingOptions> recording_options_from_value(const json::Value& value);
void write_recording_options(json::Writer& out, const RecordingOptions& options);

// The `items` list of `recordingProfiles`.
Result<std::vector<Profile>> deserialize_profile(const json::Value& items);
Result<Profiles> profiles_from_value(const json::Value& value);
void write_profiles(json::Writer& out, const Profiles& profiles);

}  // namespace quillex::encoding
