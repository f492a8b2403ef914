// The text layer of a page image: text spans and links with their boxes in
// the image's pixels (origin top-left, y downwards).
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "shared/document_contract/page_layer_form.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::pdf {

// The form is the document contract's, shared with the browser bridge.
using document_contract::LinkRect;
using document_contract::PageLayer;
using document_contract::TextSpan;

// Every box finite with non-negative width and height, every link address
// an allowed one.
bool check_page_layer(const PageLayer& layer);

// {"text": [{"text","x","y","w","h"}...], "links": [{"uri","x","y","w","h"}...]}
void write_page_layer(json::Writer& out, const PageLayer& layer);
// A layer inside a larger message, read by the same field rules as the layer
// file (both lists required, closed records, the array forms too); no size
// limit and no check, which the caller runs.
std::expected<PageLayer, json::Error> page_layer_from_content(const json::Value& value);

}  // namespace quillex::pdf
