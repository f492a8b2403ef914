/*
 * Holds the folded text and title of library entries in memory and finds the ids whose text or
 * title contains a query. A rebuild has three steps: a reset empties the cache and gives out a
 * generation, the items are built from files without the lock, and the install adds them if the
 * generation still holds. Ids changed in between are noted in `touched_`, and the install passes
 * them over, so older file content cannot replace a newer change. Stored strings and queries go
 * through the same folding, which makes a plain substring search enough.
 */
#include "app/ocr/text_corpus.hpp"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "app/ocr/library_text.hpp"
#include "quillex/platform/files.hpp"
#include "shared/ocr/ocr.hpp"
#include "shared/text/text.hpp"

namespace quillex::app_ocr {
namespace {
// Texts are stored cut to 65,536 bytes; anything far larger is no file of ours.
constexpr std::uint64_t kMaxCorpusFileBytes = 16 << 20;
}  // namespace

// Gives lower-case text with each run of white space as one space and none at the ends: "
// Invoice\n Total " becomes "invoice total". Malformed UTF-8 turns into U+FFFD and does not fail
// the call.
std::string fold_search_text(std::string_view text, bool join_unspaced_scripts) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()),
                         0xFFFD, nullptr, &status);
    // The first call only measures, and with no room to write it leaves an overflow error behind.
    // ICU functions return at once when the status already holds a failure, so it must be reset
    // before the real conversion.
    status = U_ZERO_ERROR;
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    u_strFromUTF8WithSub(wide.data(), length, nullptr, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    // The root locale's full mapping: one character may become several, and
    // a final capital sigma becomes the final small sigma.
    std::u16string lower(wide.size() + 16, u'\0');
    status = U_ZERO_ERROR;
    int32_t lowered = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                                   length, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lower.assign(static_cast<std::size_t>(lowered), u'\0');
        status = U_ZERO_ERROR;
        lowered = u_strToLower(lower.data(), lowered, wide.data(), length, "", &status);
    }
    if (U_FAILURE(status)) return {};

    std::string out;
    out.reserve(text.size());
    // A space still owed. It is written only when another character follows, so trailing white
    // space disappears, and leading white space never sets it.
    bool gap = false;
    char32_t last = 0;
    for (int32_t i = 0; i < lowered;) {
        UChar32 c;
        // Moves `i` on by one unit, or by two for a surrogate pair, which is why the loop header
        // has no step.
        U16_NEXT(lower.data(), i, lowered, c);
        const char32_t cp = static_cast<char32_t>(c);
        // Lowering U+0130 gives "i" and a combining dot above; without the dot it matches a plain
        // "i".
        if (cp == 0x0307) continue;
        if (text::is_white_space(cp)) {
            gap = gap || !out.empty();
            continue;
        }
        // The space is left out only if the characters on both sides belong to scripts written
        // without spaces; next to any other character it stays.
        if (gap && !(join_unspaced_scripts && ocr::in_no_space_script(last) &&
                     ocr::in_no_space_script(cp)))
            out += ' ';
        gap = false;
        text::append_utf8(out, cp);
        last = cp;
    }
    return out;
}

std::string library_text_fold(std::string_view text) { return fold_search_text(text, true); }

// Takes no lock, so the caller must hold it. The id is noted even when the value folds to nothing,
// because clearing a value is also a change that a running rebuild must respect.
void LibraryTextCache::set_value(std::string_view id, std::string_view value, bool title) {
    if (touched_) touched_->emplace(id);
    const std::string folded = library_text_fold(value);
    auto it = entries_.find(std::string(id));
    if (!folded.empty()) {
        if (it == entries_.end())
            it = entries_.emplace(std::string(id), std::pair<std::string, std::string>{}).first;
        (title ? it->second.second : it->second.first) = folded;
        return;
    }
    if (it == entries_.end()) return;
    (title ? it->second.second : it->second.first).clear();
    // An entry stays as long as either its text or its title has content.
    if (it->second.first.empty() && it->second.second.empty()) entries_.erase(it);
}

