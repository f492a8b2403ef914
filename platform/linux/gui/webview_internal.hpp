// WebKit-facing helpers shared by the web-view sources of this folder.
#pragma once

#include <gtk/gtk.h>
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

// Hides a top-level window and returns once the X server has unmapped it
// and, within half a second, the window manager's frame around it.
void hide_gtk_window_and_wait(GtkWindow* window);

}  // namespace quillex::platform::detail
