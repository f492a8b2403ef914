/*
 * Turns one upload job into one HTTP request, sends it and reduces the answer to a checked link or
 * an error code. Control meets in run_upload, which validates the endpoint, takes a client from
 * the per-proxy cache, builds a presigned PUT or a multipart form and sends it; the entry points
 * for image bytes and open files only prepare the job. During a file upload the body reader adds
 * to the shared UploadProgress, while Watch, polled through should_abort, reads the same counters
 * to detect a stall or a cancellation. What Watch decided is then used to name the failure.
 */
#include "app/uploads/upload_engine.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <map>

#include "app/upload_profiles/destination_check.hpp"
#include "app/upload_profiles/link_rules.hpp"
#include "app/upload_profiles/s3_presign.hpp"
#include "app/upload_profiles/upload_secrets.hpp"
#include "shared/text/text.hpp"

namespace quillex::uploads {
namespace {

namespace up = upload_profiles;
using up::upload_failure;
using Clock = std::chrono::steady_clock;

// A custom HTTP answer reported as larger than this fails with responseTooLarge; for S3 the size
// of the answer is not looked at.
constexpr std::size_t kMaxResponse = 65536;
constexpr std::size_t kMaxClients = 16;
constexpr std::size_t kChunk = 65536;

// type "/" subtype, both RFC 9110 tokens, optional parameters after ";".
bool is_media_type(std::string_view type) {
    // The c < 0x80 test keeps the check to ASCII, because isalnum may accept higher bytes under
    // some locales. An empty token is refused, so "image/" and "/png" both fail.
    const auto token = [](std::string_view t) {
        constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
        return !t.empty() && std::all_of(t.begin(), t.end(), [&](unsigned char c) {
            return (c < 0x80 && std::isalnum(c)) ||
                   kMarks.find(static_cast<char>(c)) != kMarks.npos;
        });
    };
    // "text/plain ; charset=utf-8" leaves "text/plain " here, and the trailing space is then
    // trimmed from the subtype. A space before the slash is not trimmed and makes the type
    // invalid.
    const std::string_view essence = type.substr(0, type.find(';'));
    const std::size_t slash = essence.find('/');
    if (slash == std::string_view::npos) return false;
    std::string_view sub = essence.substr(slash + 1);
    while (!sub.empty() && sub.back() == ' ') sub.remove_suffix(1);
    return token(essence.substr(0, slash)) && token(sub);
}

std::string new_upload_id() { return up::random_credential_id(); }

// Watchdog state for one send. The two flags record why the send was aborted, since the HTTP error
// only says that it was. The idle clock starts at construction, so build it just before sending.
struct Watch {
    UploadProgress* progress = nullptr;
    StallLimits limits;
    std::uint64_t last_sent = 0;
    Clock::time_point last_change = Clock::now();
    bool cancelled = false;
    bool stalled = false;

