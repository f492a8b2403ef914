/*
 * Streams a page layer as one JSON object, its text spans first and its links after them, and
 * reads a layer back through json::from_value; neither direction runs check_page_layer, so boxes
 * and link addresses pass through here as they are.
 */
#include "shared/pdf/page_layer.hpp"

namespace quillex::pdf {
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

std::expected<PageLayer, json::Error> page_layer_from_content(const json::Value& value) {
    return json::from_value<PageLayer>(value);
}

}  // namespace quillex::pdf
