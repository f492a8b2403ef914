// Listing the stored guides from their headers, and the JSON value of a
// guide that the front end and the command line receive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/steps/guide_model.hpp"
#include "shared/json/record.hpp"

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
const json::Record<GuideSummary>& json_record(json::For<GuideSummary>);

// One sound guide, as its header gives it.
struct GuideListEntry {
    std::string id;  // the folder's name
    std::string title;
    std::string created_at;
    std::string updated_at;
    GuideState state = GuideState::ready;
    std::uint64_t step_count = 0;
};

// A walk of the step-guides folder, entry by entry in the folder's own
// order; a folder that cannot be listed has no entries.
class GuideWalk {
  public:
    explicit GuideWalk(const std::filesystem::path& root);
    // The guide folders (a guide id as name, holding a guide.json entry)
    // that next_guide_header passed over because that file is no sound
    // guide, in walk order.
    const std::vector<std::string>& passed_over() const { return passed_over_; }

  private:
    friend std::optional<GuideListEntry> next_guide_header(GuideWalk& walk);
    std::filesystem::directory_iterator it_;
    std::vector<std::string> passed_over_;
};

// The walk's next sound guide: a folder named by a guide id whose guide.json
// (at most 8 MiB, larger ones are not read) holds a version 1 header naming
// that id. Only the header keys are read, the steps only counted. Never
// fails: anything else is skipped; none when the walk is over.
std::optional<GuideListEntry> next_guide_header(GuideWalk& walk);

// Every guide folder of `root` (a 32-digit lowercase hex name holding a
// guide.json entry): the sound guides from their headers, the others as
// unreadable, readable ones first, each group newest first by `createdAt`;
// never fails.
std::vector<GuideSummary> list_step_guides(const std::filesystem::path& root);

json::Value guide_summaries_to_json(const std::vector<GuideSummary>& list);

// The guide as a JSON value (keys sorted), with the kept further keys.
json::Value step_guide_to_value(const StepGuide& guide);

}  // namespace quillex::steps
