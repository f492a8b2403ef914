/*
 * Checks the upload helpers through their public functions, with real files in a temporary folder
 * and no running app. The fixtures are a bucket destination built here and an HTTP one from the
 * destination test helpers; most tests change a copy of one and compare the resulting report,
 * consent text, file or error. Export and import are each checked against the destination file
 * reader and writer, so the tests also hold the file format together. Refusals sit in tables of
 * input, code and message, and some table rows need files that are created before the loop runs.
 */
#include "app/uploads/upload_requests.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/upload_profiles/destination_file.hpp"
#include "app/upload_profiles/destination_testing.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/image_edit/image_io.hpp"

namespace quillex::uploads {
namespace {

namespace fs = std::filesystem;
namespace up = upload_profiles;
using cli_ipc::CliErrorCode;
using cli_ipc::ImageFormat;
using image_edit::ImageFormatChoice;

// The two slashes that end the endpoint matter: the destination list drops both before adding the
// bucket, while the consent text keeps them. The S3 fields are filled by position, and as they are
// strings, a changed field order would still compile and put values in the wrong places.
up::UploadDestination s3_destination() {
    up::UploadDestination d;
    d.id = "7f3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
    d.name = "Bucket";
    d.endpoint = "https://s3.example.com//";
    d.kind = up::S3{"eu-west-1",
                    "shots",
                    "AKIDEXAMPLE",
                    "{date}/{filename}",
                    "https://cdn.example.com/{key}",
                    "33333333-3333-4333-8333-333333333333"};
    return d;
}

TEST(UploadRequests, FormatFollowsTheRequestThenAQualityThenTheSettings) {
    struct Case {
        std::optional<ImageFormat> format;
        std::optional<std::uint8_t> quality;
        const char* settings_format;
        ImageFormatChoice expected;
        std::uint8_t expected_quality;
        const char* extension;
        const char* type;
    };
    // Row one shows that an explicit format wins even with a quality beside it, and that PNG keeps
    // the given 40. Row three has only a quality, so JPEG beats the settings' "webp". The "JPEG"
    // row falls to PNG because the settings text is matched with its case.
    const Case cases[] = {
        {ImageFormat::png, 40, "jpeg", ImageFormatChoice::png, 40, "png", "image/png"},
        {ImageFormat::webp, {}, "png", ImageFormatChoice::webp, 75, "webp", "image/webp"},
        {{}, 80, "webp", ImageFormatChoice::jpeg, 80, "jpg", "image/jpeg"},
        {{}, {}, "webp", ImageFormatChoice::webp, 75, "webp", "image/webp"},
        {{}, {}, "jpeg", ImageFormatChoice::jpeg, 75, "jpg", "image/jpeg"},
        {{}, {}, "JPEG", ImageFormatChoice::png, 75, "png", "image/png"},
        {{}, {}, "gif", ImageFormatChoice::png, 75, "png", "image/png"},
    };
    for (const Case& c : cases) {
        // The settings' quality passed here is 75, not the struct's default of 90, so a row that
        // expects 75 also shows that the settings' value was taken.
        const UploadImageFormat chosen =
            choose_upload_format(c.format, c.quality, c.settings_format, 75);
        EXPECT_EQ(chosen.format, c.expected) << c.settings_format;
        EXPECT_EQ(chosen.quality, c.expected_quality) << c.settings_format;
        EXPECT_EQ(chosen.extension(), c.extension);
        EXPECT_EQ(chosen.content_type(), c.type);
    }
}

TEST(UploadRequests, DestinationListShowsTargetsAndTheDefaultButNoSecret) {
    up::UploadSettings upload;
    up::UploadDestination http = up::testing::http_destination([](up::CustomHttp& h) {
        h.headers = {{"Authorization", "Bearer very-secret-value", true, {}}};
    });
    upload.destinations = {http, s3_destination()};
    upload.default_destination = s3_destination().id;
    // The whole report is searched as text, so a secret would be found under whatever key it
    // appeared.
    const std::string text = json::write_compact(destinations_report(upload));
    EXPECT_EQ(text.find("very-secret-value"), std::string::npos);
    EXPECT_EQ(text.find("AKIDEXAMPLE"), std::string::npos);
    // Kept in a named value because items refers into it; a reference taken from a temporary
    // report would dangle.
    const json::Value report = destinations_report(upload);
    const json::Array& items = report.find("destinations")->as_array();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].find("kind")->as_string(), "customHttp");
    EXPECT_EQ(items[0].find("target")->as_string(), "https://upload.example.com/api");
    EXPECT_FALSE(items[0].find("isDefault")->as_bool());
    EXPECT_FALSE(items[0].find("supportsSharePage")->as_bool());
    EXPECT_EQ(items[1].find("kind")->as_string(), "s3");
    EXPECT_EQ(items[1].find("target")->as_string(), "https://s3.example.com/shots");
    EXPECT_TRUE(items[1].find("isDefault")->as_bool());
    EXPECT_TRUE(items[1].find("supportsSharePage")->as_bool());
    EXPECT_EQ(report.find("defaultId")->as_string(), s3_destination().id);