// The guard is not used; asking for it makes callers take the lock first. The generation is left
// to them.
void library_text_cache_clear_all(LibraryTextCache& cache, const LibraryTextCache::Guard&) {
    cache.entries_.clear();
    cache.touched_.reset();
}

void library_text_cache_clear(LibraryTextCache& cache) {
    auto held = cache.lock();
    // Makes an install from an earlier reset do nothing, so a cleared cache is not filled again by
    // a late build.
    ++cache.generation_;
    library_text_cache_clear_all(cache, held);
}

std::uint64_t library_text_cache_reset(LibraryTextCache& cache) {
    auto held = cache.lock();
    ++cache.generation_;
    library_text_cache_clear_all(cache, held);
    // Starts noting changes for the new build. It must follow the clearing, which drops the set.
    cache.touched_.emplace();
    return cache.generation_;
}

// Works without the cache or its lock, so searches can go on while files are read. If the text
// cannot be read or is not valid UTF-8, the item keeps its title alone.
std::vector<CorpusItem> library_text_cache_build_items(const std::filesystem::path& folder,
                                                       const std::vector<CorpusSource>& sources) {
    std::vector<CorpusItem> items;
    for (const auto& source : sources) {
        CorpusItem item{source.id, {}, source.title ? library_text_fold(*source.title) : ""};
        if (source.has_text) {
            if (auto path = library_text_path(folder, source.id)) {
                auto content = platform::read_file(*path, kMaxCorpusFileBytes);
                if (content && text::is_valid_utf8(*content))
                    item.text = library_text_fold(*content);
            }
        }
        if (!item.text.empty() || !item.title.empty()) items.push_back(std::move(item));
    }
    return items;
}

void library_text_cache_install(LibraryTextCache& cache, std::uint64_t generation,
                                std::vector<CorpusItem> items) {
    auto held = cache.lock();
    // A newer reset or clear has taken over. Returning before `touched_` is moved leaves the notes
    // of the newer build intact.
    if (generation != cache.generation_) return;
    auto touched = std::move(cache.touched_);
    // A moved-from optional still counts as set, so without the reset later changes would go on
    // being noted.
    cache.touched_.reset();
    for (auto& item : items) {
        // Also keeps an entry removed during the build from coming back.
        if (touched && touched->contains(item.id)) continue;
        cache.entries_[item.id] = {std::move(item.text), std::move(item.title)};
    }
}

void library_text_cache_set_text(LibraryTextCache& cache, const LibraryTextCache::Guard&,
                                 std::string_view id, std::string_view text) {
    cache.set_value(id, text, false);
}

void library_text_cache_set_title(LibraryTextCache& cache, std::string_view id,
                                  std::string_view title) {
    // Locks by itself, unlike the text setter and the removal, whose callers already hold the
    // guard.
    auto held = cache.lock();
    cache.set_value(id, title, true);
}

void library_text_cache_remove(LibraryTextCache& cache, const LibraryTextCache::Guard&,
                               std::string_view id) {
    // Noted even if there is no such entry yet, since a running build may still carry the id.
    if (cache.touched_) cache.touched_->emplace(id);
    cache.entries_.erase(std::string(id));
}

std::vector<std::string> library_text_search(LibraryTextCache& cache, std::string_view query) {
    auto held = cache.lock();
    const std::string folded = library_text_fold(query);
    std::vector<std::string> ids;
    // An empty string is found in every string, so a blank query would otherwise return all ids.
    if (folded.empty()) return ids;
    for (const auto& [id, strings] : cache.entries_)
        if (strings.first.find(folded) != std::string::npos ||
            strings.second.find(folded) != std::string::npos)
            ids.push_back(id);
    return ids;
}

}  // namespace quillex::app_ocr
