// Pins: pictures that float above the desktop in windows of their own until
// the user closes them. This is their whole surface for the rest of the app:
// opening a pin from pixels, a file or the clipboard, closing pins, the
// pin menu's commands, and stepping out of the way of screen grabs.
//
// Windows live on the main thread; every call below that opens or closes
// one may be made from any other thread and waits for the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/pins/pin_geometry.hpp"
#include "app/pins/pin_registry.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::platform {
struct PointerEvent;
}

namespace quillex::pins {

inline constexpr i18n::TextId kTextPinFailed = 29;
inline constexpr i18n::TextId kTextPinLimit = 30;
inline constexpr i18n::TextId kTextNoClipboardImage = 31;
inline constexpr i18n::TextId kTextImageUnreadable = 32;

enum class PinCommand : int { copy = 1, save = 2, save_as = 3, click_through = 4, close = 5 };

struct PinWindowRequest {
    std::optional<std::pair<double, double>> position;  // absent: centred on the cursor
    std::optional<double> scale;                        // image pixels per window pixel
    std::shared_ptr<const PinImage> image;
    std::optional<PinDraft> draft;
};

// What pins need of the app.
class PinHost {
  public:
    virtual ~PinHost() = default;
    virtual std::string native_text(i18n::TextId id) = 0;
    // Runs `task` on the app's task pool.
    virtual void spawn(std::function<void()> task) = 0;
    // An error message box; never waited for.
    virtual void show_error(std::string text) = 0;
    virtual std::expected<void, std::string> copy_image(const PinImage& image) = 0;
    // Saves into the image folder, or through a save dialog when `ask`;
    // nothing when the user cancelled the dialog.
    virtual std::expected<std::optional<std::filesystem::path>, std::string> save_image(
        const PinImage& image, bool ask) = 0;
    // The clipboard's image as RGBA, or an error.
    virtual std::expected<PinImage, std::string> clipboard_image() = 0;
    // The set of open pins changed (the tray menu shows it).
    virtual void pins_changed() = 0;
};

// The seven context-menu labels, in the UI language.
struct PinMenuLabels {
    std::string copy, save, save_as, reset_size, opacity, click_through, close;
};

// Held by a grab while pins are out of the way; releasing it lets them back.
class CaptureGuard {
  public:
    explicit CaptureGuard(std::function<void()> release) : release_(std::move(release)) {}
    CaptureGuard(CaptureGuard&&) = default;
    CaptureGuard& operator=(CaptureGuard&&) = default;
    ~CaptureGuard() {
        if (release_) release_();
    }

  private:
    std::function<void()> release_;
};

// A pin window as the display has it.
struct PinWindowState {
    std::uint64_t native_id = 0;  // the X window id
    bool mapped = false;
};

class Pins {
  public:
    explicit Pins(PinHost& host);
    // Closes every window: on the main thread, unless `shut_down` ran there.
    ~Pins();
    Pins(const Pins&) = delete;
    Pins& operator=(const Pins&) = delete;

    PinRegistry& registry() { return registry_; }

    // Opens a pin window; the new pin's id or the user's message.
    std::expected<std::uint64_t, std::string> open(PinWindowRequest request);
    // An absolute path of a readable PNG, JPEG or WebP within the image limits.
    // `draft` is the editable capture kept with the file's history item.
    std::expected<std::uint64_t, std::string> pin_image_file(
        const std::filesystem::path& path, std::optional<PinDraft> draft = std::nullopt);
    std::expected<std::uint64_t, std::string> pin_clipboard();

    // One pin, or all of them: the number closed; nullopt for an id that
    // is not open.
    std::expected<std::optional<std::size_t>, std::string> close(std::optional<std::uint64_t> id,
                                                                 bool all);
    // The tray's "close all" (true) and "make interactive again" (false).
    std::expected<void, std::string> close_all_or_restore(bool close_all);
    // A context-menu or keyboard command for one pin; returns at once.
    void dispatch(std::uint64_t id, int command);

    // Hides the pins for a grab (unless the setting lets them show) and
    // returns once they are off the screen. Waits at most 5 s. With no pin
    // open or on its way it returns at once, and so does the guard's
    // release: a pin that opens meanwhile stays hidden until the grab ends.
    // Any thread.
    std::expected<CaptureGuard, std::string> begin_capture();
    void set_menu_texts(PinMenuLabels labels, bool include_in_captures);

    // Main thread, at the app's exit: closes every pin for good; later
    // opens fail. Nothing of the display is left for the destructor.
    void shut_down();
    // Main thread: the window of an open pin.
    std::optional<PinWindowState> window_state(std::uint64_t id) const;

    struct Window;

  private:
    // Main thread only.
    std::expected<std::uint64_t, std::string> create_on_main(PinWindowRequest request);
    void destroy_on_main(std::uint64_t id);
    void apply_exclusion_on_main();
    void apply_exclusion(Window& window);
    void count_windows();
    void handle_event(std::uint64_t id, const platform::PointerEvent& event);
    // False when the window refused the picture (a first paint that fails
    // fails the pin's creation; a later one keeps the last picture shown).
    bool paint(Window& window);
    void start_timer(std::uint64_t id);
    void tick(std::uint64_t id, std::uint64_t generation);
    void show_menu(std::uint64_t id);
    void run_command(std::uint64_t id, int command);
    std::string failed_text();

    PinHost& host_;
    PinRegistry registry_;
    std::shared_ptr<bool> alive_;
    // Main thread only.
    std::map<std::uint64_t, std::unique_ptr<Window>> windows_;
    std::optional<PinMenuLabels> labels_;
    bool include_in_captures_ = false;

    // What grabs and pins tell each other without the main thread; shared
    // with the guards, which may outlive the pins.
    struct Grabs {
        std::mutex mutex;
        std::uint64_t pending = 0;  // grabs under way
        std::size_t windows = 0;    // pin windows, hidden ones too
        std::size_t opening = 0;    // opens waiting for the main thread
        bool any_pin() const { return windows + opening > 0; }
    };
    std::shared_ptr<Grabs> grabs_ = std::make_shared<Grabs>();
};

}  // namespace quillex::pins