    // With no default the key stays in the report and holds null, so find still has a value to
    // return.
    upload.default_destination.reset();
    EXPECT_TRUE(destinations_report(upload).find("defaultId")->is_null());
}

TEST(UploadRequests, RecordingDestinationsAreWrittenWithTheirKeysInOrder) {
    up::UploadSettings upload;
    EXPECT_EQ(json::to_text(recording_destinations_report(upload)), "[]");
    up::UploadDestination d = up::testing::http_destination();
    d.name = "Team";
    upload.destinations = {d};
    // The keys come as id, name, consent, although the struct declares consent first. In the raw
    // strings \n is a backslash and an n, the JSON escape of a line break. The three breaks after
    // the endpoint leave the proxy, bucket and link lines empty, so an HTTP consent has six lines
    // too.
    EXPECT_EQ(json::to_text(recording_destinations_report(upload)),
              std::string(R"([{"id":")") + up::testing::kDestinationId +
                  R"(","name":"Team","consent":"http\n)" + up::testing::kDestinationId +
                  R"(\nhttps://upload.example.com/api\n\n\n"}])");
}

TEST(UploadRequests, RecordingConsentChangesWithWhereTheFileGoesOnly) {
    // Goes through the recordings' list instead of calling the fingerprint function, so the test
    // covers the text that the list really carries.
    auto consent_of = [](const up::UploadDestination& d) {
        up::UploadSettings upload;
        upload.destinations = {d};
        return recording_destinations_report(upload).at(0).consent;
    };
    const up::UploadDestination base = s3_destination();
    // The endpoint appears exactly as stored, with both slashes, and the empty line after it is
    // the unset proxy.
    EXPECT_EQ(
        consent_of(base),
        "s3\n" + base.id + "\nhttps://s3.example.com//\n\nshots\nhttps://cdn.example.com/{key}");
    EXPECT_EQ(consent_of(up::testing::http_destination()),
              std::string("http\n") + up::testing::kDestinationId +
                  "\nhttps://upload.example.com/api\n\n\n");
    struct Case {
        const char* what;
        std::function<void(up::UploadDestination&)> edit;
        // False means that a consent given earlier must still match after the edit; true means
        // that it must stop matching.
        bool changes;
    };
    const Case cases[] = {
        {"name", [](auto& d) { d.name = "Other"; }, false},
        {"access key", [](auto& d) { std::get<up::S3>(d.kind).access_key = "AK2"; }, false},
        {"key template", [](auto& d) { std::get<up::S3>(d.kind).key_template = "{filename}"; },
         false},
        {"bucket", [](auto& d) { std::get<up::S3>(d.kind).bucket = "other"; }, true},
        {"endpoint", [](auto& d) { d.endpoint = "https://s3.other.com"; }, true},
        {"proxy", [](auto& d) { d.proxy_url = "http://proxy:8080"; }, true},
        {"public link",
         [](auto& d) { std::get<up::S3>(d.kind).public_url_template = "https://x/{key}"; }, true},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row keeps edits from adding up; otherwise every row after the
        // first change would differ from base.
        up::UploadDestination edited = base;
        c.edit(edited);
        EXPECT_EQ(consent_of(edited) != consent_of(base), c.changes) << c.what;
    }
}

