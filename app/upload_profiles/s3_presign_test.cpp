#include "app/upload_profiles/s3_presign.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "shared/json/json.hpp"

namespace quillex::upload_profiles {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

TEST(S3Bucket, AddressingRules) {
    struct Case {
        std::string endpoint;
        std::string region;
        std::string bucket;
        const char* error;  // nullptr: opens
        const char* host;
        const char* base_path;
        S3Style style;
    };
    const Case cases[] = {
        {"https://s3.eu-west-1.amazonaws.com", "eu-west-1", "photos", nullptr,
         "photos.s3.eu-west-1.amazonaws.com", "/", S3Style::virtual_host},
        {"https://s3.eu-west-1.amazonaws.com", "eu-west-1", "my.photos", nullptr,
         "s3.eu-west-1.amazonaws.com", "/", S3Style::path},
        {"https://photos.s3.amazonaws.com/", "us-east-1", "photos", nullptr,
         "photos.s3.amazonaws.com", "/", S3Style::virtual_host},
        {"https://s3.cn-north-1.amazonaws.com.cn", "cn-north-1", "abc", nullptr,
         "abc.s3.cn-north-1.amazonaws.com.cn", "/", S3Style::virtual_host},
        {"https://minio.example.com:9000/storage//", "local", "abc", nullptr,
         "minio.example.com:9000", "/storage//", S3Style::path},
        {"https://minio.example.com:9000/storage/", "local", "abc", nullptr,
         "minio.example.com:9000", "/storage/", S3Style::path},
        {"https://minio.example.com/a", "local", "abc", nullptr, "minio.example.com", "/a/",
         S3Style::path},
        {"https://storage.example.com", "x", "abc", nullptr, "storage.example.com", "/",
         S3Style::path},
        {"https://s3.example.com?x=1", "x", "abc", "uploader:invalidEndpoint"},
        {"https://s3.example.com#top", "x", "abc", "uploader:invalidEndpoint"},
        {"http://s3.example.com", "x", "abc", "uploader:invalidEndpoint"},
        {"https://s3.example.com", "x", "ab", "uploader:invalidBucket"},
        {"https://s3.example.com", "x", std::string(64, 'a'), "uploader:invalidBucket"},
        {"https://s3.example.com", "x", std::string(63, 'a'), nullptr, "s3.example.com", "/",
         S3Style::path},
        {"https://s3.example.com", "x", "a..b", "uploader:invalidBucket"},
        {"https://s3.example.com", "x", "-abc", "uploader:invalidBucket"},
        {"https://s3.example.com", "x", "Abc", "uploader:invalidBucket"},
        {"https://s3.example.com", "x", "192.168.1.1", "uploader:invalidBucket"},
        {"https://s3.example.com", "eu_west", "abc", "uploader:invalidBucket"},
        {"https://s3.example.com", std::string(65, 'a'), "abc", "uploader:invalidBucket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint + " " + c.bucket);
        auto bucket = open_s3_bucket(c.endpoint, c.region, c.bucket);
        if (c.error) {
            ASSERT_FALSE(bucket);
            EXPECT_EQ(bucket.error(), c.error);
            continue;
        }
        ASSERT_TRUE(bucket) << bucket.error();
        EXPECT_EQ(bucket->host, c.host);
        EXPECT_EQ(bucket->base_path, c.base_path);
        EXPECT_EQ(bucket->style, c.style);
    }
}

TEST(S3Bucket, AwsHosts) {
    EXPECT_TRUE(is_aws_s3_host("s3.amazonaws.com"));
    EXPECT_TRUE(is_aws_s3_host("s3-eu-west-1.amazonaws.com"));
    EXPECT_TRUE(is_aws_s3_host("s3.dualstack.us-east-1.amazonaws.com"));
    EXPECT_FALSE(is_aws_s3_host("s3.amazonaws.com.evil.example"));
    EXPECT_FALSE(is_aws_s3_host("ec2.amazonaws.com"));
    EXPECT_FALSE(is_aws_s3_host("s3.example.com"));
}

// Runs the reference signer over every case; one presigned URL per line.
std::vector<std::string> botocore_urls(const json::Array& cases) {
    char path[] = "/tmp/quillex-sigv4-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << json::write(json::Value(cases));
    const std::string command = std::string("/usr/bin/python3 ") + QUILLEX_SOURCE_ROOT +
                                "/app/upload_profiles/testdata/sigv4_reference.py " + path;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    std::string output;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    pipe.reset();
    unlink(path);
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(S3Presign, SignaturesMatchBotocore) {
    struct Case {
        const char* endpoint;
        const char* region;
        const char* bucket;
        const char* key;
        const char* access;
        const char* secret;
        std::int64_t time;
        const char* object_url;  // the unsigned URL of the object, key encoded
    };
    const Case cases[] = {
        {"https://s3.us-east-1.amazonaws.com", "us-east-1", "examplebucket", "test.txt",
         "AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", 1369353600,
         "https://examplebucket.s3.us-east-1.amazonaws.com/test.txt"},
        {"https://s3.eu-central-1.amazonaws.com", "eu-central-1", "my.dotted.bucket",
         "2026-03-04/quillex-1b2c.png", "AKIDEXAMPLE", "secret/with+plus=", 1772582400,
         "https://s3.eu-central-1.amazonaws.com/my.dotted.bucket/2026-03-04/quillex-1b2c.png"},
        {"https://minio.example.com:9000/storage", "local", "shots", "a b+c/ü~x_(1).png", "minio",
         "minio-secret", 1767225599,
         "https://minio.example.com:9000/storage/shots/a%20b%2Bc/%C3%BC~x_%281%29.png"},
        {"https://127.0.0.1:4569/", "us-west-2", "uploads", "k", "S3RVER", "S3RVER", 0,
         "https://127.0.0.1:4569/uploads/k"},
    };
    json::Array inputs;
    std::vector<std::string> ours;
    for (const Case& c : cases) {
        json::Object o;
        o["url"] = c.object_url;
        o["access"] = c.access;
        o["secret"] = c.secret;
        o["region"] = c.region;
        o["time"] = c.time;
        inputs.emplace_back(std::move(o));
        auto bucket = open_s3_bucket(c.endpoint, c.region, c.bucket);
        ASSERT_TRUE(bucket) << c.endpoint << ": " << bucket.error();
        auto url = presign_s3_put(*bucket, c.access, c.secret, c.key,
                                  system_clock::time_point(seconds(c.time)));
        ASSERT_TRUE(url) << url.error();
        ours.push_back(std::move(*url));
    }
    const std::vector<std::string> reference = botocore_urls(inputs);
    ASSERT_EQ(reference.size(), ours.size()) << "the reference signer did not run";
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], reference[i]);
}

UploadDestination s3_destination(std::string key_template, std::string public_template) {
    UploadDestination d;
    d.id = "0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
    d.name = "Bucket";
    d.endpoint = "https://s3.eu-west-1.amazonaws.com";
    d.kind = S3{"eu-west-1", "shots", "AKIA", std::move(key_template), std::move(public_template),
                std::nullopt};
    return d;
}

TEST(S3Presign, KeyFromTemplateAndPublicLink) {
    const auto now = system_clock::time_point(seconds(1772582400));  // 2026-03-04
    auto put = presign_s3_upload_from_template(
        s3_destination("/{date}/", "https://cdn.example.com/{bucket}/{key}"), "secret",
        "quillex-a b.png", now);
    ASSERT_TRUE(put) << put.error();
    EXPECT_EQ(put->public_link, "https://cdn.example.com/shots/2026-03-04/quillex-a%20b.png");
    EXPECT_TRUE(put->url.starts_with(
        "https://shots.s3.eu-west-1.amazonaws.com/2026-03-04/quillex-a%20b.png?X-Amz-Algorithm="))
        << put->url;
    EXPECT_EQ(put->url.find("secret"), std::string::npos);

    EXPECT_EQ(presign_s3_upload_from_template(s3_destination("a//{filename}", "https://x/{key}"),
                                              "s", "f.png", now)
                  .error(),
              "uploader:invalidKeyTemplate");
    EXPECT_EQ(
        presign_s3_upload_from_template(s3_destination("", "https://x/nokey"), "s", "f.png", now)
            .error(),
        "uploader:invalidPublicTemplate");
    UploadDestination http;
    http.kind = CustomHttp{};
    EXPECT_EQ(presign_s3_upload(http, "s", "k", now).error(), "uploader:invalidDestination");
}

}  // namespace
}  // namespace quillex::upload_profiles
