/*
 * Runs the two FFmpeg processes of an export. The decoder writes raw RGBA frames to one pipe and
 * showinfo lines to another; a frame thread joins the two by frame number and passes timed frames
 * to next(). On the encoder side each frame is checked, queued for a writer thread that fills
 * FFmpeg's input, and its buffer comes back for reuse. The threads wait on pipes and channels, so
 * a teardown kills the child and closes the channels before it joins. Failures after the start are
 * logged with the tail of FFmpeg's log and returned as one fixed code.
 */
#include "app/studio/io.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <type_traits>

#include "app/encoding/capture_plan.hpp"
#include "shared/text/text.hpp"

namespace quillex::studio {
namespace {

// Reads exactly `size` bytes; gives the count read before the end.
std::expected<std::size_t, std::string> read_exact(int fd, std::uint8_t* out, std::size_t size) {
    // A pipe often gives less than asked, so the reads repeat until the buffer is full. For the
    // frame thread 0 is an end between two frames, and a smaller count than `size` an end inside
    // one.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) break;
        if (n < 0) return std::unexpected(platform::IoError::from_errno(errno).text());
        if (n == 0) break;
        done += std::size_t(n);
    }
    return done;
}

// A frame crosses a pipe in fewer, larger steps (FFmpeg and the reader
// wake each other less) when the pipe holds more than its 64 KiB; the
// system's limit for users (1 MiB by default) is what it asks for.
void widen_pipe(int fd) {
    // Worked out once per process and kept between 64 KiB and 8 MiB; an unreadable limit file
    // leaves 1 MiB. The resize below may be refused, which leaves the pipe as it was and costs
    // only speed.
    static const int size = [] {
        int limit = 1 << 20;
        if (std::FILE* f = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
            if (std::fscanf(f, "%d", &limit) != 1) limit = 1 << 20;
            std::fclose(f);
        }
        return std::clamp(limit, 1 << 16, 1 << 23);
    }();
    (void)::fcntl(fd, F_SETPIPE_SZ, size);
}

std::string exit_text(const platform::ChildExit& exit) {
    // A signaled child's code gets the top bit, so 9 reads 0x80000009; a negative code is shown as
    // its 32-bit pattern, so -1 reads 0xffffffff.
    if (exit.kind == platform::ChildExit::Kind::signaled)
        return fmt::format("exit code: 0x{:x}", 0x80000000u | unsigned(exit.code));
    if (exit.code < 0) return fmt::format("exit code: 0x{:x}", std::uint32_t(exit.code));
    return fmt::format("exit code: {}", exit.code);
}

// The text after the white space at the front of `text`.
std::string_view skip_space(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at;
        if (!text::is_white_space(text::next_code_point(text, next))) break;
        at = next;
    }
    return text.substr(at);
}

// The run of non-white-space characters at the front of `text`.
std::string_view word(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at;
        if (text::is_white_space(text::next_code_point(text, next))) break;
        at = next;
    }
    return text.substr(0, at);
}

// A whole decimal integer with an optional sign; a minus only for a signed
// type.
template <class Int>
std::optional<Int> parse_decimal(std::string_view text) {
    // For an unsigned type a minus stays in the text and fails the digit test below, so "-1" is
    // refused rather than wrapped.
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || (negative && std::is_signed_v<Int>)))
        text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    // Parsed as the magnitude so that the most negative value still fits.
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if constexpr (std::is_signed_v<Int>) {
        // A negative number may be one larger in magnitude: for 64 bits 9223372036854775808
        // instead of 9223372036854775807. That magnitude does not fit a positive Int that could be
        // negated, so min() is given directly.
        const std::uint64_t limit = std::uint64_t(std::numeric_limits<Int>::max()) + negative;
        if (magnitude > limit) return std::nullopt;
        if (negative) return magnitude == limit ? std::numeric_limits<Int>::min() : -Int(magnitude);
        return Int(magnitude);
    } else {
        return Int(magnitude);
    }
}

