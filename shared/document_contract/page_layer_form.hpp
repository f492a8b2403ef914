// A page's text layer as the browser bridge writes it into a job and the
// document keeps it beside a page image: text spans and links with their
// boxes in the image's pixels (origin top-left, y downwards).
#pragma once

#include <string>
#include <vector>

#include "shared/json/record.hpp"

namespace quillex::document_contract {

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

// {"text": [{"text","x","y","w","h"}...], "links": [{"uri","x","y","w","h"}...]}
// as closed records, for readers that report what was wrong.
const json::Record<TextSpan>& json_record(json::For<TextSpan>);
const json::Record<LinkRect>& json_record(json::For<LinkRect>);
const json::Record<PageLayer>& json_record(json::For<PageLayer>);

}  // namespace quillex::document_contract
