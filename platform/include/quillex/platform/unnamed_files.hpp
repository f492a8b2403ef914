// Files that have no name until they are whole (O_TMPFILE): a process killed
// while it writes one leaves nothing behind in the folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "quillex/platform/files.hpp"

namespace quillex::platform {

// A new private file in `folder` without a name. Where the file system
// cannot make one, a named file as create_temp_file makes it with `prefix`;
// `path` is empty for an unnamed one. The caller owns the descriptor, and
// an unnamed file goes when it is closed.
IoResult<TempFile> create_unnamed_file(const std::filesystem::path& folder,
                                       std::string_view prefix);

// Gives the file `target`, never replacing a file there (EEXIST), and makes
// it durable; a named one is moved there as rename_no_replace moves it.
IoResult<void> link_unnamed_file(const TempFile& file, const std::filesystem::path& target);

}  // namespace quillex::platform
