// Names listed in a folder's own files (a recording's manifest, say): only a
// bare name is ever joined to the folder.
#pragma once

#include <filesystem>
#include <string_view>

namespace quillex::file_names {

// A single valid UTF-8 path component: not empty, not "." or "..", with no
// separator ("/", or "\" that would be one elsewhere) and no NUL.
bool is_bare_name(std::string_view name);

// True when `name` is a bare name and `directory` joined with it is
// `target`, compared component by component: repeated "/" and "." steps do
// not matter, letter case and ".." do. A "\" is a character of a file name
// here, never a separator.
bool bare_name_joins_to(const std::filesystem::path& directory, const std::filesystem::path& target,
                        std::string_view name);

}  // namespace quillex::file_names
