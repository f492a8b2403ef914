// A fresh folder under $TMPDIR (or /tmp) for one test, removed with all its
// content when the object dies.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::platform::testing {

class ScopedTempDir {
  public:
    // Aborts the test program when no folder can be made: nothing sensible
    // can run without it.
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Creates (or replaces) the file `name` below the folder with `content`,
    // making missing folders; returns its path.
    std::filesystem::path write(std::string_view name, std::string_view content) const;
    // The whole content of `name` below the folder; empty when unreadable.
    std::string read(std::string_view name) const;
    // The names in the folder `name` below it (the folder itself when
    // empty), hidden ones included, sorted; none when it cannot be read.
    std::vector<std::string> names(std::string_view name = {}) const;

  private:
    std::filesystem::path path_;
};

}  // namespace quillex::platform::testing
