/*
 * Sends HTTP requests through libcurl's blocking easy interface and returns the response or a
 * classified error. send builds a fresh handle for the request, and its callbacks record what
 * happened in a Transfer on send's stack. When the transfer ends, send reads those notes before
 * curl's own result code, because a callback that stops a transfer shows up there as a generic
 * failure. Handles from one client reuse connections, DNS answers and TLS sessions through the
 * share object in HttpClient::State, which locks through its mutex array.
 */
#include "quillex/platform/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quillex::platform {
namespace {

std::once_flag global_init;

// curl_global_init has to finish before other libcurl calls, so create runs this first; call_once
// makes a second thread wait until the first is done.
void init_curl() {
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Notes shared by the callbacks of one send. request must outlive the transfer. cut tells a
// deliberate stop at the size cap from a real write error, as both end in CURLE_WRITE_ERROR.
struct Transfer {
    const HttpRequest* request = nullptr;
    HttpResponse response;
    std::optional<std::string> body_error;
    bool aborted = false;
    bool cut = false;
};

// Hands curl the next piece of the body; a return of 0 tells it the body has ended. On failure the
// reader's own text is kept, since curl would report just an aborted callback.
size_t read_body(char* buffer, size_t size, size_t count, void* arg) {
    auto* pair = static_cast<std::pair<const HttpBody*, Transfer*>*>(arg);
    auto got = pair->first->read(std::span<char>(buffer, size * count));
    if (!got) {
        pair->second->body_error = got.error();
        return CURL_READFUNC_ABORT;
    }
    return *got;
}

// A return smaller than n makes curl stop with CURLE_WRITE_ERROR. With a cap of 100 and 90 bytes
// held, 10 more are accepted in full, while 20 more add 10 bytes, set too_large and stop the
// transfer.
size_t write_body(char* data, size_t size, size_t count, void* arg) {
    auto* t = static_cast<Transfer*>(arg);
    const std::size_t n = size * count;
    const std::size_t cap = t->request->max_response_bytes;
    if (t->response.body.size() + n > cap) {
        t->response.body.append(data, cap - t->response.body.size());
        t->response.too_large = true;
        t->cut = true;
        return 0;  // stop reading: nothing past the cap is wanted
    }
    t->response.body.append(data, n);
    return n;
}

// curl calls this once per header line, status line included. The line is not NUL-terminated,
// hence the explicit length. Returning 0 stops the transfer before the body is read.
size_t header_line(char* data, size_t size, size_t count, void* arg) {
    auto* t = static_cast<Transfer*>(arg);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new response (after an interim 1xx): forget the earlier one.
        t->response.body.clear();
        t->response.too_large = false;
        // For "HTTP/1.1 200 OK" the space is at index 8, so parsing begins at index 9 and stops at
        // the next space with 200. A line without a number leaves status at 0.
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            long status = 0;
            std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
            t->response.status = status;
        }
        return n;
    }
    constexpr std::string_view kLength = "content-length:";
    if (line.size() > kLength.size()) {
        std::string lower(line.substr(0, kLength.size()));
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == kLength) {
            std::string_view value = line.substr(kLength.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            std::uint64_t length = 0;
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), length);
            // A declared length above the cap ends the transfer early with an empty body. Digits
            // that overflow 64 bits or do not parse are passed over here, and write_body still
            // holds the cap. Interim 1xx answers are not judged.
            if (ec == std::errc() && t->response.status >= 200 &&
                length > t->request->max_response_bytes) {
                t->response.too_large = true;
                t->cut = true;
                return 0;
            }
        }
    }
    return n;
}

int progress(void* arg, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(arg);
    if (t->request->should_abort && t->request->should_abort()) {
        t->aborted = true;
        return 1;
    }
    return 0;
}

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* arg) {
    static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(arg)->at(data).lock();
}
void unlock_share(CURL*, curl_lock_data data, void* arg) {
    static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(arg)->at(data).unlock();
}

std::unexpected<HttpError> fail(HttpFailure kind, std::string detail) {
    return std::unexpected(HttpError{kind, std::move(detail)});
}

}  // namespace

// The returned body keeps a view, not a copy, so the bytes must outlive it. Copies of the body
// share one offset through the shared_ptr, so it can be read through once. Ten bytes read into
// spans of 4 give 4, 4, 2 and then 0.
HttpBody http_memory_body(std::string_view bytes) {
    auto offset = std::make_shared<std::size_t>(0);
    return HttpBody{
        bytes.size(),
        [bytes, offset](std::span<char> out) -> std::expected<std::size_t, std::string> {
            const std::size_t n = std::min(out.size(), bytes.size() - *offset);
            std::memcpy(out.data(), bytes.data() + *offset, n);
            *offset += n;
            return n;
        }};
}

struct HttpClient::State {
    std::string proxy;
    bool system_proxy = false;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // Runs before the members are destroyed, so the mutexes still exist if curl_share_cleanup
    // calls the lock functions.
    ~State() {
        if (share) curl_share_cleanup(share);
    }
};

HttpClient::HttpClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpClient::~HttpClient() = default;

