/*
 * Answers a media request with a file's bytes, whole or as one range, or with a bare status.
 * serve_media_file works out the range from the `size` it is given, and only then opens the file
 * and reads that span into memory, so a refused range never touches the disk. Each answer starts
 * from the guard headers, errors included.
 */
#include "app/media_review/media_ranges.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "quillex/platform/files.hpp"

namespace quillex::media_review {
namespace {

// Unsigned decimal with at most one leading "+"; nothing else.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    // from_chars takes no plus sign itself. Only one is removed, so "++5" fails the digit test
    // below.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number beyond 64 bits, such as twenty nines, is an error here rather than a wrapped value.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

platform::SchemeResponse media_response(std::string_view mime, std::uint16_t status) {
    platform::SchemeResponse response{status, std::string(mime), media_guard_headers(), {}};
    response.headers.push_back({"content-type", std::string(mime)});
    response.headers.push_back({"accept-ranges", "bytes"});
    return response;
}

}  // namespace

std::optional<ByteRange> parse_byte_range(std::string_view value, std::uint64_t size) {
    constexpr std::string_view kPrefix = "bytes=";
    if (!value.starts_with(kPrefix)) return std::nullopt;
    value.remove_prefix(kPrefix.size());
    // Only the first dash splits. For "0-0,5-9" the rest is "0,5-9", which parse_u64 refuses, and
    // so lists are turned away.
    const std::size_t dash = value.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view first = value.substr(0, dash), last = value.substr(dash + 1);
    if (first.empty()) {
        auto count = parse_u64(last);
        if (!count) return std::nullopt;
        // Asking for the last 500 of 100 bytes gives all 100, as 0-99. n is 0 for "-0" or an empty
        // file, and must be refused before size - 1 can wrap.
        const std::uint64_t n = std::min(*count, size);
        if (n == 0) return std::nullopt;
        return ByteRange{size - n, size - 1};
    }
    auto start = parse_u64(first);
    // Also refuses everything when size is 0, which keeps size - 1 below from wrapping.
    if (!start || *start >= size) return std::nullopt;
    std::uint64_t end = size - 1;
    if (!last.empty()) {
        auto asked = parse_u64(last);
        if (!asked) return std::nullopt;
        end = std::min(*asked, size - 1);
    }
    if (end < *start) return std::nullopt;
    return ByteRange{*start, end};
}

std::vector<platform::Header> media_guard_headers() {
    // The page reads a file in ranges and learns its size from content-range,
    // which a cross-origin answer hides unless it is exposed.
    return {{"access-control-allow-origin", std::string(platform::kAppOrigin)},
            {"access-control-expose-headers", "content-range"},
            {"cache-control", "no-store"},
            {"X-Content-Type-Options", "nosniff"}};
}

platform::SchemeResponse empty_status_response(std::uint16_t status) {
    return {status, {}, media_guard_headers(), {}};
}

platform::SchemeResponse serve_media_file(const std::filesystem::path& path, MediaKind kind,
                                          std::string_view mime, bool head,
                                          const std::string* range, std::uint64_t size) {
    // HEAD ignores `range` and answers from `size` alone, without opening the file.
    if (head) {
        auto response = media_response(mime, 200);
        response.headers.push_back({"content-length", std::to_string(size)});
        return response;
    }
    const bool streamed = kind == MediaKind::video || kind == MediaKind::audio;
    // Relies on size being above 0; the end is inclusive.
    ByteRange chosen{0, size - 1};
    bool partial = false;
    if (range != nullptr) {
        auto parsed =
            is_visible_header_value(*range) ? parse_byte_range(*range, size) : std::nullopt;
        if (!parsed) {
            auto refused = media_response(mime, 416);
            refused.headers.push_back({"content-range", "bytes */" + std::to_string(size)});
            return refused;
        }
        chosen = *parsed;
        // The cap holds for a range of any kind of media. An open range from 5,000,000 in a large
        // file ends at 7,097,151, and content-range tells the page where it stopped.
        chosen.end = std::min(chosen.end, chosen.start + (kMaxRangeBytes - 1));
        partial = true;
    } else if (streamed && size > kMaxRangeBytes) {
        // A long video or audio file asked for without a range still gets a 206 with its first 2
        // MiB; pictures are sent whole.
        chosen.end = kMaxRangeBytes - 1;
        partial = true;
    }
    // Never waits on a FIFO or device swapped in for the file.
    auto opened = platform::open_regular_file(path);
    if (!opened) return empty_status_response(404);
    const int fd = opened->fd.get();
    const std::uint64_t length = chosen.end - chosen.start + 1;
    std::string body(length, '\0');
    std::uint64_t got = 0;
    // off_t is signed, so a larger start could not be passed to pread.
    bool failed = chosen.start > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // pread may return fewer bytes than asked, hence the loop. A signal only repeats the call; 0
    // means the file ended early and fails the answer, so a short body is never sent.
    while (!failed && got < length) {
        const ssize_t n =
            ::pread(fd, body.data() + got, length - got, static_cast<off_t>(chosen.start + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            failed = true;
        else
            got += static_cast<std::uint64_t>(n);
    }
    opened->fd = platform::UniqueFd();
    // A file that shrank under us is no answer.
    if (failed) return empty_status_response(500);
    auto response = media_response(mime, partial ? 206 : 200);
    response.headers.push_back({"content-length", std::to_string(length)});
    if (partial)
        response.headers.push_back({"content-range", "bytes " + std::to_string(chosen.start) + "-" +
                                                         std::to_string(chosen.end) + "/" +
                                                         std::to_string(size)});
    response.body = std::move(body);
    return response;
}

}  // namespace quillex::media_review
