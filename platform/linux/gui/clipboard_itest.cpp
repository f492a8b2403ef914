#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/gui/gui_itest_support.hpp"
#include "quillex/platform/clipboard.hpp"

namespace quillex::platform {
namespace {

using namespace std::chrono_literals;
using testing::run_probe;
using testing::spin_until;

constexpr std::string_view kConversionFailure =
    "The image or the text that was about the be transferred to/from the clipboard could not be "
    "converted to the "
    "appropriate format.";

std::string small_png() {
    GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
    gdk_pixbuf_fill(pixels, 0x11aa33ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixels, &buffer, &size, "png", nullptr, nullptr);
    std::string png(buffer, size);
    g_free(buffer);
    g_object_unref(pixels);
    return png;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The formats another program sees.
std::vector<std::string> foreign_formats() {
    auto out = run_probe({"clipboard-formats"});
    EXPECT_TRUE(out);
    std::vector<std::string> names;
    std::istringstream lines(out.value_or(""));
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
}

bool has(const std::vector<std::string>& list, std::string_view name) {
    return std::ranges::find(list, name) != list.end();
}

class ClipboardTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::require_gui(); }

    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("quillex-clipboard-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
};

TEST_F(ClipboardTest, TextRoundTripsAndOtherProgramsReadIt) {
    const std::string text = "Ekran görüntüsü ✓ #1a2b3c";
    ASSERT_TRUE(clipboard_write_text(text));
    auto back = clipboard_read_text();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, text);
    EXPECT_EQ(run_probe({"clipboard-read", "UTF8_STRING"}), text);
    EXPECT_FALSE(has(foreign_formats(), "image/png"));
}

TEST_F(ClipboardTest, ImageIsOfferedAsPngOnly) {
    const std::string png = small_png();
    ASSERT_TRUE(clipboard_write_text("older text"));
    ASSERT_TRUE(clipboard_write_png(bytes_of(png)));
    auto formats = foreign_formats();
    EXPECT_TRUE(has(formats, "image/png"));
    EXPECT_FALSE(has(formats, "UTF8_STRING"));
    EXPECT_FALSE(has(formats, "text/plain"));
    EXPECT_EQ(run_probe({"clipboard-read", "image/png"}), png);
    EXPECT_EQ(clipboard_read_png(), png);
}

TEST_F(ClipboardTest, FileListLeavesNoOlderImage) {
    auto file = folder / "clip 1.gif";
    std::ofstream(file) << "GIF89a";
    auto link = folder / "link.gif";
    std::filesystem::create_symlink(file, link);

    ASSERT_TRUE(clipboard_write_png(bytes_of(small_png())));
    ASSERT_TRUE(clipboard_write_files({link}));

    auto formats = foreign_formats();
    EXPECT_TRUE(has(formats, "text/uri-list"));
    EXPECT_TRUE(has(formats, "x-special/gnome-copied-files"));
    EXPECT_FALSE(has(formats, "image/png"));
    EXPECT_FALSE(has(formats, "UTF8_STRING"));
    auto uri = "file://" + std::filesystem::canonical(file).string();
    auto at = uri.find(' ');
    uri.replace(at, 1, "%20");
    EXPECT_EQ(run_probe({"clipboard-read", "text/uri-list"}), uri + "\r\n");
    EXPECT_EQ(run_probe({"clipboard-read", "x-special/gnome-copied-files"}), "copy\n" + uri);
    EXPECT_FALSE(clipboard_read_png());
}

TEST_F(ClipboardTest, RefusedInputLeavesTheClipboardAlone) {
    ASSERT_TRUE(clipboard_write_text("keep me"));
    struct Case {
        const char* what;
        ClipboardResult<void> outcome;
    };
    const std::string not_png = "GIF89a not a png";
    Case cases[] = {
        {"missing file", clipboard_write_files({folder / "missing.gif"})},
        {"no files", clipboard_write_files({})},
        {"not a PNG", clipboard_write_png(bytes_of(not_png))},
        {"not UTF-8", clipboard_write_text("caf\xe9")},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.outcome) << c.what;
        EXPECT_EQ(c.outcome.error().kind, ClipboardErrorKind::conversion_failure) << c.what;
        EXPECT_EQ(c.outcome.error().message(), kConversionFailure) << c.what;
    }
    EXPECT_EQ(clipboard_read_text(), "keep me");
}

TEST_F(ClipboardTest, ClearEmptiesIt) {
    ASSERT_TRUE(clipboard_write_text("gone soon"));
    ASSERT_TRUE(clipboard_clear());
    auto text = clipboard_read_text();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message(),
              "The clipboard contents were not available in the requested format or the clipboard "
              "is empty.");
    EXPECT_FALSE(has(foreign_formats(), "UTF8_STRING"));
}

TEST_F(ClipboardTest, WorksFromOtherThreads) {
    auto written =
        std::async(std::launch::async, [] { return clipboard_write_text("from a worker"); });
    ASSERT_TRUE(spin_until([&] { return written.wait_for(0s) == std::future_status::ready; }));
    ASSERT_TRUE(written.get());
    auto read = std::async(std::launch::async, [] { return clipboard_read_text(); });
    ASSERT_TRUE(spin_until([&] { return read.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(read.get(), "from a worker");
}

}  // namespace
}  // namespace quillex::platform
