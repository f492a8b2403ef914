/*
 * Feeds system sound and microphone to FFmpeg through named pipes, next to its picture. Each
 * source has a capture thread that reads the device into a SourceBuffer and a writer thread that
 * moves the samples into a FIFO and, if wanted, a WAV sidecar. launch opens the devices, makes the
 * pipes, waits for first packets and starts FFmpeg with arguments that name the pipes. The threads
 * share one AudioLaunchShared: its stopping flag ends them, and its epoch, set by the first writer
 * to connect, gives all sources one starting point. AudioCaptureSession::stop ends the threads and
 * removes the pipes.
 */
#include "app/encoding/audio_pipes.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "app/encoding/audio_plan.hpp"
#include "app/encoding/audio_sidecars.hpp"
#include "app/encoding/wav_file.hpp"
#include "quillex/platform/audio.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/system.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/text/text.hpp"

namespace quillex::encoding {
namespace {

using namespace std::chrono_literals;

constexpr i18n::TextId kMicrophoneUnavailableText = 99;
constexpr i18n::TextId kSystemAudioUnavailableText = 101;
constexpr std::string_view kAudioPrefix = "quillex audio: ";
constexpr std::string_view kSidecarPrefix = "Recording audio sidecar: ";
// Covers all sources together, since the launch sets a single deadline for them.
constexpr auto kFirstSoundLimit = std::chrono::seconds(3);

// Counts in units of 100 ns, so 1.5 ms is 15,000. A time before the clock's zero becomes 0 instead
// of wrapping to a huge unsigned value.
std::uint64_t ticks_of(platform::MonotonicTime t) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns) / 100;
}

platform::AudioSourceKind platform_kind(AudioKind kind) {
    return kind == AudioKind::system ? platform::AudioSourceKind::system
                                     : platform::AudioSourceKind::microphone;
}

// The device as the capture thread uses it: the stream, its conversion
// and, after a change to another rate, the resampler.
struct OpenDevice {
    std::unique_ptr<platform::AudioCapture> capture;
    MixSampleType type = MixSampleType::float32;
    // One pair per device channel; capture_thread uses the size as the channel count when it works
    // out a packet's frames.
    std::vector<std::pair<float, float>> matrix;
    // Empty while the device runs at the rate the pipe was declared with.
    std::optional<Resampler> resampler;
};

std::expected<OpenDevice, platform::AudioOpenError> open_device(
    AudioKind kind, const std::optional<std::string>& device_id) {
    auto capture = platform::open_audio_capture(platform_kind(kind), device_id);
    if (!capture) return std::unexpected(capture.error());
    const auto& f = (*capture)->format();
    // A sample format that cannot be converted counts as a failed open, and returning here
    // releases the capture again.
    auto type = mix_sample_type(f.format_tag, f.container_bits);
    if (!type)
        return std::unexpected(
            platform::AudioOpenError{platform::AudioOpenError::Kind::unsupported_format, {}});
    OpenDevice d;
    d.type = *type;
    // The speaker list is used only if it names every channel; otherwise the matrix follows from
    // the channel count alone.
    d.matrix = f.speakers.size() == f.channels ? channel_matrix_for_speakers(f.speakers)
                                               : channel_matrix(f.channels, 0);
    d.capture = std::move(*capture);
    return d;
}

// Holds either the rate of the opened device or the error that kept it from opening.
struct CaptureStart {
    std::uint32_t rate = 0;
    std::optional<platform::AudioOpenError> error;
};

// Carries a handshake in two steps: the thread reports its rate, the launcher builds a buffer for
// that rate and hands it back.
struct CaptureInputs {
    AudioKind kind;
    std::optional<std::string> device_id;
    std::shared_ptr<AudioLaunchShared> shared;
    std::shared_ptr<std::atomic<bool>> muted;  // microphone only
    std::promise<CaptureStart> report;
    // A null buffer means that the launch was given up and the thread should end.
    std::future<std::shared_ptr<SourceBuffer>> hand_over;
    // Written by the capture thread on each round and read by stop for its closing diagnostic.
    std::shared_ptr<std::atomic<std::uint64_t>> silent_frames;
    // Set once the device has handed over its first packet.
    std::shared_ptr<std::atomic<bool>> delivered;
};

