/*
 * Tests writing and reading destination files, first as plain text and then on a real disk. The
 * text tests start from one destination with typed and stored secrets and patch the written text
 * to make bad files. The disk tests run in a fresh temporary folder for each test and cover the
 * choice of reader, the size limit, files that are not regular, and the replacing of an existing
 * file. Expected failures are compared as full "uploader:" texts.
 */
#include "app/upload_profiles/destination_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "app/upload_profiles/destination_testing.hpp"

namespace quillex::upload_profiles {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr const char* kNewId = "7f3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";

// Covers two ways a secret is held: the Authorization header has an empty value and a credential
// id, the `key` field has a typed value as well as an id. Accept and `q` are plain entries that
// must survive a round trip.
UploadDestination destination_with_secrets() {
    return testing::http_destination([](CustomHttp& http) {
        http.headers = {{"Authorization", "", true, "11111111-1111-4111-8111-111111111111"},
                        {"Accept", "*/*", false, {}}};
        http.fields = {{"key", "typed-secret", true, "22222222-2222-4222-8222-222222222222"}};
        http.query = {{"q", "1", false, {}}};
    });
}

// Writes a good file and swaps in other JSON for the two values. The arguments go in as raw JSON,
// so 2 makes a number and a quoted "1" makes a string. The search for the version text relies on
// the writer putting one space after the colon.
std::string file_with(const std::string& format, const std::string& version,
                      const std::string& tail = "") {
    auto text = write_destination_file(destination_with_secrets());
    EXPECT_TRUE(text);
    std::string out = *text;
    out.replace(out.find("\"quillex-upload-destination\""),
                std::string("\"quillex-upload-destination\"").size(), format);
    out.replace(out.find("\"version\": 1"), std::string("\"version\": 1").size(),
                "\"version\": " + version);
    return out + tail;
}

TEST(DestinationFile, RoundTripDropsSecretsAndTakesANewId) {
    const UploadDestination original = destination_with_secrets();
    auto text = write_destination_file(original);
    ASSERT_TRUE(text) << text.error();
    EXPECT_TRUE(
        text->starts_with("{\n  \"format\": \"quillex-upload-destination\",\n  \"version\": 1,\n  "
                          "\"destination\": {\n    \"id\""))
        << *text;
    EXPECT_FALSE(text->ends_with("\n"));
    EXPECT_EQ(text->find("typed-secret"), std::string::npos);
    EXPECT_EQ(text->find("credentialId"), std::string::npos);
    EXPECT_EQ(original, destination_with_secrets()) << "the argument is not changed";

    auto read = read_destination_file(*text, [] { return std::string(kNewId); });
    ASSERT_TRUE(read) << read.error();
    UploadDestination expected = original;
    expected.id = kNewId;
    auto& http = std::get<CustomHttp>(expected.kind);
    http.headers[0].credential_id.reset();
    // The field keeps its name and its secret flag; only the typed value and the credential id are
    // gone.
    http.fields[0] = {"key", "", true, std::nullopt};
    EXPECT_EQ(read->destination, expected);
    EXPECT_TRUE(read->secrets.headers.empty());

    // Without a second argument the reader makes a random id, so two imports of the same text get
    // different ones.
    auto twice = read_destination_file(*text);
    auto again = read_destination_file(*text);
    ASSERT_TRUE(twice && again);
    EXPECT_NE(twice->destination.id, again->destination.id);
}

TEST(DestinationFile, ReaderErrors) {
    // A wrong format name or version in a well-formed file gives fileVersion; a wrong type, a
    // number past 32 bits, a missing or doubled key, or more JSON after the closing brace gives
    // invalidFile.
    const std::pair<std::string, const char*> cases[] = {
        {file_with("\"quillex-upload-destination\"", "2"), "uploader:fileVersion"},
        {file_with("\"other-product\"", "1"), "uploader:fileVersion"},
        {file_with("\"quillex-upload-destination\"", "\"1\""), "uploader:invalidFile"},
        {file_with("\"quillex-upload-destination\"", "4294967296"), "uploader:invalidFile"},
        {file_with("\"quillex-upload-destination\"", "1", " {}"), "uploader:invalidFile"},
        {R"({"format":"quillex-upload-destination","destination":{}})", "uploader:invalidFile"},
        {R"({"format":"quillex-upload-destination","version":1,"version":1,"destination":{}})",
         "uploader:invalidFile"},
        {"not json", "uploader:invalidFile"},
        {"https://example.com/destination.json", "uploader:invalidFile"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        auto read = read_destination_file(text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), error);
    }
    std::string http_endpoint = file_with("\"quillex-upload-destination\"", "1", "\n\t ");
    ASSERT_TRUE(read_destination_file(http_endpoint)) << "trailing white space is fine";
    // Only the scheme changes: the five characters "https" become "http". The text is still
    // well-formed JSON, so the error comes from the validation at the end of the reader.
    http_endpoint.replace(http_endpoint.find("https://upload"), 5, "http");
    EXPECT_EQ(read_destination_file(http_endpoint).error(), "uploader:invalidEndpoint");

    // The array form holds the three values in key order.
    json::Writer compact;
    write_upload_destination(compact, destination_with_secrets());
    auto array_form =
        read_destination_file(R"(["quillex-upload-destination",1,)" + compact.take() + "]");
    EXPECT_TRUE(array_form) << array_form.error();
}

class DestinationPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X letters, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/quillex-destfile-XXXXXX";
        folder = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path put(const std::string& name, const std::string& bytes) {
        // The stream is a temporary that closes at the end of this statement, so the bytes are
        // written out before the path is returned.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }
    fs::path folder;
};

TEST_F(DestinationPaths, ImportPicksTheReaderAndKeepsTheLimit) {
    const std::string ours = *write_destination_file(destination_with_secrets());
    const std::string sharex =
        R"({"RequestURL":"https://i.example.com/up","Body":"MultipartFormData","FileFormName":"f"})";
    // Spaces after the JSON are accepted, so they pad the file to exactly 262144 bytes; one more
    // makes the first size that is refused.
    const std::string padded = ours + std::string(kMaxDestinationFileBytes - ours.size(), ' ');
    const std::pair<fs::path, const char*> cases[] = {
        {put("a.json", ours), nullptr},
        {put("b.JSON", "\xEF\xBB\xBF" + ours), nullptr},
        {put("c.sxcu", sharex), nullptr},
        {put("exact.json", padded), nullptr},
        {put("over.json", padded + " "), "uploader:fileTooLarge"},
        {put("d.jsonx", ours), "uploader:invalidFile"},
        {put(".json", ours), "uploader:invalidFile"},
        {put("noext", ours), "uploader:invalidFile"},
        {folder / "missing.json", "uploader:fileRead"},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path.filename().string());
        auto imported = import_destination_path(path);
        if (error) {
            ASSERT_FALSE(imported);
            EXPECT_EQ(imported.error(), error);
        } else {
            EXPECT_TRUE(imported) << imported.error();
        }
    }
}

