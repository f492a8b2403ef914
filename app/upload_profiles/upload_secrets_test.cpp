/*
 * Runs secret saves against an in-memory store and checks the changed destinations, the store's
 * entries and the returned plan side by side. The fixture pairs that store with a counting id
 * generator, so an expectation can say which secret went under which id. Order counts in the
 * plan's lists, because they are compared as vectors. The last two tests do without the fixture:
 * one takes the store that refuses everything, the other the real id generator.
 */
#include "app/upload_profiles/upload_secrets.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/upload_profiles/secret_store_testing.hpp"

namespace quillex::upload_profiles {
namespace {

// Hands out ids id-1, id-2, ... so tests can name them.
struct Ids {
    int next = 0;
    // The returned function points back at this object and must not outlive it. The count goes on
    // across generators of one Ids.
    std::function<std::string()> generator() {
        return [this] { return fmt::format("id-{}", ++next); };
    }
};

UploadDestination http(std::string id, std::string endpoint = "https://a.example.com") {
    UploadDestination d;
    d.id = std::move(id);
    d.name = "n";
    d.endpoint = std::move(endpoint);
    d.kind = CustomHttp{};
    return d;
}

UploadDestination s3(std::string id) {
    UploadDestination d;
    d.id = std::move(id);
    d.endpoint = "https://s3.example.com";
    d.kind = S3{"r", "bucket", "key", "", "", std::nullopt};
    return d;
}

// Gives a reference into `d`, so tests edit in place; std::get throws std::bad_variant_access for
// another kind.
CustomHttp& http_of(UploadDestination& d) { return std::get<CustomHttp>(d.kind); }

class UploadSecretsTest : public ::testing::Test {
  protected:
    Result<SecretsPlan> apply(std::vector<UploadDestination>& next,
                              const std::vector<UploadDestination>& current,
                              const UploadSecrets* secrets = nullptr) {
        return upload_secrets_apply(next, current, secrets, store, ids.generator());
    }
    testing::MemorySecretStore store;
    Ids ids;
};

TEST_F(UploadSecretsTest, SecretsLeaveTheRecordForTheStore) {
    std::vector<UploadDestination> next = {http("a")};
    // This header has no value here: its secret arrives through `secrets`, under the lower-case
    // name. The field and the query parameter bring theirs inside the destination, so one save
    // covers both ways in.
    http_of(next[0]).headers = {{"Authorization", "", true}};
    http_of(next[0]).fields = {{"token", "field-secret", true}, {"plain", "visible"}};
    http_of(next[0]).query = {{"sig", "query-secret", true}};
    UploadSecrets secrets = {{"a", {{{"authorization", "header-secret"}}, std::nullopt}}};
    auto plan = apply(next, {}, &secrets);
    ASSERT_TRUE(plan) << plan.error();
    // The ids pin the order of writing: field, query parameter, then the header sent separately.
    EXPECT_EQ(plan->stored, (std::vector<std::string>{"id-1", "id-2", "id-3"}));
    EXPECT_EQ(store.entries,
              (std::map<std::string, std::string>{
                  {"id-1", "field-secret"}, {"id-2", "query-secret"}, {"id-3", "header-secret"}}));
    const CustomHttp& h = http_of(next[0]);
    EXPECT_EQ(h.fields[0], (Field{"token", "", true, "id-1"}));
    EXPECT_EQ(h.fields[1], (Field{"plain", "visible", false, std::nullopt}));
    EXPECT_EQ(h.query[0], (Field{"sig", "", true, "id-2"}));
    EXPECT_EQ(h.headers[0], (Header{"Authorization", "", true, "id-3"}));
}

TEST_F(UploadSecretsTest, UnsentSecretsKeepTheirCredentialsWhileTheEndpointStays) {
    std::vector<UploadDestination> current = {http("a"), s3("b")};
    http_of(current[0]).headers = {{"X-Key", "", true, "old-h"}};
    // Two fields share the name f. A lookup by name that stopped at the first match would give
    // both old-f1, which the check on the second field catches.
    http_of(current[0]).fields = {{"f", "", true, "old-f1"}, {"f", "", true, "old-f2"}};
    std::get<S3>(current[1].kind).credential_id = "old-s3";

    std::vector<UploadDestination> same = current;
    auto plan = apply(same, current);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_TRUE(plan->stored.empty());
    EXPECT_TRUE(plan->obsolete.empty());
    EXPECT_EQ(http_of(same[0]).fields[1].credential_id, "old-f2") << "same names reuse in order";
    EXPECT_EQ(referenced_credential_ids(same), referenced_credential_ids(current));

    std::vector<UploadDestination> moved = current;
    // The HTTP destination gets a new endpoint, the S3 one only a new bucket. Either change must
    // drop the old credentials, though the copied entries still name them on the way in.
    moved[0].endpoint = "https://b.example.com";
    std::get<S3>(moved[1].kind).bucket = "other";
    auto moved_plan = apply(moved, current);
    ASSERT_TRUE(moved_plan);
    EXPECT_TRUE(referenced_credential_ids(moved).empty());
    EXPECT_EQ(moved_plan->obsolete,
              (std::vector<std::string>{"old-f1", "old-f2", "old-h", "old-s3"}));
}

TEST_F(UploadSecretsTest, RefusedSecretsWriteNothing) {
    struct Case {
        const char* what;
        UploadSecrets secrets;
        const char* error;
    };
    const std::string too_long(2049, 's');
    const Case cases[] = {
        {"header secret of 2049 bytes",
         {{"a", {{{"authorization", too_long}}, std::nullopt}}},
         "uploader:invalidSecret"},
        {"empty header secret",
         {{"a", {{{"authorization", ""}}, std::nullopt}}},
         "uploader:invalidSecret"},
        {"header secret with a line feed",
         {{"a", {{{"authorization", "a\nb"}}, std::nullopt}}},
         "uploader:invalidHeader"},
        {"key in upper case",
         {{"a", {{{"Authorization", "s"}}, std::nullopt}}},
         "uploader:invalidDestination"},
        {"S3 secret for custom HTTP",
         {{"a", {{}, std::string("s")}}},
         "uploader:invalidDestination"},
        {"header secret for S3",
         {{"b", {{{"authorization", "s"}}, std::nullopt}}},
         "uploader:invalidDestination"},
        {"empty S3 secret", {{"b", {{}, std::string()}}}, "uploader:invalidSecret"},
        {"secrets for an unknown id", {{"zzz", {}}}, "uploader:invalidDestination"},
    };
    for (const Case& c : cases) {
        // A save changes `next` in place, so each case builds its own. The store is shared, so a
        // write left by one case would show.
        std::vector<UploadDestination> next = {http("a"), s3("b")};
        http_of(next[0]).headers = {{"Authorization", "", true}};
        auto plan = apply(next, {}, &c.secrets);
        ASSERT_FALSE(plan) << c.what;
        EXPECT_EQ(plan.error(), c.error) << c.what;
        EXPECT_TRUE(store.entries.empty()) << c.what;
    }
}

TEST_F(UploadSecretsTest, StoreFailureDeletesWhatWasWritten) {
    std::vector<UploadDestination> next = {s3("b"), s3("c")};
    UploadSecrets secrets = {{"b", {{}, std::string("first")}}, {"c", {{}, std::string("second")}}};
    // The first write succeeds and the second is refused. Only id-1 is then removed, since id-2
    // was never written.
    store.refuse_after = 1;
    auto plan = apply(next, {}, &secrets);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), "uploader:credentialStore");
    EXPECT_TRUE(store.entries.empty());
    EXPECT_EQ(store.removed, (std::vector<std::string>{"id-1"}));
}

