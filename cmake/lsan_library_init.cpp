// Linked into every program of a sanitized build. What the system's shared
// libraries allocate in their own initializers, before any of our code runs,
// is theirs to keep: GLib's first block of quarks is one, which GLib drops
// on purpose (its lookups read the table without a lock) once a GTK or
// WebKit process makes more than 2048 quarks. LeakSanitizer cannot tell that
// block from our own GLib allocations by its stack, which ends in libglib,
// so allocations are left out of the leak check from the start of loading
// until the program's first constructor, and watched from then on.
#include <sanitizer/lsan_interface.h>

namespace {

void ignore_library_initializers() { __lsan_disable(); }

// After the sanitizer's own entry (its object comes first in the link) and
// before any shared library's initializer.
__attribute__((section(".preinit_array"),
               used)) void (*const preinit_entry)() = &ignore_library_initializers;

// The program's own initializers (default priority) run after this one.
__attribute__((constructor(101))) void watch_the_program() { __lsan_enable(); }

}  // namespace