// The word after `key`, past the white space that follows it.
std::optional<std::string_view> word_after(std::string_view text, std::string_view key) {
    // Takes the first match, so the callers put a space in front of `key` to keep it from matching
    // the end of a longer name. The result points into `text`.
    const auto at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    return word(skip_space(text.substr(at + key.size())));
}

}  // namespace

std::string studio_export_failed_error(std::string_view message, const StderrTail* tail) {
    const std::string lines = tail ? tail->text() : std::string();
    std::fprintf(stderr, "Studio export: %.*s\n%s\n", int(message.size()), message.data(),
                 lines.c_str());
    return "studio_export_failed";
}

// FFmpeg applies options to the next file named, so the seek must stand before -i. showinfo logs
// at level info, so a quieter log would lose the times. Passthrough neither drops nor repeats
// frames, which keeps one log entry per raw frame.
std::vector<std::string> decoder_arguments(const FrameDecoderSettings& s, std::uint64_t start_us) {
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-nostats", "-loglevel", "info"};
    // With -noaccurate_seek the frames between the seek point and the asked position are kept, so
    // the first one may be earlier than start_us. The logged times count from the asked position;
    // FrameDecoder::start adds it back.
    if (start_us > 0) {
        args.insert(args.end(), {"-noaccurate_seek", "-ss", std::to_string(start_us) + "us"});
    }
    args.insert(args.end(),
                {"-i", s.source.string(), "-map", "0:v:0", "-an", "-sn", "-dn", "-vf",
                 fmt::format("{},scale={}:{}:flags=bicubic+accurate_rnd+full_chroma_int",
                             s.exact_log ? "showinfo=checksum=0" : "showinfo", s.width, s.height),
                 "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
    return args;
}

bool showinfo_takes_checksum(const std::filesystem::path& ffmpeg) {
    static std::mutex mutex;
    static auto* answers = new std::map<std::string, bool>();  // never destroyed
    // Held while FFmpeg runs, so callers that ask at the same time wait for one answer instead of
    // each starting a process.
    std::lock_guard lock(mutex);
    if (auto it = answers->find(ffmpeg.string()); it != answers->end()) return it->second;
    auto run = encoding::run_ffmpeg_captured(
        {.program = ffmpeg, .arguments = {"-hide_banner", "-nostdin", "-h", "filter=showinfo"}},
        std::chrono::seconds(10));
    const bool takes = run && run->out.find("checksum") != std::string::npos;
    answers->emplace(ffmpeg.string(), takes);
    return takes;
}

// Remembers the time base for the lines that follow, so one parser must see the log of one stream
// in order. A line gives an entry only with the tag, a whole frame number and a pts field.
std::optional<ShowinfoParser::Entry> ShowinfoParser::line(std::string_view text) {
    constexpr std::string_view kTag = "Parsed_showinfo";
    const auto tag = text.find(kTag);
    if (tag == std::string_view::npos) return std::nullopt;
    text.remove_prefix(tag + kTag.size());
    constexpr std::string_view kTimeBase = "config in time_base:";
    if (const auto at = text.find(kTimeBase); at != std::string_view::npos) {
        std::string_view base = text.substr(at + kTimeBase.size());
        base = text::trim_white_space(base.substr(0, base.find(',')));
        if (const auto slash = base.find('/'); slash != std::string_view::npos) {
            const auto num = parse_decimal<std::int64_t>(base.substr(0, slash));
            const auto den = parse_decimal<std::int64_t>(base.substr(slash + 1));
            // Parts below 1 are refused, which keeps the division below away from zero; a base
            // read earlier stays in force.
            if (num && den && *num >= 1 && *den >= 1) time_base_.emplace(*num, *den);
        }
        return std::nullopt;
    }
    const auto n_word = word_after(text, " n:");
    const auto n = n_word ? parse_decimal<std::uint64_t>(*n_word) : std::nullopt;
    if (!n) return std::nullopt;
    const auto pts_word = word_after(text, " pts:");
    if (!pts_word) return std::nullopt;
    Entry entry;
    entry.n = *n;
    // A pts that is no number, such as NOPTS, still gives an entry, because the frame thread needs
    // one per frame. With base 1/15360 a pts of 1536 is 1 * 1536 / 15360 = 0.1 seconds.
    if (const auto pts = parse_decimal<std::int64_t>(*pts_word); pts && time_base_)
        entry.time = double(time_base_->first) * double(*pts) / double(time_base_->second);
    return entry;
}

// Starts FFmpeg, then the frame thread, which owns the read end of the pipe. The thread takes one
// log entry after the bytes of each whole frame, so the two are paired by order and checked by
// number. It holds the channels by shared pointer and never touches the FrameDecoder itself.
std::expected<std::unique_ptr<FrameDecoder>, std::string> FrameDecoder::start(
    const FrameDecoderSettings& settings, std::uint64_t start_us) {
    auto log = std::make_shared<pdf::Channel<ShowinfoParser::Entry>>();
    auto child = encoding::FfmpegProcess::start(
        {.program = settings.ffmpeg,
         .arguments = decoder_arguments(settings, start_us),
         .stdout_mode = platform::StdioMode::pipe,
         .stderr_mode = platform::StdioMode::pipe,
         .read_stderr = true,
         // Handed over one at a time: the log runs at most a frame ahead.
         .on_stderr_line =
             [log, parser = ShowinfoParser(), reader_gone = false](std::string_view line) mutable {
                 // After a refused hand-over the lines are still read but their entries dropped,
                 // so FFmpeg does not block on a full log pipe.
                 if (auto entry = parser.line(line); entry && !reader_gone)
                     reader_gone = !log->hand_over(*entry);
             },
         .on_stderr_end = [log] { log->close(); }});
    if (!child) return std::unexpected(child.error().text());
    std::unique_ptr<FrameDecoder> d(new FrameDecoder());
    d->tail_ = child->tail();
    d->child_.emplace(std::move(*child));
    d->log_ = std::move(log);
    d->frames_ = std::make_shared<pdf::Channel<Message>>(1);
    d->returns_ = std::make_shared<pdf::Channel<std::vector<std::uint8_t>>>();
    platform::UniqueFd out = std::move(d->child_->child().stdout_pipe());
    if (!out) {
        d->close();
        return std::unexpected(studio_export_failed_error("no decoder output", d->tail_.get()));
    }
    widen_pipe(out.get());
    const std::size_t frame_bytes = std::size_t(settings.width) * settings.height * 4;
    // The clamp keeps a rate of 0 from dividing by zero: it counts as 1 and gives a step of one
    // second.
    const double step = 1.0 / std::clamp(settings.frame_rate, 1.0, 1000.0);
    const double start = start_us / 1'000'000.0;
    d->frame_thread_ = std::thread([fd = std::move(out), frames = d->frames_, returns = d->returns_,
                                    log = d->log_, frame_bytes, step, start]() mutable {
        double relative = 0;
        for (std::uint64_t count = 0;; ++count) {
            std::vector<std::uint8_t> buffer =
                returns->try_receive().value_or(std::vector<std::uint8_t>{});
            buffer.resize(frame_bytes);
            auto got = read_exact(fd.get(), buffer.data(), frame_bytes);
            if (!got) {
                frames->send(got.error());
                break;
            }
            // An end on a frame boundary is not judged here; next() looks at the child's exit once
            // the channel has ended.
            if (*got == 0) break;
            if (*got < frame_bytes) {
                frames->send(std::string("the decoder stopped inside a frame"));
                break;
            }
            auto entry = log->receive();
            if (!entry) {
                frames->send(fmt::format("frame {} has no timestamp", count));
                break;
            }
            // Both count from 0. After a gap the later frames would get the times of others, so
            // the stream ends here.
            if (entry->n != count) {
                frames->send(fmt::format("frame {} was logged as frame {}", count, entry->n));
                break;
            }
            // A missing time continues from the frame before: at 10 frames per second a frame
            // after 0.25 gets 0.35. A first frame without a time gets 0.
            relative = entry->time ? *entry->time : (count == 0 ? 0 : relative + step);
            if (!frames->send(DecodedFrame{std::move(buffer), start + relative})) break;
        }
        frames->close();
        // The log's hand-over must not wait for a reader that has ended.
        log->close();
    });
    return d;
}

// Waits for the frame thread. When its channel has ended, the child's exit decides between the
// clean end and a failure, so a decoder that stops early with an error is not taken for a short
// video.
std::expected<std::optional<DecodedFrame>, std::string> FrameDecoder::next() {
    auto message = frames_->receive();
    if (message) {
        if (auto* frame = std::get_if<DecodedFrame>(&*message)) return std::move(*frame);
        return std::unexpected(studio_export_failed_error(
            "decoding failed: " + std::get<std::string>(*message), tail_.get()));
    }
    auto exit = child_->wait();
    if (!exit || !exit->success())
        return std::unexpected(studio_export_failed_error(
            "the decoder exited with " + (exit ? exit_text(*exit) : exit.error().text()),
            tail_.get()));
    return std::optional<DecodedFrame>{};
}

void FrameDecoder::give_back(std::vector<std::uint8_t> buffer) {
    returns_->send(std::move(buffer));
}

// The order matters. Killing the child ends a read that waits for frame bytes, closing the
// channels ends a wait in send() or receive(), and only then can the join return. The log reader
// is finished last, when the closed log can no longer hold up its hand-over.
void FrameDecoder::close() {
    if (child_) {
        child_->kill();
        (void)child_->wait();
    }
    if (frames_) frames_->close();
    if (log_) log_->close();
    if (frame_thread_.joinable()) frame_thread_.join();
    if (child_) child_->finish_stderr();
}

FrameDecoder::~FrameDecoder() { close(); }

namespace {

// The encoder's section of the command line: the recording's arguments for
// the kind, less what the studio sets itself or does not want (key frames,
// tuning, fragmented output).
std::vector<std::string> video_section(const EncoderSettings& s) {
    using encoding::EncoderChoice;
    using encoding::VideoEncoder;
    EncoderChoice kind = s.encoder.value_or(EncoderChoice{VideoEncoder::libx264, false});
    if (!s.encoder ||
        encoding::is_hevc_encoder(kind.encoder) != (s.codec == encoding::VideoCodec::hevc))
        kind = {VideoEncoder::libx264, false};
    encoding::VideoSettings video;
    // A number past the last quality is the last one.
    video.quality = std::min(s.quality, encoding::VideoQuality::small);
    const std::vector<std::string> all = encoding::encoder_args(video, kind, false);
    std::vector<std::string> kept;
    // The list is read as pairs of a name and its value, so a dropped name takes its value along.
    for (std::size_t i = 0; i + 1 < all.size(); i += 2) {
        const std::string& name = all[i];
        if (name == "-g" || name == "-tune" || name == "-movflags" || name == "-frag_duration")
            continue;
        kept.insert(kept.end(), {name, all[i + 1]});
    }
    return kept;
}

}  // namespace

// FFmpeg numbers its inputs in the order of -i: with sound the file is input 0 and the pipe input
// 1, without it the pipe is input 0. The video map depends on this order.
std::vector<std::string> encoder_arguments(const EncoderSettings& s) {
    const std::string fps = std::to_string(s.frame_rate);
    const bool audio = s.audio_input.has_value();
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-nostats",
                                     "-loglevel",    "error",    "-y"};
    // The sound file comes first and gives nothing but its sound.
    if (audio) args.insert(args.end(), {"-vn", "-sn", "-dn", "-i", s.audio_input->string()});
    args.insert(args.end(),
                {"-f", "rawvideo", "-pix_fmt", "rgba", "-video_size",
                 fmt::format("{}x{}", s.width, s.height), "-framerate", fps, "-i", "pipe:0"});
    if (audio) args.insert(args.end(), {"-filter_complex", s.audio_graph});
    // The filter converts RGB to limited-range BT.709, and the -color options further down label
    // the stream the same way. Both must change together, or players show wrong colours.
    args.insert(args.end(),
                {"-map", audio ? "1:v:0" : "0:v:0", "-vf",
                 "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd"});
    const std::vector<std::string> video = video_section(s);
    args.insert(args.end(), video.begin(), video.end());
    args.insert(args.end(), {"-g", fps, "-colorspace", "bt709", "-color_primaries", "bt709",
                             "-color_trc", "bt709", "-color_range", "tv"});
    if (audio)
        args.insert(args.end(), {"-map", "[audio]", "-c:a", "aac"});
    else
        args.emplace_back("-an");
    args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4", s.output.string()});
    return args;
}

std::optional<encoding::EncoderChoice> choose_studio_encoder(
    const encoding::FfmpegCapabilities& capabilities, encoding::VideoCodec codec,
    bool allow_hardware, std::uint32_t width, std::uint32_t height) {
    if (allow_hardware) return encoding::encoder_for_size(capabilities, codec, width, height);
    if (codec != encoding::VideoCodec::hevc)
        return encoding::EncoderChoice{encoding::VideoEncoder::libx264, false};
    return capabilities.hevc_software_encoder;
}

std::expected<std::unique_ptr<StudioEncoder>, std::string> StudioEncoder::start(
    const EncoderSettings& settings) {
    // The 4:2:0 formats that the video is encoded in halve both sides for colour, so width and
    // height must be even. The lower bound on the rate also protects the division in send_frame.
    const bool even = settings.width != 0 && settings.height != 0 && settings.width % 2 == 0 &&
                      settings.height % 2 == 0;
    if (!even || settings.frame_rate < 1 || settings.frame_rate > 120)
        return std::unexpected(std::string("studio_export_failed"));
    auto child = encoding::FfmpegProcess::start({.program = settings.ffmpeg,
                                                 .arguments = encoder_arguments(settings),
                                                 .stdin_mode = platform::StdioMode::pipe,
                                                 .stderr_mode = platform::StdioMode::pipe,
                                                 .read_stderr = true});
    if (!child) return std::unexpected(child.error().text());
    std::unique_ptr<StudioEncoder> e(new StudioEncoder());
    e->settings_ = settings;
    e->tail_ = child->tail();
    e->child_.emplace(std::move(*child));
    e->frames_ = std::make_shared<pdf::Channel<std::vector<std::uint8_t>>>(2);
    e->returns_ = std::make_shared<pdf::Channel<std::vector<std::uint8_t>>>();
    if (e->child_->child().stdin_pipe()) widen_pipe(e->child_->child().stdin_pipe().get());
    // The thread owns FFmpeg's standard input, so the pipe closes when the thread lets go of it.
    // It sets the error before it ends and close_input() reads it after the join, so no lock is
    // needed.
    e->writer_ = std::thread([fd = std::move(e->child_->child().stdin_pipe()), frames = e->frames_,
                              returns = e->returns_, error = e->writer_error_]() mutable {
        while (auto buffer = frames->receive()) {
            if (auto written = platform::write_all(fd.get(), *buffer); !written) {
                *error = written.error().text();
                break;
            }
            buffer->clear();
            returns->send(std::move(*buffer));
        }
        // FFmpeg sees the end of its input before the producer learns that
        // no buffer comes back.
        frames->close();
        fd = platform::UniqueFd();
        returns->close();
    });
    return e;
}

// Keeps three output-sized buffers in circulation. A swapped frame brings its own pixels into the
// round and counts as one, so two are made here with swaps and three with copies. After that the
// call waits for the writer, which slows the producer to FFmpeg's speed. Nothing is given once the
// writer has ended.
std::optional<std::vector<std::uint8_t>> StudioEncoder::spare_buffer(bool swap) {
    if (auto returned = returns_->try_receive()) return returned;
    const bool must_wait = swap ? buffers_created_ + 1 >= 3 : buffers_created_ >= 3;
    if (must_wait) return returns_->receive();
    ++buffers_created_;
    return std::vector<std::uint8_t>{};
}

std::expected<void, std::string> StudioEncoder::send_frame(image::Image& frame, double time) {
    const std::size_t row = std::size_t(settings_.width) * 4;
    const std::size_t bytes = row * settings_.height;
    // Raw video carries no times, so the frames must come at the exact rate: at 30 per second the
    // fourth frame (frames_sent_ is 3) is due at 0.1, within a microsecond.
    const bool time_ok = std::abs(time - double(frames_sent_) / settings_.frame_rate) <= 0.000001;
    const bool size_ok = frame.width == settings_.width && frame.height == settings_.height;
    const bool swap = frame.stride == row && frame.pixels.size() == bytes;
    if (!time_ok || !size_ok ||
        (!swap &&
         (frame.stride < row ||
          (frame.height > 0 && frame.pixels.size() < row + frame.stride * (frame.height - 1)))))
        return std::unexpected(fail("a frame does not match the output"));
    auto buffer = spare_buffer(swap);
    if (!buffer) return std::unexpected(fail("the encoder stopped"));
    if (swap) {
        // The frame's pixels go to the writer; the spare becomes the frame's.
        std::vector<std::uint8_t> out = std::move(frame.pixels);
        // The caller gets a used or new buffer without its picture, so it must draw every pixel
        // again. The resize lets the next call swap as well.
        frame.pixels = std::move(*buffer);
        frame.pixels.resize(bytes);
        *buffer = std::move(out);
    } else {
        buffer->clear();
        for (std::uint32_t y = 0; y < frame.height; ++y)
            buffer->insert(buffer->end(), frame.pixels.begin() + std::ptrdiff_t(y * frame.stride),
                           frame.pixels.begin() + std::ptrdiff_t(y * frame.stride + row));
    }
    if (input_closed_ || !frames_->send(std::move(*buffer)))
        return std::unexpected(fail("the encoder stopped"));
    ++frames_sent_;
    return {};
}

// The first call ends the queue and joins the writer; later calls only give the stored error
// again. finish() relies on the writer still getting the frames queued before the close.
std::optional<std::string> StudioEncoder::close_input() {
    if (!input_closed_) {
        input_closed_ = true;
        frames_->close();
        if (writer_.joinable()) writer_.join();
    }
    return *writer_error_;
}

// Killing the child first ends a write that is stuck on a full pipe, so the join in close_input()
// can return. The log is finished before its tail is read, so that FFmpeg's last lines are in it.
std::string StudioEncoder::fail(std::string message) {
    if (child_) child_->kill();
    if (auto error = close_input()) message += ": " + *error;
    if (child_) child_->finish_stderr();
    const std::string code = studio_export_failed_error(message, tail_.get());
    abort();
    return code;
}

std::expected<void, std::string> StudioEncoder::finish() {
    // Taken here, so that the failure names the writer's error once.
    if (auto error = close_input()) {
        // fail() asks close_input() for the error again; without the reset it would be added
        // twice.
        writer_error_->reset();
        return std::unexpected(fail("writing frames failed: " + *error));
    }
    if (!child_) return std::unexpected(fail("the encoder is gone"));
    auto exit = child_->wait();
    child_->finish_stderr();
    if (!exit) return std::unexpected(fail("the encoder is gone"));
    std::error_code ec;
    // On an error file_size gives the largest value, so `size > 0` alone would accept a missing
    // file; `ec` is tested too.
    const auto size = std::filesystem::file_size(settings_.output, ec);
    // FFmpeg may end with success after a write failed (its trailer on a
    // full disk): a video cut short is no success.
    if (exit->success() && !ec && size > 0 && failure_reason().empty()) {
        // With the child gone and the writer joined, the destructor does not call abort(), which
        // would delete the finished video.
        child_.reset();
        return {};
    }
    return std::unexpected(fail("the encoder exited with " + exit_text(*exit)));
}

std::string StudioEncoder::failure_reason() const {
    return tail_ ? encoding::system_reason_in_log(tail_->text()) : std::string();
}

// The child is killed and waited for before the file is removed, so it can no longer write to it.
// The removal does not depend on a child being left: a call after a successful finish() deletes
// the video too.
void StudioEncoder::abort() {
    if (child_) {
        child_->kill();
        close_input();
        (void)child_->wait();
        child_.reset();
    } else {
        close_input();
    }
    std::error_code ec;
    if (!settings_.output.empty()) std::filesystem::remove(settings_.output, ec);
}

StudioEncoder::~StudioEncoder() {
    if (child_ || writer_.joinable()) abort();
}

}  // namespace quillex::studio
