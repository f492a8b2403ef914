/*
 * Builds share pages from real files in a scratch folder and checks the folder left behind, the
 * list of files reported and the error answered. The fixture writes a recording and two stills,
 * and source() wraps them in a ShareSource whose callbacks reach back into the fixture, so a test
 * can make the poster fail or see which video it was taken from. Passing out_ to build_share_page
 * asks for an export, which copies the recording into a new folder there; passing nullopt asks for
 * an upload build, which holds the recording open instead. A page removes its folder when dropped
 * unless keep() was called, so the failure tests count what remains in out_.
 */
#include "app/uploads/share_page_build.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>

#include "platform/testing/fifo_deadline.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/scoped_umask.hpp"
#include "platform/testing/size_limited_child.hpp"

namespace quillex::uploads {
namespace {

namespace fs = std::filesystem;
using recording_timeline::Point;
using recording_timeline::Private;
using recording_timeline::Saved;

class SharePageBuildTest : public ::testing::Test {
  protected:
    // The default member initialisers run before this body, so the paths are already set. Each
    // temporary stream closes at the end of its statement, so the bytes are on disk before a test
    // reads them.
    SharePageBuildTest() {
        std::ofstream(recording_) << "mp4 bytes";
        std::ofstream(png_) << "png";
        std::ofstream(jpg_) << "jpg";
        fs::create_directory(out_);
    }

    // The callbacks capture this, so a source must not outlive its fixture. They read the
    // fixture's state when called, not when the source is made.
    ShareSource source(std::vector<Point> points = {}) {
        ShareSource s;
        s.location = recording_;
        s.created_at = "2025-03-04T10:11:12Z";
        // Without points the timeline stays unset, which is different from a timeline with no
        // points in it. The tests of pages without chapters rely on this.
        if (!points.empty()) s.timeline = recording_timeline::Timeline{1, "s", std::move(points)};
        s.language = "en-US";
        s.texts = {"Linked still", "Chapters", "Playback speed", "Download video"};
        // A name with a slash is refused, so "../x.png" never becomes a path. Other names are
        // joined to the scratch folder without a check that the file exists.
        s.private_still = [this](std::string_view name) -> std::expected<fs::path, std::string> {
            if (name.find('/') != std::string_view::npos)
                return std::unexpected(std::string("Invalid linked still name"));
            return folder_.path() / std::string(name);
        };
        s.thumbnail = [this](const fs::path& video) -> std::expected<std::string, std::string> {
            // Recorded before the failure check, so a poster that fails is still listed as asked
            // for.
            posters_from.push_back(video);
            if (poster_fails) return std::unexpected(std::string("FFmpeg is unavailable."));
            return std::string("\xFF\xD8 poster");
        };
        return s;
    }

    // The page folders left in `out_`.
    std::size_t folders_in_out() const {
        // Counts the direct entries of any kind. The tests put nothing in out_ themselves, so the
        // count is that of the folders the builds left.
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(out_), fs::directory_iterator()));
    }

    // Joins name and type with a space, so one vector comparison checks the names, the content
    // types and their order together.
    static std::vector<std::string> names(const SharePage& page) {
        std::vector<std::string> out;
        for (const auto& f : page.files()) out.push_back(f.name + " " + f.content_type);
        return out;
    }

    // Must stay the first member: the paths below are initialised from it in declaration order,
    // and it is destroyed after them.
    platform::testing::ScopedTempDir folder_;
    fs::path recording_ = folder_.path() / "Demo & \"Co\" <1>'s.mp4";
    fs::path png_ = folder_.path() / "a.png";
    fs::path jpg_ = folder_.path() / "B.JPG";
    fs::path out_ = folder_.path() / "out";
    std::vector<fs::path> posters_from;
    bool poster_fails = false;
};

