// quillex: the desktop app.
#include "app/shell/entry.hpp"
#include "quillex/platform/process.hpp"

// The signal is dealt with first, before the app does any work.
int main(int argc, char** argv) {
    quillex::platform::ignore_file_size_signal();
    return quillex::shell::run_desktop_app(argc, argv);
}
