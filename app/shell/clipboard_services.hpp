// The app's clipboard writes. One lock (the shared clipboard slot)
// serialises every write of the process; it is never held across history
// work or another lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/settings/history.hpp"
#include "quillex/platform/clipboard.hpp"

namespace quillex::shell {

using ClipboardOutcome = std::expected<void, std::string>;

// RGBA pixels (4 bytes a pixel, rows packed) as a PNG image.
ClipboardOutcome clipboard_set_image(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                     std::uint32_t height);
ClipboardOutcome clipboard_set_text(std::string_view text);
// One existing file as a file list; nothing older stays beside it.
ClipboardOutcome clipboard_write_file_drop(const std::filesystem::path& file);

// Copies an upload's link when asked (a failure is dropped) and records the
// upload in the history in every case. True when the link was copied.
bool copy_upload_link(settings::History& history, std::string_view link, bool copy,
                      const settings::EditableCapture* editable);

// At exit: takes the slot's lock and hands what the app put on the
// clipboard to a clipboard manager, if one runs, so it can still be pasted.
void release_shared_clipboard();

// The message of a clipboard failure.
std::string clipboard_message(const platform::ClipboardError& error);

}  // namespace quillex::shell
