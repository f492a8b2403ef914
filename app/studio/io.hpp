// FFmpeg children of a studio export: the frame decoder, whose raw RGBA
// frames arrive over a pipe with their times from the showinfo log, and the
// encoder, fed raw frames through a writer thread.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "app/encoding/ffmpeg_job.hpp"
#include "app/encoding/ffmpeg_probe.hpp"
#include "quillex/platform/process.hpp"
#include "shared/image/image.hpp"
#include "shared/pdf/channel.hpp"

namespace quillex::studio {

struct FrameDecoderSettings {
    std::filesystem::path ffmpeg;
    std::filesystem::path source;
    double frame_rate = 30;
    std::uint32_t width = 0, height = 0;
    bool exact_log = false;  // showinfo takes checksum=0
};

std::vector<std::string> decoder_arguments(const FrameDecoderSettings& settings,
                                           std::uint64_t start_us);
// Whether this FFmpeg's showinfo filter takes the checksum option, asked
// once per program path for the life of the process (a run that fails is
// a no, and is kept too).
bool showinfo_takes_checksum(const std::filesystem::path& ffmpeg);

// The showinfo lines of FFmpeg's log: the time base and, per frame, its
// number and time.
class ShowinfoParser {
  public:
    struct Entry {
        std::uint64_t n = 0;
        std::optional<double> time;
    };
    // An entry when the line is a frame line.
    std::optional<Entry> line(std::string_view text);

  private:
    // Both at least 1 once a time-base line was read.
    std::optional<std::pair<std::int64_t, std::int64_t>> time_base_;
};

// FFmpeg's log lines and the last 24 of them, as the FFmpeg layer reads them.
using encoding::read_log_lines;
using encoding::StderrTail;

// "Studio export: " + message, then the tail; gives "studio_export_failed".
std::string studio_export_failed_error(std::string_view message, const StderrTail* tail);

struct DecodedFrame {
    std::vector<std::uint8_t> pixels;
    double time = 0;
};

class FrameDecoder {
  public:
    static std::expected<std::unique_ptr<FrameDecoder>, std::string> start(
        const FrameDecoderSettings& settings, std::uint64_t start_us);
    ~FrameDecoder();

    // The next frame, nothing at the clean end of the stream, or
    // "studio_export_failed" (logged).
    std::expected<std::optional<DecodedFrame>, std::string> next();
    // Hands a used buffer back for reuse.
    void give_back(std::vector<std::uint8_t> buffer);
    void close();

  private:
    FrameDecoder() = default;
    using Message = std::variant<DecodedFrame, std::string>;
    std::optional<encoding::FfmpegProcess> child_;
    std::shared_ptr<StderrTail> tail_;
    std::shared_ptr<pdf::Channel<ShowinfoParser::Entry>> log_;
    std::shared_ptr<pdf::Channel<Message>> frames_;
    std::shared_ptr<pdf::Channel<std::vector<std::uint8_t>>> returns_;
    std::thread frame_thread_;
};

struct EncoderSettings {
    std::filesystem::path ffmpeg;
    std::filesystem::path output;
    std::uint32_t width = 0, height = 0;
    std::uint32_t frame_rate = 30;
    encoding::VideoQuality quality = encoding::VideoQuality::balanced;
    encoding::VideoCodec codec = encoding::VideoCodec::h264;  // the codec asked for
    // The encoder chosen for the codec; none when the machine has no HEVC
    // encoder. One of the other codec, or none, encodes with libx264.
    std::optional<encoding::EncoderChoice> encoder =
        encoding::EncoderChoice{encoding::VideoEncoder::libx264, false};
    // Sound taken from a file (the recording itself) through a filter graph
    // that ends in [audio]; none: the video alone.
    std::optional<std::filesystem::path> audio_input;
    std::string audio_graph;
};

std::vector<std::string> encoder_arguments(const EncoderSettings& settings);

// The encoder of an attempt for the codec and the output size: with
// hardware allowed the probe's choice for the codec (libx264, or the HEVC
// software choice, when the size does not suit a hardware one); without,
// libx264 or the probe's HEVC software choice.
std::optional<encoding::EncoderChoice> choose_studio_encoder(
    const encoding::FfmpegCapabilities& capabilities, encoding::VideoCodec codec,
    bool allow_hardware, std::uint32_t width, std::uint32_t height);

class StudioEncoder {
  public:
    static std::expected<std::unique_ptr<StudioEncoder>, std::string> start(
        const EncoderSettings& settings);
    ~StudioEncoder();

    // The frame must be of the output size and the next frame time; its
    // buffer may be swapped for a reusable one.
    std::expected<void, std::string> send_frame(image::Image& frame, double time);
    std::expected<void, std::string> finish();
    // Kills FFmpeg, joins the writer and deletes the partial output.
    void abort();
    // After a failure: the system's reason that FFmpeg's log names (a full
    // disk), or empty.
    std::string failure_reason() const;

  private:
    StudioEncoder() = default;
    std::optional<std::string> close_input();
    std::string fail(std::string message);
    std::optional<std::vector<std::uint8_t>> spare_buffer(bool swap);

    EncoderSettings settings_;
    std::optional<encoding::FfmpegProcess> child_;
    std::shared_ptr<StderrTail> tail_;
    std::shared_ptr<pdf::Channel<std::vector<std::uint8_t>>> frames_;
    std::shared_ptr<pdf::Channel<std::vector<std::uint8_t>>> returns_;
    std::shared_ptr<std::optional<std::string>> writer_error_ =
        std::make_shared<std::optional<std::string>>();
    std::thread writer_;
    std::uint64_t frames_sent_ = 0;
    std::uint64_t buffers_created_ = 0;
    bool input_closed_ = false;
};

}  // namespace quillex::studio
