// Helpers shared by the settings tests.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/settings/settings.hpp"
#include "shared/json/value_readers_testing.hpp"

namespace quillex::settings::testing {

using json::testing::ErrorCase;
using json::testing::expect_errors;
using json::testing::parsed;

// The eleven required keys, then `extra` (members joined by ","), whose
// keys replace required ones of the same name.
inline std::string required_object(std::string_view extra = "") {
    return fmt::format(
        R"({{"autoCopyLink":true,"closeAfterUpload":false,"notifications":true,)"
        R"("rememberRegion":false,"showCursor":true,"language":"en","format":"png","jpegQuality":85,)"
        R"("saveDirectory":"/tmp","launchAtStartup":false,"shortcuts":{{}}{}{}}})",
        extra.empty() ? "" : ",", extra);
}

inline Result<Settings> read(std::string_view text) { return settings_from_value(parsed(text)); }

}  // namespace quillex::settings::testing
