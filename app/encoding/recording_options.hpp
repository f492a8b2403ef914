// The description of one recording as the user chose it, with the records
// nested in it (audio, video, camera bubble, automatic upload, area), and the
// recording profiles that keep such descriptions under a name in the
// settings. Readers take a parsed JSON value in its object or array form;
// writers put the keys out in record order through json::Writer.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/upload_profiles/upload_destination.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"
#include "shared/json/written_record.hpp"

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
// Written with every key; read through audio_sources_from_value.
const json::Record<AudioSources>& json_record(json::For<AudioSources>);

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

// The partial form of `VideoSettings`: an unset field overrides nothing.
struct VideoOverrides {
    std::optional<std::uint8_t> frame_rate;
    std::optional<VideoResolution> resolution;
    std::optional<VideoCodec> codec;
    std::optional<VideoQuality> quality;
    friend bool operator==(const VideoOverrides&, const VideoOverrides&) = default;
    // `settings` with every set field replaced.
    VideoSettings applied_to(VideoSettings settings) const;
};

enum class ScrollAction { stop, cancel, automatic };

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
// The same for options buffered inside a tagged record (a recording profile
// edit), where an enumeration may also be given as its index.
Result<RecordingOptions> recording_options_from_buffered_value(const json::Value& value);
// Parses JSON text (duplicate keys refused) and reads the options from it.
Result<RecordingOptions> recording_options_from_text(std::string_view text);
void write_recording_options(json::Writer& out, const RecordingOptions& options);

Result<VideoSettings> video_settings_from_value(const json::Value& value);
// The settings' names ("sharp", "hevc"); nothing for another name.
std::optional<VideoQuality> video_quality_named(std::string_view name);
std::optional<VideoCodec> video_codec_named(std::string_view name);
Result<VideoOverrides> video_overrides_from_value(const json::Value& value);
Result<ScrollAction> scroll_action_from_value(const json::Value& value);

Result<AudioSources> audio_sources_from_value(const json::Value& value);
void write_audio_sources(json::Writer& out, const AudioSources& audio);
// The `audioSources` of the options, or, without them, nothing recorded
// but the options' single `audioDevice` as the input device.
AudioSources effective_audio_sources(const RecordingOptions& options);

// recording-audio.json: the four keys, two-space indentation, no final
// line feed.
std::string recording_audio_file_text(const AudioSources& audio);
// The remembered choice in `path`; nothing when the file is missing,
// unreadable or does not hold exactly one AudioSources.
std::optional<AudioSources> load_recording_audio_choice(const std::filesystem::path& path);

// The `items` list of `recordingProfiles`.
Result<std::vector<Profile>> deserialize_profile(const json::Value& items);
Result<Profiles> profiles_from_value(const json::Value& value);

// The written forms, keys in the settings file's order: options leave out
// an absent `audioDevice`, `stopAfterMinutes` and `autoUpload`, a default
// camera and false flags, and never write `windowId`. The readers above
// read them.
const json::Enumeration<VideoResolution>& json_enum(json::For<VideoResolution>);
const json::Enumeration<VideoCodec>& json_enum(json::For<VideoCodec>);
const json::Enumeration<VideoQuality>& json_enum(json::For<VideoQuality>);
const json::Enumeration<CameraShape>& json_enum(json::For<CameraShape>);
const json::Enumeration<CameraSize>& json_enum(json::For<CameraSize>);
const json::Enumeration<CameraCorner>& json_enum(json::For<CameraCorner>);
const json::Enumeration<AreaKind>& json_enum(json::For<AreaKind>);
const json::Record<Region>& json_record(json::For<Region>);
const json::WrittenRecord<VideoSettings>& json_record(json::For<VideoSettings>);
const json::Record<CameraBubbleSettings>& json_record(json::For<CameraBubbleSettings>);
const json::Record<AutoUpload>& json_record(json::For<AutoUpload>);
const json::WrittenRecord<RecordingOptions>& json_record(json::For<RecordingOptions>);
const json::Record<Profile>& json_record(json::For<Profile>);
const json::WrittenRecord<Profiles>& json_record(json::For<Profiles>);

}  // namespace quillex::encoding
