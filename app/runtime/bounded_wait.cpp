/*
 * Reads progress text from a descriptor to its end and hands each frame number found in it to a
 * callback. The reader joins raw chunks into whole lines, and the parser turns one line into a
 * number or nothing. The callback runs between reads on the same thread, so a slow one holds up
 * the reading.
 */
#include "app/runtime/bounded_wait.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace quillex::runtime {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::int32_t> progress_frame(std::string_view line) {
    constexpr std::string_view key = "frame=";
    if (!line.starts_with(key)) return std::nullopt;
    std::string_view rest = trim(line.substr(key.size()));
    // from_chars takes no leading "+", so it is dropped here first.
    const bool plus = rest.starts_with('+');
    if (plus) rest.remove_prefix(1);
    // Without the last test "+-5" would lose its plus and be read as -5.
    if (rest.empty() || rest == "-" || rest.starts_with('+') || (plus && rest.starts_with('-')))
        return std::nullopt;
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // The number must fill the whole text: "12x" gives nothing, nor does a value beyond 32 bits.
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return value;
}

void ffmpeg_progress_reader(int fd, const std::function<void(std::int32_t)>& on_frame) {
    std::string pending;
    char buffer[8192];
    auto emit_lines = [&] {
        std::size_t start = 0;
        for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos;
             start = nl + 1) {
            if (auto frame = progress_frame(std::string_view(pending).substr(start, nl - start)))
                on_frame(*frame);
        }
        // What stays is the unfinished line: "frame=1\nfra" emits 1 and leaves "fra" for the next
        // chunk.
        pending.erase(0, start);
    };
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        emit_lines();
    }
    // A last line without a newline still counts.
    if (auto frame = progress_frame(pending)) on_frame(*frame);
    ::close(fd);
}

}  // namespace quillex::runtime
