// The command-line upload requests over a host that records what reached
// it: refused requests answer their code and send nothing.
#include "app/uploads/upload_cli.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/cli_server/request_folder.hpp"
#include "app/upload_profiles/destination_testing.hpp"
#include "app/uploads/upload_requests.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::uploads {
namespace {

namespace fs = std::filesystem;
namespace up = upload_profiles;
using cli_ipc::CliError;
using cli_ipc::CliErrorCode;

// Counts the calls that would mean an upload had gone on. Saved destinations are read directly,
// with no guard against saves, as each test runs on one thread. copy_link answers that nothing was
// copied, and add_destination accepts any destination without storing it.
class RecordingHost final : public UploadCliHost {
  public:
    UploadCliSettings current;
    int clients_asked = 0;
    int links_copied = 0;
    UploadCliSettings settings() override { return current; }
    up::Result<up::ResolvedDestination> with_stable_destinations(const StableRead& read) override {
        return read(current.upload.destinations);
    }
    UploadClients& clients() override {
        // cli_upload_file asks for the clients only in the call that uploads, so a count of zero
        // shows that the request stopped before sending.
        ++clients_asked;
        return clients_;
    }
    bool copy_link(std::string_view, bool) override {
        ++links_copied;
        return false;
    }
    std::expected<void, cli_ipc::CliError> add_destination(up::UploadDestination,
                                                           up::Secrets) override {
        return {};
    }

  private:
    UploadClients clients_;
};

TEST(UploadCli, AFileUploadIsRefusedBeforeAnythingIsSent) {
    platform::testing::ScopedTempDir dir;
    const std::string png = *test_upload_png();
    const std::string not_regular = "Staged upload image is not a regular file.";
    const up::UploadDestination saved = up::testing::http_destination();
    // Each row spells out listed and owner in spite of their defaults, because expected comes
    // after them and the values are given by position.
    struct Case {
        const char* what;
        std::function<void(const fs::path& staged)> stage;
        cli_ipc::UploadFile request;
        bool listed = true;  // the destination is saved
        uid_t owner = ::getuid();
        CliError expected;
    };
    const auto regular = [&](const fs::path& staged) {
        // A good image, so a case that stages it can fail only for the reason it names.
        // ASSERT_TRUE needs a function returning void and leaves only this lambda, so the case
        // itself still runs on after a failure here.
        ASSERT_TRUE(platform::write_file_atomic(staged, png));
    };
    cli_ipc::UploadFile plain;
    cli_ipc::UploadFile quality_zero;
    quality_zero.quality = 0;
    cli_ipc::UploadFile quality_high;
    quality_high.quality = 101;
    cli_ipc::UploadFile unknown;
    unknown.destination = "Nope";
    // The rows follow the order of the checks in cli_upload_file: quality, presence, file type,
    // owner, destination. No row sets a default destination, so a plain request that got past its
    // intended check would end in "uploader:destinationMissing" and fail the comparison.
    const Case cases[] = {
        {"quality 0",
         regular,
         quality_zero,
         true,
         ::getuid(),
         {"JPEG quality must be between 1 and 100.", CliErrorCode::invalid_arguments}},
        {"quality 101",
         regular,
         quality_high,
         true,
         ::getuid(),
         {"JPEG quality must be between 1 and 100.", CliErrorCode::invalid_arguments}},
        {"nothing staged",
         [](const fs::path&) {},
         plain,
         true,
         ::getuid(),
         {platform::IoError::from_errno(ENOENT).text(), CliErrorCode::failure}},
        {"a folder",
         [](const fs::path& staged) { fs::create_directory(staged); },
         plain,
         true,
         ::getuid(),
         {not_regular, CliErrorCode::failure}},
        {"a link to an image",
         [&](const fs::path& staged) {
             // The target is a good image with the same owner, so only the link itself can cause
             // the refusal. Following the link would let the request go on to the choice of
             // destination.
             ASSERT_TRUE(platform::write_file_atomic(staged.parent_path() / "real.png", png));
             fs::create_symlink(staged.parent_path() / "real.png", staged);
         },
         plain,
         true,
         ::getuid(),
         {not_regular, CliErrorCode::failure}},
        {"a FIFO",
         [](const fs::path& staged) { ASSERT_EQ(::mkfifo(staged.c_str(), 0600), 0); },
         plain,
         true,
         ::getuid(),
         {not_regular, CliErrorCode::failure}},
        {"another user's file",
         regular,
         plain,
         true,
         ::getuid() + 1,
         {std::string(cli_server::kForeignRequestPath), CliErrorCode::failure}},
        {"an unknown destination",
         regular,
         unknown,
         true,
         ::getuid(),
         {"uploader:destinationMissing:Nope", CliErrorCode::invalid_arguments}},
        {"no default destination",
         regular,
         plain,
         false,
         ::getuid(),
         {"uploader:destinationMissing", CliErrorCode::invalid_arguments}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new folder for each case, so nothing staged by one case is found by the next; "nothing
        // staged" depends on that.
        const fs::path folder = dir / ("request-" + std::to_string(n++));
        fs::create_directory(folder);
        c.stage(folder / "upload-image");
        RecordingHost host;
        // An unlisted case leaves the saved destinations empty. The host is made anew each round,
        // so its counts start at zero.
        if (c.listed) host.current.upload.destinations = {saved};
        auto answer = cli_upload_file(host, c.request, {folder, c.owner});
        ASSERT_FALSE(answer) << c.what;
        // Compares message and code together, as the code is what separates a wrong request from a
        // failed one.
        EXPECT_EQ(answer.error(), c.expected) << c.what;
        EXPECT_EQ(host.clients_asked, 0) << c.what << ": nothing may be sent";
        EXPECT_EQ(host.links_copied, 0) << c.what;
    }
}

// An unknown name is refused before the output path is used, so no file may appear there. The
// error ends with the name that was asked for.
TEST(UploadCli, AnExportNamesASavedDestinationAndWritesNothingOtherwise) {
    platform::testing::ScopedTempDir dir;
    RecordingHost host;
    host.current.upload.destinations = {up::testing::http_destination()};
    cli_ipc::UploadExport unknown;
    unknown.destination = "Nope";
    unknown.output = (dir / "nope.json").string();
    EXPECT_EQ(cli_upload_export(host, unknown).error(),
              (CliError{"uploader:destinationMissing:Nope", CliErrorCode::invalid_arguments}));
    EXPECT_FALSE(fs::exists(dir / "nope.json"));

    cli_ipc::UploadExport named;
    // Has to match the destination that http_destination() returns, or the export would be refused
    // like the one above.
    named.destination = "Images";
    named.output = (dir / "images.json").string();
    // Both exports use the same host and differ in name and output only, so the saved name is what
    // lets this one through.
    auto exported = cli_upload_export(host, named);
    ASSERT_TRUE(exported) << exported.error().message;
    EXPECT_TRUE(fs::is_regular_file(dir / "images.json"));
}

}  // namespace
}  // namespace quillex::uploads
