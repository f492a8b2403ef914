#include "app/recording/recording_sources.hpp"

#include <future>

#include "quillex/platform/diagnostics.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/json.hpp"

namespace quillex::recording {
namespace {

constexpr i18n::TextId kNoSoundServerText = 191;

}  // namespace

Result<std::string> recording_sources_json(const SourcesInputs& in) {
    auto monitors = in.monitors();
    if (!monitors) return std::unexpected(monitors.error());
    const auto choice = encoding::load_recording_audio_choice(in.audio_choice_file);
    const auto ffmpeg = in.find_ffmpeg();

    encoding::FfmpegCapabilities caps;
    Result<std::vector<platform::AudioInputDevice>> devices = std::unexpected(std::string());
    bool system_sound = false;
    if (ffmpeg) {
        // The probe and the device listing are slow: side by side.
        auto probed = std::async(std::launch::async, [&] { return in.probe(*ffmpeg); });
        devices = in.inputs();
        // The system sound is the default playback device's monitor: without
        // one there is nothing to record.
        system_sound = devices.has_value() && (!in.system_sound || in.system_sound());
        caps = probed.get();
    }

    json::Writer out;
    out.begin_object();
    out.key("monitors").begin_array();
    for (const auto& m : *monitors) {
        out.begin_object();
        out.field("id", m.id);
        out.field("name", m.name);
        out.field("width", m.width);
        out.field("height", m.height);
        out.field("primary", m.primary);
        // X11 reports every monitor at the scale of the whole screen.
        out.field("scaleFactor", 1.0);
        out.end_object();
    }
    out.end_array();
    // FFmpeg opens a PulseAudio source by its name.
    const bool listed = ffmpeg && devices.has_value();
    out.key("audioDevices").begin_array();
    if (listed)
        for (const auto& d : *devices) out.value(d.id);
    out.end_array();
    out.key("audioSources").begin_object();
    out.field("systemAudio", listed && system_sound);
    out.field("microphone", listed && !devices->empty());
    out.key("microphones").begin_array();
    if (listed)
        for (const auto& d : *devices)
            out.begin_object()
                .field("id", d.id)
                .field("name", d.name.empty() ? d.id : d.name)
                .end_object();
    out.end_array();
    out.key("inputDevices").begin_array();
    if (listed)
        for (const auto& d : *devices) out.value(d.id);
    out.end_array();
    out.end_object();
    out.key("audioSelection");
    if (choice)
        encoding::write_audio_sources(out, *choice);
    else
        out.value(nullptr);
    out.key("audioMessage");
    if (ffmpeg && !devices) {
        // The sound server's own words ("Connection refused") are for the
        // log; the page says it in the user's language.
        platform::diagnostic("Quillex recording: audio inputs: ", devices.error());
        out.value(i18n::native_text(in.language, kNoSoundServerText));
    } else {
        out.value(nullptr);
    }
    out.field("available", ffmpeg.has_value());
    out.key("message");
    if (ffmpeg)
        out.value(nullptr);
    else
        out.value(std::string(i18n::native_text(in.language, kFfmpegNotFoundText)));
    out.field("canSelectRegion", true);
    out.field("canRecordAudioOnly", true);
    out.field("canRecordHevc", ffmpeg && caps.hevc_encoder.has_value());
    out.field("canRecordWindow", ffmpeg && caps.window_capture);
    out.field("canRecordShortcuts", ffmpeg.has_value());
    out.end_object();
    return out.take();
}

}  // namespace quillex::recording
