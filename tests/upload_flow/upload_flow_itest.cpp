// The real app and quillex-cli with their own data, runtime and home
// folders against two servers on the loopback, each with a CA made for the
// run: a small HTTPS server that keeps what it receives, and s3rver. A
// ShareX uploader with a secret header and an S3 destination are imported,
// a screenshot is uploaded to each, and the secrets are looked for in every
// file the app wrote. A saved recording becomes a share page in a folder and
// in the bucket.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/upload_profiles/credential_secret_store.hpp"
#include "app/upload_profiles/destination_file.hpp"
#include "app/uploads/loopback_server_testing.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/process.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"

namespace quillex {
namespace {

namespace fs = std::filesystem;
namespace up = upload_profiles;
using namespace std::chrono_literals;
using cli_testing::Outcome;

// Both secrets are plain, distinctive text because files_holding looks for their exact bytes; a
// hit then means that the secret itself was written.
constexpr const char* kHeaderSecret = "Bearer flow-header-secret-5f2c9e";
constexpr const char* kS3Secret = "flow-s3-secret-8d41a7b3";

// Binary mode keeps the bytes as they are, which the comparisons of images and videos need. A file
// that cannot be opened reads as an empty string, without an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pixels of a PNG file's bytes (empty when they do not decode).
std::vector<std::uint8_t> png_pixels(const std::string& bytes) {
    // Comparing decoded pixels lets two PNG files count as equal when their compression or their
    // extra chunks differ.
    auto image = image::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        image::Format::Png);
    return image ? image->pixels : std::vector<std::uint8_t>{};
}

// `png` with a text chunk `keyword`\0`text` before its end chunk.
std::string with_text_chunk(const std::string& png, std::string_view keyword,
                            std::string_view text) {
    // The buffer begins with the chunk type because a PNG checksum covers type and data but not
    // the length. The zero byte is added as a char; as the string literal "\0" it would add
    // nothing.
    std::string chunk = "tEXt" + std::string(keyword) + '\0' + std::string(text);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : chunk) {
        crc ^= c;
        // One step for each bit of the reflected CRC-32. With the low bit set, 0 - 1 wraps to
        // 0xFFFFFFFF and the polynomial is mixed in; with it clear the mask is 0 and the value is
        // just shifted.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    // PNG stores its numbers with the high byte first. The braces build the string from exactly
    // four chars, so zero bytes are kept.
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // The length field counts the data without the four letters of the type. For "Location" and
    // "flow-home-51.5N" the chunk is 4 + 8 + 1 + 15 = 28 bytes, so the length is 24, written as 00
    // 00 00 18.
    const std::string whole =
        be32(static_cast<std::uint32_t>(chunk.size() - 4)) + chunk + be32(crc);
    // Searched from the back, as the same four letters could turn up by chance in the compressed
    // data. The type is preceded by its four-byte length, so the new chunk goes in at end - 4.
    // Input without an end chunk comes back unchanged.
    const std::size_t end = png.rfind("IEND");
    if (end == std::string::npos || end < 4) return png;
    return png.substr(0, end - 4) + whole + png.substr(end - 4);
}

// The two servers and the trust bundle are shared by the whole suite, while each test has its own
// folders and its own app. The app is not started here: a command sent through run_cli brings it
// up, also after stop_app, so a test can stop it, edit its files and go on with the next command.
class UploadFlow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const std::string root = QUILLEX_SOURCE_ROOT;
        // The folder has to exist before the start, since its path is an argument of the server.
        https.make_folder("quillex-flow-https");
        ASSERT_TRUE(https.start({"/usr/bin/python3", root + "/app/uploads/testdata/https_server.py",
                                 https.folder.string()}))
            << "the HTTPS test server did not start";
        s3.make_folder("quillex-flow-s3");
        platform::SpawnOptions ca;
        ca.program = "/usr/bin/python3";
        ca.arguments = {root + "/app/uploads/testdata/make_test_ca.py", s3.folder.string()};
        // The certificate and key must be made before s3rver starts, because it is given both
        // files on its command line.
        auto made = platform::run_captured(ca, std::chrono::seconds(120));
        ASSERT_TRUE(made && made->exit.success());
        ASSERT_TRUE(
            s3.start({"/usr/bin/node", root + "/tests/s3/s3_server.js", s3.folder.string(),
                      (s3.folder / "server.pem").string(), (s3.folder / "server.key").string()}))
            << "s3rver did not start (run scripts/install-deps)";
        // One bundle that trusts both servers, for the app and for this test.
        trust = https.folder / "trust.pem";
        // PEM certificates can simply be joined in one file. Both servers are up by now, so both
        // ca.pem files exist, and the temporary stream is closed at the end of the statement,
        // before anyone reads the bundle.
        std::ofstream(trust) << read_file(https.folder / "ca.pem")
                             << read_file(s3.folder / "ca.pem");
        // Set in this process for the test's own requests, such as those of s3_object; run_cli
        // hands the same path to the tool explicitly.
        setenv("SSL_CERT_FILE", trust.c_str(), 1);
    }
    static void TearDownTestSuite() {
        s3.stop();
        https.stop();
    }

    void SetUp() override {
        // On a skip `app` stays empty, and TearDown still runs, which is why stop_app checks it.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
        // The tool that starts the app ends before it. As a subreaper this process becomes the
        // parent of such orphans, in place of init, so that TearDown can collect them.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        app.emplace(dir.path());
    }

    // The app is stopped first, so nothing is using the credentials when they are removed. They
    // lie in the credential store and not in the test's folder, so they do not go away with it.
    void TearDown() override {
        stop_app();
        for (const std::string& id : stored_credentials)
            (void)up::CredentialSecretStore().remove(id);
        // Collects the children that have ended, without waiting: the loop stops at 0, when the
        // rest still run, or at -1, when there are none.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    // Can run more than once in a test, in its body and again in TearDown, so stopping an app that
    // has already ended must count as success too.
    void stop_app() {
        if (app) {
            EXPECT_TRUE(app->stop_app()) << "the app did not end on SIGTERM";
        }
    }

    fs::path data_folder() const { return app->data_folder(); }

    Outcome run_cli(std::vector<std::string> args) {
        return app->run_cli(std::move(args), 90s, {{"SSL_CERT_FILE", trust.string()}});
    }

    json::Value answer(std::vector<std::string> args) {
        // Taken before the arguments are moved into run_cli. The first two words, such as "upload
        // import", are enough to tell which command failed.
        const std::string shown = args.size() > 1 ? args[0] + " " + args[1] : "";
        const Outcome outcome = run_cli(std::move(args));
        EXPECT_EQ(outcome.status, 0) << shown << ": " << outcome.err;
        auto parsed = json::parse(outcome.out);
        EXPECT_TRUE(parsed.has_value()) << shown << ": " << outcome.out;
        return parsed ? *parsed : json::Value();
    }

    // A missing key and a value that is not a string both give an empty string, so a wrong answer
    // shows up as a failed comparison instead of a null dereference.
    std::string text(const json::Value& v, std::string_view key) {
        const json::Value* found = v.find(key);
        return found != nullptr && found->is_string() ? found->as_string() : "";
    }

    // The S3 destination as a destination file, and its secret put into the
    // credential store under a credential id the settings then name.
    static up::UploadDestination s3_destination() {
        up::UploadDestination d;
        d.id = "0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
        d.name = "Loopback S3";
        d.endpoint = s3.base();
        d.kind = up::S3{"us-east-1",
                        "shots",
                        "S3RVER",
                        "captures/{date}",
                        "https://cdn.example.com/{bucket}/{key}",
                        std::nullopt};
        return d;
    }

    // Imports s3_destination() from a destination file; its new id.
    std::string import_s3_destination() {
        // The destination file carries no secret; attach_s3_secret adds that later. When the file
        // cannot be made the id is empty, which the callers check for.
        auto s3_file = up::write_destination_file(s3_destination());
        EXPECT_TRUE(s3_file);
        if (!s3_file) return {};
        dir.write("bucket.quillex", *s3_file);
        return text(answer({"upload", "import", (dir / "bucket.quillex").string()}),
                    "destinationId");
    }

    void attach_s3_secret(const std::string& destination_id) {
        // settings.json is edited by hand below, so the app must not be running meanwhile; the
        // next command starts it again on the edited file.
        stop_app();
        const std::string credential = up::random_credential_id();
        ASSERT_TRUE(up::CredentialSecretStore().store(credential, kS3Secret));
        // Noted as soon as the secret is stored, so TearDown removes it even when a later step
        // here fails.
        stored_credentials.push_back(credential);
        auto settings = json::parse(read_file(data_folder() / "settings.json"));
        ASSERT_TRUE(settings);
        bool found = false;
        // Looks for the id that the import returned. Just the credential's random id goes into
        // settings.json; the secret itself stays in the store.
        for (json::Value& d : (*settings)["uploadDestinations"].as_array())
            if (text(d, "id") == destination_id) {
                d["credentialId"] = credential;
                found = true;
            }
        // Checked before the file is written, so a destination that was not found leaves
        // settings.json alone.
        ASSERT_TRUE(found);
        std::ofstream(data_folder() / "settings.json") << json::write_compact(*settings);
    }

    std::string s3_object(const std::string& key) {
        return s3.fetch("/shots/" + key).value_or("<not stored>");
    }

    // Every file under `folder` that holds `needle`.
    static std::vector<fs::path> files_holding(const fs::path& folder, std::string_view needle) {
        // Returns the paths rather than a yes or no, so that a failed check names the files that
        // hold the secret. The error code keeps a folder that cannot be opened from throwing; it
        // gives an empty list.
        std::vector<fs::path> found;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder, error);
             it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file() && read_file(it->path()).find(needle) != std::string::npos)
                found.push_back(it->path());
        return found;
    }

    static inline uploads::testing::LoopbackServer https;
    static inline uploads::testing::LoopbackServer s3;
    static inline fs::path trust;
    // Declared before `app`, which works in this folder, so that it is destroyed after it.
    platform::testing::ScopedTempDir dir;
    std::optional<cli_testing::AppFolders> app;
    std::vector<std::string> stored_credentials;
};

