#include "shared/pdf/page_layer.hpp"

namespace quillex::pdf {
namespace {

template <class T>
bool read_box(const json::Value& item, std::string_view text_key, std::string T::*text, T& out) {
    if (!item.is_object() || item.as_object().size() != 5) return false;
    const json::Value* t = item.find(text_key);
    if (!t || !t->is_string()) return false;
    out.*text = t->as_string();
    double* fields[] = {&out.x, &out.y, &out.w, &out.h};
    const char* names[] = {"x", "y", "w", "h"};
    for (int i = 0; i < 4; ++i) {
        const json::Value* v = item.find(names[i]);
        if (!v || !v->is_number()) return false;
        *fields[i] = v->as_double();
    }
    return true;
}

}  // namespace

void write_page_layer(json::Writer& out, const PageLayer& layer) {
    out.begin_object();
    out.key("text").begin_array();
    for (const TextSpan& s : layer.text) {
        out.begin_object();
        out.field("text", s.text).field("x", s.x).field("y", s.y).field("w", s.w).field("h", s.h);
        out.end_object();
    }
    out.end_array();
    out.key("links").begin_array();
    for (const LinkRect& l : layer.links) {
        out.begin_object();
        out.field("uri", l.uri).field("x", l.x).field("y", l.y).field("w", l.w).field("h", l.h);
        out.end_object();
    }
    out.end_array();
    out.end_object();
}

std::optional<PageLayer> read_page_layer(const json::Value& value) {
    // Both lists are part of a layer; an empty one says "none here", a
    // missing one says the reply is broken.
    if (!value.is_object() || !value.find("text") || !value.find("links")) return std::nullopt;
    PageLayer layer;
    for (const auto& [key, member] : value.as_object()) {
        if (!member.is_array()) return std::nullopt;
        if (key == "text") {
            for (const json::Value& item : member.as_array()) {
                TextSpan span;
                if (!read_box(item, "text", &TextSpan::text, span)) return std::nullopt;
                layer.text.push_back(std::move(span));
            }
        } else if (key == "links") {
            for (const json::Value& item : member.as_array()) {
                LinkRect link;
                if (!read_box(item, "uri", &LinkRect::uri, link)) return std::nullopt;
                layer.links.push_back(std::move(link));
            }
        } else {
            return std::nullopt;
        }
    }
    return layer;
}

}  // namespace quillex::pdf
