/*
 * Tests the guide store on real folders below a temporary directory. The fixture collects
 * diagnostics in a list, so a test can check what was reported as well as what lies on disk. The
 * writer loop runs on the test's own thread over a queue that is filled and closed beforehand,
 * which makes its result repeatable. The sweep tests lay out folders by hand, run one sweep and
 * compare the names that are left.
 */
#include "app/steps/guide_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "app/steps/guide_file.hpp"
#include "app/steps/guide_test_fixture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "shared/image/image.hpp"

namespace quillex::steps {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedTempDir;
using testing::make_guide;

// The sink below captures nothing, so its lines live at file scope. The mutex covers a diagnostic
// that comes from another thread.
std::mutex lines_mutex;
std::vector<std::string> lines;

class StepStoreTest : public ::testing::Test {
  protected:
    // May run more than once in a test: the table of failed clicks calls it for each case to start
    // with an empty log.
    void SetUp() override {
        {
            std::lock_guard l(lines_mutex);
            lines.clear();
        }
        platform::set_diagnostic_sink([](std::string_view line) {
            std::lock_guard l(lines_mutex);
            lines.emplace_back(line);
        });
    }
    // Takes the sink out again, so diagnostics after this test do not land in its list.
    void TearDown() override { platform::set_diagnostic_sink(nullptr); }

    // Returns a copy, so the caller can compare it without holding the mutex.
    std::vector<std::string> logged() {
        std::lock_guard l(lines_mutex);
        return lines;
    }

    // A guide folder holding `guide` as its index.
    fs::path guide_folder(const StepGuide& guide) {
        // Creates `root` too if it is not there yet, and accepts a folder that exists.
        const fs::path folder = root / guide.id;
        fs::create_directories(folder);
        EXPECT_TRUE(write_step_guide(folder, guide));
        return folder;
    }

    // Runs the writer over `shots` until it has drained them.
    void run_writer(const fs::path& folder, std::vector<StepShot> shots) {
        StepChannel channel;  // unbounded: every shot is queued before the writer runs
        for (auto& s : shots) channel.send(std::move(s));
        // Closed before the loop starts: it runs on this same thread and would otherwise wait for
        // a shot that nobody can send.
        channel.close();
        step_writer_loop(folder, channel, counters, [this] { ++notified; });
    }

    // Has to stand before `root`, which is built from it; members are initialised in the order
    // they are declared.
    ScopedTempDir dir;
    fs::path root = dir / "step-guides";
    StepCounters counters;
    int notified = 0;
};

// A 3 x 2 picture of 24 bytes with the values 0, 7, 14 and so on up to 161. No two bytes are
// equal, so swapped channels or rows would show when the decoded picture is compared, and the
// alpha values are not all 255.
StepShot shot(std::int32_t x, std::int32_t y, double scale = 1.0) {
    StepShot s;
    s.width = 3;
    s.height = 2;
    s.pixels.assign(3 * 2 * 4, 0);
    for (std::size_t i = 0; i < s.pixels.size(); ++i)
        s.pixels[i] = static_cast<std::uint8_t>(i * 7);
    s.captured_at = "2026-01-02T03:04:05.678Z";
    s.x = x;
    s.y = y;
    s.scale = scale;
    s.button = ClickButton::secondary;
    s.delay_ms = 12;
    return s;
}

// Sorted because directory_iterator promises no order.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::ranges::sort(out);
    return out;
}

// Lists the chunk types of a PNG. After the 8-byte signature each chunk has 4 bytes of length, 4
// of type, the data and a 4-byte checksum, hence the stride of 12 + length. IHDR holds 13 bytes,
// so the chunk after it starts at 8 + 25 = 33.
std::vector<std::string> png_chunks(const std::string& bytes) {
    std::vector<std::string> out;
    for (std::size_t pos = 8; pos + 8 <= bytes.size();) {
        // The cast keeps bytes above 127 from turning negative where char is signed. The length is
        // big-endian: 0, 0, 0, 13 reads as 13.
        const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[pos + i]); };
        const std::size_t length = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
        out.push_back(bytes.substr(pos + 4, 4));
        pos += 12 + length;
    }
    return out;
}

