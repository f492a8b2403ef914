/*
 * Opens addresses, files and folders with the desktop's default programs, and shows a file in the
 * file manager. Paths become URIs first, and open_uri does the launch on the main thread.
 * reveal_path asks the file manager over D-Bus and falls back to opening the folder.
 */
#include "quillex/platform/opener.hpp"

#include <gio/gio.h>

#include <chrono>
#include <string>

#include "platform/linux/gui/gui_detail.hpp"

namespace quillex::platform {

GuiResult<void> open_uri(std::string_view uri) {
    std::string text(uri);
    GuiResult<void> outcome;
    // Two results are kept apart: `ran` tells whether the work was run on the main thread,
    // `outcome` whether the launch worked.
    auto ran = run_on_main_and_wait(
        [&] {
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
                outcome =
                    std::unexpected(GuiError{error ? error->message : "Cannot open the address."});
                if (error) g_error_free(error);
            }
        },
        std::chrono::seconds(10));
    if (!ran) return std::unexpected(ran.error());
    return outcome;
}

GuiResult<void> open_path(const std::filesystem::path& path) {
    GError* error = nullptr;
    // Fails for a relative path, as a file URI needs an absolute one.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
        GuiError failure{error ? error->message : "Cannot open the file."};
        if (error) g_error_free(error);
        return std::unexpected(failure);
    }
    // open_uri takes a view of this buffer, so it is freed only afterwards.
    auto opened = open_uri(uri);
    g_free(uri);
    return opened;
}

namespace {

// Asks the file manager to select `uri`; false when none took the call.
bool show_item(const std::string& uri) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    const gchar* items[] = {uri.c_str(), nullptr};
    GError* error = nullptr;
    // Blocks the calling thread for up to 5000 ms.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) g_error_free(error);
    // Only compares the pointer; the reply itself is already released.
    return reply != nullptr;
}

}  // namespace

// A relative path has no URL, so it goes straight to the fallback, which opens the folder without
// selecting the file.
GuiResult<void> reveal_path(const std::filesystem::path& file) {
    if (auto uri = file_url(file); uri && show_item(*uri)) return {};
    return open_path(file.parent_path());
}

std::optional<std::string> file_url(const std::filesystem::path& path) {
    if (!path.is_absolute()) return std::nullopt;
    // One path goes in, so the front entry is its URI.
    auto uris = detail::file_uris({path});
    if (!uris) return std::nullopt;
    return uris->front();
}

}  // namespace quillex::platform
