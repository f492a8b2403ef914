// The recording guide: its folder and guide.md, the order and numbering of
// the stills, and that a failed export leaves nothing behind.
#include "app/timeline/guide.hpp"

#include <gmock/gmock.h>

#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/scoped_umask.hpp"
#include "platform/testing/size_limited_child.hpp"

namespace quillex::timeline {
namespace {

namespace fs = std::filesystem;
namespace rt = recording_timeline;
using platform::testing::ScopedTempDir;

// 360'000'000 ms is 100 hours: the hour field grows to three digits instead of wrapping.
TEST(Guide, TimeLabels) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "00:00:00.000"},         {500, "00:00:00.500"},          {65'432, "00:01:05.432"},
        {3'725'004, "01:02:05.004"}, {360'000'000, "100:00:00.000"},
    };
    for (const auto& [millis, label] : cases) EXPECT_EQ(guide_time_label(millis), label);
}

// A temporary tree, with out as the destination and stills for the private stills, plus simple
// callbacks. One lambda captures this, so a fixture must stay where it was constructed.
struct GuideFixture {
    ScopedTempDir dir;
    fs::path out = dir / "out";
    GuideInput input;

    GuideFixture() {
        fs::create_directories(out);
        fs::create_directories(dir / "stills");
        input.destination = out;
        input.location = "/videos/My clip.mp4";
        input.texts = {"Recording guide", "Recording file", "Linked still"};
        // A relative location gets no URL; the failure test uses this to stop an export before its
        // folder exists.
        input.file_url = [](const fs::path& p) -> std::optional<std::string> {
            if (!p.is_absolute()) return std::nullopt;
            return "file://" + p.string();
        };
        input.private_still_path =
            [this](const std::string& name) -> std::expected<fs::path, std::string> {
            // A slash is refused with a text of its own, so a test can tell this error from the
            // exporter's codes.
            if (name.find('/') != std::string::npos)
                return std::unexpected(std::string("Invalid linked still name"));
            return dir / "stills" / name;
        };
    }
    // The names come in no fixed order; the tests only ask whether there are any.
    std::vector<std::string> made() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename());
        return names;
    }
};

TEST(Guide, StillsInTimeOrderWithTheirCopies) {
    GuideFixture f;
    f.dir.write("stills/a.png", "A");
    f.dir.write("shot.JPG", "B");
    f.dir.write("stills/c.webp", "C");
    // The point at 2000 is stored first but comes last in the guide, and the two at 500 keep their
    // stored order. The marker has no still, so it gets neither a heading nor a number.
    f.input.points = {
        {"late", 2000, {}, rt::Private{"a.png"}},
        {"marker", 100, {}, {}},
        {"first", 500, {}, rt::Saved{(f.dir / "shot.JPG").string(), {}}},
        {"second", 500, {}, rt::Private{"c.webp"}},
    };
    auto folder = write_recording_guide(f.input);
    ASSERT_TRUE(folder) << folder.error().message();
    EXPECT_EQ(folder->parent_path(), f.out);
    const std::string name = folder->filename().string();
    EXPECT_TRUE(name.starts_with("My clip-guide-")) << name;
    EXPECT_EQ(name.size(), std::string("My clip-guide-").size() + 6);
    EXPECT_EQ(f.dir.read("out/" + name + "/guide.md"),
              "# Recording guide\n\n[Recording file](<file:///videos/My clip.mp4>)\n\n"
              "## 00:00:00.500\n\n![Linked still](still-001.jpg)\n\n\n"
              "## 00:00:00.500\n\n![Linked still](still-002.webp)\n\n\n"
              "## 00:00:02.000\n\n![Linked still](still-003.png)\n\n\n");
    // The contents tie each number to its source: B is the saved still, its JPG extension
    // lower-cased, and C and A are the private ones.
    EXPECT_EQ(f.dir.read("out/" + name + "/still-001.jpg"), "B");
    EXPECT_EQ(f.dir.read("out/" + name + "/still-002.webp"), "C");
    EXPECT_EQ(f.dir.read("out/" + name + "/still-003.png"), "A");
    EXPECT_TRUE(fs::exists(f.dir / "stills/a.png")) << "the sources stay";

    // Same input and same destination: only the random suffix keeps the two folders apart.
    auto again = write_recording_guide(f.input);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *folder) << "each export makes its own folder";
}

