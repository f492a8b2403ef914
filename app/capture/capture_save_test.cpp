/*
 * Checks the save path from the format setting to the finished file, using real files in a
 * temporary folder and a TestHost for settings, windows and dialogs. Most cases call
 * save_capture_file and compare the resulting path, the folder's contents and the recorded
 * dialogs. Others call write_capture_file or remove_stale_exports directly, to reach failures and
 * leftovers that a whole save would hide. One test forks a child and kills it in the middle of a
 * save to show that nothing stays in the folder.
 */
#include "app/capture/capture_save.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "app/capture/capture_session_test_host.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "shared/file_names/output_file.hpp"

namespace quillex::capture {
namespace {

namespace fs = std::filesystem;
using testing::TestHost;

// Makes a valid PNG with all bytes of the pixels set to 200. A 3 x 2 image needs 3 * 2 * 4 = 24
// bytes; the cast makes the product use size_t. value() throws if the encoding fails.
std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 200);
    return image::encode_rgba_png(rgba, width, height).value();
}

// Sorted because a directory is listed in no fixed order. Hidden names are included, so a leftover
// temporary file shows up in the checks. A missing folder throws, so it must exist first.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_all(const fs::path& path) {
    // Binary mode keeps the bytes exact. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

CaptureSaveRequest png_request(std::vector<std::uint8_t> png,
                               std::optional<SaveTarget> target = std::nullopt) {
    // The empty parent makes a dialog belong to the capture window, so tests that reach the dialog
    // need that window to exist.
    return CaptureSaveRequest{image::PngBytes{std::move(png)}, "region", target, ""};
}

TEST(CaptureSaveFormat, OnlyExactLowerCaseNamesPickAnotherFormat) {
    struct Case {
        const char* setting;
        OutputFormat format;
        std::string_view extension;
    };
    // "jpg" is the extension but not a setting word, so it falls back to PNG just like the
    // upper-case and the empty setting.
    const Case cases[] = {{"jpeg", OutputFormat::jpeg, "jpg"}, {"webp", OutputFormat::webp, "webp"},
                          {"png", OutputFormat::png, "png"},   {"JPEG", OutputFormat::png, "png"},
                          {"jpg", OutputFormat::png, "png"},   {"", OutputFormat::png, "png"}};
    for (const auto& c : cases) {
        EXPECT_EQ(output_choice(c.setting).format, c.format) << c.setting;
        EXPECT_EQ(output_choice(c.setting).extension, c.extension) << c.setting;
    }
}

class CaptureSaveTest : public ::testing::Test {
  protected:
    TestHost host;
    // The folder where the saves land while a test does not set `output_path`.
    fs::path out() { return host.temp / "out"; }
};

TEST_F(CaptureSaveTest, PngIsWrittenByteForByteUnderTheTemplateName) {
    host.current.image_name_template = "shot-{type}-{width}x{height}";
    const auto png = png_of(3, 2);
    // The sides differ so that swapping width and height in the name would show: type "region" at
    // 3 x 2 gives "shot-region-3x2.png".
    auto saved = save_capture_file(host, png_request(png));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    ASSERT_TRUE(saved->has_value());
    EXPECT_EQ((*saved)->path, out() / "shot-region-3x2.png");
    EXPECT_EQ((*saved)->width, 3u);
    // Equal bytes show that a PNG saved as PNG is passed through without a new encoding.
    EXPECT_EQ(read_all((*saved)->path), std::string(png.begin(), png.end()));
    EXPECT_EQ(files_in(out()).size(), 1u);  // no temporary file left behind
    EXPECT_TRUE(host.dialogs.empty());
}

TEST_F(CaptureSaveTest, SavesOfTheSameSecondNeverReplaceEachOther) {
    // A template without any field gives the same name twice, so the second save has to find a
    // free one by adding "-1".
    host.current.image_name_template = "same";
    auto first = save_capture_file(host, png_request(png_of(2, 2)));
    auto second = save_capture_file(host, png_request(png_of(2, 2)));
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ((*first)->path, out() / "same.png");
    EXPECT_EQ((*second)->path, out() / "same-1.png");
}

