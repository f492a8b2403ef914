// The app's one HTTP client (libcurl). Requests go over HTTPS only, never
// follow redirects and always verify the server: against the system's CA
// store, or the CA file and folder named by SSL_CERT_FILE / SSL_CERT_DIR, as
// OpenSSL's own tools do. Bodies stream from a reader of known length, so a
// large file is never held in memory, and the response is capped.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::platform {

struct HttpHeader {
    std::string name;
    std::string value;
    // A secret value: never kept in a header compression table.
    bool sensitive = false;
};

// Fills the span with the next bytes of the body and gives their count; 0
// only at the end. An error text aborts the request.
using HttpBodyReader = std::function<std::expected<std::size_t, std::string>(std::span<char>)>;

struct HttpBody {
    std::uint64_t length = 0;
    HttpBodyReader read;
};
// A body over bytes that outlive the request.
HttpBody http_memory_body(std::string_view bytes);

struct HttpFilePart {
    std::string name;
    std::string file_name;
    std::string content_type;
    HttpBody body;
};
struct HttpTextPart {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method = "POST";
    std::string url;
    std::vector<HttpHeader> headers;
    // Either a raw body, or a multipart/form-data form: the file part first,
    // then the text parts.
    std::optional<HttpBody> body;
    std::optional<HttpFilePart> file_part;
    std::vector<HttpTextPart> text_parts;
    std::chrono::seconds connect_timeout{30};
    // The whole exchange, sending and the response body together; 0: none.
    std::chrono::seconds total_timeout{0};
    // Plain http is taken only where the caller has checked the host is the
    // loopback; every other request stays on https.
    bool allow_plain_http = false;
    // The most response body bytes kept; a response that announces or sends
    // more is cut there and flagged.
    std::size_t max_response_bytes = 65536;
    // Polled while the request runs (at least once a second); true aborts it.
    std::function<bool()> should_abort;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    bool too_large = false;  // the body went past max_response_bytes
};

enum class HttpFailure {
    request,     // the request could not be set up (bad URL, proxy, media type)
    connection,  // sending or receiving failed
    timeout,     // the connection attempt timed out
    aborted,     // should_abort said so
    body_read,   // the body reader failed
};
struct HttpError {
    HttpFailure kind;
    std::string detail;  // libcurl's or the reader's text; never holds a header value
    // The status line had arrived: a failure after it came while the body
    // was read.
    bool response_started = false;
};

// One client per proxy: its requests share connections, DNS and TLS sessions.
class HttpClient {
  public:
    // `proxy` empty: no proxy (the environment's proxy variables are ignored).
    static std::expected<std::shared_ptr<HttpClient>, HttpError> create(std::string proxy);
    // libcurl's own proxy handling: the http_proxy, https_proxy and no_proxy
    // variables of the environment.
    static std::expected<std::shared_ptr<HttpClient>, HttpError> create_with_system_proxy();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Blocks until the response is complete, the request fails or is aborted.
    std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;

  private:
    struct State;
    explicit HttpClient(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quillex::platform
