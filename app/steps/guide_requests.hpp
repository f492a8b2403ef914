// The guide window's requests through the front-end command `step_guide`:
// list, get, update, delete, opening the window and the three export calls.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/steps/guide_exports.hpp"
#include "app/steps/guide_file.hpp"
#include "app/steps/guide_list.hpp"
#include "app/steps/guide_model.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::steps {

struct GuideRequestContext {
    std::filesystem::path root;  // step-guides
    // The guide of the running session, if any.
    std::function<std::optional<std::string>()> capturing;
    // The guide window's selection: guide id and whether its session
    // ended at the step limit.
    std::function<std::optional<std::pair<std::string, bool>>()> selection;
    std::function<std::expected<void, std::string>(const std::optional<std::string>& id)>
        open_window;
    // "step-guide-changed" for this guide id.
    std::function<void(const std::string& id)> changed;
    // The export's save or folder dialog.
    ExportTargetChooser choose_export_target;
    // Shows a written export in the file manager; a failure is only logged.
    std::function<std::expected<void, std::string>(const std::filesystem::path&)> reveal;
    std::string still_capturing;  // native text 149
    std::string unavailable;      // native text 150
    // The open exports: the app's, or a table of this context's own.
    std::shared_ptr<GuideExports> exports = std::make_shared<GuideExports>();
};

// Reads the request (object tagged by `kind`, or an array of the kind and
// its fields); the error is the reader's message.
struct GuideRequest;
std::expected<std::shared_ptr<const GuideRequest>, std::string> read_guide_request(
    const json::Value& value);

// Whether it is an "openWindow" request, which needs no guide folder.
bool opens_guide_window(const GuideRequest& request);

// The step guide's window and its page.
inline constexpr std::string_view guide_window_label = "step-guide";
inline constexpr std::string_view guide_window_page = "index.html?stepGuide=1";

// The guide window's events: "step-guide-changed" names the guide whose
// file changed; "step-guide-select" the guide to show, and whether its
// session ended at the step limit.
struct GuideChanged {
    std::string id;
};
const json::Record<GuideChanged>& json_record(json::For<GuideChanged>);
struct GuideSelection {
    std::string id;
    bool limit_reached = false;
};
const json::Record<GuideSelection>& json_record(json::For<GuideSelection>);

// guide_window_page, with "&id=" and the id when it is a guide id
// and then "&limitReached=1" when that is set.
std::string guide_window_url(const std::optional<std::string>& id, bool limit_reached);

// The answers of the guide window's requests, written with their keys
// ascending (the window has always had them so).
struct GuideListing {
    std::optional<std::string> capturing;
    std::vector<GuideSummary> guides;
    std::optional<GuideSelection> selected;
};
const json::Record<GuideListing>& json_record(json::For<GuideListing>);

// A guide with, per step, its annotation items (objects only; a file that is
// missing, too large or not a JSON array adds none and is reported) and its
// click marker numbered from 1; "ok" once a change is applied. The items are
// the user's drawing, passed on as they are.
struct GuideView {
    StepGuide guide;
    std::optional<std::string> result;
    std::vector<std::vector<json::Value>> strokes;
};
const json::Record<GuideView>& json_record(json::For<GuideView>);

struct GuideExportWritten {
    std::string path;
    std::string result = "ok";
};
const json::Record<GuideExportWritten>& json_record(json::For<GuideExportWritten>);

using GuideAnswerForm =
    std::variant<GuideListing, GuideView, GuideExportBegun, GuideExportWritten, GuideOutcome>;
const json::Union<GuideAnswerForm>& json_union(json::For<GuideAnswerForm>);
// Null for opening the window and aborting an export.
using GuideAnswer = std::optional<GuideAnswerForm>;

std::expected<GuideAnswer, std::string> step_guide_request(const GuideRequestContext& context,
                                                           std::string_view window,
                                                           const GuideRequest& request);

// The guide's view. Caller holds guide_lock.
GuideView guide_view(const std::filesystem::path& folder, const StepGuide& guide);

}  // namespace quillex::steps
