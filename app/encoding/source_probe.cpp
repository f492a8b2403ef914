/*
 * Finds the length, frame size, frame rate and sound of a media file, reading the file's own
 * structure first and asking FFmpeg only when that gives no answer. probe_media() tries a WAV
 * header for audio or the MP4 boxes for video, then parses the text FFmpeg prints. The MP4 path
 * goes through probe_source(), which keeps recent results in a small cache shared by all callers
 * under one mutex. Its parser takes what it can from the moov box and turns to the moof fragments
 * for tracks the moov leaves incomplete. The display size is found by a separate walk that both
 * the MP4 and the FFmpeg path use.
 */
#include "app/encoding/source_probe.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/encoding/mp4_box_reader.hpp"
#include "app/encoding/wav_file.hpp"
#include "quillex/platform/files.hpp"
#include "shared/text/text.hpp"

namespace quillex::encoding {
namespace {

using Unsupported = std::unexpected<std::string>;
Unsupported unsupported() { return Unsupported(std::string(kUnsupportedSource)); }

constexpr std::uint64_t kUnknown32 = 0xFFFFFFFFULL;
constexpr std::uint64_t kUnknown64 = 0xFFFFFFFFFFFFFFFFULL;
// 64 MiB, the limit for reading a moov and also for each single moof into memory.
constexpr std::uint64_t kMoovLimit = 64ULL << 20;
// 16 MiB; a longer trun is left out of the sums.
constexpr std::uint64_t kTrunLimit = 16'777'216;

struct MediaHeader {
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
    bool wide = false;  // a 64-bit duration (version 1)
};

// Checks no bounds: each caller compares the box length with the bytes it is about to read first.
const unsigned char* bytes(const std::string& data, std::size_t at) {
    return reinterpret_cast<const unsigned char*>(data.data() + at);
}

// Serves both mvhd and mdhd, whose opening fields agree. Version 0 has two 4-byte times after the
// 4 bytes of version and flags, so the timescale is at 12 and the duration at 16. Version 1 has
// 8-byte times, which moves them to 20 and 24. Any other version, or a body too short for its
// version, gives nothing.
std::optional<MediaHeader> media_header(const std::string& data, std::size_t body,
                                        std::size_t end) {
    const std::size_t length = end - body;
    if (length <= 3) return std::nullopt;
    const unsigned char* p = bytes(data, body);
    MediaHeader h;
    if (p[0] == 0 && length >= 20) {
        h.timescale = mp4::read_u32(p + 12);
        h.duration = mp4::read_u32(p + 16);
    } else if (p[0] == 1 && length >= 32) {
        h.timescale = mp4::read_u32(p + 20);
        h.duration = mp4::read_u64(p + 24);
        h.wide = true;
    } else {
        return std::nullopt;
    }
    // Both functions that turn a header into seconds divide by the timescale, so a zero must stop
    // here.
    if (h.timescale == 0) return std::nullopt;
    return h;
}

// A track's media header: all ones in the field's own width means unknown,
// 2^32 - 1 in a 64-bit field is a length like any other.
std::optional<double> seconds(const MediaHeader& h) {
    // With a timescale of 30000, a duration of 90000 gives 3.0 seconds.
    if (h.duration == (h.wide ? kUnknown64 : kUnknown32)) return std::nullopt;
    return double(h.duration) / h.timescale;
}

// The movie header's duration: either all-ones value means unknown.
std::optional<double> movie_seconds(const MediaHeader& h) {
    if (h.duration == kUnknown32 || h.duration == kUnknown64) return std::nullopt;
    return double(h.duration) / h.timescale;
}

// What the moov says about one track. A timescale of 0 means no usable mdhd was found, and an
// empty duration means it is unknown; both matter when fragments are consulted later.
struct TrackFacts {
    std::uint32_t id = 0;
    std::string handler;
    std::uint32_t timescale = 0;
    std::optional<double> duration;
    std::uint64_t samples = 0;
};

// Walks the nested boxes of one trak and fills in what it recognises. The callbacks return true
// throughout, so boxes may come in any order and unknown ones are passed over.
TrackFacts track_facts(const std::string& moov, std::size_t begin, std::size_t end) {
    TrackFacts t;
    mp4::each_box(moov, begin, end, [&](std::string_view type, std::size_t b, std::size_t e) {
        if (type == "tkhd" && e - b >= 24) {
            const unsigned char* p = bytes(moov, b);
            // The id follows two times, 4 bytes each in version 0 and 8 in version 1, hence 12 or
            // 20. The 24-byte minimum covers both reads.
            t.id = mp4::read_u32(p + (p[0] == 1 ? 20 : 12));
        } else if (type == "mdia") {
            mp4::each_box(moov, b, e, [&](std::string_view m, std::size_t mb, std::size_t me) {
                if (m == "hdlr" && me - mb >= 12) {
                    // The four-letter handler type follows version, flags and one reserved word.
                    t.handler.assign(moov.data() + mb + 8, 4);
                } else if (m == "mdhd") {
                    if (auto h = media_header(moov, mb, me)) {
                        t.timescale = h->timescale;
                        t.duration = seconds(*h);
                    }
                } else if (m == "minf") {
                    mp4::each_box(
                        moov, mb, me, [&](std::string_view s, std::size_t sb, std::size_t se) {
                            if (s != "stbl") return true;
                            mp4::each_box(
                                moov, sb, se,
                                [&](std::string_view x, std::size_t xb, std::size_t xe) {
                                    if (x != "stts" || xe - xb < 8) return true;
                                    const std::uint64_t count = mp4::read_u32(bytes(moov, xb + 4));
                                    // The count in the file is not taken at its word: entries are
                                    // 8 bytes and so is the header before them, hence the minus
                                    // one. A 32-byte body holds 32 / 8 - 1 = 3 entries even if it
                                    // claims 1000.
                                    const std::uint64_t n = std::min<std::uint64_t>(
                                        {count, (xe - xb) / 8 - 1, 1'048'576});
                                    for (std::uint64_t i = 0; i < n; ++i)
                                        t.samples += mp4::read_u32(bytes(moov, xb + 8 + i * 8));
                                    return true;
                                });
                            return true;
                        });
                }
                return true;
            });
        }
        return true;
    });
    return t;
}

// Stops at the largest value instead of wrapping, so a damaged file cannot turn a huge time into a
// small one.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The end time and sample count of a track over the top-level moof boxes.
std::pair<std::uint64_t, std::uint64_t> fragment_duration(const mp4::BoxFile& file,
                                                          std::uint32_t track,
                                                          std::uint32_t default_duration) {
    // running lives across fragments: one without a tfdt box starts where the track's previous
    // fragment ended.
    std::uint64_t end_time = 0, count = 0, running = 0;
    file.each_box(0, file.size(), [&](const mp4::BoxHeader& box) {
        if (!box.is("moof")) return true;
        auto moof = file.read_body(box, kMoovLimit);
        // A moof that cannot be read ends the walk, and the totals gathered so far are still
        // returned.
        if (!moof) return false;
        mp4::each_box(
            *moof, 0, moof->size(), [&](std::string_view type, std::size_t b, std::size_t e) {
                if (type != "traf") return true;
                // Optional, so that a start time of 0 differs from a missing one.
                std::optional<std::uint64_t> base;
                bool wanted = false;
                std::uint32_t duration = default_duration;
                // Runs are gathered first and added up after the whole traf is read, because the
                // track id, start time and default duration they depend on may come from any of
                // its boxes.
                std::vector<std::pair<std::size_t, std::size_t>> runs;
                mp4::each_box(*moof, b, e, [&](std::string_view t, std::size_t tb, std::size_t te) {
                    const unsigned char* p = bytes(*moof, tb);
                    const std::size_t length = te - tb;
                    if (t == "tfdt" && length >= 8) {
                        base =
                            p[0] == 1 && length >= 12 ? mp4::read_u64(p + 4) : mp4::read_u32(p + 4);
                    } else if (t == "tfhd" && length >= 8) {
                        const std::uint32_t flags = mp4::read_full_box(p).flags;
                        wanted = mp4::read_u32(p + 4) == track;
                        // Optional fields before the default duration shift it: 8 bytes for flag
                        // 0x01 and 4 for 0x02. With flags 0x0B it lies at 8 + 8 + 4 = 20, so the
                        // body must have at least 24 bytes.
                        std::size_t offset = 8 + (flags & 0x01 ? 8 : 0) + (flags & 0x02 ? 4 : 0);
                        if (flags & 0x08 && offset + 4 <= length)
                            duration = mp4::read_u32(p + offset);
                    } else if (t == "trun" && length <= kTrunLimit) {
                        runs.emplace_back(tb, te);
                    }
                    return true;
                });
                if (!wanted) return true;
                if (base) running = *base;
                for (auto [rb, re] : runs) {
                    if (re - rb < 8) continue;
                    const unsigned char* p = bytes(*moof, rb);
                    const std::uint32_t flags = mp4::read_full_box(p).flags;
                    const std::uint64_t samples = mp4::read_u32(p + 4);
                    // Two optional 4-byte fields may stand between the sample count and the first
                    // sample record.
                    std::size_t offset = 8 + (flags & 0x01 ? 4 : 0) + (flags & 0x04 ? 4 : 0);
                    // Each of the four flags adds one 4-byte field to every sample record. Flags
                    // 0x301 give a table offset of 12 and records of 8 bytes.
                    const std::size_t per = 4 * (((flags & 0x100) != 0) + ((flags & 0x200) != 0) +
                                                 ((flags & 0x400) != 0) + ((flags & 0x800) != 0));
                    // A claimed count is cut to the records that are present: with offset 12 and
                    // 8-byte records, a 92-byte body holds 10. Without per-sample fields there is
                    // no table to measure, so the count stands.
                    const std::uint64_t fit =
                        per == 0 ? samples
                                 : std::min<std::uint64_t>(
                                       samples, offset < re - rb ? (re - rb - offset) / per : 0);
                    if (flags & 0x100) {
                        // The duration, when present, is the first field of a record, so no
                        // further offset is needed.
                        for (std::uint64_t i = 0; i < fit; ++i)
                            running = saturating_add(running, mp4::read_u32(p + offset + i * per));
                    } else {
                        // Both factors fit in 32 bits, so the product fits in 64; only the sum
                        // needs saturating.
                        running = saturating_add(running, fit * std::uint64_t(duration));
                    }
                    count = saturating_add(count, fit);
                    // The maximum is kept because a later fragment may carry an earlier start
                    // time.
                    end_time = std::max(end_time, running);
                }
                return true;
            });
        return true;
    });
    return {end_time, count};
}

// Builds the facts in three steps: read the first moov, gather its tracks, then fill gaps from the
// fragments. A missing video track, size or usable length gives the same unsupported error as an
// unreadable file.
std::expected<SourceFacts, std::string> parse(const std::filesystem::path& path) {
    // Opened without waiting: a FIFO or device in the recording's place is
    // refused, never read; everything below reads this one opened file.
    const auto file = mp4::BoxFile::open(path);
    if (!file) return unsupported();
    std::optional<std::string> moov;
    bool listed = file->each_box(0, file->size(), [&](const mp4::BoxHeader& box) {
        if (!box.is("moov")) return true;
        // An unreadable moov leaves the optional empty, which is refused below. Returning false
        // ends the walk at the first moov.
        moov = file->read_body(box, kMoovLimit);
        return false;
    });
    if (!listed || !moov) return unsupported();
    std::optional<double> movie_duration;
    std::optional<TrackFacts> video;
    std::vector<TrackFacts> sounds;
    bool has_audio = false;
    // Pairs of track id and default sample duration, one from each trex box. An empty list means
    // the file is not fragmented.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> trex;
    mp4::each_box(*moov, 0, moov->size(), [&](std::string_view type, std::size_t b, std::size_t e) {
        if (type == "mvhd") {
            if (auto h = media_header(*moov, b, e)) movie_duration = movie_seconds(*h);
        } else if (type == "trak") {
            TrackFacts t = track_facts(*moov, b, e);
            if (t.handler == "soun") {
                has_audio = true;
                sounds.push_back(t);
            }
            // The first video track counts and later ones are ignored, while all sound tracks are
            // kept for the playing time.
            if (t.handler == "vide" && !video) video = t;
        } else if (type == "mvex") {
            mp4::each_box(*moov, b, e, [&](std::string_view x, std::size_t xb, std::size_t xe) {
                if (x == "trex" && xe - xb >= 16)
                    trex.emplace_back(mp4::read_u32(bytes(*moov, xb + 4)),
                                      mp4::read_u32(bytes(*moov, xb + 12)));
                return true;
            });
        }
        return true;
    });
    if (!video) return unsupported();
    // A fragmented track's length is in its fragments.
    const auto from_fragments = [&](TrackFacts& track) {
        // Skips a track whose timescale would divide by zero, a file without trex boxes, and a
        // track whose length and samples are already known from the moov.
        if (track.timescale == 0 || trex.empty() ||
            (track.duration && *track.duration > 0 && track.samples != 0))
            return;
        for (auto [id, duration] : trex)
            if (id == track.id) {
                auto [end_time, count] = fragment_duration(*file, id, duration);
                // Unless the fragments give both an end time and samples, the track keeps its moov
                // values.
                if (end_time != 0 && count != 0) {
                    track.duration = double(end_time) / track.timescale;
                    track.samples = count;
                }
                break;
            }
    };
    // Done after the walk, since mvex may come after the trak boxes.
    from_fragments(*video);
    const auto [width, height] = mp4_display_size(*file);
    SourceFacts facts;
    // A length of zero counts as unknown, so the movie header's length is used in its place.
    const bool track_duration = video->duration && *video->duration > 0;
    if (track_duration)
        facts.duration = *video->duration;
    else if (movie_duration)
        facts.duration = *movie_duration;
    else
        return unsupported();
    // Written as a negated comparison so that NaN is refused too.
    if (!(facts.duration > 0) || !std::isfinite(facts.duration) || width == 0 || height == 0)
        return unsupported();
    facts.width = width;
    facts.height = height;
    facts.has_audio = has_audio;
    // duration describes the picture, played the longest of picture, movie header and sound. With
    // 10.0 seconds of video and 10.4 of sound, duration is 10.0 and played 10.4.
    facts.played = facts.duration;
    if (movie_duration && std::isfinite(*movie_duration))
        facts.played = std::max(facts.played, *movie_duration);
    for (TrackFacts& sound : sounds) {
        from_fragments(sound);
        if (sound.duration && std::isfinite(*sound.duration))
            facts.played = std::max(facts.played, *sound.duration);
    }
    // 300 samples over 10 seconds give 30 frames a second. When the length came from the movie
    // header or no samples were counted, 30 is assumed.
    facts.frame_rate =
        track_duration && video->samples != 0 ? double(video->samples) / *video->duration : 30.0;
    return facts;
}

struct CacheEntry {
    std::string key;
    SourceFacts facts;
};
// Guards the cache list, whose front is the entry unused for the longest time. The parse counter
// is atomic because it is raised outside this lock.
std::mutex cache_lock;
std::list<CacheEntry> cache;
std::atomic<std::uint64_t> parses{0};

}  // namespace

// Size and modification time are part of the key, so a changed file no longer matches its old
// entry. lstat() does not follow links: a symbolic link gets no key, and its facts are not cached.
std::optional<std::string> source_cache_key(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return path.string() + "\n" + std::to_string(st.st_size) + "\n" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// The key is taken before parsing, so a file that grows meanwhile has another key at the next call
// and is parsed again. The lock is not held during the parse, so a slow read does not block
// lookups of other files.
std::expected<SourceFacts, std::string> probe_source(const std::filesystem::path& path) {
    const auto key = source_cache_key(path);
    if (key) {
        std::lock_guard lock(cache_lock);
        for (auto it = cache.begin(); it != cache.end(); ++it)
            if (it->key == *key) {
                // Moves the hit to the back without copying it, which keeps the list in order of
                // last use.
                cache.splice(cache.end(), cache, it);
                return cache.back().facts;
            }
    }
    ++parses;
    auto facts = parse(path);
    // Failures are not stored, so an unsupported file is parsed again each time.
    if (facts && key) {
        std::lock_guard lock(cache_lock);
        // Holds at most 16 entries; the front is dropped before the new one is added.
        if (cache.size() >= 16) cache.pop_front();
        cache.push_back({*key, *facts});
    }
    return facts;
}

// Counts parses that were started, failed ones included; answers from the cache do not raise it.
std::uint64_t source_probe_parse_count() { return parses.load(); }

namespace {

// A signed 16.16 number: 0x00010000 is 1.0 and 0xFFFF0000 is -1.0. The sign matters for rotation
// matrices.
double fixed_16_16(const unsigned char* p) { return std::int32_t(mp4::read_u32(p)) / 65536.0; }

// What a walk for the display size found: a size, or a read error that
// ends the whole walk; neither means it goes on after the box.
struct SizeWalk {
    std::optional<DisplaySize> size;
    bool failed = false;
    bool ended() const { return size || failed; }
};

SizeWalk track_header_size(const mp4::BoxFile& file, const mp4::BoxHeader& tkhd) {
    const std::uint64_t payload = tkhd.end - tkhd.body;
    if (payload == 0) return {};
    unsigned char version = 0;
    if (!file.read_at(tkhd.body, &version, 1)) return {.failed = true};
    // version/flags, times, track id, reserved, duration, reserved, layer,
    // group, volume, reserved, then the matrix, the width and the height.
    std::uint64_t matrix = 0;
    // In version 0 the fields before the matrix take 40 bytes; the matrix (36), width (4) and
    // height (4) make 84. Version 1 widens three fields by 4 bytes each, giving 52 and 96.
    if (version == 0 && payload >= 84)
        matrix = 40;
    else if (version == 1 && payload >= 96)
        matrix = 52;
    else
        return {};
    unsigned char p[44];
    if (!file.read_at(tkhd.body + matrix, p, sizeof p)) return {.failed = true};
    const double w = fixed_16_16(p + 36), h = fixed_16_16(p + 40);
    if (!(w > 0 && h > 0)) return {};  // a sound track's header
    // The matrix is stored in rows of three, so the second row starts at 12; the third column is
    // not needed for the size.
    const double a = fixed_16_16(p), b = fixed_16_16(p + 4);
    const double c = fixed_16_16(p + 12), d = fixed_16_16(p + 16);
    auto clamp = [](double v) {
        // Clamped before the cast, because converting a double outside the target's range is
        // undefined.
        return static_cast<std::uint32_t>(std::clamp(std::round(v), 0.0, 4294967295.0));
    };
    // The size of the box around the transformed picture. For 1920x1080 turned by 90 degrees, a
    // and d are 0 and b and c are 1 and -1, which gives 1080x1920.
    return {DisplaySize{clamp(std::abs(a) * w + std::abs(c) * h),
                        clamp(std::abs(b) * w + std::abs(d) * h)}};
}

// Depth 0 is the file's top level, 1 a moov's children, 2 a trak's. Every
// moov is visited: one that holds no usable track header (a damaged one
// among them) leaves the walk to go on with the next top-level box.
SizeWalk display_size_walk(const mp4::BoxFile& file, std::uint64_t begin, std::uint64_t end,
                           int depth) {
    SizeWalk result;
    const bool listed = file.each_box(begin, end, [&](const mp4::BoxHeader& box) {
        if ((depth == 0 && box.is("moov")) || (depth == 1 && box.is("trak")))
            result = display_size_walk(file, box.body, box.end, depth + 1);
        else if (depth == 2 && box.is("tkhd"))
            result = track_header_size(file, box);
        // Stops at the first size or read error; an empty result goes on to the next box, as after
        // a sound track.
        return !result.ended();
    });
    if (!listed) result.failed = true;
    return result;
}

}  // namespace

// Gives an empty size when nothing was found: parse() then refuses the file, while
// parse_probe_output() looks in FFmpeg's text.
DisplaySize mp4_display_size(const mp4::BoxFile& file) {
    // Only box headers and track headers are read: the media data and a
    // moov of any size are passed over by offset.
    return display_size_walk(file, 0, file.size(), 0).size.value_or(DisplaySize{});
}

DisplaySize mp4_display_size(const std::filesystem::path& path) {
    const auto file = mp4::BoxFile::open(path);
    return file ? mp4_display_size(*file) : DisplaySize{};
}

namespace {

// The lines are views into the given text, which must outlive them. Text that ends in a line break
// yields no extra empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trim(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// The whole text must be a number, so "N/A" and "12abc" give nothing. from_chars() ignores the
// locale but does accept "inf" and "nan", which parse_ffmpeg_duration() has to refuse.
std::optional<double> parse_number(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A leading zero is refused, so a hexadecimal tag such as 0x31637661 is not read as a width of 0.
// A value too large for 32 bits gives nothing.
std::optional<std::uint32_t> size_part(std::string_view digits) {
    if (digits.empty() || digits.front() == '0') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Takes the first token after "Video:" that has digits on both sides of an x. In "Video: h264,
// yuv420p, 1280x720 [SAR 1:1]" the first two tokens have no x and the third gives 1280 by 720.
std::optional<DisplaySize> frame_size_of(std::string_view line) {
    const std::size_t at = line.find("Video:");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + 6);
    auto separator = [](char c) {
        return c == ' ' || c == '\t' || c == ',' || c == '[' || c == ']' || c == '\r';
    };
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && separator(rest[i])) ++i;
        std::size_t j = i;
        while (j < rest.size() && !separator(rest[j])) ++j;
        const std::string_view token = rest.substr(i, j - i);
        i = j;
        const std::size_t x = token.find('x');
        if (x == std::string_view::npos) continue;
        const std::string_view left = token.substr(0, x), right = token.substr(x + 1);
        auto digits = [](std::string_view s) {
            return s.find_first_not_of("0123456789") == std::string_view::npos;
        };
        if (!digits(left) || !digits(right)) continue;
        auto w = size_part(left), h = size_part(right);
        if (w && h) return DisplaySize{*w, *h};
    }
    return std::nullopt;
}

}  // namespace

std::string ffmpeg_error_text(const FfmpegError& error) {
    if (error.kind == FfmpegFailure::timed_out) return std::string(kFfmpegTimedOut);
    return error.cause.message;
}

// Reads "Duration: 00:01:30.50, start: 0.0" as 0 * 3600 + 1 * 60 + 30.5 = 90.5 seconds.
std::optional<double> parse_ffmpeg_duration(std::string_view line) {
    const std::size_t at = line.find("Duration:");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + 9);
    rest = trim(rest.substr(0, rest.find(',')));
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        const std::size_t colon = rest.find(':');
        // The first two parts must be followed by a colon and the third must not, so "01:30" and
        // "0:0:1:2" are both refused.
        if ((i < 2) != (colon != std::string_view::npos)) return std::nullopt;
        auto value = parse_number(rest.substr(0, colon));
        if (!value) return std::nullopt;
        parts[i] = *value;
        if (colon != std::string_view::npos) rest.remove_prefix(colon + 1);
    }
    const double total = parts[0] * 3600 + parts[1] * 60 + parts[2];
    if (!std::isfinite(total) || !(total > 0)) return std::nullopt;
    return total;
}

