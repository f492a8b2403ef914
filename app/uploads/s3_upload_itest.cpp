// Signed S3 uploads against s3rver on the loopback (tests/s3), over HTTPS
// with a CA made for the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/uploads/loopback_server_testing.hpp"
#include "app/uploads/share_page.hpp"
#include "app/uploads/upload_engine.hpp"
#include "quillex/platform/process.hpp"

namespace quillex::uploads {
namespace {

namespace fs = std::filesystem;
namespace up = upload_profiles;

// The server and its folder are static, so one s3rver process serves the whole suite and an object
// stored by one test is still there for the next. The tests therefore write under different keys.
// The clients are an ordinary member, and gtest builds a new fixture object for each test.
class S3Server : public ::testing::Test {
  protected:
    UploadClients clients;
    static void SetUpTestSuite() {
        // The order matters: the script is handed this folder, and the server is then started with
        // server.pem and server.key from it. A failed assertion leaves the set-up at once, so no
        // server is started without its certificate.
        server.make_folder("quillex-s3");
        folder = server.folder;
        const std::string root = QUILLEX_SOURCE_ROOT;
        platform::SpawnOptions ca;
        ca.program = "/usr/bin/python3";
        ca.arguments = {root + "/app/uploads/testdata/make_test_ca.py", folder.string()};
        auto made = platform::run_captured(ca, std::chrono::seconds(120));
        ASSERT_TRUE(made && made->exit.success()) << (made ? made->err : made.error().message);
        ASSERT_TRUE(
            server.start({"/usr/bin/node", root + "/tests/s3/s3_server.js", folder.string(),
                          (folder / "server.pem").string(), (folder / "server.key").string()}))
            << "s3rver did not start (run scripts/install-deps)";
    }
    static void TearDownTestSuite() { server.stop(); }

    static std::string base() { return server.base(); }

    // The endpoint is the loopback server, but the public link names another host. A link that
    // comes back with cdn.example.com was thus built from the template and not copied from the
    // upload address.
    static up::ResolvedDestination destination(std::string secret) {
        up::UploadDestination d;
        d.id = "0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
        d.name = "Loopback S3";
        d.endpoint = base();
        d.kind = up::S3{"us-east-1",
                        "shots",
                        "S3RVER",
                        "captures/{date}",
                        "https://cdn.example.com/{bucket}/{key}",
                        std::nullopt};
        up::Secrets secrets;
        secrets.s3 = std::move(secret);
        return {d, secrets};
    }

    // The stored object, read back from the server.
    static std::string object(const std::string& key) {
        // The key goes into a URL path, so callers pass it percent-encoded. A missing object
        // becomes a visible text, which makes the comparison fail with a readable message.
        return server.fetch("/shots/" + key).value_or("<not stored>");
    }

    static inline testing::LoopbackServer server;
    static inline fs::path folder;
};

TEST_F(S3Server, SignedPutStoresTheBytesAndGivesThePublicLink) {
    std::string image(150000, '\0');
    // The step 13 is odd, so the bytes run through all 256 values (1, 14, 27, ...) before
    // repeating. Zero bytes and bytes above 127 are among them, which a text-minded transfer would
    // damage.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 13 + 1);
    auto link = upload_image_bytes(clients, destination("S3RVER"), image, 0);
    ASSERT_TRUE(link) << link.error();
    const std::string prefix = "https://cdn.example.com/shots/captures/";
    ASSERT_TRUE(link->starts_with(prefix)) << *link;
    EXPECT_TRUE(link->ends_with(".png"));
    // The test can't know the generated key beforehand, so it cuts it from the link, after the
    // bucket.
    EXPECT_EQ(object(link->substr(std::string("https://cdn.example.com/shots/").size())), image);
}

TEST_F(S3Server, FileWithAGivenKeyStreams) {
    const fs::path file = folder / "page.html";
    // 196613 bytes, five more than three blocks of 64 KiB, so the body does not end on a block
    // boundary.
    const std::string page(3 * 65536 + 5, 'h');
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // file is opened for reading.
    std::ofstream(file, std::ios::binary) << page;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    auto progress = std::make_shared<UploadProgress>();
    auto link = upload_file_with_progress(clients, destination("S3RVER"), "pages/a b+c/index.html",
                                          "html", "text/html", fd, progress);
    ::close(fd);
    ASSERT_TRUE(link) << link.error();
    // The given key replaces the destination's key template, so no "captures/" appears. The space
    // and the plus are encoded, while the slashes stay as separators.
    EXPECT_EQ(*link, "https://cdn.example.com/shots/pages/a%20b%2Bc/index.html");
    EXPECT_EQ(progress->sent.load(), page.size());
    EXPECT_EQ(object("pages/a%20b%2Bc/index.html"), page);
}

TEST_F(S3Server, SharePageFilesGoUnderThePrefixWithThePageLast) {
    const fs::path page = folder / "page";
    fs::create_directories(page / "stills");
    std::vector<SharePageFile> files = {{"video.mp4", "video/mp4"}, {"poster.jpg", "image/jpeg"}};
    // With the video and the poster this makes seven files ahead of the page, more than the four
    // workers, so at least one worker has to take a second file.
    for (int i = 1; i <= 5; ++i)
        files.push_back({"stills/still-00" + std::to_string(i) + ".png", "image/png"});
    files.push_back({"index.html", "text/html; charset=utf-8"});
    // Each file holds its own name, so contents swapped between parallel uploads would show.
    for (const SharePageFile& f : files)
        std::ofstream(page / f.name, std::ios::binary) << "content of " << f.name;
    auto link =
        upload_share_page_files(clients, destination("S3RVER"), page, files, "pages/quillex-1");
    ASSERT_TRUE(link) << link.error();
    EXPECT_EQ(*link, "https://cdn.example.com/shots/pages/quillex-1/index.html");
    for (const SharePageFile& f : files)
        EXPECT_EQ(object("pages/quillex-1/" + f.name), "content of " + f.name) << f.name;

    // A file that cannot be opened ends the upload before the page goes.
    fs::remove(page / "stills/still-003.png");
    auto failed =
        upload_share_page_files(clients, destination("S3RVER"), page, files, "pages/quillex-2");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "uploader:fileRead");
    EXPECT_FALSE(server.fetch("/shots/pages/quillex-2/index.html")) << "no page with missing parts";
    // 1020 bytes plus "/video.mp4" make 1030, over the limit of 1024. The still removed above is
    // missing here too, but the key check comes before any file is opened, so its error is the
    // answer.
    EXPECT_EQ(
        upload_share_page_files(clients, destination("S3RVER"), page, files, std::string(1020, 'k'))
            .error(),
        "uploader:invalidKeyTemplate");
}

// s3rver parses the presigned query but does not check version 4 signatures
// (the signing tests compare with botocore); an unknown key is refused.
TEST_F(S3Server, UnknownAccessKeyIsRefusedByTheServer) {
    up::ResolvedDestination stranger = destination("S3RVER");
    std::get<up::S3>(stranger.destination.kind).access_key = "UNKNOWNKEY";
    auto link = upload_image_bytes(clients, stranger, "png", 0);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error(), "uploader:httpStatus:403");
    up::ResolvedDestination no_secret = destination("x");
    // The "x" only fills the parameter; the upload must see no secret at all and answer with its
    // own error instead of an HTTP status.
    no_secret.secrets.s3.reset();
    EXPECT_EQ(upload_image_bytes(clients, no_secret, "png", 0).error(), "uploader:missingSecret");
}

}  // namespace
}  // namespace quillex::uploads
