// Small helpers that several commands and command-line operations share, so
// that every caller gets the same texts, codes and results.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillex/platform/files.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/image/image.hpp"
#include "shared/image/rect.hpp"

namespace quillex::shell {

// Error conversions ---------------------------------------------------------

// An existing target asks for a new name (invalid_arguments); anything else
// is the error's text (failure).
cli_ipc::CliError media_error_text(const platform::IoError& error,
                                   const std::filesystem::path& target);
// Gallery file error kinds 0..3; no code for any other kind.
std::optional<std::string_view> gallery_error_code(int kind);

// A finished output written to a temporary file beside its target.
struct TempOutput {
    std::filesystem::path path;
    int fd = -1;        // closed before the move; -1 when already closed
    bool keep = false;  // leave the file in place when the move fails
};

// Moves the temporary file onto `target` without replacing an existing file.
// Success gives the target; a failure gives the system's text and deletes the
// temporary file unless it is kept. A failed move is never reported as done.
std::expected<std::filesystem::path, std::string> persist_temp_output_no_replace(
    TempOutput temp, const std::filesystem::path& target);
// The same move with the error as media_error_text gives it.
std::expected<std::filesystem::path, cli_ipc::CliError> persist_temp_output_coded(
    TempOutput temp, const std::filesystem::path& target);

// Tests and filters ---------------------------------------------------------

bool text_equals_ignore_case(const std::optional<std::string_view>& text, std::string_view other);

// Value conversions ---------------------------------------------------------

// Only the exact words "jpeg" and "webp" pick another format than PNG.
image::Format image_format_from_word(std::string_view word);
// The parts before and after the first ";base64,".
std::optional<std::pair<std::string_view, std::string_view>> split_data_url(
    const std::optional<std::string_view>& text);
std::optional<std::string> optional_utf8_text(
    const std::optional<std::span<const std::uint8_t>>& bytes);
std::optional<std::string> optional_lowercase(const std::optional<std::string_view>& text);
// A decimal byte count in a request header: digits with at most one leading
// "+", visible ASCII only, within 64 bits.
std::optional<std::uint64_t> editor_request_header(const std::vector<platform::Header>& headers,
                                                   std::string_view name);

// Scales the edges (rounded half away from zero, clamped to 32 bits).
std::optional<image::ImageRect> scale_optional_rect(const std::optional<image::ImageRect>& rect,
                                                    double fx, double fy);

// Task bodies and closures --------------------------------------------------

// The studio export's progress while encoding, which covers 850 of 1000.
struct StudioProgress {
    std::atomic<std::uint64_t> stage{0};
    std::uint64_t earlier = 0;  // progress of the stages before encoding
    std::function<void(std::uint64_t done, std::uint64_t total)> report;
};
void studio_encode_progress(StudioProgress& progress, std::uint64_t done, std::uint64_t total);

struct PointerButtonEvent {
    std::uint8_t button = 0;
    bool pressed = false;
    bool record = true;  // false: a press the recording must not show
    double x = 0, y = 0;
    std::uint64_t time_ms = 0;
    std::uint32_t detail = 0;
};
struct RecordedButton {
    std::uint8_t button = 0;
    bool pressed = false;
    double x = 0, y = 0;
    std::uint64_t time_ms = 0;
    std::uint32_t detail = 0;
    friend bool operator==(const RecordedButton&, const RecordedButton&) = default;
};
inline constexpr std::uint32_t kPointerMarkerUnset = 0;
inline constexpr std::size_t kUnmarkedButtonCap = 4096;
struct RecordedButtons {
    std::mutex mutex;
    std::vector<RecordedButton> events;  // guarded by mutex
    std::atomic<std::uint32_t> marker{kPointerMarkerUnset};
};
struct PointerButtonState {
    enum class Button : std::uint8_t { released, down_recorded, down_unrecorded };
    Button buttons[256] = {};
};
void record_pointer_button(PointerButtonState& state, RecordedButtons& shared,
                           const PointerButtonEvent& event);

}  // namespace quillex::shell