// Numbers go to points that have a still, in time order. Sorted, the points are 5000 (a.png), 7000
// (none) and 9000 (B.JPG), so a.png becomes still-001 and B.JPG becomes still-002; the point at
// 7000 uses up no number. The copied name also has its extension in lower case.
TEST_F(SharePageBuildTest, ExportCopiesTheVideoAndNumbersStillsInTimeOrder) {
    // Stored out of order; the point at 7 s has no still.
    std::vector<Point> points = {
        {"c", 9000, std::string("Late"), Saved{jpg_.string(), std::nullopt}},
        {"a", 5000, std::nullopt, Private{"a.png"}},
        {"b", 7000, std::string("No still"), std::nullopt},
    };
    auto page = build_share_page(source(points), out_);
    ASSERT_TRUE(page) << page.error().message();
    // Keeps the folder from being removed with the page; it then goes with the scratch folder.
    page->keep();
    EXPECT_EQ(names(*page),
              (std::vector<std::string>{
                  "video.mp4 video/mp4", "poster.jpg image/jpeg", "stills/still-001.png image/png",
                  "stills/still-002.jpg image/jpeg", "index.html text/html; charset=utf-8"}));
    // The export has its own copy of the video in the folder, so it holds no descriptor, which
    // reads as -1.
    EXPECT_EQ(page->video_fd(), -1);
    const fs::path folder = page->folder();
    EXPECT_EQ(folder.parent_path(), out_);
    const std::string name = folder.filename().string();
    // The prefix is the sanitised name; six random letters or digits follow.
    const std::string prefix = "Demo & Co 1's-share-";
    EXPECT_TRUE(name.starts_with(prefix)) << name;
    ASSERT_EQ(name.size(), prefix.size() + 6) << name;
    // isalnum is undefined for negative values other than EOF, hence the cast from a char that may
    // be signed.
    for (char c : name.substr(prefix.size()))
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    // An export takes its poster from the copy inside the page folder, and asks for it just once.
    EXPECT_EQ(posters_from, (std::vector<fs::path>{folder / "video.mp4"}));
    EXPECT_TRUE(fs::exists(folder / "stills/still-002.jpg"));

    std::ifstream in(folder / "index.html");
    const std::string html((std::istreambuf_iterator<char>(in)), {});
    // The title keeps the characters that the folder name drops and escapes them instead, so the
    // reader sees the recording's full name.
    EXPECT_NE(html.find("<title>Demo &amp; &quot;Co&quot; &lt;1&gt;&#39;s</title>"),
              std::string::npos);
    const std::size_t five = html.find("data-ms=\"5000\"");
    const std::size_t seven = html.find("data-ms=\"7000\"");
    const std::size_t nine = html.find("data-ms=\"9000\"");
    EXPECT_TRUE(five < seven && seven < nine) << html;
    EXPECT_NE(html.find("<h2>Chapters</h2>"), std::string::npos);
}