TEST_F(UploadSecretsTest, CommitDeletesObsoleteAndAbandonDeletesStored) {
    // The store holds none of these ids, so the test reads the recorded removals instead of the
    // entries.
    const SecretsPlan plan{{"new-1"}, {"old-1", "old-2"}};
    commit_secrets_plan(plan, store);
    EXPECT_EQ(store.removed, (std::vector<std::string>{"old-1", "old-2"}));
    store.removed.clear();
    abandon_secrets_plan(plan, store);
    EXPECT_EQ(store.removed, (std::vector<std::string>{"new-1"}));
}

TEST(UnavailableStore, NeverPretendsASecretWasKept) {
    UnavailableSecretStore store;
    std::vector<UploadDestination> next = {s3("b")};
    UploadSecrets secrets = {{"b", {{}, std::string("secret")}}};
    auto plan = upload_secrets_apply(next, {}, &secrets, store);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), "uploader:credentialStore");

    // With no secret to move, even a store that refuses everything must not stop the save.
    std::vector<UploadDestination> without_secrets = {s3("b")};
    EXPECT_TRUE(upload_secrets_apply(without_secrets, {}, nullptr, store));
}

TEST(CredentialIds, AreVersionFourUuids) {
    const std::string a = random_credential_id();
    EXPECT_EQ(parse_uuid(a), a);
    // Index 14 is the version digit: 8 digits, a hyphen, 4 digits and another hyphen come before
    // it.
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(a, random_credential_id());
}

}  // namespace
}  // namespace quillex::upload_profiles
