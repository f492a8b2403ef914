// The image editor joined to the running app: its state, the
// `quillex-editor` scheme, the editor window, the editor commands, the
// export and the request server's `annotate`.
#pragma once

#include "app/cli_server/executor.hpp"
#include "app/image_editor/editor_state.hpp"
#include "app/settings/settings.hpp"
#include "app/shell/call.hpp"
#include "app/shell/editor_checks.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::shell {

class App;

image_editor::EditorState& app_editor_state();
platform::SchemeHandler editor_scheme_handler();
// The editor window's text permission: from its current document page.
EditorSessionPermission editor_text_permission();

// Opens the editor on `loader`'s image and waits for the page's answer.
std::expected<bool, std::string> open_app_image_editor(App& app,
                                                       const image_editor::EditorLoader& loader);

namespace commands {
Answer cmd_pending_editor_image(App& app, const Call& call);
Answer cmd_finish_editor_request(App& app, const Call& call);
Answer cmd_hide_image_editor(App& app, const Call& call);
Answer cmd_export_editor_image(App& app, const Call& call);
Answer cmd_save_background_presets(App& app, const Call& call);
}  // namespace commands

void register_editor_requests(cli_server::CommandTable& table, App& app);

// The start-up step: inline preset pictures of the loaded settings move
// into asset files, and settings.json is rewritten when any did.
void move_inline_preset_images(App& app, settings::Settings& loaded);

}  // namespace quillex::shell
