#include "shared/ocr/ocr.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <compare>
#include <functional>
#include <optional>
#include <thread>

#include "quillex/platform/system.hpp"
#include "shared/image/limits.hpp"
#include "shared/text/text.hpp"

namespace quillex::ocr {
namespace {

using text::next_code_point;

constexpr std::size_t kMaxTileThreads = 4;

// Threads reading tiles in this process, callers and helpers. A helper (and
// its engine) starts only while fewer than the processors read, so that
// images recognised at once on several threads do not each add helpers.
std::atomic<std::size_t> tile_readers{0};

bool take_tile_reader(std::size_t limit) {
    for (std::size_t n = tile_readers.load(); n < limit;)
        if (tile_readers.compare_exchange_weak(n, n + 1)) return true;
    return false;
}

struct TileReader {
    TileReader() { tile_readers.fetch_add(1); }
    ~TileReader() { tile_readers.fetch_sub(1); }
    TileReader(const TileReader&) = delete;
    TileReader& operator=(const TileReader&) = delete;
};

}  // namespace

bool in_no_space_script(char32_t c) {
    return (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x1000 && c <= 0x109F) ||
           (c >= 0x1780 && c <= 0x17FF) || (c >= 0x2E80 && c <= 0x2FDF) ||
           (c >= 0x3000 && c <= 0x312F) || (c >= 0x31A0 && c <= 0x31FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF9F) ||
           (c >= 0x20000 && c <= 0x323AF);
}

namespace {

char32_t last_code_point(std::string_view text) {
    std::size_t back = text.size() - 1;
    while (back > 0 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
    return next_code_point(text, back);
}

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
};

Box union_box(const Box& a, const Box& b) {
    const double left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const double right = std::max(a.x + a.width, b.x + b.width);
    const double bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

Box box_of(const OcrWord& w) { return {w.x, w.y, w.width, w.height}; }
void set_box(OcrLine& line, const Box& b) {
    line.x = b.x;
    line.y = b.y;
    line.width = b.width;
    line.height = b.height;
}

struct TileLine {
    OcrLine line;
    TileSpan span;
    bool cut_left = false;
    bool cut_right = false;
    // Its first (last) word reaches the tile's left (right) edge inside the
    // image: the engine saw only part of that word.
    bool at_left_edge = false;
    bool at_right_edge = false;
};

// A word counts as cut by a tile's edge when it ends within a quarter of its
// height of it: the edge may fall in the gap between two of its letters.
double edge_slack(const OcrWord& word) { return std::max(1.5, 0.25 * word.height); }

std::expected<std::vector<TileLine>, std::string> read_tile(
    const image::Image& image, OcrEngine& engine, std::uint32_t max_dimension, const TileSpan& col,
    const TileSpan& row, const GrayImage* whole = nullptr) {
    const bool inner_left = col.start > 0, inner_right = col.end < image.width;
    // A band of the whole width is a run of rows of the image's grey, when
    // that was made already.
    GrayImage gray =
        whole != nullptr
            ? GrayImage{std::vector<std::uint8_t>(
                            whole->pixels.begin() + std::ptrdiff_t{row.start} * whole->width,
                            whole->pixels.begin() + std::ptrdiff_t{row.end} * whole->width),
                        whole->width, row.end - row.start}
            : crop_to_gray(image, col.start, col.end, row.start, row.end);
    const double w = gray.width, h = gray.height;
    detail::PreparedTile prepared = detail::prepare_tile(std::move(gray), max_dimension);
    auto lines = engine.recognize(prepared.image);
    if (!lines) return std::unexpected(lines.error());

    std::vector<TileLine> out;
    for (auto& engine_line : *lines) {
        if (engine_line.words.empty()) continue;
        std::vector<OcrWord> words;
        for (auto& ew : engine_line.words) {
            const double ox = prepared.offset_x, oy = prepared.offset_y, s = prepared.scale;
            const double left = std::clamp((double(ew.x) - ox) / s, 0.0, w);
            const double right = std::clamp((double(ew.x) + double(ew.width) - ox) / s, 0.0, w);
            const double top = std::clamp((double(ew.y) - oy) / s, 0.0, h);
            const double bottom = std::clamp((double(ew.y) + double(ew.height) - oy) / s, 0.0, h);
            words.push_back({std::move(ew.text), col.start + left, row.start + top, right - left,
                             bottom - top});
        }
        double top = words.front().y, bottom = words.front().y + words.front().height;
        for (const auto& word : words) {
            top = std::min(top, word.y);
            bottom = std::max(bottom, word.y + word.height);
        }
        const double middle = top + (bottom - top) * 0.5;
        if (!(row.keep_start <= middle && middle < row.keep_end)) continue;

        TileLine tl;
        tl.span = col;
        const std::size_t total = words.size();
        for (auto& word : words) {
            const double centre = word.x + word.width * 0.5;
            if (centre < col.keep_start)
                tl.cut_left = true;
            else if (centre >= col.keep_end)
                tl.cut_right = true;
            else
                tl.line.words.push_back(std::move(word));
        }
        if (tl.line.words.empty()) continue;
        const OcrWord &first = tl.line.words.front(), &last = tl.line.words.back();
        tl.at_left_edge = inner_left && first.x <= col.start + edge_slack(first);
        tl.at_right_edge = inner_right && last.x + last.width >= col.end - edge_slack(last);
        Box box = box_of(tl.line.words.front());
        for (const auto& word : tl.line.words) box = union_box(box, box_of(word));
        set_box(tl.line, box);
        if (tl.line.words.size() == total) {
            tl.line.text = std::move(engine_line.text);
        } else {
            for (const auto& word : tl.line.words) {
                if (!tl.line.text.empty())
                    tl.line.text.append(ocr_word_separator(tl.line.text, word.text));
                tl.line.text.append(word.text);
            }
        }
        out.push_back(std::move(tl));
    }
    return out;
}

double vertical_overlap(const OcrLine& a, const OcrLine& b) {
    return std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
}

// Two lines share a visual line when they overlap vertically by half the
// smaller height; lines that only touch do not.
bool share_a_line(const OcrLine& a, const OcrLine& b) {
    const double overlap = vertical_overlap(a, b);
    return overlap > 0 && overlap >= 0.5 * std::min(a.height, b.height);
}

// The lines of several tiles, top to bottom and each visual line left to
// right. A word group's exact top varies by a few pixels from its
// neighbours', so ordering by the top alone reads one visual line in jumps.
// Taken by their tops, each line joins the visual line being built when it
// shares a line with every line already on it (a tall line cannot chain two
// lines of text into one), else it starts the next. Only the boxes decide,
// compared by the IEEE 754 total order, and ties keep the order read.
void put_in_reading_order(std::vector<OcrLine>& lines) {
    const auto by = [](double OcrLine::*first, double OcrLine::*second) {
        return [first, second](const OcrLine& a, const OcrLine& b) {
            if (auto c = std::strong_order(a.*first, b.*first); c != 0) return c < 0;
            return std::strong_order(a.*second, b.*second) < 0;
        };
    };
    std::stable_sort(lines.begin(), lines.end(), by(&OcrLine::y, &OcrLine::x));
    for (auto begin = lines.begin(); begin != lines.end();) {
        auto end = std::next(begin);
        while (end != lines.end() &&
               std::all_of(begin, end, [&](const OcrLine& on) { return share_a_line(on, *end); }))
            ++end;
        std::stable_sort(begin, end, by(&OcrLine::x, &OcrLine::y));
        begin = end;
    }
}

// Reads the words of one area of the image again, as a tile of its own.
using Reread = std::function<std::optional<std::vector<OcrWord>>(const Box&)>;

void rebuild_text(OcrLine& line) {
    line.text.clear();
    for (const auto& word : line.words) {
        if (!line.text.empty()) line.text.append(ocr_word_separator(line.text, word.text));
        line.text.append(word.text);
    }
}

void stitch_row(std::vector<TileLine>& row_lines, std::vector<OcrLine>& result,
                const Reread& reread) {
    std::vector<TileLine> joined;
    for (auto& r : row_lines) {
        TileLine* partner = nullptr;
        if (!joined.empty() && (r.cut_left || r.at_left_edge)) {
            for (auto& p : joined) {
                if (p.span.keep_end != r.span.keep_start) continue;
                // Words seen by both tiles, or a word longer than the overlap
                // that each tile saw only part of.
                const bool cut = p.cut_right && r.cut_left;
                const bool fragments = p.at_right_edge && r.at_left_edge;
                if (!cut && !fragments) continue;
                if (vertical_overlap(p.line, r.line) >=
                    0.5 * std::min(p.line.height, r.line.height)) {
                    partner = &p;
                    break;
                }
            }
        }
        if (partner == nullptr) {
            joined.push_back(std::move(r));
            continue;
        }
        OcrLine& p = partner->line;
        const OcrWord &tail = p.words.back(), &head = r.line.words.front();
        std::optional<std::vector<OcrWord>> whole;
        if (partner->at_right_edge && r.at_left_edge && head.x < tail.x + tail.width) {
            // The two parts of one word cut by both tiles: read it again whole.
            const Box area = union_box(box_of(tail), box_of(head));
            whole = reread(area);
            if (whole)
                std::erase_if(*whole, [&](const OcrWord& w) {
                    const double centre = w.x + w.width * 0.5;
                    return centre < area.x || centre >= area.x + area.width;
                });
            if (whole && whole->empty()) whole.reset();
        }
        if (whole) {
            p.words.pop_back();
            for (auto& word : *whole) p.words.push_back(std::move(word));
            for (std::size_t i = 1; i < r.line.words.size(); ++i)
                p.words.push_back(std::move(r.line.words[i]));
            rebuild_text(p);
        } else {
            p.text = p.text + std::string(ocr_word_separator(p.text, r.line.text)) + r.line.text;
            for (auto& word : r.line.words) p.words.push_back(std::move(word));
        }
        Box box = box_of(p.words.front());
        for (const auto& word : p.words) box = union_box(box, box_of(word));
        set_box(p, box);
        partner->span = r.span;
        partner->cut_right = r.cut_right;
        partner->at_right_edge = r.at_right_edge;
    }
    for (auto& tl : joined) result.push_back(std::move(tl.line));
}

// Catmull-Rom: the cubic convolution kernel with B = 0, C = 0.5.
double catmull_rom(double t) {
    t = std::fabs(t);
    if (t < 1) return (9 * t * t * t - 15 * t * t + 6) / 6;
    if (t < 2) return (-3 * t * t * t + 15 * t * t - 24 * t + 12) / 6;
    return 0;
}

struct Taps {
    std::int64_t first = 0;
    std::vector<double> weights;
};
// The source taps of output index i along an axis of n source pixels.
Taps taps_for(std::uint32_t i, std::uint32_t n) {
    const double c = (i + 0.5) / 2.0;
    std::int64_t lo = static_cast<std::int64_t>(std::floor(c - 2));
    std::int64_t hi = static_cast<std::int64_t>(std::ceil(c + 2)) - 1;
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, std::int64_t{n} - 1);
    Taps taps{lo, {}};
    double sum = 0;
    for (std::int64_t j = lo; j <= hi; ++j) {
        const double weight = catmull_rom(double(j) - c + 0.5);
        taps.weights.push_back(weight);
        sum += weight;
    }
    if (sum != 0)
        for (double& weight : taps.weights) weight /= sum;
    return taps;
}

}  // namespace

namespace detail {

GrayImage enlarge_twice(const GrayImage& src) {
    const std::uint32_t w = src.width, h = src.height, w2 = w * 2, h2 = h * 2;
    std::vector<float> vertical(std::size_t{w} * h2);
    for (std::uint32_t oy = 0; oy < h2; ++oy) {
        const Taps taps = taps_for(oy, h);
        for (std::uint32_t x = 0; x < w; ++x) {
            double acc = 0;
            for (std::size_t k = 0; k < taps.weights.size(); ++k)
                acc += taps.weights[k] * src.pixels[(taps.first + k) * w + x];
            vertical[std::size_t{oy} * w + x] = static_cast<float>(acc);
        }
    }
    GrayImage out{std::vector<std::uint8_t>(std::size_t{w2} * h2), w2, h2};
    for (std::uint32_t ox = 0; ox < w2; ++ox) {
        const Taps taps = taps_for(ox, w);
        for (std::uint32_t y = 0; y < h2; ++y) {
            double acc = 0;
            for (std::size_t k = 0; k < taps.weights.size(); ++k)
                acc += taps.weights[k] * vertical[std::size_t{y} * w + taps.first + k];
            out.pixels[std::size_t{y} * w2 + ox] =
                static_cast<std::uint8_t>(std::lround(std::clamp(acc, 0.0, 255.0)));
        }
    }
    return out;
}

PreparedTile prepare_tile(GrayImage g, std::uint32_t max_dimension) {
    const std::uint32_t w = g.width, h = g.height;
    if (std::min(w, h) >= 64) return {std::move(g), 1, 0, 0};

    // The lower median of the border pixels, each counted once.
    std::array<std::uint32_t, 256> histogram{};
    std::uint32_t n = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            if (y == 0 || y + 1 == h || x == 0 || x + 1 == w) {
                ++histogram[g.pixels[std::size_t{y} * w + x]];
                ++n;
            }
    std::uint8_t background = 255;
    std::uint32_t seen = 0;
    for (std::uint32_t v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (2 * seen > n) {
            background = static_cast<std::uint8_t>(v);
            break;
        }
    }

    double scale = 1;
    if (std::max(w, h) <= max_dimension / 2) {
        g = enlarge_twice(g);
        scale = 2;
    }
    const std::uint32_t sw = g.width, sh = g.height;
    const auto canvas_side = [max_dimension](std::uint32_t s) {
        return std::max(s, std::min(max_dimension, std::max(s + 32, 64u)));
    };
    const std::uint32_t cw = canvas_side(sw), ch = canvas_side(sh);
    PreparedTile out{GrayImage{std::vector<std::uint8_t>(std::size_t{cw} * ch, background), cw, ch},
                     scale, (cw - sw) / 2, (ch - sh) / 2};
    for (std::uint32_t y = 0; y < sh; ++y)
        std::copy_n(g.pixels.data() + std::size_t{y} * sw, sw,
                    out.image.pixels.data() + std::size_t{y + out.offset_y} * cw + out.offset_x);
    return out;
}

}  // namespace detail

std::expected<std::vector<OcrLine>, std::string> recognize_with_engine(const image::Image& image,
                                                                       OcrEngine& engine) {
    if (auto error = image::image_size_limit_error(image.width, image.height))
        return std::unexpected(*error);
    const std::uint32_t d = engine.max_image_dimension();
    if (d == 0)
        return std::unexpected(std::string("The OCR engine reported an invalid image size limit."));
    std::vector<TileSpan> columns, rows;
    std::optional<GrayImage> whole;
    const std::uint64_t band = engine.band_pixels();
    const std::uint32_t band_rows = engine.band_rows();
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    std::uint64_t count = band > 0 ? (pixels + band - 1) / band : 1;
    if (band_rows > 0)
        count = std::max<std::uint64_t>(count, (image.height + band_rows - 1) / band_rows);
    if (image.width <= d && (image.height <= d || band_rows > 0) && count > 1) {
        // Bands of the whole width cut between lines: each line is read once
        // and whole, with nothing to stitch.
        columns = {{0, image.width, 0, image.width}};
        whole = crop_to_gray(image, 0, image.width, 0, image.height);
        rows = quiet_row_bands(*whole, static_cast<std::size_t>(count));
        // Where no quiet rows were found for a cut, the band may have grown
        // past what the engine takes: such an image is read in tiles.
        if (std::any_of(rows.begin(), rows.end(),
                        [d](const TileSpan& r) { return r.end - r.start > d; })) {
            rows.clear();
            whole.reset();
        }
    }
    if (rows.empty()) {
        const std::uint32_t overlap = std::min(d / 8, 256u);
        columns = overlapping_spans(image.width, d, overlap);
        rows = overlapping_spans(image.height, d, overlap);
    }

    // Tiles are read on up to kMaxTileThreads threads, each with an engine of
    // its own; the results are put together in tile order, so the outcome is
    // the same as reading them one after another.
    struct Tile {
        const TileSpan* col;
        const TileSpan* row;
        std::expected<std::vector<TileLine>, std::string> lines;
    };
    std::vector<Tile> tiles;
    for (const auto& row : rows)
        for (const auto& col : columns) tiles.push_back({&col, &row, {}});
    std::atomic<std::size_t> next{0};
    const auto read_tiles = [&](OcrEngine& reader) {
        for (std::size_t i; (i = next.fetch_add(1)) < tiles.size();)
            tiles[i].lines = read_tile(image, reader, d, *tiles[i].col, *tiles[i].row,
                                       whole ? &*whole : nullptr);
    };
    // Each helper opens its engine itself, so the engines start in parallel;
    // a helper without an engine leaves its share to the others.
    const TileReader reading;
    std::vector<std::thread> helpers;
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t wanted = std::min<std::size_t>({tiles.size(), kMaxTileThreads, processors});
    try {
        for (std::size_t t = 1; t < wanted && take_tile_reader(processors); ++t) {
            try {
                helpers.emplace_back([&read_tiles, &engine] {
                    if (auto more = engine.another()) read_tiles(*more);
                    tile_readers.fetch_sub(1);
                });
            } catch (const std::system_error&) {
                tile_readers.fetch_sub(1);
                throw;
            }
        }
    } catch (const std::system_error&) {
        // fewer helpers; the calling thread reads what is left
    }
    read_tiles(engine);
    for (auto& helper : helpers) helper.join();

    // A word cut by both tiles of an overlap is read again from an area
    // around it, widened by half its height up and down and a little to the
    // sides (more would take in parts of its neighbours).
    std::optional<std::string> reread_error;
    const Reread reread = [&](const Box& word) -> std::optional<std::vector<OcrWord>> {
        const double side = 0.15 * word.height, above = 0.5 * word.height;
        const auto x0 = static_cast<std::uint32_t>(std::max(0.0, std::floor(word.x - side)));
        const auto y0 = static_cast<std::uint32_t>(std::max(0.0, std::floor(word.y - above)));
        const auto x1 = static_cast<std::uint32_t>(
            std::min<double>(image.width, std::ceil(word.x + word.width + side)));
        const auto y1 = static_cast<std::uint32_t>(
            std::min<double>(image.height, std::ceil(word.y + word.height + above)));
        if (x1 <= x0 || y1 <= y0 || x1 - x0 > d || y1 - y0 > d) return std::nullopt;
        auto lines = read_tile(image, engine, d, {x0, x1, x0, x1}, {y0, y1, y0, y1});
        if (!lines) {
            reread_error = std::move(lines.error());
            return std::nullopt;
        }
        std::vector<OcrWord> words;
        for (auto& tl : *lines)
            for (auto& w : tl.line.words) words.push_back(std::move(w));
        std::stable_sort(words.begin(), words.end(),
                         [](const OcrWord& a, const OcrWord& b) { return a.x < b.x; });
        return words;
    };
    std::vector<OcrLine> result;
    std::size_t index = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::vector<TileLine> row_lines;
        for (std::size_t c = 0; c < columns.size(); ++c, ++index) {
            auto& lines = tiles[index].lines;
            if (!lines) return std::unexpected(lines.error());
            for (auto& line : *lines) row_lines.push_back(std::move(line));
        }
        stitch_row(row_lines, result, reread);
        if (reread_error) return std::unexpected(std::move(*reread_error));
    }
    if (columns.size() > 1 || rows.size() > 1) put_in_reading_order(result);
    return result;
}

