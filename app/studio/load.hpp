// What the studio window asks for when it opens a recording: the stored
// project, the pointer layer ready to draw (cursor pictures as PNG data
// URLs), the video's facts, the key track and the usable sound side files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/encoding/source_probe.hpp"
#include "app/studio/cursor.hpp"
#include "app/studio/project.hpp"
#include "shared/image/image.hpp"
#include "shared/json/record.hpp"

namespace quillex::studio {

// "data:image/png;base64," and the picture through the one PNG encoder;
// none when it cannot be encoded.
std::optional<std::string> png_data_url(const image::Image& picture);

// A cursor picture as the window draws it: a PNG data URL, its hot spot
// (in the float form of every coordinate pair) and its scale.
struct LoadedCursorAsset {
    std::string png;
    std::tuple<json::FloatForm, json::FloatForm> hotspot;
    double scale = 1;
};
struct LoadedCursor {
    // (milliseconds, shape id), in track order.
    std::vector<std::tuple<std::uint64_t, std::string>> at;
    // By shape id; a picture that cannot be encoded is left out.
    std::map<std::string, LoadedCursorAsset, std::less<>> assets;
};
struct LoadedPointer {
    // The presses: [seconds, x, y, button].
    std::vector<std::tuple<double, double, double, unsigned>> clicks;
    bool has_moves = false;
    // Only when the cursor can be redrawn; left out otherwise.
    std::optional<LoadedCursor> cursor;
};
struct LoadedSource {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double duration = 0;
    double fps = 30;
};
struct LoadedAudio {
    bool mic = false;
    bool system = false;
};
// The load answer, members in the order the window reads them.
struct StudioLoad {
    // The stored project document, null when there is none.
    json::Value project;
    std::optional<LoadedPointer> pointer;
    LoadedSource source;
    std::vector<std::tuple<std::uint64_t, std::string>> keys;  // [milliseconds, combination]
    LoadedAudio audio;
};
const json::Record<LoadedCursorAsset>& json_record(json::For<LoadedCursorAsset>);
const json::Record<LoadedCursor>& json_record(json::For<LoadedCursor>);
const json::Record<LoadedPointer>& json_record(json::For<LoadedPointer>);
const json::Record<LoadedSource>& json_record(json::For<LoadedSource>);
const json::Record<LoadedAudio>& json_record(json::For<LoadedAudio>);
const json::Record<StudioLoad>& json_record(json::For<StudioLoad>);

// The load answer; `project` and `pointer` may be absent.
StudioLoad studio_load_answer(const std::optional<StudioProject>& project,
                              const PointerRenderData* pointer, const encoding::SourceFacts& source,
                              const std::filesystem::path& data_folder);

// The whole load of a recording whose video and data folder are known:
// probe, project, pointer track, audio side files and keys; the first
// error ends it.
std::expected<StudioLoad, std::string> studio_load_recording(
    const std::filesystem::path& video, const std::filesystem::path& data_folder);

}  // namespace quillex::studio
