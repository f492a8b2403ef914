/*
 * Turns records that were already gathered into JSON trees, and refuses a tree that holds invalid
 * UTF-8. The record-taking functions own their argument and move its strings into object and array
 * nodes, with the help of the small builders in the unnamed namespace; timeline points are read
 * through a span and copied. Four of the five public functions end in `finished`, which walks the
 * complete tree and returns either the tree or a message with the path of the first bad text. No
 * state survives a call, so the functions can be called in any order.
 */
#include "app/shell/reply_records.hpp"

#include <fmt/format.h>

#include <cmath>

#include "app/shell/shared_ops.hpp"
#include "shared/json/number_pair.hpp"

namespace quillex::shell {
namespace {

// The one number rule: finite numbers stay, anything else is null.
json::Value number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// An absent text becomes null while a present but empty one stays "", so the client can tell the
// two apart.
json::Value optional_text(std::optional<std::string> text) {
    return text ? json::Value(std::move(*text)) : json::Value();
}

json::Value texts(std::vector<std::string> items) {
    json::Array out;
    out.reserve(items.size());
    for (std::string& item : items) out.emplace_back(std::move(item));
    return out;
}

// Each pair becomes a two-element array, so {1200, "a"} gives [1200, "a"]. Input order is kept,
// and entries with equal stamps all stay.
json::Value stamped_texts(std::vector<StampedText> items) {
    json::Array out;
    out.reserve(items.size());
    for (auto& [stamp, text] : items)
        out.emplace_back(json::Array{json::Value(stamp), json::Value(std::move(text))});
    return out;
}

// Joins keys with dots but adds no leading dot at the root: "" and "reply" give `reply`,
// `monitors[1]` and "name" give `monitors[1].name`.
std::string child_path(const std::string& parent, std::string_view key) {
    return parent.empty() ? std::string(key) : fmt::format("{}.{}", parent, key);
}

// Texts come from outside (device and monitor names, provider answers, file
// names). JSON text must be UTF-8, so a broken one fails the whole value
// instead of reaching the client as an unreadable reply.
std::optional<std::string> find_broken_text(const json::Value& v, const std::string& path) {
    switch (v.kind()) {
        case json::Kind::string:
            if (!is_valid_utf8(v.as_string())) return path;
            return std::nullopt;
        case json::Kind::array: {
            const json::Array& items = v.as_array();
            // Depth-first search that stops at the first hit, so one error names one place even if
            // several texts are broken.
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (auto broken = find_broken_text(items[i], fmt::format("{}[{}]", path, i)))
                    return broken;
            }
            return std::nullopt;
        }
        case json::Kind::object:
            for (const auto& [key, member] : v.as_object()) {
                // A broken key can't be quoted, since its bytes would make the error message
                // invalid too; the path of the enclosing object is given instead. Checking the key
                // before `child_path` also keeps bad bytes out of deeper paths.
                if (!is_valid_utf8(key)) return path.empty() ? std::string("(a key)") : path;
                if (auto broken = find_broken_text(member, child_path(path, key))) return broken;
            }
            return std::nullopt;
        // The remaining kinds carry no text, so there is nothing to check.
        default:
            return std::nullopt;
    }
}

ReplyValue finished(json::Value value) {
    if (auto broken = find_broken_text(value, "")) {
        // An empty path means the root itself is the broken string. The callers here pass an
        // object or an array, so their paths name a member or an element.
        return std::unexpected(fmt::format("text that is not valid UTF-8 in `{}`",
                                           broken->empty() ? "(value)" : *broken));
    }
    return value;
}

json::Value monitor_value(RecordingMonitor m) {
    json::Object o;
    o.emplace("id", m.id);
    o.emplace("name", std::move(m.name));
    o.emplace("width", m.width);
    o.emplace("height", m.height);
    o.emplace("primary", m.primary);
    o.emplace("scaleFactor", number(static_cast<double>(m.scale_factor)));
    return o;
}

json::Value audio_offer_value(RecordingAudioOffer offer) {
    json::Array microphones;
    microphones.reserve(offer.microphones.size());
    for (MicrophoneDevice& d : offer.microphones) {
        json::Object o;
        o.emplace("id", std::move(d.id));
        o.emplace("name", std::move(d.name));
        microphones.emplace_back(std::move(o));
    }
    json::Object o;
    o.emplace("systemAudio", offer.system_audio);
    // This flag is passed on as stored, not derived from the list, so it can be true while
    // `microphones` is empty.
    o.emplace("microphone", offer.microphone);
    o.emplace("microphones", std::move(microphones));
    o.emplace("inputDevices", texts(std::move(offer.input_devices)));
    return o;
}

json::Value audio_choice_value(encoding::AudioSources choice) {
    json::Object o;
    o.emplace("systemAudio", choice.system_audio);
    o.emplace("microphone", choice.microphone);
    o.emplace("microphoneDeviceId", optional_text(std::move(choice.microphone_device_id)));
    o.emplace("inputDevice", optional_text(std::move(choice.input_device)));
    return o;
}

json::Value cursor_value(CursorTrack cursor) {
    json::Object assets;
    // Map keys are const, so the name is copied while the image text is moved out.
    for (auto& [name, asset] : cursor.assets) {
        json::Object a;
        a.emplace("png", std::move(asset.png));
        a.emplace("hotspot", json::number_pair(asset.hotspot[0], asset.hotspot[1]));
        a.emplace("scale", number(asset.scale));
        assets.emplace(name, std::move(a));
    }
    json::Object o;
    o.emplace("at", stamped_texts(std::move(cursor.at)));
    o.emplace("assets", std::move(assets));
    return o;
}

json::Value pointer_value(PointerTrackData pointer) {
    json::Array clicks;
    clicks.reserve(pointer.clicks.size());
    for (const PointerClick& c : pointer.clicks) {
        // A non-finite number turns into null but keeps its slot: numbers {1.5, NaN, 3} with code
        // 2 give [1.5, null, 3, 2], so the code stays at index 3.
        clicks.emplace_back(json::Array{number(c.numbers[0]), number(c.numbers[1]),
                                        number(c.numbers[2]), json::Value(c.code)});
    }
    json::Object o;
    o.emplace("clicks", std::move(clicks));
    o.emplace("hasMoves", pointer.has_moves);
    if (pointer.cursor) o.emplace("cursor", cursor_value(std::move(*pointer.cursor)));
    return o;
}

}  // namespace