TEST_F(UploadFlow, ScreenshotGoesToBothServersAndNoSecretReachesAFile) {
    // The server's own address is spliced into the uploader file, as its port is known at run
    // time. The "URL" entry tells where the link stands in the server's JSON reply: the url of the
    // first element of data.links.
    dir.write("host.sxcu", R"({"Name": "Loopback Host", "RequestMethod": "POST",
        "RequestURL": ")" + https.base() +
                               R"(/upload", "Body": "MultipartFormData",
        "FileFormName": "image", "Headers": {"Authorization": ")" +
                               kHeaderSecret + R"("},
        "URL": "{json:data.links[0].url}"})");
    const json::Value imported = answer({"upload", "import", (dir / "host.sxcu").string()});
    EXPECT_TRUE(imported.find("imported") && imported.find("imported")->as_bool());
    const std::string http_id = text(imported, "destinationId");
    EXPECT_EQ(text(imported, "name"), "Loopback Host");
    EXPECT_EQ(text(imported, "target"), https.base() + "/upload");

    const std::string s3_id = import_s3_destination();
    ASSERT_FALSE(s3_id.empty());

    const json::Value listed = answer({"upload", "destinations"});
    EXPECT_EQ(text(listed, "defaultId"), http_id) << "the first import became the default";
    // The destinations are listed in the order of their import, so the S3 one is at index 1.
    const auto& items = listed.find("destinations")->as_array();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(text(items[1], "kind"), "s3");
    EXPECT_EQ(text(items[1], "target"), s3.base() + "/shots");
    EXPECT_TRUE(items[1].find("supportsSharePage")->as_bool());

    const json::Value shot = answer({"screenshot", "--region", "0,0,48,32"});
    const fs::path screenshot = text(shot, "path");
    ASSERT_TRUE(fs::is_regular_file(screenshot)) << json::write_compact(shot);
    // What goes out is the image, never what the file says besides: a note
    // in the file stays at home.
    const fs::path picture = dir / "noted.png";
    std::ofstream(picture, std::ios::binary)
        << with_text_chunk(read_file(screenshot), "Location", "flow-home-51.5N");
    // Taken from the copy with the note, which also shows that the added chunk left a PNG that
    // decodes.
    const std::vector<std::uint8_t> pixels = png_pixels(read_file(picture));
    ASSERT_FALSE(pixels.empty()) << "the noted copy is a PNG";
    // Used for both servers: the note must be absent from the stored bytes, and the pixels must
    // match even if the image was encoded anew.
    const auto sent_as_image = [&](const std::string& stored) {
        EXPECT_EQ(stored.find("flow-home-51.5N"), std::string::npos) << "the note was sent";
        EXPECT_EQ(png_pixels(stored), pixels) << "the server keeps the screenshot's pixels";
    };

    // By name in other letter case and with blanks around it.
    const json::Value sent =
        answer({"upload", "file", picture.string(), "--destination", "  loopback HOST "});
    const std::string link = text(sent, "url");
    ASSERT_TRUE(link.starts_with(https.base() + "/f/")) << json::write_compact(sent);
    EXPECT_EQ(text(sent, "destinationId"), http_id);
    EXPECT_EQ(text(sent, "target"), https.base() + "/upload");
    // The link ends in the name under which the server keeps an upload: a link ending in /f/3
    // belongs to stored-3 and request-3.json.
    const std::string n = link.substr(link.rfind('/') + 1);
    const std::string stored = read_file(https.folder / ("stored-" + n));
    sent_as_image(stored);
    const std::string request = read_file(https.folder / ("request-" + n + ".json"));
    EXPECT_NE(request.find(kHeaderSecret), std::string::npos) << "the secret header was sent";
    // The form field is called "image" because the uploader file says so in FileFormName.
    EXPECT_NE(request.find(R"("@file-field": "image")"), std::string::npos) << request;

    // Stops the app, so the upload that follows runs in a newly started one that reads the
    // credential id from settings.json.
    attach_s3_secret(s3_id);
    const json::Value put = answer({"upload", "file", picture.string(), "--destination", s3_id});
    const std::string public_link = text(put, "url");
    const std::string prefix = "https://cdn.example.com/shots/";
    ASSERT_TRUE(public_link.starts_with(prefix + "captures/")) << json::write_compact(put);
    EXPECT_TRUE(public_link.ends_with(".png"));
    // Without the host and the bucket the link is the object's key, which starts with captures/.
    sent_as_image(s3_object(public_link.substr(prefix.size())));

    const json::Value tested = answer({"upload", "test", http_id});
    EXPECT_EQ(text(tested, "destinationId"), http_id);
    EXPECT_TRUE(text(tested, "url").starts_with(https.base() + "/f/"));

    const json::Value gallery = answer({"gallery", "list", "--kind", "upload"});
    std::vector<std::string> locations;
    for (const json::Value& item : gallery.find("items")->as_array())
        locations.push_back(text(item, "location"));
    // The app was restarted after this upload, so finding its link here also shows that the
    // history was kept on disk.
    EXPECT_NE(std::find(locations.begin(), locations.end(), link), locations.end())
        << json::write_compact(gallery);

    // An app that has ended can write no more files, so the search sees all that it left. The
    // server's request file, which does hold the header secret, is not in the folders searched.
    stop_app();
    for (const char* secret : {kHeaderSecret, kS3Secret}) {
        EXPECT_EQ(files_holding(data_folder(), secret), std::vector<fs::path>{}) << secret;
        EXPECT_EQ(files_holding(dir / "home", secret), std::vector<fs::path>{}) << secret;
    }
}