TEST_F(CaptureSaveTest, JpegSettingReencodes) {
    // The input is PNG, so this goes through decoding and encoding instead of the pass-through.
    host.current.format = "jpeg";
    auto saved = save_capture_file(host, png_request(png_of(4, 4)));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ((*saved)->path.extension(), ".jpg");
    const std::string bytes = read_all((*saved)->path);
    ASSERT_GE(bytes.size(), 3u);
    // A JPEG file starts with the bytes ff d8. Checking them shows that the contents changed and
    // not just the extension.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xff);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xd8);
}

TEST_F(CaptureSaveTest, FolderTargetSkipsTheDialogEvenWhenTheSettingAsks) {
    // The setting asks for a dialog while the request names the folder; an empty dialog list shows
    // that the request wins.
    host.current.image_destination = settings::ImageDestination::ask;
    auto saved = save_capture_file(host, png_request(png_of(2, 2), SaveTarget::folder));
    ASSERT_TRUE(saved.has_value() && saved->has_value());
    EXPECT_TRUE(host.dialogs.empty());
}

TEST_F(CaptureSaveTest, ClipboardDestinationAsksLikeAsk) {
    host.current.image_destination = settings::ImageDestination::clipboard;
    host.current.image_name_template = "proposed";
    // The answer differs from the proposed name, so the final path proves that the user's choice
    // was used.
    host.dialog_answer = std::optional<fs::path>(out() / "chosen.png");
    auto saved = save_capture_file(host, png_request(png_of(2, 2)));
    ASSERT_TRUE(saved.has_value() && saved->has_value());
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].proposed_name, "proposed.png");
    EXPECT_EQ(host.dialogs[0].title, "Save screenshot");
    EXPECT_EQ(host.dialogs[0].extension, "png");
    EXPECT_EQ((*saved)->path, out() / "chosen.png");
}

TEST_F(CaptureSaveTest, ChosenExistingFileIsKeptAndTheCaptureGoesBesideIt) {
    // Written before the save, so the chosen name is already taken when the capture gets its name.
    std::ofstream(out() / "mine.png") << "keep me";
    host.dialog_answer = std::optional<fs::path>(out() / "mine.png");
    auto saved = save_capture_file(host, png_request(png_of(2, 2), SaveTarget::ask));
    ASSERT_TRUE(saved.has_value() && saved->has_value()) << (saved ? "" : saved.error());
    EXPECT_EQ((*saved)->path, out() / "mine-1.png");
    EXPECT_EQ(read_all(out() / "mine.png"), "keep me");
}