// What the dialog hands over may be no regular file: a FIFO would block the
// open until a writer came, so each is refused at once with fileRead.
TEST_F(DestinationPaths, ImportReadsOnlyARegularFileAndNeverWaitsOnAFifo) {
    const fs::path real = put("real.json", *write_destination_file(destination_with_secrets()));
    fs::create_symlink(real, folder / "link.json");
    ASSERT_EQ(::mkfifo((folder / "pipe.json").c_str(), 0600), 0);
    fs::create_directory(folder / "dir.json");
    for (const char* name : {"link.json", "pipe.json", "dir.json"}) {
        SCOPED_TRACE(name);
        auto job =
            std::async(std::launch::async, [&] { return import_destination_path(folder / name); });
        // The future's destructor waits for the job, so moving on while the import is still
        // blocked would hang the whole test.
        if (job.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the import waits on the file";
            // A writer lets the blocked open return, so the job can end.
            const int writer = ::open((folder / name).c_str(), O_WRONLY | O_NONBLOCK);
            // With O_NONBLOCK the open fails at once when nobody is reading, hence the test for a
            // negative result.
            if (writer >= 0) ::close(writer);
            continue;
        }
        auto imported = job.get();
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error(), "uploader:fileRead");
    }
    // The link's target is accepted under its own name, so the refusal above was for the link.
    EXPECT_TRUE(import_destination_path(real));
}

TEST_F(DestinationPaths, ExportReplacesWholeOrLeavesTheOldFile) {
    // The old text is longer than the new one, so leftover bytes would show in the comparison.
    const fs::path target = put("out.json", std::string(5000, 'o'));
    ASSERT_TRUE(export_destination_path(target, "new"));
    std::ifstream in(target);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "new");

    // A folder that cannot take the temporary file: the old target stays whole.
    const fs::path locked = folder / "locked";
    fs::create_directory(locked);
    const fs::path kept = locked / "kept.json";
    std::ofstream(kept) << "old content";
    chmod(locked.c_str(), 0500);
    const bool root = geteuid() == 0;  // root writes anywhere
    auto result = export_destination_path(kept, "replacement");
    // Restored before an assertion can leave the test, so TearDown can empty the folder.
    chmod(locked.c_str(), 0700);
    if (!root) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "uploader:fileWrite");
        std::ifstream old(kept);
        std::stringstream text;
        text << old.rdbuf();
        EXPECT_EQ(text.str(), "old content");
    }
    EXPECT_EQ(export_destination_path(folder / "no-such-folder" / "x.json", "x").error(),
              "uploader:fileWrite");
}

}  // namespace
}  // namespace quillex::upload_profiles
