// A process umask for one test, the old one restored when the object dies,
// so that a test of file modes does not depend on the shell that ran it.
#pragma once

#include <sys/stat.h>

namespace quillex::platform::testing {

class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t old_;
};

// The permission bits of a file, links followed; 0 when it cannot be read.
inline mode_t file_mode(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace quillex::platform::testing
