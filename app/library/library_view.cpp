// The library view and the change record.
#include <unordered_set>

#include "app/library/library.hpp"
#include "app/library/tags.hpp"
#include "shared/json/record.hpp"

namespace quillex::library {

// Walks the history rather than the map, so index entries whose id the history lacks are left out.
// The tag and app lists take their spelling from the first history item that uses a name.
LibraryView build_library_view(const LibraryMap& map,
                               const std::vector<settings::HistoryEntry>& history,
                               bool index_capture_text) {
    LibraryView view;
    std::unordered_set<std::string> tag_folds;
    std::unordered_set<std::string> app_folds;
    for (const settings::HistoryEntry& item : history) {
        const auto found = map.find(item.id);
        if (found == map.end()) continue;
        const LibraryEntry& entry = found->second;
        // An entry that holds only a title or text has nothing the view shows.
        if (entry.tags.empty() && !entry.favourite && !entry.app) continue;
        // The fold decides what is new: after "Work" on one item, "WORK" on a later one adds
        // nothing to the list, though that item's own entry keeps "WORK".
        for (const std::string& tag : entry.tags)
            if (tag_folds.insert(search_fold(tag)).second) view.tags.push_back(tag);
        // An app that is set but empty passes the test above, so the entry is shown, but no empty
        // name reaches the list.
        if (entry.app && !entry.app->empty() && app_folds.insert(search_fold(*entry.app)).second)
            view.apps.push_back(*entry.app);
        // Should an id occur twice in the history, the first entry stays.
        view.entries.try_emplace(item.id, LibraryViewEntry{entry.tags, entry.favourite, entry.app});
    }
    // Sorts by fold, so "apple" comes before "Zoo" although a plain byte order would put the
    // capital first. Each fold is worked out once, before its text is moved into the pair.
    const auto by_fold = [](std::vector<std::string>& texts) {
        std::vector<std::pair<std::string, std::string>> keyed;
        for (std::string& text : texts) keyed.emplace_back(search_fold(text), std::move(text));
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        texts.clear();
        for (auto& [fold, text] : keyed) texts.push_back(std::move(text));
    };
    by_fold(view.tags);
    by_fold(view.apps);
    view.text_search = index_capture_text;
    return view;
}

namespace {
bool no_texts(const std::vector<std::string>& texts) { return texts.empty(); }
}  // namespace

// An entry writes only what it holds: no empty tag list, no false favourite.
const json::Record<LibraryViewEntry>& json_record(json::For<LibraryViewEntry>) {
    using E = LibraryViewEntry;
    // Built on the first call and shared by later ones, which is why a reference can be returned.
    static const auto record =
        json::Record<E>("LibraryViewEntry")
            .field("tags", &E::tags, {.has_default = true, .skip = no_texts})
            .field("favourite", &E::favourite, {.has_default = true, .skip = json::skip_false})
            .field("app", &E::app, {.skip = json::skip_absent});
    return record;
}

const json::Record<LibraryView>& json_record(json::For<LibraryView>) {
    using V = LibraryView;
    // Only `textSearch` has a skip rule here; the three containers have none.
    static const auto record =
        json::Record<V>("LibraryView")
            .field("entries", &V::entries)
            .field("tags", &V::tags)
            .field("apps", &V::apps)
            .field("textSearch", &V::text_search, {.has_default = true, .skip = json::skip_false});
    return record;
}

std::string library_view_json(const LibraryView& view) { return json::to_text(view); }

json::Value library_view_value(const LibraryView& view) { return json::to_value(view); }

const json::Record<LibraryChange>& json_record(json::For<LibraryChange>) {
    using C = LibraryChange;
    static const auto record = json::Record<C>("LibraryChange")
                                   .field("addTags", &C::add_tags, {.has_default = true})
                                   .field("removeTags", &C::remove_tags, {.has_default = true})
                                   .field("setTags", &C::set_tags, {.has_default = true})
                                   .field("favourite", &C::favourite, {.has_default = true});
    return record;
}

// Tags are passed on as they came: neither `normalize_tag` nor the limit on their number is
// applied here.
std::expected<LibraryChange, std::string> library_change_from_value(const json::Value& value) {
    auto change = json::from_value<LibraryChange>(value);
    if (!change) return std::unexpected(change.error().to_string());
    return *change;
}

}  // namespace quillex::library