std::expected<std::vector<OcrLine>, std::string> ocr_recognize(const image::Image& image,
                                                               const OcrConfig& config) {
    if (auto error = image::image_size_limit_error(image.width, image.height))
        return std::unexpected(*error);
    auto engine = open_tesseract_engine(config);
    if (!engine) return std::unexpected(engine.error());
    return recognize_with_engine(image, **engine);
}

std::string_view ocr_word_separator(std::string_view before, std::string_view after) {
    if (before.empty() || after.empty()) return " ";
    std::size_t pos = 0;
    const char32_t first = next_code_point(after, pos);
    return in_no_space_script(last_code_point(before)) && in_no_space_script(first) ? "" : " ";
}

bool ocr_lines_join(const OcrLine& p, const OcrLine& l) {
    const double max_h = std::max(p.height, l.height);
    const bool lower = l.y - p.y >= 0.5 * max_h;
    const bool close = l.y - (p.y + p.height) <= 0.75 * max_h;
    const bool overlaps = std::min(p.x + p.width, l.x + l.width) - std::max(p.x, l.x) >=
                          0.5 * std::min(p.width, l.width);
    return lower && close && overlaps;
}

std::string ocr_result_to_text(const std::vector<OcrLine>& lines, bool join_paragraphs) {
    if (lines.empty()) return {};
    std::string text = lines.front().text;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const OcrLine& l = lines[i];
        if (!join_paragraphs)
            text += '\n';
        else if (ocr_lines_join(lines[i - 1], l))
            text += ocr_word_separator(text, l.text);
        else
            text += "\n\n";
        text += l.text;
    }
    return text;
}

}  // namespace quillex::ocr
