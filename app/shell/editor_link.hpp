// The image editor joined to the running app: its state, the
// `quillex-editor` scheme, the editor window, the editor commands, the
// export and the request server's `annotate`.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/cli_server/executor.hpp"
#include "app/image_editor/editor_state.hpp"
#include "app/settings/settings.hpp"
#include "app/shell/call.hpp"
#include "app/shell/editor_checks.hpp"
#include "app/shell/window_commands.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/image/image.hpp"

namespace quillex::shell {

class App;

// The editor's open request, gate and document: one per app.
image_editor::EditorState& app_editor_state(App& app);
platform::SchemeHandler editor_scheme_handler(App& app);
// The editor window's text permission: from its current document page.
EditorSessionPermission editor_text_permission(App& app);

// Opens the editor on `loader`'s image and waits for the page's answer.
std::expected<bool, std::string> open_app_image_editor(App& app,
                                                       const image_editor::EditorLoader& loader,
                                                       image_editor::SharedFlag flag = nullptr);

// A finished capture (scrolling capture, page watch) for the editor: the
// image as PNG without marks, under a new shared flag that starts false.
// True when the page took it.
// A page of a document under review, as the editor's current document.
std::expected<bool, std::string> open_image_editor_for_document(
    App& app, const image_editor::EditorDocumentRef& reference);
std::expected<bool, std::string> open_capture_in_editor(App& app, const image::Image& picture);

// The saved image file of history item `id` when it still exists: a PNG,
// JPEG or WebP by its extension.
std::optional<std::filesystem::path> history_image_file(App& app, std::string_view id);
// The editable capture kept for history item `id` when its annotations
// use only `tools`.
std::optional<settings::EditableCapture> load_editable_capture(App& app, std::string_view id,
                                                               std::span<const std::string> tools);
// The same with the built-in tools, for an item that may name no entry.
std::optional<settings::EditableCapture> load_editable_capture_opt(
    App& app, const std::optional<std::string>& history_id);

// The editor's sources: a history item (with its editable capture) or a
// file, and the clipboard's image.
std::expected<bool, std::string> open_gallery_in_editor(App& app, std::string history_id,
                                                        std::span<const std::string> tools,
                                                        std::optional<std::filesystem::path> file);
std::expected<bool, std::string> open_clipboard_in_editor(App& app);

// An editor open that no caller waits for (a drop, a shortcut, the tray)
// tells its failure: the main window comes up and "image-editor-error"
// carries the message to every window.
void report_image_editor_error(App& app, const std::string& message);

// The quick-access card's copy (run on the blocking pool): an image file as
// an image, any other file as a file.
std::expected<void, std::string> quick_access_copy(App& app,
                                                   const std::optional<std::string>& history_id,
                                                   bool is_image,
                                                   const std::filesystem::path& file);

namespace commands {
Reply<bool> cmd_open_gallery_image(App& app, const Call& call, const OpenGalleryImageArgs& args);
Reply<bool> cmd_open_clipboard_image(App& app, const Call& call);
Reply<std::optional<image_editor::PendingEditorImage>> cmd_pending_editor_image(App& app,
                                                                                const Call& call);
Reply<bool> cmd_finish_editor_request(App& app, const Call& call,
                                      const FinishEditorRequestArgs& args);
Reply<Unit> cmd_hide_image_editor(App& app, const Call& call);
Reply<capture::EditorExportResult> cmd_export_editor_image(App& app, const Call& call);
Reply<image_editor::BackgroundPresets> cmd_save_background_presets(
    App& app, const Call& call, const SaveBackgroundPresetsArgs& args);
}  // namespace commands

void register_editor_requests(cli_server::CommandTable& table, App& app);

// The start-up step: inline preset pictures of the loaded settings move
// into asset files, and settings.json is rewritten when any did.
void move_inline_preset_images(App& app, settings::Settings& loaded);

}  // namespace quillex::shell