std::expected<std::shared_ptr<HttpClient>, HttpError> HttpClient::create(std::string proxy) {
    init_curl();
    auto state = std::make_unique<State>();
    state->proxy = std::move(proxy);
    state->share = curl_share_init();
    if (!state->share) return fail(HttpFailure::request, "no share handle");
    curl_share_setopt(state->share, CURLSHOPT_LOCKFUNC, lock_share);
    curl_share_setopt(state->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
    // curl keeps this pointer. It stays valid because State lives on the heap and just its
    // unique_ptr is moved into the client.
    curl_share_setopt(state->share, CURLSHOPT_USERDATA, &state->locks);
    curl_share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(state)));
}

// With the flag set, send leaves CURLOPT_PROXY alone, and libcurl then reads the proxy environment
// variables itself.
std::expected<std::shared_ptr<HttpClient>, HttpError> HttpClient::create_with_system_proxy() {
    auto client = create("");
    if (client) (*client)->state_->system_proxy = true;
    return client;
}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) return fail(HttpFailure::request, "no easy handle");
    CURL* h = easy.get();
    Transfer t;
    t.request = &request;
    std::array<char, CURL_ERROR_SIZE> error{};

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(h, CURLOPT_SHARE, state_->share);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()) != CURLE_OK)
        return fail(HttpFailure::request, "bad URL");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, request.allow_plain_http ? "http,https" : "https");
    // Redirects come back to the caller as ordinary responses, so no header or body is sent on to
    // another address.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl reads neither variable by itself; users with a private CA and
    // the tests rely on them.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        curl_easy_setopt(h, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
        curl_easy_setopt(h, CURLOPT_CAPATH, dir);
    // An empty proxy text also keeps the environment's proxy variables out.
    if (!state_->system_proxy) curl_easy_setopt(h, CURLOPT_PROXY, state_->proxy.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count() * 1000));
    if (request.total_timeout.count() > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(request.total_timeout.count() * 1000));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    // Progress calls are off by default, and without them should_abort would not be asked.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        &curl_slist_free_all);
    const auto add_header = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        // Appending to a non-empty list returns the same head, so the old pointer is released
        // first; a plain reset would free the list that is being kept. On failure the old list
        // stays owned.
        if (next) {
            headers.release();
            headers.reset(next);
        }
        return next != nullptr;
    };
    // libcurl cannot mark one header never-indexed in HTTP/2's compression
    // table, so a request that carries a secret header stays on HTTP/1.1,
    // which compresses no header at all.
    if (std::any_of(request.headers.begin(), request.headers.end(),
                    [](const HttpHeader& header) { return header.sensitive; }))
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    for (const HttpHeader& header : request.headers) {
        // "Name;" is libcurl's way to send a header with an empty value.
        const std::string line =
            header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        if (!add_header(line)) return fail(HttpFailure::request, "header list");
    }
    // Send the body at once instead of waiting for a "100 Continue".
    add_header("Expect:");

    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(nullptr, &curl_mime_free);
    std::vector<std::pair<const HttpBody*, Transfer*>> readers;
    // curl is given the address of the element, so the vector must not reallocate; the branches
    // below add at most one reader.
    readers.reserve(1);
    // A file part wins over a plain body. The custom method at the end changes just the verb,
    // while MIMEPOST or UPLOAD decides how the body is framed.
    if (request.file_part) {
        mime.reset(curl_mime_init(h));
        curl_mimepart* part = curl_mime_addpart(mime.get());
        readers.emplace_back(&request.file_part->body, &t);
        curl_mime_name(part, request.file_part->name.c_str());
        curl_mime_filename(part, request.file_part->file_name.c_str());
        if (curl_mime_type(part, request.file_part->content_type.c_str()) != CURLE_OK)
            return fail(HttpFailure::request, "media type");
        curl_mime_data_cb(part, static_cast<curl_off_t>(request.file_part->body.length), read_body,
                          nullptr, nullptr, &readers.back());
        for (const HttpTextPart& text : request.text_parts) {
            curl_mimepart* field = curl_mime_addpart(mime.get());
            curl_mime_name(field, text.name.c_str());
            curl_mime_data(field, text.value.data(), text.value.size());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.body) {
        readers.emplace_back(&*request.body, &t);
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.body->length));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, read_body);
        curl_easy_setopt(h, CURLOPT_READDATA, &readers.back());
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode rc = curl_easy_perform(h);
    // Whatever curl sent or read, the buffer may name the URL; keep only the
    // error class in the detail.
    const std::string detail = curl_easy_strerror(rc);
    const auto failed = [&](HttpFailure kind, std::string text) {
        HttpError e{kind, std::move(text)};
        e.response_started = t.response.status != 0;
        return std::unexpected(std::move(e));
    };
    // These two come first because curl's result code would only call them a callback abort.
    if (t.aborted) return failed(HttpFailure::aborted, detail);
    if (t.body_error) return failed(HttpFailure::body_read, *t.body_error);
    // A stop at the cap counts as success: the caller gets the kept bytes with too_large set. A
    // write error without cut falls through to the connection failure.
    if (rc == CURLE_WRITE_ERROR && t.cut) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status) t.response.status = status;
        return std::move(t.response);
    }
    if (rc == CURLE_OPERATION_TIMEDOUT) return failed(HttpFailure::timeout, detail);
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL)
        return failed(HttpFailure::request, detail);
    if (rc != CURLE_OK) return failed(HttpFailure::connection, detail);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = status;
    return std::move(t.response);
}

}  // namespace quillex::platform
