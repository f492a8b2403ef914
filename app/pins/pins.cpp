/*
 * Shows pinned pictures in windows and keeps them in step with the registry: registry_ holds each
 * pin's data, windows_ what is on screen. Requests to open or close pins are handed to the main
 * thread, and the caller waits for the answer up to a time limit. Pointer events change a pin's
 * view and repaint it, while commands go through dispatch to a spawned task, which returns to the
 * main thread when a window must change. The counts in grabs_ let a screen grab learn of pins from
 * its own thread, and alive_ makes callbacks that arrive after shutdown do nothing.
 */
#include "app/pins/pins.hpp"

#include <cmath>

#include "quillex/platform/dialogs.hpp"
#include "quillex/platform/image_window.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/image/limits.hpp"

namespace quillex::pins {

namespace {

using namespace std::chrono_literals;
// Longest wait for the main thread when pins are opened, closed or changed; past it the failure
// text is reported.
constexpr auto kMainWait = 10s;
// Longest wait for pins to hide before a grab; past it begin_capture takes back its count and
// fails.
constexpr auto kCaptureWait = 5s;
// Pause between ticks of a hovered or dragged pin, so the pointer and Escape are polled at most
// about 28 times a second.
constexpr auto kHoverTick = 35ms;

// Menu item ids of the pin's context menu.
constexpr int kMenuResetSize = 10;
// Each id is the opacity in percent plus 20, so 45 means 25% and 120 means 100%. The offset keeps
// these ids apart from the commands 1 to 5 and from kMenuResetSize; the menu callback subtracts it
// again.
constexpr int kMenuOpacity[] = {45, 70, 95, 120};

}  // namespace

// What the screen side keeps for one pin, under the same id as its registry entry. Callbacks hold
// the id and look the window up again, since the pin may have been closed in between.
struct Pins::Window {
    std::unique_ptr<platform::ImageWindow> window;
    std::shared_ptr<const PinImage> image;
    PinView view;
    // Shared with the window, which shows it until the next paint.
    std::shared_ptr<const std::vector<std::uint32_t>> scaled;
    // The size `scaled` was made for; paint scales again when the view asks for another.
    std::int32_t scaled_width = 0, scaled_height = 0;
    // Pointer position up to which the drag has been applied, in root coordinates; empty when no
    // drag is on. Motion events and ticks both advance it, so neither applies a movement twice.
    std::optional<std::pair<double, double>> drag_anchor;
    // Repeats the registry's flag for handle_event; the two are set and cleared together.
    bool click_through = false;
    // Escape's state at the last look, so that a key held down counts as one press.
    bool escape_down = false;
    // Set while a grab keeps the window off the screen, also for a pin that opened during the
    // grab.
    bool hidden_for_capture = false;
    std::uint64_t timer_generation = 0;  // a running timer carries the current one
    bool timer_running = false;
    double zoom_gesture = 0;  // the pinch's last finger distance, 0 for none
};

// Callbacks take a weak_ptr to this flag: it expires with the object, and it reads false as soon
// as shut_down has run.
Pins::Pins(PinHost& host) : host_(host), alive_(std::make_shared<bool>(true)) {}

Pins::~Pins() { shut_down(); }

// The flag goes first, so a callback that comes later stops before it looks for a window. The
// destructor calls this again after an explicit call; by then there is nothing left to clear.
void Pins::shut_down() {
    *alive_ = false;
    (void)registry_.remove_all();
    windows_.clear();
    count_windows();
}

std::optional<PinWindowState> Pins::window_state(std::uint64_t id) const {
    auto it = windows_.find(id);
    if (it == windows_.end()) return std::nullopt;
    return PinWindowState{it->second->window->native_id(), it->second->window->mapped()};
}

std::string Pins::failed_text() { return host_.native_text(kTextPinFailed); }

std::expected<std::uint64_t, std::string> Pins::open(PinWindowRequest request) {
    // Counted before the main thread makes the window, so that a grab
    // starting meanwhile waits for it and finds it hidden.
    {
        std::lock_guard lock(grabs_->mutex);
        ++grabs_->opening;
    }
    // Stays empty when the main thread never got to the request, which tells that case apart from
    // a refusal by create_on_main.
    std::optional<std::expected<std::uint64_t, std::string>> reply;
    auto ran = platform::run_on_main_and_wait(
        [&] { reply.emplace(create_on_main(std::move(request))); }, kMainWait);
    {
        std::lock_guard lock(grabs_->mutex);
        --grabs_->opening;
    }
    if (!ran || !reply) return std::unexpected(failed_text());
    return std::move(*reply);
}

std::expected<std::uint64_t, std::string> Pins::pin_image_file(const std::filesystem::path& path,
                                                               std::optional<PinDraft> draft) {
    if (!path.is_absolute()) return std::unexpected(host_.native_text(kTextImageUnreadable));
    auto decoded = image::read_image_input_file(path);
    if (!decoded) return std::unexpected(host_.native_text(kTextImageUnreadable));
    auto picture = std::make_shared<PinImage>(pin_image_from(std::move(*decoded)));
    // With no position and no scale given, create_on_main places the pin by the pointer at scale
    // 1.
    return open({std::nullopt, std::nullopt, std::move(picture), std::move(draft)});
}

std::expected<std::uint64_t, std::string> Pins::pin_clipboard() {
    auto picture = host_.clipboard_image();
    if (!picture) return std::unexpected(host_.native_text(kTextNoClipboardImage));
    // Widened to 64 bits before multiplying: 40,000 × 40,000 × 4 is 6,400,000,000, more than 32
    // bits hold. A shorter buffer is refused and a longer one trimmed, so the pixels match the
    // stated size.
    const std::uint64_t needed = std::uint64_t{picture->width} * picture->height * 4;
    if (picture->pixels.size() < needed)
        return std::unexpected(host_.native_text(kTextNoClipboardImage));
    picture->pixels.resize(needed);
    return open({std::nullopt, std::nullopt, std::make_shared<PinImage>(std::move(*picture)),
                 std::nullopt});
}

// Admits the pin first, to get its id, then builds, paints and shows the window. Once admitted,
// each failure must go through `fail`, or the registry would go on counting a pin that has no
// window.
std::expected<std::uint64_t, std::string> Pins::create_on_main(PinWindowRequest request) {
    if (!*alive_) return std::unexpected(failed_text());
    const PinImage& image = *request.image;
    // An empty picture, such as a cut that began beyond the screenshot's edge, is refused here,
    // before it can take an id.
    if (image.width < 1 || image.height < 1 || image.width > image::max_image_side ||
        image.height > image::max_image_side ||
        std::uint64_t{image.width} * image.height > image::max_image_pixels)
        return std::unexpected(failed_text());
    auto admitted = registry_.admit(request.image, std::move(request.draft));
    if (!admitted) {
        std::string text = host_.native_text(kTextPinLimit);
        // The marker "{count}" is 7 characters long, hence `at + 7`; a text without it is used
        // unchanged.
        if (auto at = text.find("{count}"); at != std::string::npos)
            text = text.substr(0, at) + std::to_string(kMaxPins) + text.substr(at + 7);
        return std::unexpected(std::move(text));
    }
    const std::uint64_t id = *admitted;
    // Takes back the admission and, if the window is already in windows_, erases that too.
    // `window` below then refers to a destroyed object, so callers return at once.
    auto fail = [&] {
        registry_.remove(id);
        if (windows_.erase(id) != 0) count_windows();
        return std::unexpected(failed_text());
    };

    auto state = std::make_unique<Window>();
    state->image = request.image;
    const double scale = request.scale.value_or(1.0);
    // The scale is picture pixels per screen unit: 800 pixels at scale 2 give a base width of 400.
    state->view.base_width = image.width / scale;
    state->view.base_height = image.height / scale;
    if (request.position) {
        state->view.x = request.position->first;
        state->view.y = request.position->second;
    } else {
        auto cursor = platform::pointer_position_now();
        if (!cursor) return fail();
        auto work = platform::work_area_near(*cursor);
        if (!work) return fail();
        // WorkArea takes edges, not a size: an area at x 1920 that is 1920 wide has its right edge
        // at 3840.
        const WorkArea area{double(work->x), double(work->y), double(work->x) + work->width,
                            double(work->y) + work->height};
        std::tie(state->view.x, state->view.y) = initial_position(
            cursor->x, cursor->y, state->view.base_width, state->view.base_height, area);
    }
    std::weak_ptr<bool> alive = alive_;
    auto made = platform::ImageWindow::create(
        "quillex", [this, alive, id](const platform::PointerEvent& event) {
            if (alive.lock() && *alive.lock()) handle_event(id, event);
        });
    if (!made) return fail();
    state->window = std::move(*made);
    // Stays valid after the move into the map, because the map takes over the pointer and the
    // Window itself stays where it is.
    Window& window = *state;
    windows_.emplace(id, std::move(state));
    count_windows();
    // A window that never showed its picture would be an empty pin.
    if (!paint(window)) return fail();
    // Shows the window for the first time, or leaves it hidden when a grab is pending and pins are
    // to stay out of captures.
    apply_exclusion(window);
    host_.pins_changed();
    return id;
}

// Drops the window alone; callers have already removed the id from the registry and report
// pins_changed afterwards.
void Pins::destroy_on_main(std::uint64_t id) {
    windows_.erase(id);
    count_windows();
}

// Copies the number of windows to where begin_capture can read it under the lock. It must follow
// each change to windows_, or a grab could miss a pin.
void Pins::count_windows() {
    std::lock_guard lock(grabs_->mutex);
    grabs_->windows = windows_.size();
}

// Scales the picture only when the display size has changed or on the first paint, so a change of
// opacity or hover reuses the last result. False means the window did not take the picture.
bool Pins::paint(Window& w) {
    const auto [width, height] = display_size(w.view);
    if (width != w.scaled_width || height != w.scaled_height || !w.scaled) {
        w.scaled = std::make_shared<const std::vector<std::uint32_t>>(
            scale_premultiplied(w.image->pixels, w.image->width, w.image->height, width, height));
        w.scaled_width = width;
        w.scaled_height = height;
    }
    const platform::ScreenPoint origin{round_position(w.view.x), round_position(w.view.y)};
    if (!w.view.hovered)
        return w.window->paint(w.scaled, width, height, origin, w.view.opacity).has_value();
    // The close button is drawn on a copy, as `scaled` is shared with the window and has to stay
    // clean for the paint after the pointer leaves.
    auto shown = std::make_shared<std::vector<std::uint32_t>>(*w.scaled);
    draw_close_button(*shown, width, height);
    return w.window->paint(std::move(shown), width, height, origin, w.view.opacity).has_value();
}

// X11 cannot keep a window out of a grab, so a pin that must not appear
// is unmapped while a grab is pending and mapped again afterwards.
void Pins::apply_exclusion(Window& w) {
    bool pending = false;
    {
        std::lock_guard lock(grabs_->mutex);
        pending = grabs_->pending > 0;
    }
    if (!include_in_captures_ && pending) {
        if (w.window->visible()) w.window->hide_and_wait();
        // Set even if the window was not visible yet, so the next call without a pending grab
        // shows it.
        w.hidden_for_capture = true;
        return;
    }
    if (w.hidden_for_capture || !w.window->visible()) w.window->show();
    w.hidden_for_capture = false;
}

void Pins::apply_exclusion_on_main() {
    for (auto& [id, w] : windows_) apply_exclusion(*w);
}

// Counts the grab as pending, hides the pins if there are any, and returns a guard that carries
// the closing step. Counting comes first: a pin created from here on sees the grab in
// apply_exclusion and stays hidden.
std::expected<CaptureGuard, std::string> Pins::begin_capture() {
    bool any_pin = false;
    {
        std::lock_guard lock(grabs_->mutex);
        ++grabs_->pending;
        any_pin = grabs_->any_pin();
    }
    // The grab's end: pins that exist by then are shown again on the main
    // thread, those hidden for it and those that opened during it.
    auto end = [this, alive = std::weak_ptr<bool>(alive_), grabs = grabs_] {
        {
            std::lock_guard lock(grabs->mutex);
            // With two grabs overlapping, the first to end leaves the count at 1, so
            // apply_exclusion keeps the pins hidden until the second ends too.
            --grabs->pending;
            if (!grabs->any_pin()) return;
        }
        platform::post_to_main([this, alive] {
            if (auto held = alive.lock(); held && *held) apply_exclusion_on_main();
        });
    };
    // Most grabs find no pin: nothing to hide, so no turn of the main thread.
    if (any_pin) {
        auto ran =
            platform::run_on_main_and_wait([this] { apply_exclusion_on_main(); }, kCaptureWait);
        if (!ran) {
            // No guard is returned on this path, so the count is taken back here; otherwise the
            // pins would stay hidden for good.
            end();
            return std::unexpected(failed_text());
        }
    }
    return CaptureGuard(std::move(end));
}

void Pins::set_menu_texts(PinMenuLabels labels, bool include_in_captures) {
    platform::post_to_main([this, alive = std::weak_ptr<bool>(alive_), labels = std::move(labels),
                            include_in_captures]() mutable {
        auto held = alive.lock();
        if (!held || !*held) return;
        // Stored on the main thread, where show_menu reads them; until the first call arrives
        // there is no menu.
        labels_ = std::move(labels);
        if (include_in_captures_ != include_in_captures) {
            include_in_captures_ = include_in_captures;
            apply_exclusion_on_main();
        }
    });
}

// The result has three cases: an error when the main thread did not answer, an empty optional for
// an unknown id, otherwise the number of pins closed. `all` wins over `id`, and with neither the
// number is 0.
std::expected<std::optional<std::size_t>, std::string> Pins::close(std::optional<std::uint64_t> id,
                                                                   bool all) {
    std::optional<std::optional<std::size_t>> reply;
    auto ran = platform::run_on_main_and_wait(
        [&] {
            if (all) {
                const auto ids = registry_.remove_all();
                for (std::uint64_t each : ids) destroy_on_main(each);
                reply.emplace(ids.size());
            } else if (id) {
                if (!registry_.remove(*id)) {
                    // Fills the outer optional with an empty inner one: answered, but no such pin.
                    // It returns before pins_changed because nothing has changed.
                    reply.emplace(std::nullopt);
                    return;
                }
                destroy_on_main(*id);
                reply.emplace(1);
            } else {
                reply.emplace(0);
            }
            host_.pins_changed();
        },
        kMainWait);
    if (!ran || !reply) return std::unexpected(failed_text());
    return *reply;
}

std::expected<void, std::string> Pins::close_all_or_restore(bool close_all) {
    auto ran = platform::run_on_main_and_wait(
        [&] {
            if (close_all) {
                for (std::uint64_t each : registry_.remove_all()) destroy_on_main(each);
            } else {
                // The registry clears its flags and names the pins that had one; each window's own
                // flag and its input setting must follow, or the pin would go on ignoring the
                // pointer.
                for (std::uint64_t each : registry_.clear_click_through()) {
                    auto it = windows_.find(each);
                    if (it == windows_.end()) continue;
                    it->second->click_through = false;
                    it->second->window->set_click_through(false);
                }
            }
            host_.pins_changed();
        },
        kMainWait);
    if (!ran) return std::unexpected(failed_text());
    return {};
}

void Pins::dispatch(std::uint64_t id, int command) {
    // Other menu ids, such as the 0 of the opacity submenu, are dropped here, so run_command gets
    // a value from 1 to 5.
    if (command < 1 || command > 5) return;
    std::weak_ptr<bool> alive = alive_;
    // The pin's dialogs (Save as) stay above the pin that asked.
    auto it = windows_.find(id);
    const std::uint64_t owner = it == windows_.end() ? 0 : it->second->window->native_id();
    host_.spawn([this, alive, id, command, owner] {
        const platform::DialogOwner dialogs(owner);
        if (auto held = alive.lock(); held && *held) run_command(id, command);
    });
}

// The pin command task: off the main thread.
void Pins::run_command(std::uint64_t id, int command) {
    switch (static_cast<PinCommand>(command)) {
        case PinCommand::copy: {
            // Uses find, not claim, so copying works while a save is running. The handles keep the
            // picture alive even if the pin is closed meanwhile.
            auto pin = registry_.find(id);
            if (!pin) return;
            if (!host_.copy_image(*pin->image)) host_.show_error(failed_text());
            return;
        }
        case PinCommand::save:
        case PinCommand::save_as: {
            // Claiming makes a second save of the same pin return quietly until the first has
            // released it.
            auto pin = registry_.claim(id);
            if (!pin) return;
            auto saved = host_.save_image(*pin->image, command == int(PinCommand::save_as));
            registry_.release_busy(id);
            if (!saved) host_.show_error(failed_text());
            return;
        }
        case PinCommand::click_through:
        case PinCommand::close: {
            auto ran = platform::run_on_main_and_wait(
                [&] {
                    if (command == int(PinCommand::close)) {
                        if (registry_.remove(id)) destroy_on_main(id);
                    } else if (registry_.set_click_through(id)) {
                        if (auto it = windows_.find(id); it != windows_.end()) {
                            Window& w = *it->second;
                            w.click_through = true;
                            // Once click-through is set, handle_event ignores enter, motion and
                            // leave, so hover, drag and timer must be reset here. Otherwise the
                            // close button would stay painted.
                            w.view.hovered = false;
                            w.drag_anchor.reset();
                            ++w.timer_generation;
                            w.timer_running = false;
                            w.window->set_click_through(true);
                            paint(w);
                        }
                    }
                    host_.pins_changed();
                },
                kMainWait);
            if (!ran) host_.show_error(failed_text());
            return;
        }
    }
}

// Starts the polling unless it is already running. The new generation number makes a tick left
// over from an earlier run return without effect.
void Pins::start_timer(std::uint64_t id) {
    auto it = windows_.find(id);
    if (it == windows_.end() || it->second->timer_running) return;
    it->second->timer_running = true;
    const std::uint64_t generation = ++it->second->timer_generation;
    std::weak_ptr<bool> alive = alive_;
    platform::post_to_main_after(kHoverTick, [this, alive, id, generation] {
        if (auto held = alive.lock(); held && *held) tick(id, generation);
    });
}

namespace {

// Uses the same rounding and size as paint, so the test matches the drawn rectangle. The right and
// bottom edges are outside: with left 10 and width 100, x 109 is over the pin and 110 is not.
bool over(const PinView& view, platform::ScreenPoint p) {
    const auto [w, h] = display_size(view);
    const std::int32_t left = round_position(view.x), top = round_position(view.y);
    return p.x >= left && p.x < left + w && p.y >= top && p.y < top + h;
}

}  // namespace

// Polls the pointer, the left button and Escape while a pin is hovered or dragged, and posts
// itself again until neither holds. The drag comes first, so that hover is judged at the pin's new
// position.
void Pins::tick(std::uint64_t id, std::uint64_t generation) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    Window& w = *it->second;
    if (w.timer_generation != generation || !w.timer_running) return;
    auto cursor = platform::pointer_position_now();
    if (w.drag_anchor) {
        // Ends a drag whose release event never reached the window.
        if (!platform::left_button_down()) {
            w.drag_anchor.reset();
        } else if (cursor) {
            w.view.x += cursor->x - w.drag_anchor->first;
            w.view.y += cursor->y - w.drag_anchor->second;
            w.drag_anchor = {double(cursor->x), double(cursor->y)};
            w.window->move({round_position(w.view.x), round_position(w.view.y)});
        }
    }
    const bool escape = platform::escape_key_down();
    if (cursor && over(w.view, *cursor)) {
        // Counts as a press only if the key was up at the last look and the pin was already
        // hovered, so holding Escape while moving onto a pin doesn't close it.
        const bool pressed = escape && w.view.hovered && !w.escape_down;
        w.escape_down = escape;
        if (!w.view.hovered) {
            w.view.hovered = true;
            paint(w);
        }
        if (pressed) dispatch(id, int(PinCommand::close));
    } else {
        w.escape_down = escape;
        if (w.view.hovered) {
            w.view.hovered = false;
            paint(w);
        }
        // During a drag the polling goes on even with the pointer outside, since the window may
        // lag behind a fast movement.
        if (!w.drag_anchor) {
            w.timer_running = false;
            return;
        }
    }
    // Keeps the same generation, so this remains one run; a leave event or click-through raises
    // the number and the next tick stops.
    platform::post_to_main_after(kHoverTick,
                                 [this, alive = std::weak_ptr<bool>(alive_), id, generation] {
                                     if (auto held = alive.lock(); held && *held)
                                         tick(id, generation);
                                 });
}