TEST(UploadRequests, ExportWritesANewFileAndNeverReplacesOne) {
    platform::testing::ScopedTempDir dir;
    const fs::path target = dir / "dest.json";
    auto exported = export_destination_new_file(s3_destination(), target);
    ASSERT_TRUE(exported) << exported.error().message;
    EXPECT_EQ(exported->find("path")->as_string(), target.string());
    EXPECT_TRUE(exported->find("exported")->as_bool());
    // Reading the file back with the destination reader shows that it is complete and can be
    // imported, not just that it exists.
    auto back = up::read_destination_file(dir.read("dest.json"));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(std::get<up::S3>(back->destination.kind).bucket, "shots");
    // The credential id stays out of the exported file, so it comes back unset while the bucket
    // survives.
    EXPECT_FALSE(std::get<up::S3>(back->destination.kind).credential_id);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file stays behind";

    dir.write("kept.json", "mine");
    // The link's target does not exist, so a check that follows links would call the name free.
    // The link itself has to count as an existing output.
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling.json").c_str()), 0);
    struct Case {
        fs::path output;
        CliErrorCode code;
        std::string message;
    };
    const Case cases[] = {
        {dir / "kept.json", CliErrorCode::invalid_arguments,
         (dir / "kept.json").string() + " already exists. Choose a new file."},
        {dir / "dangling.json", CliErrorCode::invalid_arguments,
         (dir / "dangling.json").string() + " already exists. Choose a new file."},
        {dir.path(), CliErrorCode::invalid_arguments,
         dir.path().string() + " already exists. Choose a new file."},
        {"", CliErrorCode::invalid_arguments, "Choose an output file name."},
        {dir / "missing" / "x.json", CliErrorCode::invalid_arguments,
         "Output folder " + (dir / "missing").string() + " does not exist."},
        {dir / "kept.json" / "x.json", CliErrorCode::invalid_arguments,
         "Output folder " + (dir / "kept.json").string() + " does not exist."},
        {dir / "pipe.json", CliErrorCode::invalid_arguments,
         (dir / "pipe.json").string() + " already exists. Choose a new file."},
        {"/dev/zero", CliErrorCode::invalid_arguments,
         "/dev/zero already exists. Choose a new file."},
        // One byte more than a name may have: refused at the final step.
        {dir / std::string(256, 'n'), CliErrorCode::failure, "uploader:fileWrite"},
    };
    // The table above only builds the path of pipe.json. The FIFO must exist before the loop, or
    // that row would export successfully and fail the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    for (const Case& c : cases) {
        auto refused = export_destination_new_file(s3_destination(), c.output);
        ASSERT_FALSE(refused) << c.output;
        EXPECT_EQ(refused.error().code, c.code) << c.output;
        EXPECT_EQ(refused.error().message, c.message);
    }
    EXPECT_EQ(dir.read("kept.json"), "mine");
    // The row with the 256-byte name matters most here: it gets past the early checks and fails at
    // the final step, so its temporary file must be cleaned up.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".quillex-upload-")) << e.path();
    // The longest name a folder takes is written.
    const fs::path longest = dir / (std::string(250, 'l') + ".json");
    // The name has 250 + 5 = 255 bytes. It works because the temporary name has a fixed 22 bytes;
    // one made by adding a suffix to the output name would be too long.
    ASSERT_TRUE(export_destination_new_file(s3_destination(), longest));
    EXPECT_TRUE(fs::is_regular_file(longest));
}

