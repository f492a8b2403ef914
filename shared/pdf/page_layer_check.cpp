// The check of a page layer's boxes and links, apart from the layer's
// reading and writing, which the PDF render worker uses alone.
#include <cmath>

#include "shared/document_contract/document_contract.hpp"
#include "shared/pdf/page_layer.hpp"

namespace quillex::pdf {
namespace {

bool box_ok(double x, double y, double w, double h) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && w >= 0 &&
           h >= 0;
}

}  // namespace

bool check_page_layer(const PageLayer& layer) {
    for (const TextSpan& s : layer.text)
        if (!box_ok(s.x, s.y, s.w, s.h)) return false;
    for (const LinkRect& l : layer.links)
        if (!box_ok(l.x, l.y, l.w, l.h) || !document_contract::is_allowed_link_uri(l.uri))
            return false;
    return true;
}

}  // namespace quillex::pdf