void Pins::handle_event(std::uint64_t id, const platform::PointerEvent& event) {
    using Kind = platform::PointerEventKind;
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    Window& w = *it->second;
    // Comes before the click-through test, so a menu event is still answered for such a pin.
    if (event.kind == Kind::menu) {
        show_menu(id);
        return;
    }
    if (w.click_through) return;
    switch (event.kind) {
        case Kind::enter:
        case Kind::motion:
            if (!w.view.hovered) {
                w.view.hovered = true;
                // Records a key already held on entry, so that it isn't taken for a new press at
                // the first tick.
                w.escape_down = platform::escape_key_down();
                start_timer(id);
                paint(w);
            }
            if (w.drag_anchor) {
                w.view.x += event.root_x - w.drag_anchor->first;
                w.view.y += event.root_y - w.drag_anchor->second;
                // Moving the anchor along keeps the steps from adding up twice: after a motion
                // from 100 to 110, a tick that also reads 110 moves the pin by 0.
                w.drag_anchor = {event.root_x, event.root_y};
                w.window->move({round_position(w.view.x), round_position(w.view.y)});
            }
            break;
        case Kind::press:
            if (event.button != 1) break;
            if (hit_close_button(w.view, event.root_x, event.root_y)) {
                dispatch(id, int(PinCommand::close));
                break;
            }
            w.drag_anchor = {event.root_x, event.root_y};
            start_timer(id);
            break;
        case Kind::release:
            if (event.button == 1) w.drag_anchor.reset();
            break;
        case Kind::double_press:
            if (event.button != 1) break;
            // The first press of the pair began a drag; without this the resized pin would follow
            // the pointer.
            w.drag_anchor.reset();
            toggle_thumbnail(w.view, event.root_x, event.root_y);
            paint(w);
            break;
        case Kind::wheel:
            if (event.alt)
                change_opacity(w.view, event.wheel_notches);
            else
                zoom_at(w.view, wheel_zoom_factor(event.wheel_notches), event.root_x, event.root_y);
            paint(w);
            break;
        case Kind::pinch:
            if (auto factor =
                    pinch_zoom_factor(w.zoom_gesture, event.pinch_scale, event.pinch_begin)) {
                zoom_at(w.view, *factor, event.root_x, event.root_y);
                paint(w);
            }
            break;
        case Kind::leave:
            // The pointer can outrun the window in a drag; stopping the timer here would leave the
            // pin behind.
            if (w.drag_anchor) break;
            if (w.view.hovered) {
                w.view.hovered = false;
                paint(w);
            }
            ++w.timer_generation;
            w.timer_running = false;
            break;
        case Kind::menu:
            break;
    }
}

