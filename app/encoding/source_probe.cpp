#include "app/encoding/source_probe.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

#include "app/encoding/mp4_boxes.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::encoding {
namespace {

using Unsupported = std::unexpected<std::string>;
Unsupported unsupported() { return Unsupported(std::string(kUnsupportedSource)); }

constexpr std::uint64_t kUnknown32 = 0xFFFFFFFFULL;
constexpr std::uint64_t kUnknown64 = 0xFFFFFFFFFFFFFFFFULL;
constexpr std::uint64_t kMoovLimit = 64ULL << 20;
constexpr std::uint64_t kTrunLimit = 16'777'216;

struct MediaHeader {
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
};

const unsigned char* bytes(const std::string& data, std::size_t at) {
    return reinterpret_cast<const unsigned char*>(data.data() + at);
}

std::optional<MediaHeader> media_header(const std::string& data, std::size_t body,
                                        std::size_t end) {
    const std::size_t length = end - body;
    if (length <= 3) return std::nullopt;
    const unsigned char* p = bytes(data, body);
    MediaHeader h;
    if (p[0] == 0 && length >= 20) {
        h.timescale = mp4_boxes::read_u32(p + 12);
        h.duration = mp4_boxes::read_u32(p + 16);
    } else if (p[0] == 1 && length >= 32) {
        h.timescale = mp4_boxes::read_u32(p + 20);
        h.duration = mp4_boxes::read_u64(p + 24);
    } else {
        return std::nullopt;
    }
    if (h.timescale == 0) return std::nullopt;
    return h;
}

std::optional<double> seconds(const MediaHeader& h) {
    if (h.duration == kUnknown32 || h.duration == kUnknown64) return std::nullopt;
    return double(h.duration) / h.timescale;
}

struct TrackFacts {
    std::uint32_t id = 0;
    std::string handler;
    std::uint32_t timescale = 0;
    std::optional<double> duration;
    std::uint64_t samples = 0;
};

TrackFacts track_facts(const std::string& moov, std::size_t begin, std::size_t end) {
    TrackFacts t;
    mp4_boxes::each_box(moov, begin, end, [&](std::string_view type, std::size_t b, std::size_t e) {
        if (type == "tkhd" && e - b >= 24) {
            const unsigned char* p = bytes(moov, b);
            t.id = mp4_boxes::read_u32(p + (p[0] == 1 ? 20 : 12));
        } else if (type == "mdia") {
            mp4_boxes::each_box(
                moov, b, e, [&](std::string_view m, std::size_t mb, std::size_t me) {
                    if (m == "hdlr" && me - mb >= 12) {
                        t.handler.assign(moov.data() + mb + 8, 4);
                    } else if (m == "mdhd") {
                        if (auto h = media_header(moov, mb, me)) {
                            t.timescale = h->timescale;
                            t.duration = seconds(*h);
                        }
                    } else if (m == "minf") {
                        mp4_boxes::each_box(
                            moov, mb, me, [&](std::string_view s, std::size_t sb, std::size_t se) {
                                if (s != "stbl") return true;
                                mp4_boxes::each_box(
                                    moov, sb, se,
                                    [&](std::string_view x, std::size_t xb, std::size_t xe) {
                                        if (x != "stts" || xe - xb < 8) return true;
                                        const std::uint64_t count =
                                            mp4_boxes::read_u32(bytes(moov, xb + 4));
                                        const std::uint64_t n = std::min<std::uint64_t>(
                                            {count, (xe - xb) / 8 - 1, 1'048'576});
                                        for (std::uint64_t i = 0; i < n; ++i)
                                            t.samples +=
                                                mp4_boxes::read_u32(bytes(moov, xb + 8 + i * 8));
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

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The end time and sample count of a track over the top-level moof boxes.
std::pair<std::uint64_t, std::uint64_t> fragment_duration(std::istream& in, std::uint64_t size,
                                                          std::uint32_t track,
                                                          std::uint32_t default_duration) {
    std::uint64_t end_time = 0, count = 0, running = 0;
    for (std::uint64_t at = 0; at < size;) {
        const auto box = mp4_boxes::read_box_header(in, at, size);
        if (!box || box->end > size) break;
        at = box->end;
        if (box->type != "moof") continue;
        auto moof = mp4_boxes::read_box_body(in, *box, kMoovLimit);
        if (!moof) break;
        mp4_boxes::each_box(
            *moof, 0, moof->size(), [&](std::string_view type, std::size_t b, std::size_t e) {
                if (type != "traf") return true;
                std::optional<std::uint64_t> base;
                bool wanted = false;
                std::uint32_t duration = default_duration;
                std::vector<std::pair<std::size_t, std::size_t>> runs;
                mp4_boxes::each_box(
                    *moof, b, e, [&](std::string_view t, std::size_t tb, std::size_t te) {
                        const unsigned char* p = bytes(*moof, tb);
                        const std::size_t length = te - tb;
                        if (t == "tfdt" && length >= 8) {
                            base = p[0] == 1 && length >= 12 ? mp4_boxes::read_u64(p + 4)
                                                             : mp4_boxes::read_u32(p + 4);
                        } else if (t == "tfhd" && length >= 8) {
                            const std::uint32_t flags = mp4_boxes::read_full_box(p).flags;
                            wanted = mp4_boxes::read_u32(p + 4) == track;
                            std::size_t offset =
                                8 + (flags & 0x01 ? 8 : 0) + (flags & 0x02 ? 4 : 0);
                            if (flags & 0x08 && offset + 4 <= length)
                                duration = mp4_boxes::read_u32(p + offset);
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
                    const std::uint32_t flags = mp4_boxes::read_full_box(p).flags;
                    const std::uint64_t samples = mp4_boxes::read_u32(p + 4);
                    std::size_t offset = 8 + (flags & 0x01 ? 4 : 0) + (flags & 0x04 ? 4 : 0);
                    const std::size_t per = 4 * (((flags & 0x100) != 0) + ((flags & 0x200) != 0) +
                                                 ((flags & 0x400) != 0) + ((flags & 0x800) != 0));
                    const std::uint64_t fit =
                        per == 0 ? samples
                                 : std::min<std::uint64_t>(
                                       samples, offset < re - rb ? (re - rb - offset) / per : 0);
                    if (flags & 0x100) {
                        for (std::uint64_t i = 0; i < fit; ++i)
                            running =
                                saturating_add(running, mp4_boxes::read_u32(p + offset + i * per));
                    } else {
                        running = saturating_add(running, fit * std::uint64_t(duration));
                    }
                    count = saturating_add(count, fit);
                    end_time = std::max(end_time, running);
                }
                return true;
            });
    }
    return {end_time, count};
}

std::expected<SourceFacts, std::string> parse(const std::filesystem::path& path) {
    // Opened without waiting: a FIFO or device in the recording's place is
    // refused, never read.
    auto opened = platform::open_regular_file(path);
    if (!opened) return unsupported();
    const std::uint64_t size = opened->size;
    // The readers below open the checked file itself, by its descriptor's
    // name, so nothing swapped in at the path since is read.
    const std::filesystem::path same =
        std::filesystem::path("/proc/self/fd") / std::to_string(opened->fd.get());
    std::ifstream in(same, std::ios::binary);
    if (!in) return unsupported();
    std::optional<std::string> moov;
    for (std::uint64_t at = 0; at < size;) {
        const auto box = mp4_boxes::read_box_header(in, at, size);
        if (!box || box->end > size) return unsupported();
        if (box->type == "moov") {
            moov = mp4_boxes::read_box_body(in, *box, kMoovLimit);
            if (!moov) return unsupported();
            break;
        }
        at = box->end;
    }
    if (!moov) return unsupported();
    std::optional<double> movie_duration;
    std::optional<TrackFacts> video;
    bool has_audio = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> trex;
    mp4_boxes::each_box(
        *moov, 0, moov->size(), [&](std::string_view type, std::size_t b, std::size_t e) {
            if (type == "mvhd") {
                if (auto h = media_header(*moov, b, e)) movie_duration = seconds(*h);
            } else if (type == "trak") {
                TrackFacts t = track_facts(*moov, b, e);
                if (t.handler == "soun") has_audio = true;
                if (t.handler == "vide" && !video) video = t;
            } else if (type == "mvex") {
                mp4_boxes::each_box(
                    *moov, b, e, [&](std::string_view x, std::size_t xb, std::size_t xe) {
                        if (x == "trex" && xe - xb >= 16)
                            trex.emplace_back(mp4_boxes::read_u32(bytes(*moov, xb + 4)),
                                              mp4_boxes::read_u32(bytes(*moov, xb + 12)));
                        return true;
                    });
            }
            return true;
        });
    if (!video) return unsupported();
    if (video->timescale != 0 && !trex.empty() &&
        (!video->duration || *video->duration <= 0 || video->samples == 0)) {
        for (auto [id, duration] : trex)
            if (id == video->id) {
                auto [end_time, count] = fragment_duration(in, size, id, duration);
                if (end_time != 0 && count != 0) {
                    video->duration = double(end_time) / video->timescale;
                    video->samples = count;
                }
                break;
            }
    }
    in.close();
    const auto [width, height] = video_display_size(same);
    SourceFacts facts;
    const bool track_duration = video->duration && *video->duration > 0;
    if (track_duration)
        facts.duration = *video->duration;
    else if (movie_duration)
        facts.duration = *movie_duration;
    else
        return unsupported();
    if (!(facts.duration > 0) || !std::isfinite(facts.duration) || width == 0 || height == 0)
        return unsupported();
    facts.width = width;
    facts.height = height;
    facts.has_audio = has_audio;
    facts.frame_rate =
        track_duration && video->samples != 0 ? double(video->samples) / *video->duration : 30.0;
    return facts;
}

struct CacheEntry {
    std::string key;
    SourceFacts facts;
};
std::mutex cache_lock;
std::list<CacheEntry> cache;
std::atomic<std::uint64_t> parses{0};

// The path, size and last-write time; none for folders, links and paths
// whose metadata cannot be read.
std::optional<std::string> source_cache_key(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return path.string() + "\n" + std::to_string(st.st_size) + "\n" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

std::expected<SourceFacts, std::string> probe_source(const std::filesystem::path& path) {
    const auto key = source_cache_key(path);
    if (key) {
        std::lock_guard lock(cache_lock);
        for (auto it = cache.begin(); it != cache.end(); ++it)
            if (it->key == *key) {
                cache.splice(cache.end(), cache, it);
                return cache.back().facts;
            }
    }
    ++parses;
    auto facts = parse(path);
    if (facts && key) {
        std::lock_guard lock(cache_lock);
        if (cache.size() >= 16) cache.pop_front();
        cache.push_back({*key, *facts});
    }
    return facts;
}

std::uint64_t source_probe_parse_count() { return parses.load(); }

namespace {

using mp4_boxes::each_box;
using mp4_boxes::read_u32;

double fixed_16_16(const unsigned char* p) { return std::int32_t(read_u32(p)) / 65536.0; }

}  // namespace

std::pair<std::uint32_t, std::uint32_t> video_display_size(const std::filesystem::path& path) {
    // The top-level boxes are skipped by seeking (the media data can be
    // large); only the moov box is read.
    // The stream reads the opened file by its descriptor's name, so a FIFO
    // or a device in the file's place is refused, never waited on.
    auto opened = platform::open_regular_file(path);
    if (!opened) return {0, 0};
    std::ifstream in(std::filesystem::path("/proc/self/fd") / std::to_string(opened->fd.get()),
                     std::ios::binary);
    if (!in) return {0, 0};
    std::string moov;
    for (std::uint64_t at = 0;;) {
        const auto box = mp4_boxes::read_box_header(in, at, UINT64_MAX);
        if (!box) return {0, 0};
        if (box->type == "moov") {
            auto body = mp4_boxes::read_box_body(in, *box, 64u << 20);
            if (!body) return {0, 0};
            moov = std::move(*body);
            break;
        }
        at = box->end;
    }
    std::pair<std::uint32_t, std::uint32_t> found{0, 0};
    bool done = false;
    each_box(moov, 0, moov.size(), [&](std::string_view t, std::size_t tb, std::size_t te) {
        if (t != "trak") return true;
        each_box(moov, tb, te, [&](std::string_view h, std::size_t hb, std::size_t he) {
            if (h != "tkhd") return true;
            const auto* p = reinterpret_cast<const unsigned char*>(moov.data() + hb);
            const bool v1 = p[0] == 1;
            // version/flags, times, track id, reserved, duration, reserved,
            // layer, group, volume, reserved, then the matrix and the size.
            const std::size_t matrix = v1 ? 52 : 40;
            const std::size_t size = matrix + 36;
            if (hb + size + 8 > he) return true;
            const double w = fixed_16_16(p + size);
            const double hgt = fixed_16_16(p + size + 4);
            if (!(w > 0 && hgt > 0)) return true;
            const double a = fixed_16_16(p + matrix), b = fixed_16_16(p + matrix + 4);
            const double c = fixed_16_16(p + matrix + 12), d = fixed_16_16(p + matrix + 16);
            auto clamp = [](double v) {
                return static_cast<std::uint32_t>(std::clamp(std::round(v), 0.0, 4294967295.0));
            };
            found = {clamp(std::abs(a) * w + std::abs(c) * hgt),
                     clamp(std::abs(b) * w + std::abs(d) * hgt)};
            done = true;
            return false;
        });
        return !done;
    });
    return found;
}

}  // namespace quillex::encoding
