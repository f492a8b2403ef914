// Standard input cut into frames by a reader thread, and the one-event
// channel that hands them to the message loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/protocol.hpp"

namespace quillex::bridge {

struct InputEvent {
    enum class Kind { message, end_of_input, read_error };
    Kind kind = Kind::end_of_input;
    std::string body;   // message
    BridgeError error;  // read_error
};

// Holds at most one event, so the reader runs at most one frame ahead.
class InputChannel {
  public:
    // Blocks while an event waits; false once the receiver has gone.
    bool send(InputEvent event);
    // The sender stops: a later receive() on an empty channel reports it.
    void sender_done();
    // The receiver stops: a blocked send() returns false.
    void receiver_done();

    enum class Wait { event, timed_out, sender_gone };
    // Waits at most `limit` for the next event.
    Wait receive(std::chrono::milliseconds limit, InputEvent& out);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<InputEvent> slot_;
    bool sender_gone_ = false;
    bool receiver_gone_ = false;
};

// The reader thread's body: frames from `fd` until the input ends, a frame
// is refused or the receiver goes away.
void read_frames(int fd, InputChannel& channel);

}  // namespace quillex::bridge
