// Capturing sound from the sound server (PulseAudio's client API, which
// PipeWire serves too): the system sound is the monitor of the default
// sink, a microphone is a source by name or the default source. Samples
// come in the device's own format; the caller converts them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillex/platform/clock.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::platform {

enum class AudioSourceKind { system, microphone };

// A device's stream format in the terms of a WAVE header: format tag 1
// (integer PCM) or 3 (float), the container size of one sample, and per
// channel the speaker it feeds as a WAVE speaker bit (-1: none known).
struct AudioDeviceFormat {
    std::uint16_t format_tag = 3;
    std::uint32_t container_bits = 32;
    std::uint32_t rate = 48000;
    std::uint32_t channels = 2;
    std::vector<int> speakers;
};

struct AudioCapturePacket {
    std::span<const std::uint8_t> bytes;  // whole frames; empty for a silent gap
    std::uint64_t silent_frames = 0;      // frames of a gap the server reported
    // When the first frame was captured; nothing when the server cannot say.
    std::optional<MonotonicTime> captured_at;
};

struct AudioOpenError {
    enum class Kind { access_denied, failed, unsupported_format };
    Kind kind = Kind::failed;
    std::string message;
};

class AudioCapture {
  public:
    virtual ~AudioCapture() = default;
    virtual const AudioDeviceFormat& format() const = 0;
    // The server's name of the device that is being captured.
    virtual const std::string& device_id() const = 0;
    // Waits at most `wait` for data and hands every packet that arrived to
    // `sink`. An error means the device or the server was lost.
    virtual IoResult<void> read(std::chrono::milliseconds wait,
                                const std::function<void(const AudioCapturePacket&)>& sink) = 0;
    // The name of the current default device of this kind (the default
    // sink's monitor for system sound); nothing when it cannot be asked.
    virtual std::optional<std::string> default_device_id() = 0;
    // The longest the device may hold captured sound before handing it
    // over: a source that renders in blocks delivers that late.
    virtual std::chrono::microseconds block_latency() const { return {}; }
};

// The capture times of a server stream's packets. `latest` is the latest a
// packet's first frame can have been captured (now less what is queued
// behind it); a packet that follows its predecessor within one source
// block plus a margin keeps the stream's own timing, anything further off
// starts it anew at `latest`.
class AudioStreamClock {
  public:
    AudioStreamClock(std::uint32_t rate, std::chrono::microseconds block);
    MonotonicTime place(MonotonicTime latest, std::uint64_t frames);

  private:
    std::uint32_t rate_;
    std::chrono::microseconds limit_;
    std::optional<MonotonicTime> next_;
};

// Opens and starts capturing. `device_id`: a microphone's source name;
// nothing means the default.
std::expected<std::unique_ptr<AudioCapture>, AudioOpenError> open_audio_capture(
    AudioSourceKind kind, const std::optional<std::string>& device_id);

struct AudioInputDevice {
    std::string id;
    std::string name;
};

// The capture devices a user can record from (not the sinks' monitors), in
// the server's order; a device without a description is named by its id.
// Fails when no sound server answers.
std::expected<std::vector<AudioInputDevice>, std::string> list_audio_inputs();

// Whether the server has a default sink whose monitor records the system
// sound; false when no server answers.
bool system_sound_available();

// Plays the short shutter click through the sound server, off the
// caller's thread. Without a server nothing plays and nothing is reported.
void play_shutter_sound();

}  // namespace quillex::platform
