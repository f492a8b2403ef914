/*
 * Captures sound from the PulseAudio server as time-stamped packets, lists its microphones and
 * plays a short click. Opening a capture connects, picks a source, settles on a sample format and
 * attaches a record stream. After that the stream advances only while its owner calls in: reading
 * runs the connection's main loop, then hands the queued pieces to the caller's sink on the same
 * thread. A running clock shared by successive reads turns arrival times into a continuous
 * timeline. Listing, the availability check and the click use short-lived connections of their
 * own, so they share no state with a capture.
 */
#include "quillex/platform/audio.hpp"

#include <fmt/format.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace quillex::platform {
namespace {

// Limits one wait, not a whole task: opening a capture waits several times in turn (connect,
// lookups, stream start), and each wait gets its own five seconds.
constexpr auto kConnectLimit = std::chrono::seconds(5);

// WAVE speaker bits of the server's channel positions.
int speaker_bit(pa_channel_position_t p) {
    switch (p) {
        case PA_CHANNEL_POSITION_FRONT_LEFT:
            return 0;
        case PA_CHANNEL_POSITION_FRONT_RIGHT:
            return 1;
        case PA_CHANNEL_POSITION_MONO:
        case PA_CHANNEL_POSITION_FRONT_CENTER:
            return 2;
        case PA_CHANNEL_POSITION_LFE:
            return 3;
        case PA_CHANNEL_POSITION_REAR_LEFT:
            return 4;
        case PA_CHANNEL_POSITION_REAR_RIGHT:
            return 5;
        case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
            return 6;
        case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
            return 7;
        case PA_CHANNEL_POSITION_REAR_CENTER:
            return 8;
        case PA_CHANNEL_POSITION_SIDE_LEFT:
            return 9;
        case PA_CHANNEL_POSITION_SIDE_RIGHT:
            return 10;
        case PA_CHANNEL_POSITION_TOP_CENTER:
            return 11;
        case PA_CHANNEL_POSITION_TOP_FRONT_LEFT:
            return 12;
        case PA_CHANNEL_POSITION_TOP_FRONT_CENTER:
            return 13;
        case PA_CHANNEL_POSITION_TOP_FRONT_RIGHT:
            return 14;
        case PA_CHANNEL_POSITION_TOP_REAR_LEFT:
            return 15;
        case PA_CHANNEL_POSITION_TOP_REAR_CENTER:
            return 16;
        case PA_CHANNEL_POSITION_TOP_REAR_RIGHT:
            return 17;
        default:
            return -1;
    }
}

// One connection to the server with its own main loop, iterated by the
// thread that owns it.
class Connection {
  public:
    // Without a loop no context is made, and connect() then fails on the null context, so a failed
    // construction shows up there and error() reports PA_ERR_INTERNAL.
    Connection() : loop_(pa_mainloop_new()) {
        if (loop_) context_ = pa_context_new(pa_mainloop_get_api(loop_), "Quillex");
    }
    // The context uses the loop's API, so it has to go before the loop is freed.
    ~Connection() {
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) pa_mainloop_free(loop_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    pa_context* context() const { return context_; }
    pa_mainloop* loop() const { return loop_; }
    int error() const { return context_ ? pa_context_errno(context_) : PA_ERR_INTERNAL; }
    std::string error_text() const { return pa_strerror(error()); }

    // NOAUTOSPAWN makes a missing server a failure instead of starting one. The wait also ends on
    // a failed or terminated state, so a refused connection returns at once rather than after the
    // full limit; the last check tells the two endings apart.
    bool connect() {
        if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        return iterate_until([&] {
                   const auto s = pa_context_get_state(context_);
                   return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
               }) &&
               pa_context_get_state(context_) == PA_CONTEXT_READY;
    }

    // Runs the loop until `done` holds; false when the limit passed first.
    template <class Done>
    bool iterate_until(Done done) {
        const auto end = std::chrono::steady_clock::now() + kConnectLimit;
        // Each round first dispatches what is ready without blocking, then sleeps in poll for at
        // most 10 ms, so the limit is looked at regularly even when the server sends nothing. A
        // condition that already holds returns true without touching the loop.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (pa_mainloop_iterate(loop_, 0, nullptr) < 0) return false;
            if (!done()) poll_once(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Waits for events at most `wait` and dispatches them.
    bool poll_once(std::chrono::milliseconds wait) {
        // The main loop takes its timeout in microseconds: 10 ms becomes 10,000. Prepare, poll and
        // dispatch must run in this order, and a quiet period with no events still counts as
        // success.
        if (pa_mainloop_prepare(loop_, static_cast<int>(wait.count() * 1000)) < 0) return false;
        if (pa_mainloop_poll(loop_) < 0) return false;
        return pa_mainloop_dispatch(loop_) >= 0;
    }

    // Waits for an operation to end.
    bool finish(pa_operation* op) {
        if (!op) return false;
        const bool ok =
            iterate_until([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        pa_operation_unref(op);
        return ok;
    }

  private:
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// What a lookup copied out of the server's reply. The reply's own strings live only as long as the
// callback, hence the owned name.
struct SourceFacts {
    bool found = false;
    std::string name;
    pa_sample_spec spec{};
    pa_channel_map map{};
    pa_usec_t configured_latency = 0;
    bool monitor = false;
};

// An unknown name is no error here: the callback then gets no info entry and `found` stays false.
// The closing call of the list carries eol and no info, which is why it is skipped before any
// field is read.
SourceFacts source_facts(Connection& c, const std::string& name) {
    SourceFacts facts;
    auto* op = pa_context_get_source_info_by_name(
        c.context(), name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* f = static_cast<SourceFacts*>(data);
            if (eol || !info) return;
            f->found = true;
            f->name = info->name;
            f->spec = info->sample_spec;
            f->map = info->channel_map;
            f->configured_latency = info->configured_latency;
            f->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        },
        &facts);
    c.finish(op);
    return facts;
}

// A microphone is the server's default source. System sound is the monitor of the default sink, so
// it takes a second lookup: a sink named "out" leads to the source "out.monitor", which must
// exist. Gives nullopt when the server names no default or does not answer.
std::optional<std::string> default_source_name(Connection& c, AudioSourceKind kind) {
    struct Answer {
        std::optional<std::string> sink, source;
    } answer;
    auto* op = pa_context_get_server_info(
        c.context(),
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* a = static_cast<Answer*>(data);
            if (!info) return;
            if (info->default_sink_name) a->sink = info->default_sink_name;
            if (info->default_source_name) a->source = info->default_source_name;
        },
        &answer);
    if (!c.finish(op)) return std::nullopt;
    if (kind == AudioSourceKind::microphone) return answer.source;
    if (!answer.sink) return std::nullopt;
    // The monitor's own name, as the source lookup reports it.
    SourceFacts monitor = source_facts(c, *answer.sink + ".monitor");
    if (!monitor.found) return std::nullopt;
    return monitor.name;
}

class PulseCapture final : public AudioCapture {
  public:
    const AudioDeviceFormat& format() const override { return format_; }
    const std::string& device_id() const override { return device_id_; }
    // Asks the server anew on each call, so comparing the result with device_id() shows whether
    // the default has changed since the capture was opened.
    std::optional<std::string> default_device_id() override {
        return default_source_name(connection_, kind_);
    }
    std::chrono::microseconds block_latency() const override { return block_; }

    // Delivers what is already queued, waits up to `wait` for events, takes in the rest and
    // delivers again. One call may therefore give the sink many packets or none; none within the
    // wait is still success. An error means the stream or connection is gone.
    IoResult<void> read(std::chrono::milliseconds wait,
                        const std::function<void(const AudioCapturePacket&)>& sink) override {
        if (!drain(sink)) return lost();
        if (!connection_.poll_once(wait)) return lost();
        // A block comes in many pieces: take in all that arrived, so the
        // queue behind each piece tells its age.
        for (int i = 0; i < 256; ++i) {
            const int dispatched = pa_mainloop_iterate(connection_.loop(), 0, nullptr);
            if (dispatched < 0) return lost();
            if (dispatched == 0) break;
        }
        if (!drain(sink)) return lost();
        return {};
    }

    static std::expected<std::unique_ptr<AudioCapture>, AudioOpenError> open(
        AudioSourceKind kind, const std::optional<std::string>& device) {
        std::unique_ptr<PulseCapture> c(new PulseCapture(kind));
        // A refusal by the server overrides the kind the failing step asked for, so callers can
        // tell missing permission from other failures at any step that uses this.
        const auto failure = [&](AudioOpenError::Kind k) {
            return std::unexpected(AudioOpenError{
                c->connection_.error() == PA_ERR_ACCESS ? AudioOpenError::Kind::access_denied : k,
                c->connection_.error() == PA_ERR_ACCESS ? "access denied"
                                                        : c->connection_.error_text()});
        };
        if (!c->connection_.connect()) return failure(AudioOpenError::Kind::failed);
        std::string name;
        // A given device counts only for microphones; system sound follows the default sink.
        if (kind == AudioSourceKind::microphone && device) {
            name = *device;
        } else {
            auto found = default_source_name(c->connection_, kind);
            if (!found)
                return std::unexpected(
                    AudioOpenError{AudioOpenError::Kind::failed, "no default device"});
            name = *found;
        }
        const SourceFacts facts = source_facts(c->connection_, name);
        if (!facts.found)
            return std::unexpected(
                AudioOpenError{AudioOpenError::Kind::failed, pa_strerror(PA_ERR_NOENTITY)});
        // Both values are divided by later, the rate by the clock and the channel count as part of
        // the frame size.
        if (facts.spec.channels == 0 || facts.spec.rate == 0)
            return std::unexpected(AudioOpenError{AudioOpenError::Kind::unsupported_format, {}});
        // Keeps the name the server reported, the same form default_device_id() returns.
        c->device_id_ = facts.name;
        pa_sample_spec spec = facts.spec;
        // Formats a WAVE header can describe come as they are; the server
        // converts any other to float.
        switch (spec.format) {
            case PA_SAMPLE_S16LE:
                c->format_.format_tag = 1, c->format_.container_bits = 16;
                break;
            case PA_SAMPLE_S24LE:
                c->format_.format_tag = 1, c->format_.container_bits = 24;
                break;
            case PA_SAMPLE_S32LE:
                c->format_.format_tag = 1, c->format_.container_bits = 32;
                break;
            // Float sources land here too and stay as they are. 8-bit samples or 24 bits in a
            // 32-bit container, for example, arrive converted to 32-bit float.
            default:
                spec.format = PA_SAMPLE_FLOAT32LE;
                c->format_.format_tag = 3;
                c->format_.container_bits = 32;
        }
        c->format_.rate = spec.rate;
        c->format_.channels = spec.channels;
        // One entry per channel in stream order, with -1 for a channel that has no WAVE speaker.
        for (unsigned i = 0; i < facts.map.channels && i < spec.channels; ++i)
            c->format_.speakers.push_back(speaker_bit(facts.map.map[i]));
        // Computed from the adjusted spec, since packets arrive in that format: stereo S24LE gives
        // 2 x 3 = 6 bytes.
        c->frame_bytes_ = pa_frame_size(&spec);
        c->spec_ = spec;

        c->stream_ =
            pa_stream_new(c->connection_.context(), "Quillex recording", &spec, &facts.map);
        if (!c->stream_) return failure(AudioOpenError::Kind::failed);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        // Asks for pieces of 20 ms: at 48,000 Hz, 16-bit stereo, that is 960 frames of 4 bytes, or
        // 3,840 bytes. The fields set to -1 leave the choice to the server.
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20'000, &spec));
        // ADJUST_LATENCY lets the server tune the source towards the requested piece size.
        // DONT_MOVE ties the stream to this source, so device_id_ and the format read above keep
        // describing what is recorded.
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(c->stream_, facts.name.c_str(), &attr, flags) < 0)
            return failure(AudioOpenError::Kind::failed);
        const bool ready = c->connection_.iterate_until([&] {
            const auto s = pa_stream_get_state(c->stream_);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        if (!ready || pa_stream_get_state(c->stream_) != PA_STREAM_READY)
            return failure(AudioOpenError::Kind::failed);
        // What the source settled on once our stream asked for its latency:
        // a source that cannot go lower delivers blocks that long. A sink's
        // monitor hands over what the sink plays as it plays it, whatever
        // the sink's own latency.
        const SourceFacts settled = source_facts(c->connection_, facts.name);
        const pa_usec_t block = settled.found && !settled.monitor ? settled.configured_latency : 0;
        // Never below the 20 ms piece size. A source that settles on 2 s gives a block of 2 s, and
        // the clock then tolerates 2.25 s before it sees a break.
        c->block_ = std::chrono::microseconds(std::max<pa_usec_t>(block, 20'000));
        c->stream_clock_.emplace(spec.rate, c->block_);
        return std::unique_ptr<AudioCapture>(std::move(c));
    }

    // The stream belongs to the connection's context, so it is released here, before the
    // connection_ member is destroyed.
    ~PulseCapture() override {
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
    }

  private:
    explicit PulseCapture(AudioSourceKind kind) : kind_(kind) {}

    IoResult<void> lost() const {
        return std::unexpected(IoError::custom(connection_.error_text(), connection_.error()));
    }

    // Hands over each queued piece in order. False means the stream is no longer ready or a peek
    // failed, which read() reports as lost.
    bool drain(const std::function<void(const AudioCapturePacket&)>& sink) {
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) return false;
        while (pa_stream_readable_size(stream_) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream_, &data, &bytes) < 0) return false;
            if (bytes == 0) break;
            // The front of what is queued here was captured no later than
            // the queue takes to play before now. The server's own latency
            // is left out: for a monitor it is the sink's playback delay,
            // not the age of the data.
            AudioCapturePacket packet;
            // Includes the piece just peeked, as that leaves the queue only when dropped. With two
            // 20 ms pieces waiting, the first is dated 40 ms ago and, once it is dropped, the
            // second 20 ms ago.
            const std::size_t queued = pa_stream_readable_size(stream_);
            // Cuts a trailing partial frame: 1,026 bytes of 4-byte frames become 1,024 bytes, or
            // 256 frames.
            const std::size_t whole = bytes - bytes % frame_bytes_;
            packet.captured_at = stream_clock_->place(
                std::chrono::steady_clock::now() -
                    std::chrono::microseconds(pa_bytes_to_usec(queued, &spec_)),
                whole / frame_bytes_);
            // A null pointer with a non-zero size is a hole in the recording. It is passed on as a
            // count of silent frames, so the timeline keeps its length.
            if (data)
                packet.bytes = {static_cast<const std::uint8_t*>(data), whole};
            else
                packet.silent_frames = whole / frame_bytes_;
            // The packet points into the stream's own buffer, which the drop below gives up. A
            // sink that needs the bytes after it returns must copy them.
            sink(packet);
            pa_stream_drop(stream_);
        }
        return true;
    }

    AudioSourceKind kind_;
    Connection connection_;
    pa_stream* stream_ = nullptr;
    AudioDeviceFormat format_;
    std::string device_id_;
    std::size_t frame_bytes_ = 1;
    pa_sample_spec spec_{};
    std::optional<AudioStreamClock> stream_clock_;
    std::chrono::microseconds block_{20'000};
};

}  // namespace

// The 250 ms on top of the block absorbs late scheduling and slow readers: a 20 ms block gives a
// limit of 270 ms.
AudioStreamClock::AudioStreamClock(std::uint32_t rate, std::chrono::microseconds block)
    : rate_(rate), limit_(block + std::chrono::milliseconds(250)) {}

MonotonicTime AudioStreamClock::place(MonotonicTime latest, std::uint64_t frames) {
    // The server's stream has no gaps it does not report, so a packet
    // follows the one before it. A source that renders in blocks hands a
    // whole block over at once, each piece looking as fresh as the last;
    // only a difference longer than a block is a real break in the stream.
    MonotonicTime at = latest;
    // Compared in both directions, as the estimate may lie before or after the expected time. With
    // a limit of 270 ms, a packet 100 ms off is placed at the expected time; one 300 ms off is
    // placed at its own estimate, which can lie before the end of the previous packet.
    if (next_) {
        const auto off = latest > *next_ ? latest - *next_ : *next_ - latest;
        if (off <= limit_) at = *next_;
    }
    // Advances by the frame count alone, so 960 frames at 48,000 Hz add 20 ms. Small differences
    // between the device's clock and the system's are not corrected packet by packet; they add up
    // until they pass the limit, and the timeline then jumps to the estimate.
    next_ = at + std::chrono::duration_cast<MonotonicTime::duration>(
                     std::chrono::duration<double>(double(frames) / rate_));
    return at;
}

std::expected<std::unique_ptr<AudioCapture>, AudioOpenError> open_audio_capture(
    AudioSourceKind kind, const std::optional<std::string>& device_id) {
    return PulseCapture::open(kind, device_id);
}

// Leaves out sink monitors, which are sources to the server but not inputs. The first value of
// each entry is the source name that open_audio_capture() takes, the second the text to show,
// which falls back to the name when the description is missing or empty. No microphones gives an
// empty list, not an error.
std::expected<std::vector<AudioInputDevice>, std::string> list_audio_inputs() {
    Connection c;
    if (!c.connect()) return std::unexpected(c.error_text());
    std::vector<AudioInputDevice> devices;
    auto* op = pa_context_get_source_info_list(
        c.context(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            if (eol || !info || info->monitor_of_sink != PA_INVALID_INDEX) return;
            auto* list = static_cast<std::vector<AudioInputDevice>*>(data);
            std::string name = info->description ? info->description : "";
            list->push_back({info->name, name.empty() ? info->name : name});
        },
        &devices);
    if (!c.finish(op)) return std::unexpected(c.error_text());
    return devices;
}

// True only if the server answers and the default sink's monitor exists; no stream is opened, so a
// capture may still fail.
bool system_sound_available() {
    Connection c;
    return c.connect() && default_source_name(c, AudioSourceKind::system).has_value();
}

namespace {

// A 0.1 s click: 1,600 samples of a decaying 2 kHz tone at 16 kHz mono.
std::vector<std::int16_t> shutter_samples() {
    std::vector<std::int16_t> samples(1600);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000.0;
        const double envelope = std::exp(-t * 60.0);
        // One period is 8 samples. Sample 2 sits on the first crest and comes to about 11,910; by
        // the end the envelope is down to e^-6, an amplitude of about 30, so the click fades out
        // instead of stopping short. The peak of 12,000 fits 16 bits.
        samples[i] = static_cast<std::int16_t>(12000.0 * envelope * std::sin(2 * M_PI * 2000 * t));
    }
    return samples;
}

// Blocks until the click has played or a wait runs out. The steps are chained, so the first that
// fails skips the rest and the stream is still released below. Nothing is reported to the caller.
void play_samples(const std::vector<std::int16_t>& samples) {
    Connection connection;
    if (!connection.connect()) return;  // no sound server: stay quiet
    // Must match the rate and layout shutter_samples() produces, or pitch and length change.
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    pa_stream* stream = pa_stream_new(connection.context(), "shutter", &spec, nullptr);
    if (stream == nullptr) return;
    if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) ==
            0 &&
        connection.iterate_until([&] {
            const auto state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        }) &&
        pa_stream_get_state(stream) == PA_STREAM_READY &&
        pa_stream_write(stream, samples.data(), samples.size() * sizeof(std::int16_t), nullptr, 0,
                        PA_SEEK_RELATIVE) == 0)
        (void)connection.finish(pa_stream_drain(stream, nullptr, nullptr));
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

}  // namespace

// Returns at once, as connecting and playing can take seconds. The detached thread makes its own
// samples and connection and refers to nothing of the caller's; if the process ends first, the
// click is cut short.
void play_shutter_sound() {
    std::thread([] { play_samples(shutter_samples()); }).detach();
}

}  // namespace quillex::platform
