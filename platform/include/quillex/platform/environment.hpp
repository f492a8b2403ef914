// Environment variables behind a lookup, so tests choose what code sees.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::platform {

// The value of one variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// This process's environment, read at each call.
EnvironmentLookup process_environment();

// A fixed set of variables; everything else is unset.
EnvironmentLookup fixed_environment(std::map<std::string, std::string, std::less<>> variables);

}  // namespace quillex::platform