// A bundle meant for sharing: the folder and every file in it get the mode
// the user's umask gives, whatever the sources' modes are.
TEST_F(SharePageBuildTest, EveryFileOfAnExportFollowsTheUmask) {
    using platform::testing::file_mode;
    ASSERT_EQ(::chmod(recording_.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(png_.c_str(), 0644), 0);
    // The sources have modes 0600 and 0644, so a copy that carried its source's mode over would
    // show under one of the masks. Mask 002 gives folders 0775 and files 0664; mask 077 gives 0700
    // and 0600.
    for (const mode_t mask : {mode_t(002), mode_t(077)}) {
        SCOPED_TRACE(mask);
        // Declared before the page, so the page and its folder go first at the end of each round
        // and the mask lasts for the whole build.
        const platform::testing::ScopedUmask umask(mask);
        auto page = build_share_page(source({{"a", 5000, std::nullopt, Private{"a.png"}}}), out_);
        ASSERT_TRUE(page) << page.error().message();
        const fs::path folder = page->folder();
        EXPECT_EQ(file_mode(folder.c_str()), 0777u & ~mask);
        EXPECT_EQ(file_mode((folder / "stills").c_str()), 0777u & ~mask);
        for (const auto& file : page->files())
            EXPECT_EQ(file_mode((folder / file.name).c_str()), 0666u & ~mask) << file.name;
    }
}

TEST_F(SharePageBuildTest, WithoutATimelineThePageHasNoChapters) {
    // Declared outside the inner scope so that the path can still be checked after the page is
    // destroyed.
    fs::path folder;
    {
        auto page = build_share_page(source(), out_);
        ASSERT_TRUE(page) << page.error().message();
        EXPECT_EQ(names(*page),
                  (std::vector<std::string>{"video.mp4 video/mp4", "poster.jpg image/jpeg",
                                            "index.html text/html; charset=utf-8"}));
        std::ifstream in(page->folder() / "index.html");
        const std::string html((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(html.find("<section>"), std::string::npos);
        folder = page->folder();
    }
    // Not kept: dropping the page removed its folder.
    EXPECT_FALSE(fs::exists(folder));
}

// With no output folder the page is built under the system's temporary directory. The video is
// still the first file listed although the folder holds no such file; its bytes come from
// video_fd().
TEST_F(SharePageBuildTest, UploadBuildHoldsTheRecordingOpenInstead) {
    auto page = build_share_page(source(), std::nullopt);
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_TRUE(page->folder().filename().string().starts_with("quillex-share-"));
    EXPECT_EQ(page->folder().parent_path(), fs::temp_directory_path());
    EXPECT_FALSE(fs::exists(page->folder() / "video.mp4"));
    EXPECT_EQ(page->files().front().name, "video.mp4");
    // There is no copy to read from, so the poster is taken from the recording itself.
    EXPECT_EQ(posters_from, (std::vector<fs::path>{recording_}));
    ASSERT_GE(page->video_fd(), 0);
    char head[3] = {};
    // pread takes its own offset and leaves the descriptor's position alone, so this reads the
    // start of the recording wherever the build left off.
    ASSERT_EQ(::pread(page->video_fd(), head, 3, 0), 3);
    EXPECT_EQ(std::string(head, 3), "mp4");
}

// The recording and its stills are read without waiting: a FIFO in the
// place of either is refused at once, for an upload and for an export.
TEST_F(SharePageBuildTest, AFifoInTheRecordingsOrAStillsPlaceIsRefusedAtOnce) {
    // The .png ending matters: an unsupported type is refused with the same code, so another
    // ending could hide whether the FIFO itself was refused.
    const fs::path fifo = folder_.path() / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        bool recording;
        std::optional<fs::path> output;
        std::string error;
    };
    const Case cases[] = {
        {"recording, upload", true, std::nullopt, "uploader:fileRead"},
        {"recording, export", true, out_, "review_export_failed"},
        {"still, export", false, out_, "recording_still_unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShareSource s = source({{"a", 1, std::nullopt, Saved{fifo.string(), std::nullopt}}});
        // Replaces the recording and drops the timeline, so the FIFO is met only as the recording.
        // In the still case the recording is a good file and only the still is a FIFO.
        if (c.recording) {
            s.location = fifo;
            s.timeline.reset();
        }
        // Two results are nested here: the outer one says whether the call came back without
        // waiting on the FIFO, the inner one is the build's own. The outer must hold a value and
        // the inner an error.
        auto page = platform::testing::call_refusing_fifo(
            fifo, [&] { return build_share_page(s, c.output); });
        ASSERT_TRUE(page) << "the build waits on the FIFO";
        ASSERT_FALSE(*page);
        EXPECT_EQ(page->error().error, c.error);
    }
    // Covers the export cases only, since an upload build makes its folder in the temporary
    // directory and not in out_.
    EXPECT_EQ(folders_in_out(), 0u);
}

TEST_F(SharePageBuildTest, AFailedStepLeavesNoFolderBehind) {
    const fs::path gif = folder_.path() / "c.gif";
    std::ofstream(gif) << "gif";
    struct Case {
        const char* what;
        std::vector<Point> points;
        bool poster_fails;
        std::string error;
    };
    // The messages show how an error is put together. A type that is not accepted gives the code
    // alone, a system failure gives the code, a colon and the reason, and the text of a refused
    // private name is passed on as it is. The gif exists on disk, so its type is what gets it
    // refused.
    const Case cases[] = {
        {"gif still",
         {{"a", 1, std::nullopt, Saved{gif.string(), std::nullopt}}},
         false,
         "recording_still_unavailable"},
        {"missing still",
         {{"a", 1, std::nullopt, Saved{(folder_.path() / "gone.png").string(), std::nullopt}}},
         false,
         "recording_still_unavailable: No such file or directory (os error 2)"},
        {"refused private name",
         {{"a", 1, std::nullopt, Private{"../x.png"}}},
         false,
         "Invalid linked still name"},
        {"no poster", {}, true, "review_export_failed: FFmpeg is unavailable."},
    };
    for (const Case& c : cases) {
        // Set before the build, because the thumbnail callback reads the flag when it is called.
        poster_fails = c.poster_fails;
        auto page = build_share_page(source(c.points), out_);
        ASSERT_FALSE(page) << c.what;
        EXPECT_EQ(page.error().message(), c.error) << c.what;
        EXPECT_EQ(folders_in_out(), 0u) << c.what;
    }
    // Cleared so that the missing recording is the only thing left that can fail.
    poster_fails = false;
    ShareSource gone = source();
    gone.location = folder_.path() / "gone.mp4";
    // The same missing recording gives the same reason under two codes: uploader:fileRead for an
    // upload build and review_export_failed for an export.
    auto upload = build_share_page(gone, std::nullopt);
    ASSERT_FALSE(upload);
    EXPECT_EQ(upload.error(),
              (text::ReasonedError{"uploader:fileRead", "No such file or directory (os error 2)"}));
    auto exported = build_share_page(gone, out_);
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), (text::ReasonedError{"review_export_failed",
                                                     "No such file or directory (os error 2)"}));
    EXPECT_EQ(folders_in_out(), 0u);
}

// A file of the page that does not fit (a full disk; here a file-size
// limit) keeps the window's code, says the system's reason and leaves no
// folder.
TEST_F(SharePageBuildTest, APageThatDoesNotFitSaysWhy) {
    struct Case {
        const char* what;
        std::size_t video_bytes;
        std::vector<Point> points;
        std::string code;
    };
    const Case cases[] = {
        {"the video", 64 * 1024, {}, "review_export_failed"},
        {"a still",
         1024,
         {{"a", 1, std::nullopt, Private{"a.png"}}},
         "recording_still_unavailable"},
    };
    // Larger than the 10,000 byte limit. The first case has no points, so this still is not copied
    // there and the 64 KiB video fails; in the second the 1024 byte video fits and this still
    // fails.
    std::ofstream(png_, std::ios::trunc) << std::string(64 * 1024, 'p');
    for (const Case& c : cases) {
        std::ofstream(recording_, std::ios::trunc) << std::string(c.video_bytes, 'v');
        // The sources are written before this call, so the limit meets only what the build writes.
        // The result comes back as text, and "built" would mean that the page fitted after all.
        const std::string said = platform::testing::in_size_limited_child(10'000, [&] {
            auto page = build_share_page(source(c.points), out_);
            if (page) return std::string("built");
            return page.error().message() + (folders_in_out() == 0 ? "" : " (folder left)");
        });
        // The copy's own error: "File too large" where it reads it from the
        // system, as every copy should.
        EXPECT_TRUE(said.starts_with(c.code + ": ") && said.ends_with(")") &&
                    said.find("(os error ") != std::string::npos)
            << c.what << ": " << said;
        EXPECT_EQ(folders_in_out(), 0u) << c.what;
    }
}

TEST(SharePageName, TakesTheStemOrQuillex) {
    // Only the last extension is dropped, so "Demo.final.mp4" gives "Demo.final". A name that is
    // just ".mp4" counts as a stem with no extension. An empty name, or one that is not valid
    // UTF-8, falls back to "Quillex".
    const std::pair<const char*, const char*> cases[] = {
        {"/r/Demo.final.mp4", "Demo.final"},
        {"/r/.mp4", ".mp4"},
        {"/r/", "Quillex"},
        {"/r/\xFF\xFE.mp4", "Quillex"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(share_page_name(path), name) << path;
}

}  // namespace
}  // namespace quillex::uploads