ReplyValue serialize_ai_reply(AiAnswer answer) {
    json::Object o;
    o.emplace("reply", std::move(answer.reply));
    o.emplace("provider", std::move(answer.provider));
    o.emplace("model", std::move(answer.model));
    return finished(std::move(o));
}

// Members of `s` are moved out one at a time, so a line added later must not read a text, list or
// selection that an earlier line has already taken.
ReplyValue recording_sources_to_value(RecordingSources s) {
    json::Array monitors;
    monitors.reserve(s.monitors.size());
    for (RecordingMonitor& m : s.monitors) monitors.push_back(monitor_value(std::move(m)));
    json::Object o;
    o.emplace("monitors", std::move(monitors));
    o.emplace("audioDevices", texts(std::move(s.audio_devices)));
    o.emplace("audioSources", audio_offer_value(std::move(s.audio_sources)));
    // No selection gives null, which differs from a selection with both sources off: that one is
    // an object with two false flags.
    o.emplace("audioSelection", s.audio_selection
                                    ? audio_choice_value(std::move(*s.audio_selection))
                                    : json::Value());
    o.emplace("audioMessage", optional_text(std::move(s.audio_message)));
    o.emplace("available", s.available);
    o.emplace("message", optional_text(std::move(s.message)));
    o.emplace("canSelectRegion", s.can_select_region);
    o.emplace("canRecordAudioOnly", s.can_record_audio_only);
    o.emplace("canRecordHevc", s.can_record_hevc);
    o.emplace("canRecordWindow", s.can_record_window);
    o.emplace("canRecordShortcuts", s.can_record_shortcuts);
    return finished(std::move(o));
}

// Skips `finished` because the only text in the value is the literal key.
ReplyValue studio_capabilities_to_value(bool ffmpeg_found) {
    json::Value out{json::Object{}};
    out["export"] = ffmpeg_found;
    return out;
}

ReplyValue studio_load_to_value(StudioLoadResult loaded) {
    json::Object source;
    source.emplace("width", loaded.source.width);
    source.emplace("height", loaded.source.height);
    source.emplace("duration", number(loaded.source.duration));
    source.emplace("fps", number(loaded.source.fps));
    json::Object audio;
    audio.emplace("mic", loaded.audio_mic);
    audio.emplace("system", loaded.audio_system);
    json::Object o;
    // The project goes in unchanged, but `finished` still checks its keys and strings, so one bad
    // text inside it fails the whole load.
    o.emplace("project", loaded.project ? std::move(*loaded.project) : json::Value());
    // A missing pointer track keeps its key with null, unlike a missing cursor inside a present
    // track, which drops the key.
    o.emplace("pointer",
              loaded.pointer ? pointer_value(std::move(*loaded.pointer)) : json::Value());
    o.emplace("source", std::move(source));
    o.emplace("keys", stamped_texts(std::move(loaded.keys)));
    o.emplace("audio", std::move(audio));
    return finished(std::move(o));
}

ReplyValue timeline_points_to_value(std::span<const TimelinePointEntry> points) {
    json::Array out;
    out.reserve(points.size());
    for (const TimelinePointEntry& p : points) {
        json::Object o;
        o.emplace("id", p.id);
        o.emplace("millis", p.millis);
        o.emplace("isStill", p.is_still);
        out.emplace_back(std::move(o));
    }
    // The root is an array here, so an error path starts with an index: a bad id in the third
    // point is reported as `[2].id`.
    return finished(std::move(out));
}

}  // namespace quillex::shell
