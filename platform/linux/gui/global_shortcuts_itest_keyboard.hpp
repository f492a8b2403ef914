// Another X client for the shortcut tests: it types through XTest and can
// hold key grabs of its own. Include after the test headers (Xlib's macros).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <initializer_list>
#include <iterator>
#include <thread>

namespace quillex::platform::testing {

class XTestKeyboard {
  public:
    XTestKeyboard() : display_(XOpenDisplay(nullptr)) {}
    ~XTestKeyboard() {
        if (display_) XCloseDisplay(display_);
    }
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    Display* get() const { return display_; }

    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False,
                          CurrentTime);
        XSync(display_, False);
    }
    // Presses the keys in order and lets them go in reverse.
    void chord(std::initializer_list<KeySym> keys) {
        for (KeySym k : keys) key(k, true);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) key(*it, false);
    }
    // True once the grab is ours. A client that held the same chord and has
    // just exited keeps it until the server has processed its disconnection,
    // so a refused grab is tried again until the deadline.
    bool grab(KeySym sym, unsigned modifiers,
              std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            refused_ = false;
            XErrorHandler previous = XSetErrorHandler(&note_refusal);
            XGrabKey(display_, XKeysymToKeycode(display_, sym), modifiers,
                     DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
            XSync(display_, False);
            XSetErrorHandler(previous);
            if (!refused_) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void ungrab(KeySym sym, unsigned modifiers) {
        XUngrabKey(display_, XKeysymToKeycode(display_, sym), modifiers,
                   DefaultRootWindow(display_));
        XSync(display_, False);
    }

  private:
    static int note_refusal(Display*, XErrorEvent* error) {
        if (error->error_code == BadAccess) refused_ = true;
        return 0;
    }

    static inline bool refused_ = false;
    Display* display_;
};

}  // namespace quillex::platform::testing
