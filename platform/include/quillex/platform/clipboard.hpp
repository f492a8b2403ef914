// The system clipboard (GTK, owned by the app while it holds content).
//
// Every write takes ownership with only its own formats, so whatever was on
// the clipboard before (an older image next to a newer file list, say) can
// never be pasted in its place:
// - image: "image/png", the PNG bytes as given;
// - text: the text formats (UTF8_STRING, text/plain;charset=utf-8, ...);
// - files: "text/uri-list" and "x-special/gnome-copied-files".
//
// Threading rules: callable from any thread (the work is carried to the main
// thread and awaited, at most 5 s); on the main thread it runs at once. The
// main loop must be running for calls from other threads to finish.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::platform {

enum class ClipboardErrorKind {
    content_not_available,
    not_supported,  // no display
    occupied,
    conversion_failure,
    other,
};

struct ClipboardError {
    ClipboardErrorKind kind = ClipboardErrorKind::other;
    std::string description;  // for `other`
    // The user-facing text of the kind, e.g. "The clipboard contents were not
    // available in the requested format or the clipboard is empty.".
    std::string message() const;
};

template <class T>
using ClipboardResult = std::expected<T, ClipboardError>;

// `png` must start with the PNG signature, else a conversion failure.
ClipboardResult<void> clipboard_write_png(std::span<const std::uint8_t> png);
// `text` must be UTF-8, else a conversion failure.
ClipboardResult<void> clipboard_write_text(std::string_view text);
// Each path must exist; it is offered by its resolved absolute path. A
// missing path (or none) is a conversion failure and leaves the clipboard
// unchanged.
ClipboardResult<void> clipboard_write_files(const std::vector<std::filesystem::path>& paths);

ClipboardResult<std::string> clipboard_read_text();
// PNG bytes: the "image/png" content as offered, else any image format the
// owner offers, converted to PNG.
ClipboardResult<std::string> clipboard_read_png();
// The format names the current owner offers.
ClipboardResult<std::vector<std::string>> clipboard_formats();

// Empties the clipboard: the app takes ownership with no content.
ClipboardResult<void> clipboard_clear();

// Asks a running clipboard manager to keep what the app put on the
// clipboard, so that it stays pasteable after the app exits. Without a
// manager nothing happens.
ClipboardResult<void> clipboard_hand_over();

// Calls `handler` on the main thread when the image or file list this
// process wrote last leaves the clipboard because another program took it.
// Main thread only.
void clipboard_on_release(std::function<void()> handler);

}  // namespace quillex::platform
