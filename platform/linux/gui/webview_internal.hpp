// WebKit-facing helpers shared by the web-view sources of this folder.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "quillex/platform/webview.hpp"

namespace quillex::platform::detail {

// Finishes `request` with `response`; main thread only.
void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& response);

// Responders holding a reference to `request`. `allow_origin` (may be empty)
// is the CORS grant sent with every answer.
SchemeResponder make_scheme_responder(WebKitURISchemeRequest* request);
CallResponder make_call_responder(WebKitURISchemeRequest* request, std::string allow_origin);

}  // namespace quillex::platform::detail