TEST(UploadRequests, ImportPicksTheReaderByExtensionAndRefusesWithTheToolsErrors) {
    platform::testing::ScopedTempDir dir;
    auto file = up::write_destination_file(up::testing::http_destination());
    ASSERT_TRUE(file);
    const std::string sxcu =
        R"({"Version":"13.0.0","DestinationType":"ImageUploader","RequestMethod":"POST",)"
        R"("RequestURL":"https://i.example.com/upload","Body":"MultipartFormData",)"
        R"("FileFormName":"file","URL":"{json:url}"})";
    struct Good {
        const char* name;
        std::string content;
        const char* endpoint;
    };
    // The extension is matched without regard to case, a leading UTF-8 byte order mark is
    // accepted, and the .sxcu row takes its endpoint from RequestURL.
    const Good good[] = {
        {"a.json", *file, "https://upload.example.com/api"},
        {"b.JSON", *file, "https://upload.example.com/api"},
        {"c.quillex", *file, "https://upload.example.com/api"},
        {"d.json", "\xEF\xBB\xBF" + *file, "https://upload.example.com/api"},
        {"e.sxcu", sxcu, "https://i.example.com/upload"},
    };
    for (const Good& g : good) {
        auto imported = read_import_file(dir.write(g.name, g.content));
        ASSERT_TRUE(imported) << g.name << ": " << imported.error().message;
        EXPECT_EQ(imported->destination.endpoint, g.endpoint) << g.name;
        // The file carries kDestinationId, but an import gets its own id, so a destination
        // imported beside its original does not share an id with it.
        EXPECT_NE(imported->destination.id, up::testing::kDestinationId) << "a new id";
    }

    // Spaces after the JSON bring the file to exactly the limit, which is still accepted; big.json
    // adds one more byte and is refused. The subtraction is unsigned, so the written file must be
    // shorter than the limit.
    std::string exact = *file;
    exact.append(up::kMaxDestinationFileBytes - exact.size(), ' ');
    EXPECT_TRUE(read_import_file(dir.write("exact.json", exact)));
    fs::create_directory(dir / "folder.json");
    // Not a regular file, so not read: no wait for a writer.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    struct Bad {
        fs::path path;
        CliErrorCode code;
        std::string message;
    };
    // Rows that call dir.write create their file while the table is built; the others name paths
    // made earlier or left missing. The name ".json" counts as a file name without an extension,
    // so it is refused like "noext".
    const Bad bad[] = {
        {dir / "missing.json", CliErrorCode::invalid_arguments,
         "File " + (dir / "missing.json").string() + " was not found."},
        {dir / "folder.json", CliErrorCode::invalid_arguments,
         "File " + (dir / "folder.json").string() + " was not found."},
        {dir / "fifo.json", CliErrorCode::invalid_arguments,
         "File " + (dir / "fifo.json").string() + " was not found."},
        {"/dev/zero", CliErrorCode::invalid_arguments, "File /dev/zero was not found."},
        {dir / std::string(256, 'n'), CliErrorCode::invalid_arguments,
         "File " + (dir / std::string(256, 'n')).string() + " was not found."},
        {dir.write("big.json", exact + " "), CliErrorCode::too_large, "uploader:fileTooLarge"},
        {dir.write("dest.txt", *file), CliErrorCode::invalid_arguments, "uploader:invalidFile"},
        {dir.write("noext", *file), CliErrorCode::invalid_arguments, "uploader:invalidFile"},
        {dir.write(".json", *file), CliErrorCode::invalid_arguments, "uploader:invalidFile"},
        {dir.write("broken.json", "{not json"), CliErrorCode::invalid_arguments, ""},
    };
    for (const Bad& b : bad) {
        auto refused = read_import_file(b.path);
        ASSERT_FALSE(refused) << b.path;
        EXPECT_EQ(refused.error().code, b.code) << b.path;
        // An empty message in the table asks only for the "uploader:" prefix, which leaves the
        // exact key for broken JSON open.
        if (b.message.empty()) {
            EXPECT_TRUE(refused.error().message.starts_with("uploader:"))
                << refused.error().message;
        } else {
            EXPECT_EQ(refused.error().message, b.message) << b.path;
        }
    }
}

TEST(UploadRequests, TestImageIsAnEightByEightRgbPngOfOneGreen) {
    auto png = test_upload_png();
    ASSERT_TRUE(png);
    ASSERT_TRUE(png->starts_with("\x89PNG"));
    // IHDR: 8 bits per channel, colour type 2 (RGB, no alpha channel).
    ASSERT_GT(png->size(), 26u);
    // The offset is 8 signature bytes, 4 of chunk length, 4 of chunk type, then 4 each for width
    // and height: 24 is the bit depth and 25 the colour type.
    EXPECT_EQ((*png)[24], 8);
    EXPECT_EQ((*png)[25], 2);
    auto image = image_edit::decode_image_limited(
        std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
    ASSERT_TRUE(image) << image.error();
    // The size is asserted before the loops, which would otherwise read outside a smaller image.
    ASSERT_EQ(image->width, 8u);
    ASSERT_EQ(image->height, 8u);
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            // Decoded pixels take four bytes each although the PNG stores three channels, hence
            // the step of 4.
            const std::uint8_t* p = image->row(y) + x * 4;
            EXPECT_EQ(p[0], 35);
            EXPECT_EQ(p[1], 160);
            EXPECT_EQ(p[2], 97);
        }
}

}  // namespace
}  // namespace quillex::uploads
