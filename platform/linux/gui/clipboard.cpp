#include "quillex/platform/clipboard.hpp"

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <system_error>

#include "platform/linux/gui/gui_detail.hpp"
#include "quillex/platform/main_loop.hpp"

namespace quillex::platform {
namespace {

constexpr auto kMainThreadWait = std::chrono::milliseconds(5000);
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

ClipboardError error_of(ClipboardErrorKind kind, std::string description = {}) {
    return ClipboardError{kind, std::move(description)};
}

// What the clipboard serves while the app owns it, one byte string per target.
struct Offer {
    std::vector<std::string> targets;
    std::vector<std::string> data;
    std::uint64_t generation = 0;
};

// Main thread only: the offer written last, and who wants to know when it
// leaves the clipboard.
std::uint64_t current_generation = 0;
std::function<void()> release_handler;

void serve_offer(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer user) {
    auto* offer = static_cast<Offer*>(user);
    if (info >= offer->data.size()) return;
    const std::string& bytes = offer->data[info];
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(bytes.data()),
                           static_cast<gint>(bytes.size()));
}

void drop_offer(GtkClipboard*, gpointer user) {
    auto* offer = static_cast<Offer*>(user);
    // A newer write of ours also drops the older offer; only losing the
    // latest one means another program took the clipboard.
    const bool latest = offer->generation == current_generation;
    delete offer;
    if (latest && release_handler) release_handler();
}

GtkClipboard* system_clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

ClipboardResult<void> own_with(Offer offer) {
    auto* owned = new Offer(std::move(offer));
    owned->generation = ++current_generation;
    // The entries point into `owned`, which lives until GTK calls drop_offer.
    std::vector<GtkTargetEntry> entries;
    for (std::size_t i = 0; i < owned->targets.size(); ++i) {
        entries.push_back(GtkTargetEntry{owned->targets[i].data(), 0, static_cast<guint>(i)});
    }
    GtkClipboard* clipboard = system_clipboard();
    if (!gtk_clipboard_set_with_data(clipboard, entries.data(), static_cast<guint>(entries.size()),
                                     serve_offer, drop_offer, owned)) {
        delete owned;
        return std::unexpected(
            error_of(ClipboardErrorKind::other, "Could not take the clipboard."));
    }
    gtk_clipboard_set_can_store(clipboard, entries.data(), static_cast<gint>(entries.size()));
    return {};
}

// Runs `op` on the main thread; without a display the clipboard is not supported.
template <class F>
auto on_main(F&& op) -> std::invoke_result_t<F&> {
    if (!gui_ready()) return std::unexpected(error_of(ClipboardErrorKind::not_supported));
    auto done = call_on_main(op, kMainThreadWait);
    if (!done) return std::unexpected(error_of(ClipboardErrorKind::other, done.error().message));
    return std::move(*done);
}

}  // namespace

std::string ClipboardError::message() const {
    switch (kind) {
        case ClipboardErrorKind::content_not_available:
            return "The clipboard contents were not available in the requested format or the "
                   "clipboard is empty.";
        case ClipboardErrorKind::not_supported:
            return "The selected clipboard is not supported with the current system configuration.";
        case ClipboardErrorKind::occupied:
            return "The native clipboard is not accessible due to being held by another party.";
        case ClipboardErrorKind::conversion_failure:
            return "The image or the text that was about the be transferred to/from the clipboard "
                   "could not be "
                   "converted to the appropriate format.";
        case ClipboardErrorKind::other:
            break;
    }
    return "Unknown error while interacting with the clipboard: " + description;
}

ClipboardResult<void> clipboard_write_png(std::span<const std::uint8_t> png) {
    if (png.size() < kPngSignature.size() ||
        !std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin())) {
        return std::unexpected(error_of(ClipboardErrorKind::conversion_failure));
    }
    std::string bytes(reinterpret_cast<const char*>(png.data()), png.size());
    return on_main([&] { return own_with(Offer{{"image/png"}, {std::move(bytes)}}); });
}

ClipboardResult<void> clipboard_write_text(std::string_view text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return std::unexpected(error_of(ClipboardErrorKind::conversion_failure));
    }
    return on_main([&]() -> ClipboardResult<void> {
        ++current_generation;
        gtk_clipboard_set_text(system_clipboard(), text.data(), static_cast<gint>(text.size()));
        gtk_clipboard_set_can_store(system_clipboard(), nullptr, 0);
        return {};
    });
}

