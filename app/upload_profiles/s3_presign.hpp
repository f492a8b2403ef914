// S3 addressing and AWS Signature Version 4 query-string presigning of the
// one PUT an S3 upload sends. Pure functions; errors are "uploader:<code>".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "app/upload_profiles/upload_destination.hpp"

namespace quillex::upload_profiles {

enum class S3Style { virtual_host, path };

struct S3Bucket {
    std::string scheme_host;  // "https://host[:port]" as written by the URL parser
    std::string host;         // the Host header: host, and ":port" when one is given
    std::string base_path;    // the endpoint path, ending in exactly one "/"
    S3Style style = S3Style::path;
    std::string name;
    std::string region;
};

struct S3PresignedPut {
    std::string url;
    std::string public_link;
};

bool is_aws_s3_host(std::string_view host);
Result<S3Bucket> open_s3_bucket(std::string_view endpoint, std::string_view region,
                                std::string_view bucket);

// The presigned PUT URL of `key`, valid for `expires_seconds`, with only the
// host header signed; "uploader:request" when it cannot be signed.
Result<std::string> presign_s3_put(const S3Bucket& bucket, std::string_view access_key,
                                   std::string_view secret_key, std::string_view key,
                                   std::chrono::system_clock::time_point now,
                                   int expires_seconds = 120);

// The bucket, the presigned URL and the public link of one object key.
Result<S3PresignedPut> presign_s3_upload(const UploadDestination& destination,
                                         std::string_view secret_key, std::string_view key,
                                         std::chrono::system_clock::time_point now);
// As presign_s3_upload, with the key made from the key template, the upload
// file name and the UTC date of `now`.
Result<S3PresignedPut> presign_s3_upload_from_template(const UploadDestination& destination,
                                                       std::string_view secret_key,
                                                       std::string_view file_name,
                                                       std::chrono::system_clock::time_point now);

// "YYYY-MM-DD" of `now` in UTC.
std::string utc_date_text(std::chrono::system_clock::time_point now);

}  // namespace quillex::upload_profiles