TEST_F(StepStoreTest, WriterStoresEachClickAsAStep) {
    auto id = create_step_guide(root);
    ASSERT_TRUE(id) << id.error();
    const fs::path folder = root / *id;
    run_writer(folder, {shot(1, 1), shot(2, 0)});
    EXPECT_EQ(counters.saved, 2u);
    EXPECT_EQ(counters.skipped, 0u);
    EXPECT_EQ(notified, 2);

    auto guide = read_step_guide(folder);
    ASSERT_TRUE(guide) << guide.error();
    // Revision 1 from the creation and one more for each of the two steps.
    EXPECT_EQ(guide->revision, 3u);
    ASSERT_EQ(guide->steps.size(), 2u);
    for (const GuideStep& step : guide->steps) {
        EXPECT_EQ(step.id[12], '4');
        EXPECT_EQ(step.image, step.id + "-1.png");
        EXPECT_EQ(step.button, ClickButton::secondary);
        EXPECT_EQ(step.delay_ms, 12u);
        // Fatal on purpose, since both values are dereferenced below.
        ASSERT_TRUE(step.click && step.marker);
        const json::Value& point = step.marker->find("points")->as_array().at(0);
        EXPECT_EQ(*point.find("x"), json::Value(step.click->x));
        EXPECT_EQ(*point.find("y"), json::Value(step.click->y));
        const std::string png = dir.read((fs::path("step-guides") / *id / step.image).string());
        // Exactly these three chunks: a text or time chunk in the stored picture would fail the
        // test.
        EXPECT_EQ(png_chunks(png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        auto decoded = image::decode_image(
            std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()),
            image::Format::Png);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, 3u);
        // The pixels do not depend on the click's position, so shot(0, 0) stands for both
        // pictures.
        EXPECT_EQ(decoded->pixels, shot(0, 0).pixels);
    }
    // The second shot sent must be the second step, so the order of the clicks is kept.
    EXPECT_EQ(guide->steps[1].click, (StepClick{2, 0}));
    EXPECT_EQ(names_in(folder).size(), 3u);  // guide.json and two pictures
}

// Each case must count one skip, log its own reason and leave the folder's listing as it was
// before the click.
TEST_F(StepStoreTest, FailedClicksLeaveNoPicture) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*prepare)(StepGuide&, const fs::path& folder);
        StepShot shot;
        const char* reason;
    };
    const Case cases[] = {
        {"full",
         [](StepGuide& g, const fs::path&) {
             // Holds as long as max_steps is not above 300. The ids are the numbers 0 to 299 in 16
             // hex digits, so no two steps share one.
             g.steps.clear();
             for (int i = 0; i < 300; ++i)
                 g.steps.push_back(testing::make_step(fmt::format("{:016x}", i)));
         },
         shot(1, 1), "The guide is full."},
        {"index deleted", [](StepGuide&, const fs::path& f) { fs::remove(f / "guide.json"); },
         shot(1, 1), "No such file or directory (os error 2)"},
        {"scale not finite", [](StepGuide&, const fs::path&) {},
         shot(1, 1, std::numeric_limits<double>::infinity()), "Invalid guide: step scale."},
        {"finished session", [](StepGuide& g, const fs::path&) { g.state = GuideState::ready; },
         shot(1, 1), "The guide is no longer capturing."},
    };
    for (const Case& c : cases) {
        SetUp();
        StepGuide g = make_guide(0, GuideState::capturing);
        // Called twice. This first call changes `g` before it is written as the index; the second,
        // once the folder exists, lets a case change files on disk. Here "index deleted" finds no
        // file yet, which fs::remove accepts.
        c.prepare(g, root / g.id);
        const fs::path folder = guide_folder(g);
        c.prepare(g, folder);
        // Taken after the second prepare. For "index deleted" the list is empty, so the writer may
        // leave neither a picture nor a new index.
        const auto before = names_in(folder);
        // The fixture's counters last for the whole test, so each case starts its count again.
        counters.skipped = 0;
        run_writer(folder, {c.shot});
        EXPECT_EQ(counters.skipped, 1u) << c.name;
        EXPECT_EQ(names_in(folder), before) << c.name;
        EXPECT_EQ(logged(), std::vector<std::string>{fmt::format(
                                "Step capture skipped a click: {}\n", c.reason)})
            << c.name;
        // All cases use the same guide id and with it the same folder.
        fs::remove_all(folder);
    }
    // A buffer of the wrong length never becomes a file either.
    const fs::path folder = guide_folder(make_guide(0, GuideState::capturing));
    // 23 bytes where 24 are needed. The good shot queued behind it must still be stored, which
    // shows that a failure does not end the loop.
    StepShot bad = shot(0, 0);
    bad.pixels.pop_back();
    run_writer(folder, {bad, shot(0, 0)});
    // The count covers the whole test, so it also shows that none of the cases above saved a step.
    EXPECT_EQ(counters.saved, 1u);
    EXPECT_EQ(names_in(folder).size(), 2u);
}

