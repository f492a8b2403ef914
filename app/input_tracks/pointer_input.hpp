// The one pointer-input registration of the app: while it is held, every
// press of a mouse button anywhere on the desktop reaches its callback,
// except presses on our own windows and repeats of a button already down.
// One feature holds it at a time; the next is told it is busy.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/input_tracks/input_recorder.hpp"

namespace quillex::input_tracks {

inline constexpr std::string_view pointer_input_busy_message = "Pointer input registration is busy";

struct PointerPress {
    platform::MonotonicTime at{};
    std::int32_t x = 0;  // root pixels
    std::int32_t y = 0;
    std::uint8_t button = 0;  // 0 primary, 1 secondary, 2 middle
};
using PointerCallback = std::function<void(const PointerPress&)>;

struct PointerInputError {
    bool busy = false;
    std::string text;
};

// Dropping it ends the delivery (the source's thread is gone when the
// last holder lets go) and frees the registration.
using PointerRegistration = std::shared_ptr<void>;

class PointerInput {
  public:
    explicit PointerInput(std::shared_ptr<InputSource> source);
    std::expected<PointerRegistration, PointerInputError> acquire(PointerCallback callback);

  private:
    std::shared_ptr<InputSource> source_;
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<bool> held_ = std::make_shared<bool>(false);
};

// The per-button rule: a press counts only after a release of the same
// button; one over our own window still marks the button down.
class PressFilter {
  public:
    bool take(const ButtonEvent& event);

  private:
    bool down_[3] = {false, false, false};
};

}  // namespace quillex::input_tracks