// A pin's save as: the dialog belongs to the main window only while it
// shows, asks nothing about replacing, and the chosen name is kept beside
// any existing file with the format's extension.
TEST_F(CaptureSaveTest, PinSaveAsOwnerAndChosenNames) {
    host.current.image_name_template = "proposed";
    std::ofstream(out() / "Taken.png") << "keep me";
    struct Case {
        const char* why;
        std::optional<bool> main_shown;  // absent: no main window
        std::string chosen;
        std::string parent;
        std::string written;
    };
    // The cases share one folder, so their order matters. "Diagram" becomes "Diagram.png";
    // "Diagram.PNG" then means the same name and becomes "Diagram-1.png". "Chart.jpg" does not end
    // in the format's extension, so ".png" is added. "proposed.png" is free at first, and the bare
    // "proposed" finds it taken and gets "-1".
    const Case cases[] = {
        {"no main window", std::nullopt, "Diagram", "", "Diagram.png"},
        {"hidden main window", false, "Diagram.PNG", "", "Diagram-1.png"},
        {"shown main window", true, "Chart.jpg", "main", "Chart.jpg.png"},
        {"proposed name kept", true, "proposed.png", "main", "proposed.png"},
        {"proposed stem kept", true, "proposed", "main", "proposed-1.png"},
        {"existing file", true, "Taken.png", "main", "Taken-1.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Windows and dialogs start empty for each case, so the owner check and the count of one
        // dialog concern this case alone. The files stay, because the later names depend on them.
        host.windows.clear();
        if (c.main_shown) host.windows["main"].visible = *c.main_shown;
        host.dialogs.clear();
        host.dialog_answer = std::optional<fs::path>(out() / c.chosen);
        CaptureSaveRequest request{image::PngBytes{png_of(2, 2)}, "pin", SaveTarget::ask, "main"};
        // Lets a missing or hidden main window lead to a dialog without an owner instead of an
        // error.
        request.parent_when_shown = true;
        request.template_for_proposed_name = true;
        auto saved = save_capture_file(host, std::move(request));
        ASSERT_TRUE(saved.has_value()) << saved.error();
        ASSERT_TRUE(saved->has_value());
        EXPECT_EQ((*saved)->path, out() / c.written);
        ASSERT_EQ(host.dialogs.size(), 1u);
        EXPECT_EQ(host.dialogs[0].parent, c.parent);
        EXPECT_FALSE(host.dialogs[0].confirm_replace);
    }
    // Checked after all the cases, so none of them may have replaced the file.
    EXPECT_EQ(read_all(out() / "Taken.png"), "keep me");
}

TEST_F(CaptureSaveTest, CancelledDialogWritesNothingAndKeepsTheCounter) {
    // The window must show, since the focus goes back only to a visible owner.
    host.windows["capture"].visible = true;
    // Proposing a name renders the template but must not use up a number. Reading the counter
    // before and after shows that a cancelled save leaves no gap.
    const auto before = file_names::read_file_counter(host.temp / "data").value();
    auto saved = save_capture_file(host, png_request(png_of(2, 2), SaveTarget::ask));
    ASSERT_TRUE(saved.has_value());
    // The outer result succeeds and the inner one is empty: a cancel is not an error.
    EXPECT_FALSE(saved->has_value());
    EXPECT_TRUE(files_in(out()).empty());
    EXPECT_EQ(file_names::read_file_counter(host.temp / "data").value(), before);
    EXPECT_EQ(host.window_log, std::vector<std::string>{"focus capture"});
}

TEST_F(CaptureSaveTest, BadImagesFailBeforeAnyDialog) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string_view message;  // empty: only that it fails
    };
    // 40,000 x 1 pixels: beyond the side limit, yet small to encode.
    image::Image wide{40'000, 1, 160'000, std::vector<std::uint8_t>(160'000, 7)};
    const auto oversize = image::encode_png(image::view_of(wide)).value();
    // The first input is a real PNG that breaks the limit, the second is no image at all. The
    // decoder's wording for the second is left open.
    const Case cases[] = {{oversize, image::limit_message}, {{'n', 'o', 't'}, ""}};
    for (const auto& c : cases) {
        // The target is `ask`, so a dialog would be recorded if the image were checked after it.
        auto saved = save_capture_file(host, png_request(c.bytes, SaveTarget::ask));
        ASSERT_FALSE(saved.has_value());
        if (!c.message.empty()) {
            EXPECT_EQ(saved.error(), c.message);
        }
    }
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_TRUE(files_in(out()).empty());
}

TEST_F(CaptureSaveTest, DialogWithoutAnyParentWindowFails) {
    // The request names no parent and does not set `parent_when_shown`, so the missing capture
    // window is an error here and not a dialog without an owner.
    host.windows.erase("capture");
    auto saved = save_capture_file(host, png_request(png_of(2, 2), SaveTarget::ask));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), i18n::interface_text(kCaptureWindowNotReady));
}

TEST_F(CaptureSaveTest, ChosenPathMustHaveAFolder) {
    // A bare file name has no parent path. It has to be refused before a folder is created or a
    // file is staged.
    host.dialog_answer = std::optional<fs::path>(fs::path("bare.png"));
    auto saved = save_capture_file(host, png_request(png_of(2, 2), SaveTarget::ask));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), kNeedsParentFolder);
    EXPECT_TRUE(files_in(out()).empty());
}

