// Scheme and command answers. WebKit objects may only be touched on the main
// thread, so an answer given elsewhere is carried there first.
#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include <atomic>

#include "platform/linux/gui/webview_internal.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::platform {

std::string app_page_url(std::string_view page) {
    while (page.starts_with('/')) page.remove_prefix(1);
    return fmt::format("{}/{}", kAppOrigin, page);
}

bool ScreenRect::contains(ScreenPoint p) const {
    auto right = static_cast<std::int64_t>(x) + width;
    auto bottom = static_cast<std::int64_t>(y) + height;
    return p.x >= x && p.y >= y && p.x < right && p.y < bottom;
}

const std::string* find_header(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (header.name.size() == name.size() &&
            g_ascii_strncasecmp(header.name.data(), name.data(), name.size()) == 0) {
            return &header.value;
        }
    }
    return nullptr;
}

namespace detail {

void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& response) {
    auto size = static_cast<gssize>(response.body.size());
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(answer, response.status,
                                          soup_status_get_phrase(response.status));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& header : response.headers) {
        soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    }
    if (!response.content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
        // Also as a header, so that fetch() sees it in response.headers.
        soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
}

}  // namespace detail

// SchemeResponder --------------------------------------------------------

struct SchemeResponder::State {
    WebKitURISchemeRequest* request = nullptr;  // a reference we own
    std::atomic<bool> answered{false};
};

SchemeResponder::SchemeResponder() = default;
SchemeResponder::SchemeResponder(std::shared_ptr<State> state) : state_(std::move(state)) {}
SchemeResponder::SchemeResponder(SchemeResponder&&) noexcept = default;

SchemeResponder& SchemeResponder::operator=(SchemeResponder&& other) noexcept {
    if (this != &other) {
        if (state_) respond(SchemeResponse{.status = 500});
        state_ = std::move(other.state_);
    }
    return *this;
}

SchemeResponder::~SchemeResponder() {
    if (state_) respond(SchemeResponse{.status = 500});
}

void SchemeResponder::respond(SchemeResponse response) {
    if (!state_ || state_->answered.exchange(true)) return;
    WebKitURISchemeRequest* request = state_->request;
    state_->request = nullptr;
    post_to_main([request, response = std::move(response)] {
        detail::finish_scheme_request(request, response);
        g_object_unref(request);
    });
}

SchemeResponder detail::make_scheme_responder(WebKitURISchemeRequest* request) {
    auto state = std::make_shared<SchemeResponder::State>();
    state->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    return SchemeResponder(std::move(state));
}

// CallResponder ----------------------------------------------------------

struct CallResponder::State {
    SchemeResponder answer;
    std::string allow_origin;
    std::atomic<bool> answered{false};

    void finish(std::uint16_t status, std::string content_type, std::string body) {
        if (answered.exchange(true)) return;
        SchemeResponse response{.status = status,
                                .content_type = std::move(content_type),
                                .headers = {{"Cache-Control", "no-store"}},
                                .body = std::move(body)};
        // A refused page gets no CORS grant, so it cannot even read the refusal.
        if (!allow_origin.empty())
            response.headers.push_back({"Access-Control-Allow-Origin", allow_origin});
        answer.respond(std::move(response));
    }
};

constexpr std::string_view kNoAnswer = "The command ended without an answer.";

CallResponder::CallResponder() = default;
CallResponder::CallResponder(std::shared_ptr<State> state) : state_(std::move(state)) {}
CallResponder::CallResponder(CallResponder&&) noexcept = default;

CallResponder& CallResponder::operator=(CallResponder&& other) noexcept {
    if (this != &other) {
        if (state_) reject(kNoAnswer);
        state_ = std::move(other.state_);
    }
    return *this;
}

CallResponder::~CallResponder() {
    if (state_) reject(kNoAnswer);
}

void CallResponder::resolve_json(std::string json_text) {
    if (state_) state_->finish(200, "application/json", std::move(json_text));
}

void CallResponder::resolve_bytes(std::string bytes) {
    if (state_) state_->finish(200, "application/octet-stream", std::move(bytes));
}

void CallResponder::reject(std::string_view message) {
    if (state_) state_->finish(500, "text/plain; charset=utf-8", std::string(message));
}

void CallResponder::reject_json(std::string json_text) {
    if (state_) state_->finish(500, "application/json", std::move(json_text));
}

CallResponder detail::make_call_responder(WebKitURISchemeRequest* request,
                                          std::string allow_origin) {
    auto state = std::make_shared<CallResponder::State>();
    state->answer = make_scheme_responder(request);
    state->allow_origin = std::move(allow_origin);
    return CallResponder(std::move(state));
}

}  // namespace quillex::platform
