// The annotation items the editor draws (its strokes), as stored beside
// editable captures and step guides: which tools exist, and whether one
// stored item is well formed.
#pragma once

#include <span>
#include <string>

#include "shared/json/json.hpp"

namespace quillex::settings {

// The enabled annotation tools, sorted by name; built once.
std::span<const std::string> editable_tool_catalog();

bool is_valid_editable_annotation(const json::Value& annotation,
                                  std::span<const std::string> tools);

}  // namespace quillex::settings
