// The desktop app's process entry: the PDF worker switch, one instance per
// user, the web-view shell, the start-up and the shutdown.
#pragma once

#include <filesystem>

namespace quillex::shell {

// Runs the program; the result is the process's exit status.
int run_desktop_app(int argc, char** argv);

// The socket through which later starts reach the running app:
// $XDG_RUNTIME_DIR/quillex-instance.sock, or /tmp/quillex-<uid>/... without it.
std::filesystem::path instance_socket_path();

}  // namespace quillex::shell
