/*
 * Checks the press rule on its own with a table of button events, then the life of a registration
 * against a fake source whose sink the test calls directly, so neither a thread nor a display is
 * involved.
 */
#include "app/input_tracks/pointer_input.hpp"

#include <gtest/gtest.h>

namespace quillex::input_tracks {
namespace {

TEST(PressFilter, OnlyTheFirstPressAfterARelease) {
    struct Step {
        std::uint8_t button;
        bool pressed;
        bool own;
        bool delivered;
    };
    const Step steps[] = {
        {0, true, false, true},    // a press
        {0, true, false, false},   // again without a release
        {1, true, false, true},    // another button is its own
        {0, false, false, false},  // releases are never delivered
        {0, true, true, false},    // over our window: not delivered ...
        {0, true, false, false},   // ... but the button counts as down
        {0, false, false, false}, {0, true, false, true},
    };
    // One filter runs through the whole table, so each expectation depends on the steps before it.
    PressFilter filter;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        ButtonEvent e;
        e.button = s.button;
        e.pressed = s.pressed;
        e.over_own_window = s.own;
        EXPECT_EQ(filter.take(e), s.delivered) << "step " << i;
    }
}

// Keeps the sink where the test can call it, and refuses the watch when fail is set.
class FakeSource : public InputSource {
  public:
    std::optional<std::pair<std::int32_t, std::int32_t>> pointer_position() override {
        return std::nullopt;
    }
    std::expected<std::shared_ptr<void>, std::string> watch_buttons(
        std::function<void(const ButtonEvent&)> sink) override {
        if (fail) return std::unexpected(std::string("no XInput2"));
        this->sink = std::move(sink);
        // The handle owns nothing. Its deleter clears the sink, which shows the test that the
        // watch was dropped, and uses a raw pointer, so the source must outlive the handle.
        return std::shared_ptr<void>(this, [](FakeSource* s) { s->sink = nullptr; });
    }
    std::expected<std::shared_ptr<void>, std::string> watch_keys() override {
        return std::unexpected(std::string("unused"));
    }
    std::vector<std::uint32_t> held_keys() override { return {}; }

    bool fail = false;
    std::function<void(const ButtonEvent&)> sink;
};

TEST(PointerInput, OneRegistrationAtATime) {
    auto source = std::make_shared<FakeSource>();
    PointerInput input(source);
    std::vector<PointerPress> got;
    auto first = input.acquire([&](const PointerPress& p) { got.push_back(p); });
    ASSERT_TRUE(first);
    // The refusal comes before the source is asked, so the first sink stays in place.
    auto second = input.acquire([](const PointerPress&) {});
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().busy);
    EXPECT_EQ(second.error().text, pointer_input_busy_message);

    ButtonEvent e;
    e.button = 1;
    e.pressed = true;
    e.x = 7;
    e.y = 9;
    source->sink(e);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].button, 1);
    EXPECT_EQ(got[0].x, 7);

    // Dropping it ends the delivery and frees the registration.
    first->reset();
    EXPECT_FALSE(source->sink);
    // The result is a temporary, so this registration is released again at once.
    EXPECT_TRUE(input.acquire([](const PointerPress&) {}));

    auto failing = std::make_shared<FakeSource>();
    failing->fail = true;
    // A refused watch passes on the source's own text with busy false.
    auto refused = PointerInput(failing).acquire([](const PointerPress&) {});
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().busy);
    EXPECT_EQ(refused.error().text, "no XInput2");
}

}  // namespace
}  // namespace quillex::input_tracks
