/*
 * Decides whether a listed name may be joined to a folder and whether the result is a given path,
 * by comparing text without touching the disk. bare_name_joins_to refuses a bad name first, then
 * compares component lists.
 */
#include "shared/file_names/bare_name.hpp"

#include <string>
#include <vector>

#include "shared/text/text.hpp"

namespace quillex::file_names {
namespace {

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    // The root is a component of its own, so "/data" and "data" differ.
    if (path.starts_with('/')) parts.emplace_back("/");
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        if (!part.empty() && part != ".") parts.push_back(part);
        at = end + 1;
    }
    return parts;
}

}  // namespace

bool is_bare_name(std::string_view name) {
    // The length 3 keeps the NUL in the searched set.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           text::is_valid_utf8(name);
}

bool bare_name_joins_to(const std::filesystem::path& directory, const std::filesystem::path& target,
                        std::string_view name) {
    if (!is_bare_name(name)) return false;
    auto joined = components(directory.native());
    joined.push_back(name);
    return joined == components(target.native());
}

}  // namespace quillex::file_names
