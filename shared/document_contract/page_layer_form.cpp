/*
 * Describes a page's text layer to the JSON code: one record for text spans, one for links, and a
 * PageLayer record whose two lists hold them. Each is built on the first call and shared by
 * reference afterwards.
 */
#include "shared/document_contract/page_layer_form.hpp"

namespace quillex::document_contract {

const json::Record<TextSpan>& json_record(json::For<TextSpan>) {
    static const auto record = json::Record<TextSpan>("TextSpan")
                                   .field("text", &TextSpan::text)
                                   .field("x", &TextSpan::x)
                                   .field("y", &TextSpan::y)
                                   .field("w", &TextSpan::w)
                                   .field("h", &TextSpan::h)
                                   .closed();
    return record;
}

// The box has the same four keys as a TextSpan's but is listed anew, so a change to the box has to
// be made in both tables.
const json::Record<LinkRect>& json_record(json::For<LinkRect>) {
    static const auto record = json::Record<LinkRect>("LinkRect")
                                   .field("uri", &LinkRect::uri)
                                   .field("x", &LinkRect::x)
                                   .field("y", &LinkRect::y)
                                   .field("w", &LinkRect::w)
                                   .field("h", &LinkRect::h)
                                   .closed();
    return record;
}

// Neither list is marked has_default here, unlike the masks of a TileEntry.
const json::Record<PageLayer>& json_record(json::For<PageLayer>) {
    static const auto record = json::Record<PageLayer>("PageLayer")
                                   .field("text", &PageLayer::text)
                                   .field("links", &PageLayer::links)
                                   .closed();
    return record;
}

}  // namespace quillex::document_contract
