/*
 * Checks which texts name a channel, what a channel sends, and the exact error for an argument
 * that is not one. The fixture swaps the app's channel sink for a recorder that notes each message
 * as "label#id:text" and accepts those for the window "main" alone. A test can therefore compare
 * what was sent with what the sender was told.
 */
#include "app/shell/progress_channel.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "app/shell/shell_test_fixture.hpp"

namespace quillex::shell {
namespace {

using testing::object;

TEST(ChannelText, OnlyThePrefixAndDecimalDigitsNameAChannel) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> id;
    };
    const Case cases[] = {
        {"__CHANNEL__:7", 7},
        {"__CHANNEL__:0", 0},
        {"__CHANNEL__:18446744073709551615", 18446744073709551615ull},
        {"__CHANNEL__:18446744073709551616", std::nullopt},  // past 64 bits
        {"__CHANNEL__:", std::nullopt},
        {"__CHANNEL__:+7", std::nullopt},
        {"__CHANNEL__:-7", std::nullopt},
        {"__CHANNEL__:7x", std::nullopt},
        {"__CHANNEL__: 7", std::nullopt},
        {"__channel__:7", std::nullopt},
        {"7", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_channel_text(c.text), c.id) << c.text;
}

class ProgressChannelTest : public testing::ShellTest {
  protected:
    ProgressChannelTest() {
        app_->set_channel_sink(
            [this](std::string_view label, std::uint64_t id, std::string_view message) {
                // Sending is allowed from any thread, so the recorder takes a lock before it
                // appends.
                std::lock_guard lock(mutex_);
                heard_.push_back(fmt::format("{}#{}:{}", label, id, message));
                return label == "main";
            });
    }
    std::mutex mutex_;
    std::vector<std::string> heard_;
};

TEST_F(ProgressChannelTest, SendsSignedIntegersToTheCallersWindowAndChannel) {
    // This call names no window, and its messages are expected under "main", the label a call has
    // by default here.
    const Call call =
        Call::with_arguments("export_review_gif", object({{"progress", "__CHANNEL__:12"}}));
    auto channel = arg_channel(*app_, call, "progress");
    ASSERT_TRUE(channel) << channel.error();
    EXPECT_EQ(channel->id(), 12u);
    EXPECT_TRUE(channel->send(0));
    EXPECT_TRUE(channel->send(95));
    EXPECT_TRUE(channel->send(-1));

    // The same command from another window: the label comes from the call, so the message goes to
    // "media-review" and the recorder answers false.
    const Call other = Call::with_arguments(
        "export_review_gif", object({{"progress", "__CHANNEL__:3"}}), "media-review");
    auto unheard = arg_channel(*app_, other, "progress");
    ASSERT_TRUE(unheard);
    EXPECT_FALSE(unheard->send(5));  // the sink refused it; the sender is told
    EXPECT_EQ(heard_, (std::vector<std::string>{"main#12:0", "main#12:95", "main#12:-1",
                                                "media-review#3:5"}));
    // A channel made without a sink reports the value as not delivered and leaves nothing in the
    // record.
    EXPECT_FALSE(ProgressChannel().send(1));
}

TEST_F(ProgressChannelTest, AnythingButTheChannelTextIsTheArgumentError) {
    struct Case {
        json::Value value;
        std::string error;
    };
    const std::string head = "invalid args `progress` for command `export_review_gif`: ";
    // The offending value is repeated as compact JSON, so 7.0 appears as 7 and a string keeps its
    // quotes.
    const Case cases[] = {
        {json::Value(7.0),
         head + "invalid value: 7, expected a string in the format \"__CHANNEL__:ID\""},
        {json::Value("__CHANNEL__:x"), head + "invalid value: \"__CHANNEL__:x\", expected a string "
                                              "in the format \"__CHANNEL__:ID\""},
        {object({{"__quillexChannel", 1.0}}),
         head + "invalid value: {\"__quillexChannel\":1}, expected a string in the format "
                "\"__CHANNEL__:ID\""},
    };
    for (const Case& c : cases) {
        auto read = arg_channel(
            *app_, Call::with_arguments("export_review_gif", object({{"progress", c.value}})),
            "progress");
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
    // An absent key fails in the lookup, before there is a value to parse, so the same head is
    // followed by a different reason.
    auto missing =
        arg_channel(*app_, Call::with_arguments("export_review_gif", object({})), "progress");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), head + "command export_review_gif missing required key progress");
    // Reading an argument sends nothing, whether it succeeds or fails.
    EXPECT_TRUE(heard_.empty());
}

}  // namespace
}  // namespace quillex::shell
