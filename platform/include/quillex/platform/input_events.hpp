// Raw pointer buttons and keys of the X server through XInput2 raw
// events (XTest input included), read on a connection and a thread of
// their own, and the pointer's position.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillex/platform/clock.hpp"

namespace quillex::platform {

struct RawButtonEvent {
    std::uint8_t button = 0;  // 0 primary, 1 secondary, 2 middle
    bool pressed = false;
    std::int32_t x = 0;  // the pointer when the event arrived, root pixels
    std::int32_t y = 0;
    MonotonicTime at{};
    // Over a window of this process.
    bool over_own_window = false;
};

class RawInputWatch {
  public:
    // `display_name` empty: $DISPLAY. Fails without XInput2 2.0.
    static std::expected<std::unique_ptr<RawInputWatch>, std::string> open(
        const std::string& display_name, std::function<void(const RawButtonEvent&)> on_button);
    ~RawInputWatch();
    RawInputWatch(const RawInputWatch&) = delete;
    RawInputWatch& operator=(const RawInputWatch&) = delete;

    // Keysyms (letters as upper case) held now, and those pressed and
    // released again since the last call, so a short press is not missed.
    std::vector<std::uint32_t> held_keys();

    struct Impl;

  private:
    explicit RawInputWatch(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The pointer's root position over a connection of its own; one reader
// per thread.
class PointerReader {
  public:
    static std::expected<std::unique_ptr<PointerReader>, std::string> open(
        const std::string& display_name);
    ~PointerReader();
    std::optional<std::pair<std::int32_t, std::int32_t>> position();

    struct Impl;

  private:
    explicit PointerReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillex::platform
