#include "app/studio/io.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace quillex::studio {
namespace {

constexpr std::size_t kTailLines = 24;

// Calls on(line) for every line of the descriptor until it ends.
template <class F>
void read_lines(int fd, F on) {
    std::string pending;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, std::size_t(n));
        std::size_t start = 0;
        for (std::size_t nl; (nl = pending.find_first_of("\r\n", start)) != std::string::npos;
             start = nl + 1)
            on(std::string_view(pending).substr(start, nl - start));
        pending.erase(0, start);
    }
    if (!pending.empty()) on(pending);
}

// Reads exactly `size` bytes; gives the count read before the end.
std::expected<std::size_t, std::string> read_exact(int fd, std::uint8_t* out, std::size_t size) {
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

std::string exit_text(const platform::ChildExit& exit) {
    if (exit.kind == platform::ChildExit::Kind::signaled)
        return fmt::format("exit code: 0x{:x}", 0x80000000u | unsigned(exit.code));
    if (exit.code < 0) return fmt::format("exit code: 0x{:x}", std::uint32_t(exit.code));
    return fmt::format("exit code: {}", exit.code);
}

std::optional<double> number_after(std::string_view text, std::string_view key) {
    const auto at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string rest(text.substr(at + key.size(), 32));
    char* end = nullptr;
    const double v = std::strtod(rest.c_str(), &end);
    if (end == rest.c_str() || !std::isfinite(v)) return std::nullopt;
    return v;
}

void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

void StderrTail::add(std::string_view line) {
    if (line.find_first_not_of(" \t") == std::string_view::npos) return;
    std::lock_guard lock(lock_);
    lines_.emplace_back(line);
    if (lines_.size() > kTailLines) lines_.pop_front();
}

std::string StderrTail::text() const {
    std::lock_guard lock(lock_);
    std::string out;
    for (const std::string& line : lines_) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

std::string studio_export_failed_error(std::string_view message, const StderrTail* tail) {
    const std::string lines = tail ? tail->text() : std::string();
    std::fprintf(stderr, "Studio export: %.*s\n%s\n", int(message.size()), message.data(),
                 lines.c_str());
    return "studio_export_failed";
}

std::vector<std::string> decoder_arguments(const FrameDecoderSettings& s, std::uint64_t start_us) {
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-nostats", "-loglevel", "info"};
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

std::optional<ShowinfoParser::Entry> ShowinfoParser::line(std::string_view text) {
    if (text.find("Parsed_showinfo") == std::string_view::npos) return std::nullopt;
    if (const auto at = text.find("config in time_base: "); at != std::string_view::npos) {
        const std::string rest(text.substr(at + 21, 48));
        unsigned long long num = 0, den = 0;
        if (std::sscanf(rest.c_str(), "%llu/%llu", &num, &den) == 2) {
            num_ = num;
            den_ = den;
        }
        return std::nullopt;
    }
    const auto n = number_after(text, " n:");
    if (!n || *n < 0) return std::nullopt;
    Entry entry;
    entry.n = static_cast<std::uint64_t>(*n);
    if (auto pts = number_after(text, " pts:"); pts && den_ != 0)
        entry.time = *pts * double(num_) / double(den_);
    return entry;
}

std::expected<std::unique_ptr<FrameDecoder>, std::string> FrameDecoder::start(
    const FrameDecoderSettings& settings, std::uint64_t start_us) {
    platform::SpawnOptions options;
    options.program = settings.ffmpeg;
    options.arguments = decoder_arguments(settings, start_us);
    options.stdin_mode = platform::StdioMode::null;
    options.stdout_mode = platform::StdioMode::pipe;
    options.stderr_mode = platform::StdioMode::pipe;
    auto child = platform::spawn(options);
    if (!child) return std::unexpected(child.error().text());
    std::unique_ptr<FrameDecoder> d(new FrameDecoder());
    d->child_.emplace(std::move(*child));
    d->log_ = std::make_shared<pdf::Channel<ShowinfoParser::Entry>>();
    d->frames_ = std::make_shared<pdf::Channel<Message>>(1);
    d->returns_ = std::make_shared<pdf::Channel<std::vector<std::uint8_t>>>();
    platform::UniqueFd err = std::move(d->child_->stderr_pipe());
    platform::UniqueFd out = std::move(d->child_->stdout_pipe());
    d->log_thread_ = std::thread([fd = std::move(err), log = d->log_, tail = d->tail_]() mutable {
        ShowinfoParser parser;
        read_lines(fd.get(), [&](std::string_view line) {
            tail->add(line);
            if (auto entry = parser.line(line)) log->send(*entry);
        });
        log->close();
    });
    if (!out) {
        d->close();
        return std::unexpected(studio_export_failed_error("no decoder output", d->tail_.get()));
    }
    const std::size_t frame_bytes = std::size_t(settings.width) * settings.height * 4;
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
            if (entry->n != count) {
                frames->send(fmt::format("frame {} was logged as frame {}", count, entry->n));
                break;
            }
            relative = entry->time ? *entry->time : (count == 0 ? 0 : relative + step);
            if (!frames->send(DecodedFrame{std::move(buffer), start + relative})) break;
        }
        frames->close();
    });
    return d;
}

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