ClipboardResult<void> clipboard_write_files(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> resolved;
    for (const auto& path : paths) {
        std::error_code ec;
        auto real = std::filesystem::canonical(path, ec);
        if (ec) return std::unexpected(error_of(ClipboardErrorKind::conversion_failure));
        resolved.push_back(std::move(real));
    }
    auto uris = detail::file_uris(resolved);
    if (resolved.empty() || !uris)
        return std::unexpected(error_of(ClipboardErrorKind::conversion_failure));
    std::string uri_list;
    // File managers read "copy" and one address a line, without a final break.
    std::string copied = "copy";
    for (const auto& uri : *uris) {
        uri_list += uri + "\r\n";
        copied += "\n" + uri;
    }
    return on_main([&] {
        return own_with(
            Offer{{"text/uri-list", "x-special/gnome-copied-files"}, {uri_list, copied}});
    });
}

ClipboardResult<std::string> clipboard_read_text() {
    return on_main([]() -> ClipboardResult<std::string> {
        gchar* text = gtk_clipboard_wait_for_text(system_clipboard());
        if (!text) return std::unexpected(error_of(ClipboardErrorKind::content_not_available));
        std::string out(text);
        g_free(text);
        return out;
    });
}

ClipboardResult<std::string> clipboard_read_png() {
    return on_main([]() -> ClipboardResult<std::string> {
        GtkClipboard* clipboard = system_clipboard();
        if (GtkSelectionData* data = gtk_clipboard_wait_for_contents(
                clipboard, gdk_atom_intern_static_string("image/png"))) {
            gint length = 0;
            const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
            std::string out(reinterpret_cast<const char*>(bytes),
                            static_cast<std::size_t>(std::max(0, length)));
            gtk_selection_data_free(data);
            if (!out.empty()) return out;
        }
        GdkPixbuf* image = gtk_clipboard_wait_for_image(clipboard);
        if (!image) return std::unexpected(error_of(ClipboardErrorKind::content_not_available));
        gchar* buffer = nullptr;
        gsize size = 0;
        gboolean encoded =
            gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr);
        g_object_unref(image);
        if (!encoded) return std::unexpected(error_of(ClipboardErrorKind::conversion_failure));
        std::string out(buffer, size);
        g_free(buffer);
        return out;
    });
}

ClipboardResult<std::vector<std::string>> clipboard_formats() {
    return on_main([]() -> ClipboardResult<std::vector<std::string>> {
        GdkAtom* atoms = nullptr;
        gint count = 0;
        std::vector<std::string> names;
        if (!gtk_clipboard_wait_for_targets(system_clipboard(), &atoms, &count)) return names;
        for (gint i = 0; i < count; ++i) {
            gchar* name = gdk_atom_name(atoms[i]);
            names.emplace_back(name);
            g_free(name);
        }
        g_free(atoms);
        return names;
    });
}

ClipboardResult<void> clipboard_clear() {
    return on_main([]() -> ClipboardResult<void> {
        ++current_generation;
        // GTK cannot own the clipboard with no formats, so an invisible
        // widget with none registered takes it; the previous owner, this
        // app's clipboard among them, lets its content go.
        static GtkWidget* holder = [] {
            GtkWidget* widget = gtk_invisible_new();
            gtk_widget_realize(widget);
            return widget;
        }();
        GdkWindow* window = gtk_widget_get_window(holder);
        guint32 time =
            GDK_IS_X11_WINDOW(window) ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
        if (!gtk_selection_owner_set(holder, GDK_SELECTION_CLIPBOARD, time)) {
            return std::unexpected(
                error_of(ClipboardErrorKind::other, "Failed to empty the clipboard."));
        }
        return {};
    });
}

void clipboard_on_release(std::function<void()> handler) { release_handler = std::move(handler); }

ClipboardResult<void> clipboard_hand_over() {
    return on_main([]() -> ClipboardResult<void> {
        gtk_clipboard_store(system_clipboard());
        return {};
    });
}

}  // namespace quillex::platform
