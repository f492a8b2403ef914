// The bridge's standard input for a fuzz target: the bytes in a memory file
// read by the bridge's own frame reader on its thread, each event handed to
// `on` until it returns false or the input ends.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "bridge/framing.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace quillex::fuzz {

template <class On>
void each_input_event(const std::uint8_t* data, std::size_t size, On on) {
    const int fd = ::memfd_create("bridge-input", MFD_CLOEXEC);
    QUILLEX_FUZZ_CHECK(fd >= 0);
    QUILLEX_FUZZ_CHECK(::write(fd, data, size) == static_cast<ssize_t>(size));
    QUILLEX_FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
    bridge::InputChannel channel;
    std::thread reader([&] { bridge::read_frames(fd, channel); });
    bridge::InputEvent event;
    while (channel.receive(std::chrono::seconds(30), event) == bridge::InputChannel::Wait::event)
        if (!on(event)) break;
    channel.receiver_done();
    reader.join();
    ::close(fd);
}

}  // namespace quillex::fuzz
