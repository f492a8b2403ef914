#include "shared/text_scan/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quillex::text_scan {

std::string full_lowercase(std::string_view text) {
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    wide.toLower(icu::Locale::getRoot());
    std::string out;
    wide.toUTF8String(out);
    return out;
}

}  // namespace quillex::text_scan
