// Readers of small records that other subsystems own: the state of a stored
// guide and the outcome the editor window reports.
//
// The command-line requests `screenshot` and `upload_test`, their window
// target and image format, and the reply status live in shared/cli_ipc; the
// history entry's keys in app/settings; the keys of the step-guide requests
// with their reader in app/steps (guide_requests); the PDF worker's failure
// kind with its reply reader in shared/pdf (read_pdf_failure).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/image_editor/editor_state.hpp"
#include "app/steps/guide_file.hpp"
#include "app/steps/guide_list.hpp"
#include "app/steps/step_session.hpp"
#include "shared/json/record.hpp"

namespace quillex::shell {

// Stored guide state -------------------------------------------------------

using StepStatus = steps::StepStatus;
using GuideState = steps::GuideState;
using GuideSummary = steps::GuideSummary;

// Compact text, keys in the table's order. It cannot fail on a record of
// this type; the result keeps the error form the callers hand on.
std::expected<std::string, std::string> step_status_to_json(const StepStatus& status);
// The value form: each object's keys in ascending order.
std::expected<json::Value, std::string> guide_summary_to_json(
    const std::vector<GuideSummary>& guides);

// GuideState is the steps' own (capturing, ready), read by their enumeration.
// Strict: exactly "capturing" or "ready" (or a one-key object of one with
// null); the error carries its line and column.
std::expected<GuideState, json::Error> guide_state_from_text(std::string_view text);

// Editor outcome ------------------------------------------------------------

// The editor's own, read by its enumeration (also for
// arg_required<EditorOutcome>(call, "outcome")).
using image_editor::editor_outcome_from_value;
using image_editor::EditorOutcome;

}  // namespace quillex::shell
