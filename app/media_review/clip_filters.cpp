/*
 * Works out where FFmpeg should start reading a recording and builds the video filter text that
 * keeps the chosen ranges. For the first part it walks the MP4 boxes down to the sample tables of
 * a video track and looks for a key frame shortly before the first range. The offset found there
 * must be the same one given to the filter chain, because the chain's times are counted from it.
 * When the tables can't be read, the offset falls back to 0 and the file is read from its start.
 */
#include "app/media_review/clip_filters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "app/encoding/mp4_box_reader.hpp"
#include "app/media_review/media_lookup.hpp"

namespace quillex::media_review {
namespace {

using encoding::mp4::read_u32;

// Bounds the memory a table's stated count can ask for: at 8 bytes an entry, this many take 8 MiB.
// A longer table is cut to its first entries and not refused.
constexpr std::uint32_t kMaxTableEntries = 1'048'576;

// Reads `count` big-endian 32-bit values at `offset`.
bool read_words(const encoding::mp4::BoxFile& file, std::uint64_t offset, std::size_t count,
                std::vector<std::uint32_t>& out) {
    std::vector<unsigned char> bytes(count * 4);
    if (count > 0 && !file.read_at(offset, bytes.data(), bytes.size())) return false;
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = read_u32(bytes.data() + i * 4);
    return true;
}

// The boxes of one trak, by depth: 0 trak children, 1 mdia, 2 minf, 3 stbl.
// False at a read error.
bool read_track_boxes(const encoding::mp4::BoxFile& file, std::uint64_t begin, std::uint64_t end,
                      int depth, VideoTrackTables& track) {
    // Carries a read failure out of the callback, since the walk's own result is a separate value;
    // success needs both.
    bool read = true;
    const bool listed = file.each_box(begin, end, [&](const encoding::mp4::BoxHeader& box) {
        const std::uint64_t payload = box.end - box.body;
        // A container is entered only at its own depth, so the recursion ends at depth 3 and a
        // misplaced box of the same name is passed over.
        if ((depth == 0 && box.is("mdia")) || (depth == 1 && box.is("minf")) ||
            (depth == 2 && box.is("stbl"))) {
            read = read_track_boxes(file, box.body, box.end, depth + 1, track);
        } else if (depth == 1 && box.is("hdlr") && payload >= 12) {
            // The handler type follows 4 bytes of version and flags and 4 more bytes, hence offset
            // 8 and a payload of at least 12.
            read = file.read_at(box.body + 8, track.handler, 4);
        } else if (depth == 1 && box.is("mdhd") && payload >= 20) {
            unsigned char version = 0;
            unsigned char bytes[4];
            read = file.read_at(box.body, &version, 1);
            // Two dates stand before the timescale. In version 0 they take 4 bytes each, which
            // puts it at 4 + 4 + 4 = 12; in version 1 they take 8 each, which puts it at 4 + 8 + 8
            // = 20. Another version leaves the timescale as it was, and the walk goes on.
            if (read && version == 0)
                read = file.read_at(box.body + 12, bytes, 4);
            else if (read && version == 1 && payload >= 32)
                read = file.read_at(box.body + 20, bytes, 4);
            else
                return read;
            if (read) track.timescale = read_u32(bytes);
        } else if (depth == 3 && (box.is("stts") || box.is("stss")) && payload >= 8) {
            unsigned char head[8];
            if (!file.read_at(box.body, head, 8)) return read = false;
            const std::uint32_t count = std::min(read_u32(head + 4), kMaxTableEntries);
            const bool times = box.is("stts");
            // Summed in 64 bits. Three time entries need 8 + 3 * 8 = 32 bytes and three sync
            // entries 8 + 3 * 4 = 20. A payload shorter than its count is skipped without counting
            // as a read error.
            const std::uint64_t needed = 8 + std::uint64_t(count) * (times ? 8 : 4);
            if (payload < needed) return true;
            std::vector<std::uint32_t> words;
            if (!read_words(file, box.body + 8, std::size_t(count) * (times ? 2 : 1), words))
                return read = false;
            if (times) {
                // Words come in pairs of sample count and duration. Clearing first means a second
                // table replaces the first and is not appended to it.
                track.time_to_sample.clear();
                for (std::size_t i = 0; i < count; ++i)
                    track.time_to_sample.push_back({words[2 * i], words[2 * i + 1]});
            } else {
                track.sync_samples = std::move(words);
            }
        } else if (depth == 3 && box.is("ctts")) {
            // A table too short to hold its count is taken as having offsets; a readable one
            // counts only when it has entries.
            unsigned char bytes[8];
            if (payload < 8) {
                track.composition_offsets = true;
            } else {
                read = file.read_at(box.body, bytes, 8);
                if (read && read_u32(bytes + 4) != 0) track.composition_offsets = true;
            }
        }
        return read;
    });
    return listed && read;
}

}  // namespace

std::string six_decimals(double seconds) { return fmt::format("{:.6f}", seconds); }

// For text that goes into a filter expression: 0.25 stays "0.25", while 1e-07 is rewritten as
// "0.0000001".
std::string plain_decimal(double value) {
    std::string text = fmt::format("{}", value);
    if (text.find_first_of("eE") == std::string::npos) return text;
    // Shortest digits first, then written out without the exponent.
    text = fmt::format("{:.20f}", value);
    while (text.ends_with('0')) text.pop_back();
    // Zero trimming stops at the point, so 1e+20 keeps its whole-number zeros and loses only the
    // point.
    if (text.ends_with('.')) text.pop_back();
    return text;
}

std::optional<VideoTrackTables> mp4_read_video_track(const encoding::mp4::BoxFile& file) {
    std::optional<encoding::mp4::BoxHeader> moov;
    file.each_box(0, file.size(), [&](const encoding::mp4::BoxHeader& box) {
        if (box.is("moov")) moov = box;
        return !moov;
    });
    if (!moov) return std::nullopt;
    // Only the first moov is read: its first usable video track is the answer.
    std::optional<VideoTrackTables> found;
    file.each_box(moov->body, moov->end, [&](const encoding::mp4::BoxHeader& box) {
        if (!box.is("trak")) return true;
        VideoTrackTables track;
        // A read error ends the search with nothing found, while a track that is merely unusable
        // lets it go on to the next one.
        if (!read_track_boxes(file, box.body, box.end, 0, track)) return false;
        if (std::string_view(track.handler, 4) == "vide" && track.timescale != 0 &&
            !track.time_to_sample.empty())
            found = std::move(track);
        return !found;
    });
    return found;
}

// Gives the time in seconds of the last key frame no later than the target, or nothing. Without a
// sync list each sample counts as a key frame; a list that is present but empty gives nothing.
// Times are decode times, as composition offsets are not applied here.
std::optional<double> keyframe_at_or_before(std::uint32_t timescale,
                                            const std::vector<TimeToSample>& time_to_sample,
                                            const std::optional<std::vector<std::uint32_t>>& sync,
                                            double target) {
    if (timescale == 0 || time_to_sample.empty()) return std::nullopt;
    const double scale = timescale;
    // One microsecond of slack, so rounding does not lose a frame that lies right on the target.
    const double limit = target + 0.000001;
    if (sync) {
        std::optional<double> answer;
        for (std::uint32_t number : *sync) {
            // Samples count from 1; with 0 the unsigned `number - first` below would wrap around.
            if (number == 0) continue;
            // The decode time of sample `number`, counted from 1.
            std::uint64_t ticks = 0, first = 1;
            std::optional<double> time;
            // Steps over whole runs until one holds the sample. With timescale 15360 and a first
            // run of 30 samples of 512 ticks, sample 31 is not in that run; ticks becomes 15360
            // and first 31, so it opens the next run at 1 second.
            for (const TimeToSample& entry : time_to_sample) {
                if (number < first + entry.count) {
                    time = double(ticks + std::uint64_t(entry.delta) * (number - first)) / scale;
                    break;
                }
                ticks += std::uint64_t(entry.count) * entry.delta;
                first += entry.count;
            }
            if (!time) continue;
            // Stopping here relies on the list being in ascending order.
            if (*time > limit) break;
            answer = time;
        }
        return answer;
    }
    std::optional<double> answer;
    std::uint64_t ticks = 0;
    for (const TimeToSample& entry : time_to_sample) {
        if (entry.count == 0) continue;
        if (double(ticks) / scale > limit) break;
        answer = double(ticks) / scale;
        // Finds the sample by division and not by stepping. With timescale 30, a run of 90 samples
        // of 1 tick and target 1.25, n is floor(37.50003) = 37 and the answer 37 / 30 seconds. A
        // zero delta is kept out of the division; its samples share the run's start time.
        if (entry.delta != 0) {
            double n = std::floor((limit * scale - double(ticks)) / entry.delta);
            n = std::clamp(n, 0.0, double(entry.count - 1));
            answer = (double(ticks) + n * entry.delta) / scale;
            // The next sample of this run already lies past the limit. At the run's last sample
            // the following run may still begin in time, so the loop goes on.
            if (n + 1 < entry.count) return answer;
        }
        ticks += std::uint64_t(entry.count) * entry.delta;
    }
    return answer;
}

std::optional<VideoTrackTables> read_video_tables(const std::filesystem::path& source) {
    const auto file = encoding::mp4::BoxFile::open(source);
    if (!file) return std::nullopt;
    return mp4_read_video_track(*file);
}

double review_seek_offset(const std::filesystem::path& source, const std::vector<Range>& ranges,
                          bool audio_only) {
    if (ranges.empty()) return 0;
    const double s = ranges.front().start;
    // Written as a negation so that a NaN start also gives 0.
    if (!(s > 0.5)) return 0;
    const double x = s - 0.5;
    // Sound needs no video key frame to start from, so the half-second lead is used as it is.
    if (audio_only) return x;
    auto track = read_video_tables(source);
    if (!track) return 0;
    auto key =
        keyframe_at_or_before(track->timescale, track->time_to_sample, track->sync_samples, x);
    if (!key) return 0;
    // The search's microsecond of slack can return a frame just after x; the clamp keeps the
    // offset from passing it.
    return std::clamp(*key, 0.0, x);
}

// The edit must have at least one range, as back() is read at once. `offset` is the time the input
// was sought to; times before it become 0.
std::string review_video_chain(const ReviewEdit& edit, double offset) {
    auto shifted = [&](double t) { return std::max(t - offset, 0.0); };
    const std::string last = six_decimals(shifted(edit.ranges.back().end));
    std::string select, gaps;
    for (std::size_t i = 0; i < edit.ranges.size(); ++i) {
        const Range& range = edit.ranges[i];
        if (i > 0) select += "+";
        // Ranges include their start and exclude their end, so a frame on a shared boundary is
        // picked by one term and not two.
        select += "gte(t," + six_decimals(shifted(range.start)) + ")*lt(t," +
                  six_decimals(shifted(range.end)) + ")";
        // Sums the time cut out before a frame. For ranges 0.5-1.5 and 2-2.8 at offset 0, a frame
        // at 2.0 loses 0.5 + 0.5 and lands at 1.0, right where the first range's one second ends.
        // The gap itself uses unshifted times, as the offset would cancel out.
        if (i == 0)
            gaps = six_decimals(shifted(range.start));
        else
            gaps += "+gte(T," + six_decimals(shifted(range.start)) + ")*" +
                    six_decimals(range.start - edit.ranges[i - 1].end);
    }
    std::string chain =
        "[0:v:0]fps=fps='min(120,max(20,source_fps))':start_time=0:round=up,settb=AVTB,trim=end=" +
        last + ",select='" + select + "',setpts='if(eq(N,0),0,(PTS-(" + gaps + ")/TB)/" +
        plain_decimal(edit.rate) + ")'";
    if (edit.crop) {
        const Crop& c = *edit.crop;
        // The sums are made in 64 bits so that x + width cannot wrap. The product of both tests is
        // 1 only if the box fits the picture: x 100 and width 200 need a picture at least 300
        // wide. Otherwise the width becomes 0, which the crop filter refuses.
        chain += fmt::format(",crop=w='if(lte({},iw)*lte({},ih),{},0)':h={}:x={}:y={}:exact=1",
                             std::uint64_t(c.x) + c.width, std::uint64_t(c.y) + c.height, c.width,
                             c.height, c.x, c.y);
    }
    return chain;
}

}  // namespace quillex::media_review
