#include "shared/text_scan/sensitive_layout.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>
#include <thread>

#include "shared/image/limits.hpp"
#include "shared/text/text.hpp"
#include "shared/text_scan/sensitive_data.hpp"

namespace quillex::text_scan {
namespace {

using text::is_white_space;
using text::next_code_point;

constexpr std::size_t kMaxLiteralBytes = 2048;
constexpr std::uint32_t kFaceTile = 1920;
constexpr std::uint32_t kFaceOverlap = 240;

bool all_white(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size())
        if (!is_white_space(next_code_point(text, pos))) return false;
    return true;
}

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
};

struct ScanItem {
    Box box;
    std::size_t start = 0, end = 0;
    std::size_t line = 0;
};

struct ScanBlock {
    std::string text;
    std::vector<ScanItem> items;
    std::vector<std::pair<std::size_t, std::size_t>> gaps;
};

bool finite_positive(const ocr::OcrWord& w) {
    return std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.width) &&
           std::isfinite(w.height) && w.width > 0 && w.height > 0;
}

void add_line(ScanBlock& block, const ocr::OcrLine& line, std::size_t index) {
    if (!block.text.empty()) {
        block.gaps.emplace_back(block.text.size(), block.text.size() + 1);
        block.text += '\n';
    }
    const std::size_t s0 = block.text.size();
    const std::string_view t = line.text;

    std::vector<ScanItem> items;
    std::vector<std::pair<std::size_t, std::size_t>> gaps;
    std::size_t p = 0, cursor = s0;
    const ocr::OcrWord* previous = nullptr;
    for (const auto& word : line.words) {
        const std::string_view w = trim_white(word.text);
        if (w.empty()) break;
        const std::size_t at = t.find(w, p);
        if (at == std::string_view::npos || !all_white(t.substr(p, at - p))) break;
        if (!finite_positive(word)) break;
        cursor += normalize_scan_text(t.substr(p, at - p)).size();
        const std::size_t start = cursor;
        cursor += normalize_scan_text(w).size();
        if (previous != nullptr && items.back().end < start) {
            const double g = word.x - (previous->x + previous->width);
            if (g >= 0 && g <= 0.1 * std::min(previous->height, word.height))
                gaps.emplace_back(items.back().end, start);
        }
        items.push_back({{word.x, word.y, word.width, word.height}, start, cursor, index});
        previous = &word;
        p = at + w.size();
    }
    block.text += normalize_scan_text(t);
    if (!items.empty() && all_white(t.substr(p))) {
        block.items.insert(block.items.end(), items.begin(), items.end());
        block.gaps.insert(block.gaps.end(), gaps.begin(), gaps.end());
    } else {
        block.items.push_back(
            {{line.x, line.y, line.width, line.height}, s0, block.text.size(), index});
    }
}

// `right` stands beside `left` on its baseline: their boxes overlap by at
// least half the text height vertically, and `right` begins no further than
// twice that height after `left` ends.
bool side_by_side(const ocr::OcrLine& left, const ocr::OcrLine& right) {
    const double h = std::max(left.height, right.height);
    const double overlap =
        std::min(left.y + left.height, right.y + right.height) - std::max(left.y, right.y);
    const double gap = right.x - (left.x + left.width);
    return overlap >= 0.5 * h && gap >= -0.5 * h && gap <= 2 * h;
}

void append_line(ocr::OcrLine& left, const ocr::OcrLine& right) {
    const double x = std::min(left.x, right.x), y = std::min(left.y, right.y);
    left.width = std::max(left.x + left.width, right.x + right.width) - x;
    left.height = std::max(left.y + left.height, right.y + right.height) - y;
    left.x = x;
    left.y = y;
    left.text += ' ';
    left.text += right.text;
    left.words.insert(left.words.end(), right.words.begin(), right.words.end());
}