// Builds the menu from the stored labels and marks the opacity in use. The 0.001 tolerance absorbs
// floating-point error; at 60%, a value not offered, no entry is marked.
void Pins::show_menu(std::uint64_t id) {
    if (!labels_) return;
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    const PinMenuLabels& l = *labels_;
    std::vector<platform::MenuEntry> opacity;
    for (int value : kMenuOpacity)
        opacity.push_back({value,
                           std::to_string(value - 20) + "%",
                           std::abs(it->second->view.opacity - (value - 20) / 100.0) < 0.001,
                           true,
                           {}});
    const std::vector<platform::MenuEntry> entries = {
        {int(PinCommand::copy), l.copy, false, false, {}},
        {int(PinCommand::save), l.save, false, false, {}},
        {int(PinCommand::save_as), l.save_as, false, false, {}},
        {},
        {kMenuResetSize, l.reset_size, false, false, {}},
        {0, l.opacity, false, false, opacity},
        {int(PinCommand::click_through), l.click_through, false, false, {}},
        {},
        {int(PinCommand::close), l.close, false, false, {}},
    };
    std::weak_ptr<bool> alive = alive_;
    it->second->window->popup_menu(entries, [this, alive, id](int chosen) {
        auto held = alive.lock();
        if (!held || !*held) return;
        // Looked up again because the pin may have been closed while its menu was open.
        auto found = windows_.find(id);
        if (found == windows_.end()) return;
        Window& w = *found->second;
        if (chosen == kMenuResetSize) {
            reset_size(w.view);
            paint(w);
        } else if (chosen >= 45 && chosen <= 120) {
            // Turns the id back into a fraction: 70 gives (70 - 20) / 100 = 0.5.
            set_opacity(w.view, (chosen - 20) / 100.0);
            paint(w);
        } else {
            dispatch(id, chosen);
        }
    });
}

}  // namespace quillex::pins
