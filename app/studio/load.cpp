/*
 * Gathers a recording's stored tracks and video facts into one StudioLoad value and describes how
 * that value is written as JSON. studio_load_recording reads the inputs and hands them to
 * studio_load_answer, which converts the pointer layer and then reads the key track and sound side
 * files from the data folder itself. The json_record overloads give each answer type its member
 * names and their order.
 */
#include "app/studio/load.hpp"

#include "app/encoding/audio_sidecars.hpp"
#include "app/input_tracks/track_files.hpp"
#include "shared/image/base64.hpp"
#include "shared/json/json.hpp"

namespace quillex::studio {

std::optional<std::string> png_data_url(const image::Image& picture) {
    auto png = image::encode_png(image::view_of(picture));
    if (!png) return std::nullopt;
    return "data:image/png;base64," + image::base64_encode(*png);
}

const json::Record<LoadedCursorAsset>& json_record(json::For<LoadedCursorAsset>) {
    using A = LoadedCursorAsset;
    // Built on the first call and returned by reference from then on. The order of the field calls
    // is the member order in the text, which the tests compare byte by byte.
    static const auto record = json::Record<A>("LoadedCursorAsset")
                                   .field("png", &A::png)
                                   .field("hotspot", &A::hotspot)
                                   .field("scale", &A::scale);
    return record;
}

const json::Record<LoadedCursor>& json_record(json::For<LoadedCursor>) {
    static const auto record = json::Record<LoadedCursor>("LoadedCursor")
                                   .field("at", &LoadedCursor::at)
                                   .field("assets", &LoadedCursor::assets);
    return record;
}

const json::Record<LoadedPointer>& json_record(json::For<LoadedPointer>) {
    using P = LoadedPointer;
    // An empty cursor drops its member entirely, while StudioLoad's pointer has no skip and is
    // written as null.
    static const auto record = json::Record<P>("LoadedPointer")
                                   .field("clicks", &P::clicks)
                                   .field("hasMoves", &P::has_moves)
                                   .field("cursor", &P::cursor, {.skip = json::skip_absent});
    return record;
}

const json::Record<LoadedSource>& json_record(json::For<LoadedSource>) {
    using S = LoadedSource;
    static const auto record = json::Record<S>("LoadedSource")
                                   .field("width", &S::width)
                                   .field("height", &S::height)
                                   .field("duration", &S::duration)
                                   .field("fps", &S::fps);
    return record;
}

const json::Record<LoadedAudio>& json_record(json::For<LoadedAudio>) {
    static const auto record = json::Record<LoadedAudio>("LoadedAudio")
                                   .field("mic", &LoadedAudio::mic)
                                   .field("system", &LoadedAudio::system);
    return record;
}

const json::Record<StudioLoad>& json_record(json::For<StudioLoad>) {
    using L = StudioLoad;
    static const auto record = json::Record<L>("StudioLoad")
                                   .field("project", &L::project)
                                   .field("pointer", &L::pointer)
                                   .field("source", &L::source)
                                   .field("keys", &L::keys)
                                   .field("audio", &L::audio);
    return record;
}

namespace {

LoadedPointer loaded_pointer(const PointerRenderData& pointer) {
    LoadedPointer out;
    // Only entries with pressed equal to 1 pass, so a press at 1.5 s and its release at 1.6 s give
    // a single click.
    for (const TrackClick& c : pointer.clicks)
        if (c.pressed == 1) out.clicks.emplace_back(c.t, c.x, c.y, unsigned(c.button));
    out.has_moves = !pointer.moves.empty();
    if (pointer.cursor) {
        LoadedCursor cursor;
        for (const auto& [ms, id] : pointer.cursor->shape_at)
            cursor.at.emplace_back(std::uint64_t(ms), id);
        for (const auto& [id, shape] : pointer.cursor->shapes) {
            auto url = png_data_url(shape.pixels);
            // The skipped shape's id stays in `at`, so a reader of the answer can meet an id that
            // has no asset.
            if (!url) continue;
            // FloatForm keeps the decimal point of whole numbers: a hot spot of 1, 2 is written
            // [1.0,2.0], while a plain scale of 2 is written 2.
            cursor.assets.emplace(
                id, LoadedCursorAsset{std::move(*url),
                                      {json::FloatForm{shape.hot_x}, json::FloatForm{shape.hot_y}},
                                      shape.scale});
        }
        out.cursor = std::move(cursor);
    }
    return out;
}

}  // namespace

StudioLoad studio_load_answer(const std::optional<StudioProject>& project,
                              const PointerRenderData* pointer, const encoding::SourceFacts& source,
                              const std::filesystem::path& data_folder) {
    StudioLoad out;
    if (project) out.project = studio_project_to_json(*project);
    if (pointer) out.pointer = loaded_pointer(*pointer);
    // Positional, in LoadedSource's declaration order; width and height share a type, so swapping
    // them would still compile.
    out.source = {source.width, source.height, source.duration, source.frame_rate};
    // When the read yields nothing, keys stays an empty list and the load goes on.
    if (auto keys = input_tracks::key_track::read_keys_file(data_folder))
        for (const auto& k : *keys) out.keys.emplace_back(k.t, k.combo);
    const encoding::AudioSourcePaths audio = encoding::read_audio_sources_json(data_folder);
    out.audio = {audio.mic.has_value(), audio.system.has_value()};
    return out;
}

std::expected<StudioLoad, std::string> studio_load_recording(
    const std::filesystem::path& video, const std::filesystem::path& data_folder) {
    auto facts = encoding::probe_source(video);
    // Probing comes first, so a video that is refused ends the load before anything in the data
    // folder is read.
    if (!facts) return std::unexpected(facts.error());
    auto project = studio_read_project(data_folder);
    if (!project) return std::unexpected(project.error());
    // Absent pointer data is no error: the answer then holds a null pointer. The local owner keeps
    // the data alive while the raw pointer is in use below.
    auto pointer = load_pointer_render_data(data_folder);
    return studio_load_answer(*project, pointer.get(), *facts, data_folder);
}

}  // namespace quillex::studio
