/*
 * Cleans tags and decides when two are the same. A list is cleaned tag by tag and then compared by
 * fold, so the fold only decides and the first spelling is what is kept.
 */
#include "app/library/tags.hpp"

#include <unordered_set>

#include "app/ocr/text_corpus.hpp"
#include "shared/text/text.hpp"

namespace quillex::library {

namespace utf8 = text;

NormalizedTag normalize_tag(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t chars = 0;
    bool gap = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = utf8::next_code_point(text, pos);
        // Tested before white space, so a tab vanishes instead of leaving a space: "a\tb" becomes
        // "ab".
        if (cp == U',' || cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) continue;
        if (utf8::is_white_space(cp)) {
            // A space is only noted here and written before the next character, so none is written
            // or counted at either end.
            gap = gap || !out.empty();
            continue;
        }
        if (gap) {
            out += ' ';
            ++chars;
            gap = false;
        }
        utf8::append_utf8(out, cp);
        ++chars;
    }
    if (chars == 0) return {};
    if (chars > kMaxTagChars) return {NormalizedTag::Kind::too_long, {}};
    return {NormalizedTag::Kind::tag, std::move(out)};
}

std::optional<std::vector<std::string>> normalize_tag_list(const std::vector<std::string>& tags) {
    std::vector<std::string> accepted;
    std::unordered_set<std::string> folds;
    for (const std::string& tag : tags) {
        NormalizedTag normalized = normalize_tag(tag);
        if (normalized.kind == NormalizedTag::Kind::too_long) return std::nullopt;
        if (normalized.kind == NormalizedTag::Kind::empty) continue;
        if (folds.insert(search_fold(normalized.tag)).second)
            accepted.push_back(std::move(normalized.tag));
    }
    // Checked after duplicates are gone: 21 tags with one repeat pass.
    if (accepted.size() > kMaxTags) return std::nullopt;
    return accepted;
}

std::string search_fold(std::string_view text) { return app_ocr::fold_search_text(text, false); }

}  // namespace quillex::library
