// Files dropped on the main window that the image editor cannot take say
// why (the PDF road and the editor's round trip are in editor_link_itest).
#include "app/shell/window_events.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include "app/shell/editor_link.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "shared/image/image.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

class MainWindowDrop : public testing::ShellTest {
  protected:
    MainWindowDrop() {
        app_->state().settings.update([](settings::Settings& s) { s.language = "en"; });
    }
};

TEST_F(MainWindowDrop, WhatCannotBeReadAsAnImageIsToldWithItsReason) {
    constexpr std::string_view kUndecodable = "Could not decode this image.";
    constexpr std::string_view kUnreadable = "Could not read the image file.";
    const fs::path folder = folder_.path() / "pictures";
    fs::create_directories(folder);
    const fs::path fifo = folder_.path() / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link = folder_.path() / "link.png";
    image::Image pixel{1, 1, 4, {10, 20, 30, 255}};
    const auto png = *image::encode_png(image::view_of(pixel));
    const fs::path image = folder_.write("shot.png", std::string(png.begin(), png.end()));
    fs::create_symlink(image, link);
    struct Case {
        const char* name;
        fs::path file;
        std::string_view message;
    };
    const Case cases[] = {
        {"a folder", folder, kUndecodable},
        {"a FIFO", fifo, kUndecodable},
        {"a link", link, kUndecodable},
        {"a device", "/dev/zero", kUndecodable},
        {"a text file", folder_.write("notes.txt", "just words"), kUndecodable},
        {"a missing file", folder_.path() / "gone.png", kUnreadable},
        {"a name of 255 bytes", folder_.path() / (std::string(251, 'n') + ".png"), kUnreadable},
        // Read and checked: only the window, absent here, is missing.
        {"an image", image, kNotAvailable},
    };
    for (const Case& c : cases) {
        auto opened = open_dropped_file(*app_, c.file);
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error(), c.message) << c.name;
    }
}

// The editor's loader reads up to 280 MB: it runs on the blocking pool,
// not on the thread that opens the editor.
TEST_F(MainWindowDrop, TheEditorLoadsItsImageOnTheBlockingPool) {
    std::string thread;
    auto opened = open_app_image_editor(
        *app_,
        [&]() -> std::expected<image_editor::LoadedEditorImage, image_editor::EditorImageError> {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            thread = name;
            return std::unexpected(image_editor::EditorImageError::unreadable);
        });
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Could not read the image file.");
    EXPECT_EQ(thread, "quillex-block");
}

}  // namespace
}  // namespace quillex::shell
