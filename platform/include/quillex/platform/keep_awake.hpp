// Keeping the screen saver and display power saving away while something
// long runs (a recording): XScreenSaverSuspend on a connection of its own,
// released when the returned hold is destroyed.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace quillex::platform {

class AwakeHold {
  public:
    virtual ~AwakeHold() = default;
};

// The error is a display text ("XOpenDisplay failed", ...).
std::expected<std::unique_ptr<AwakeHold>, std::string> keep_display_awake();

}  // namespace quillex::platform
