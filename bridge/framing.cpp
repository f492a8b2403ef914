/*
 * Cuts a byte stream into length-prefixed messages on one thread and passes them through a single
 * slot to another. read_frames loops over next_event, which reads a four-byte length and then the
 * body, and send() parks each result until receive() takes it. One mutex guards the slot and both
 * departure flags, and one condition variable wakes either side. Unless the receiver leaves first,
 * the last event is an end or an error, and sender_done() follows it.
 */
#include "bridge/framing.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quillex::bridge {

bool InputChannel::send(InputEvent event) {
    std::unique_lock lock(mutex_);
    // The departure flag is part of the condition, so a sender facing a full slot still wakes when
    // nobody will empty it.
    changed_.wait(lock, [&] { return !slot_ || receiver_gone_; });
    if (receiver_gone_) return false;
    slot_ = std::move(event);
    changed_.notify_all();
    return true;
}

void InputChannel::sender_done() {
    std::lock_guard lock(mutex_);
    sender_gone_ = true;
    changed_.notify_all();
}

void InputChannel::receiver_done() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    changed_.notify_all();
}

InputChannel::Wait InputChannel::receive(std::chrono::milliseconds limit, InputEvent& out) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return slot_ || sender_gone_; }))
        return Wait::timed_out;
    // The slot is looked at before the flag is believed: an event left behind by a sender that has
    // finished is still delivered, and sender_gone is reported only once the slot is empty.
    if (!slot_) return Wait::sender_gone;
    out = std::move(*slot_);
    slot_.reset();
    changed_.notify_all();
    return Wait::event;
}

namespace {

enum class Read { full, ended, failed };

// Reads exactly `size` bytes; `got` tells how many arrived before an end.
Read read_exact(int fd, char* out, std::size_t size, std::size_t& got, int& error) {
    got = 0;
    while (got < size) {
        // A pipe may hand over fewer bytes than asked for, so each pass asks for the rest; an
        // interrupted read leaves `got` as it was and is repeated.
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return Read::ended;
        } else if (errno != EINTR) {
            error = errno;
            return Read::failed;
        }
    }
    return Read::full;
}

InputEvent read_error(ErrorCode code, std::string message) {
    InputEvent e;
    e.kind = InputEvent::Kind::read_error;
    e.error = {code, std::move(message)};
    return e;
}

InputEvent next_event(int fd, bool& more) {
    more = false;
    unsigned char prefix[4];
    std::size_t got = 0;
    int error = 0;
    switch (read_exact(fd, reinterpret_cast<char*>(prefix), 4, got, error)) {
        case Read::ended:
            return InputEvent{};  // also after 1 to 3 bytes: a clean end
        case Read::failed:
            return read_error(ErrorCode::BadMessage,
                              std::string("Could not read the message: ") + std::strerror(error));
        case Read::full:
            break;
    }
    // Least significant byte first: 00 01 00 00 gives 256. The casts come before the shifts
    // because a byte would otherwise promote to a signed int, and 0x80 or more shifted by 24 would
    // reach its sign bit.
    const std::uint32_t length = static_cast<std::uint32_t>(prefix[0]) |
                                 (static_cast<std::uint32_t>(prefix[1]) << 8) |
                                 (static_cast<std::uint32_t>(prefix[2]) << 16) |
                                 (static_cast<std::uint32_t>(prefix[3]) << 24);
    // Checked before the body string is sized, so a huge length allocates nothing. The body stays
    // unread and `more` stays false, since the next prefix could not be found.
    if (length > max_message_bytes)
        return read_error(ErrorCode::TooLarge, "Message exceeds 32 MiB.");
    InputEvent event;
    event.kind = InputEvent::Kind::message;
    // The body is read into place without being zero-filled first: a tile is
    // megabytes. The size handed to the operation may be the grown capacity,
    // more than was asked for; the frame holds `length` bytes.
    Read read = Read::full;
    event.body.resize_and_overwrite(length, [&](char* body, std::size_t) {
        read = read_exact(fd, body, length, got, error);
        // After an end or a failure the string keeps just the bytes that arrived, so it never
        // covers unwritten memory.
        return read == Read::full ? std::size_t{length} : got;
    });
    switch (read) {
        case Read::ended:
            return read_error(ErrorCode::BadMessage, "The input ended inside a message.");
        case Read::failed:
            return read_error(ErrorCode::BadMessage,
                              std::string("Could not read the message: ") + std::strerror(error));
        case Read::full:
            break;
    }
    more = true;
    return event;
}

}  // namespace

void read_frames(int fd, InputChannel& channel) {
    for (;;) {
        bool more = false;
        InputEvent event = next_event(fd, more);
        // Sending comes before the test of `more`, so the closing end or error event reaches the
        // receiver too.
        if (!channel.send(std::move(event)) || !more) break;
    }
    channel.sender_done();
}

}  // namespace quillex::bridge
