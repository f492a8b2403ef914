// The text layer of a page image: text spans and links with their boxes in
// the image's pixels (origin top-left, y downwards).
#pragma once

#include <string>
#include <vector>

#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::pdf {

struct TextSpan {
    std::string text;
    double x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};
struct LinkRect {
    std::string uri;
    double x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const LinkRect&, const LinkRect&) = default;
};
struct PageLayer {
    std::vector<TextSpan> text;
    std::vector<LinkRect> links;
    friend bool operator==(const PageLayer&, const PageLayer&) = default;
};

// Every box finite with non-negative width and height, every link address
// an allowed one.
bool check_page_layer(const PageLayer& layer);

// {"text": [{"text","x","y","w","h"}...], "links": [{"uri","x","y","w","h"}...]}
void write_page_layer(json::Writer& out, const PageLayer& layer);
// Nothing when the value is not of that shape.
std::optional<PageLayer> read_page_layer(const json::Value& value);

// The same form as closed records (objects or arrays of the fields in
// order), for readers that report what was wrong.
const json::Record<TextSpan>& json_record(json::For<TextSpan>);
const json::Record<LinkRect>& json_record(json::For<LinkRect>);
const json::Record<PageLayer>& json_record(json::For<PageLayer>);

}  // namespace quillex::pdf
