/*
 * Runs page_watch_worker on a second thread against a reader made of test pictures, and checks
 * which pages it keeps, how it ends and what it leaves on disk. A test sets the shown page, waits
 * until the session status gives the expected phase and page count, then sends an action and
 * inspects the returned outcome. The shown page and the notices are shared between the two threads
 * under one mutex, while the session status has a lock of its own. Ports that a test replaces are
 * set before start(), because the worker uses them from its own thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "app/document/document_manifest.hpp"
#include "app/scrolling/document_spool_link.hpp"
#include "app/scrolling/scroll_worker.hpp"
#include "app/scrolling/stitch_test_pages.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"

namespace quillex::scrolling {
namespace {

namespace fs = std::filesystem;
using platform::testing::wait_until;
using namespace std::chrono_literals;

constexpr std::uint32_t kWidth = 48;
constexpr std::uint32_t kHeight = 40;

// A reader whose pages the test turns; page k is a distinct picture, page
// -1 is black and page -2 another black page (1.8 % of it in a dark grey
// that tells it apart from the first).
struct PageWatchHarness {
    platform::testing::ScopedTempDir dir;
    // Eight pages stacked in one tall picture: page k is the 40 rows from row k * 40, so k runs
    // from 0 to 7.
    testing_pages::Page pages{kWidth, kHeight * 8};
    std::mutex mutex;
    int shown = 0;
    bool failing = false;
    // Atomic because the check_window port reads it on the worker's thread without taking the
    // mutex.
    std::atomic<int> window_state{0};  // TargetCheck
    std::vector<int> notices;
    std::shared_ptr<ScrollSession> session = std::make_shared<ScrollSession>();
    WorkerInputs inputs;
    WorkerPorts ports;
    std::future<ScrollOutcome> result;

    explicit PageWatchHarness(std::uint32_t max_pages = 100, bool has_window = false) {
        session->status.mode = ScrollMode::Pages;
        inputs.session = session;
        inputs.area = {5, 6, double(kWidth), double(kHeight), kWidth, kHeight};
        inputs.source = {"Manual", std::nullopt, "reader"};
        inputs.has_window = has_window;
        inputs.max_pages = max_pages;
        ports.grab = [this](std::int32_t, std::int32_t, std::int32_t w,
                            std::int32_t h) -> std::expected<image::Image, std::string> {
            std::lock_guard lock(mutex);
            if (failing) return std::unexpected(std::string("gone"));
            if (shown < 0) {
                image::Image black = testing_pages::solid(std::uint32_t(w), std::uint32_t(h), 0);
                // Changes the first 140 bytes, which is 35 of the 48 * 40 = 1920 pixels at four
                // bytes each.
                if (shown == -2) std::fill_n(black.pixels.begin(), 35 * 4, 16);
                return black;
            }
            return pages.frame(std::uint32_t(shown) * kHeight, kHeight);
        };
        ports.check_window = [this] { return TargetCheck(window_state.load()); };
        ports.notify = [this](int id) {
            std::lock_guard lock(mutex);
            notices.push_back(id);
        };
        ports.create_spool = document_spool_factory(
            [this]() -> std::expected<fs::path, std::string> { return dir.path(); });
    }
    // Closing the senders has to come before the wait, which has no timeout: a test that leaves
    // early through a failed ASSERT has sent no action to end the worker. The future is invalid
    // when start() was not called or end_with() has already taken the result, and waiting on it
    // then would be undefined.
    ~PageWatchHarness() {
        session->actions->close_senders();
        if (result.valid()) result.wait();
    }
    void start() {
        result =
            std::async(std::launch::async, [this] { return page_watch_worker(inputs, ports); });
    }
    void show(int page) {
        std::lock_guard lock(mutex);
        shown = page;
    }
    // Returns a copy made under the lock, so callers can compare fields without holding up the
    // worker.
    SessionStatus status() {
        std::lock_guard lock(session->status_mutex);
        return session->status;
    }
    bool reaches(ScrollPhase phase, std::uint32_t pages) {
        return wait_until(
            [&] {
                // Phase and count come from one snapshot; two separate reads could pair the phase
                // of one page with the count of another.
                const SessionStatus s = status();
                return s.phase == std::uint8_t(phase) && s.pages == pages;
            },
            30s);
    }
    // May be called once per run, since get() leaves the future invalid. A timeout is recorded
    // with EXPECT, because ASSERT cannot be used in a function that returns a value, and get()
    // then goes on waiting.
    ScrollOutcome end_with(ScrollAction action) {
        session->actions->send(action);
        EXPECT_EQ(result.wait_for(20s), std::future_status::ready);
        return result.get();
    }
    std::size_t folders() {
        return std::size_t(
            std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
    }
};

TEST(PageWatchWorker, CollectsEachNewPageOnceAndSkipsRepeats) {
    PageWatchHarness h;
    h.start();
    // Page 0 is already showing at the start, so the first capture needs no turn.
    ASSERT_TRUE(h.reaches(ScrollPhase::pageCaptured, 1));
    EXPECT_EQ(h.status().revision, 1u);
    EXPECT_TRUE(h.status().preview.has_value());
    h.show(1);
    ASSERT_TRUE(h.reaches(ScrollPhase::pageCaptured, 2));
    // Turning back gives a duplicate that is not counted; auto does nothing.
    h.session->actions->send(ScrollAction::automatic);
    h.show(0);
    ASSERT_TRUE(h.reaches(ScrollPhase::pageDuplicate, 2));
    h.show(2);
    ASSERT_TRUE(h.reaches(ScrollPhase::pageCaptured, 3));
    auto outcome = h.end_with(ScrollAction::stop);
    auto* doc = std::get_if<DocumentSummary>(&outcome);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pages, 3u);
    EXPECT_EQ(doc->title, std::optional<std::string>("Manual"));
    auto manifest = document::load_document_manifest(h.dir.path(), doc->id);
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(manifest->source, document::DocumentSource::pages);
    EXPECT_EQ(manifest->app, std::optional<std::string>("reader"));
    // The third page in the document is the picture of page 2.
    auto bytes = platform::read_file(h.dir.path() / doc->id / manifest->pages[2].file);
    ASSERT_TRUE(bytes);
    auto decoded = image::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
        image::Format::Png);
    ASSERT_TRUE(decoded);
    // Had the return to page 0 been stored, index 2 would hold that picture and not the rows from
    // 80 on.
    EXPECT_EQ(decoded->pixels, h.pages.frame(2 * kHeight, kHeight).pixels);
    for (const auto& p : manifest->pages) EXPECT_FALSE(p.continues);
}

TEST(PageWatchWorker, EndingsWithoutADocument) {
    struct Case {
        std::string name;
        int pages_first;
        ScrollAction action;
    };
    for (const Case& c : {Case{"cancel after pages", 3, ScrollAction::cancel},
                          Case{"stop before any page", 0, ScrollAction::stop}}) {
        SCOPED_TRACE(c.name);
        PageWatchHarness h;
        if (c.pages_first == 0) {
            // A screen that never settles: every frame another page.
            h.ports.grab = [&h](std::int32_t, std::int32_t, std::int32_t,
                                std::int32_t) -> std::expected<image::Image, std::string> {
                std::lock_guard lock(h.mutex);
                // Steps through 1, 2, 3, 4, 5, 0, so two grabs in a row never return the same
                // picture.
                h.shown = (h.shown + 1) % 6;
                return h.pages.frame(std::uint32_t(h.shown) * kHeight, kHeight);
            };
        }
        h.start();
        for (int k = 0; k < c.pages_first; ++k) {
            h.show(k);
            ASSERT_TRUE(h.reaches(ScrollPhase::pageCaptured, std::uint32_t(k + 1)));
        }
        if (c.pages_first == 0) {
            ASSERT_TRUE(wait_until([&] { return h.status().phase == 16; }, 30s));
        }
        EXPECT_TRUE(std::holds_alternative<NoOutcome>(h.end_with(c.action)));
        // The worker has finished by now, so the count is final: even the three pages taken before
        // the cancel leave no entry in the folder.
        EXPECT_EQ(h.folders(), 0u);
    }
}

TEST(PageWatchWorker, TerminalOutcomesKeepThePagesTaken) {
    struct Case {
        std::string name;
        std::uint32_t max_pages;
        int window_state;  // applied after the first page
        ScrollPhase phase;
        std::uint32_t pages;
        std::vector<int> notices;
    };
    for (const Case& c :
         {Case{"limit 0 behaves as 1", 0, 0, ScrollPhase::limit, 1, {}},
          Case{"window lost", 10, int(TargetCheck::Lost), ScrollPhase::sourceLost, 1, {}},
          Case{"window protected",
               10,
               int(TargetCheck::Protected),
               ScrollPhase::autoProtected,
               1,
               {171}}}) {
        SCOPED_TRACE(c.name);
        PageWatchHarness h(c.max_pages, true);
        h.start();
        // Waits for the count alone, because with a limit of 0 the phase may have moved on to
        // limit as soon as the first page is in.
        ASSERT_TRUE(wait_until([&] { return h.status().pages == 1; }, 30s));
        // Set before the page is turned. The other way round, the worker could take page 1 while
        // the window still checks as Ok, and the count would be 2.
        h.window_state = c.window_state;
        h.show(1);
        ASSERT_TRUE(h.reaches(c.phase, c.pages)) << int(h.status().phase);
        // A cancel would throw the pages away; the watching stays ended and
        // a later stop still returns them.
        auto outcome = h.end_with(ScrollAction::stop);
        auto* doc = std::get_if<DocumentSummary>(&outcome);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->pages, c.pages);
        std::lock_guard lock(h.mutex);
        EXPECT_EQ(h.notices, c.notices);
    }
}

TEST(PageWatchWorker, PinsStayAsideWhileThePagesAreWatched) {
    struct Case {
        std::string name;
        bool prepared;
        ScrollPhase phase;
        std::uint32_t pages;
    };
    for (const Case& c : {Case{"pins out of the way", true, ScrollPhase::pageCaptured, 1},
                          Case{"pins cannot step aside", false, ScrollPhase::sourceLost, 0}}) {
        SCOPED_TRACE(c.name);
        PageWatchHarness h;
        // Counts the handles now alive. The deleter keeps its own reference to the counter, so the
        // handle does not depend on this scope.
        auto held = std::make_shared<std::atomic<int>>(0);
        std::atomic<int> grabs_with_pins_showing{0};
        h.ports.prepare_pins = [held, &c]() -> std::expected<std::shared_ptr<void>, std::string> {
            if (!c.prepared) return std::unexpected(std::string("pins busy"));
            ++*held;
            // A shared_ptr built from nullptr with a deleter still runs that deleter when its last
            // owner goes, so the count drops exactly when the worker lets go of the handle.
            return std::shared_ptr<void>(nullptr, [held](void*) { --*held; });
        };
        // The wrapper captures this copy by value; calling h.ports.grab from inside it would call
        // the wrapper itself.
        auto grab = h.ports.grab;
        h.ports.grab = [&, grab](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t ht) {
            if (held->load() == 0) ++grabs_with_pins_showing;
            return grab(x, y, w, ht);
        };
        h.start();
        ASSERT_TRUE(h.reaches(c.phase, c.pages)) << int(h.status().phase);
        // In the second case held stays 0 throughout, so any grab would have been counted: zero
        // means that the worker gave up before its first grab.
        EXPECT_EQ(grabs_with_pins_showing.load(), 0);
        EXPECT_EQ(held->load(), c.prepared ? 1 : 0) << "held until the worker ends";
        (void)h.end_with(ScrollAction::stop);
        EXPECT_EQ(held->load(), 0) << "the pins come back";
    }
}

TEST(PageWatchWorker, TwoBlackPagesShowTheNoticeOnce) {
    PageWatchHarness h;
    // Set before the start so that the very first frame is black.
    h.show(-1);
    h.start();
    ASSERT_TRUE(h.reaches(ScrollPhase::pageBlackFrame, 1));
    h.show(-2);
    // The count rises to 2 because the grey pixels make this a different page; the same black
    // frame again would not show that black pages are counted separately.
    ASSERT_TRUE(h.reaches(ScrollPhase::pageBlackFrame, 2));
    h.show(0);
    ASSERT_TRUE(h.reaches(ScrollPhase::pageCaptured, 3));
    EXPECT_TRUE(std::holds_alternative<DocumentSummary>(h.end_with(ScrollAction::stop)));
    std::lock_guard lock(h.mutex);
    // Both black pages were kept, yet the list holds a single entry.
    EXPECT_EQ(h.notices, std::vector<int>{174});
}

}  // namespace
}  // namespace quillex::scrolling
