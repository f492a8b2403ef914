// Listing the stored guides from their headers, and the JSON value of a
// guide that the front end and the command line receive.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/steps/guide_model.hpp"

namespace quillex::steps {

struct GuideSummary {
    std::string id;
    std::string title;
    std::string created_at;
    std::string updated_at;
    std::optional<GuideState> state;  // none when unreadable
    std::size_t count = 0;
    bool readable = false;
};

// Every guide folder of `root` (a 32-digit lowercase hex name holding a
// guide.json entry): readable ones first, each group newest first by
// `createdAt`; never fails.
std::vector<GuideSummary> list_step_guides(const std::filesystem::path& root);

json::Value guide_summary_to_json(const GuideSummary& summary);
json::Value guide_summaries_to_json(const std::vector<GuideSummary>& list);

// The guide as a JSON value (keys sorted), with the kept further keys.
json::Value step_guide_to_value(const StepGuide& guide);

}  // namespace quillex::steps
