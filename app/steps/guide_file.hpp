// guide.json: the one reader and writer of a guide folder's index.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "app/steps/guide_model.hpp"
#include "shared/json/record.hpp"

namespace quillex::steps {

const json::Enumeration<GuideState>& json_enum(json::For<GuideState>);
// The guide's keys, with every further key it keeps.
const json::Record<StepGuide>& json_record(json::For<StepGuide>);

// Reads and checks `folder`/guide.json. Errors: the system's text, "The
// guide index is too large.", the JSON reader's message with its place,
// "Unsupported guide version {n}." or "Invalid guide: {kind}.".
std::expected<StepGuide, std::string> read_step_guide(const std::filesystem::path& folder);

// Checks the guide and replaces `folder`/guide.json through a `pending-`
// file; on any failure the old file stays and no temporary file remains.
std::expected<void, std::string> write_step_guide(const std::filesystem::path& folder,
                                                  const StepGuide& guide);

// The document write_step_guide stores, without the checks.
std::string serialize_step_guide(const StepGuide& guide);
// Parses a document as read_step_guide does after its size checks.
std::expected<StepGuide, std::string> parse_step_guide(std::string_view text);

}  // namespace quillex::steps
