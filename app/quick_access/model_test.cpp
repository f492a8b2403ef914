/*
 * Checks the quick access rules that need no window: which buttons and words a card gets, when
 * cards expire or are evicted, where they are placed, and what a press on them hits. Most tests
 * are tables of cases run in one loop, with the case's name or input printed on failure. Time is
 * passed in as an argument, counted from one fixed instant, so nothing sleeps or reads a clock.
 * Sizes and positions are compared as exact pixels, so a change of margin, gap or rounding shows
 * up here. The staging test alone works with real files, in the test framework's temporary folder.
 */
#include "app/quick_access/model.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "shared/image_edit/test_images.hpp"

namespace quillex::quick_access {
namespace {

using namespace std::chrono_literals;
using settings::QuickAccessShow;

// The start is away from the clock's zero, so a deadline left at a default value would not be
// mistaken for one worked out from this instant.
const Instant t0 = Instant{} + 1000s;

// The defaults give an image without a history entry. Pass `image` as false for recordings and
// documents, because the flag is set by hand here and not worked out from the path.
QuickAccessItem saved_item(std::string path, bool image = true,
                           std::optional<std::string> history = std::nullopt) {
    return {SavedFile{std::move(path)}, std::move(history), image};
}

// Reduces buttons to their action codes in order, so a test can check the choice and sequence of
// buttons without depending on the language of the labels.
std::vector<std::uint32_t> codes(const std::vector<QuickAccessButton>& buttons) {
    std::vector<std::uint32_t> out;
    for (const auto& b : buttons) out.push_back(b.action);
    return out;
}

// The expected lists are in display order, and the order is part of the check. A staged image
// offers 2 and 3 where a saved one offers 7, and code 5 appears for images alone.
TEST(QuickAccessAvailability, ButtonsPerKindOfItem) {
    struct Case {
        const char* name;
        QuickAccessItem item;
        std::vector<std::uint32_t> buttons;
    };
    // Code 17 needs both an mp4 extension, in upper or lower case, and a history entry. The file
    // `/r/.mp4` does not get it although it has an entry: a name that starts with its only dot has
    // no extension in std::filesystem.
    const std::vector<Case> cases = {
        {"saved image", saved_item("/p/a.png", true, "h1"), {1, 4, 5, 6, 7, 8, 9}},
        {"staged image",
         {StagedFile{std::make_shared<StagedResult>("", "/t/b.png")}, std::nullopt, true},
         {1, 2, 3, 4, 5, 6, 8, 9}},
        {"pending recording",
         {PendingRecordingFile{"/r/c.mp4"}, std::nullopt, false},
         {1, 2, 3, 6, 8, 9}},
        {"saved mp4 with history", saved_item("/r/d.MP4", false, "h2"), {1, 6, 17, 7, 8, 9}},
        {"saved mp4 without history", saved_item("/r/d.mp4", false), {1, 6, 7, 8, 9}},
        {"dot-file named mp4", saved_item("/r/.mp4", false, "h3"), {1, 6, 7, 8, 9}},
        {"saved document", saved_item("/d/e.pdf", false, "h4"), {1, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codes(item_buttons(c.item, "en")), c.buttons) << c.name;
        // The code for an unavailable action must be refused for each kind of item, even though no
        // button list contains it.
        EXPECT_FALSE(quick_access_action_available(action::unavailable, c.item)) << c.name;
    }
}

// Looks at the first and last labels only; the button codes themselves are covered by the test
// above.
TEST(QuickAccessAvailability, LabelsFollowTheLanguage) {
    const auto en = item_buttons(saved_item("/p/a.png"), "en");
    const auto tr = item_buttons(saved_item("/p/a.png"), "tr");
    EXPECT_EQ(en.front().label, "Copy");
    EXPECT_EQ(tr.front().label, "Kopyala");
    EXPECT_EQ(en.back().label, "Close");
    // A background capture with a saved path can be shown in its folder, so it has two buttons.
    // Without a path the title changes to "Copied" and closing is all that is left.
    const auto [title, buttons] = background_card_texts({std::filesystem::path("/x.png")}, "en");
    EXPECT_EQ(title, "Saved");
    EXPECT_EQ(buttons, (std::vector<QuickAccessButton>{{"Show", 7}, {"Close", 9}}));
    EXPECT_EQ(background_card_texts({}, "en").first, "Copied");
    EXPECT_EQ(codes(background_card_texts({}, "en").second), std::vector<std::uint32_t>{9});
}

// The meaning of `detail` depends on the status. While uploading it is the percentage; once
// uploaded, exactly 1 means the link was copied, and 0 or 2 both give the plain title.
TEST(QuickAccessUploadTexts, TitleAndButtonsPerStatus) {
    struct Case {
        UploadStatus status;
        std::uint8_t detail;
        const char* title;
        std::vector<std::uint32_t> buttons;
    };
    // A running upload has just the one button, 14, and no close button 9. Each of the other
    // states can be closed.
    const std::vector<Case> cases = {
        {UploadStatus::uploading, 42, "Uploading… 42%", {14}},
        {UploadStatus::uploaded, 1, "Link copied", {16, 9}},
        {UploadStatus::uploaded, 0, "Uploaded", {16, 9}},
        {UploadStatus::uploaded, 2, "Uploaded", {16, 9}},
        {UploadStatus::failed, 0, "Upload failed", {15, 9}},
        {UploadStatus::cancelled, 0, "Upload cancelled", {15, 9}},
        {UploadStatus::needs_review, 0, "Review the upload destination", {9}},
    };
    for (const Case& c : cases) {
        const auto [title, buttons] = quick_access_upload_card_texts(c.status, c.detail, "en");
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(codes(buttons), c.buttons) << c.title;
    }
    // Turkish writes the percent sign before the number, so the whole phrase has to come from the
    // translation and not from a number with a sign added after it.
    EXPECT_EQ(quick_access_upload_card_texts(UploadStatus::uploading, 7, "tr").first,
              "Yükleniyor… %7");
}

// All steps go through one table under the same upload id, so each is judged against the status
// the step before left there. The order of the rows therefore matters.
TEST(QuickAccessUploadTexts, StatusTransitionsThatRepaint) {
    UploadStatusTable table;
    struct Step {
        UploadStatus status;
        std::uint8_t detail;
        bool changes;
    };
    // A new detail repaints the card only where the words depend on it: 10 to 55 percent does, and
    // uploaded 0 to 1 does, but failed 0 to 3 does not. The first row repaints because nothing was
    // stored before it.
    const std::vector<Step> steps = {
        {UploadStatus::uploading, 10, true},    {UploadStatus::uploading, 10, false},
        {UploadStatus::uploading, 55, true},    {UploadStatus::failed, 0, true},
        {UploadStatus::failed, 3, false},       {UploadStatus::uploading, 0, true},
        {UploadStatus::uploaded, 0, true},      {UploadStatus::uploaded, 1, true},
        {UploadStatus::uploaded, 1, false},     {UploadStatus::needs_review, 0, true},
        {UploadStatus::needs_review, 9, false},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto stored = table.set(7, steps[i].status, steps[i].detail);
        EXPECT_EQ(upload_status_changes_card(stored, steps[i].status), steps[i].changes)
            << "step " << i;
    }
    // The last step asked for no repaint, yet its detail 9 is stored. The table follows each
    // report, whether or not the card changes.
    EXPECT_EQ(table.get(7), (std::pair{UploadStatus::needs_review, std::uint8_t{9}}));
    table.erase(7);
    EXPECT_FALSE(table.get(7));
}

// Zero means the card stays until something closes it. The values 5, 10, 15, 30 and 60 are taken
// as they are, and others such as 7, 45 or 65535 fall back to 15 seconds.
TEST(QuickAccessTimeout, EffectiveValues) {
    const std::vector<std::pair<std::uint16_t, std::optional<Duration>>> cases = {
        {0, std::nullopt}, {5, 5s},  {10, 10s}, {15, 15s},    {30, 30s},
        {60, 60s},         {7, 15s}, {45, 15s}, {65535, 15s},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(effective_timeout(seconds), expected) << seconds;
}

// Gives each test a fresh registry, so ids start at 1 and can be written as plain numbers in the
// expectations.
struct RegistryFixture : ::testing::Test {
    QuickAccessRegistry registry;
    std::uint64_t add_item(Instant now = t0, std::optional<Duration> timeout = 15s) {
        auto added = registry.add(saved_item("/p/x.png"), 1, Corner::bottom_right, timeout, now);
        return added.id;
    }
};

// Removing card 2 does not free its number: the next card is 3. Work that finishes late and still
// carries id 2 then finds no card, instead of acting on a newer one. A second removal reports that
// there was nothing to remove.
TEST_F(RegistryFixture, IdsCountUpAndAreNeverReused) {
    EXPECT_EQ(add_item(), 1u);
    EXPECT_EQ(add_item(), 2u);
    registry.remove(2);
    EXPECT_EQ(add_item(), 3u);
    EXPECT_FALSE(registry.remove(2));
}

// Four cards are the normal limit. Adding a fifth pushes out the oldest one that is neither held
// nor has its menu open; in "held then menu" cards 1 and 2 are busy, so 3 goes.
TEST_F(RegistryFixture, EvictionSkipsHeldCardsAndOpenMenus) {
    struct Case {
        const char* name;
        std::vector<bool> held;  // per existing card, oldest first
        std::vector<bool> menu;
        std::optional<std::uint64_t> evicted;
    };
    const std::vector<Case> cases = {
        {"none busy", {false, false, false, false}, {false, false, false, false}, 1},
        {"oldest held", {true, false, false, false}, {false, false, false, false}, 2},
        {"oldest menu", {false, false, false, false}, {true, false, false, false}, 2},
        {"held then menu", {true, false, false, false}, {false, true, false, false}, 3},
        {"all held", {true, true, true, true}, {false, false, false, false}, std::nullopt},
        {"held or menu", {true, false, true, false}, {false, true, false, true}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case needs its own registry instead of the fixture's, because the expected ids 1 to
        // 5 count from an empty one.
        QuickAccessRegistry r;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto id = r.add(saved_item("/p/x.png"), 1, Corner::bottom_right, 15s, t0).id;
            r.find(id)->held = c.held[i];
            r.find(id)->menu_open = c.menu[i];
        }
        const auto added = r.add(saved_item("/p/y.png"), 1, Corner::top_left, 15s, t0);
        EXPECT_EQ(added.id, 5u) << c.name;
        EXPECT_EQ(added.evicted, c.evicted) << c.name;
        // When all four are busy nobody is evicted, and the stack grows to five cards instead of
        // closing one in use.
        EXPECT_EQ(r.cards().size(), c.evicted ? 4u : 5u) << c.name;
        // The fifth card was added with another corner, and the older cards must follow it, so
        // that the cards are not spread over two corners.
        for (const auto& [id, card] : r.cards()) EXPECT_EQ(card.corner, Corner::top_left);
    }
}

// The first three cards are due at t0 + 5 s and `later` at t0 + 8 s. Being held or having an open
// menu keeps a card past its deadline.
TEST_F(RegistryFixture, ExpiryLeavesBusyAndLaterCards) {
    const auto free_card = add_item(t0, 5s);
    const auto held_card = add_item(t0, 5s);
    const auto menu_card = add_item(t0, 5s);
    const auto later = add_item(t0 + 3s, 5s);
    registry.find(held_card)->held = true;
    registry.set_menu_open(menu_card, true, t0);
    EXPECT_TRUE(registry.take_expired(t0 + 4s).empty());
    // The deadline itself already counts as expired. Taking a card also removes it from the
    // registry, which is why the free card does not turn up again in the later calls.
    EXPECT_EQ(registry.take_expired(t0 + 5s), std::vector<std::uint64_t>{free_card});
    // A menu that stays open past the deadline restarts it on closing.
    registry.set_menu_open(menu_card, false, t0 + 20s);
    // Releasing restarts the full 5 seconds, just as closing the menu does: both cards are now due
    // at t0 + 25 s and not at once.
    registry.release(held_card, t0 + 20s);
    EXPECT_EQ(registry.take_expired(t0 + 24s), std::vector<std::uint64_t>{later});
    EXPECT_EQ(registry.take_expired(t0 + 25s), (std::vector<std::uint64_t>{held_card, menu_card}));
    EXPECT_TRUE(registry.take_expired(t0 + 10000s).empty());
    // A card without a timeout has no deadline, so no amount of waiting takes it.
    const auto never = add_item(t0, std::nullopt);
    EXPECT_TRUE(registry.take_expired(t0 + 100000s).empty());
    EXPECT_NE(registry.find(never), nullptr);
}

// Changed settings treat the kinds of card differently. A free item card goes at once, a held one
// stays until it is released, a background card follows its own switch, and an upload card only
// moves to the new corner.
TEST_F(RegistryFixture, SettingsChangeToNeverClosesFreeItemCards) {
    const auto item = add_item();
    const auto held = add_item();
    registry.find(held)->held = true;
    const auto background =
        registry.add(BackgroundCapture{}, 1, Corner::bottom_right, kBackgroundTimeout, t0).id;
    const auto upload = registry.add(UploadCard{9}, 1, Corner::bottom_right, std::nullopt, t0).id;
    OverlaySettings s{QuickAccessShow::never, Corner::top_right, 30, true};
    auto outcome = registry.apply_settings(s, t0 + 1s);
    EXPECT_EQ(outcome.removed, std::vector<std::uint64_t>{item});
    EXPECT_EQ(outcome.scheduled, std::vector<std::uint64_t>{background});
    // The held card gets the new timeout counted from the change: t0 + 1 s + 30 s. It is still not
    // listed in `scheduled`, since its release starts the wait anew.
    EXPECT_EQ(registry.find(held)->deadline, t0 + 31s);
    // The background card's wait is not restarted either; that would have given t0 + 6 s.
    EXPECT_EQ(registry.find(background)->deadline, t0 + 5s);  // keeps its own 5 s
    EXPECT_EQ(registry.find(upload)->corner, Corner::top_right);
    s.confirm_background = false;
    s.timeout = 0;
    outcome = registry.apply_settings(s, t0 + 2s);
    EXPECT_EQ(outcome.removed, std::vector<std::uint64_t>{background});
    // A timeout of 0 clears the deadline of a card that already had one.
    EXPECT_FALSE(registry.find(held)->deadline);
    // A held card can be unwanted and still be open. The caller that releases it has to ask this
    // question and close it then. A card that no longer exists counts as not unwanted, so there is
    // nothing to close.
    EXPECT_TRUE(card_unwanted(registry.find(held), s));
    EXPECT_FALSE(card_unwanted(registry.find(upload), s));
    EXPECT_FALSE(card_unwanted(nullptr, s));
}

// The doubled slash in the second path makes no difference, because paths are compared part by
// part. Card 4 has the same path but is a saved file, so it does not count as pending.
TEST_F(RegistryFixture, PendingCardsMatchByPath) {
    registry.add(QuickAccessItem{PendingRecordingFile{"/r/a.mp4"}, {}, false}, 1,
                 Corner::bottom_right, 15s, t0);
    registry.add(QuickAccessItem{PendingRecordingFile{"/r//a.mp4"}, {}, false}, 1,
                 Corner::bottom_right, 15s, t0);
    registry.add(QuickAccessItem{PendingRecordingFile{"/r/b.mp4"}, {}, false}, 1,
                 Corner::bottom_right, 15s, t0);
    registry.add(saved_item("/r/a.mp4"), 1, Corner::bottom_right, 15s, t0);
    EXPECT_EQ(registry.pending_cards("/r/a.mp4"), (std::vector<std::uint64_t>{1, 2}));
}

// One stack of cards on one monitor. Ids follow the order of `kinds` from 1, so the first expected
// placement carries the highest id.
struct LayoutCase {
    const char* name;
    MonitorMetrics monitor;
    Corner corner;
    std::vector<int> kinds;               // oldest first: 0 item, 4 upload
    std::vector<CardPlacement> expected;  // newest first
};

TEST(QuickAccessLayout, PlacesCardsInTheCorner) {
    // The monitor's numbers are left, top, right and bottom edges, then id and scale. At scale 1
    // an item is 224 by 132 with a margin of 12 and a gap of 8: x is 1920 - 12 - 224 = 1684, y is
    // 1040 - 12 - 132 = 896, and the next card up is at 896 - 8 - 132 = 756.
    const MonitorMetrics hd{0, 0, 1920, 1040, 1, 1.0};
    // On a short work area items shrink until four of them would fit: (400 - 2 * 12 - 3 * 8) / 4 =
    // 88. The upload card keeps its 44, so with five cards the last one ends at 440, below the
    // area's edge. The narrow case limits the width the same way, 200 - 100 - 24 = 76, and its
    // height is (500 - 48) / 4 = 113.
    const std::vector<LayoutCase> cases = {
        {"one item", hd, Corner::bottom_right, {0}, {{1, 1684, 896, 224, 132}}},
        {"two items",
         hd,
         Corner::bottom_right,
         {0, 0},
         {{2, 1684, 896, 224, 132}, {1, 1684, 756, 224, 132}}},
        {"upload above item",
         hd,
         Corner::bottom_right,
         {0, 4},
         {{2, 1684, 984, 224, 44}, {1, 1684, 844, 224, 132}}},
        {"top left", hd, Corner::top_left, {0, 0}, {{2, 12, 12, 224, 132}, {1, 12, 152, 224, 132}}},
        {"scale 1.5",
         {0, 0, 2560, 1400, 1, 1.5},
         Corner::top_left,
         {0, 0},
         {{2, 18, 18, 336, 198}, {1, 18, 228, 336, 198}}},
        {"short work area",
         {0, 0, 800, 400, 1, 1.0},
         Corner::top_left,
         {0, 0, 0, 0, 4},
         {{5, 12, 12, 224, 44},
          {4, 12, 64, 224, 88},
          {3, 12, 160, 224, 88},
          {2, 12, 256, 224, 88},
          {1, 12, 352, 224, 88}}},
        {"narrow", {100, 0, 200, 500, 1, 1.0}, Corner::top_right, {0}, {{1, 112, 12, 76, 113}}},
    };
    for (const LayoutCase& c : cases) {
        QuickAccessRegistry r;
        for (int kind : c.kinds) {
            QuickAccessCardContent content = kind == 4 ? QuickAccessCardContent(UploadCard{1})
                                                       : QuickAccessCardContent(saved_item("/a"));
            // Held cards are never evicted, so more than four can stack.
            r.find(r.add(std::move(content), 1, c.corner, std::nullopt, t0).id)->held = true;
        }
        auto result = quick_access_layout_cards(r, [&](MonitorId) { return c.monitor; });
        EXPECT_EQ(result.placed, c.expected) << c.name;
        EXPECT_TRUE(result.gone.empty()) << c.name;
    }
}

// Cards 4 and 1 share monitor 1 and are stacked as if card 2, which lies between them in age, did
// not exist. On monitor 2 the scale of 1.5 applies: 3840 - 18 - 336 = 3486.
TEST(QuickAccessLayout, MonitorsStackApartAndVanishedOnesDropCards) {
    QuickAccessRegistry r;
    r.add(saved_item("/a"), 1, Corner::bottom_right, std::nullopt, t0);
    r.add(saved_item("/b"), 2, Corner::bottom_right, std::nullopt, t0);
    r.add(saved_item("/c"), 3, Corner::bottom_right, std::nullopt, t0);
    r.add(saved_item("/d"), 1, Corner::bottom_right, std::nullopt, t0);
    auto result = quick_access_layout_cards(r, [](MonitorId m) -> std::optional<MonitorMetrics> {
        if (m == 1) return MonitorMetrics{0, 0, 1920, 1040, 1, 1.0};
        if (m == 2) return MonitorMetrics{1920, 0, 3840, 1080, 2, 1.5};
        return std::nullopt;
    });
    // The layout merely reports the card whose monitor has no metrics. Removing it from the
    // registry is left to the caller.
    EXPECT_EQ(result.gone, std::vector<std::uint64_t>{3});
    EXPECT_EQ(result.placed,
              (std::vector<CardPlacement>{
                  {4, 1684, 896, 224, 132}, {2, 3486, 864, 336, 198}, {1, 1684, 756, 224, 132}}));
}

// Icons run from the right edge to the left, 24 pixels each after a margin of 6, so the first
// starts at 224 - 6 - 24 = 194.
TEST(QuickAccessGeometry, HoverIconsAndNoticeButtons) {
    const auto unsaved = item_buttons(
        {StagedFile{std::make_shared<StagedResult>("", "/t/b.png")}, std::nullopt, true}, "en");
    std::vector<std::pair<std::uint32_t, int>> lefts;
    for (const auto& [code, rect] : hover_icons(unsaved, 224, 1.0)) {
        lefts.push_back({code, rect.left});
        EXPECT_EQ(rect.top, 6);
        EXPECT_EQ(rect.bottom, 30);
    }
    // Code 0 belongs to no button; it is the icon that opens the menu. Codes 3, 6 and 8 are among
    // the item's buttons but have no icon.
    EXPECT_EQ(lefts, (std::vector<std::pair<std::uint32_t, int>>{
                         {9, 194}, {0, 170}, {5, 146}, {4, 122}, {2, 98}, {1, 74}}));
    const auto saved_doc = item_buttons(saved_item("/d/e.pdf", false), "en");
    EXPECT_EQ(hover_icons(saved_doc, 224, 1.0).back(),
              (std::pair<std::uint32_t, PixelRect>{1, {146, 6, 170, 30}}));
    EXPECT_EQ(hover_icons(saved_doc, 336, 1.5).front().second, (PixelRect{291, 9, 327, 45}));

    const auto uploaded = quick_access_upload_card_texts(UploadStatus::uploaded, 0, "en").second;
    // Each entry pairs an index into the button list with its rectangle, starting at the right
    // edge. The close button takes 195 to 219, the other button the 80 pixels before it, and the
    // status text whatever remains from 12 on.
    auto notice = notice_geometry(uploaded, 224, 44, 1.0);
    ASSERT_EQ(notice.buttons.size(), 2u);
    EXPECT_EQ(notice.buttons[0], (std::pair<std::size_t, PixelRect>{1, {195, 0, 219, 44}}));
    EXPECT_EQ(notice.buttons[1], (std::pair<std::size_t, PixelRect>{0, {115, 0, 195, 44}}));
    EXPECT_EQ(notice.status, (PixelRect{12, 0, 115, 44}));
    const auto uploading = quick_access_upload_card_texts(UploadStatus::uploading, 0, "en").second;
    // With no close button the single wide button moves to the right edge: 219 - 80 = 139. Without
    // buttons the text may run to 214.
    EXPECT_EQ(notice_geometry(uploading, 224, 44, 1.0).status, (PixelRect{12, 0, 139, 44}));
    EXPECT_EQ(notice_geometry({}, 224, 44, 1.0).status, (PixelRect{12, 0, 214, 44}));

    const auto g = thumbnail_geometry(224, 132, 1.0);
    EXPECT_EQ(g.thumbnail, (PixelRect{7, 7, 217, 109}));
    EXPECT_EQ(g.caption, (PixelRect{7, 109, 217, 132}));
    // The caption is 23 pixels high at scale 1, and 23 * 1.5 = 34.5 is rounded up to 35.
    EXPECT_EQ(thumbnail_geometry(336, 198, 1.5).caption.top, 198 - 35);
}

// Rectangles include their left and top edges but not their right and bottom ones. So y 44 misses
// a notice 44 high, and y 30 lies just under icons that end at 30.
TEST(QuickAccessGeometry, PressesHitButtonsIconsOrArmADrag) {
    using K = PressResult::Kind;
    const auto uploaded = quick_access_upload_card_texts(UploadStatus::uploaded, 0, "en").second;
    const auto image = item_buttons(saved_item("/p/a.png"), "en");
    struct Case {
        const char* name;
        bool notice;
        bool hovered;
        int x, y;
        PressResult expected;
    };
    // Where nothing is hit the two sorts of card differ: a notice ignores the press, while a
    // thumbnail card arms a drag. Icons count only while the card is hovered, since they are not
    // drawn otherwise.
    const std::vector<Case> cases = {
        {"close button", true, false, 200, 20, {K::action, 9}},
        {"left of close", true, false, 192, 20, {K::action, 16}},
        {"status text", true, false, 50, 20, {}},
        {"right edge margin", true, false, 220, 20, {}},
        {"below notice", true, false, 200, 44, {}},
        {"hover close icon", false, true, 200, 10, {K::action, 9}},
        {"hover more icon", false, true, 180, 10, {K::menu, 0}},
        {"hover pin icon", false, true, 150, 29, {K::action, 5}},
        {"under icons", false, true, 150, 30, {K::arm_drag, 0}},
        {"icons need hover", false, false, 200, 10, {K::arm_drag, 0}},
        {"left of icons", false, true, 60, 10, {K::arm_drag, 0}},
    };
    for (const Case& c : cases) {
        const auto& buttons = c.notice ? uploaded : image;
        EXPECT_EQ(press_at(buttons, c.notice, c.hovered, 224, c.notice ? 44 : 132, 1.0, c.x, c.y),
                  c.expected)
            << c.name;
    }
    EXPECT_EQ(drag_threshold(1.0), 5);
    // 5 * 1.5 = 7.5 is rounded up to 8.
    EXPECT_EQ(drag_threshold(1.5), 8);
}

// Only the dimensions matter to the size functions, so the picture's content is left to the shared
// helper.
image::Image blank(std::uint32_t w, std::uint32_t h) { return image_edit::testing::canvas(w, h); }

// Both sizes keep the picture's proportions within 448 by 264. Fitting only ever shrinks, so 300
// by 100 stays as it is; filling also enlarges, to 448 by 149.
TEST(QuickAccessThumbnails, FitIntoTheBox) {
    struct Case {
        std::uint32_t w, h, fit_w, fit_h, fill_w, fill_h;
    };
    // A very flat picture keeps at least one row: 10 * 448 / 10000 would round to 0 but gives 1.
    // An empty picture stays 0 by 0 and must not lead to a division by zero.
    const std::vector<Case> cases = {
        {4000, 3000, 352, 264, 352, 264}, {300, 100, 300, 100, 448, 149}, {0, 0, 0, 0, 0, 0},
        {448, 264, 448, 264, 448, 264},   {10000, 10, 448, 1, 448, 1},
    };
    for (const Case& c : cases) {
        const auto fit = thumbnail_fit_size(blank(c.w, c.h));
        EXPECT_EQ(fit.width, c.fit_w) << c.w << "x" << c.h;
        EXPECT_EQ(fit.height, c.fit_h) << c.w << "x" << c.h;
        const auto fill = thumbnail_fill_box(blank(c.w, c.h));
        EXPECT_EQ(fill.width, c.fill_w) << c.w << "x" << c.h;
        EXPECT_EQ(fill.height, c.fill_h) << c.w << "x" << c.h;
    }
}

// The folder is shared by reference count. Dropping the first pointer leaves the card's file as
// the last holder, so the picture is still there.
TEST(QuickAccessStaging, FolderGoesWithItsLastHolder) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "result-qa1234";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "a.png") << "x";
    auto staged = std::make_shared<StagedResult>(folder, folder / "a.png");
    QuickAccessFile held = StagedFile{staged};
    staged.reset();
    EXPECT_TRUE(std::filesystem::exists(folder / "a.png"));
    EXPECT_EQ(file_path(held), folder / "a.png");
    // Assigning another kind of file destroys the staged one, and with it the last reference. The
    // whole folder goes, not just the picture in it.
    held = SavedFile{"/elsewhere"};
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace quillex::quick_access
