// Another X client for the shortcut tests: it types through XTest and can
// hold key grabs of its own. Include after the test headers (Xlib's macros).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <initializer_list>
#include <iterator>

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
    void grab(KeySym sym, unsigned modifiers) {
        XGrabKey(display_, XKeysymToKeycode(display_, sym), modifiers, DefaultRootWindow(display_),
                 False, GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
    }
    void ungrab(KeySym sym, unsigned modifiers) {
        XUngrabKey(display_, XKeysymToKeycode(display_, sym), modifiers,
                   DefaultRootWindow(display_));
        XSync(display_, False);
    }

  private:
    Display* display_;
};

}  // namespace quillex::platform::testing
