/*
 * Finds windows under a point, turns the wheel there and reads or moves scroll bars through the
 * accessibility tree. The window part asks the window system anew on each call and keeps no state
 * but a reference to it. The accessibility part starts at desktop_accessibility(): an element
 * found at a point leads up through its parents, and one with a vertical scroll bar gives a
 * pattern to scroll by. Elements and patterns borrow the bus that the BusAccessibility object
 * owns, so that object must outlive them.
 */
#include "app/scrolling/desktop_scroll_input.hpp"

#include "quillex/platform/accessibility.hpp"
#include "quillex/platform/wheel_input.hpp"

namespace quillex::scrolling {

// An empty result means either that the list could not be read or that no fitting window holds the
// point.
std::optional<std::uint32_t> DesktopScrollInput::window_at(ScreenPoint point) {
    auto list = windows_.capturable_windows();
    if (!list) return std::nullopt;
    // Front to back: the first shown window whose frame holds the point.
    for (const auto& w : *list) {
        // Skipped windows do not block the search: a normal window beneath one of them can still
        // be the answer.
        if (w.minimized || !w.frame || w.role != platform::WindowRole::normal) continue;
        const auto& f = *w.frame;
        // The right and bottom edges are outside: x = 100 with width 50 covers 100 to 149, so
        // windows side by side never share a point.
        if (point.x >= f.x && point.x < f.x + f.width && point.y >= f.y &&
            point.y < f.y + f.height) {
            return w.id;
        }
    }
    return std::nullopt;
}

// The outer layer of the result is a failed query, the inner one an unknown window. Both count as
// gone, and so does a minimized window.
bool DesktopScrollInput::window_exists(std::uint32_t window) {
    auto found = windows_.describe(window);
    return found && found->has_value() && !(*found)->minimized;
}

// Gives 0 when the window cannot be described; a minimized window still gives its process, unlike
// in window_exists().
std::uint32_t DesktopScrollInput::window_process(std::uint32_t window) {
    auto found = windows_.describe(window);
    if (!found || !found->has_value()) return 0;
    return (*found)->pid;
}

bool DesktopScrollInput::turn_wheel(ScreenPoint point, int clicks) {
    return platform::turn_wheel_at(point.x, point.y, clicks).has_value();
}

namespace {

using platform::AccessibilityBus;
using platform::AccessibleNode;

// A scroll pane's vertical scroll bar: its value is the scroll position.
class BarPattern final : public ScrollPattern {
  public:
    // `page` is measured once, when the pattern is made, whereas the range and position are read
    // again on each call.
    BarPattern(AccessibilityBus& bus, AccessibleNode bar, double page)
        : bus_(bus), bar_(std::move(bar)), page_(page) {}
    bool vertically_scrollable() override {
        auto v = bus_.value(bar_);
        return v && v->maximum > v->minimum;
    }
    std::optional<double> vertical_percent() override {
        auto v = bus_.value(bar_);
        if (!v) return std::nullopt;
        return value_percent(v->minimum, v->maximum, v->current);
    }
    std::optional<double> vertical_view_size() override {
        auto v = bus_.value(bar_);
        if (!v) return std::nullopt;
        return value_view_size(v->minimum, v->maximum, page_);
    }
    // The range is read just before the write, because `percent` has to be mapped into the bar's
    // current range, which can change as content loads.
    bool set_vertical_percent(double percent) override {
        auto v = bus_.value(bar_);
        return v && bus_.set_value(bar_, value_for_percent(v->minimum, v->maximum, percent));
    }

  private:
    AccessibilityBus& bus_;
    AccessibleNode bar_;
    double page_;
};

class BusElement final : public AccessibleElement {
  public:
    BusElement(AccessibilityBus& bus, AccessibleNode node) : bus_(bus), node_(std::move(node)) {}
    bool is_root() override { return bus_.is_desktop(node_); }
    std::optional<std::uint32_t> process_id() override { return bus_.process_id(node_); }
    std::unique_ptr<AccessibleElement> parent() override {
        auto up = bus_.parent(node_);
        if (!up) return nullptr;
        return std::make_unique<BusElement>(bus_, std::move(*up));
    }
    std::unique_ptr<ScrollPattern> scroll_pattern() override {
        auto bar = bus_.vertical_scroll_bar(node_);
        if (!bar) return nullptr;
        // The bar runs along the visible part of the content.
        const double page =
            bus_.height(*bar).or_else([&] { return bus_.height(node_); }).value_or(0);
        return std::make_unique<BarPattern>(bus_, std::move(*bar), page);
    }
    std::optional<double> height() override { return bus_.height(node_); }

  private:
    AccessibilityBus& bus_;
    AccessibleNode node_;
};

class BusAccessibility final : public Accessibility {
  public:
    explicit BusAccessibility(std::unique_ptr<AccessibilityBus> bus) : bus_(std::move(bus)) {}
    std::unique_ptr<AccessibleElement> element_at(ScreenPoint point, std::uint32_t pid) override {
        auto node = bus_->element_at(pid, point.x, point.y);
        if (!node) return nullptr;
        return std::make_unique<BusElement>(*bus_, std::move(*node));
    }

  private:
    std::unique_ptr<AccessibilityBus> bus_;
};

}  // namespace

std::unique_ptr<Accessibility> desktop_accessibility() {
    auto bus = AccessibilityBus::connect(accessibility_timeout);
    if (!bus) return nullptr;
    return std::make_unique<BusAccessibility>(std::move(bus));
}

}  // namespace quillex::scrolling