// Opens the device, agrees on a buffer with the launcher, then loops until stopping is set. The
// loop outlives its device: a lost one is replaced by silence until another opens.
void capture_thread(CaptureInputs in) {
    const std::string_view word = audio_kind_word(in.kind);
    auto opened = open_device(in.kind, in.device_id);
    if (!opened) {
        in.report.set_value({0, opened.error()});
        return;
    }
    const std::uint32_t rate = opened->capture->format().rate;
    // The buffer needs the rate, so the report must come first. The wait on hand_over lasts until
    // the launcher answers, which is why each of its error paths after this point sets that
    // promise.
    in.report.set_value({rate, std::nullopt});
    std::shared_ptr<SourceBuffer> buffer = in.hand_over.get();
    if (!buffer) return;
    std::optional<OpenDevice> device = std::move(*opened);
    // A microphone chosen by its id is not swapped when the default device changes, but it is
    // reopened after a loss.
    const bool explicit_device = in.kind == AudioKind::mic && in.device_id.has_value();
    StreamAligner aligner(*buffer);
    std::vector<float> converted, resampled;
    auto last_check = std::chrono::steady_clock::now();

    while (!in.shared->stopping.load()) {
        if (device) {
            const bool muted = in.muted && in.muted->load();
            auto read = device->capture->read(15ms, [&](const platform::AudioCapturePacket& p) {
                converted.clear();
                // Muting replaces the sound by as many zero frames, so the stream keeps its
                // length. With stereo floats a frame takes 8 bytes, so a packet of 3840 bytes
                // becomes 480 frames, or 960 zeros.
                if (p.bytes.empty() || muted) {
                    const std::size_t frame_bytes =
                        device->matrix.size() * mix_bytes_per_sample(device->type);
                    const std::size_t frames =
                        p.bytes.empty() ? p.silent_frames : p.bytes.size() / frame_bytes;
                    converted.assign(frames * 2, 0.0f);
                } else {
                    convert_packet(p.bytes, device->type, device->matrix, converted);
                }
                std::span<const float> frames = converted;
                // The replacement device has another rate, while the pipe and the WAV header keep
                // the first one.
                if (device->resampler) {
                    resampled.clear();
                    device->resampler->process(converted, resampled);
                    frames = resampled;
                }
                std::optional<std::uint64_t> ticks;
                if (p.captured_at) ticks = ticks_of(*p.captured_at);
                aligner.push({frames, ticks, false});
                // Silent and muted packets count as well. The launch waits for this flag before it
                // starts FFmpeg.
                in.delivered->store(true);
            });
            if (!read) {
                platform::diagnostic(kAudioPrefix,
                                     fmt::format("{} device lost: {}", word, read.error().text()));
                // Dropped only after read has returned. The check further down, run once a second,
                // tries to open a replacement.
                device.reset();
            }
        }
        // A device that renders in blocks hands its sound over up to a
        // block late: silence fills in only behind that.
        const std::uint64_t held =
            device ? static_cast<std::uint64_t>(device->capture->block_latency().count()) * 10 : 0;
        // The comparison guards an unsigned subtraction, which would wrap if held were larger than
        // now.
        const std::uint64_t now = now_ticks();
        // Runs without a device too, so a lost source goes on as silence and its sound stays in
        // step with the clock.
        aligner.clock_fill(now > held ? now - held : 0);
        in.silent_frames->store(aligner.silent_frames());
        // Wakes the writer, which may be waiting for samples in wait_and_take.
        buffer->wake();

        if (std::chrono::steady_clock::now() - last_check >= 1s) {
            last_check = std::chrono::steady_clock::now();
            if (device && !explicit_device) {
                auto current = device->capture->default_device_id();
                // When the default device has moved, the old one is released here and the block
                // below opens the new one in the same pass.
                if (current && *current != device->capture->device_id()) device.reset();
            }
            if (!device) {
                if (auto again = open_device(in.kind, in.device_id)) {
                    const std::uint32_t new_rate = again->capture->format().rate;
                    // The ratio is new to old: a change from 48000 to 44100 gives 0.91875.
                    if (new_rate != rate)
                        again->resampler.emplace(static_cast<double>(new_rate) / rate);
                    device = std::move(*again);
                }
            }
        }
        // Without a device there is no read to wait in, so this sleep keeps the loop from
        // spinning.
        if (!device) std::this_thread::sleep_for(50ms);
    }
}

