/*
 * Decides whether a capture may start, which desktop pixels it covers and what a failed FFmpeg
 * start means. recording_first_data_check polls the child until it exits, reports progress or runs
 * out of time; a failure comes back as a StartFailure with its message and, for an exit, the log
 * tail from read_file_tail. The classifiers then turn that tail into error lines and search them
 * for phrases. Audio is looked at first, because an audio match overrules the capture and encoder
 * phrases.
 */
#include "app/encoding/start_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>

#include "app/encoding/ffmpeg_probe.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/text/text.hpp"

namespace quillex::encoding {
namespace {

constexpr i18n::TextId kInvalidAreaText = 223;
constexpr i18n::TextId kAreaTooSmallText = 224;
constexpr i18n::TextId kStartExitedText = 225;
constexpr i18n::TextId kNoDataText = 226;

// FFmpeg's own phrases; "pulse" stands where a DirectShow input would.
constexpr std::string_view kAudioInputPhrases[] = {"[pulse",
                                                   "pulse @",
                                                   "audio=",
                                                   "quillex-audio",
                                                   "quillex_audio",
                                                   "could not find audio",
                                                   "error opening input file audio"};
constexpr std::string_view kBackendPhrases[] = {"parsed_ddagrab",      "ddagrab",
                                                "desktop duplication", "dxgi output",
                                                "parsed_gfxcapture",   "gfxcapture"};
// A match here allows a retry but is not a backend failure: "[libx265] Error while opening
// encoder" gives true from ffmpeg_capture_error_kind and false from is_capture_backend_failure.
constexpr std::string_view kEncoderPhrases[] = {"d3d11",
                                                "dxgi",
                                                "nvenc",
                                                "nvcuda",
                                                "qsv",
                                                "amf",
                                                "h264_mf",
                                                "hevc_mf",
                                                "libx265",
                                                "hwdownload",
                                                "hwupload",
                                                "hw_device",
                                                "display_video",
                                                "window_video",
                                                "filter graph",
                                                "filtergraph",
                                                "openencodesession",
                                                "could not open encoder",
                                                "error while opening encoder",
                                                "error initializing output stream",
                                                "incompatible pixel format",
                                                "x11grab"};

// The search is case-sensitive and the phrases are lower case, so the lines must arrive in lower
// case and a new phrase must be written that way too.
template <std::size_t N>
bool any_line_has(const std::vector<std::string>& lines, const std::string_view (&phrases)[N]) {
    for (const auto& line : lines)
        for (auto p : phrases)
            if (line.find(p) != std::string::npos) return true;
    return false;
}

// A line that names one of our audio pipes, "quillex-<token>-system" or
// "quillex-<token>-mic" (the pipes are FIFOs in a folder of their own, so
// their names stand where a pipe prefix would).
bool names_audio_pipe(std::string_view line) {
    constexpr std::string_view kPrefix = "quillex-";
    // The search resumes one character after a rejected hit, so an earlier "quillex-" in the line
    // does not hide a pipe name further on.
    for (auto at = line.find(kPrefix); at != std::string_view::npos;
         at = line.find(kPrefix, at + 1)) {
        std::string_view rest = line.substr(at + kPrefix.size());
        std::size_t token = 0;
        // The cast matters for paths with UTF-8 bytes: isalnum is undefined for a negative char.
        while (token < rest.size() && std::isalnum(static_cast<unsigned char>(rest[token])))
            ++token;
        if (token == 0) continue;
        rest.remove_prefix(token);
        if (rest.starts_with("-system") || rest.starts_with("-mic")) return true;
    }
    return false;
}

// Empty both for an exit without error lines and for the other failures, so callers that give "no
// lines" a meaning must check for StartExited first.
std::vector<std::string> lines_of(const StartFailure& f) {
    if (const auto* e = std::get_if<StartExited>(&f)) return ffmpeg_error_lines(e->log_tail);
    return {};
}

// Products such as 9.999999999 are meant as 10; a plain floor would give 9 and widen the area by a
// pixel. 9.5 is too far from a whole number and still becomes 9.
double snap_floor(double v) {
    const double r = std::round(v);
    return std::abs(v - r) <= 1e-8 ? r : std::floor(v);
}

// The counterpart for right and bottom edges: 110.000000001 stays 110 instead of growing to 111.
double snap_ceil(double v) {
    const double r = std::round(v);
    return std::abs(v - r) <= 1e-8 ? r : std::ceil(v);
}

std::string exit_status_text(const platform::ChildExit& exit) {
    if (exit.kind == platform::ChildExit::Kind::signaled)
        return fmt::format("signal: {}", exit.code);
    return fmt::format("exit code: {}", exit.code);
}

}  // namespace

std::optional<std::string> step_capture_guard(bool running, std::string_view language) {
    if (!running) return std::nullopt;
    return std::string(i18n::native_text(language, kStepCaptureRunningText));
}

Result<CaptureGeometry> region_to_pixels(const Region& r, const image::DesktopRect& m,
                                         double scale) {
    // Values that are not finite must be gone before the clamps and integer casts below, which
    // have no defined result for NaN.
    if (!std::isfinite(scale) || scale <= 0 || !std::isfinite(r.x) || !std::isfinite(r.y) ||
        !std::isfinite(r.width) || !std::isfinite(r.height) || r.width <= 0 || r.height <= 0)
        return std::unexpected(i18n::interface_text(kInvalidAreaText));
    const double mw = m.width, mh = m.height;
    // Edges are rounded outwards and clipped one by one, and the size is taken from the results.
    // On a 1920 pixel wide monitor, x 1900 with width 100 gives 1900 to 1920, so 20 pixels remain.
    const double left = std::clamp(snap_floor(r.x * scale), 0.0, mw);
    const double top = std::clamp(snap_floor(r.y * scale), 0.0, mh);
    const double right = std::clamp(snap_ceil((r.x + r.width) * scale), 0.0, mw);
    const double bottom = std::clamp(snap_ceil((r.y + r.height) * scale), 0.0, mh);
    const double w = std::clamp(right - left, 0.0, 4294967295.0);
    const double h = std::clamp(bottom - top, 0.0, 4294967295.0);
    // A width or height of 1 would become 0 when made even below, so it is refused along with
    // areas wholly off the monitor, whose clipped edges coincide.
    if (w <= 1 || h <= 1) return std::unexpected(i18n::interface_text(kAreaTooSmallText));
    // Added in 64 bits so that the range check sees the true sum: 2147483600 + 100 is 2147483700,
    // above the 32-bit maximum of 2147483647.
    const std::int64_t x = std::int64_t{m.x} + static_cast<std::int64_t>(left);
    const std::int64_t y = std::int64_t{m.y} + static_cast<std::int64_t>(top);
    for (std::int64_t v : {x, y}) {
        if (v > std::numeric_limits<std::int32_t>::max())
            return std::unexpected(std::string("number too large to fit in target type"));
        if (v < std::numeric_limits<std::int32_t>::min())
            return std::unexpected(std::string("number too small to fit in target type"));
    }
    // Clearing the lowest bit rounds down to even, 301 to 300; the top-left corner stays where it
    // is.
    return CaptureGeometry{true, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                           static_cast<std::uint32_t>(w) & ~1u,
                           static_cast<std::uint32_t>(h) & ~1u};
}

std::string read_file_tail(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size < 0) return {};
    // Reading from the end bounds the work however long the log has grown.
    const std::streamoff start = size > 8192 ? size - 8192 : 0;
    in.seekg(start);
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return {};
    // The window may open inside a character. Its leftover continuation bytes (10xxxxxx) are
    // dropped, or they would turn into replacement characters; a file read from its start keeps
    // such bytes for to_valid_utf8 to handle.
    std::size_t skip = 0;
    if (start > 0)
        while (skip < bytes.size() && (static_cast<unsigned char>(bytes[skip]) & 0xC0) == 0x80)
            ++skip;
    const std::string text = text::to_valid_utf8(std::string_view(bytes).substr(skip));
    // Keep the last 1200 scalar values.
    std::size_t count = 0;
    std::size_t begin = text.size();
    // Walks backwards and counts the bytes that begin a character, so the cut falls on a character
    // boundary and the result may be longer than 1200 bytes.
    while (begin > 0 && count < 1200) {
        --begin;
        if ((static_cast<unsigned char>(text[begin]) & 0xC0) != 0x80) ++count;
    }
    return text.substr(begin);
}

