/*
 * Runs write_capture_file against real files in a temporary folder and checks the chosen name, the
 * bytes on disk, the file counter and that no temporary file stays behind. A table covers the
 * dialog and replace choices with a fresh Saving for each row, so neither files nor the counter
 * carry over. The second test covers the refused paths and path_has_extension.
 */
#include "app/document_capture/capture_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/output_file.hpp"

namespace quillex::document_capture {
namespace {

namespace fs = std::filesystem;

// The member order matters, as data and out are built from dir. Only out is created, so the
// counter is first read from a data folder that does not exist yet. The callbacks in a request
// hold this object's address, so it must outlive the request and stay where it is.
struct Saving {
    platform::testing::ScopedTempDir dir;
    fs::path data = dir.path() / "data";
    fs::path out = dir.path() / "out";
    Saving() { fs::create_directories(out); }
    CaptureFileRequest request(std::optional<fs::path> chosen, bool replace) {
        CaptureFileRequest r;
        r.bytes = {'n', 'e', 'w'};
        r.extension = "png";
        r.suggested_name = "capture-7.png";
        r.naming.name_template = "templated";
        r.naming.fallback = "fallback";
        r.naming.extension = "png";
        r.chosen_path = std::move(chosen);
        r.replace_chosen = replace;
        r.data_folder = [this]() -> std::expected<fs::path, std::string> { return data; };
        r.output_directory = [this]() -> std::expected<fs::path, std::string> { return out; };
        return r;
    }
    std::uint64_t next_counter() { return *file_names::read_file_counter(data); }
    std::size_t leftovers() {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(out))
            n += e.path().filename().string().starts_with(".quillex-export-");
        return n;
    }
};

void plant(const fs::path& path) { std::ofstream(path) << "old"; }

TEST(WriteCaptureFile, NamesOrReplacesAsTheChoiceSays) {
    struct Case {
        const char* what;
        std::string chosen;  // empty: no dialog; relative to the output folder
        bool replace;
        std::vector<std::string> existing;
        std::string expected_name;
        bool counter_advances_once;
    };
    // In the second row the typed capture-7 equals the suggested capture-7.png without its
    // extension, so it counts as no choice and the template names the file. In the fourth,
    // mine.png is taken and the flag is off, so the name moves on to mine-1.png.
    const Case cases[] = {
        {"no dialog", "", false, {}, "templated.png", true},
        {"offered name kept without extension", "capture-7", false, {}, "templated.png", true},
        {"a typed name", "mine.png", false, {}, "mine.png", true},
        {"never replaced without the flag", "mine.png", false, {"mine.png"}, "mine-1.png", true},
        {"replaced with the flag", "MINE.PNG", true, {"MINE.PNG"}, "MINE.PNG", true},
        {"not there yet", "fresh.png", true, {}, "fresh.png", true},
        // The naming branch keeps the typed name as the stem.
        {"another format is not replaced", "pic.jpg", true, {"pic.jpg"}, "pic.jpg.png", true},
    };
    for (const Case& c : cases) {
        Saving s;
        for (const std::string& e : c.existing) plant(s.out / e);
        std::optional<fs::path> chosen;
        if (!c.chosen.empty()) chosen = s.out / c.chosen;
        const std::uint64_t before = s.next_counter();
        auto written = write_capture_file(s.request(chosen, c.replace));
        ASSERT_TRUE(written) << c.what << ": " << written.error();
        EXPECT_EQ(fs::path(*written).filename().string(), c.expected_name) << c.what;
        EXPECT_EQ(*platform::read_file(*written), "new") << c.what;
        // The counter moves by one in every row, for a typed or replaced name too.
        EXPECT_EQ(s.next_counter(), before + (c.counter_advances_once ? 1 : 0)) << c.what;
        EXPECT_EQ(s.leftovers(), 0u) << c.what;
        // A file that stood under another name must keep its old bytes: mine.png beside
        // mine-1.png, pic.jpg beside pic.jpg.png.
        for (const std::string& e : c.existing)
            if (e != c.expected_name) {
                EXPECT_EQ(*platform::read_file(s.out / e), "old") << c.what;
            }
    }
}

TEST(WriteCaptureFile, RefusesChosenPathsWithoutFolderOrNameAndLeavesNothing) {
    Saving s;
    auto root = write_capture_file(s.request(fs::path("/"), false));
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error(), "The output needs a parent directory.");
    auto dots = write_capture_file(s.request(s.out / "..", false));
    ASSERT_FALSE(dots);
    EXPECT_EQ(dots.error(), "Choose a valid file name.");

    // Only a regular file of the format is ever replaced.
    fs::create_directories(s.out / "dir.png" / "inside");
    EXPECT_FALSE(path_has_extension(s.out / "dir.png", "png"));
    plant(s.out / "photo.jpeg");
    EXPECT_TRUE(path_has_extension(s.out / "photo.jpeg", "jpg"));
    // The link's name and its target both fit jpg, so only being a link can be the reason for the
    // refusal.
    fs::create_symlink(s.out / "photo.jpeg", s.out / "link.jpg");
    EXPECT_FALSE(path_has_extension(s.out / "link.jpg", "jpg"));
    EXPECT_EQ(s.leftovers(), 0u);
}

}  // namespace
}  // namespace quillex::document_capture
