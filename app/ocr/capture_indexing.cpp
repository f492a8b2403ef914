/*
 * Decides what may be remembered about a capture and which history entry it belongs to. The app
 * name, window title and whether the picture may be indexed are gathered first; once the action
 * and location are known, indexing_decision turns them into what to record and whether to submit
 * OCR. Both steps take the two settings, so a value switched off at either one is left out.
 */
#include "app/ocr/capture_indexing.hpp"

#include <algorithm>
#include <cctype>

namespace quillex::app_ocr {
namespace {

// A missing key or a value that is not a string counts as no match.
bool string_member_is(const json::Value& object, std::string_view key, std::string_view value) {
    const json::Value* member = object.find(key);
    return member != nullptr && member->is_string() && member->as_string() == value;
}

}  // namespace

// One pixelated area or blurring spotlight rules out the whole capture, since it hides part of the
// picture. A spotlight with another focus does not, and an empty list is indexable.
bool capture_indexable(const std::vector<json::Value>& annotations) {
    for (const auto& annotation : annotations) {
        if (!annotation.is_object()) continue;
        if (string_member_is(annotation, "tool", "pixelate")) return false;
        if (string_member_is(annotation, "tool", "spotlight") &&
            string_member_is(annotation, "focus", "blur"))
            return false;
    }
    return true;
}

CaptureIndexInfo capture_index_info(settings::TimePoint now,
                                    const std::vector<json::Value>& annotations,
                                    const std::optional<CaptureSource>& source,
                                    bool remember_source_app, bool index_capture_text) {
    CaptureIndexInfo info;
    info.captured_at = now;
    info.indexable = capture_indexable(annotations);
    if (source) {
        if (remember_source_app && !source->app_name.empty()) info.app = source->app_name;
        if (index_capture_text && !source->window_title.empty()) info.title = source->window_title;
    }
    return info;
}

// Gives no id rather than a doubtful one.
std::optional<std::string> choose_history_entry(const std::vector<settings::HistoryEntry>& history,
                                                std::string_view action, std::string_view location,
                                                const std::optional<std::string>& history_id,
                                                settings::TimePoint captured_at) {
    std::vector<const settings::HistoryEntry*> candidates;
    for (const auto& entry : history)
        if (!history_id || entry.id == *history_id) {
            // Points into the caller's list, which must not change while the candidates are in
            // use.
            candidates.push_back(&entry);
            if (history_id) break;
        }
    // Drops entries older than the capture and those whose time cannot be parsed; an equal time is
    // kept.
    const auto not_earlier =
        [&](const settings::HistoryEntry& e) -> std::optional<settings::TimePoint> {
        auto created = settings::parse_rfc3339(e.created_at);
        if (!created || *created < captured_at) return std::nullopt;
        return created;
    };
    // Copies are not matched by location, so nothing separates two of them and a second match
    // means no answer.
    if (action == "copy") {
        const settings::HistoryEntry* found = nullptr;
        for (const auto* e : candidates) {
            if (e->kind != "copy" || !not_earlier(*e)) continue;
            if (found != nullptr) return std::nullopt;  // ambiguous
            found = e;
        }
        if (found == nullptr) return std::nullopt;
        return found->id;
    }
    if (location.empty()) return std::nullopt;
    const settings::HistoryEntry* best = nullptr;
    settings::TimePoint best_time{};
    for (const auto* e : candidates) {
        if (e->kind != action || e->location != location) continue;
        auto created = not_earlier(*e);
        if (!created) continue;
        // Strictly later, so of two entries with the same time the first in the list wins.
        if (best == nullptr || *created > best_time) {
            best = e;
            best_time = *created;
        }
    }
    if (best == nullptr) return std::nullopt;
    return best->id;
}

bool ocr_image_extension(std::string_view location) {
    const std::size_t slash = location.find_last_of('/');
    const std::string_view name =
        slash == std::string_view::npos ? location : location.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A leading dot marks a hidden file, not an extension: ".png" is refused, while "/a/shot.PNG"
    // passes.
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string ext(name.substr(dot + 1));
    // Goes through unsigned char because tolower is undefined for negative values, which non-ASCII
    // bytes can be.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "webp";
}

// The app may be recorded even for a capture that is not indexable. The title needs an indexable
// capture that was not just copied, and OCR needs one saved under an image extension.
IndexingDecision indexing_decision(const CaptureIndexInfo& info, std::string_view action,
                                   std::string_view location, bool remember_source_app,
                                   bool index_capture_text) {
    IndexingDecision d;
    d.record_app = remember_source_app && info.app.has_value();
    d.record_title =
        index_capture_text && action != "copy" && info.indexable && info.title.has_value();
    d.submit_ocr =
        action == "save" && index_capture_text && info.indexable && ocr_image_extension(location);
    return d;
}

}  // namespace quillex::app_ocr
