/*
 * Thin forwarding layer: status and guide-list records go to the steps module's writers,
 * guide-state text to the generic record reader, and results and errors come back unchanged.
 */
#include "app/shell/record_forms.hpp"

namespace quillex::shell {

std::expected<std::string, std::string> step_status_to_json(const StepStatus& s) {
    return steps::step_status_json(s);
}

std::expected<json::Value, std::string> guide_summary_to_json(
    const std::vector<GuideSummary>& guides) {
    return steps::guide_summaries_to_json(guides);
}

std::expected<GuideState, json::Error> guide_state_from_text(std::string_view text) {
    return json::from_text<GuideState>(text);
}

}  // namespace quillex::shell