// The recogniser may report one run of text on one baseline as separate
// lines ("+1 (555)" and "123-4567"); a value split so would be found only in
// part. Such pieces become one line, joined by a space, in place of the
// first of them.
std::vector<ocr::OcrLine> join_side_by_side(const std::vector<ocr::OcrLine>& lines) {
    std::vector<ocr::OcrLine> joined;
    for (const ocr::OcrLine& line : lines) {
        auto beside = joined.end();
        bool line_first = false;
        if (!trim_white(line.text).empty()) {
            for (auto it = joined.begin(); it != joined.end() && beside == joined.end(); ++it) {
                if (trim_white(it->text).empty()) continue;
                if (side_by_side(*it, line)) {
                    beside = it;
                } else if (side_by_side(line, *it)) {
                    beside = it;
                    line_first = true;
                }
            }
        }
        if (beside == joined.end()) {
            joined.push_back(line);
        } else if (line_first) {
            ocr::OcrLine merged = line;
            append_line(merged, *beside);
            *beside = std::move(merged);
        } else {
            append_line(*beside, line);
        }
    }
    return joined;
}

std::vector<ScanBlock> build_blocks(const std::vector<ocr::OcrLine>& recognised) {
    const std::vector<ocr::OcrLine> lines = join_side_by_side(recognised);
    std::vector<ScanBlock> blocks;
    const ocr::OcrLine* previous = nullptr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ocr::OcrLine& line = lines[i];
        if (trim_white(line.text).empty()) continue;
        if (previous == nullptr || !ocr::ocr_lines_join(*previous, line)) blocks.emplace_back();
        add_line(blocks.back(), line, i);
        previous = &line;
    }
    return blocks;
}

SpanSearch block_spans(const ScanBlock& block, const Regex* literal) {
    SpanSearch found = find_spans(block.text, literal);
    if (!found) return found;
    std::vector<SensitiveSpan>& spans = *found;
    if (!block.gaps.empty()) {
        std::string compacted;
        std::vector<std::size_t> cut_at;      // p_i
        std::vector<std::size_t> removed{0};  // R_0 .. R_n
        std::size_t from = 0;
        for (const auto& [a, b] : block.gaps) {
            compacted.append(block.text, from, a - from);
            cut_at.push_back(compacted.size());
            removed.push_back(removed.back() + (b - a));
            from = b;
        }
        compacted.append(block.text, from);
        SpanSearch joined = find_spans(compacted, literal);
        if (!joined) return joined;
        for (const auto& span : *joined) {
            std::size_t k1 = 0, k2 = 0;
            for (std::size_t p : cut_at) {
                k1 += p <= span.start;
                k2 += p < span.end;
            }
            if (k1 != k2)
                spans.push_back({span.category, span.start + removed[k1], span.end + removed[k2]});
        }
    }
    std::sort(spans.begin(), spans.end(), [](const SensitiveSpan& a, const SensitiveSpan& b) {
        if (a.category != b.category) return a.category < b.category;
        const std::size_t la = a.end - a.start, lb = b.end - b.start;
        if (la != lb) return la > lb;
        return a.start < b.start;
    });
    spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
    return found;
}

Box union_box(const Box& a, const Box& b) {
    const double left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    return {left, top, std::max(a.x + a.width, b.x + b.width) - left,
            std::max(a.y + a.height, b.y + b.height) - top};
}

void accept_spans(const ScanBlock& block, const std::vector<SensitiveSpan>& spans,
                  const image::Image& image, std::vector<SensitiveProposal>& out) {
    std::map<std::size_t, std::size_t> accepted;
    for (const auto& span : spans) {
        if (span.category != SensitiveCategory::literal) {
            bool overlaps = false;
            for (const auto& [a, b] : accepted)
                overlaps = overlaps || (a < span.end && b > span.start);
            if (overlaps) continue;
        }
        // The first item ending after the span's start.
        auto it =
            std::upper_bound(block.items.begin(), block.items.end(), span.start,
                             [](std::size_t s, const ScanItem& item) { return s < item.end; });
        std::vector<std::pair<std::size_t, Box>> line_boxes;
        for (; it != block.items.end() && it->start < span.end; ++it) {
            if (!line_boxes.empty() && line_boxes.back().first == it->line)
                line_boxes.back().second = union_box(line_boxes.back().second, it->box);
            else
                line_boxes.emplace_back(it->line, it->box);
        }
        SensitiveProposal proposal{span.category, {}};
        for (const auto& [line, b] : line_boxes)
            if (auto r = padded_rect(b.x, b.y, b.width, b.height, image.width, image.height))
                proposal.boxes.push_back(*r);
        if (proposal.boxes.empty()) continue;
        accepted[span.start] = span.end;
        out.push_back(std::move(proposal));
    }
}