// Passed by value and built on shared pointers, so a writer that stop has to detach still owns all
// it uses.
struct WriterInputs {
    // The recording's path if a WAV copy is wanted; empty turns the sidecar off.
    std::optional<std::filesystem::path> sidecar_for;
    std::shared_ptr<SourceBuffer> buffer;
    std::shared_ptr<AudioLaunchShared> shared;
    std::string pipe;
    std::uint32_t rate;
    AudioKind kind;
    std::shared_ptr<std::atomic<bool>> done;
};

// Opens the FIFO for writing once FFmpeg has opened it for reading; -1
// when the launch stops first.
int connect_fifo(const std::string& path, const AudioLaunchShared& shared) {
    // A non-blocking open of a FIFO for writing fails with ENXIO while nobody reads it, so that
    // case is tried again every 10 ms and other errors give up. The descriptor stays non-blocking,
    // which write_fifo depends on.
    while (!shared.stopping.load()) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno != ENXIO && errno != EINTR) return -1;
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// Writes all of `bytes` without ever blocking for longer than 50 ms at a
// time, so a stop is seen even when FFmpeg no longer reads.
bool write_fifo(int fd, const std::uint8_t* bytes, std::size_t size,
                const AudioLaunchShared& shared) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        // A pipe may take only part of the data, so the pointer moves on and the rest is tried
        // again.
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        // Reached when the pipe is full; this check lets a stop through when the reader has
        // stalled.
        if (shared.stopping.load()) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
        // On a timeout revents is 0 and the loop tries again; an error or hang-up means that the
        // reader has gone.
        if (p.revents & (POLLERR | POLLHUP)) return false;
    }
    return true;
}

void writer_thread(WriterInputs in) {
    std::optional<WavWriter> wav;
    std::filesystem::path wav_path;
    bool wav_failed = false;
    // A sidecar that cannot be created is only reported; the sound still goes to FFmpeg.
    if (in.sidecar_for) {
        wav_path = audio_sidecar_path(*in.sidecar_for,
                                      in.kind == AudioKind::mic ? "mic.wav" : "system.wav");
        auto made = platform::create_folders(wav_path.parent_path(), 0700);
        auto created =
            made ? WavWriter::create(wav_path, in.rate)
                 : std::expected<WavWriter, std::string>(std::unexpected(made.error().text()));
        if (created)
            wav = std::move(*created);
        else
            platform::diagnostic(kSidecarPrefix, created.error());
    }
    const int fd = connect_fifo(in.pipe, *in.shared);
    if (fd >= 0 && !in.shared->stopping.load()) {
        // The moment of connecting, moved back by the lead without going below zero. An epoch of 0
        // stands for not set, so a computed 0 becomes 1.
        std::uint64_t e = now_ticks();
        e = e > in.shared->lead ? e - in.shared->lead : 0;
        if (e == 0) e = 1;
        std::uint64_t expected = 0;
        // Only the first writer's value is stored. The others read it back, so all sources are cut
        // at the same moment.
        in.shared->epoch.compare_exchange_strong(expected, e);
        const std::uint64_t epoch = in.shared->epoch.load();
        // Signed 128-bit arithmetic allows an epoch before the buffer's start and a product beyond
        // 64 bits. An epoch 5,000,000 ticks after the start, half a second, is frame 24,000 at
        // 48000 Hz.
        const auto since = static_cast<__int128>(epoch) - in.buffer->start_ticks();
        const auto t = since <= 0 ? 0 : static_cast<std::uint64_t>(since * in.rate / 10'000'000);
        in.buffer->align_to(t);
        std::vector<std::uint8_t> bytes;
        while (!in.shared->stopping.load()) {
            std::vector<float> samples = in.buffer->wait_and_take(4800, 50ms);
            // Checked again because stop also wakes the wait above; samples taken at that point
            // are dropped.
            if (in.shared->stopping.load()) break;
            if (samples.empty()) continue;
            bytes.resize(samples.size() * 4);
            std::memcpy(bytes.data(), samples.data(), bytes.size());  // little-endian floats
            // The pipe comes first, and if it fails the loop ends without adding this block to the
            // sidecar.
            if (!write_fifo(fd, bytes.data(), bytes.size(), *in.shared)) break;
            if (wav) {
                for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
                    // Samples alternate between two channels, so each step writes one frame. A
                    // failed write gives up the sidecar alone, and the outer loop goes on feeding
                    // the pipe.
                    if (auto w = wav->write_frame(samples[i], samples[i + 1]); !w) {
                        platform::diagnostic(kSidecarPrefix, w.error());
                        wav.reset();
                        wav_failed = true;
                        break;
                    }
                }
            }
        }
    }
    // Closing the write end is what tells FFmpeg that this input has ended.
    if (fd >= 0) ::close(fd);
    if (wav) {
        if (auto f = wav->finish(); !f) wav_failed = true;
        wav.reset();
    }
    // An incomplete WAV file is deleted, after the writer object that held it has been reset
    // above.
    if (wav_failed) {
        std::error_code ec;
        std::filesystem::remove(wav_path, ec);
    }
    // Must be the last step: stop takes this flag to mean that joining the thread will not keep it
    // waiting.
    in.done->store(true);
}

