/*
 * Runs the copy job against a fake clipboard whose callbacks record what they receive. One table
 * covers images with and without an editable capture, a recording, and two image files that cannot
 * be read. Each case gets a fresh fake, so a field that stays empty proves that its callback did
 * not run or had nothing to record.
 */
#include "app/image_editor/quick_access_copy.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::image_editor {
namespace {

// Records what the job put on the clipboard.
struct FakeClipboard {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> image;  // its size
    std::optional<std::size_t> annotations;                        // of the editable part
    std::optional<std::filesystem::path> file;
    std::vector<std::string> asked_for;  // history ids whose editable capture was asked for

    // The callbacks capture this object, so it has to outlive the returned services and stay where
    // it is.
    QuickAccessCopyServices services() {
        QuickAccessCopyServices s;
        s.editable =
            [this](const std::string& id) -> std::optional<QuickAccessCopyServices::Editable> {
            asked_for.push_back(id);
            // Only this one id has an editable capture; the other ids act as items without one.
            if (id != "with-draft") return std::nullopt;
            return QuickAccessCopyServices::Editable{{0x89, 'P', 'N', 'G'},
                                                     {json::Value("a"), json::Value("b")}};
        };
        s.write_image = [this](const image::Image& picture,
                               const std::optional<QuickAccessCopyServices::Editable>& editable)
            -> std::expected<void, std::string> {
            image = std::pair{picture.width, picture.height};
            // Left empty without an editable part, which keeps "no capture" apart from a capture
            // with 0 annotations.
            if (editable) annotations = editable->annotations.size();
            return {};
        };
        s.write_file =
            [this](const std::filesystem::path& path) -> std::expected<void, std::string> {
            file = path;
            return {};
        };
        return s;
    }
};

TEST(QuickAccessCopy, ImagesGoAsImagesWithTheirDraftOtherFilesAsFiles) {
    platform::testing::ScopedTempDir dir;
    // 3 x 2 pixels of 4 bytes: a stride of 12 and 24 bytes in all.
    image::Image pixels{3, 2, 12, std::vector<std::uint8_t>(24, 7)};
    const auto png = *image::encode_png(image::view_of(pixels));
    const auto shot = dir / "shot.png";
    std::ofstream(shot, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    const auto video = dir / "clip.mp4";
    // Plain text, so the recording case would fail if the job tried to decode it.
    std::ofstream(video) << "not decoded";
    const auto huge = dir / "huge.png";
    std::ofstream(huge).close();
    // One byte more than 280,000,000, to be refused for its size.
    std::filesystem::resize_file(huge, 280'000'001);  // sparse: nothing is written

    struct Case {
        const char* name;
        std::optional<std::string> history_id;
        bool is_image;
        std::filesystem::path file;
        // When set, the job must fail with an error containing this text; when empty, it must
        // succeed.
        std::optional<std::string> error_part;
        bool image_copied;
        std::optional<std::size_t> annotations;
        bool file_copied;
    } cases[] = {
        {"image with a draft", "with-draft", true, shot, {}, true, 2, false},
        {"image whose item has no draft", "plain", true, shot, {}, true, {}, false},
        {"image without an item", {}, true, shot, {}, true, {}, false},
        {"recording", "with-draft", false, video, {}, false, {}, true},
        {"image deleted meanwhile",
         "with-draft",
         true,
         dir / "gone.png",
         (dir / "gone.png").string() + ": ",
         false,
         {},
         false},
        {"image file over the byte limit",
         {},
         true,
         huge,
         "The image input must be a regular PNG, JPEG, or WebP file under 280 MB.",
         false,
         {},
         false},
    };
    for (const Case& c : cases) {
        FakeClipboard clipboard;
        const auto copied =
            quick_access_copy_job(clipboard.services(), c.history_id, c.is_image, c.file);
        if (c.error_part) {
            ASSERT_FALSE(copied) << c.name;
            EXPECT_NE(copied.error().find(*c.error_part), std::string::npos)
                << c.name << ": " << copied.error();
        } else {
            EXPECT_TRUE(copied) << c.name;
        }
        EXPECT_EQ(clipboard.image.has_value(), c.image_copied) << c.name;
        if (c.image_copied) {
            EXPECT_EQ(*clipboard.image, (std::pair<std::uint32_t, std::uint32_t>{3, 2}));
        }
        // Compares the optionals themselves, so an annotation count where none is expected fails
        // too.
        EXPECT_EQ(clipboard.annotations, c.annotations) << c.name;
        EXPECT_EQ(clipboard.file.has_value(), c.file_copied) << c.name;
        if (c.file_copied) {
            EXPECT_EQ(*clipboard.file, c.file) << c.name;
        }
        // The recording has the id "with-draft", so this shows that the lookup is skipped for
        // files, not merely without result.
        if (!c.is_image) {
            EXPECT_TRUE(clipboard.asked_for.empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace quillex::image_editor