std::string start_failure_message(const StartFailure& f) {
    return std::visit([](const auto& v) { return v.message; }, f);
}

bool is_audio_input_failure(const std::vector<std::string>& lines) {
    if (std::ranges::any_of(lines, names_audio_pipe)) return true;
    return any_line_has(lines, kAudioInputPhrases);
}

bool is_capture_backend_failure(const StartFailure& f) {
    if (!std::holds_alternative<StartExited>(f)) return false;
    const auto lines = lines_of(f);
    return !is_audio_input_failure(lines) && any_line_has(lines, kBackendPhrases);
}

// The type check comes first because the last line answers true for an empty list, which lines_of
// also returns for a timeout or a failed wait. An exit that left no error lines is retried; error
// lines that match no phrase, such as a denied output path, are not.
bool ffmpeg_capture_error_kind(const StartFailure& f) {
    if (!std::holds_alternative<StartExited>(f)) return false;
    const auto lines = lines_of(f);
    if (is_audio_input_failure(lines)) return false;
    if (any_line_has(lines, kBackendPhrases) || any_line_has(lines, kEncoderPhrases)) return true;
    return lines.empty();
}

std::expected<void, StartFailure> recording_first_data_check(FfmpegChild& child,
                                                             std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // A zero timeout makes this a poll. The exit is checked before the progress, so a child
        // that reported data and then died still counts as failed.
        auto exit = child.process().wait_for(std::chrono::milliseconds(0));
        if (!exit) return std::unexpected(StartWaitFailed{exit.error().text()});
        if (exit->kind != platform::ChildExit::Kind::timed_out) {
            std::string tail = read_file_tail(child.log_path());
            std::string message = i18n::interface_message(
                kStartExitedText, {{"{status}", exit_status_text(*exit)}, {"{log}", tail}});
            return std::unexpected(StartExited{std::move(message), std::move(tail)});
        }
        const std::uint64_t progress = child.progress();
        if (progress > 0) {
            const auto now = std::chrono::steady_clock::now();
            const auto media = std::chrono::microseconds(progress);
            // Progress is media time in microseconds: with 1500000 reported, the start lies 1.5 s
            // before now. If the media is longer than the clock's own age, the start becomes the
            // clock's zero point instead of a negative time.
            child.start_instant =
                now.time_since_epoch() > media ? now - media : platform::MonotonicTime{};
            if (child.pointer_start) {
                // The recorder's start is shared state and is written under its mutex.
                std::lock_guard lock(child.pointer_start->mutex);
                child.pointer_start->at = child.start_instant;
            }
            return {};
        }
        // Tested after the poll, so even a limit of zero looks at the child once.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    (void)ffmpeg_stop_gracefully(child, std::chrono::seconds(2));
    // The log is read after the stop, so it can include what FFmpeg wrote while shutting down.
    return std::unexpected(StartNoData{
        i18n::interface_message(kNoDataText, {{"{log}", read_file_tail(child.log_path())}})});
}

}  // namespace quillex::encoding