void FrameDecoder::close() {
    if (child_) {
        child_->kill_group();
        (void)child_->wait();
    }
    if (frames_) frames_->close();
    if (log_) log_->close();
    if (frame_thread_.joinable()) frame_thread_.join();
    if (log_thread_.joinable()) log_thread_.join();
}

FrameDecoder::~FrameDecoder() { close(); }

int encoder_crf(std::uint8_t quality) {
    constexpr int kCrf[] = {17, 23, 31};
    return kCrf[std::min<std::uint8_t>(quality, 2)];
}

std::vector<std::string> encoder_arguments(const EncoderSettings& s) {
    const std::string fps = std::to_string(s.frame_rate);
    return {"-hide_banner",
            "-nostdin",
            "-nostats",
            "-loglevel",
            "error",
            "-y",
            "-f",
            "rawvideo",
            "-pix_fmt",
            "rgba",
            "-video_size",
            fmt::format("{}x{}", s.width, s.height),
            "-framerate",
            fps,
            "-i",
            "pipe:0",
            "-map",
            "0:v:0",
            "-vf",
            "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd",
            "-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            "-crf",
            std::to_string(encoder_crf(s.quality)),
            "-pix_fmt",
            "yuv420p",
            "-g",
            fps,
            "-colorspace",
            "bt709",
            "-color_primaries",
            "bt709",
            "-color_trc",
            "bt709",
            "-color_range",
            "tv",
            "-an",
            "-movflags",
            "+faststart",
            "-f",
            "mp4",
            s.output.string()};
}

std::expected<std::unique_ptr<StudioEncoder>, std::string> StudioEncoder::start(
    const EncoderSettings& settings) {
    if (settings.frame_rate < 1 || settings.frame_rate > 120)
        return std::unexpected(std::string("studio_export_failed"));
    ignore_sigpipe();
    platform::SpawnOptions options;
    options.program = settings.ffmpeg;
    options.arguments = encoder_arguments(settings);
    options.stdin_mode = platform::StdioMode::pipe;
    options.stdout_mode = platform::StdioMode::null;
    options.stderr_mode = platform::StdioMode::pipe;
    auto child = platform::spawn(options);
    if (!child) return std::unexpected(child.error().text());
    std::unique_ptr<StudioEncoder> e(new StudioEncoder());
    e->settings_ = settings;
    e->child_.emplace(std::move(*child));
    e->frames_ = std::make_shared<pdf::Channel<std::vector<std::uint8_t>>>(2);
    e->returns_ = std::make_shared<pdf::Channel<std::vector<std::uint8_t>>>();
    e->tail_thread_ = std::thread([fd = std::move(e->child_->stderr_pipe()), tail = e->tail_] {
        read_lines(fd.get(), [&](std::string_view line) { tail->add(line); });
    });
    e->writer_ = std::thread([fd = std::move(e->child_->stdin_pipe()), frames = e->frames_,
                              returns = e->returns_, error = e->writer_error_]() mutable {
        while (auto buffer = frames->receive()) {
            if (auto written = platform::write_all(fd.get(), *buffer); !written) {
                *error = written.error().text();
                break;
            }
            buffer->clear();
            returns->send(std::move(*buffer));
        }
        frames->close();
        returns->close();
        fd = platform::UniqueFd();
    });
    return e;
}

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

std::optional<std::string> StudioEncoder::close_input() {
    if (!input_closed_) {
        input_closed_ = true;
        frames_->close();
        if (writer_.joinable()) writer_.join();
    }
    return *writer_error_;
}

std::string StudioEncoder::fail(std::string message) {
    if (child_) child_->kill_group();
    if (auto error = close_input()) message += ": " + *error;
    if (tail_thread_.joinable()) tail_thread_.join();
    const std::string code = studio_export_failed_error(message, tail_.get());
    abort();
    return code;
}

std::expected<void, std::string> StudioEncoder::finish() {
    if (auto error = close_input())
        return std::unexpected(fail("writing frames failed: " + *error));
    if (!child_) return std::unexpected(fail("the encoder is gone"));
    auto exit = child_->wait();
    if (tail_thread_.joinable()) tail_thread_.join();
    if (!exit) return std::unexpected(fail("the encoder is gone"));
    std::error_code ec;
    const auto size = std::filesystem::file_size(settings_.output, ec);
    if (exit->success() && !ec && size > 0) {
        child_.reset();
        return {};
    }
    return std::unexpected(fail("the encoder exited with " + exit_text(*exit)));
}

void StudioEncoder::abort() {
    if (child_) {
        child_->kill_group();
        close_input();
        (void)child_->wait();
        child_.reset();
    } else {
        close_input();
    }
    if (tail_thread_.joinable()) tail_thread_.join();
    std::error_code ec;
    if (!settings_.output.empty()) std::filesystem::remove(settings_.output, ec);
}

StudioEncoder::~StudioEncoder() {
    if (child_ || writer_.joinable() || tail_thread_.joinable()) abort();
}

}  // namespace quillex::studio
