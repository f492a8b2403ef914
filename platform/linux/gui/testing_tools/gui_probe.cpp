// Test helper, run by the integration tests as a separate process.
//   gui_probe clipboard-formats          prints the clipboard's formats, one a line
//   gui_probe clipboard-read FORMAT      prints the clipboard's content in FORMAT
//   gui_probe forward SOCKET ARG...      a later start: forwards ARG... and the
//                                        working folder, prints "forwarded"
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <variant>

#include "quillex/platform/clipboard.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/single_instance.hpp"

namespace {

int clipboard_formats() {
    auto formats = quillex::platform::clipboard_formats();
    if (!formats) {
        std::fprintf(stderr, "%s\n", formats.error().message().c_str());
        return 1;
    }
    for (const auto& name : *formats) std::printf("%s\n", name.c_str());
    return 0;
}

int clipboard_read(const char* format) {
    // Runs the main loop until the clipboard's owner answers, and gives null when the format
    // cannot be had.
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern(format, FALSE));
    if (!data) return 1;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    // Written by length because the content may hold zero bytes; no newline is added, so the
    // output is exactly the content.
    std::fwrite(bytes, 1, static_cast<std::size_t>(length), stdout);
    gtk_selection_data_free(data);
    return 0;
}

int forward(int argc, char** argv) {
    quillex::platform::SingleInstanceOptions options;
    options.socket_path = argv[2];
    // argv holds the program, "forward" and SOCKET before the first ARG. With argc 3 the range is
    // empty and no arguments are sent.
    options.start.arguments.assign(argv + 3, argv + argc);
    char* cwd = g_get_current_dir();
    options.start.working_directory = cwd;
    // The string has its own copy by now, so the GLib buffer can be released.
    g_free(cwd);
    options.forward_timeout = std::chrono::milliseconds(5000);
    auto outcome = quillex::platform::claim_single_instance(std::move(options));
    if (!outcome) {
        std::fprintf(stderr, "%s\n", outcome.error().message.c_str());
        return 1;
    }
    // "first" means that no instance was there to take the start. The listener then goes with
    // `outcome` on return, so the probe does not stay on as an instance.
    std::printf("%s\n", std::holds_alternative<quillex::platform::Forwarded>(*outcome) ? "forwarded"
                                                                                       : "first");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view mode = argc > 1 ? argv[1] : "";
    // Handled before init_gui, so forwarding does not depend on a desktop being available.
    if (mode == "forward" && argc >= 3) return forward(argc, argv);
    // Exit code 2 stands for no desktop or wrong usage; 1 is a request that failed.
    if (!quillex::platform::init_gui()) return 2;
    if (mode == "clipboard-formats") return clipboard_formats();
    if (mode == "clipboard-read" && argc == 3) return clipboard_read(argv[2]);
    std::fprintf(
        stderr,
        "usage: gui_probe clipboard-formats | clipboard-read FORMAT | forward SOCKET ARG...\n");
    return 2;
}