TEST_F(StepStoreTest, FullChannelRefusesWithoutWaiting) {
    StepChannel channel(step_channel_capacity);
    // Fills the queue to its capacity of 3, so the fourth shot is the first to be refused.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(channel.try_send(shot(i, 0)), StepChannel::TrySend::sent);
    EXPECT_EQ(channel.try_send(shot(9, 0)), StepChannel::TrySend::full);
    channel.close();
    // The three shots are still queued, so "closed" takes precedence over "full".
    EXPECT_EQ(channel.try_send(shot(9, 0)), StepChannel::TrySend::closed);
}

TEST_F(StepStoreTest, RenderedImagesAndStepFiles) {
    // 1.png is left out, and the gap at index 1 is reported as step 2.
    dir.write("export-a/0.png", "x");
    dir.write("export-a/2.png", "x");
    auto missing = check_rendered_step_images(dir / "export-a", 0, 3);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Step 2 was not rendered.");
    // The link leads to a real picture and still must not count as rendered.
    fs::create_symlink(dir / "export-a/0.png", dir / "export-a/1.png");
    EXPECT_EQ(check_rendered_step_images(dir / "export-a", 0, 3).error(),
              "Step 2 was not rendered.");
    fs::remove(dir / "export-a/1.png");
    dir.write("export-a/1.png", "x");
    auto all = check_rendered_step_images(dir / "export-a", 0, 3);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->back(), dir / "export-a/2.png");

    GuideStep step = testing::make_step("000000000000a000");
    step.annotations = "000000000000a000-4.json";
    dir.write(step.image, "p");
    remove_step_files(dir.path(), step);  // the annotation file is already gone
    EXPECT_FALSE(fs::exists(dir / step.image));
    EXPECT_TRUE(logged().empty());
}

// One folder for each outcome: capturing with a step is finished and tidied, capturing without
// steps is deleted, no index is deleted, an unreadable index is kept whole, and a name that is no
// guide id is passed over.
TEST_F(StepStoreTest, StartupSweep) {
    StepGuide open = make_guide(1, GuideState::capturing);
    const fs::path open_folder = guide_folder(open);
    dir.write("step-guides/" + open.id + "/" + open.steps[0].image, "p");
    // This file, the unnamed picture and the export folder must go; notes.txt matches none of the
    // sweep's patterns and must stay.
    dir.write("step-guides/" + open.id + "/pending-abc123", "half");
    dir.write("step-guides/" + open.id + "/ffffffffffffffff-1.png", "orphan");
    dir.write("step-guides/" + open.id + "/export-x1/0.png", "r");
    dir.write("step-guides/" + open.id + "/notes.txt", "mine");

    StepGuide empty = make_guide(0, GuideState::capturing);
    empty.id = "11111111111111111111111111111111";
    const fs::path empty_folder = guide_folder(empty);
    dir.write("step-guides/22222222222222222222222222222222/a.png", "no index");
    dir.write("step-guides/33333333333333333333333333333333/guide.json", "{broken");
    // Kept in spite of its prefix, because the sweep gives up on a folder whose index it cannot
    // read before it removes files.
    dir.write("step-guides/33333333333333333333333333333333/pending-zzzzzz", "kept");
    dir.write("step-guides/not-a-guide/x", "kept");

    step_guides_startup_sweep(root);
    auto finished = read_step_guide(open_folder);
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(finished->state, GuideState::ready);
    EXPECT_EQ(finished->revision, open.revision + 1);
    EXPECT_EQ(names_in(open_folder),
              (std::vector<std::string>{open.steps[0].image, "guide.json", "notes.txt"}));
    EXPECT_FALSE(fs::exists(empty_folder));
    EXPECT_FALSE(fs::exists(root / "22222222222222222222222222222222"));
    EXPECT_TRUE(fs::exists(root / "33333333333333333333333333333333/pending-zzzzzz"));
    EXPECT_TRUE(fs::exists(root / "not-a-guide/x"));
    // The broken index is not reported either; the sweep passes over it in silence.
    EXPECT_TRUE(logged().empty());
}