std::expected<MediaProbe, std::string> parse_probe_output(std::string_view stderr_text,
                                                          MediaKind kind, DisplaySize display) {
    // The line views point into this string, so it has to stay alive until the end of the
    // function.
    const std::string text = text::to_valid_utf8(stderr_text);
    const std::vector<std::string_view> lines = lines_of(text);
    MediaProbe probe;
    bool found = false;
    // The first line with a usable duration wins; one that says "N/A" is passed over.
    for (std::string_view line : lines)
        if (auto duration = parse_ffmpeg_duration(line)) {
            probe.duration = *duration;
            found = true;
            break;
        }
    if (!found) return std::unexpected(std::string(kNoDuration));
    if (kind != MediaKind::video) return probe;
    // A size from the track header is preferred because it has the rotation applied. Without one
    // the text is searched, and if that fails too the probe is returned without a size.
    if (display.width != 0 && display.height != 0) {
        probe.width = display.width;
        probe.height = display.height;
        return probe;
    }
    for (std::string_view line : lines)
        if (auto size = frame_size_of(line)) {
            probe.width = size->width;
            probe.height = size->height;
            break;
        }
    return probe;
}

// An empty result means only that this reader has no answer, and probe_media() goes on to FFmpeg.
// The extension is compared with its dot removed and in lower case, so ".WAV" is accepted.
std::optional<MediaProbe> probe_wav_header(const std::filesystem::path& path, MediaKind kind) {
    const std::string extension = path.extension().string();
    if (kind != MediaKind::audio || extension.size() != 4 ||
        text::lower_ascii(std::string_view(extension).substr(1)) != "wav")
        return std::nullopt;
    // The reader opens by name; what is no regular file is left to FFmpeg's
    // own refusal, which does not wait on it.
    if (!platform::open_regular_file(path)) return std::nullopt;
    auto wav = WavReader::open(path);
    if (!wav) return std::nullopt;
    // 96000 frames at a rate of 48000 give 2.0 seconds. The lower bound of 1 avoids dividing by a
    // rate of 0.
    const double duration =
        static_cast<double>(wav->frames()) / static_cast<double>(std::max(wav->rate(), 1u));
    if (!std::isfinite(duration) || !(duration > 0)) return std::nullopt;
    return MediaProbe{duration, 0, 0};
}

