#include "app/upload_profiles/s3_presign.hpp"

#include <fmt/format.h>

#include <cctype>
#include <ctime>
#include <optional>

#include "app/upload_profiles/destination_check.hpp"
#include "shared/digest/sha256.hpp"

namespace quillex::upload_profiles {
namespace {

constexpr std::string_view kAwsGlobalHost = "s3.amazonaws.com";
constexpr std::string_view kAwsDomain = ".amazonaws.com";
constexpr std::string_view kAwsChinaDomain = ".amazonaws.com.cn";

// RFC 3986 unreserved characters stay; everything else is "%XX" (upper case).
std::string aws_encode(std::string_view text, bool keep_slash) {
    std::string out;
    for (unsigned char c : text) {
        if ((c < 0x80 && std::isalnum(c)) || c == '-' || c == '.' || c == '_' || c == '~' ||
            (keep_slash && c == '/'))
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::string sha256_hex(std::string_view text) { return digest::hex(digest::sha256(text)); }

// The MAC as raw bytes, the next step's key; nullopt when OpenSSL refused.
std::optional<std::string> hmac(std::string_view key, std::string_view data) {
    const std::optional<digest::Sha256> mac = digest::hmac_sha256(key, data);
    if (!mac) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(mac->data()), mac->size());
}

std::tm utc(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}

}  // namespace

bool is_aws_s3_host(std::string_view host) {
    if (host == kAwsGlobalHost) return true;
    if (!host.starts_with("s3.") && !host.starts_with("s3-")) return false;
    return host.ends_with(kAwsDomain) || host.ends_with(kAwsChinaDomain);
}

Result<S3Bucket> open_s3_bucket(std::string_view endpoint, std::string_view region,
                                std::string_view bucket) {
    if (auto checked = detail::check_s3_bucket(endpoint, region, bucket); !checked)
        return std::unexpected(checked.error());
    auto url = parse_https_url(endpoint);
    if (!url) return upload_failure("invalidEndpoint");

    // The path ends in one empty segment: a last empty segment is dropped
    // and one appended, so "/a" becomes "/a/" and "/a/" or "/a//" stay.
    std::string path = url->path;
    if (!path.ends_with('/')) path += '/';
    if (!path.starts_with('/')) path.insert(path.begin(), '/');

    // The host part as written by the parser: "https://host[:port]".
    const std::size_t authority = url->text.find("://") + 3;
    const std::size_t authority_end = url->text.find_first_of("/?#", authority);
    std::string host_port = url->text.substr(authority, authority_end - authority);
    std::string host = url->host;

    const std::string prefix = std::string(bucket) + ".";
    if (host.starts_with(prefix) && is_aws_s3_host(host.substr(prefix.size()))) {
        host = host.substr(prefix.size());
        host_port = host_port.substr(prefix.size());
        if (!parse_https_url("https://" + host_port + path))
            return upload_failure("invalidEndpoint");
    }

    S3Bucket out;
    out.name = bucket;
    out.region = region;
    out.base_path = path;
    if (is_aws_s3_host(host) && bucket.find('.') == std::string_view::npos) {
        out.style = S3Style::virtual_host;
        host_port = std::string(bucket) + "." + host_port;
    } else {
        out.style = S3Style::path;
    }
    out.host = host_port;
    out.scheme_host = "https://" + host_port;
    return out;
}

std::string utc_date_text(std::chrono::system_clock::time_point now) {
    const std::tm t = utc(now);
    return fmt::format("{:04}-{:02}-{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

Result<std::string> presign_s3_put(const S3Bucket& bucket, std::string_view access_key,
                                   std::string_view secret_key, std::string_view key,
                                   std::chrono::system_clock::time_point now, int expires_seconds) {
    const std::tm t = utc(now);
    const std::string date =
        fmt::format("{:04}{:02}{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    const std::string stamp =
        fmt::format("{}T{:02}{:02}{:02}Z", date, t.tm_hour, t.tm_min, t.tm_sec);
    const std::string scope = fmt::format("{}/{}/s3/aws4_request", date, bucket.region);

    std::string path = bucket.base_path;
    if (bucket.style == S3Style::path) path += bucket.name + "/";
    path += std::string(key);
    const std::string canonical_path = aws_encode(path, true);

    // Already in byte order of the encoded names, as the signature needs.
    const std::string query = fmt::format(
        "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential={}&X-Amz-Date={}&X-Amz-Expires={}"
        "&X-Amz-SignedHeaders=host",
        aws_encode(fmt::format("{}/{}", access_key, scope), false), stamp, expires_seconds);
    const std::string canonical_request = fmt::format(
        "PUT\n{}\n{}\nhost:{}\n\nhost\nUNSIGNED-PAYLOAD", canonical_path, query, bucket.host);
    const std::string string_to_sign =
        fmt::format("AWS4-HMAC-SHA256\n{}\n{}\n{}", stamp, scope, sha256_hex(canonical_request));
    // The signing key's chain, then the signature made with it. A MAC that
    // cannot be made fails the upload here rather than sending an unsigned
    // URL the server would refuse.
    std::optional<std::string> mac = hmac("AWS4" + std::string(secret_key), date);
    for (std::string_view part :
         {std::string_view(bucket.region), std::string_view("s3"), std::string_view("aws4_request"),
          std::string_view(string_to_sign)}) {
        if (!mac) break;
        mac = hmac(*mac, part);
    }
    if (!mac) return upload_failure("request");
    const std::string& signature = *mac;
    return fmt::format(
        "{}{}?{}&X-Amz-Signature={}", bucket.scheme_host, canonical_path, query,
        digest::hex(
            std::span(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size())));
}

Result<S3PresignedPut> presign_s3_upload(const UploadDestination& destination,
                                         std::string_view secret_key, std::string_view key,
                                         std::chrono::system_clock::time_point now) {
    const auto* s3 = std::get_if<S3>(&destination.kind);
    if (!s3) return upload_failure("invalidDestination");
    auto bucket = open_s3_bucket(destination.endpoint, s3->region, s3->bucket);
    if (!bucket) return std::unexpected(bucket.error());
    auto link = detail::s3_public_link(s3->public_url_template, s3->bucket, key);
    if (!link) return std::unexpected(link.error());
    auto url = presign_s3_put(*bucket, s3->access_key, secret_key, key, now);
    if (!url) return std::unexpected(url.error());
    return S3PresignedPut{std::move(*url), *link};
}

Result<S3PresignedPut> presign_s3_upload_from_template(const UploadDestination& destination,
                                                       std::string_view secret_key,
                                                       std::string_view file_name,
                                                       std::chrono::system_clock::time_point now) {
    const auto* s3 = std::get_if<S3>(&destination.kind);
    if (!s3) return upload_failure("invalidDestination");
    auto key = detail::expand_key_template(s3->key_template, file_name, utc_date_text(now));
    if (!key) return std::unexpected(key.error());
    return presign_s3_upload(destination, secret_key, *key, now);
}

}  // namespace quillex::upload_profiles