// Every file of the guide is the user's: its mode follows their umask,
// whatever the source's mode was.
TEST(Guide, EveryFileFollowsTheUmask) {
    using platform::testing::file_mode;
    for (const mode_t mask : {mode_t(002), mode_t(077)}) {
        SCOPED_TRACE(mask);
        GuideFixture f;
        // Declared after the fixture, so the fixture's own folders are made under the old umask
        // and this object is destroyed first.
        const platform::testing::ScopedUmask umask(mask);
        const fs::path still = f.dir.write("stills/a.png", "A");
        // 0644 matches neither expected file mode, 0664 for mask 002 and 0600 for 077, so a copy
        // that kept the source's mode would fail the test.
        ASSERT_EQ(::chmod(still.c_str(), 0644), 0);
        f.input.points = {{"p", 1, {}, rt::Private{"a.png"}}};
        auto folder = write_recording_guide(f.input);
        ASSERT_TRUE(folder) << folder.error().message();
        EXPECT_EQ(file_mode(folder->c_str()), 0777u & ~mask);
        EXPECT_EQ(file_mode((*folder / "still-001.png").c_str()), 0666u & ~mask);
        EXPECT_EQ(file_mode((*folder / "guide.md").c_str()), 0666u & ~mask);
    }
}

TEST(Guide, FailuresLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::string location;
        rt::Still still;
        const char* error;
        const char* reason;
    };
    // The reason is filled only when the system refused the file. The extension is judged from the
    // name before anything is opened, so /nowhere/shot fails without a reason.
    const Case cases[] = {
        {"unsupported extension", "/v/r.mp4", rt::Private{"shot.gif"},
         "recording_still_unavailable", ""},
        {"missing still file", "/v/r.mp4", rt::Private{"gone.png"}, "recording_still_unavailable",
         "No such file or directory (os error 2)"},
        {"no extension", "/v/r.mp4", rt::Saved{"/nowhere/shot", {}}, "recording_still_unavailable",
         ""},
        {"private name refused", "/v/r.mp4", rt::Private{"../x.png"}, "Invalid linked still name",
         ""},
        {"relative location", "r.mp4", rt::Private{"a.png"}, "recording_timeline_unavailable", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuideFixture f;
        f.dir.write("stills/a.png", "A");
        f.dir.write("stills/shot.gif", "G");
        f.input.location = c.location;
        // The good still sorts first and is copied before the bad one fails, so in every case but
        // the relative location there is a part-filled folder to remove.
        f.input.points = {{"ok", 1, {}, rt::Private{"a.png"}}, {"bad", 2, {}, c.still}};
        auto folder = write_recording_guide(f.input);
        ASSERT_FALSE(folder);
        EXPECT_EQ(folder.error().error, c.error);
        EXPECT_EQ(folder.error().reason, c.reason);
        EXPECT_TRUE(f.made().empty()) << "no half-made folder";
    }
}

// A still that does not fit (a full disk; here a file-size limit) keeps the
// window's code and says the system's reason, and takes the folder away.
TEST(Guide, AStillThatDoesNotFitSaysWhy) {
    GuideFixture f;
    // 64 KiB against a limit of 10'000 bytes. The source is written here, outside the limited
    // child, so the limit meets only the export.
    f.dir.write("stills/a.png", std::string(64 * 1024, 'A'));
    f.input.points = {{"big", 1, {}, rt::Private{"a.png"}}};
    const std::string said = platform::testing::in_size_limited_child(10'000, [&] {
        auto folder = write_recording_guide(f.input);
        if (folder) return std::string("written");
        return folder.error().message() + (f.made().empty() ? "" : " (folder left)");
    });
    // The copy's own error: "File too large" where it reads it from the
    // system, as every copy should.
    EXPECT_TRUE(said.starts_with("recording_still_unavailable: ") && said.ends_with(")") &&
                said.find("(os error ") != std::string::npos)
        << said;
}

TEST(Guide, StemFallsBackToTheProductName) {
    // The stem of the first is three dots, which is not accepted as a file name, and the second
    // has no file name at all. Without points the export still succeeds, and guide.md holds just
    // its heading and the link.
    for (const char* location : {"/v/....", "/v/"}) {
        GuideFixture f;
        f.input.location = location;
        auto folder = write_recording_guide(f.input);
        ASSERT_TRUE(folder) << location << ": " << folder.error().message();
        EXPECT_TRUE(folder->filename().string().starts_with("Quillex-guide-")) << *folder;
    }
}

}  // namespace
}  // namespace quillex::timeline