// Links in a guide folder, and names that are no text, are not the store's
// files: the sweep leaves them, whatever their names say.
TEST_F(StepStoreTest, StartupSweepLeavesLinksAndNamesThatAreNoText) {
    // A ready guide, since the sweep tidies finished guides as well and not just those it finishes
    // itself.
    StepGuide guide = make_guide(1, GuideState::ready);
    const fs::path folder = guide_folder(guide);
    dir.write("step-guides/" + guide.id + "/" + guide.steps[0].image, "p");
    // An ordinary pending file as a check: its absence afterwards proves that the sweep did work
    // on this folder.
    dir.write("step-guides/" + guide.id + "/pending-real", "half");
    dir.write("outside/kept.txt", "theirs");
    fs::create_directories(root.parent_path() / "outside/export-theirs");
    struct Link {
        std::string name;
        fs::path target;
    };
    const Link links[] = {
        {"pending-link", root.parent_path() / "outside/kept.txt"},
        {"eeeeeeeeeeeeeeee-1.png", root.parent_path() / "outside/kept.txt"},
        {"export-link", root.parent_path() / "outside/export-theirs"},
    };
    for (const Link& link : links) fs::create_symlink(link.target, folder / link.name);
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8.
    const std::string no_text = "pending-\xff\xfe";
    dir.write("step-guides/" + guide.id + "/" + no_text, "odd");

    step_guides_startup_sweep(root);
    std::vector<std::string> expected{guide.steps[0].image, "guide.json", no_text};
    for (const Link& link : links) expected.push_back(link.name);
    std::ranges::sort(expected);
    EXPECT_EQ(names_in(folder), expected);
    // The targets are looked at too, since a removal that followed a link would empty them and
    // could leave the link in place.
    EXPECT_TRUE(fs::exists(root.parent_path() / "outside/kept.txt"));
    EXPECT_TRUE(fs::is_directory(root.parent_path() / "outside/export-theirs"));
    EXPECT_TRUE(logged().empty());
}

TEST_F(StepStoreTest, StartupSweepLeavesAFolderItCannotLookInto) {
    // Permission bits do not hold root back, so the case cannot be set up as that user.
    if (::geteuid() == 0) GTEST_SKIP() << "root looks into every folder";
    StepGuide guide = make_guide(1, GuideState::capturing);
    const fs::path folder = guide_folder(guide);
    // Without search right guide.json cannot even be looked up, and that must not be taken for a
    // missing index.
    ASSERT_EQ(::chmod(folder.c_str(), 0), 0);
    step_guides_startup_sweep(root);
    // Given back before the index is read, and so that the temporary directory can be deleted.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    auto kept = read_step_guide(folder);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->state, GuideState::capturing);
}

TEST_F(StepStoreTest, CreateAndFinish) {
    auto id = create_step_guide(root);
    ASSERT_TRUE(id);
    EXPECT_TRUE(is_lower_hex(*id, 32));
    auto fresh = read_step_guide(root / *id);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->state, GuideState::capturing);
    EXPECT_EQ(fresh->revision, 1u);
    EXPECT_EQ(fresh->created_at, fresh->updated_at);
    // No step taken: the guide goes away with its folder.
    ASSERT_TRUE(finish_step_guide(root / *id));
    EXPECT_FALSE(fs::exists(root / *id));
}

}  // namespace
}  // namespace quillex::steps
