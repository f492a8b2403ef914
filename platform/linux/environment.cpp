/*
 * Supplies variable lookups, either from the process environment or from a fixed map; an unset
 * name gives nullopt, while a variable set to nothing gives an empty string.
 */
#include "quillex/platform/environment.hpp"

#include <cstdlib>

namespace quillex::platform {

EnvironmentLookup process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view need not be.
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

EnvironmentLookup fixed_environment(std::map<std::string, std::string, std::less<>> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
}

}  // namespace quillex::platform
