// Shot recipes: the file's records, the complete check that turns every
// problem into an issue with its path, locale scopes, the expansion of
// templates, the check of output paths and window title patterns.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shared/image/image_format.hpp"
#include "shared/image_edit/marks.hpp"
#include "shared/json/json.hpp"
#include "shared/text_scan/regex.hpp"

namespace quillex::shots {

struct RecipeIssue {
    std::string path;
    std::string message;
    std::optional<std::string> shot;
    friend bool operator==(const RecipeIssue&, const RecipeIssue&) = default;
};

enum class SizeMismatchPolicy { fail, scale, crop };

struct MonitorTarget {
    std::uint32_t id = 0;
};
struct RegionTarget {
    image_edit::Rect rect;
};
struct WindowTarget {
    std::optional<std::string> app_name;
    std::optional<std::string> title_pattern;
};
using ShotTarget = std::variant<MonitorTarget, RegionTarget, WindowTarget>;

struct PixelSize {
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct Shot {
    std::string name;
    ShotTarget target;
    std::optional<PixelSize> size;
    std::optional<SizeMismatchPolicy> size_mismatch;
    std::optional<std::uint32_t> delay_ms;
    std::optional<bool> cursor;
    std::optional<image_edit::Rect> crop;
    std::optional<PixelSize> resize;  // a side may be 0
    std::vector<image_edit::Mark> annotations;
    std::string output;
};

struct ShotRecipe {
    std::vector<std::string> locales;
    std::vector<Shot> shots;
    std::map<std::string, std::string> variables;
};

using Variables = std::map<std::string, std::string, std::less<>>;
struct LocaleScope {
    const std::map<std::string, std::string>* defaults = nullptr;
    Variables overrides;
    std::optional<std::string> locale;
};

inline constexpr std::size_t max_run_shots = 10'000;

// The recipe, or every issue in the order found.
std::expected<ShotRecipe, std::vector<RecipeIssue>> read_shot_recipe(const json::Value& document);

// The single issue of a file that is not JSON.
RecipeIssue root_issue(std::string message);

enum class TemplateMode { output, title_pattern };
std::expected<std::string, std::string> expand_recipe_template(std::string_view text,
                                                               const LocaleScope& scope,
                                                               TemplateMode mode);

struct OutputPath {
    std::vector<std::string> components;
    image::ImageFormat format = image::ImageFormat::png;
};
std::expected<OutputPath, std::string> check_recipe_output_path(std::string_view text);

std::expected<text_scan::Regex, std::string> compile_title_pattern(std::string_view pattern,
                                                                   const LocaleScope& scope);

// The locales a run goes through (none: one slot without a locale).
std::vector<std::optional<std::string>> recipe_locale_slots(const ShotRecipe& recipe,
                                                            const Variables& overrides);
std::vector<LocaleScope> recipe_locale_scopes(const ShotRecipe& recipe, const Variables& overrides);

// Blank: empty or only Unicode white space; control: below U+0020 or
// U+007F..U+009F.
bool is_blank(std::string_view text);
bool has_control_character(std::string_view text);

}  // namespace quillex::shots