std::expected<MediaProbe, std::string> probe_media(const std::filesystem::path& path,
                                                   MediaKind kind) {
    // The order goes from reading the file directly to starting a process; FFmpeg is looked up
    // only when the readers above gave no answer.
    if (auto wav = probe_wav_header(path, kind)) return *wav;
    // A video the studio can read answers from its own boxes, without FFmpeg.
    if (kind == MediaKind::video)
        if (auto facts = probe_source(path))
            return MediaProbe{facts->duration, facts->width, facts->height};
    auto ffmpeg = find_ffmpeg();
    if (!ffmpeg) return std::unexpected(std::string(kCannotInspect));
    return probe_media_with(*ffmpeg, path, kind);
}

// With an input but no output, FFmpeg describes the file on standard error and ends, which is why
// that stream is piped and parsed.
std::expected<MediaProbe, std::string> probe_media_with(const std::filesystem::path& ffmpeg,
                                                        const std::filesystem::path& path,
                                                        MediaKind kind) {
    // "file:" keeps a name that begins with "-" or looks like a protocol a
    // path. What is no regular file (a FIFO would hold FFmpeg until the
    // limit) has no duration either.
    auto run = run_ffmpeg_captured(
        {.program = ffmpeg,
         .arguments = {"-hide_banner", "-nostdin", "-i", "file:" + path.string()},
         .inputs = {path},
         .stderr_mode = platform::StdioMode::pipe,
         .limits = kMediaLookLimits},
        kProbeLimit);
    if (!run && run.error().kind == FfmpegFailure::input_not_regular) {
        // What is missing, a folder or no regular file has no duration; a
        // file that could not be opened says why.
        const int code = run.error().cause.code;
        // Code 0 means the refusal came without a system error, so there is no cause to add to the
        // message.
        if (code == 0 || code == ENOENT || code == EISDIR)
            return std::unexpected(std::string(kNoDuration));
        return std::unexpected(fmt::format("{} {}", kNoDuration, run.error().cause.text()));
    }
    if (!run) return std::unexpected(ffmpeg_error_text(run.error()));
    // Still useful after probe_source() refused the file: this walk does not load the moov, so one
    // above the size limit can still give its display size.
    const DisplaySize display = kind == MediaKind::video ? mp4_display_size(path) : DisplaySize{};
    return parse_probe_output(run->err, kind, display);
}

}  // namespace quillex::encoding
