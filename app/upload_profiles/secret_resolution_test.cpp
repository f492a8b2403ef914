/*
 * Checks which secrets an upload may take and from where, by running the resolution functions
 * against an in-memory credential store. A fixture seeds that store with one secret per credential
 * id and keeps two saved destinations, one custom HTTP and one S3, that refer to those ids. The
 * tests copy a saved destination, edit it or type secrets beside it, and compare the outcome with
 * the expected values or the exact error code. The counters of the store then show whether
 * anything was written, or read when the call should have refused first.
 */
#include "app/upload_profiles/secret_resolution.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/upload_profiles/destination_testing.hpp"
#include "app/upload_profiles/secret_store_testing.hpp"

namespace quillex::upload_profiles {
namespace {

// The first two ids name destinations, the other five name credentials. They are kept apart
// because a stored secret is looked up by credential id, while the right to reuse it depends on
// the destination id.
constexpr const char* kId = "0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kOtherId = "9f3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kField1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* kField2 = "22222222-2222-4222-8222-222222222222";
constexpr const char* kQuery = "33333333-3333-4333-8333-333333333333";
constexpr const char* kHeader = "44444444-4444-4444-8444-444444444444";
constexpr const char* kS3 = "55555555-5555-4555-8555-555555555555";

// Secret entries hold an empty value and a credential id, the shape of a saved destination. Both
// fields are named "key" on purpose: code that matched fields by name would mix up their two
// secrets.
UploadDestination saved_http() {
    return testing::http_destination([](CustomHttp& http) {
        http.headers = {{"Authorization", "", true, kHeader}, {"Accept", "*/*", false, {}}};
        http.fields = {{"key", "", true, kField1}, {"key", "", true, kField2}};
        http.query = {{"token", "", true, kQuery}};
    });
}

// The region, bucket and access key set here are the values that the S3 tests change one at a
// time, so the secret's credential id stays the same in each case.
UploadDestination saved_s3() {
    UploadDestination d;
    d.id = kOtherId;
    d.name = "Bucket";
    d.endpoint = "https://s3.eu-west-1.amazonaws.com";
    d.kind = S3{"eu-west-1", "shots", "AKIA1", "", "https://{bucket}.cdn.example.com/{key}", kS3};
    return d;
}

class TestUploadSecrets : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so the counters start at zero. Assigning the
    // whole map also lets a test call this again to undo damage to the entries, but it leaves the
    // other members as they are.
    void SetUp() override {
        store.entries = {{kField1, "stored-field-1"},
                         {kField2, "stored-field-2"},
                         {kQuery, "stored-query"},
                         {kHeader, "Bearer stored"},
                         {kS3, "stored-s3-secret"}};
    }
    testing::MemorySecretStore store;
    std::vector<UploadDestination> saved = {saved_http(), saved_s3()};
};

// The values a successful case must yield. Cases that expect an error leave it empty, as it is not
// looked at then.
struct Expected {
    std::vector<std::string> field_values;
    std::string query_value;
    std::map<std::string, std::string> headers;
};

TEST_F(TestUploadSecrets, StoredSecretsOnlyForTheSameTarget) {
    struct Case {
        const char* what;
        std::function<void(UploadDestination&, Secrets&)> edit;
        const char* error;  // nullptr: resolves to `expected`
        Expected expected;
    };
    // The header is saved as "Authorization" but expected under "authorization", since resolved
    // header secrets are keyed by lower-case name.
    const Expected all_stored{
        {"stored-field-1", "stored-field-2"}, "stored-query", {{"authorization", "Bearer stored"}}};
    // The reference return type is needed: a plain lambda would return a copy, and the edits of
    // the cases would be lost.
    const auto http = [](UploadDestination& d) -> CustomHttp& {
        return std::get<CustomHttp>(d.kind);
    };
    const Case cases[] = {
        {"saved and untouched", [](auto&, auto&) {}, nullptr, all_stored},
        {"header name in other letter case",
         [&](auto& d, auto&) { http(d).headers[0].name = "AUTHORIZATION"; }, nullptr, all_stored},
        {"typed values win and keep their order",
         [&](auto& d, auto& typed) {
             // Just the second of the two fields called "key" is typed, so the first must still
             // come from the store: the result is "stored-field-1", then "typed-2".
             http(d).fields[1].value = "typed-2";
             typed.headers["authorization"] = "Bearer typed";
         },
         nullptr,
         {{"stored-field-1", "typed-2"}, "stored-query", {{"authorization", "Bearer typed"}}}},
        {"edited endpoint reuses nothing",
         [](auto& d, auto&) { d.endpoint = "https://evil.example.com/api"; },
         "uploader:missingSecret"},
        {"new id reuses nothing",
         [](auto& d, auto&) { d.id = "7f3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b"; },
         "uploader:missingSecret"},
        {"credential ids sent with a new destination are ignored",
         [](auto& d, auto&) {
             // The entries still carry the saved credential ids, and the store does have secrets
             // for them. Knowing a credential id must not be enough to get its secret.
             d.id = "7f3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
             d.endpoint = "https://evil.example.com/api";
         },
         "uploader:missingSecret"},
        {"typed secret for a plain header",
         [](auto&, auto& typed) { typed.headers["accept"] = "x"; }, "uploader:invalidDestination"},
        {"typed secret for no header", [](auto&, auto& typed) { typed.headers["x-none"] = "x"; },
         "uploader:invalidDestination"},
        {"typed header under a capitalised key",
         [](auto&, auto& typed) { typed.headers["Authorization"] = "x"; },
         "uploader:invalidDestination"},
        {"S3 secret for custom HTTP", [](auto&, auto& typed) { typed.s3 = "x"; },
         "uploader:invalidDestination"},
        {"empty typed header", [](auto&, auto& typed) { typed.headers["authorization"] = ""; },
         "uploader:invalidSecret"},
        {"typed header with a line feed",
         [](auto&, auto& typed) { typed.headers["authorization"] = "a\nb"; },
         "uploader:invalidHeader"},
        {"typed field too long",
         [&](auto& d, auto&) { http(d).fields[0].value = std::string(2049, 'x'); },
         "uploader:invalidSecret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case edits its own copy, so no edit leaks into the next case or into the saved list
        // it is compared with.
        UploadDestination profile = saved_http();
        Secrets typed;
        c.edit(profile, typed);
        auto resolved = prepare_test_upload(profile, typed, saved, store);
        if (c.error) {
            // A fatal check, because error() may be called only on a result that holds no value.
            ASSERT_FALSE(resolved);
            EXPECT_EQ(resolved.error(), c.error);
            continue;
        }
        ASSERT_TRUE(resolved) << resolved.error();
        const auto& got = std::get<CustomHttp>(resolved->destination.kind);
        ASSERT_EQ(got.fields.size(), 2u);
        EXPECT_EQ(got.fields[0].value, c.expected.field_values[0]);
        EXPECT_EQ(got.fields[1].value, c.expected.field_values[1]);
        EXPECT_EQ(got.query[0].value, c.expected.query_value);
        EXPECT_EQ(resolved->secrets.headers, c.expected.headers);
    }
    // The store counts each write it accepts and here refuses none, so zero after the loop proves
    // that no case wrote to it.
    EXPECT_EQ(store.stores, 0u) << "a test upload never writes the store";
    EXPECT_TRUE(store.removed.empty());
}

// A stored S3 secret survives a change of region, but not one of bucket or access key, even though
// id and endpoint stay the same.
TEST_F(TestUploadSecrets, S3ReusesOnlyWithSameBucketAndAccessKey) {
    const std::pair<std::function<void(S3&)>, const char*> cases[] = {
        {[](S3&) {}, nullptr},
        {[](S3& s) { s.region = "eu-west-2"; }, nullptr},
        {[](S3& s) { s.bucket = "other"; }, "uploader:missingSecret"},
        {[](S3& s) { s.access_key = "AKIA2"; }, "uploader:missingSecret"},
    };
    for (const auto& [edit, error] : cases) {
        UploadDestination profile = saved_s3();
        edit(std::get<S3>(profile.kind));
        auto resolved = prepare_test_upload(profile, {}, saved, store);
        if (error) {
            ASSERT_FALSE(resolved);
            EXPECT_EQ(resolved.error(), error);
        } else {
            ASSERT_TRUE(resolved) << resolved.error();
            EXPECT_EQ(resolved->secrets.s3, "stored-s3-secret");
        }
    }
    // A typed secret needs no matching saved destination: the bucket that was refused above now
    // resolves.
    Secrets typed;
    typed.s3 = "typed-s3";
    UploadDestination moved = saved_s3();
    std::get<S3>(moved.kind).bucket = "other";
    auto resolved = prepare_test_upload(moved, typed, saved, store);
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(resolved->secrets.s3, "typed-s3");

    // The typed secret is judged first, then the header names no S3
    // destination can take.
    const struct {
        // nullopt means nothing was typed, which differs from an empty string, a typed value that
        // is refused.
        std::optional<std::string> s3;
        const char* error;
    } typed_cases[] = {
        {"", "uploader:invalidSecret"},
        {std::string(2049, 'k'), "uploader:invalidSecret"},
        {"typed-s3", "uploader:invalidDestination"},
        {std::nullopt, "uploader:invalidDestination"},
    };
    for (const auto& c : typed_cases) {
        Secrets with_header;
        with_header.s3 = c.s3;
        with_header.headers["authorization"] = "x";
        auto refused = prepare_test_upload(saved_s3(), with_header, saved, store);
        ASSERT_FALSE(refused) << c.error;
        EXPECT_EQ(refused.error(), c.error);
    }
}

// Each case spoils one thing in the store. An absent entry and a failing read must give different
// codes, and a stored value is judged like a typed one: 2049 bytes are too many.
TEST_F(TestUploadSecrets, StoreFailuresAndBadStoredSecrets) {
    const std::pair<std::function<void(testing::MemorySecretStore&)>, const char*> cases[] = {
        {[](auto& s) { s.entries.erase(kQuery); }, "uploader:missingSecret"},
        {[](auto& s) { s.entries[kField1] = std::string(2049, 'x'); }, "uploader:invalidSecret"},
        {[](auto& s) { s.entries[kHeader] = "\xff\xfe"; }, "uploader:credentialStore"},
        {[](auto& s) { s.fail_reads = true; }, "uploader:credentialStore"},
    };
    for (const auto& [spoil, error] : cases) {
        // Brings back the entries the previous case spoiled. The read flag is not part of that and
        // is reset separately.
        SetUp();
        store.fail_reads = false;
        spoil(store);
        auto resolved = prepare_cli_test_upload(saved, "  IMAGES ", store);
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error(), error);
    }
}

// The spaces around a key are dropped in every outcome, so " nope " is reported as "nope". With an
// empty list the code carries no key at all.
TEST_F(TestUploadSecrets, CommandLineKeyFindsByIdThenName) {
    auto by_name = prepare_cli_test_upload(saved, " images ", store);
    ASSERT_TRUE(by_name) << by_name.error();
    EXPECT_EQ(by_name->destination.id, kId);
    auto by_id = prepare_cli_test_upload(saved, kOtherId, store);
    ASSERT_TRUE(by_id) << by_id.error();
    EXPECT_EQ(by_id->secrets.s3, "stored-s3-secret");
    EXPECT_EQ(prepare_cli_test_upload(saved, " nope ", store).error(),
              "uploader:destinationMissing:nope");
    EXPECT_EQ(prepare_cli_test_upload({}, "nope", store).error(), "uploader:destinationMissing");
}

TEST_F(TestUploadSecrets, UploadsGoOnlyToTheConfirmedTarget) {
    EXPECT_EQ(destination_target(saved[0]), "https://upload.example.com/api");
    // Two trailing slashes go before "/shots" is added, so the target has a single slash there.
    UploadDestination slashes = saved[1];
    slashes.endpoint = "https://s3.eu-west-1.amazonaws.com//";
    EXPECT_EQ(destination_target(slashes), "https://s3.eu-west-1.amazonaws.com/shots");
    EXPECT_FALSE(s3_target_text(saved[0]));
    // An empty value keeps its line: the blank ones here stand for the proxy and for an unset
    // template. Without them two different destinations could give the same text.
    EXPECT_EQ(s3_target_text(saved[1]), std::string("s3\n") + kOtherId +
                                            "\nhttps://s3.eu-west-1.amazonaws.com\n\nshots\n"
                                            "https://{bucket}.cdn.example.com/{key}\n\nAKIA1");

    auto ok = resolve_confirmed_destination(saved, kOtherId,
                                            "https://s3.eu-west-1.amazonaws.com/shots", store);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->secrets.s3, "stored-s3-secret");
    // The second target differs by one trailing slash, which is enough, as the comparison does not
    // normalise what the user confirmed.
    const std::pair<const char*, const char*> refused[] = {
        {"https://s3.eu-west-1.amazonaws.com/other", "uploader:destinationChanged"},
        {"https://s3.eu-west-1.amazonaws.com/shots/", "uploader:destinationChanged"},
    };
    for (const auto& [target, error] : refused)
        EXPECT_EQ(resolve_confirmed_destination(saved, kOtherId, target, store).error(), error);
    // "Bucket" is the name of a saved destination, yet it is not found: here the key must be the
    // id, unlike on the command line.
    EXPECT_EQ(resolve_confirmed_destination(saved, "Bucket", "x", store).error(),
              "uploader:destinationMissing");
    // The one read belongs to the successful call, whose S3 destination has a single secret. The
    // refusals must come before the store is touched.
    EXPECT_EQ(store.reads, 1u) << "a changed target reads no secret";
}

}  // namespace
}  // namespace quillex::upload_profiles
