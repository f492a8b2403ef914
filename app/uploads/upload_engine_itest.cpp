// Uploads against a real HTTPS server on the loopback, trusted through a CA
// that the server makes for the run and SSL_CERT_FILE.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/uploads/loopback_server_testing.hpp"
#include "app/uploads/upload_engine.hpp"
#include "quillex/platform/process.hpp"
#include "shared/json/json.hpp"

namespace quillex::uploads {
namespace {

namespace fs = std::filesystem;
namespace up = upload_profiles;
using namespace std::chrono_literals;

// A file that cannot be opened gives empty text, so the comparison in the test fails rather than
// this helper.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One server and one folder serve the whole suite, while each test gets its own `clients`. No
// connection or client setting is therefore carried from one test to the next.
class HttpsServer : public ::testing::Test {
  protected:
    UploadClients clients;
    static void SetUpTestSuite() {
        // The folder has to exist first: its path is an argument of the server script, which
        // leaves the stored bodies and request records there for the tests to read.
        server.make_folder("quillex-https");
        folder = server.folder;
        ASSERT_TRUE(server.start(
            {"/usr/bin/python3",
             std::string(QUILLEX_SOURCE_ROOT) + "/app/uploads/testdata/https_server.py",
             folder.string()}))
            << "the test server did not start";
    }
    static void TearDownTestSuite() { server.stop(); }

    static std::string base() { return server.base(); }

    // A profile that touches each part of the form request: a secret header, a repeated header,
    // two text fields and a query value that needs escaping.
    static up::ResolvedDestination destination(std::string path, up::ResponseMapping mapping) {
        up::UploadDestination d;
        d.id = "0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
        d.name = "Loopback";
        d.endpoint = base() + path;
        up::CustomHttp http;
        http.file_field = "image";
        http.headers = {{"X-Api-Key", "", true, "11111111-1111-4111-8111-111111111111"},
                        {"X-Tag", "one", false, {}},
                        {"X-Tag", "two", false, {}}};
        http.fields = {{"album", "holiday pics", false, {}}, {"token", "field-secret-1", true, {}}};
        http.query = {{"q", "a b&c", false, {}}};
        http.response = std::move(mapping);
        d.kind = http;
        up::Secrets secrets;
        // The key is lower case because the engine looks secrets up that way; the header itself is
        // named "X-Api-Key" and has an empty value in the profile.
        secrets.headers["x-api-key"] = "header-secret-1";
        return {d, secrets};
    }

