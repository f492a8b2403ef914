/*
 * Converts plain inputs for several commands: an error kind to its word, a header's text to a
 * number, and an encoding position to a share of the whole export. The functions do not call one
 * another and keep no state of their own; the progress step writes only to the StudioProgress it
 * is handed.
 */
#include "app/shell/command_glue.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace quillex::shell {

std::optional<std::string_view> gallery_error_code(int kind) {
    static constexpr std::string_view codes[] = {"missing", "taken", "invalid", "failed"};
    if (kind < 0 || kind > 3) return std::nullopt;
    return codes[kind];
}

std::optional<std::uint64_t> editor_request_header(const std::vector<platform::Header>& headers,
                                                   std::string_view name) {
    const std::string* value = platform::find_header(headers, name);
    if (!value) return std::nullopt;
    for (unsigned char c : *value) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
    }
    std::string_view digits = *value;
    // from_chars accepts no plus sign, so one is dropped first. A second, as in "++4", then fails
    // the digit test, and a lone "+" leaves nothing to read.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

void studio_encode_progress(StudioProgress& progress, std::uint64_t done, std::uint64_t total) {
    // A total of zero counts as fully encoded.
    std::uint64_t share = 850;
    if (total != 0) {
        // A done beyond total counts as total, so the share stays within 850: 5 of 2 gives 850, 1
        // of 3 gives 283.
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

}  // namespace quillex::shell
