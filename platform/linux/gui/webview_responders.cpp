// Scheme and command answers. The engine gives each responder the function
// that finishes its request; it carries the answer to the main thread, where
// WebKit objects live.
#include <fmt/format.h>
#include <glib.h>

#include <atomic>

#include "platform/linux/gui/webview_internal.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::platform {

// Strips every leading slash so the join adds exactly one: "a.html" and "//a.html" both give
// kAppOrigin + "/a.html", and an empty page gives the origin with a bare slash.
std::string app_page_url(std::string_view page) {
    while (page.starts_with('/')) page.remove_prefix(1);
    return fmt::format("{}/{}", kAppOrigin, page);
}

// The right and bottom edges are outside: with x = 100 and width = 50, 149 is in and 150 is out,
// so rectangles side by side never both claim a point. The sums are made in 64 bits so a large
// position plus size cannot wrap.
bool ScreenRect::contains(ScreenPoint p) const {
    auto right = static_cast<std::int64_t>(x) + width;
    auto bottom = static_cast<std::int64_t>(y) + height;
    return p.x >= x && p.y >= y && p.x < right && p.y < bottom;
}

// Returns the first match, ignoring ASCII case, or null if there is none. The pointer refers into
// the caller's vector and dies with it or when its elements move.
const std::string* find_header(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& header : headers) {
        // Sizes must match first, since the bounded compare alone would accept a header that
        // merely starts with the name.
        if (header.name.size() == name.size() &&
            g_ascii_strncasecmp(header.name.data(), name.data(), name.size()) == 0) {
            return &header.value;
        }
    }
    return nullptr;
}

// SchemeResponder --------------------------------------------------------

struct SchemeResponder::State {
    std::function<void(SchemeResponse)> finish;
    std::atomic<bool> answered{false};
};

SchemeResponder::SchemeResponder() = default;
SchemeResponder::SchemeResponder(std::shared_ptr<State> state) : state_(std::move(state)) {}
// Moving empties the source's state_, so the destructor of a moved-from responder sends nothing.
SchemeResponder::SchemeResponder(SchemeResponder&&) noexcept = default;

SchemeResponder& SchemeResponder::operator=(SchemeResponder&& other) noexcept {
    if (this != &other) {
        // The request held until now must be answered before its state is replaced, or it would
        // lose its last chance of a reply.
        if (state_) respond(SchemeResponse{.status = 500});
        state_ = std::move(other.state_);
    }
    return *this;
}

// A responder dropped without an answer ends its request with a 500. After an earlier respond()
// this call does nothing.
SchemeResponder::~SchemeResponder() {
    if (state_) respond(SchemeResponse{.status = 500});
}

void SchemeResponder::respond(SchemeResponse response) {
    // exchange returns the old flag, so just one caller gets past here even if two threads answer
    // at once; later answers are dropped.
    if (!state_ || state_->answered.exchange(true)) return;
    // Moving the function out lets whatever it captured be released when this call returns, not
    // when the state dies.
    auto finish = std::move(state_->finish);
    if (finish) finish(std::move(response));
}

SchemeResponder detail::make_scheme_responder(std::function<void(SchemeResponse)> finish) {
    auto state = std::make_shared<SchemeResponder::State>();
    state->finish = std::move(finish);
    return SchemeResponder(std::move(state));
}

// CallResponder ----------------------------------------------------------

struct CallResponder::State {
    SchemeResponder answer;
    std::string allow_origin;
    std::atomic<bool> answered{false};

    void finish(std::uint16_t status, std::string content_type, std::string body) {
        // The flag is tested before the response is built, so the first of resolve, reject or
        // destruction wins.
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
    // Reaches the page as a 500 with kNoAnswer as its text, unless an answer was already given.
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

CallResponder detail::make_call_responder(SchemeResponder answer, std::string allow_origin) {
    auto state = std::make_shared<CallResponder::State>();
    state->answer = std::move(answer);
    state->allow_origin = std::move(allow_origin);
    return CallResponder(std::move(state));
}

}  // namespace quillex::platform