    static fs::path write_temp(const std::string& bytes) {
        // The counter is shared by the suite, so no two inputs get the same name.
        const fs::path path = folder / ("input-" + std::to_string(++files));
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static inline testing::LoopbackServer server;
    static inline fs::path folder;
    static inline int files = 0;
};

const up::ResponseMapping kJson{up::ResponseMapping::Type::json, "$.data.links[0].url", "", ""};
const up::ResponseMapping kBody{};

TEST_F(HttpsServer, MultipartUploadSendsEverythingAndReturnsTheLink) {
    std::string image(200000, '\0');
    // Steps of 7 run through all 256 byte values, including NUL, CR and LF, so any text handling
    // of the body would show as a difference.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
    auto link = upload_image_bytes(clients, destination("/upload?keep=1", kJson), image, 0);
    ASSERT_TRUE(link) << link.error();
    ASSERT_TRUE(link->starts_with(base() + "/f/")) << *link;
    // The last path segment of the link is the key under which the server stored both the body and
    // the request record.
    const std::string n = link->substr(link->rfind('/') + 1);
    EXPECT_EQ(read_file(folder / ("stored-" + n)), image);

    auto request = json::parse(read_file(folder / ("request-" + n + ".json")));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->find("method")->as_string(), "POST");
    // The endpoint's own query stays in front, and the profile's pair follows it in escaped form.
    EXPECT_EQ(request->find("query")->as_string(), "keep=1&q=a+b%26c");
    EXPECT_EQ(request->find("file_name")->as_string(), "quillex.png");
    const json::Value& fields = *request->find("fields");
    EXPECT_EQ(fields.find("@file-field")->as_string(), "image");
    EXPECT_EQ(fields.find("@file-type")->as_string(), "image/png");
    EXPECT_EQ(fields.find("album")->as_string(), "holiday pics");
    EXPECT_EQ(fields.find("token")->as_string(), "field-secret-1");
    std::vector<std::string> tags;
    std::string api_key;
    for (const json::Value& h : request->find("headers")->as_array()) {
        const std::string name = h.as_array()[0].as_string();
        if (name == "X-Tag") tags.push_back(h.as_array()[1].as_string());
        if (name == "X-Api-Key") api_key = h.as_array()[1].as_string();
    }
    // Both X-Tag headers must arrive separately and in profile order.
    EXPECT_EQ(tags, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(api_key, "header-secret-1");
}

TEST_F(HttpsServer, ResponsesThatGiveNoLink) {
    // The first three cases fail on the status, the others on the size of the answer. The 302
    // shows that redirects are not followed.
    const std::pair<const char*, const char*> cases[] = {
        {"/redirect", "uploader:httpStatus:302"}, {"/error", "uploader:httpStatus:500"},
        {"/missing", "uploader:httpStatus:404"},  {"/huge", "uploader:responseTooLarge"},
        {"/long", "uploader:responseTooLarge"},   {"/chunked-long", "uploader:responseTooLarge"},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path);
        auto link = upload_image_bytes(clients, destination(path, kBody), "png bytes", 0);
        ASSERT_FALSE(link) << *link;
        EXPECT_EQ(link.error(), error);
    }
    // The counterpart to the size cases: this answer is accepted and its link returned.
    auto exact = upload_image_bytes(clients, destination("/exact", kBody), "png bytes", 1);
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_TRUE(exact->starts_with(base() + "/f/"));
}

TEST_F(HttpsServer, UnknownCertificateAuthorityIsRefused) {
    // Works because this test's `clients` is still empty, so its client is created while the
    // variable is unset. The variable is restored before the assertions, as a failing one returns
    // early and would leave later tests without the CA.
    unsetenv("SSL_CERT_FILE");
    auto link = upload_image_bytes(clients, destination("/upload", kJson), "png", 0);
    setenv("SSL_CERT_FILE", (folder / "ca.pem").c_str(), 1);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error(), "uploader:connection");
}

TEST_F(HttpsServer, FileUploadStreamsAndCounts) {
    // 196625 bytes: more than three full 64 KiB reads, so the body needs several calls and a short
    // last one.
    std::string bytes(3 * 65536 + 17, 'q');
    bytes[5] = '\n';
    const fs::path path = write_temp(bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto progress = std::make_shared<UploadProgress>();
    auto link = upload_file_with_progress(clients, destination("/upload", kJson), std::nullopt,
                                          "mp4", "video/mp4", fd, progress);
    ::close(fd);
    ASSERT_TRUE(link) << link.error();
    // Both counters must match the file exactly: the total comes from fstat, the sent count from
    // the single reads.
    EXPECT_EQ(progress->sent.load(), bytes.size());
    EXPECT_EQ(progress->total.load(), bytes.size());
    EXPECT_EQ(read_file(folder / ("stored-" + link->substr(link->rfind('/') + 1))), bytes);
}

TEST_F(HttpsServer, WatchdogEndsStalledUploads) {
    // Large enough to fill the loopback socket buffers of a server that never reads.
    const fs::path big = write_temp(std::string(48 << 20, 'z'));
    // Far below the defaults of 60 and 120 seconds, to keep the test short.
    const StallLimits limits{1500ms, 1500ms};
    for (const char* path : {"/stall-send", "/stall-answer"}) {
        SCOPED_TRACE(path);
        // The 48 MiB file keeps `sent` below `total` and so meets the sending limit. The 5 bytes
        // of "small" are handed over at once, which leaves the answering limit to end the upload.
        const fs::path file = std::string(path) == "/stall-send" ? big : write_temp("small");
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const auto started = std::chrono::steady_clock::now();
        auto link = upload_file_with_progress(clients, destination(path, kBody), std::nullopt,
                                              "bin", "application/octet-stream", fd,
                                              std::make_shared<UploadProgress>(), limits);
        ::close(fd);
        ASSERT_FALSE(link);
        EXPECT_EQ(link.error(), "uploader:timeout");
        // Shows that the limit was waited out and that the error is not an early failure under the
        // same name.
        EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
    }
}

TEST_F(HttpsServer, CancelBeforeAndWhileAwaitingTheAnswer) {
    const fs::path file = write_temp("small body");
    auto before = std::make_shared<UploadProgress>();
    // Cancelled before the start, run_upload returns before it asks for a client, so no byte is
    // read from the file.
    before->cancel();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    auto link = upload_file_with_progress(clients, destination("/upload", kJson), std::nullopt,
                                          "bin", "application/octet-stream", fd, before);
    ::close(fd);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error(), "uploader:cancelled");
    EXPECT_EQ(before->sent.load(), 0u);

    auto during = std::make_shared<UploadProgress>();
    std::thread canceller([during] {
        // Cancel once the whole body has been handed over.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // "small body" is 10 bytes long. The deadline lets the thread finish even if the upload
        // fails before reading them, so the join below cannot hang.
        while (during->sent.load() < 10 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        during->cancel();
    });
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    link = upload_file_with_progress(clients, destination("/stall-answer", kBody), std::nullopt,
                                     "bin", "application/octet-stream", fd, during);
    // Joined before the assertions: one that fails returns from the test, and destroying a
    // joinable thread would end the process.
    canceller.join();
    ::close(fd);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error(), "uploader:cancelled");
}

}  // namespace
}  // namespace quillex::uploads
