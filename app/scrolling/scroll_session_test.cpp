/*
 * Tests the session's request rules, its status and progress JSON, the slot, the labels and the
 * stop reply. Most tests set SessionStatus fields directly on a local ScrollSession, with no
 * worker running, then read the channel and the wake permit with zero waits, so nothing depends on
 * timing. Two tests use threads: one races requests against each other, the other sends a reply
 * from a second thread.
 */
#include "app/scrolling/scroll_session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/scrolling/stitch_test_pages.hpp"
#include "shared/image/base64.hpp"

namespace quillex::scrolling {
namespace {

using namespace std::chrono_literals;

TEST(SessionLabel, IsFiftyCharactersOfPrefixAndHex) {
    std::string label = new_session_label();
    // The prefix has 18 characters and 16 bytes give 32 hex digits, which makes 50.
    ASSERT_EQ(label.size(), 50u);
    EXPECT_TRUE(label.starts_with("scrolling-capture-"));
    for (char c : label.substr(18)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    EXPECT_NE(label, new_session_label());
}

TEST(SessionState, OneSessionAtATime) {
    SessionState slot;
    ASSERT_TRUE(slot.claim());
    EXPECT_FALSE(slot.claim());  // a second start while the first is storing
    // A claim alone does not make the slot active; only a stored session does.
    EXPECT_FALSE(slot.active());
    auto session = std::make_shared<ScrollSession>();
    session->label = "scrolling-capture-0123";
    slot.store(session);
    EXPECT_TRUE(slot.active());
    EXPECT_FALSE(slot.claim());
    EXPECT_EQ(slot.for_window("scrolling-capture-0123"), session);
    EXPECT_EQ(slot.for_window("scrolling-capture-0124"), nullptr);
    slot.clear();
    EXPECT_FALSE(slot.active());
    // Succeeds only because clear drops the claim along with the session.
    EXPECT_TRUE(slot.claim());
}

// Each case sets up a status, sends one request and checks four effects: the answer, the pending
// value, the queued action and the wake permit.
TEST(SessionRequest, FollowsTheOneRequestAtATimeRules) {
    struct Case {
        std::string name;
        ScrollMode mode;
        std::uint32_t height, pages;
        std::uint8_t pending;
        bool receiver_gone;
        ScrollAction action;
        bool accepted;
        std::uint8_t pending_after;
    };
    const auto stop = ScrollAction::stop, cancel = ScrollAction::cancel,
               automatic = ScrollAction::automatic;
    const auto scroll = ScrollMode::Scroll, pages = ScrollMode::Pages;
    // In the pending columns 255 means none, 0 a stop and 1 a cancel. The page mode cases give the
    // other mode's counter a misleading value: 50 rows with no pages must still refuse a stop.
    std::vector<Case> cases = {
        {"stop after rows", scroll, 10, 1, 255, false, stop, true, 0},
        {"stop before rows", scroll, 0, 0, 255, false, stop, false, 255},
        {"stop in page mode before pages", pages, 50, 0, 255, false, stop, false, 255},
        {"stop in page mode after a page", pages, 0, 1, 255, false, stop, true, 0},
        {"cancel before anything", scroll, 0, 0, 255, false, cancel, true, 1},
        {"cancel while a stop is pending", scroll, 10, 1, 0, false, cancel, false, 0},
        {"second stop", scroll, 10, 1, 0, false, stop, false, 0},
        {"worker gone", scroll, 10, 1, 255, true, stop, false, 255},
        {"auto after rows", scroll, 10, 1, 255, false, automatic, true, 255},
        {"auto before rows", scroll, 0, 0, 255, false, automatic, false, 255},
        {"auto in page mode", pages, 10, 1, 255, false, automatic, false, 255},
        {"auto while pending", scroll, 10, 1, 1, false, automatic, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollSession s;
        s.status.mode = c.mode;
        s.status.height = c.height;
        s.status.pages = c.pages;
        s.status.pending = c.pending;
        if (c.receiver_gone) s.actions->drop_receiver();
        EXPECT_EQ(scrolling_session_request(s, c.action), c.accepted);
        EXPECT_EQ(s.status.pending, c.pending_after);
        // The zero wait only polls. A refused request must leave the queue empty, which reads as a
        // timeout because the senders were never closed.
        auto got = s.actions->receive_for(0ns);
        EXPECT_EQ(got.kind == ActionChannel::Received::action, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(got.action, c.action);
        }
        // A stop or cancel that was taken wakes the end task; auto does not.
        EXPECT_EQ(s.wake.wait_for(0ns), c.accepted && c.action != automatic);
    }
}

TEST(SessionRequest, OfTwoConcurrentStopsExactlyOneIsAccepted) {
    ScrollSession s;
    // Rows are needed, or the stops would be refused for having nothing captured and only the
    // cancels would compete.
    s.status.height = 5;
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // i by value: the loop's variable is gone before a late thread runs.
        threads.emplace_back([&, i] {
            // Odd threads send stop and even ones cancel. Both share the one pending mark, so a
            // single request of either kind wins.
            if (scrolling_session_request(s, i % 2 ? ScrollAction::stop : ScrollAction::cancel))
                ++accepted;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(accepted.load(), 1);
}

TEST(Progress, AnswersInOrderAndSendsThePreviewOnlyWhenNew) {
    ScrollSession s;
    s.status.limit = 100'000;
    // The whole text is compared, which fixes the key order as well as the values. Revision 0 is
    // not newer than 0, so the preview is null.
    EXPECT_EQ(scrolling_progress_json(s, 0),
              R"({"mode":"scroll","phase":"starting","height":0,"pages":0,"limit":100000,)"
              R"("revision":0,"preview":null,"auto":false,"autoSupported":true})");
    EXPECT_TRUE(s.wake.wait_for(0ns));  // every progress call wakes the end task

    s.status.preview = "data:image/png;base64,AAAA";
    s.status.revision = 3;
    s.status.phase = std::uint8_t(ScrollPhase::matched);
    s.status.height = 700;
    // The caller has seen revision 2 and the status is at 3, so the preview is sent; asking with 3
    // below gives null.
    EXPECT_NE(scrolling_progress_json(s, 2).find(R"("preview":"data:image/png;base64,AAAA")"),
              std::string::npos);
    EXPECT_NE(scrolling_progress_json(s, 3).find(R"("preview":null)"), std::string::npos);
    // A pending stop hides the stored matched phase from the control window.
    s.status.pending = 0;
    EXPECT_NE(scrolling_progress_json(s, 3).find(R"("phase":"finishing")"), std::string::npos);
    // The command line shows the stored phase.
    EXPECT_EQ(scrolling_status_json(&s).as_object().at("phase").as_string(), "matched");
    s.status.mode = ScrollMode::Pages;
    // Pending has to be cleared first, or finishing would cover the phase under test. The value
    // 200 lies past the last name and so reads as "starting".
    s.status.pending = 255;
    s.status.phase = 200;
    std::string pages = scrolling_progress_json(s, 3);
    EXPECT_NE(pages.find(R"("mode":"pages","phase":"starting")"), std::string::npos);
    EXPECT_NE(pages.find(R"("autoSupported":false})"), std::string::npos);
}

TEST(Status, InactiveAndActiveForms) {
    // The keys come out in alphabetical order here, not in the fixed order of the progress record.
    EXPECT_EQ(json::write_compact(scrolling_status_json(nullptr)),
              R"({"active":false,"autoSupported":true,"supported":true})");
    ScrollSession s;
    s.status.height = 12;
    s.status.pages = 1;
    s.status.limit = 2000;
    s.status.phase = std::uint8_t(ScrollPhase::autoScrolling);
    s.status.automatic = true;
    EXPECT_EQ(json::write_compact(scrolling_status_json(&s)),
              R"({"active":true,"auto":true,"autoSupported":true,"height":12,"limit":2000,)"
              R"("mode":"scroll","pages":1,"phase":"autoScrolling"})");
}

TEST(Preview, IsAPngDataUrl) {
    auto one = testing_pages::solid(1, 1, 200);
    auto url = preview_data_url(one);
    ASSERT_TRUE(url);
    ASSERT_TRUE(url->starts_with("data:image/png;base64,"));
    // The data URL prefix is 22 characters long; what follows must decode to a PNG with the same
    // pixels.
    auto bytes = image::base64_decode(url->substr(22));
    ASSERT_TRUE(bytes);
    auto decoded = image::decode_image(*bytes, image::Format::Png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels, one.pixels);
    // An image with no pixels cannot be encoded, so there is no URL.
    EXPECT_FALSE(preview_data_url(image::Image{}));
}

TEST(StopWaiter, DeliversOneReplyOrTellsTheSenderWentAway) {
    StopWaiter waiter;
    {
        auto sender = waiter.sender();
        // The sender moves into the thread's function, so the emptied local one does nothing when
        // its scope ends. The reply is stored before the real sender is destroyed, and wait must
        // prefer it over the sender being gone.
        std::thread t([s = std::move(sender)]() mutable { s.send(std::string("failed")); });
        t.join();
    }
    auto reply = waiter.wait();
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::get<std::string>(*reply), "failed");

    StopWaiter dropped;
    { auto sender = dropped.sender(); }
    // The sender was destroyed without sending, so wait returns empty instead of blocking forever.
    EXPECT_FALSE(dropped.wait());
}

}  // namespace
}  // namespace quillex::scrolling
