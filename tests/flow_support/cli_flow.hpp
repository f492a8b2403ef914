// The fixture of flows that drive the real app through the built
// quillex-cli: the shared real-app test with folders of its own, the app
// started by the first command and ended with SIGTERM to its pid.
#pragma once

#include "tests/flow_support/cli_run_itest_support.hpp"

namespace quillex::testing {

using CliFlow = cli_testing::CliAppTest;

}  // namespace quillex::testing
