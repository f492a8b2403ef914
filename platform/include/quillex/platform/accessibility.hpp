// The accessibility tree of other programs (AT-SPI2 on Linux), as far as a
// scrolling capture needs it: the element under a point, its parents, and
// the vertical scroll bar of a scroll pane with its value; and a program's
// top-level windows with their names and places.
//
// Each AccessibilityBus is its own connection to the accessibility bus, so
// a worker thread can use it without touching the toolkit's own
// accessibility bridge, which runs on the main loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillex::platform {

struct AccessibleNode {
    std::string bus;   // the owning program's bus name
    std::string path;  // the object path on that bus
};

struct AccessibleExtents {
    std::int32_t x = 0;  // screen pixels
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const AccessibleExtents&) const = default;
};

struct AccessibleValue {
    double minimum = 0;
    double maximum = 0;
    double current = 0;
};

class AccessibilityBus {
  public:
    // Null when no accessibility bus answers (none installed, or turned
    // off); `timeout` bounds every call made through the connection.
    static std::unique_ptr<AccessibilityBus> connect(std::chrono::milliseconds timeout);
    virtual ~AccessibilityBus() = default;

    // The deepest element under the desktop point (x, y) in the frames of
    // the program with process id `pid`.
    virtual std::optional<AccessibleNode> element_at(std::uint32_t pid, std::int32_t x,
                                                     std::int32_t y) = 0;
    virtual std::optional<AccessibleNode> parent(const AccessibleNode& node) = 0;
    // The top-level windows of the program with process id `pid`, shown or
    // not.
    virtual std::vector<AccessibleNode> windows_of(std::uint32_t pid) = 0;
    // The name assistive tools read for the element.
    virtual std::optional<std::string> name(const AccessibleNode& node) = 0;
    // Where the element lies on screen.
    virtual std::optional<AccessibleExtents> extents(const AccessibleNode& node) = 0;
    // The desktop, above every program's tree.
    virtual bool is_desktop(const AccessibleNode& node) = 0;
    virtual std::optional<std::uint32_t> process_id(const AccessibleNode& node) = 0;
    // For a scroll pane: its vertical scroll bar that carries a value.
    virtual std::optional<AccessibleNode> vertical_scroll_bar(const AccessibleNode& node) = 0;
    // Height of the element on screen, in pixels.
    virtual std::optional<double> height(const AccessibleNode& node) = 0;
    virtual std::optional<AccessibleValue> value(const AccessibleNode& node) = 0;
    virtual bool set_value(const AccessibleNode& node, double value) = 0;
};

}  // namespace quillex::platform
