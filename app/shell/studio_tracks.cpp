/*
 * Answers a request for one of a recording's separate sound tracks with WAV bytes, or with an
 * empty 404. The checks run in order: the query word and the data folder, then the history entry,
 * then the track list in the recording's own data folder, and last the size of the track. A track
 * that passes them all goes to the shared media file server along with the caller's HEAD flag and
 * byte range.
 */
#include "app/shell/studio_tracks.hpp"

#include "app/encoding/audio_sidecars.hpp"
#include "app/input_tracks/track_files.hpp"
#include "app/media_review/media_lookup.hpp"
#include "app/media_review/media_ranges.hpp"
#include "app/shell/media_thumbnails.hpp"
#include "app/studio/studio_files.hpp"

namespace quillex::shell {

namespace fs = std::filesystem;

bool is_studio_track_query(std::string_view query) {
    return query == "studioMic" || query == "studioSystem";
}

platform::SchemeResponse serve_studio_track(settings::History& history,
                                            const std::expected<fs::path, std::string>& data,
                                            std::string_view id, std::string_view query, bool head,
                                            const std::string* range) {
    const auto not_found = [] { return media_review::empty_status_response(404); };
    if (!is_studio_track_query(query) || !data) return not_found();
    if (!studio::studio_recording_for_history(history, id)) return not_found();
    auto folder = input_tracks::recording_data_path_for_id(*data, id);
    if (!folder) return not_found();
    const encoding::AudioSourcePaths tracks = encoding::read_audio_sources_json(*folder);
    // The query was checked above, so whatever is not studioMic here must be studioSystem.
    const auto& track = query == "studioMic" ? tracks.mic : tracks.system;
    if (!track) return not_found();
    // An empty track counts as missing, as an empty media file does.
    auto stamp = source_stamp_of(*track);
    if (!stamp || stamp->size == 0) return not_found();
    return media_review::serve_media_file(*track, media_review::MediaKind::audio, "audio/wav", head,
                                          range, stamp->size);
}

}  // namespace quillex::shell