std::optional<Regex> literal_pattern(std::string_view literal) {
    const std::string normalized = normalize_scan_text(literal);
    if (normalized.size() > kMaxLiteralBytes) return std::nullopt;
    std::string pattern;
    std::size_t pos = 0;
    bool in_word = false;
    while (pos < normalized.size()) {
        const std::size_t at = pos;
        const char32_t cp = next_code_point(normalized, pos);
        if (is_white_space(cp)) {
            in_word = false;
            continue;
        }
        if (!in_word && !pattern.empty()) pattern += "[ \\n]+";
        in_word = true;
        // Only ASCII letters and digits mean something after a backslash.
        const char c = normalized[at];
        if (cp < 0x80 &&
            !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            pattern += '\\';
        pattern.append(normalized, at, pos - at);
    }
    if (pattern.empty()) return std::nullopt;
    auto compiled = Regex::compile(pattern, true);
    if (!compiled) return std::nullopt;
    return std::move(*compiled);
}

bool wants_text(std::span<const SensitiveCategory> categories) {
    return std::any_of(categories.begin(), categories.end(), [](SensitiveCategory c) {
        return c != SensitiveCategory::face && c != SensitiveCategory::literal;
    });
}

void text_part(const image::Image& image, std::span<const SensitiveCategory> categories,
               std::optional<std::string_view> literal, const ScanEngines& engines,
               SensitiveScanResult& result) {
    auto lines = engines.recognize ? engines.recognize(image)
                                   : std::expected<std::vector<ocr::OcrLine>, std::string>(
                                         std::unexpected(std::string("no engine")));
    if (!lines) {
        result.ocr = OcrState::unavailable;
        return;
    }
    if (std::all_of(lines->begin(), lines->end(),
                    [](const ocr::OcrLine& l) { return trim_white(l.text).empty(); })) {
        result.ocr = OcrState::no_text;
        return;
    }
    std::optional<Regex> pattern;
    if (literal) {
        pattern = literal_pattern(*literal);
        if (!pattern) {
            result.ocr = OcrState::read;
            return;
        }
    }
    std::vector<SensitiveProposal> proposals;
    bool searched = true;
    for (const auto& block : build_blocks(*lines)) {
        const SpanSearch spans = block_spans(block, pattern ? &*pattern : nullptr);
        // A block the engine could not search leaves the text unread, not clean.
        if (!spans)
            searched = false;
        else
            accept_spans(block, *spans, image, proposals);
    }
    for (auto& proposal : proposals) {
        if (!literal &&
            std::find(categories.begin(), categories.end(), proposal.category) == categories.end())
            continue;
        result.proposals.push_back(std::move(proposal));
    }
    result.ocr = searched ? OcrState::read : OcrState::unavailable;
}

void face_part(const image::Image& image, const ScanEngines& engines, SensitiveScanResult& result) {
    result.faces_available = false;
    if (image::image_size_limit_error(image.width, image.height)) return;
    if (!engines.open_faces) return;
    auto detector = engines.open_faces();
    if (!detector) return;
    std::vector<ocr::FaceBox> counted;
    const auto columns = ocr::overlapping_spans(image.width, kFaceTile, kFaceOverlap);
    const auto rows = ocr::overlapping_spans(image.height, kFaceTile, kFaceOverlap);
    for (const auto& row : rows)
        for (const auto& col : columns) {
            auto faces = (*detector)->detect(
                ocr::crop_to_gray(image, col.start, col.end, row.start, row.end));
            if (!faces) return;  // every face found so far is dropped
            for (const auto& f : *faces) {
                const double x = double(col.start) + f.x, y = double(row.start) + f.y;
                const double cx = x + f.width * 0.5, cy = y + f.height * 0.5;
                if (col.keep_start <= cx && cx < col.keep_end && row.keep_start <= cy &&
                    cy < row.keep_end)
                    counted.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                       f.width, f.height});
            }
        }
    result.faces_available = true;
    for (const auto& f : counted)
        if (auto r = padded_rect(f.x, f.y, f.width, f.height, image.width, image.height))
            result.proposals.push_back({SensitiveCategory::face, {*r}});
}

}  // namespace