    bool should_abort() {
        if (!progress) return false;
        // The assignment is intended: it records the reason and returns true in one step.
        if (progress->cancelled) return cancelled = true;
        const std::uint64_t sent = progress->sent.load();
        const Clock::time_point now = Clock::now();
        // Any movement of the count restarts the idle clock. Time is taken only when the client
        // polls, so a stall is noticed at the first poll after the limit, not exactly at it.
        if (sent != last_sent) {
            last_sent = sent;
            last_change = now;
            return false;
        }
        const auto idle = now > last_change ? now - last_change : Clock::duration::zero();
        // With 100 of 200 bytes sent the sending limit applies; at 200 of 200 the answering limit
        // does. An empty body counts as fully sent from the start.
        const auto limit = sent < progress->total.load() ? limits.sending : limits.answering;
        if (idle >= limit) return stalled = true;
        return false;
    }
};

Result<std::string> map_failure(const platform::HttpError& error, const Watch& watch) {
    // Cancellation is tested before the error kind because file_body itself fails once the flag is
    // set. Without this, a cancelled upload could be reported as fileRead.
    if (watch.cancelled || (watch.progress && watch.progress->cancelled))
        return upload_failure("cancelled");
    switch (error.kind) {
        // Watch aborts for two reasons only, and the stalled flag tells them apart.
        case platform::HttpFailure::aborted:
            return upload_failure(watch.stalled ? "timeout" : "cancelled");
        case platform::HttpFailure::timeout:
            return upload_failure("timeout");
        case platform::HttpFailure::body_read:
            return upload_failure("fileRead");
        case platform::HttpFailure::request:
            return upload_failure("request");
        case platform::HttpFailure::connection:
            break;
    }
    return upload_failure("connection");
}

// Builds the multipart request and moves the body out of `job`, so a job can be built from only
// once. The checks that can fail come before that move.
Result<platform::HttpRequest> custom_http_request(const up::UploadDestination& d,
                                                  const up::CustomHttp& http,
                                                  const up::Secrets& secrets, UploadJob& job) {
    auto url = up::parse_https_url(d.endpoint);
    if (!url) return upload_failure("invalidEndpoint");
    platform::HttpRequest request;
    std::string text = url->text;
    const std::size_t hash = text.find('#');
    std::string fragment = hash == std::string::npos ? "" : text.substr(hash);
    if (hash != std::string::npos) text.resize(hash);
    for (std::size_t i = 0; i < http.query.size(); ++i) {
        // Only the first pair on an address without a query follows a "?"; the others are joined
        // with "&". An endpoint ending in "?keep=1" with q="a b&c" ends in "?keep=1&q=a+b%26c".
        const bool first = i == 0 && !url->query;
        text += first ? (text.ends_with('?') ? "" : "?") : "&";
        text += form_urlencode(http.query[i].name, http.query[i].value);
    }
    request.url = text + fragment;
    request.method = http.method == up::UploadMethod::put ? "PUT" : "POST";
    for (const up::Header& header : http.headers) {
        auto lower = up::detail::check_header_name(header.name);
        if (!lower) return std::unexpected(lower.error());
        std::string value = header.value;
        // Secrets are keyed by the lower-case header name, while the header goes out with the
        // spelling of the profile. The value check comes after this lookup so that it covers the
        // secret as well.
        if (header.secret) {
            const auto it = secrets.headers.find(*lower);
            if (it == secrets.headers.end()) return upload_failure("missingSecret");
            value = it->second;
        }
        if (!up::detail::check_header_value(value)) return upload_failure("invalidHeader");
        // Headers are appended, not merged, so repeated names are all sent in profile order.
        request.headers.push_back({header.name, std::move(value), header.secret});
    }
    if (!is_media_type(job.content_type)) return upload_failure("request");
    request.file_part = platform::HttpFilePart{http.file_field, "quillex." + job.extension,
                                               job.content_type, std::move(job.body)};
    // Fields go out with the value they carry; only headers are looked up in the secrets.
    for (const up::Field& field : http.fields)
        request.text_parts.push_back({field.name, field.value});
    request.max_response_bytes = kMaxResponse;
    return request;
}

}  // namespace

std::string form_urlencode(std::string_view name, std::string_view value) {
    const auto encode = [](std::string_view text) {
        std::string out;
        for (unsigned char c : text) {
            // Works on bytes, so a multi-byte UTF-8 character becomes several escapes ("é" gives
            // "%C3%A9"). As a space turns into "+", a literal "+" must be escaped, to "%2B".
            if ((c < 0x80 && std::isalnum(c)) || c == '*' || c == '-' || c == '.' || c == '_')
                out += static_cast<char>(c);
            else if (c == ' ')
                out += '+';
            else
                out += fmt::format("%{:02X}", c);
        }
        return out;
    };
    return encode(name) + "=" + encode(value);
}

Result<std::shared_ptr<platform::HttpClient>> UploadClients::client_for(const std::string& proxy) {
    {
        // The lock is released before a client is created, so a slow creation does not hold up
        // other uploads. Two threads may then both create one for the same proxy; the later
        // replaces the earlier in the map, and each caller keeps a working client.
        std::lock_guard lock(mutex_);
        const auto it = clients_.find(proxy);
        if (it != clients_.end()) return it->second;
    }
    if (!proxy.empty()) {
        const bool has_scheme = proxy.find("://") != std::string::npos;
        auto parsed = up::parse_url(has_scheme ? proxy : "http://" + proxy);
        if (!parsed || parsed->host.empty()) return upload_failure("invalidProxy");
        static constexpr std::string_view kSchemes[] = {"http", "https", "socks4a", "socks5",
                                                        "socks5h"};
        if (std::find(std::begin(kSchemes), std::end(kSchemes), parsed->scheme) ==
            std::end(kSchemes))
            return upload_failure("invalidProxy");
    }
    auto client = platform::HttpClient::create(proxy);
    if (!client) return upload_failure("request");
    std::lock_guard lock(mutex_);
    // Makes room only when a new key is added. The entry dropped is the first in key order, not
    // the oldest; uploads still holding its shared_ptr can finish with it.
    if (clients_.size() >= kMaxClients && !clients_.contains(proxy))
        clients_.erase(clients_.begin());
    clients_[proxy] = *client;
    return *client;
}

Result<std::string> run_upload(UploadClients& clients, UploadJob job, UploadProgress* progress,
                               StallLimits limits) {
    if (progress && progress->cancelled) return upload_failure("cancelled");
    // Both refer into `job`. Only job.body is moved away below, so they stay valid until the
    // function returns.
    const up::UploadDestination& d = job.destination.destination;
    const up::Secrets& secrets = job.destination.secrets;
    if (!up::parse_https_url(d.endpoint)) return upload_failure("invalidEndpoint");
    auto client = clients.client_for(d.proxy_url);
    if (!client) return std::unexpected(client.error());
    // Must be set before sending: Watch compares `sent` with it, and a total of 0 would apply the
    // answering limit from the first byte.
    if (progress) progress->total = job.body.length;

    platform::HttpRequest request;
    std::optional<std::string> s3_link;
    if (const auto* s3 = std::get_if<up::S3>(&d.kind)) {
        if (!secrets.s3) return upload_failure("missingSecret");
        const auto now = std::chrono::system_clock::now();
        auto put = job.object_key
                       ? up::presign_s3_upload(d, *secrets.s3, *job.object_key, now)
                       : up::presign_s3_upload_from_template(
                             d, *secrets.s3,
                             fmt::format("quillex-{}.{}", new_upload_id(), job.extension), now);
        if (!put) return std::unexpected(put.error());
        // The type is sent here as a plain header, so it only has to be a legal header value; the
        // form path asks for a full media type.
        if (!up::detail::check_header_value(job.content_type))
            return upload_failure("invalidHeader");
        request.method = "PUT";
        request.url = put->url;
        request.headers.push_back({"Content-Type", job.content_type});
        request.body = std::move(job.body);
        // The S3 answer is not read; a little of it is kept for nothing.
        request.max_response_bytes = kMaxResponse;
        // The link is known before anything is sent, but it is returned only after a 2xx answer.
        s3_link = put->public_link;
        (void)s3;
    } else {
        auto built = custom_http_request(d, std::get<up::CustomHttp>(d.kind), secrets, job);
        if (!built) return std::unexpected(built.error());
        request = std::move(*built);
    }

    // The callback holds `watch` by reference, so `watch` has to outlive the send.
    Watch watch{progress, limits};
    request.should_abort = [&watch] { return watch.should_abort(); };
    auto response = (*client)->send(request);
    if (!response) return map_failure(response.error(), watch);
    // A cancellation that arrives together with a good answer still wins, even though the server
    // may already have the file.
    if (progress && progress->cancelled) return upload_failure("cancelled");
    // Redirects count as failures too: a 302 gives "uploader:httpStatus:302".
    if (response->status < 200 || response->status > 299)
        return std::unexpected(up::upload_error("httpStatus") + ":" +
                               std::to_string(response->status));
    std::string link;
    if (s3_link) {
        link = *s3_link;
    } else {
        if (response->too_large) return upload_failure("responseTooLarge");
        auto extracted =
            up::extract_link(std::get<up::CustomHttp>(d.kind).response, response->body);
        if (!extracted) return std::unexpected(extracted.error());
        link = std::move(*extracted);
    }
    // Links built from the S3 settings and links taken from an answer pass the same final check.
    return up::check_link(link, d, secrets);
}

Result<std::string> upload_image_bytes(UploadClients& clients,
                                       const up::ResolvedDestination& destination,
                                       std::string_view bytes, unsigned format) {
    static constexpr std::pair<const char*, const char*> kFormats[] = {
        {"png", "image/png"}, {"jpg", "image/jpeg"}, {"webp", "image/webp"}};
    // Index 3 and above is refused before the table is read.
    if (format >= std::size(kFormats)) return upload_failure("request");
    return run_upload(clients,
                      UploadJob{std::nullopt, kFormats[format].first, kFormats[format].second,
                                platform::http_memory_body(bytes), destination});
}

platform::HttpBody file_body(int fd, std::uint64_t length,
                             std::shared_ptr<UploadProgress> progress) {
    // The count is held by pointer so that copies of the reader share it. Reading advances the
    // descriptor's own offset, so the body starts at the current position and can be read through
    // once. `progress` must not be null, and `fd` must stay open until the send ends.
    auto remaining = std::make_shared<std::uint64_t>(length);
    return platform::HttpBody{
        length,
        [fd, remaining, progress](std::span<char> out) -> std::expected<std::size_t, std::string> {
            if (progress->cancelled) return std::unexpected(std::string("cancelled"));
            // Zero marks the end of the body. A file that grew meanwhile is cut at the promised
            // length.
            if (*remaining == 0) return 0;
            const std::size_t want = std::min<std::uint64_t>({out.size(), kChunk, *remaining});
            ssize_t got;
            do got = ::read(fd, out.data(), want);
            while (got < 0 && errno == EINTR);
            // A file that shrank while being sent is a read failure, not an
            // early end: the server was promised the whole length.
            if (got <= 0) return std::unexpected(std::string("fileRead"));
            *remaining -= static_cast<std::uint64_t>(got);
            // Counts bytes handed to the HTTP client, which may be ahead of what the server has
            // received.
            progress->sent += static_cast<std::uint64_t>(got);
            return static_cast<std::size_t>(got);
        }};
}

Result<std::string> upload_file_with_progress(UploadClients& clients,
                                              const up::ResolvedDestination& destination,
                                              std::optional<std::string> object_key,
                                              std::string extension, std::string content_type,
                                              int fd, std::shared_ptr<UploadProgress> progress,
                                              StallLimits limits) {
    struct stat st {};
    // Only a regular file has a size that can be promised up front; pipes and folders are refused.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return upload_failure("fileRead");
    // A caller without progress still gets one, because the reader dereferences it and the stall
    // limits depend on it.
    if (!progress) progress = std::make_shared<UploadProgress>();
    const auto length = static_cast<std::uint64_t>(st.st_size);
    return run_upload(
        clients,
        UploadJob{std::move(object_key), std::move(extension), std::move(content_type),
                  file_body(fd, length, progress), destination},
        progress.get(), limits);
}

}  // namespace quillex::uploads
