// The library view and the change record.
#include <unordered_set>

#include "app/library/library.hpp"
#include "app/library/tags.hpp"
#include "shared/json/record.hpp"

namespace quillex::library {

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
        if (entry.tags.empty() && !entry.favourite && !entry.app) continue;
        for (const std::string& tag : entry.tags)
            if (tag_folds.insert(search_fold(tag)).second) view.tags.push_back(tag);
        if (entry.app && !entry.app->empty() && app_folds.insert(search_fold(*entry.app)).second)
            view.apps.push_back(*entry.app);
        view.entries.try_emplace(item.id, LibraryViewEntry{entry.tags, entry.favourite, entry.app});
    }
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

std::string library_view_json(const LibraryView& view) {
    json::Writer w;
    w.begin_object().key("entries").begin_object();
    for (const auto& [id, entry] : view.entries) {
        w.key(id).begin_object();
        if (!entry.tags.empty()) {
            w.key("tags").begin_array();
            for (const std::string& tag : entry.tags) w.value(tag);
            w.end_array();
        }
        if (entry.favourite) w.field("favourite", true);
        if (entry.app) w.field("app", *entry.app);
        w.end_object();
    }
    w.end_object();
    w.key("tags").begin_array();
    for (const std::string& tag : view.tags) w.value(tag);
    w.end_array().key("apps").begin_array();
    for (const std::string& app : view.apps) w.value(app);
    w.end_array();
    if (view.text_search) w.field("textSearch", true);
    w.end_object();
    return w.take();
}

json::Value library_view_value(const LibraryView& view) {
    auto strings = [](const std::vector<std::string>& texts) {
        json::Array out;
        for (const std::string& text : texts) out.emplace_back(text);
        return json::Value(std::move(out));
    };
    json::Object entries;
    for (const auto& [id, entry] : view.entries) {
        json::Object item;
        if (!entry.tags.empty()) item.emplace("tags", strings(entry.tags));
        if (entry.favourite) item.emplace("favourite", true);
        if (entry.app) item.emplace("app", *entry.app);
        entries.emplace(id, std::move(item));
    }
    json::Object out;
    out.emplace("entries", std::move(entries));
    out.emplace("tags", strings(view.tags));
    out.emplace("apps", strings(view.apps));
    if (view.text_search) out.emplace("textSearch", true);
    return json::Value(std::move(out));
}

const json::Record<LibraryChange>& json_record(json::For<LibraryChange>) {
    using C = LibraryChange;
    static const auto record = json::Record<C>("LibraryChange")
                                   .field("addTags", &C::add_tags, {.has_default = true})
                                   .field("removeTags", &C::remove_tags, {.has_default = true})
                                   .field("setTags", &C::set_tags, {.has_default = true})
                                   .field("favourite", &C::favourite, {.has_default = true});
    return record;
}

std::expected<LibraryChange, std::string> library_change_from_value(const json::Value& value) {
    auto change = json::from_value<LibraryChange>(value);
    if (!change) return std::unexpected(change.error().to_string());
    return *change;
}

}  // namespace quillex::library
