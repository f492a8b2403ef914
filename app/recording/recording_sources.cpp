/*
 * Gathers what can be recorded through the callbacks in SourcesInputs and turns it into one JSON
 * document. The monitors are asked first, and their error is the one failure that is handed to the
 * caller. A missing FFmpeg or a silent sound server only narrows the offer and fills a message for
 * the user. The json_record overloads hold the key list of each type, and json::to_text works
 * through them starting from RecordingSources.
 */
#include "app/recording/recording_sources.hpp"

#include <future>

#include "quillex/platform/diagnostics.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/record.hpp"

namespace quillex::recording {
namespace {

constexpr i18n::TextId kNoSoundServerText = 191;

}  // namespace

const json::Record<SourceMonitor>& json_record(json::For<SourceMonitor>) {
    using M = SourceMonitor;
    // Built on the first call and kept for the life of the program, so returning a reference is
    // fine. The order of the fields is the order of the keys in the text, which the tests compare
    // literally.
    static const auto record = json::Record<M>("SourceMonitor")
                                   .field("id", &M::id)
                                   .field("name", &M::name)
                                   .field("width", &M::width)
                                   .field("height", &M::height)
                                   .field("primary", &M::primary)
                                   .field("scaleFactor", &M::scale_factor);
    return record;
}

const json::Record<SourceMicrophone>& json_record(json::For<SourceMicrophone>) {
    static const auto record = json::Record<SourceMicrophone>("SourceMicrophone")
                                   .field("id", &SourceMicrophone::id)
                                   .field("name", &SourceMicrophone::name);
    return record;
}

const json::Record<AudioOffer>& json_record(json::For<AudioOffer>) {
    static const auto record = json::Record<AudioOffer>("AudioOffer")
                                   .field("systemAudio", &AudioOffer::system_audio)
                                   .field("microphone", &AudioOffer::microphone)
                                   .field("microphones", &AudioOffer::microphones)
                                   .field("inputDevices", &AudioOffer::input_devices);
    return record;
}

const json::Record<RecordingSources>& json_record(json::For<RecordingSources>) {
    using S = RecordingSources;
    // Optional members without a value are written as null and not left out, so the set of keys
    // stays the same.
    static const auto record = json::Record<S>("RecordingSources")
                                   .field("monitors", &S::monitors)
                                   .field("audioDevices", &S::audio_devices)
                                   .field("audioSources", &S::audio_sources)
                                   .field("audioSelection", &S::audio_selection)
                                   .field("audioMessage", &S::audio_message)
                                   .field("available", &S::available)
                                   .field("message", &S::message)
                                   .field("canSelectRegion", &S::can_select_region)
                                   .field("canRecordAudioOnly", &S::can_record_audio_only)
                                   .field("canRecordHevc", &S::can_record_hevc)
                                   .field("canRecordWindow", &S::can_record_window)
                                   .field("canRecordShortcuts", &S::can_record_shortcuts);
    return record;
}

Result<RecordingSources> recording_sources(const SourcesInputs& in) {
    auto monitors = in.monitors();
    // Without monitors there is no document at all, and FFmpeg is not even looked for.
    if (!monitors) return std::unexpected(monitors.error());
    const auto choice = encoding::load_recording_audio_choice(in.audio_choice_file);
    const auto ffmpeg = in.find_ffmpeg();

    encoding::FfmpegCapabilities caps;
    // Starts out as an error, so that without FFmpeg the devices count as not listed. The empty
    // text is not reported, because the message below also requires FFmpeg.
    Result<std::vector<platform::AudioInputDevice>> devices = std::unexpected(std::string());
    bool system_sound = false;
    if (ffmpeg) {
        // The probe and the device listing are slow: side by side.
        auto probed = std::async(std::launch::async, [&] { return in.probe(*ffmpeg); });
        // Runs on the calling thread while the probe runs on its own, so the two callbacks must
        // tolerate running at the same time.
        devices = in.inputs();
        // The system sound is the default playback device's monitor: without
        // one there is nothing to record.
        system_sound = devices.has_value() && (!in.system_sound || in.system_sound());
        // Waits for the probe. It captures locals by reference, so it must be finished before they
        // go away.
        caps = probed.get();
    }

    RecordingSources out;
    // X11 has one scale for the whole screen: the one the windows draw at.
    const double scale = in.ui_scale ? in.ui_scale() : 1.0;
    for (const auto& m : *monitors)
        out.monitors.push_back({m.id, m.name, m.width, m.height, m.primary, scale});
    // A chosen input is a PulseAudio source, opened by its name.
    const bool listed = ffmpeg && devices.has_value();
    // A server that lists no microphones can still offer the system sound; the two flags are
    // decided separately.
    out.audio_sources.system_audio = listed && system_sound;
    out.audio_sources.microphone = listed && !devices->empty();
    if (listed)
        for (const auto& d : *devices) {
            out.audio_devices.push_back(d.id);
            // A device without a name is shown by its id, so the entry is not blank: {"mic.2", ""}
            // becomes "mic.2" in both places.
            out.audio_sources.microphones.push_back({d.id, d.name.empty() ? d.id : d.name});
            out.audio_sources.input_devices.push_back(d.id);
        }
    out.audio_selection = choice;
    // Only with FFmpeg present: otherwise the devices were not asked for, and the missing FFmpeg
    // is the one thing to tell.
    if (ffmpeg && !devices) {
        // The sound server's own words ("Connection refused") are for the
        // log; the page says it in the user's language.
        platform::diagnostic("Quillex recording: audio inputs: ", devices.error());
        out.audio_message = i18n::native_text(in.language, kNoSoundServerText);
    }
    // The region and audio-only flags are not touched here and keep their default of true even
    // without FFmpeg, so a reader has to look at this flag first.
    out.available = ffmpeg.has_value();
    if (!ffmpeg) out.message = std::string(i18n::native_text(in.language, kFfmpegNotFoundText));
    // Needs both FFmpeg and an HEVC encoder found by the probe; without FFmpeg the capabilities
    // are just their defaults.
    out.can_record_hevc = ffmpeg && caps.hevc_encoder.has_value();
    out.can_record_window = ffmpeg && caps.window_capture;
    out.can_record_shortcuts = ffmpeg.has_value();
    return out;
}

Result<std::string> recording_sources_json(const SourcesInputs& in) {
    auto sources = recording_sources(in);
    if (!sources) return std::unexpected(sources.error());
    return json::to_text(*sources);
}

}  // namespace quillex::recording
