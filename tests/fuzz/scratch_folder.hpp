// One scratch folder per fuzz process for the targets that read and write
// files, removed at exit; in memory where /dev/shm is, so that a writer's
// fsync costs nothing. The name is kept in plain storage, which outlives the
// static objects that exit destroys first.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quillex::fuzz {

inline const std::filesystem::path& scratch_folder() {
    namespace fs = std::filesystem;
    static char root[4096];
    static const fs::path folder = [] {
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        const std::string pattern = (base / "quillex-fuzz-XXXXXX").string();
        if (pattern.size() >= sizeof root) std::abort();
        pattern.copy(root, pattern.size());
        if (!::mkdtemp(root)) std::abort();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        });
        return fs::path(root);
    }();
    return folder;
}

}  // namespace quillex::fuzz
