#include "shared/cli_ipc/attachments.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/fifo_deadline.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::cli_ipc {
namespace {

namespace fs = std::filesystem;

// The image file a request takes along: copied when it is a regular file,
// refused with a text that says which input is wrong otherwise.
TEST(ImageAttachment, CopiesARegularFileAndNamesAMissingOne) {
    platform::testing::ScopedTempDir dir;
    const fs::path image = dir.write("in.png", "\x89PNG\r\n\x1a\n");
    fs::create_directory(dir / "folder");
    fs::create_symlink(image, dir / "link.png");
    fs::create_symlink(dir / "folder", dir / "folder-link.png");
    fs::create_symlink(dir / "gone.png", dir / "dangling.png");
    // A FIFO would hold the tool in its open until a writer came; a device
    // is read to the size limit.
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    struct Case {
        fs::path source;
        std::string error;  // empty: copied
    };
    const Case cases[] = {
        {image, ""},
        {dir / "missing.png",
         (dir / "missing.png").string() + ": No such file or directory (os error 2)"},
        {dir / "folder", "Choose a regular image file."},
        // A link is followed to the file it names; one to a folder is not
        // an image file, one to nothing is a missing file.
        {dir / "link.png", ""},
        {dir / "folder-link.png", "Choose a regular image file."},
        {dir / "dangling.png",
         (dir / "dangling.png").string() + ": No such file or directory (os error 2)"},
        {dir / "fifo.png", "Choose a regular image file."},
        {"/dev/zero", "Choose a regular image file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename().string());
        const fs::path target = dir / ("copy-" + c.source.filename().string());
        auto answered = platform::testing::call_refusing_fifo(
            dir / "fifo.png", [&] { return check_image_file(c.source, target); });
        ASSERT_TRUE(answered) << "the check waits on the file";
        auto& copied = *answered;
        if (c.error.empty()) {
            ASSERT_TRUE(copied) << copied.error().message;
            EXPECT_EQ(dir.read(target.filename().string()), "\x89PNG\r\n\x1a\n");
            continue;
        }
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error().message, c.error);
        EXPECT_EQ(copied.error().code, cli_ipc::CliErrorCode::failure);
        EXPECT_FALSE(fs::exists(target)) << "nothing is copied";
    }
}

}  // namespace
}  // namespace quillex::cli_ipc
