// The desktop app's process entry: the PDF worker switch, one instance per
// user, the web-view shell, the start-up and the shutdown.
#pragma once

#include <filesystem>
#include <memory>

#include "quillex/platform/single_instance.hpp"

namespace quillex::shell {

class App;

// Runs the program; the result is the process's exit status.
int run_desktop_app(int argc, char** argv);

// The program's end once its event loop has ended, on the main thread: the
// app's shutdown, then the process-wide steps, the instance socket and the
// windows. The task pools are let go without waiting for them.
void end_desktop_app(App& app, std::unique_ptr<platform::InstanceListener> instance);

// The socket through which later starts reach the running app:
// $XDG_RUNTIME_DIR/quillex-instance.sock, or /tmp/quillex-<uid>/... without it.
std::filesystem::path instance_socket_path();

}  // namespace quillex::shell
