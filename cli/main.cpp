// quillex-cli: the command-line tool. The local image commands run in
// quillex-cli-images, which it becomes for them.
#include <cstdio>
#include <cstdlib>

#include "cli/front/entry.hpp"
#include "quillex/platform/process.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define QUILLEX_LEAK_CHECK_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLEX_LEAK_CHECK_AT_EXIT 1
#endif
#endif

int main(int argc, char** argv) {
    quillex::platform::ignore_file_size_signal();
    const int status = quillex::cli_front::tool_main(argc, argv);
#ifndef QUILLEX_LEAK_CHECK_AT_EXIT
    // By now everything the tool says has gone out with write(2) and its
    // request folders are removed: the static destructors and exit handlers
    // would only free memory that the process gives back anyway, a few
    // tenths of a millisecond of every run. A sanitized build exits normally
    // for its leak check.
    std::fflush(nullptr);
    std::_Exit(status);
#endif
    return status;
}
