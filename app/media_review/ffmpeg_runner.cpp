#include "app/media_review/ffmpeg_runner.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/encoding/wav_file.hpp"
#include "quillex/platform/files.hpp"
#include "shared/text/text.hpp"

namespace quillex::media_review {
namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trim(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<double> parse_number(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> size_part(std::string_view digits) {
    if (digits.empty() || digits.front() == '0') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<DisplaySize> frame_size_of(std::string_view line) {
    const std::size_t at = line.find("Video:");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + 6);
    auto separator = [](char c) {
        return c == ' ' || c == '\t' || c == ',' || c == '[' || c == ']' || c == '\r';
    };
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && separator(rest[i])) ++i;
        std::size_t j = i;
        while (j < rest.size() && !separator(rest[j])) ++j;
        const std::string_view token = rest.substr(i, j - i);
        i = j;
        const std::size_t x = token.find('x');
        if (x == std::string_view::npos) continue;
        const std::string_view left = token.substr(0, x), right = token.substr(x + 1);
        auto digits = [](std::string_view s) {
            return s.find_first_not_of("0123456789") == std::string_view::npos;
        };
        if (!digits(left) || !digits(right)) continue;
        auto w = size_part(left), h = size_part(right);
        if (w && h) return DisplaySize{*w, *h};
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> parse_ffmpeg_duration(std::string_view line) {
    const std::size_t at = line.find("Duration:");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + 9);
    rest = trim(rest.substr(0, rest.find(',')));
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        const std::size_t colon = rest.find(':');
        if ((i < 2) != (colon != std::string_view::npos)) return std::nullopt;
        auto value = parse_number(rest.substr(0, colon));
        if (!value) return std::nullopt;
        parts[i] = *value;
        if (colon != std::string_view::npos) rest.remove_prefix(colon + 1);
    }
    const double total = parts[0] * 3600 + parts[1] * 60 + parts[2];
    if (!std::isfinite(total) || !(total > 0)) return std::nullopt;
    return total;
}

std::expected<FfmpegOutput, encoding::FfmpegError> run_review_ffmpeg(
    const encoding::FfmpegCommand& command, std::chrono::milliseconds limit) {
    auto run = encoding::run_ffmpeg_captured(command, limit);
    if (!run) return std::unexpected(std::move(run.error()));
    FfmpegOutput output;
    // A child ended by a signal has no exit code; it is reported as a
    // failing status so that no caller takes it for success.
    output.status = run->exit.kind == platform::ChildExit::Kind::exited
                        ? static_cast<std::uint32_t>(run->exit.code)
                        : 128u + static_cast<std::uint32_t>(run->exit.code);
    // Both outputs are collected; a stream the caller did not pipe yields
    // nothing, as it would had it gone elsewhere.
    if (command.stdout_mode == platform::StdioMode::pipe) output.stdout_bytes = std::move(run->out);
    if (command.stderr_mode == platform::StdioMode::pipe) output.stderr_bytes = std::move(run->err);
    return output;
}

std::string review_ffmpeg_error_text(const encoding::FfmpegError& error) {
    if (error.kind == encoding::FfmpegFailure::timed_out) return std::string(kFfmpegTimedOut);
    return error.cause.message;
}

std::expected<MediaProbe, std::string> parse_probe_output(std::string_view stderr_text,
                                                          MediaKind kind, DisplaySize display) {
    const std::string text = text::to_valid_utf8(stderr_text);
    const std::vector<std::string_view> lines = lines_of(text);
    MediaProbe probe;
    bool found = false;
    for (std::string_view line : lines)
        if (auto duration = parse_ffmpeg_duration(line)) {
            probe.duration = *duration;
            found = true;
            break;
        }
    if (!found) return std::unexpected(std::string(kNoDuration));
    if (kind != MediaKind::video) return probe;
    if (display.width != 0 && display.height != 0) {
        probe.width = display.width;
        probe.height = display.height;
        return probe;
    }
    for (std::string_view line : lines)
        if (auto size = frame_size_of(line)) {
            probe.width = size->width;
            probe.height = size->height;
            break;
        }
    return probe;
}

std::optional<MediaProbe> probe_wav_header(const std::filesystem::path& path, MediaKind kind) {
    const std::string extension = path.extension().string();
    if (kind != MediaKind::audio || extension.size() != 4 ||
        text::lower_ascii(std::string_view(extension).substr(1)) != "wav")
        return std::nullopt;
    // The reader opens by name; what is no regular file is left to FFmpeg's
    // own refusal, which does not wait on it.
    if (!platform::open_regular_file(path)) return std::nullopt;
    auto wav = encoding::WavReader::open(path);
    if (!wav) return std::nullopt;
    const double duration =
        static_cast<double>(wav->frames()) / static_cast<double>(std::max(wav->rate(), 1u));
    if (!std::isfinite(duration) || !(duration > 0)) return std::nullopt;
    return MediaProbe{duration, 0, 0};
}

std::expected<MediaProbe, std::string> probe_media(const std::filesystem::path& path,
                                                   MediaKind kind) {
    if (auto wav = probe_wav_header(path, kind)) return *wav;
    auto ffmpeg = encoding::find_ffmpeg();
    if (!ffmpeg) return std::unexpected(std::string(kCannotInspect));
    return probe_media_with(*ffmpeg, path, kind);
}

std::expected<MediaProbe, std::string> probe_media_with(const std::filesystem::path& ffmpeg,
                                                        const std::filesystem::path& path,
                                                        MediaKind kind) {
    // "file:" keeps a name that begins with "-" or looks like a protocol a
    // path. What is no regular file (a FIFO would hold FFmpeg until the
    // limit) has no duration either.
    auto run =
        run_review_ffmpeg({.program = ffmpeg,
                           .arguments = {"-hide_banner", "-nostdin", "-i", "file:" + path.string()},
                           .inputs = {path},
                           .stderr_mode = platform::StdioMode::pipe});
    if (!run && run.error().kind == encoding::FfmpegFailure::input_not_regular)
        return std::unexpected(std::string(kNoDuration));
    if (!run) return std::unexpected(review_ffmpeg_error_text(run.error()));
    const DisplaySize display = kind == MediaKind::video ? mp4_display_size(path) : DisplaySize{};
    return parse_probe_output(run->stderr_bytes, kind, display);
}

}  // namespace quillex::media_review
