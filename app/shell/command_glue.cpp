#include "app/shell/command_glue.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "shared/text/text.hpp"

namespace quillex::shell {

using cli_ipc::CliError;
using cli_ipc::CliErrorCode;

CliError media_error_text(const platform::IoError& error, const std::filesystem::path& target) {
    if (error.code == EEXIST)
        return {fmt::format("{} already exists. Choose a new file.", target.string()),
                CliErrorCode::invalid_arguments};
    return {error.text(), CliErrorCode::failure};
}

std::optional<std::string_view> gallery_error_code(int kind) {
    static constexpr std::string_view codes[] = {"missing", "taken", "invalid", "failed"};
    if (kind < 0 || kind > 3) return std::nullopt;
    return codes[kind];
}

namespace {

std::expected<std::filesystem::path, platform::IoError> move_temp_output(
    TempOutput& temp, const std::filesystem::path& target) {
    if (temp.fd >= 0) {
        ::close(temp.fd);
        temp.fd = -1;
    }
    if (auto moved = platform::rename_no_replace(temp.path, target); !moved) {
        if (!temp.keep) {
            std::error_code ignored;
            std::filesystem::remove(temp.path, ignored);
        }
        return std::unexpected(std::move(moved.error()));
    }
    return target;
}

}  // namespace

std::expected<std::filesystem::path, std::string> persist_temp_output_no_replace(
    TempOutput temp, const std::filesystem::path& target) {
    auto moved = move_temp_output(temp, target);
    if (!moved) return std::unexpected(moved.error().text());
    return *moved;
}

std::expected<std::filesystem::path, CliError> persist_temp_output_coded(
    TempOutput temp, const std::filesystem::path& target) {
    auto moved = move_temp_output(temp, target);
    if (!moved) return std::unexpected(media_error_text(moved.error(), target));
    return *moved;
}

namespace {
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
}  // namespace

bool text_equals_ignore_case(const std::optional<std::string_view>& text, std::string_view other) {
    return text && text->size() == other.size() &&
           std::equal(text->begin(), text->end(), other.begin(),
                      [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

image::Format image_format_from_word(std::string_view word) {
    if (word == "jpeg") return image::Format::Jpeg;
    if (word == "webp") return image::Format::Webp;
    return image::Format::Png;
}

std::optional<std::pair<std::string_view, std::string_view>> split_data_url(
    const std::optional<std::string_view>& text) {
    if (!text) return std::nullopt;
    constexpr std::string_view marker = ";base64,";
    const auto at = text->find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    return std::pair{text->substr(0, at), text->substr(at + marker.size())};
}

std::optional<std::string> optional_utf8_text(
    const std::optional<std::span<const std::uint8_t>>& bytes) {
    if (!bytes || !text::is_valid_utf8(std::string_view(
                      reinterpret_cast<const char*>(bytes->data()), bytes->size())))
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::optional<std::string> optional_lowercase(const std::optional<std::string_view>& text) {
    if (!text) return std::nullopt;
    std::string out(*text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

std::optional<std::uint64_t> editor_request_header(const std::vector<platform::Header>& headers,
                                                   std::string_view name) {
    const std::string* value = platform::find_header(headers, name);
    if (!value) return std::nullopt;
    for (unsigned char c : *value) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
    }
    std::string_view digits = *value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

std::optional<image::ImageRect> scale_optional_rect(const std::optional<image::ImageRect>& rect,
                                                    double fx, double fy) {
    if (!rect) return std::nullopt;
    auto clamp32 = [](double v) {
        constexpr double top = std::numeric_limits<std::uint32_t>::max();
        if (!(v > 0)) return std::uint32_t{0};
        return static_cast<std::uint32_t>(std::min(v, top));
    };
    // The far edges are sums in 32 bits, as the selection records them.
    const std::uint32_t right_in = rect->x + rect->width;
    const std::uint32_t bottom_in = rect->y + rect->height;
    const std::uint32_t left = clamp32(std::round(double(rect->x) * fx));
    const std::uint32_t top = clamp32(std::round(double(rect->y) * fy));
    const std::uint32_t right = clamp32(std::round(double(right_in) * fx));
    const std::uint32_t bottom = clamp32(std::round(double(bottom_in) * fy));
    return image::ImageRect{left, top, right - left, bottom - top};
}

void studio_encode_progress(StudioProgress& progress, std::uint64_t done, std::uint64_t total) {
    std::uint64_t share = 850;
    if (total != 0) {
        const std::uint64_t clamped = std::min(done, total);
        // Saturate instead of overflowing the product.
        const std::uint64_t product = clamped > std::numeric_limits<std::uint64_t>::max() / 850
                                          ? std::numeric_limits<std::uint64_t>::max()
                                          : clamped * 850;
        share = product / total;
    }
    progress.stage.store(share);
    if (progress.report)
        progress.report(std::min<std::uint64_t>(progress.earlier + share, 999), 1000);
}

void record_pointer_button(PointerButtonState& state, RecordedButtons& shared,
                           const PointerButtonEvent& event) {
    using Button = PointerButtonState::Button;
    Button& button = state.buttons[event.button];
    bool append = false;
    if (event.pressed) {
        if (button != Button::released) return;
        button = event.record ? Button::down_recorded : Button::down_unrecorded;
        append = event.record;
    } else {
        append = button == Button::down_recorded;
        button = Button::released;
    }
    if (!append) return;
    std::lock_guard lock(shared.mutex);
    if (shared.marker.load() == kPointerMarkerUnset && shared.events.size() >= kUnmarkedButtonCap)
        return;
    shared.events.push_back(
        {event.button, event.pressed, event.x, event.y, event.time_ms, event.detail});
}

}  // namespace quillex::shell
