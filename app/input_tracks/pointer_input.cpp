/*
 * Hands out the app's single pointer registration: acquire puts a fresh PressFilter between the
 * source's button events and the caller's callback, and returns a handle whose destruction stops
 * the watch and then clears the shared busy flag.
 */
#include "app/input_tracks/pointer_input.hpp"

namespace quillex::input_tracks {

bool PressFilter::take(const ButtonEvent& event) {
    // Keeps the index inside the three-element down_ array.
    if (event.button > 2) return false;
    bool& down = down_[event.button];
    if (!event.pressed) {
        down = false;
        return false;
    }
    if (down) return false;
    down = true;
    return !event.over_own_window;
}

PointerInput::PointerInput(std::shared_ptr<InputSource> source) : source_(std::move(source)) {}

std::expected<PointerRegistration, PointerInputError> PointerInput::acquire(
    PointerCallback callback) {
    std::lock_guard lock(*mutex_);
    if (*held_)
        return std::unexpected(PointerInputError{true, std::string(pointer_input_busy_message)});
    auto filter = std::make_shared<PressFilter>();
    auto watch =
        source_->watch_buttons([filter, callback = std::move(callback)](const ButtonEvent& e) {
            if (filter->take(e)) callback(PointerPress{e.at, e.x, e.y, e.button});
        });
    // A failed watch leaves the slot free, so a later acquire can try again.
    if (!watch) return std::unexpected(PointerInputError{false, watch.error()});
    *held_ = true;
    // The watch goes first, so no press arrives once the slot is free again.
    struct Hold {
        std::shared_ptr<void> watch;
        std::shared_ptr<std::mutex> mutex;
        std::shared_ptr<bool> held;
        ~Hold() {
            watch.reset();
            std::lock_guard lock(*mutex);
            *held = false;
        }
    };
    auto hold = std::make_shared<Hold>();
    hold->watch = std::move(*watch);
    // The mutex and the flag are shared, so the handle may outlive the PointerInput.
    hold->mutex = mutex_;
    hold->held = held_;
    return std::shared_ptr<void>(std::move(hold));
}

}  // namespace quillex::input_tracks
