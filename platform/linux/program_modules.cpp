/*
 * Looks for a symbol in a shared module by trying paths in turn: the running program's own
 * directory first, then the program directory, if the build defines it and the executable lies
 * under the build directory. The first module that exists, loads and has the symbol wins.
 * Otherwise the caller gets the error of the last module that failed, or the "missing" message if
 * no file was found.
 */
#include "quillex/platform/program_modules.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <filesystem>
#include <vector>

#include "quillex/platform/process.hpp"

namespace quillex::platform {

std::expected<void*, std::string> program_module_symbol(std::string_view file_name,
                                                        const char* symbol) {
    std::vector<std::filesystem::path> candidates;
    auto self = current_executable();
    if (self) candidates.push_back(self->parent_path() / file_name);
#if defined(QUILLEX_PROGRAM_DIR) && defined(QUILLEX_BUILD_DIR)
    // Code is loaded from the build only for programs inside it.
    const std::string build = std::filesystem::path(QUILLEX_BUILD_DIR).lexically_normal();
    // The slash matters: without it a program in /src/build2 would count as inside /src/build.
    if (self && self->lexically_normal().native().starts_with(build + "/"))
        candidates.push_back(std::filesystem::path(QUILLEX_PROGRAM_DIR) / file_name);
#endif
    std::string error = fmt::format("the module {} is missing", file_name);
    for (const auto& path : candidates) {
        std::error_code ignored;
        // A path with no file leaves `error` alone, so an earlier load failure is still the one
        // reported.
        if (!std::filesystem::is_regular_file(path, ignored)) continue;
        // dlopen counts its references: a module asked for again is the
        // one already loaded.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            error = why ? why : path.string();
            continue;
        }
        void* entry = ::dlsym(handle, symbol);
        if (entry == nullptr) {
            error = fmt::format("{}: no entry point", path.string());
            continue;
        }
        // The handle is not closed, since unloading the module would leave this pointer dangling.
        return entry;
    }
    return std::unexpected(std::move(error));
}

}  // namespace quillex::platform
