// Whether a file holds recorded media: the one test that decides what a
// failed or interrupted take leaves as its pending recording.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::encoding {

// An MP4 with a non-empty mdat box or a WAV with a non-empty data chunk.
bool is_recording_media_file(const std::filesystem::path& path);
// The text after the last "." of the name; none for a name whose only "."
// comes first.
std::optional<std::string> file_extension(std::string_view name);

}  // namespace quillex::encoding
