/*
 * Turns JSON into recording settings and profiles, and writes them back as JSON. On the way in,
 * `check_shape` accepts an object or an array, a table of `FieldRule`s fills a local record
 * through `read_fields`, and `require` checks the fields a record cannot do without. The first
 * error ends the read, so a partly filled record is never returned. On the way out, the
 * `json_record` and `json_enum` functions describe the same fields and names to the JSON code.
 * Both directions share the name tables below, so a table, its enumeration and its description
 * must change together.
 */
#include "app/encoding/recording_options.hpp"

#include <array>
#include <functional>
#include <span>
#include <string_view>

#include "quillex/platform/files.hpp"
#include "shared/json/value_readers.hpp"
#include "shared/text/text.hpp"

namespace quillex::encoding {
namespace {

namespace values = json::values;
using json::Value;

// In this and the following tables the position of a name is the value of its enumerator: readers
// cast the index straight to the enumeration. Reordering a table without its enumeration would
// silently change what stored settings mean.
constexpr std::array<std::string_view, 3> kResolutions = {"native", "1080p", "720p"};
constexpr std::array<std::string_view, 2> kCodecs = {"h264", "hevc"};
constexpr std::array<std::string_view, 3> kQualities = {"sharp", "balanced", "small"};
constexpr std::array<std::string_view, 2> kShapes = {"circle", "rounded"};
constexpr std::array<std::string_view, 3> kSizes = {"small", "medium", "large"};
constexpr std::array<std::string_view, 4> kCorners = {"topLeft", "topRight", "bottomLeft",
                                                      "bottomRight"};
constexpr std::array<std::string_view, 2> kAreaKinds = {"display", "window"};

// One field of a record: its key and how its value is read into the record.
struct FieldRule {
    // The key counts only for objects; for arrays the position of the rule in its table takes its
    // place.
    std::string_view key;
    // Made by `into`, it writes through a reference into the record being read, so a rule must not
    // outlive that record.
    std::function<Result<void>(const Value&)> read;
};

// Reads the fields that `v` gives: an object by key (unknown keys skipped,
// keys visited in the value's order) or an array by position. Returns which
// fields were given; the caller checks array lengths and required fields.
Result<std::vector<bool>> read_fields(const Value& v, std::span<const FieldRule> rules) {
    // One flag per rule, in the order of the rules, which is what `require` indexes into.
    std::vector<bool> seen(rules.size(), false);
    const auto read_one = [&](std::size_t i, const Value& field) -> Result<void> {
        seen[i] = true;
        return rules[i].read(field);
    };
    // Elements beyond the rules are ignored here, as `check_shape` has already refused arrays that
    // are too long. A short array leaves the remaining flags false and the remaining fields at
    // their defaults.
    if (v.is_array()) {
        const json::Array& a = v.as_array();
        for (std::size_t i = 0; i < a.size() && i < rules.size(); ++i)
            if (auto r = read_one(i, a[i]); !r) return std::unexpected(r.error());
        return seen;
    }
    // Reached for objects only, because callers run `check_shape` first. As the value's own order
    // is followed, the error of the first bad field in the input is the one reported.
    for (const auto& [key, field] : v.as_object()) {
        for (std::size_t i = 0; i < rules.size(); ++i) {
            if (rules[i].key != key) continue;
            if (auto r = read_one(i, field); !r) return std::unexpected(r.error());
        }
    }
    return seen;
}

// The first required field (by index) that was not given.
Result<void> require(const std::vector<bool>& seen, std::span<const FieldRule> rules,
                     std::initializer_list<std::size_t> required) {
    // The order of `required` decides which key is named when several are missing. Each index must
    // be a valid position in `rules`, since `seen` is not range checked.
    for (std::size_t i : required)
        if (!seen[i]) return std::unexpected(json::missing_field(rules[i].key));
    return {};
}

// Joins a reader and a field into the form a `FieldRule` needs. The reader is copied but the field
// is held by reference, so the record has to stay in place while the rules are in use. The field
// is assigned only after a successful read; until then it keeps its default.
template <class T, class Read>
std::function<Result<void>(const Value&)> into(T& field, Read read) {
    return [&field, read](const Value& v) -> Result<void> {
        auto r = read(v);
        if (!r) return std::unexpected(r.error());
        field = std::move(*r);
        return {};
    };
}

// How the enumerations of a record may be given: by name, or (where the
// record was buffered inside a tagged record) by name or index.
enum class EnumForms { names, names_or_indexes };

// Builds a reader that turns a name into an enumerator of E. The returned function refers to
// `names` without copying it, so the table must have static storage, as the constants above and
// the local static in `read_recording_options` do.
template <class E, std::size_t N>
auto enum_reader(const std::array<std::string_view, N>& names, EnumForms forms = EnumForms::names) {
    return [&names, forms](const Value& v) -> Result<E> {
        // Here the value goes to `read_enum` as it is; the index form is accepted only for
        // buffered records.
        if (forms == EnumForms::names) return values::read_enum<E>(v, names);
        // Buffered, a unit variant given as {"name": {}} reads like {"name": null}.
        if (v.is_object() && v.as_object().size() == 1) {
            // For {"hevc": {}} the key is taken out and read as the plain name "hevc". An object
            // whose payload is anything else falls through to the general reader below.
            const auto& [name, payload] = *v.as_object().begin();
            if (payload.is_object() && payload.as_object().empty())
                return values::read_enum<E>(Value(name), names);
        }
        auto index = values::read_variant_or_index(v, names);
        if (!index) return std::unexpected(index.error());
        // The index is a position in `names`, so with the codec table 1 becomes
        // `VideoCodec::hevc`. The cast itself checks nothing.
        return static_cast<E>(*index);
    };
}

// A record is an object, or an array of its fields by position: at most
// `max`, and at least `min` (else the `short_expected` length error).
Result<void> check_shape(const Value& v, std::string_view record, std::size_t max,
                         std::size_t min = 0, std::string_view short_expected = {}) {
    // Rules out text, numbers, flags and null, so `read_fields` can treat whatever is not an array
    // as an object.
    if (!v.is_object() && !v.is_array()) return std::unexpected(json::invalid_type(v, record));
    // Objects have no length rule: unknown keys are skipped, and missing ones are a matter for
    // `require`.
    if (!v.is_array()) return {};
    const std::size_t n = v.as_array().size();
    // With the default `min` of 0 this never applies, and an empty array then gives a record of
    // defaults.
    if (n < min) return std::unexpected(json::invalid_length(n, short_expected));
    // For a record of 4 fields an array of 5 is refused with length 5, while one of 4 passes.
    if (n > max) return std::unexpected(json::invalid_length(n, "fewer elements in array"));
    return {};
}

// All four numbers are required in both forms. Their values are not limited here, so a negative
// position or a zero width is passed on as given.
Result<Region> read_region(const Value& v) {
    if (auto r = check_shape(v, "struct Region", 4, 4, "struct Region with 4 elements"); !r)
        return std::unexpected(r.error());
    Region region;
    // Only JSON numbers are taken; a number written as text is a type error.
    const auto number = [](const Value& n) -> Result<double> {
        if (n.is_number()) return n.as_double();
        return std::unexpected(json::invalid_type(n, "f64"));
    };
    const FieldRule rules[] = {{"x", into(region.x, number)},
                               {"y", into(region.y, number)},
                               {"width", into(region.width, number)},
                               {"height", into(region.height, number)}};
    auto seen = read_fields(v, rules);
    if (!seen) return std::unexpected(seen.error());
    // An array already has its four elements by now, so this check matters for objects.
    if (auto r = require(*seen, rules, {0, 1, 2, 3}); !r) return std::unexpected(r.error());
    return region;
}

// No field is required: {} gives the defaults, and the array [true] sets the system audio alone.
Result<AudioSources> read_audio_sources(const Value& v) {
    if (auto r = check_shape(v, "struct AudioSources", 4); !r) return std::unexpected(r.error());
    AudioSources audio;
    const FieldRule rules[] = {
        {"systemAudio", into(audio.system_audio, values::read_flag)},
        {"microphone", into(audio.microphone, values::read_flag)},
        {"microphoneDeviceId", into(audio.microphone_device_id, values::read_optional_text)},
        {"inputDevice", into(audio.input_device, values::read_optional_text)}};
    if (auto seen = read_fields(v, rules); !seen) return std::unexpected(seen.error());
    return audio;
}

// The check comes before the narrowing to 8 bits. The other way round, 286 would wrap to 30 and be
// accepted.
Result<std::uint8_t> read_frame_rate(const Value& v) {
    auto n = values::read_u32(v);
    if (!n) return std::unexpected(n.error());
    if (*n != 15 && *n != 30 && *n != 60)
        return std::unexpected(std::string("Expected 15, 30 or 60 fps"));
    return static_cast<std::uint8_t>(*n);
}

// `forms` is passed on to the enumerations, so that settings nested in a buffered record follow
// the same rule as the record around them. Fields that are not given keep their defaults.
Result<VideoSettings> read_video_settings(const Value& v, EnumForms forms) {
    if (auto r = check_shape(v, "struct VideoSettings", 4); !r) return std::unexpected(r.error());
    VideoSettings video;
    const FieldRule rules[] = {
        {"frameRate", into(video.frame_rate, read_frame_rate)},
        {"resolution", into(video.resolution, enum_reader<VideoResolution>(kResolutions, forms))},
        {"codec", into(video.codec, enum_reader<VideoCodec>(kCodecs, forms))},
        {"quality", into(video.quality, enum_reader<VideoQuality>(kQualities, forms))}};
    if (auto seen = read_fields(v, rules); !seen) return std::unexpected(seen.error());
    return video;
}

// Each field may be left out, so {"enabled": true} changes that flag and leaves the rest at the
// defaults. Type errors name this record `Options`.
Result<CameraBubbleSettings> read_camera(const Value& v, EnumForms forms) {
    if (auto r = check_shape(v, "struct Options", 6); !r) return std::unexpected(r.error());
    CameraBubbleSettings camera;
    const FieldRule rules[] = {
        {"enabled", into(camera.enabled, values::read_flag)},
        {"deviceId", into(camera.device_id, values::read_optional_text)},
        {"shape", into(camera.shape, enum_reader<CameraShape>(kShapes, forms))},
        {"size", into(camera.size, enum_reader<CameraSize>(kSizes, forms))},
        {"mirror", into(camera.mirror, values::read_flag)},
        {"corner", into(camera.corner, enum_reader<CameraCorner>(kCorners, forms))}};
    if (auto seen = read_fields(v, rules); !seen) return std::unexpected(seen.error());
    return camera;
}

// Both texts are required, as an object or as an array of exactly two. Their content is not
// checked here.
Result<AutoUpload> read_auto_upload(const Value& v) {
    if (auto r = check_shape(v, "struct AutoUpload", 2, 2, "struct AutoUpload with 2 elements"); !r)
        return std::unexpected(r.error());
    AutoUpload upload;
    const FieldRule rules[] = {{"destination", into(upload.destination, values::read_text)},
                               {"consent", into(upload.consent, values::read_text)}};
    auto seen = read_fields(v, rules);
    if (!seen) return std::unexpected(seen.error());
    if (auto r = require(*seen, rules, {0, 1}); !r) return std::unexpected(r.error());
    return upload;
}

// null is absent; anything else goes to `read`.
template <class Read>
auto optional_of(Read read) {
    // The result type is taken from what `read` returns, so the same wrapper serves records,
    // enumerations and plain functions. Inside, errors of `read` pass through unchanged.
    return [read](const Value& v) -> Result<std::optional<typename decltype(read(v))::value_type>> {
        using T = typename decltype(read(v))::value_type;
        // An explicit null is a successful read, so `read_fields` marks the field as given
        // although the result is empty.
        if (v.is_null()) return std::optional<T>{};
        auto r = read(v);
        if (!r) return std::unexpected(r.error());
        return std::optional<T>(std::move(*r));
    };
}

// A profile needs a name and its options. The options go through the public reader, so
// enumerations inside a profile are accepted by name only, and a mistake in them fails the whole
// profile.
Result<Profile> read_profile(const Value& v) {
    if (auto r = check_shape(v, "struct Profile", 2, 2, "struct Profile with 2 elements"); !r)
        return std::unexpected(r.error());
    Profile profile;
    const FieldRule rules[] = {{"name", into(profile.name, values::read_text)},
                               {"options", into(profile.options, recording_options_from_value)}};
    auto seen = read_fields(v, rules);
    if (!seen) return std::unexpected(seen.error());
    if (auto r = require(*seen, rules, {0, 1}); !r) return std::unexpected(r.error());
    return profile;
}

constexpr std::array<std::string_view, 3> kScrollActions = {"stop", "cancel", "auto"};

}  // namespace

// Works on its own copy and replaces only what is set. With just `frame_rate` at 60, resolution,
// codec and quality stay as the caller gave them.
VideoSettings VideoOverrides::applied_to(VideoSettings settings) const {
    if (frame_rate) settings.frame_rate = *frame_rate;
    if (resolution) settings.resolution = *resolution;
    if (codec) settings.codec = *codec;
    if (quality) settings.quality = *quality;
    return settings;
}

Result<VideoSettings> video_settings_from_value(const Value& v) {
    return read_video_settings(v, EnumForms::names);
}

// Reads the same four fields as the video settings, but without filling in defaults: a field that
// is null or left out stays empty, which `applied_to` takes as "keep the setting".
Result<VideoOverrides> video_overrides_from_value(const Value& v) {
    if (auto r = check_shape(v, "struct Overrides", 4); !r) return std::unexpected(r.error());
    VideoOverrides o;
    const FieldRule rules[] = {
        {"frameRate", into(o.frame_rate, optional_of(read_frame_rate))},
        {"resolution", into(o.resolution, optional_of(enum_reader<VideoResolution>(kResolutions)))},
        {"codec", into(o.codec, optional_of(enum_reader<VideoCodec>(kCodecs)))},
        {"quality", into(o.quality, optional_of(enum_reader<VideoQuality>(kQualities)))}};
    if (auto seen = read_fields(v, rules); !seen) return std::unexpected(seen.error());
    return o;
}

Result<ScrollAction> scroll_action_from_value(const Value& v) {
    return values::read_enum<ScrollAction>(v, kScrollActions);
}

Result<AudioSources> audio_sources_from_value(const Value& v) { return read_audio_sources(v); }

// The description is built on first use and lives until the program ends, so the returned
// reference stays valid. The other `json_record` and `json_enum` functions work the same way.
const json::Record<AudioSources>& json_record(json::For<AudioSources>) {
    static const auto record = json::Record<AudioSources>("AudioSources")
                                   .field("systemAudio", &AudioSources::system_audio)
                                   .field("microphone", &AudioSources::microphone)
                                   .field("microphoneDeviceId", &AudioSources::microphone_device_id)
                                   .field("inputDevice", &AudioSources::input_device);
    return record;
}

void write_audio_sources(json::Writer& out, const AudioSources& a) { json::write_value(out, a); }

// A given `audio_sources` wins as a whole, and `audio_device` is then not looked at. Without it,
// the device name is put into otherwise default sources, so callers need only one form.
AudioSources effective_audio_sources(const RecordingOptions& options) {
    if (options.audio_sources) return *options.audio_sources;
    AudioSources audio;
    audio.input_device = options.audio_device;
    return audio;
}

// The text is meant for the file that `load_recording_audio_choice` reads, so its keys have to
// match those in `read_audio_sources`.
std::string recording_audio_file_text(const AudioSources& audio) {
    json::Writer out(json::Style::indented);
    write_audio_sources(out, audio);
    return out.take();
}

// Every failure, from a missing file to a wrong field type, gives an empty result, so a caller
// cannot tell "never stored" from "unreadable".
std::optional<AudioSources> load_recording_audio_choice(const std::filesystem::path& path) {
    // The limit passed on is 1 MiB (1048576 bytes), far more than this small record needs.
    auto text = platform::read_file(path, std::uint64_t(1) << 20);
    if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
    json::ParseOptions strict;
    // A key given twice makes the text invalid, instead of one of the two values being picked
    // quietly.
    strict.reject_duplicate_keys = true;
    auto value = json::parse(*text, strict);
    if (!value) return std::nullopt;
    auto audio = read_audio_sources(*value);
    if (!audio) return std::nullopt;
    return *audio;
}

// Parse errors and field errors both arrive as text, so the caller has one kind of error to show.
Result<RecordingOptions> recording_options_from_text(std::string_view text) {
    json::ParseOptions strict;
    strict.reject_duplicate_keys = true;
    auto value = json::parse(text, strict);
    if (!value) return std::unexpected(value.error().to_string());
    return recording_options_from_value(*value);
}

// Serves as the skip condition for `camera` when options are written: default settings are left
// out, and the reader fills in the same defaults again.
bool camera_bubble_is_default(const CameraBubbleSettings& camera) {
    return camera == CameraBubbleSettings{};
}

namespace {

// Does the reading for both public forms. For an object only `mode` is required; an array must in
// addition be long enough to reach `destination`.
Result<RecordingOptions> read_recording_options(const Value& v, EnumForms forms) {
    constexpr std::string_view kExpected = "struct RecordingOptions with 15 elements";
    // An array of 4 is refused here with its own length. One of 9 passes this check but is refused
    // by the next with length 12, and one of 13 is accepted, leaving the last two fields at their
    // defaults.
    if (auto r = check_shape(v, "struct RecordingOptions", 15, 5, kExpected); !r)
        return std::unexpected(r.error());
    // Fields 5..11 may be left out, but not `destination` (field 12).
    if (v.is_array() && v.as_array().size() < 13)
        return std::unexpected(json::invalid_length(12, kExpected));
    RecordingOptions o;
    // By name, the reading is left to the upload code that owns the enumeration. The buffered form
    // also allows an index, which needs a table of names here.
    const auto read_destination =
        [forms](const Value& d) -> Result<upload_profiles::ImageDestination> {
        using upload_profiles::ImageDestination;
        using upload_profiles::image_destination_name;
        if (forms == EnumForms::names) return upload_profiles::image_destination_from_value(d);
        // The order must follow the enumerators of `ImageDestination`, because the position found
        // is cast to it. The table is static because `enum_reader` keeps a reference to it.
        static const std::array<std::string_view, 3> names = {
            image_destination_name(ImageDestination::folder),
            image_destination_name(ImageDestination::ask),
            image_destination_name(ImageDestination::clipboard)};
        return enum_reader<ImageDestination>(names, forms)(d);
    };
    // The order of these rules is the order of the array form. `mode` must stay at index 0 for the
    // `require` call below, and `destination` at 12 for the length check above, so a new field
    // belongs at the end, with the count of 15 raised.
    const FieldRule rules[] = {
        {"mode", into(o.mode, values::read_text)},
        {"monitorId", into(o.monitor_id, values::read_optional_u32)},
        {"audioDevice", into(o.audio_device, values::read_optional_text)},
        {"audioSources", into(o.audio_sources, optional_of(read_audio_sources))},
        {"region", into(o.region, optional_of(read_region))},
        {"areaKind", into(o.area_kind, enum_reader<AreaKind>(kAreaKinds, forms))},
        {"windowId", into(o.window_id, values::read_optional_u32)},
        {"videoSettings",
         into(o.video_settings, [forms](const Value& x) { return read_video_settings(x, forms); })},
        {"camera", into(o.camera, [forms](const Value& x) { return read_camera(x, forms); })},
        {"editableCursor", into(o.editable_cursor, values::read_flag)},
        {"recordShortcuts", into(o.record_shortcuts, values::read_flag)},
        {"separateAudio", into(o.separate_audio, values::read_flag)},
        {"destination", into(o.destination, optional_of(read_destination))},
        {"stopAfterMinutes", into(o.stop_after_minutes, values::read_optional_u32)},
        {"autoUpload", into(o.auto_upload, optional_of(read_auto_upload))},
    };
    auto seen = read_fields(v, rules);
    if (!seen) return std::unexpected(seen.error());
    if (auto r = require(*seen, rules, {0}); !r) return std::unexpected(r.error());
    return o;
}

}  // namespace

// Enumerations are accepted by name only here, at each level of the record.
Result<RecordingOptions> recording_options_from_value(const Value& v) {
    return read_recording_options(v, EnumForms::names);
}

// For options that were buffered inside a tagged record: enumerations may also come as an index,
// so "codec": 1 reads like "codec": "hevc".
Result<RecordingOptions> recording_options_from_buffered_value(const Value& v) {
    return read_recording_options(v, EnumForms::names_or_indexes);
}

void write_recording_options(json::Writer& out, const RecordingOptions& o) {
    json::write_value(out, o);
}

// Takes an array only and keeps its order. The first bad profile fails the whole list, so none is
// dropped unnoticed. Names are not compared with each other.
Result<std::vector<Profile>> deserialize_profile(const Value& items) {
    if (!items.is_array()) return std::unexpected(json::invalid_type(items, "a sequence"));
    std::vector<Profile> profiles;
    for (const Value& element : items.as_array()) {
        auto profile = read_profile(element);
        if (!profile) return std::unexpected(profile.error());
        profiles.push_back(std::move(*profile));
    }
    return profiles;
}

// Both fields may be left out, so {} gives the default profiles. `quickProfile` is read as text
// and not looked up among the items.
Result<Profiles> profiles_from_value(const Value& v) {
    if (auto r = check_shape(v, "struct Profiles", 2); !r) return std::unexpected(r.error());
    Profiles profiles;
    const FieldRule rules[] = {
        {"items", into(profiles.items, deserialize_profile)},
        {"quickProfile", into(profiles.quick_profile, values::read_optional_text)}};
    if (auto seen = read_fields(v, rules); !seen) return std::unexpected(seen.error());
    return profiles;
}

// Takes the names from the table the reader uses, so a written value can be read back. The index
// on the left and the enumerator on the right must belong together, here and in the functions
// below.
const json::Enumeration<VideoResolution>& json_enum(json::For<VideoResolution>) {
    static const json::Enumeration<VideoResolution> names(
        "VideoResolution", {{kResolutions[0], VideoResolution::native},
                            {kResolutions[1], VideoResolution::p1080},
                            {kResolutions[2], VideoResolution::p720}});
    return names;
}

const json::Enumeration<VideoCodec>& json_enum(json::For<VideoCodec>) {
    static const json::Enumeration<VideoCodec> names(
        "VideoCodec", {{kCodecs[0], VideoCodec::h264}, {kCodecs[1], VideoCodec::hevc}});
    return names;
}

const json::Enumeration<VideoQuality>& json_enum(json::For<VideoQuality>) {
    static const json::Enumeration<VideoQuality> names("VideoQuality",
                                                       {{kQualities[0], VideoQuality::sharp},
                                                        {kQualities[1], VideoQuality::balanced},
                                                        {kQualities[2], VideoQuality::small}});
    return names;
}

const json::Enumeration<CameraShape>& json_enum(json::For<CameraShape>) {
    static const json::Enumeration<CameraShape> names(
        "CameraShape", {{kShapes[0], CameraShape::circle}, {kShapes[1], CameraShape::rounded}});
    return names;
}

const json::Enumeration<CameraSize>& json_enum(json::For<CameraSize>) {
    static const json::Enumeration<CameraSize> names("CameraSize",
                                                     {{kSizes[0], CameraSize::small},
                                                      {kSizes[1], CameraSize::medium},
                                                      {kSizes[2], CameraSize::large}});
    return names;
}

const json::Enumeration<CameraCorner>& json_enum(json::For<CameraCorner>) {
    static const json::Enumeration<CameraCorner> names("CameraCorner",
                                                       {{kCorners[0], CameraCorner::top_left},
                                                        {kCorners[1], CameraCorner::top_right},
                                                        {kCorners[2], CameraCorner::bottom_left},
                                                        {kCorners[3], CameraCorner::bottom_right}});
    return names;
}

const json::Enumeration<AreaKind>& json_enum(json::For<AreaKind>) {
    static const json::Enumeration<AreaKind> names(
        "AreaKind", {{kAreaKinds[0], AreaKind::display}, {kAreaKinds[1], AreaKind::window}});
    return names;
}

const json::Record<Region>& json_record(json::For<Region>) {
    static const auto record = json::Record<Region>("Region")
                                   .field("x", &Region::x)
                                   .field("y", &Region::y)
                                   .field("width", &Region::width)
                                   .field("height", &Region::height);
    return record;
}

// Passes the hand-written reader along with the fields, because the rule that only 15, 30 or 60
// fps are allowed lives there and not in the field list.
const json::WrittenRecord<VideoSettings>& json_record(json::For<VideoSettings>) {
    static const auto record =
        json::WrittenRecord<VideoSettings>("VideoSettings", video_settings_from_value)
            .field("frameRate", &VideoSettings::frame_rate)
            .field("resolution", &VideoSettings::resolution)
            .field("codec", &VideoSettings::codec)
            .field("quality", &VideoSettings::quality);
    return record;
}

const json::Record<CameraBubbleSettings>& json_record(json::For<CameraBubbleSettings>) {
    static const auto record = json::Record<CameraBubbleSettings>("CameraBubbleSettings")
                                   .field("enabled", &CameraBubbleSettings::enabled)
                                   .field("deviceId", &CameraBubbleSettings::device_id)
                                   .field("shape", &CameraBubbleSettings::shape)
                                   .field("size", &CameraBubbleSettings::size)
                                   .field("mirror", &CameraBubbleSettings::mirror)
                                   .field("corner", &CameraBubbleSettings::corner);
    return record;
}

const json::Record<AutoUpload>& json_record(json::For<AutoUpload>) {
    static const auto record = json::Record<AutoUpload>("AutoUpload")
                                   .field("destination", &AutoUpload::destination)
                                   .field("consent", &AutoUpload::consent);
    return record;
}

// Describes how options are written, and names `recording_options_from_value` as their reader. The
// keys must match the rules in `read_recording_options`.
const json::WrittenRecord<RecordingOptions>& json_record(json::For<RecordingOptions>) {
    using O = RecordingOptions;
    // Fields with a skip condition are left out of the output when they hold what the reader would
    // fill in anyway: an absent value, a false flag or the default camera. `audioSources`,
    // `region` and `destination` have no such condition. A new skip is correct only if the skipped
    // value equals the default of the record.
    static const auto record =
        json::WrittenRecord<O>("RecordingOptions", recording_options_from_value)
            .field("mode", &O::mode)
            .field("monitorId", &O::monitor_id)
            .field("audioDevice", &O::audio_device, {.skip = json::skip_absent<std::string>})
            .field("audioSources", &O::audio_sources)
            .field("region", &O::region)
            .field("areaKind", &O::area_kind)
            .field("windowId", &O::window_id, {.read_only = true})
            .field("videoSettings", &O::video_settings)
            .field("camera", &O::camera, {.skip = camera_bubble_is_default})
            .field("editableCursor", &O::editable_cursor, {.skip = json::skip_false})
            .field("recordShortcuts", &O::record_shortcuts, {.skip = json::skip_false})
            .field("separateAudio", &O::separate_audio, {.skip = json::skip_false})
            .field("destination", &O::destination)
            .field("stopAfterMinutes", &O::stop_after_minutes,
                   {.skip = json::skip_absent<std::uint32_t>})
            .field("autoUpload", &O::auto_upload, {.skip = json::skip_absent<AutoUpload>});
    return record;
}

const json::Record<Profile>& json_record(json::For<Profile>) {
    static const auto record = json::Record<Profile>("Profile")
                                   .field("name", &Profile::name)
                                   .field("options", &Profile::options);
    return record;
}

// Reading goes through `profiles_from_value`, so each item passes the checks of `read_profile`.
const json::WrittenRecord<Profiles>& json_record(json::For<Profiles>) {
    static const auto record = json::WrittenRecord<Profiles>("Profiles", profiles_from_value)
                                   .field("items", &Profiles::items)
                                   .field("quickProfile", &Profiles::quick_profile);
    return record;
}

namespace {

// Finds a name by exact, case-sensitive comparison and casts its position, so it depends on the
// table order just as `enum_reader` does. An unknown or empty name gives no value instead of an
// error.
template <class E, std::size_t N>
std::optional<E> named(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<E>(i);
    return std::nullopt;
}

}  // namespace

// For callers that hold a bare name and no JSON value: "balanced" is at position 1 and gives
// `VideoQuality::balanced`, while "Balanced" gives nothing.
std::optional<VideoQuality> video_quality_named(std::string_view name) {
    return named<VideoQuality>(kQualities, name);
}

std::optional<VideoCodec> video_codec_named(std::string_view name) {
    return named<VideoCodec>(kCodecs, name);
}

}  // namespace quillex::encoding