// A folder that takes no file is named, in the user's language, whether the
// save went to the settings' folder or to a chosen file.
TEST_F(CaptureSaveTest, AFolderThatTakesNoFileIsNamedInOneWording) {
    // A regular file in the place of a parent folder makes it impossible to create "sub" below it.
    std::ofstream(host.temp / "a-file") << "x";
    struct Case {
        const char* what;
        fs::path folder;
        SaveTarget target;
    };
    const Case cases[] = {
        {"procfs takes no new file", "/proc/sys", SaveTarget::folder},
        {"a file lies where the folder would be", host.temp / "a-file" / "sub", SaveTarget::folder},
        {"a chosen file in procfs", "/proc/sys", SaveTarget::ask},
    };
    // Two languages show that the message follows the interface language at the time of the save.
    for (const char* language : {"en", "de-DE"}) {
        const i18n::ScopedInterfaceLanguage shown{language};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + ": " + c.what);
            host.output_path = c.folder;
            // Used by the `ask` case alone; the folder cases open no dialog.
            host.dialog_answer = std::optional<fs::path>(c.folder / "shot.png");
            auto saved = save_capture_file(host, png_request(png_of(2, 2), c.target));
            ASSERT_FALSE(saved.has_value());
            // "REASON" marks where the system's text goes. Cutting the sentence there leaves the
            // fixed beginning, so the test does not depend on the exact reason, and the size check
            // below shows that one follows.
            const std::string named = i18n::cannot_save_in(language, c.folder.string(), "REASON");
            const std::string head = named.substr(0, named.find("REASON"));
            EXPECT_TRUE(saved.error().starts_with(head)) << saved.error();
            EXPECT_GT(saved.error().size(), head.size()) << "with the system's reason";
        }
    }
    // The loop compares against the same function that builds the message, so one full sentence is
    // also pinned here as plain text.
    EXPECT_EQ(i18n::cannot_save_in("de-DE", "/x", "kaputt"),
              "In /x kann nicht gespeichert werden: kaputt");
}

TEST(StaleExports, OnlyOldExportTemporariesOfOurOwnGo) {
    platform::testing::ScopedTempDir dir;
    const auto now = platform::system_clock().now();
    const auto touch = [&](const std::string& name, std::chrono::minutes age) {
        const fs::path path = dir / name;
        std::ofstream(path) << "x";
        // The time is set after the write, because writing would make the file new again.
        const auto when = std::chrono::file_clock::now() - age;
        fs::last_write_time(path, when);
        return path;
    };
    // With the default limit of 10 minutes, 30 minutes is clearly too old and 1 minute clearly
    // recent, so a slow test run does not change the outcome.
    const fs::path killed = touch(".quillex-export-AbC123", std::chrono::minutes(30));
    const fs::path running = touch(".quillex-export-Xyz789", std::chrono::minutes(1));
    // This name lacks the final dash of the prefix, and the next one lacks the leading dot. Both
    // are old enough to go, so the name alone keeps them.
    const fs::path other = touch(".quillex-exporter", std::chrono::minutes(30));
    const fs::path photo = touch("quillex-export-1.png", std::chrono::minutes(30));
    fs::create_directory(dir / ".quillex-export-folder");
    // The link carries the prefix but points to the photo. It must stay as a link, and its target
    // must stay too.
    fs::create_symlink(photo, dir / ".quillex-export-link");
    // The folder is made old as well, so that its type and not its age is what keeps it.
    fs::last_write_time(dir / ".quillex-export-folder",
                        std::chrono::file_clock::now() - std::chrono::minutes(30));

    EXPECT_EQ(remove_stale_exports(dir.path(), now), std::nullopt);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(running));  // may be a save still being written
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(photo));
    EXPECT_TRUE(fs::is_directory(dir / ".quillex-export-folder"));
    EXPECT_TRUE(fs::is_symlink(dir / ".quillex-export-link"));
    // A folder that is not there holds nothing to clean.
    EXPECT_EQ(remove_stale_exports(dir / "missing", now), std::nullopt);
}

