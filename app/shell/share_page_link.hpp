// Share pages as the app serves them: the export into a chosen folder, the
// confirmed upload to an S3 destination, and the command-line operation
// that does either without dialogs.
#pragma once

#include "app/cli_server/executor.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::shell {

class App;

Reply<std::optional<std::string>> cmd_export_share_page(App& app, const Call& call,
                                                        const IdArgs& args);
Reply<std::optional<std::string>> cmd_upload_share_page(App& app, const Call& call,
                                                        const UploadSharePageArgs& args);
void register_share_page_requests(cli_server::CommandTable& table, App& app);

// The language tag of a document from the interface language setting:
// "en" as "en-US", "system" as the system's language.
std::string page_language(std::string_view setting);

}  // namespace quillex::shell
