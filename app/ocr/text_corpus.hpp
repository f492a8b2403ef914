// The library's full-text search corpus: per history id the folded
// recognised text and the folded window title, kept in memory. A slow
// background build is merged by generation, so a newer live change or a
// clear made meanwhile is never overwritten.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillex::app_ocr {

// Unicode full lower case, U+0307 dropped (so a capital dotted I folds to
// "i"), white space collapsed to single spaces, none at the ends. With
// `join_unspaced_scripts` the space between two characters of scripts
// written without spaces goes too. The one fold of library search: texts
// and titles use it joined, tags and filters (search_fold) without.
std::string fold_search_text(std::string_view text, bool join_unspaced_scripts);

// fold_search_text with the unspaced scripts joined.
std::string library_text_fold(std::string_view text);

struct CorpusSource {
    std::string id;
    std::optional<std::string> title;
    bool has_text = false;  // the library entry's text is "done"
};

struct CorpusItem {
    std::string id;
    std::string text;   // folded
    std::string title;  // folded
};

class LibraryTextCache {
  public:
    // The corpus lock; the operations documented "caller holds it" take the
    // guard as proof.
    using Guard = std::unique_lock<std::mutex>;
    Guard lock() { return Guard(mutex_); }

  private:
    friend void library_text_cache_clear_all(LibraryTextCache&, const Guard&);
    friend std::uint64_t library_text_cache_reset(LibraryTextCache&);
    friend void library_text_cache_clear(LibraryTextCache&);
    friend void library_text_cache_install(LibraryTextCache&, std::uint64_t,
                                           std::vector<CorpusItem>);
    friend void library_text_cache_set_text(LibraryTextCache&, const Guard&, std::string_view,
                                            std::string_view);
    friend void library_text_cache_set_title(LibraryTextCache&, std::string_view, std::string_view);
    friend void library_text_cache_remove(LibraryTextCache&, const Guard&, std::string_view);
    friend std::vector<std::string> library_text_search(LibraryTextCache&, std::string_view);
    void set_value(std::string_view id, std::string_view value, bool title);

    std::mutex mutex_;
    std::unordered_map<std::string, std::pair<std::string, std::string>> entries_;
    std::uint64_t generation_ = 0;
    std::optional<std::set<std::string, std::less<>>> touched_;
};

// Caller holds the lock: every entry and the touched set go.
void library_text_cache_clear_all(LibraryTextCache& cache, const LibraryTextCache::Guard& held);
// Generation + 1, then clear_all.
void library_text_cache_clear(LibraryTextCache& cache);
// Generation + 1, clear_all, and a new empty touched set; returns the new
// generation, which the build's install must bring.
std::uint64_t library_text_cache_reset(LibraryTextCache& cache);

// Without the lock, on a build thread: the items of `sources`, reading and
// folding each text file. Unreadable or invalid UTF-8 files count as empty.
std::vector<CorpusItem> library_text_cache_build_items(const std::filesystem::path& folder,
                                                       const std::vector<CorpusSource>& sources);
// Dropped when `generation` is no longer current; ids changed live since the
// reset keep their live value.
void library_text_cache_install(LibraryTextCache& cache, std::uint64_t generation,
                                std::vector<CorpusItem> items);

// Caller holds the lock.
void library_text_cache_set_text(LibraryTextCache& cache, const LibraryTextCache::Guard& held,
                                 std::string_view id, std::string_view text);
void library_text_cache_set_title(LibraryTextCache& cache, std::string_view id,
                                  std::string_view title);
// Caller holds the lock.
void library_text_cache_remove(LibraryTextCache& cache, const LibraryTextCache::Guard& held,
                               std::string_view id);

// Ids whose folded text or title holds the folded query; none for an empty
// query. The order is unspecified.
std::vector<std::string> library_text_search(LibraryTextCache& cache, std::string_view query);

}  // namespace quillex::app_ocr
