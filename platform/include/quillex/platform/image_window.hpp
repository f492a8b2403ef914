// A borderless window that floats above all others and shows one picture:
// the desktop's pins. It never takes the keyboard focus; the pointer, the
// wheel and a context menu reach it as events. No web view runs in it.
//
// Threading: every call, and the event handler, runs on the main thread
// (after `init_gui`). The polled key and pointer queries too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::platform {

enum class PointerEventKind {
    enter,
    leave,
    motion,
    press,
    release,
    double_press,
    wheel,
    menu,
    pinch
};

struct PointerEvent {
    PointerEventKind kind = PointerEventKind::motion;
    int button = 0;       // press, release, double_press: 1 left, 2 middle, 3 right
    double root_x = 0.0;  // screen pixels
    double root_y = 0.0;
    double wheel_notches = 0.0;  // wheel: positive away from the user (zoom in)
    bool alt = false;            // wheel: Alt was held
    // pinch (touch-pad or touch screen): the distance between the fingers
    // as a share of the distance at the gesture's start, which comes with
    // `pinch_begin` and scale 1; the root point is the fingers' centre.
    double pinch_scale = 1.0;
    bool pinch_begin = false;
};

struct MenuEntry {
    int id = 0;  // 0 with an empty label: a separator
    std::string label;
    bool checked = false;  // shown with a check mark when `checkable`
    bool checkable = false;
    std::vector<MenuEntry> submenu;
};

// A pin: a window the window manager keeps above the others. A card: a
// notification popup the window manager leaves alone (no frame, no
// placement), which takes neither the wheel nor touch gestures.
enum class ImageWindowKind { pin, card };

class ImageWindow {
  public:
    using Handler = std::function<void(const PointerEvent&)>;

    // Created hidden, 1 x 1 at (0, 0), titled `title`.
    static GuiResult<std::unique_ptr<ImageWindow>> create(
        std::string title, Handler handler, ImageWindowKind kind = ImageWindowKind::pin);
    ~ImageWindow();
    ImageWindow(const ImageWindow&) = delete;
    ImageWindow& operator=(const ImageWindow&) = delete;

    // Shows `pixels` (premultiplied BGRA, one word per pixel, `width` x
    // `height`) at `origin` with the given opacity (0..1; seen only where a
    // compositor runs). The window takes that size and place.
    // The window keeps `pixels` (shared, never changed) until the next paint.
    GuiResult<void> paint(std::shared_ptr<const std::vector<std::uint32_t>> pixels, int width,
                          int height, ScreenPoint origin, double opacity);
    void move(ScreenPoint origin);
    // Maps the window without giving it the focus, at its last place.
    void show();
    // Unmaps it and returns once the X server has done so.
    void hide_and_wait();
    bool visible() const;
    // Whether the X server shows it now (a shown window is mapped once the
    // loop has run).
    bool mapped() const;
    // What assistive tools read for the window; its title stays the one
    // it was made with.
    void set_accessible_name(const std::string& name);
    // While on, the pointer passes through the window to what lies below.
    void set_click_through(bool on);
    // The X window id (0 before it is realised).
    std::uint64_t native_id() const;

    // A popup menu at the pointer; `chosen` gets the id of the picked item,
    // or nothing when the menu closes without a choice.
    void popup_menu(const std::vector<MenuEntry>& entries, std::function<void(int)> chosen);
    // The same menu for a caller that must know when it has closed: `done`
    // runs from the loop once it has, with the picked id or nothing. The
    // menu does not depend on the window living that long.
    void popup_menu_until_closed(const std::vector<MenuEntry>& entries,
                                 std::function<void(std::optional<int>)> done);

    // From within a pointer event's handler: drags `file` out of the window
    // to other programs, as a URI list and, with `offer_png`, as the PNG
    // bytes of the file. `ended` runs at the drag's end, inside the toolkit's
    // signal, with whether it was dropped; false when the drag could not
    // start (then `ended` never runs).
    bool begin_file_drag(std::filesystem::path file, bool offer_png,
                         std::function<void(bool dropped)> ended);

    struct Impl;

  private:
    explicit ImageWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Polled state, for a window that never holds the focus.
bool escape_key_down();
bool left_button_down();
GuiResult<ScreenPoint> pointer_position_now();
// The work area of the monitor nearest to `point`.
GuiResult<ScreenRect> work_area_near(ScreenPoint point);

// A monitor as the toolkit lays windows out on it: its work area in window
// coordinates and its scale factor. `id` names it while it stays connected.
struct MonitorArea {
    std::uintptr_t id = 0;
    ScreenRect work;
    int scale = 1;
};
// The monitor at `point` (window coordinates), or under the pointer.
std::optional<MonitorArea> monitor_at(std::optional<ScreenPoint> point);
std::optional<MonitorArea> monitor_by_id(std::uintptr_t id);

}  // namespace quillex::platform
