// Writing to pipes without SIGPIPE on the writing thread alone.
#pragma once

#include <signal.h>

namespace quillex::platform {

// Blocks SIGPIPE on this thread while it lives, so that a write to a pipe
// whose reader has gone gives EPIPE instead of ending the program; a SIGPIPE
// those writes raised is dropped before it is unblocked.
class SigpipeBlocked {
  public:
    SigpipeBlocked();
    ~SigpipeBlocked();
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

  private:
    sigset_t pipe_;
    sigset_t old_;
};

}  // namespace quillex::platform
