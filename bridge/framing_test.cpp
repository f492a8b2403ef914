/*
 * Drives read_frames and the channel with real pipes and threads. events_of feeds a byte string
 * through a pipe and collects the resulting events until the sender is gone; the tests compare
 * those with the frames that went in. One test reads the channel by hand instead, because it has
 * to keep the pipe's write end open, and the last one uses the channel without a pipe.
 */
#include "bridge/framing.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "bridge/bridge_testing.hpp"

namespace quillex::bridge {
namespace {

using testing::frame;
using namespace std::chrono_literals;

// Every event read_frames makes of `input`, written in pieces of `piece`
// bytes so that frames arrive split across reads.
std::vector<InputEvent> events_of(const std::string& input, std::size_t piece = 0) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Writing needs its own thread: a pipe holds far less than the largest frame, so the write
    // blocks until the reader drains it. Closing the descriptor at the end is what gives the
    // reader its end of input.
    std::thread writer([&, fd = fds[1]] {
        // A piece of 0 means the whole input in one write.
        const std::size_t step = piece ? piece : std::max<std::size_t>(input.size(), 1);
        for (std::size_t at = 0; at < input.size(); at += step) {
            const std::size_t n = std::min(step, input.size() - at);
            EXPECT_EQ(::write(fd, input.data() + at, n), static_cast<ssize_t>(n));
        }
        ::close(fd);
    });
    InputChannel channel;
    std::thread reader([&] { read_frames(fds[0], channel); });
    std::vector<InputEvent> out;
    for (;;) {
        InputEvent e;
        // The limit only keeps a stuck reader from hanging the test; the expected way out is
        // sender_gone.
        const auto waited = channel.receive(60s, e);
        if (waited != InputChannel::Wait::event) {
            EXPECT_EQ(waited, InputChannel::Wait::sender_gone);
            break;
        }
        out.push_back(std::move(e));
    }
    writer.join();
    reader.join();
    ::close(fds[0]);
    return out;
}

using Kind = InputEvent::Kind;

TEST(ReadFrames, CutsTheInputIntoBodies) {
    const std::string big(max_message_bytes, 'x');
    const std::string bytes = frame("") + frame("{}") + frame(big);
    // The second size does not line up with the frames, so the pieces end in the middle of the big
    // body.
    for (std::size_t piece : {std::size_t{0}, std::size_t{1'000'003}}) {
        auto events = events_of(bytes, piece);
        // Three bodies and the closing end_of_input.
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].kind, Kind::message);
        EXPECT_EQ(events[0].body, "");
        EXPECT_EQ(events[1].body, "{}");
        EXPECT_EQ(events[2].body.size(), big.size());
        EXPECT_EQ(events[3].kind, Kind::end_of_input);
    }
    // A frame split in the middle of its length, a byte at a time.
    auto split = events_of(frame("[1]") + frame("abc"), 1);
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[1].body, "abc");
}

TEST(ReadFrames, EndsOnAnOversizeOrUnfinishedFrame) {
    // The third input keeps the prefix and 3 of the 6 body bytes. The fourth prefix reads as
    // 0x02000001, which is 33554433, one byte above 32 MiB, and the bytes after it must not become
    // a second event.
    const struct {
        std::string input;
        Kind kind;
        BridgeError error;
    } cases[] = {
        {"", Kind::end_of_input, {}},
        {std::string("\x05\x00", 2), Kind::end_of_input, {}},
        {frame("abcdef").substr(0, 7),
         Kind::read_error,
         {ErrorCode::BadMessage, "The input ended inside a message."}},
        {std::string("\x01\x00\x00\x02", 4) + "never read",
         Kind::read_error,
         {ErrorCode::TooLarge, "Message exceeds 32 MiB."}},
    };
    for (const auto& c : cases) {
        auto events = events_of(c.input);
        ASSERT_EQ(events.size(), 1u) << c.input.size();
        EXPECT_EQ(events[0].kind, c.kind);
        if (c.kind == Kind::read_error) {
            EXPECT_EQ(events[0].error, c.error);
        }
    }
}

// The string a body is read into may grow to more than the body: a 16 to
// 29-byte body gets a capacity of 30. Each frame is read to its length,
// whether the writer keeps the pipe open or has closed it.
TEST(ReadFrames, ReadsEachBodyToItsLength) {
    std::vector<std::string> bodies;
    std::string bytes;
    // The lengths run across both 16 and 30, where the string's capacity changes. The last
    // character varies with the length (14 ends in 'o', 15 in 'p'), so a lost or shifted byte
    // shows.
    for (std::size_t n = 14; n <= 33; ++n) {
        std::string body = "{\"type\":\"hello\"}";
        body.resize(n, ' ');
        body.back() = static_cast<char>('a' + n % 26);
        bodies.push_back(body);
        bytes += frame(body);
    }

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // 470 body bytes and 20 prefixes make 550 bytes, little enough for the pipe to take before any
    // reader runs.
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    InputChannel channel;
    std::thread reader([&] { read_frames(fds[0], channel); });
    // The write end is still open here, so a read that asked for more than the last frame's length
    // would block rather than meet the end, and receive() would time out.
    for (const std::string& body : bodies) {
        InputEvent e;
        if (channel.receive(30s, e) != InputChannel::Wait::event) {
            ADD_FAILURE() << "no frame of " << body.size() << " bytes while the pipe is open";
            break;
        }
        EXPECT_EQ(e.kind, Kind::message);
        EXPECT_EQ(e.body, body);
    }
    ::close(fds[1]);
    InputEvent last;
    EXPECT_EQ(channel.receive(30s, last), InputChannel::Wait::event);
    EXPECT_EQ(last.kind, Kind::end_of_input);
    // Matters after a break above: the reader may be blocked in send() with nobody left to
    // receive, and join() would then never return.
    channel.receiver_done();
    reader.join();
    ::close(fds[0]);

    auto events = events_of(bytes);
    ASSERT_EQ(events.size(), bodies.size() + 1);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_EQ(events[i].kind, Kind::message);
        EXPECT_EQ(events[i].body, bodies[i]);
    }
    EXPECT_EQ(events.back().kind, Kind::end_of_input);
}

TEST(InputChannel, TimesOutAndLetsABlockedSenderGo) {
    InputChannel channel;
    InputEvent e;
    EXPECT_EQ(channel.receive(10ms, e), InputChannel::Wait::timed_out);
    ASSERT_TRUE(channel.send(InputEvent{}));
    // The slot is already full, so this send cannot succeed. It returns false whether it blocks
    // before receiver_done() or starts after it, because the flag stays set.
    std::thread second([&] { EXPECT_FALSE(channel.send(InputEvent{})); });
    channel.receiver_done();
    second.join();
}

}  // namespace
}  // namespace quillex::bridge
