// Step guides in memory: the guide and step records, their ids and file
// names, the limits every stored guide keeps, and the one edit of a guide.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/settings/step_record.hpp"
#include "quillex/platform/clock.hpp"
#include "shared/json/json.hpp"

namespace quillex::steps {

inline constexpr std::size_t max_title_chars = 200;
inline constexpr std::size_t max_steps = 300;
inline constexpr std::size_t max_caption_chars = 4000;
inline constexpr std::uint64_t max_guide_file_bytes = 8'388'608;

enum class GuideState { capturing, ready };
// One step: the same record the rest of the app reads steps with.
using ClickButton = settings::ClickButton;
using StepClick = settings::ClickPoint;
using GuideStep = settings::Step;

struct StepGuide {
    std::uint32_t version = 1;
    std::string id;
    std::string title;
    std::string created_at;
    std::string updated_at;
    GuideState state = GuideState::capturing;
    std::uint64_t revision = 1;
    std::uint32_t stroke_format = 1;
    std::vector<GuideStep> steps;
    json::Object extra;
    friend bool operator==(const StepGuide&, const StepGuide&) = default;
};

struct CaptionEdit {
    std::string step;
    std::string text;
};
struct TitleChange {
    std::string title;
};
struct OrderChange {
    std::vector<std::string> order;
};
struct DeleteChange {
    std::string step;
};
using GuideChange = std::variant<TitleChange, CaptionEdit, OrderChange, DeleteChange>;

struct ChangeApplied {
    std::optional<GuideStep> removed;  // the deleted step, whose files the caller removes
};
struct ChangeConflict {};
struct ChangeNotReady {};
struct ChangeRefused {
    std::string message;
};
using ChangeOutcome = std::variant<ChangeApplied, ChangeConflict, ChangeNotReady, ChangeRefused>;

enum class StepFileKind { png, json };
struct StepFileName {
    std::string step_id;
    std::uint32_t number = 0;
    StepFileKind kind = StepFileKind::png;
    friend bool operator==(const StepFileName&, const StepFileName&) = default;
};

inline constexpr std::string_view invalid_guide_id_error = "Invalid guide id.";
inline constexpr std::string_view invalid_guide_change_error = "Invalid guide change.";
inline constexpr std::string_view guide_conflict_error = "Guide revision conflict.";

// `text` is exactly `length` characters of 0-9 and a-f.
bool is_lower_hex(std::string_view text, std::size_t length);

// "Invalid guide: {kind}." for the first rule the guide breaks.
std::expected<void, std::string> validate_step_guide(const StepGuide& guide);

// Edits a guide just read under the guide lock; `guide` changes only when
// the outcome is applied. `now` is the time stamp of the change.
ChangeOutcome apply_guide_change(StepGuide& guide, std::uint64_t base, const GuideChange& change,
                                 std::string_view now);

// The folder named `id` in `root`, when `id` is a guide id.
std::optional<std::filesystem::path> guide_dir_for_id(const std::filesystem::path& root,
                                                      std::string_view id);

// "<16 hex>-<n>.png" or "<16 hex>-<n>.json", n of 1 to 9 digits without a
// leading zero; nothing for any other name.
std::optional<StepFileName> parse_step_file_name(std::string_view name);

// RFC 3339 UTC with milliseconds and "Z": "2026-01-02T03:04:05.678Z".
std::string guide_time_stamp(platform::SystemTime time);

// 32 lowercase hex digits of a version-4 UUID made from 16 random bytes.
std::string guide_id_from_random(std::array<std::uint8_t, 16> random);
// The first 16 of them: a step id, whose 13th character is always '4'.
std::string step_id_from_random(std::array<std::uint8_t, 16> random);

}  // namespace quillex::steps
