// One step of a step guide as the guide store keeps it, and its reader.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::settings {

struct ClickPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ClickPoint&, const ClickPoint&) = default;
};

enum class ClickButton { primary, secondary };

struct Step {
    std::string id;
    std::string image;
    std::optional<std::string> annotations;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    json::FloatForm scale;  // written with its fraction, as the guide file has it
    std::string captured_at;
    std::uint64_t delay_ms = 0;
    std::optional<ClickPoint> click;
    ClickButton button = ClickButton::primary;
    std::optional<json::Value> marker;  // a JSON object, carried unchanged
    std::string caption;
    json::Object extra;  // every other key, the later of a repeated one
    friend bool operator==(const Step&, const Step&) = default;
};

const json::Enumeration<ClickButton>& json_enum(json::For<ClickButton>);
// The step's key table, for the guide file that holds a list of steps.
const json::Record<Step>& json_record(json::For<Step>);

// Reads one step from its JSON text. The error is the JSON reader's message
// with its place ("missing field `id` at line 1 column 2").
std::expected<Step, std::string> deserialize_step_guide_step(std::string_view text);

}  // namespace quillex::settings
