#include "app/cli_server/stream_output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <expected>
#include <future>
#include <span>
#include <string>
#include <vector>

#include "quillex/platform/files.hpp"

namespace quillex::cli_server {
namespace {

using namespace std::chrono_literals;
using platform::UniqueFd;

struct Pipe {
    UniqueFd read_end, write_end;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_end = UniqueFd(fds[0]);
        write_end = UniqueFd(fds[1]);
    }
    int unread() const {
        int n = -1;
        EXPECT_EQ(::ioctl(read_end.get(), FIONREAD, &n), 0);
        return n;
    }
};

// More than a pipe holds, so that a reader that never reads would hold a
// blocking write for ever.
std::vector<std::uint8_t> image_bytes() {
    std::vector<std::uint8_t> bytes(256 << 10);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 31);
    return bytes;
}

// Reads until `fd` ends (every writer closed) or `limit` passes.
std::vector<std::uint8_t> read_to_end(int fd, std::chrono::seconds limit) {
    std::vector<std::uint8_t> out;
    auto reading = std::async(std::launch::async, [fd] { return platform::read_all(fd, 1 << 30); });
    if (reading.wait_for(limit) != std::future_status::ready) return out;
    auto bytes = reading.get();
    if (bytes) out.assign(bytes->begin(), bytes->end());
    return out;
}

TEST(WriteStreamOutput, APipeGetsEveryByteAndOneWithoutAReaderFailsAtOnce) {
    const std::vector<std::uint8_t> bytes = image_bytes();
    {
        Pipe pipe;
        auto got = std::async(std::launch::async,
                              [fd = pipe.read_end.get()] { return read_to_end(fd, 20s); });
        auto written = write_stream_output(pipe.write_end.get(), bytes, [] { return false; });
        pipe.write_end = UniqueFd();
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(*written, StreamWrite::written);
        EXPECT_EQ(got.get(), bytes);
    }
    {
        Pipe pipe;
        pipe.read_end = UniqueFd();
        auto written = write_stream_output(pipe.write_end.get(), bytes, [] { return false; });
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), platform::IoError::from_errno(EPIPE).text());
    }
    {
        // A reader that stops reading holds the write only until the caller
        // gives up.
        Pipe pipe;
        int asked = 0;
        auto written =
            write_stream_output(pipe.write_end.get(), bytes, [&] { return ++asked > 2; });
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), "The screenshot request expired.");
        EXPECT_GT(pipe.unread(), 0);
    }
}

// Standard output sent to a file takes an image larger than one write
// piece whole, in order.
TEST(WriteStreamOutput, AFileGetsEveryByteOfALargeImage) {
    std::vector<std::uint8_t> bytes(3 * platform::kWritePiece + 77);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 31 + i / 4093);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    auto written = write_stream_output(::fileno(file), bytes, [] { return false; });
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, StreamWrite::written);
    ASSERT_EQ(::lseek(::fileno(file), 0, SEEK_SET), 0);
    auto back = platform::read_all(::fileno(file), 1 << 30);
    std::fclose(file);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(std::vector<std::uint8_t>(back->begin(), back->end()), bytes);
}

// Without a description of its own the pipe could only be written through
// the caller's, which blocks with no way to give up: the bytes are left for
// the request's file, and none reach the pipe.
//
// While no descriptor can be opened, the sanitizers' own probe of an
// object's memory (which opens a pipe) fails too and reports every object it
// meets as broken; so the write runs on a bare thread, and nothing else runs
// in that window.
struct StuckWrite {
    int fd = -1;
    std::span<const std::uint8_t> bytes;
    std::expected<StreamWrite, std::string> result = std::unexpected(std::string("not run"));
    std::atomic<bool> done{false};
};

void* run_stuck_write(void* data) {
    auto* write = static_cast<StuckWrite*>(data);
    write->result = write_stream_output(write->fd, write->bytes, [] { return false; });
    write->done.store(true);
    return nullptr;
}

TEST(WriteStreamOutput, APipeThatCannotBeReopenedIsLeftForTheFile) {
    const std::vector<std::uint8_t> bytes = image_bytes();
    Pipe pipe;  // whose reader never reads
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // No descriptor can be opened once the limit is the lowest free one.
    const int lowest_free = ::dup(pipe.write_end.get());
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit low = before;
    low.rlim_cur = rlim_t(lowest_free);
    StuckWrite write;
    write.fd = pipe.write_end.get();
    write.bytes = bytes;
    pthread_t thread{};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const int started = ::pthread_create(&thread, nullptr, run_stuck_write, &write);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (started == 0 && !write.done.load() && std::chrono::steady_clock::now() < deadline)
        ::usleep(10'000);
    const bool answered = write.done.load();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_EQ(started, 0);
    if (!answered) {
        // Let a stuck write end, so that the test does.
        ::fcntl(pipe.read_end.get(), F_SETFL, O_NONBLOCK);
        char sink[65536];
        while (!write.done.load())
            while (::read(pipe.read_end.get(), sink, sizeof sink) > 0) {
            }
    }
    ::pthread_join(thread, nullptr);
    ASSERT_TRUE(answered) << "the write blocked on a reader that never reads";
    ASSERT_TRUE(write.result) << write.result.error();
    EXPECT_EQ(*write.result, StreamWrite::use_file);
    EXPECT_EQ(pipe.unread(), 0);
}

}  // namespace
}  // namespace quillex::cli_server
