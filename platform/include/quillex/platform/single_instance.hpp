// One running app per user: the first start listens on a Unix stream socket,
// later starts hand it their arguments and working folder and end.
//
// The caller chooses the socket path (inside $XDG_RUNTIME_DIR, or a private
// folder such as /tmp/quillex-<uid>). Its folder is created 0700 when missing
// and must be a real folder owned by the user with no access for others; the
// socket is 0600. Both ends check the peer with SO_PEERCRED (same uid).
// A lock file beside the socket ("<socket>.lock", flock) tells a live
// listener from a stale socket left by a crash, which is then replaced. A
// listener whose process is already exiting (a crash in progress) takes no
// start: a later start waits for it to let go of the locks and is the first.
//
// Wire form, both directions: a 32-bit little-endian length, then that many
// bytes. The start message's bytes are a list of strings, each a 32-bit
// little-endian length and its bytes: the working folder first, then the
// arguments in order (the program path first). The answer is the 2 bytes
// "ok" once the listener has queued the start for the main thread.
//
// The data folder is an instance too: with `data_folder` set, the first
// start holds an flock on "instance.lock" in it for as long as it runs and
// records its socket's path in "instance-socket" there. A later start that
// finds that lock held hands its start to the socket named there (same
// peer checks), wherever its own environment would put the socket, so two
// apps never share one data folder.
//
// Threading rules: `claim_single_instance` runs on any thread. The listener
// accepts on a thread of its own ("quillex-single") and calls `on_start`
// on the main thread (posted to its loop), once per later start, in order.
// Destroying the listener stops the thread, removes the socket and its
// record and releases the locks.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "quillex/platform/files.hpp"

namespace quillex::platform {

struct ForwardedStart {
    std::vector<std::string> arguments;  // the program path first
    std::string working_directory;
};

class InstanceListener {
  public:
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    struct Impl;
    explicit InstanceListener(std::unique_ptr<Impl> impl);

  private:
    std::unique_ptr<Impl> impl_;
};

// This process handed its start to the running instance, which took it.
struct Forwarded {};

struct SingleInstanceOptions {
    std::filesystem::path socket_path;
    ForwardedStart start;                          // what a later start sends
    std::function<void(ForwardedStart)> on_start;  // what the first start does with one
    // The data folder this instance serves; empty: the socket alone decides.
    std::filesystem::path data_folder;
    // How long a later start waits for the running instance to take its start.
    std::chrono::milliseconds forward_timeout{10000};
};

// Either this is the first start (the listener runs until destroyed) or the
// start was forwarded. Fails when the folder is unsafe, the socket cannot be
// made, or the running instance did not take the start in time.
IoResult<std::variant<std::unique_ptr<InstanceListener>, Forwarded>> claim_single_instance(
    SingleInstanceOptions options);

inline constexpr const char* kInstanceLockName = "instance.lock";
inline constexpr const char* kInstanceSocketRecordName = "instance-socket";

}  // namespace quillex::platform
