// The command line's step requests: the guides in the step-guides folder
// (list, get, update, delete and export) and the step capture's actions.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/steps/guide_exports.hpp"
#include "app/steps/step_session.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/cli_ipc/request.hpp"
#include "shared/image/image.hpp"

namespace quillex::steps {

struct StepCliContext {
    std::filesystem::path root;  // the step-guides folder
    // The guide id of the running step capture session, if any.
    std::function<std::optional<std::string>()> capturing;
    // "This guide is still capturing. Stop step capture first." in the
    // user's language.
    std::string still_capturing;
    // The document language when the request names none.
    std::string default_lang = "en-US";
    // The guide window's open exports, which a deleted guide's go from:
    // the app's, or a table of this context's own.
    std::shared_ptr<GuideExports> exports = std::make_shared<GuideExports>();
    // Told the id of a guide a request deleted or changed, so an open guide
    // window reloads it.
    std::function<void(const std::string&)> changed;
};

cli_ipc::CliOutcome cli_step_list(const StepCliContext& context);
cli_ipc::CliOutcome cli_step_get(const StepCliContext& context, const cli_ipc::StepGet& request);
cli_ipc::CliOutcome cli_step_delete(const StepCliContext& context,
                                    const cli_ipc::StepDelete& request);
cli_ipc::CliOutcome cli_step_update(const StepCliContext& context,
                                    const cli_ipc::StepUpdate& request);
cli_ipc::CliOutcome cli_step_export(const StepCliContext& context,
                                    const cli_ipc::StepExport& request);

// The click ring the command-line export draws on a step picture: radius
// 18 and width 4 at scale 1, scaled by the step's scale held to 1..8.
void draw_click_ring(image::Image& picture, std::int32_t cx, std::int32_t cy, double scale);

// `quillex-cli step start|status|pause|resume|stop`.
cli_ipc::CliOutcome cli_step_action(StepCapture& capture, std::string_view action,
                                    bool open_window);

}  // namespace quillex::steps
