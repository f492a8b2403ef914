// Placing an output that has no name yet (platform::create_unnamed_file)
// under its template name, as reserve_output_file places a staged file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "shared/file_names/output_file.hpp"

namespace quillex::file_names {

// Takes the next counter value and gives the file behind `fd` the first free
// name in `target_folder`, as reserve_output_file does. When that fails the
// counter is given back and the file stays unnamed: its owner closes it.
IoResult<std::filesystem::path> reserve_unnamed_output_file(
    const std::filesystem::path& data_folder, int fd, const std::filesystem::path& target_folder,
    const LocalDateTime& local_time, const FileNameRequest& request,
    const std::optional<std::string>& user_name);

}  // namespace quillex::file_names
