// Shot recipes: every refusal names where in the file it is; a recipe the
// check accepts runs as checked, each shot's output expanding to a valid
// path and each title pattern compiling in every locale of the run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "cli/shots/recipe.hpp"
#include "shared/json/json.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto document = json::parse(fuzz::as_text(data, size));
    if (!document) return 0;
    auto recipe = shots::read_shot_recipe(*document);
    if (!recipe) {
        QUILLEX_FUZZ_CHECK(!recipe.error().empty());
        for (const shots::RecipeIssue& issue : recipe.error()) {
            QUILLEX_FUZZ_CHECK(issue.path.starts_with('$'), issue.path);
            QUILLEX_FUZZ_CHECK(!issue.message.empty(), issue.path);
        }
        return 0;
    }
    QUILLEX_FUZZ_CHECK(!recipe->shots.empty());
    const auto scopes = shots::recipe_locale_scopes(*recipe, {});
    QUILLEX_FUZZ_CHECK(scopes.size() == std::max<std::size_t>(recipe->locales.size(), 1));
    for (const shots::LocaleScope& scope : scopes) {
        for (const shots::Shot& shot : recipe->shots) {
            auto output =
                shots::expand_recipe_template(shot.output, scope, shots::TemplateMode::output);
            QUILLEX_FUZZ_CHECK(output.has_value(), shot.output);
            auto path = shots::check_recipe_output_path(*output);
            QUILLEX_FUZZ_CHECK(path.has_value(), *output);
            QUILLEX_FUZZ_CHECK(!path->components.empty(), *output);
            if (const auto* window = std::get_if<shots::WindowTarget>(&shot.target))
                if (window->title_pattern)
                    QUILLEX_FUZZ_CHECK(
                        shots::compile_title_pattern(*window->title_pattern, scope).has_value(),
                        *window->title_pattern);
        }
    }
    return 0;
}
