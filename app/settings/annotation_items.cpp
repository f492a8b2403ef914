/*
 * Builds the list of enabled annotation tools from a JSON table and checks stored items against
 * such a list. The caller passes the list to the check, which stops at the first field that does
 * not fit.
 */
#include "app/settings/annotation_items.hpp"

#include <algorithm>
#include <vector>

namespace quillex::settings {

namespace {

// Must stay valid JSON with an object at the top; a tool whose value is not true is left out of
// the catalogue.
constexpr const char* kToolCatalogue = R"({
  "pen": true,
  "highlight": true,
  "block_highlight": true,
  "arrow": true,
  "line": true,
  "rectangle": true,
  "ellipse": true,
  "text": true,
  "bubble": true,
  "spotlight": true,
  "magnifier": true,
  "erase": true,
  "marker": true,
  "pixelate": true,
  "pointer": true,
  "ruler": true,
  "contrast": true
}
)";

}  // namespace

std::span<const std::string> editable_tool_catalog() {
    // Filled on the first call and not changed afterwards, so the returned span stays valid after
    // the call.
    static const std::vector<std::string> tools = [] {
        std::vector<std::string> names;
        auto parsed = json::parse(kToolCatalogue);
        for (const auto& [name, enabled] : parsed->as_object())  // the object keeps its keys sorted
            if (enabled.is_bool() && enabled.as_bool()) names.push_back(name);
        return names;
    }();
    return tools;
}

// Needs a listed tool, at least one point with numeric x and y, a text color and a numeric width.
// Their values are not checked: a width of -1 or a color of "abc" passes.
bool is_valid_editable_annotation(const json::Value& annotation,
                                  std::span<const std::string> tools) {
    if (!annotation.is_object()) return false;
    const json::Value* tool = annotation.find("tool");
    if (tool == nullptr || !tool->is_string() ||
        std::find(tools.begin(), tools.end(), tool->as_string()) == tools.end())
        return false;
    const json::Value* points = annotation.find("points");
    if (points == nullptr || !points->is_array() || points->as_array().empty()) return false;
    for (const json::Value& p : points->as_array()) {
        const json::Value* x = p.find("x");
        const json::Value* y = p.find("y");
        if (!p.is_object() || x == nullptr || y == nullptr || !x->is_number() || !y->is_number())
            return false;
    }
    const json::Value* color = annotation.find("color");
    if (color == nullptr || !color->is_string()) return false;
    const json::Value* width = annotation.find("width");
    if (width == nullptr || !width->is_number()) return false;
    // The style may be absent, but once present it must be one of the three names.
    if (const json::Value* style = annotation.find("redactionStyle")) {
        if (!style->is_string()) return false;
        const std::string& s = style->as_string();
        if (s != "blur" && s != "black_out" && s != "pixelate") return false;
    }
    return true;
}

}  // namespace quillex::settings
