// What the studio window asks for when it opens a recording: the stored
// project, the pointer layer ready to draw (cursor pictures as PNG data
// URLs), the video's facts, the key track and the usable sound side files.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/encoding/source_probe.hpp"
#include "app/studio/cursor.hpp"
#include "app/studio/project.hpp"
#include "shared/image/image.hpp"

namespace quillex::studio {

// "data:image/png;base64," and the picture through the one PNG encoder;
// none when it cannot be encoded.
std::optional<std::string> png_data_url(const image::Image& picture);

// The load answer as JSON text, members in the order the window reads them.
// `project` and `pointer` may be absent.
std::string studio_load_text(const std::optional<StudioProject>& project,
                             const PointerRenderData* pointer, const encoding::SourceFacts& source,
                             const std::filesystem::path& data_folder);

// The whole load of a recording whose video and data folder are known:
// probe, project, pointer track, audio side files and keys; the first
// error ends it.
std::expected<std::string, std::string> studio_load_recording(
    const std::filesystem::path& video, const std::filesystem::path& data_folder);

}  // namespace quillex::studio