std::string_view ocr_state_name(OcrState state) {
    switch (state) {
        case OcrState::read:
            return "read";
        case OcrState::no_text:
            return "no_text";
        case OcrState::unavailable:
            return "unavailable";
    }
    return "unavailable";
}

std::optional<Rect> padded_rect(double x, double y, double w, double h, std::uint32_t width,
                                std::uint32_t height) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) ||
        w <= 0 || h <= 0)
        return std::nullopt;
    const double pad = std::max(2.0, 0.16 * h);
    const double left = std::clamp(std::floor(x - pad), 0.0, double(width));
    const double top = std::clamp(std::floor(y - pad), 0.0, double(height));
    const double right = std::clamp(std::ceil(x + w + pad), 0.0, double(width));
    const double bottom = std::clamp(std::ceil(y + h + pad), 0.0, double(height));
    if (!(left < right && top < bottom)) return std::nullopt;
    return Rect{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

ScanEngines system_scan_engines() {
    ScanEngines engines;
    engines.recognize = [](const image::Image& image) { return ocr::ocr_recognize(image); };
    engines.open_faces = [] { return ocr::open_face_detector(); };
    return engines;
}

SensitiveScanResult sensitive_scan(const image::Image& image,
                                   std::span<const SensitiveCategory> categories,
                                   std::optional<std::string_view> literal,
                                   const ScanEngines& engines) {
    SensitiveScanResult result;
    const bool text = literal || wants_text(categories);
    const bool faces = std::find(categories.begin(), categories.end(), SensitiveCategory::face) !=
                       categories.end();
    if (!(text && faces)) {
        if (text) text_part(image, categories, literal, engines, result);
        if (faces) face_part(image, engines, result);
        return result;
    }
    // Faces are looked for while the text is read: the two engines share
    // nothing, and the proposals keep their order (text first, then faces).
    SensitiveScanResult face_result;
    std::thread face_thread;
    try {
        face_thread = std::thread([&] { face_part(image, engines, face_result); });
    } catch (const std::system_error&) {
        face_part(image, engines, face_result);
    }
    text_part(image, categories, literal, engines, result);
    if (face_thread.joinable()) face_thread.join();
    result.faces_available = face_result.faces_available;
    for (auto& proposal : face_result.proposals) result.proposals.push_back(std::move(proposal));
    return result;
}

std::optional<SensitiveScanResult> sensitive_scan_image(const image::Image& image,
                                                        std::optional<std::string_view> literal,
                                                        const ScanEngines& engines) {
    if (image::image_size_limit_error(image.width, image.height)) return std::nullopt;
    static constexpr SensitiveCategory kAll[] = {
        SensitiveCategory::email, SensitiveCategory::phone, SensitiveCategory::card,
        SensitiveCategory::ip,    SensitiveCategory::iban,  SensitiveCategory::secret,
        SensitiveCategory::face};
    if (literal) return sensitive_scan(image, {}, literal, engines);
    return sensitive_scan(image, kAll, std::nullopt, engines);
}

}  // namespace quillex::text_scan
