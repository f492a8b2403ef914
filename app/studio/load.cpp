#include "app/studio/load.hpp"

#include "app/encoding/audio_sidecars.hpp"
#include "app/input_tracks/track_files.hpp"
#include "shared/image/base64.hpp"
#include "shared/json/json.hpp"
#include "shared/json/number_pair.hpp"

namespace quillex::studio {

std::optional<std::string> png_data_url(const image::Image& picture) {
    auto png = image::encode_png(image::view_of(picture));
    if (!png) return std::nullopt;
    return "data:image/png;base64," + image::base64_encode(*png);
}

namespace {

void write_pointer(json::Writer& out, const PointerRenderData& pointer) {
    out.begin_object().key("clicks").begin_array();
    for (const TrackClick& c : pointer.clicks) {
        if (c.pressed != 1) continue;
        out.begin_array().value(c.t).value(c.x).value(c.y).value(unsigned(c.button)).end_array();
    }
    out.end_array().field("hasMoves", !pointer.moves.empty());
    if (pointer.cursor) {
        out.key("cursor").begin_object().key("at").begin_array();
        for (const auto& [ms, id] : pointer.cursor->shape_at)
            out.begin_array().value(std::uint64_t(ms)).value(id).end_array();
        out.end_array().key("assets").begin_object();
        for (const auto& [id, shape] : pointer.cursor->shapes) {
            auto url = png_data_url(shape.pixels);
            if (!url) continue;
            out.key(id).begin_object().field("png", *url).key("hotspot");
            out.value(json::number_pair(shape.hot_x, shape.hot_y));
            out.field("scale", shape.scale).end_object();
        }
        out.end_object().end_object();
    }
    out.end_object();
}

}  // namespace

std::string studio_load_text(const std::optional<StudioProject>& project,
                             const PointerRenderData* pointer, const encoding::SourceFacts& source,
                             const std::filesystem::path& data_folder) {
    json::Writer out;
    out.begin_object().key("project");
    if (project)
        out.value(studio_project_to_json(*project));
    else
        out.value(nullptr);
    out.key("pointer");
    if (pointer)
        write_pointer(out, *pointer);
    else
        out.value(nullptr);
    out.key("source").begin_object();
    out.field("width", source.width).field("height", source.height);
    out.field("duration", source.duration).field("fps", source.frame_rate).end_object();
    out.key("keys").begin_array();
    if (auto keys = input_tracks::key_track::read_keys_file(data_folder))
        for (const auto& k : *keys) out.begin_array().value(k.t).value(k.combo).end_array();
    out.end_array();
    const encoding::AudioSourcePaths audio = encoding::read_audio_sources_json(data_folder);
    out.key("audio").begin_object();
    out.field("mic", audio.mic.has_value()).field("system", audio.system.has_value());
    out.end_object().end_object();
    return out.take();
}

std::expected<std::string, std::string> studio_load_recording(
    const std::filesystem::path& video, const std::filesystem::path& data_folder) {
    auto facts = encoding::probe_source(video);
    if (!facts) return std::unexpected(facts.error());
    auto project = studio_read_project(data_folder);
    if (!project) return std::unexpected(project.error());
    auto pointer = load_pointer_render_data(data_folder);
    return studio_load_text(*project, pointer.get(), *facts, data_folder);
}

}  // namespace quillex::studio
