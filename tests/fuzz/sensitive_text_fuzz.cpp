// The sensitive-data matcher over recognised text:
// - it never crashes or runs away, whatever the text;
// - every span lies inside the text, on character boundaries, and holds
//   at least one character;
// - text that is not UTF-8 gives nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/text/text.hpp"
#include "shared/text_scan/sensitive_data.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;

namespace {

bool on_boundary(std::string_view text, std::size_t at) {
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto found = text_scan::find_sensitive_spans(text);
    if (!found) return 0;  // an engine limit: reported, never taken as clean
    if (!text::is_valid_utf8(text)) {
        QUILLEX_FUZZ_CHECK(found->empty());
        return 0;
    }
    for (const auto& span : *found) {
        const std::string where = std::to_string(span.start) + ".." + std::to_string(span.end);
        QUILLEX_FUZZ_CHECK(span.start < span.end && span.end <= text.size(), where);
        QUILLEX_FUZZ_CHECK(on_boundary(text, span.start) && on_boundary(text, span.end), where);
    }
    return 0;
}