TEST_F(CaptureSaveTest, AFailedPlacementLeavesNoTemporaryBehind) {
    // write_capture_file does not create its folder, so the test has to.
    fs::create_directories(out());
    const std::vector<std::uint8_t> bytes = png_of(2, 2);
    const file_names::FileNameRequest naming{"shot", "stem", "png", "region", 2, 2};
    // The data folder is a file, so the counter cannot be reserved.
    const fs::path not_a_folder = host.temp / "data-file";
    std::ofstream(not_a_folder) << "x";
    auto placed = write_capture_file(not_a_folder, out(), bytes, host.clock().local_now(), naming,
                                     std::nullopt);
    // The image is already staged when the naming fails. An empty folder shows that the staged
    // file is cleaned up on this path as well.
    ASSERT_FALSE(placed);
    EXPECT_TRUE(files_in(out()).empty());
}

// Whether `pid` holds a file of `folder` open, named or not.
bool holds_file_in(pid_t pid, const fs::path& folder) {
    std::error_code ec;
    // The links under /proc/<pid>/fd name the open files. On Linux an unnamed file still shows
    // there with its folder's path, which makes it visible although the folder lists nothing. If
    // the process is gone, the listing is empty and the answer is false.
    for (const auto& fd : fs::directory_iterator(fmt::format("/proc/{}/fd", pid), ec)) {
        std::error_code link_ec;
        const fs::path target = fs::read_symlink(fd.path(), link_ec);
        // The child may close a descriptor between the listing and the reading of its link; such
        // an entry is skipped. The added slash keeps a folder like "out2" from matching "out".
        if (!link_ec && target.string().starts_with(folder.string() + "/")) return true;
    }
    return false;
}

// A save killed while it waits for its name (another process holds the file
// counter) leaves nothing in the user's folder.
TEST_F(CaptureSaveTest, ASaveKilledBeforeItHasItsNameLeavesNothing) {
    const fs::path data = host.temp / "data";
    // Held until the end of the test, so the child has to stop where it needs the counter, after
    // the image has been written.
    auto counter = file_names::lock_file_counter(data);
    ASSERT_TRUE(counter) << counter.error().text();
    // Everything the child needs is prepared before the fork, so that the child does nothing but
    // the save.
    const std::vector<std::uint8_t> bytes = png_of(64, 64);
    const file_names::FileNameRequest naming{"shot", "stem", "png", "region", 64, 64};
    const auto local = host.clock().local_now();
    const fs::path folder = out();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs neither the rest of the tests nor the destructors
    // that would remove the shared temporary folder.
    if (child == 0) {
        (void)write_capture_file(data, folder, bytes, local, naming, std::nullopt);
        ::_exit(0);
    }
    // Written and waiting: the image shows in the folder or among its files.
    const bool waiting = platform::testing::wait_until(
        [&] { return !files_in(folder).empty() || holds_file_in(child, folder); },
        std::chrono::seconds(30));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Asserted after the child has been killed and waited for, so a failure here leaves no process
    // behind. Without this check, a child that never began to write would also pass.
    ASSERT_TRUE(waiting) << "the save never reached its placement";
    // An unnamed file disappears when its last descriptor is closed, which the kill brings about
    // without any cleanup code in the child.
    EXPECT_EQ(files_in(folder), std::vector<fs::path>{});
}

// A save folder that takes no file (here it is gone; without write
// permission or on a full disk the same) is named with the system's reason.
TEST_F(CaptureSaveTest, AFolderThatTakesNoFileIsNamedWithTheReason) {
    const std::vector<std::uint8_t> bytes = png_of(2, 2);
    const file_names::FileNameRequest naming{"shot", "stem", "png", "region", 2, 2};
    // Calls write_capture_file directly, because save_capture_file would create the missing folder
    // first.
    const fs::path gone = host.temp.path() / "gone";
    auto placed = write_capture_file(host.temp.path(), gone, bytes, host.clock().local_now(),
                                     naming, std::nullopt);
    ASSERT_FALSE(placed);
    // The whole message is compared, so both the folder and the system's text for ENOENT have to
    // be in it.
    EXPECT_EQ(placed.error(), i18n::cannot_save_in(i18n::interface_language(), gone.string(),
                                                   platform::IoError::from_errno(ENOENT).text()));
}

}  // namespace
}  // namespace quillex::capture
