// Stand-ins for FFmpeg in tests: shell scripts in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::encoding::testing {

class FakeFfmpegTest : public ::testing::Test {
  protected:
    platform::testing::ScopedTempDir dir;
    // An executable "#!/bin/sh" script `name` with `body`.
    std::filesystem::path script(std::string_view name, std::string_view body) {
        const auto path = dir.write(name, "#!/bin/sh\n" + std::string(body));
        ::chmod(path.c_str(), 0755);
        return path;
    }
};

}  // namespace quillex::encoding::testing