// {"mic":…,"system":…} written straight into the file.
std::expected<void, std::string> write_availability(const std::filesystem::path& path, bool mic,
                                                    bool system) {
    if (auto made = platform::create_folders(path.parent_path(), 0700); !made)
        return std::unexpected(made.error().text());
    auto fd = platform::open_no_follow(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!fd) return std::unexpected(fd.error().text());
    // Takes over the descriptor, so it is closed whether the write succeeds or fails.
    platform::UniqueFd file(*fd);
    const std::string text = write_audio_availability({mic, system});
    if (auto w = platform::write_all(file.get(), text); !w)
        return std::unexpected(w.error().text());
    return {};
}

}  // namespace

class AudioLauncher {
  public:
    static std::expected<std::unique_ptr<FfmpegChild>, std::string> launch(
        const RecordingLaunchRequest& r, std::vector<std::string> args,
        const std::filesystem::path& output_path, const std::filesystem::path& log_path);
};

platform::IoResult<std::filesystem::path> recording_pipe_folder() {
    return cli_ipc::endpoint_folder(platform::process_environment(), ::getuid(), true);
}

std::filesystem::path audio_sidecar_path(const std::filesystem::path& path,
                                         std::string_view suffix) {
    // For a recording /v/a.mp4 and the suffix mic.wav the result is /v/studio-audio/a.mp4.mic.wav.
    const std::string name = text::to_valid_utf8(path.filename().string());
    return path.parent_path() / "studio-audio" / fmt::format("{}.{}", name, suffix);
}

std::string random_pipe_token() {
    std::uint8_t b[16] = {};
    if (!platform::random_bytes(b)) {
        // Never reached with a working OpenSSL; a clash only fails mkfifo.
        const auto t = now_ticks();
        std::memcpy(b, &t, sizeof t);
    }
    // Sets the version and variant bits of a random UUID: 0xAB in byte 6 becomes 0x4B, and 0xFF in
    // byte 8 becomes 0xBF. The result is 32 hex digits without dashes.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    std::string out;
    for (std::uint8_t x : b) out += fmt::format("{:02x}", x);
    return out;
}

// Ends all threads in a fixed order: flag, buffers, writers, captures, then the pipe files. The
// error paths of launch call it too, so it must cope with a session that holds no source yet; a
// second call does nothing.
void AudioCaptureSession::stop() {
    if (stopped_) return;
    stopped_ = true;
    shared_->stopping.exchange(true);
    // Writers may be asleep waiting for samples, so the buffers are stopped right after the flag
    // is set.
    for (Source& s : sources_)
        if (s.buffer) s.buffer->stop();
    // One deadline of 2 seconds for all writers together, not for each.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    const auto all_done = [&] {
        for (const Source& s : sources_)
            if (s.writer.joinable() && !s.writer_done->load()) return false;
        return true;
    };
    while (!all_done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    for (Source& s : sources_) {
        if (!s.writer.joinable()) continue;
        // A finished writer joins at once. One that is still stuck is detached, so that stopping a
        // recording cannot hang on it.
        if (s.writer_done->load()) {
            s.writer.join();
        } else {
            platform::diagnostic(kAudioPrefix,
                                 fmt::format("pipe writer {} did not stop", s.pipe_name));
            s.writer.detach();
        }
    }
    // Joined without a time limit, since the capture loop tests stopping on each round.
    for (Source& s : sources_)
        if (s.capture.joinable()) s.capture.join();
    for (Source& s : sources_) {
        // Removing the name does not disturb a descriptor that is still open, so it is fine after
        // a detach as well.
        if (!s.pipe_name.empty()) ::unlink(s.pipe_name.c_str());
        if (!s.buffer) continue;
        platform::diagnostic(
            "quillex audio ",
            fmt::format("{}: {} frames dropped on overflow, {} silent frames inserted",
                        audio_kind_word(s.kind), s.buffer->dropped_on_overflow(),
                        s.silent_frames->load()));
    }
}