TEST_F(UploadFlow, ExportAndImportRefuseWithoutTouchingFiles) {
    dir.write("host.sxcu", R"({"Name": "Plain", "RequestMethod": "POST",
        "RequestURL": ")" + https.base() +
                               R"(/upload", "Body": "MultipartFormData",
        "FileFormName": "file", "URL": "{json:data.links[0].url}"})");
    const std::string id =
        text(answer({"upload", "import", (dir / "host.sxcu").string()}), "destinationId");
    ASSERT_FALSE(id.empty());

    const fs::path target = dir / "out" / "plain.json";
    // The destination is called "Plain"; export, too, finds it in other letter case.
    const json::Value exported = answer({"upload", "export", "PLAIN", "-o", target.string()});
    EXPECT_EQ(json::write_compact(exported),
              R"({"exported":true,"path":")" + target.string() + R"("})");
    // Reading the export back with the parser shows that it is a usable destination file, not
    // merely that something was written.
    auto back = up::read_destination_file(read_file(target));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->destination.endpoint, https.base() + "/upload");

    dir.write("out/kept.json", "mine");
    // One byte over the limit, the smallest size that must be refused.
    dir.write("big.json", std::string(up::kMaxDestinationFileBytes + 1, ' '));
    // The same bytes that were just read back without an error, now under a .txt name, so the
    // content cannot be the reason for the refusal.
    dir.write("notes.txt", read_file(target));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"upload", "export", id, "-o", (dir / "out/kept.json").string()},
         6,
         (dir / "out/kept.json").string() + " already exists. Choose a new file."},
        // Other destinations exist: the unknown one is named as unknown
        // (the answer is JSON, its quotes escaped).
        {{"upload", "export", "nobody", "-o", (dir / "out/x.json").string()},
         6,
         R"(Unknown upload destination \"nobody\".)"},
        {{"upload", "test", "nosuch"}, 1, R"(Unknown upload destination \"nosuch\".)"},
        {{"upload", "import", (dir / "missing.json").string()},
         6,
         "File " + (dir / "missing.json").string() + " was not found."},
        {{"upload", "import", (dir / "big.json").string()},
         11,
         "The profile file exceeds 256 KiB."},
        {{"upload", "import", (dir / "notes.txt").string()},
         6,
         "Choose a valid Quillex JSON or ShareX SXCU file."},
    };
    // The second word of each command, such as "export", names the case in a failure message.
    for (const Case& c : cases) {
        const Outcome outcome = run_cli(c.args);
        EXPECT_EQ(outcome.status, c.status) << c.args[1] << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
    // Checked after the loop: the refused export must not have replaced the existing file.
    EXPECT_EQ(read_file(dir / "out/kept.json"), "mine");
    const json::Value listed = answer({"upload", "destinations"});
    EXPECT_EQ(listed.find("destinations")->as_array().size(), 1u) << "refused imports add nothing";
}

