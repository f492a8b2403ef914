// quillex-clipboard: holds what quillex-cli puts on the clipboard. On X11 the
// clipboard's content lives in the program that owns it, and the tool exits
// at once, so it hands the content to this program, which takes the
// clipboard, answers "ok" (or "error: <message>") on its standard output and
// serves the content until another program takes the clipboard.
//   quillex-clipboard image   standard input: PNG bytes
//   quillex-clipboard files   standard input: absolute paths, each ended by NUL
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/clipboard.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/process.hpp"

namespace {

namespace platform = quillex::platform;

// Screen images of several monitors stay far below this.
constexpr std::uint64_t max_content = 512ull << 20;

int answer(std::string_view line) {
    (void)platform::write_all(STDOUT_FILENO, std::string(line) + "\n");
    ::close(STDOUT_FILENO);
    return line == "ok" ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    platform::ignore_file_size_signal();
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode != "image" && mode != "files") {
        std::fprintf(stderr, "usage: quillex-clipboard image|files < CONTENT\n");
        return 2;
    }
    auto content = platform::read_all(STDIN_FILENO, max_content);
    if (!content) return answer("error: " + content.error().text());
    ::close(STDIN_FILENO);
    // It may run for hours: hold no folder of the caller's.
    (void)::chdir("/");

    if (auto gui = platform::init_gui(); !gui)
        return answer(
            "error: " +
            platform::ClipboardError{platform::ClipboardErrorKind::not_supported}.message());
    platform::clipboard_on_release([] { platform::quit_main_loop(0); });

    platform::ClipboardResult<void> written;
    if (mode == "image") {
        written = platform::clipboard_write_png(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(content->data()), content->size()));
    } else {
        std::vector<std::filesystem::path> paths;
        for (std::size_t start = 0; start < content->size();) {
            const std::size_t end = content->find('\0', start);
            if (end == std::string::npos) break;
            paths.emplace_back(content->substr(start, end - start));
            start = end + 1;
        }
        written = platform::clipboard_write_files(paths);
    }
    if (!written) return answer("error: " + written.error().message());
    answer("ok");
    // A clipboard manager, when one runs, keeps the content after we are gone.
    (void)platform::clipboard_hand_over();
    return platform::run_main_loop();
}