std::expected<std::unique_ptr<FfmpegChild>, std::string> AudioLauncher::launch(
    const RecordingLaunchRequest& r, std::vector<std::string> args,
    const std::filesystem::path& output_path, const std::filesystem::path& log_path) {
    // Only this path uses the args passed in. With options they are built anew at the end, because
    // the pipe names and rates are known only once the devices are open.
    if (!r.options) return ffmpeg_launch(std::move(args), output_path, log_path, r.ffmpeg);
    const RecordingOptions& o = *r.options;
    const std::optional<AudioPlan> audio = recording_audio_plan(o);
    const bool mic = audio && audio->microphone;
    const bool system = audio && audio->system_audio;
    const bool input = audio && audio->input_device;
    std::vector<AudioKind> kinds;
    if (system) kinds.push_back(AudioKind::system);
    // A chosen input is read as a microphone is, a source by its name, so
    // that its sound runs on the picture's clock. FFmpeg's own PulseAudio
    // input stamps its sound by the server's latency reports, which are
    // missing at first and off by up to a block for a source that delivers
    // in blocks: its sound then ran a second past the picture, or was
    // squeezed into less time than it lasts. "default", which that input
    // took for the default source, still names it.
    if (mic || input) kinds.push_back(AudioKind::mic);
    // A chosen input takes precedence over the microphone id stored in the options.
    std::optional<std::string> mic_device =
        input ? audio->input_device
              : (o.audio_sources ? o.audio_sources->microphone_device_id : std::nullopt);
    if (input && mic_device == "default") mic_device.reset();

    std::optional<std::filesystem::path> sidecar_for;
    // Only videos with microphone or system sound get sidecars; a plan with just a chosen input
    // does not. If the availability file cannot be written, sidecar_for stays empty and no WAV
    // files are made either.
    if (o.separate_audio && o.mode == "video" && (mic || system)) {
        if (auto w =
                write_availability(audio_sidecar_path(output_path, "sources.json"), mic, system);
            w)
            sidecar_for = output_path;
        else
            platform::diagnostic(kSidecarPrefix, w.error());
    }

    auto session = std::make_unique<AudioCaptureSession>();
    const bool screen_grab = o.mode == "video" && o.area_kind == AreaKind::display &&
                             std::holds_alternative<GdiGrab>(r.attempt.source);
    // The length of two picture frames in 100 ns ticks: at 30 frames a second 2,000,000,000 / 30 /
    // 100 = 666,666, about 67 ms. The writers subtract it from the epoch.
    session->shared_->lead =
        screen_grab ? std::uint64_t{2'000'000'000} / o.video_settings.frame_rate / 100 : 0;
    const std::string token = random_pipe_token();
    // Taken once, so all buffers count their frames from the same moment.
    const std::uint64_t start_ticks = now_ticks();
    // The recording's switch, which outlives this segment, else the plan's.
    auto muted = r.microphone_muted ? r.microphone_muted : mic ? audio->microphone_muted : nullptr;

    for (AudioKind kind : kinds) {
        const std::string_view word = audio_kind_word(kind);
        std::promise<CaptureStart> report;
        std::future<CaptureStart> reported = report.get_future();
        std::promise<std::shared_ptr<SourceBuffer>> hand_over;
        AudioCaptureSession::Source source;
        source.kind = kind;
        source.silent_frames = std::make_shared<std::atomic<std::uint64_t>>(0);
        source.writer_done = std::make_shared<std::atomic<bool>>(false);
        source.delivered = std::make_shared<std::atomic<bool>>(false);
        CaptureInputs inputs{kind,
                             kind == AudioKind::mic ? mic_device : std::nullopt,
                             session->shared_,
                             kind == AudioKind::mic ? muted : nullptr,
                             std::move(report),
                             hand_over.get_future(),
                             source.silent_frames,
                             source.delivered};
        // From here until the source joins the session, each early return must join this thread
        // itself; destroying a joinable std::thread ends the program.
        source.capture = std::thread(capture_thread, std::move(inputs));
        CaptureStart start;
        try {
            start = reported.get();
        } catch (const std::future_error&) {
            // The thread ended without a word.
            source.capture.join();
            session->stop();
            return std::unexpected(fmt::format("{} capture stopped", word));
        }
        if (start.error) {
            hand_over.set_value(nullptr);
            source.capture.join();
            const auto& e = *start.error;
            const std::string message =
                e.kind == platform::AudioOpenError::Kind::access_denied ? "access denied"
                : e.kind == platform::AudioOpenError::Kind::unsupported_format
                    ? "unsupported mix format"
                    : e.message;
            platform::diagnostic(kAudioPrefix,
                                 fmt::format("{} could not start: {}", word, message));
            // Stops the sources started in earlier rounds; the present one is not in the session
            // yet and was joined above.
            session->stop();
            // A refused microphone is answered with a fixed code, other failures with text in the
            // user's language.
            if (kind == AudioKind::mic && e.kind == platform::AudioOpenError::Kind::access_denied)
                return std::unexpected(std::string(kMicrophoneAccessCode));
            return std::unexpected(std::string(i18n::native_text(
                r.language, kind == AudioKind::mic ? kMicrophoneUnavailableText
                                                   : kSystemAudioUnavailableText)));
        }
        const std::string name = audio_pipe_name(r.pipe_folder, token, kind);
        // The FIFO must exist before the writer starts, because connect_fifo gives up on a missing
        // file instead of waiting for it.
        if (::mkfifo(name.c_str(), 0600) != 0) {
            const std::string error = platform::IoError::from_errno(errno).text();
            // The capture thread is waiting for its buffer, so it needs this null before the join,
            // which would otherwise never return.
            hand_over.set_value(nullptr);
            source.capture.join();
            session->stop();
            return std::unexpected(error);
        }
        source.pipe_name = name;
        source.buffer = std::make_shared<SourceBuffer>(start.rate, start_ticks);
        hand_over.set_value(source.buffer);
        source.writer =
            std::thread(writer_thread, WriterInputs{sidecar_for, source.buffer, session->shared_,
                                                    name, start.rate, kind, source.writer_done});
        session->pipes_.push_back({name, start.rate, kind});
        // From now on the session owns both threads and the pipe name, and stop takes care of
        // them.
        session->sources_.push_back(std::move(source));
    }

    // A server whose sink or source renders in blocks starts a new stream
    // only with its next block (a null sink's take up to 2 s), and what
    // played before that never reaches the stream: FFmpeg, whose picture
    // starts as it opens, starts once every source delivers, so that the
    // sound starts with the picture. A source that stays mute past the
    // limit is filled with silence instead.
    const auto deadline = std::chrono::steady_clock::now() + kFirstSoundLimit;
    const auto all_delivered = [&] {
        for (const auto& source : session->sources_)
            if (!source.delivered->load()) return false;
        return true;
    };
    // Running out of time is not an error: FFmpeg starts anyway.
    while (!all_delivered() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);

    RecordingArgsRequest request;
    // Only a pointer to the caller's options, so they must stay in place until the arguments are
    // built.
    request.options = &o;
    request.geometry = r.geometry;
    request.source = r.attempt.source;
    if (o.mode == "video") request.encoder = r.attempt.encoder;
    request.gpu_frames = r.attempt.gpu_frames;
    // Pipes are listed in the order they were opened, system sound before the microphone.
    request.pipes = session->pipes_;
    request.screen = r.screen;
    auto final_args = build_recording_ffmpeg_args(request);
    if (!final_args) {
        // The capture and writer threads already run, so a failure here or in the launch below has
        // to stop them first.
        session->stop();
        return std::unexpected(final_args.error());
    }
    // The writers have been retrying their open; they connect, and fix the epoch, once FFmpeg
    // opens the pipes for reading.
    auto child = ffmpeg_launch(std::move(*final_args), output_path, log_path, r.ffmpeg);
    if (!child) {
        session->stop();
        return std::unexpected(child.error());
    }
    (*child)->audio = std::move(session);
    return child;
}

std::expected<std::unique_ptr<FfmpegChild>, std::string> recording_launch_with_audio(
    const RecordingLaunchRequest& request, std::vector<std::string> args,
    const std::filesystem::path& output_path, const std::filesystem::path& log_path) {
    return AudioLauncher::launch(request, std::move(args), output_path, log_path);
}

}  // namespace quillex::encoding