// A recording made by FFmpeg, saved in the history with a timeline whose
// second moment links a still.
void make_recording(const fs::path& video, const fs::path& still) {
    // Two runs of FFmpeg: a one-second test video, long enough for timeline points at 500 and 900
    // ms, and a single red frame as the still.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-f", "lavfi", "-i", "testsrc=size=640x360:rate=5:duration=1",
                                   "-pix_fmt", "yuv420p", "-c:v", "mpeg4", video.string()},
          std::vector<std::string>{"-f", "lavfi", "-i", "color=red:size=8x8", "-frames:v", "1",
                                   still.string()}}) {
        platform::SpawnOptions ffmpeg;
        ffmpeg.program = "/usr/bin/ffmpeg";
        // With -nostdin and a null stdin FFmpeg cannot wait for a key press, and -y lets it
        // overwrite without asking.
        ffmpeg.arguments = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
        ffmpeg.arguments.insert(ffmpeg.arguments.end(), args.begin(), args.end());
        ffmpeg.stdin_mode = platform::StdioMode::null;
        auto run = platform::run_captured(ffmpeg, std::chrono::seconds(120));
        ASSERT_TRUE(run && run->exit.success()) << (run ? run->err : "no ffmpeg");
    }
}

TEST_F(UploadFlow, SharePageGoesIntoAFolderAndIntoTheBucket) {
    const std::string s3_id = import_s3_destination();
    ASSERT_FALSE(s3_id.empty());
    attach_s3_secret(s3_id);  // the app is stopped now

    // The file name has a blank and is used again below: "Demo take" becomes the title of the page
    // and the start of its folder's name.
    const fs::path video = dir / "Demo take.mp4";
    const fs::path still = dir / "moment.png";
    make_recording(video, still);
    // The history is written by hand while the app is stopped, and before the next command starts
    // it. The entry id rec-1 is what the commands below ask for.
    json::Writer history;
    history.begin_object().field("version", 1).key("entries").begin_array();
    history.begin_object()
        .field("id", "rec-1")
        .field("createdAt", "2025-03-04T10:11:12Z")
        .field("kind", "save")
        .field("location", video.string());
    history.key("recordingTimeline").begin_object().field("version", 1).field("session", "s");
    history.key("points").begin_array();
    // The first point has a label and no still, the second a still and no label, so the page has a
    // single picture, numbered 001.
    history.begin_object()
        .field("id", "p1")
        .field("millis", 500)
        .field("label", "Start")
        .end_object();
    history.begin_object().field("id", "p2").field("millis", 900);
    history.key("still").begin_object().key("saved").begin_object().field("path", still.string());
    history.end_object().end_object().end_object();
    history.end_array().end_object().end_object().end_array().end_object();
    std::ofstream(data_folder() / "history.json") << history.take();

    // The output folder must exist beforehand; the first refused case below names one that does
    // not.
    fs::create_directories(dir / "site");
    const json::Value exported =
        answer({"media", "share-page", "rec-1", "--out", (dir / "site").string()});
    const fs::path page = text(exported, "path");
    EXPECT_EQ(page.parent_path(), dir / "site") << json::write_compact(exported);
    EXPECT_TRUE(page.filename().string().starts_with("Demo take-share-"));
    EXPECT_EQ(text(exported, "index"), (page / "index.html").string());
    // Video and still are copied byte for byte. The poster is made by the app, so just the two
    // bytes that open a JPEG file are checked.
    EXPECT_EQ(read_file(page / "video.mp4"), read_file(video));
    EXPECT_TRUE(read_file(page / "poster.jpg").starts_with("\xFF\xD8"));
    EXPECT_EQ(read_file(page / "stills/still-001.png"), read_file(still));
    const std::string html = read_file(page / "index.html");
    EXPECT_NE(html.find("<title>Demo take</title>"), std::string::npos);
    EXPECT_NE(html.find("stills/still-001.png"), std::string::npos);

    const json::Value sent =
        answer({"media", "share-page", "rec-1", "--upload", " loopback s3 ", "--confirm"});
    const std::string link = text(sent, "url");
    const std::string base = "https://cdn.example.com/shots/";
    ASSERT_TRUE(link.starts_with(base + "captures/")) << json::write_compact(sent);
    EXPECT_NE(link.find("/quillex-"), std::string::npos) << link;
    ASSERT_TRUE(link.ends_with("/index.html")) << link;
    EXPECT_EQ(text(sent, "destinationId"), s3_id);
    EXPECT_EQ(text(sent, "target"), s3.base() + "/shots");
    // The 10 characters cut off are "index.html". What remains starts with captures/ and ends with
    // a slash, so the names of the page's other files can be added to it directly.
    const std::string prefix = link.substr(base.size(), link.size() - base.size() - 10);
    EXPECT_EQ(s3_object(prefix + "index.html"), html) << "the same page as the exported one";
    EXPECT_EQ(s3_object(prefix + "video.mp4"), read_file(video));
    EXPECT_EQ(s3_object(prefix + "stills/still-001.png"), read_file(still));
    EXPECT_TRUE(s3_object(prefix + "poster.jpg").starts_with("\xFF\xD8"));

    // (The tool itself refuses --out with --upload and --upload without
    // --confirm before asking the app.)
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // A folder that does not exist, a recording that is not in the history and a destination that
    // is not known.
    const Case cases[] = {
        {{"media", "share-page", "rec-1", "--out", (dir / "nowhere").string()},
         "Output folder " + (dir / "nowhere").string() + " does not exist."},
        {{"media", "share-page", "nobody"}, "review_export_failed"},
        {{"media", "share-page", "rec-1", "--upload", "nobody", "--confirm"},
         R"(Unknown upload destination \"nobody\".)"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run_cli(c.args);
        EXPECT_NE(outcome.status, 0) << c.message;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
    // Only the one exported page is in the folder; the upload's temporary
    // page is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "site"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace quillex
