/*
 * Keeps a short list of window positions in a JSON file, looked up by monitor layout text. Reading
 * is all or nothing: one bad entry voids the whole list. Saving loads the current list, puts the
 * new position in front through remember_hud_position and writes the complete file again.
 */
#include "app/recording_overlays/hud_positions.hpp"

#include <algorithm>

#include "quillex/platform/files.hpp"
#include "shared/json/json.hpp"

namespace quillex::recording_overlays {
namespace {

// Takes a pointer so that a key that was not found, passed on as null, fails in the same way as a
// value of the wrong type.
std::optional<std::int32_t> read_i32(const json::Value* v) {
    if (v == nullptr || !v->is_integer()) return std::nullopt;
    const std::optional<std::int64_t> n = v->as_i64();
    if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(*n);
}

std::optional<SavedPosition> read_position(const json::Value& v) {
    const json::Value* layout = nullptr;
    const json::Value* x = nullptr;
    const json::Value* y = nullptr;
    // Both forms only set the three pointers, so the checks below apply equally to arrays and
    // objects. An array must have exactly three elements: ["a",1] is refused.
    if (v.is_array()) {
        const json::Array& a = v.as_array();
        if (a.size() != 3) return std::nullopt;
        layout = &a[0];
        x = &a[1];
        y = &a[2];
    } else if (v.is_object()) {
        layout = v.find("layout");
        x = v.find("x");
        y = v.find("y");
    } else {
        return std::nullopt;
    }
    if (layout == nullptr || !layout->is_string()) return std::nullopt;
    const auto px = read_i32(x);
    const auto py = read_i32(y);
    if (!px || !py) return std::nullopt;
    return SavedPosition{layout->as_string(), *px, *py};
}

}  // namespace

std::optional<std::vector<SavedPosition>> read_hud_positions(std::string_view text) {
    json::ParseOptions options;
    options.reject_duplicate_keys = true;
    auto parsed = json::parse(text, options);
    if (!parsed) return std::nullopt;
    const json::Value* layouts = nullptr;
    if (parsed->is_array()) {
        const json::Array& a = parsed->as_array();
        // In array form the outer record has one field, the list itself, so one position reads
        // [[["a",1,2]]]: record, list, position.
        if (a.size() > 1) return std::nullopt;
        if (!a.empty()) layouts = &a[0];
    } else if (parsed->is_object()) {
        layouts = parsed->find("layouts");
    } else {
        return std::nullopt;
    }
    std::vector<SavedPosition> out;
    // A missing list is a valid empty file, unlike a list of the wrong type, which is refused.
    if (layouts == nullptr) return out;
    if (!layouts->is_array()) return std::nullopt;
    for (const json::Value& entry : layouts->as_array()) {
        auto position = read_position(entry);
        if (!position) return std::nullopt;
        out.push_back(std::move(*position));
    }
    return out;
}

std::string write_hud_positions(const std::vector<SavedPosition>& positions) {
    json::Writer w(json::Style::indented);
    w.begin_object().key("layouts").begin_array();
    for (const SavedPosition& p : positions)
        w.begin_object()
            .field("layout", p.layout)
            .field("x", std::int64_t{p.x})
            .field("y", std::int64_t{p.y})
            .end_object();
    w.end_array().end_object();
    return w.take();
}

std::vector<SavedPosition> remember_hud_position(std::vector<SavedPosition> positions,
                                                 SavedPosition position) {
    // Removing the old entry first means that moving a known layout to the front of a full list
    // pushes out no other layout.
    std::erase_if(positions, [&](const SavedPosition& p) { return p.layout == position.layout; });
    positions.insert(positions.begin(), std::move(position));
    // Entries are dropped from the back, where the least recently saved ones are.
    if (positions.size() > kMaxHudPositions) positions.resize(kMaxHudPositions);
    return positions;
}

std::optional<SavedPosition> saved_position_for(const std::vector<SavedPosition>& positions,
                                                std::string_view layout) {
    for (const SavedPosition& p : positions)
        if (p.layout == layout) return p;
    return std::nullopt;
}

std::optional<std::vector<SavedPosition>> load_hud_positions(
    const std::filesystem::path& data_folder) {
    auto text = platform::read_file(data_folder / kHudPositionsFile, 1u << 20);
    if (!text) return std::nullopt;
    return read_hud_positions(*text);
}

std::optional<std::string> save_hud_position(const std::filesystem::path& data_folder,
                                             SavedPosition position) {
    // A missing or refused file counts as an empty list, so the save then replaces its content
    // with this one position.
    std::vector<SavedPosition> list = remember_hud_position(
        load_hud_positions(data_folder).value_or(std::vector<SavedPosition>{}),
        std::move(position));
    // An empty result means success here, the reverse of load_hud_positions.
    if (auto written = platform::write_file_atomic(
            data_folder / kHudPositionsFile, write_hud_positions(list), "recording-controls.tmp");
        !written)
        return written.error().text();
    return std::nullopt;
}

}  // namespace quillex::recording_overlays
