/*
 * Joins the microphone and system sound files of a recording's segments into one 48 kHz file per
 * source, and reads and writes the small JSON that says which sources exist. The recording and
 * take writers both go through join_sidecars_into, which works out each segment's share of frames,
 * checks that the sidecars agree, joins into a temporary folder and moves the results into place,
 * the JSON last. Sidecars that disagree give success with nothing written, while malformed JSON or
 * a failed join gives an error.
 */
#include "app/encoding/audio_sidecars.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/encoding/audio_pipes.hpp"
#include "app/encoding/wav_file.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/system.hpp"
#include "shared/json/value_readers.hpp"

namespace quillex::encoding {
namespace {

// A file whose size can't be read, such as a missing one, or that holds 44 bytes or fewer doesn't
// count.
bool usable(const std::filesystem::path& p) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    return !ec && size >= 45;
}

std::uint64_t frames_at_48k(double seconds) {
    const double v = std::round(seconds * 48000.0);
    // Written as a negation so that NaN gives 0 too, like zero and negative lengths.
    if (!(v > 0)) return 0;
    // The literal becomes 2^64 as a double, so any value that gets past this line fits the cast,
    // which would otherwise be undefined.
    if (v >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

}  // namespace

// Takes an array in the order mic, system or an object with both keys, so [true, false] equals
// {"mic": true, "system": false}. A repeated or missing key is an error; other keys are ignored.
Result<Availability> audio_availability_read(std::string_view bytes) {
    json::ParseOptions strict;
    strict.reject_duplicate_keys = true;
    auto v = json::parse(bytes, strict);
    if (!v) return std::unexpected(v.error().to_string());
    Availability a;
    if (v->is_array()) {
        const auto& arr = v->as_array();
        if (arr.size() != 2)
            return std::unexpected(
                json::invalid_length(arr.size(), "struct Availability with 2 elements"));
        auto mic = json::values::read_flag(arr[0]);
        auto system = json::values::read_flag(arr[1]);
        if (!mic) return std::unexpected(mic.error());
        if (!system) return std::unexpected(system.error());
        return Availability{*mic, *system};
    }
    if (!v->is_object()) return std::unexpected(json::invalid_type(*v, "struct Availability"));
    for (auto [key, field] : {std::pair{"mic", &a.mic}, std::pair{"system", &a.system}}) {
        const json::Value* value = v->find(key);
        if (!value) return std::unexpected(json::missing_field(key));
        auto flag = json::values::read_flag(*value);
        if (!flag) return std::unexpected(flag.error());
        *field = *flag;
    }
    return a;
}

std::string write_audio_availability(const Availability& a) {
    json::Writer out;
    out.begin_object().field("mic", a.mic).field("system", a.system).end_object();
    return out.take();
}

// Each part adds exactly expected_frames frames: a short source is padded with silence and a long
// one cut, so its length can't shift the parts after it. An error returns before finish, so join
// into a place that can be discarded.
Result<void> join_audio_sidecar_segments(const std::vector<SidecarPart>& parts,
                                         const std::filesystem::path& output) {
    auto out = WavWriter::create(output, 48000);
    if (!out) return std::unexpected(out.error());
    for (const SidecarPart& part : parts) {
        auto source = WavReader::open(part.path);
        if (!source) return std::unexpected(source.error());
        // Source frames to advance per frame written: 24000 Hz gives 0.5, so two frames are
        // written for each one read, while 48000 Hz gives 1 and passes frames through unchanged.
        const double step = source->rate() / 48000.0;
        if (part.head_seconds > 0) {
            // Counted at the source's own rate because the seek is in source frames. A head longer
            // than the file is clamped to its end, which leaves the part silent.
            const double skip = std::round(part.head_seconds * source->rate());
            const auto frames = source->frames();
            if (auto sought = source->seek_frame(
                    skip >= double(frames) ? frames : static_cast<std::uint64_t>(skip));
                !sought)
                return std::unexpected(sought.error());
        }
        // Position between prev and next, back in the range 0 to 1 (1 excluded) before each frame
        // is written.
        double p = 0;
        auto a = source->next();
        if (!a) return std::unexpected(a.error());
        auto b = source->next();
        if (!b) return std::unexpected(b.error());
        std::optional<std::pair<float, float>> prev = *a, next = *b;
        for (std::uint64_t i = 0; i < part.expected_frames; ++i) {
            float left = 0, right = 0;
            if (prev) {
                // With no next frame the last one is held until p moves past it.
                const auto target = next ? *next : *prev;
                const float t = static_cast<float>(p);
                left = prev->first + (target.first - prev->first) * t;
                right = prev->second + (target.second - prev->second) * t;
                p += step;
                // May run more than once: at 96000 Hz the step is 2, so two source frames are
                // passed per frame written. When next is empty prev becomes empty too, and the
                // rest of the part stays silent.
                while (p >= 1) {
                    prev = next;
                    if (next) {
                        auto read = source->next();
                        if (!read) return std::unexpected(read.error());
                        next = *read;
                    }
                    p -= 1;
                }
            }
            if (auto w = out->write_frame(left, right); !w) return std::unexpected(w.error());
        }
    }
    return out->finish();
}

namespace {

// Where a join writes: the two sources' files and the file that says which
// of them it holds, all in one folder.
struct SidecarOutputs {
    std::filesystem::path folder;
    // Microphone first, then system sound, matching kinds, parts and ok in join_sidecars_into.
    std::string names[2];
    std::string sources;
};

bool any_sidecar(const std::vector<std::filesystem::path>& segments) {
    for (const auto& segment : segments)
        for (const char* suffix : {"sources.json", "mic.wav", "system.wav"})
            if (platform::is_regular_file_no_link(audio_sidecar_path(segment, suffix))) return true;
    return false;
}

// Success covers both a finished join and a decision to write nothing; the result doesn't tell a
// caller which.
Result<void> join_sidecars_into(const std::vector<RecordedSegment>& segments,
                                const SidecarOutputs& outputs) {
    const char* kinds[] = {"mic.wav", "system.wav"};
    std::vector<std::filesystem::path> paths;
    for (const auto& s : segments) paths.push_back(s.path);
    if (!any_sidecar(paths)) return {};

    std::vector<SidecarPart> parts[2];
    double sum = 0;
    std::uint64_t previous_end = 0;
    for (const auto& s : segments) {
        sum += s.duration_seconds;
        // Rounds the running total, not each length, so rounding errors don't add up. Two segments
        // of 1.00001 s end at frames 48000 and 96001 and get 48000 and 48001; rounded singly, they
        // would lose a frame.
        const std::uint64_t end = frames_at_48k(sum);
        const std::uint64_t expected = end > previous_end ? end - previous_end : 0;
        previous_end = end;
        for (int k = 0; k < 2; ++k)
            parts[k].push_back({audio_sidecar_path(s.path, kinds[k]), expected, s.head_seconds});
    }
    bool ok[2];
    for (int k = 0; k < 2; ++k) {
        ok[k] = true;
        // One unusable segment rules the source out for the whole recording.
        for (const auto& part : parts[k]) ok[k] = ok[k] && usable(part.path);
    }
    for (const auto& s : segments) {
        auto text = platform::read_file(audio_sidecar_path(s.path, "sources.json"), 1 << 20);
        // A segment whose JSON can't be read makes no claim, but one with malformed contents fails
        // the join.
        if (!text) continue;
        auto claim = audio_availability_read(*text);
        if (!claim) return std::unexpected(claim.error());
        if ((claim->mic && !ok[0]) || (claim->system && !ok[1])) return {};
    }
    // Catches a partly present source that no JSON claimed: with mic.wav beside only the first of
    // two segments, nothing is written, not even complete system sound.
    for (int k = 0; k < 2; ++k)
        if (!ok[k])
            for (const auto& part : parts[k])
                if (platform::is_regular_file_no_link(part.path)) return {};
    if (!ok[0] && !ok[1]) return {};

    const std::filesystem::path& data_folder = outputs.folder;
    if (auto made = platform::create_folders(data_folder, 0700); !made)
        return std::unexpected(made.error().text());
    auto suffix = platform::random_alphanumeric(6);
    if (!suffix) return std::unexpected(suffix.error().text());
    const auto temp = data_folder / (".tmp" + *suffix);
    std::error_code ec;
    if (!std::filesystem::create_directory(temp, ec)) return std::unexpected(ec.message());
    // Clears the temporary folder on every return below, early errors included.
    struct RemoveTemp {
        std::filesystem::path path;
        ~RemoveTemp() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } cleanup{temp};
    for (int k = 0; k < 2; ++k)
        if (ok[k])
            if (auto joined = join_audio_sidecar_segments(parts[k], temp / kinds[k]); !joined)
                return joined;
    // Starts only once all joins have succeeded, so a failed join leaves earlier outputs as they
    // were.
    for (int k = 0; k < 2; ++k)
        if (ok[k])
            if (auto moved =
                    platform::replace_file(temp / kinds[k], data_folder / outputs.names[k]);
                !moved)
                return std::unexpected(moved.error().text());
    // Written after the moves, so it names only sources whose files are already in place.
    if (auto w = platform::write_file_atomic(data_folder / outputs.sources,
                                             write_audio_availability({ok[0], ok[1]}));
        !w)
        return std::unexpected(w.error().text());
    return {};
}

}  // namespace

Result<void> write_recording_audio_sidecars(const std::vector<RecordedSegment>& segments,
                                            const std::filesystem::path& data_folder) {
    return join_sidecars_into(segments,
                              {data_folder, {"mic.wav", "system.wav"}, "audio-sources.json"});
}

Result<void> write_recording_audio_sidecars(
    const std::vector<std::filesystem::path>& segments,
    const std::function<Result<double>(const std::filesystem::path&)>& duration_of,
    const std::filesystem::path& data_folder) {
    // Comes before duration_of is called, so segments without sidecars need no durations and can't
    // fail on one.
    if (!any_sidecar(segments)) return {};
    std::vector<RecordedSegment> recorded;
    for (const auto& segment : segments) {
        auto seconds = duration_of(segment);
        if (!seconds) return std::unexpected(seconds.error());
        recorded.push_back({segment, *seconds});
    }
    return write_recording_audio_sidecars(recorded, data_folder);
}

Result<void> write_take_audio_sidecars(const std::vector<RecordedSegment>& segments,
                                       const std::filesystem::path& take) {
    const auto name = [&](std::string_view suffix) {
        return audio_sidecar_path(take, suffix).filename().string();
    };
    const std::string names[] = {name("mic.wav"), name("system.wav"), name("sources.json")};
    const std::filesystem::path folder = audio_sidecar_path(take, "sources.json").parent_path();
    std::error_code ec;
    // A join may succeed without writing, so old sidecars go first or they would pass for this
    // take's. The take must not be one of the segments, whose sidecars are read only afterwards.
    for (const auto& each : names) std::filesystem::remove(folder / each, ec);
    auto joined = join_sidecars_into(segments, {folder, {names[0], names[1]}, names[2]});
    // A failure may come after one file was moved into place, so the partial set is removed.
    if (!joined)
        for (const auto& each : names) std::filesystem::remove(folder / each, ec);
    return joined;
}

// Looks only at the JSON, which a join writes last; the sound files themselves are not checked.
bool has_audio_sidecars(const std::filesystem::path& media) {
    return platform::is_regular_file_no_link(audio_sidecar_path(media, "sources.json"));
}

AudioSourcePaths read_audio_sources_json(const std::filesystem::path& folder) {
    Availability claimed;
    if (auto text = platform::read_file(folder / "audio-sources.json", 1 << 20))
        if (auto a = audio_availability_read(*text)) claimed = *a;
    AudioSourcePaths paths;
    if (claimed.mic && platform::is_regular_file_no_link(folder / "mic.wav"))
        paths.mic = folder / "mic.wav";
    if (claimed.system && platform::is_regular_file_no_link(folder / "system.wav"))
        paths.system = folder / "system.wav";
    // All or nothing: if one claimed file is missing, the other's path is withheld as well.
    if ((claimed.mic && !paths.mic) || (claimed.system && !paths.system)) return {};
    return paths;
}

}  // namespace quillex::encoding
