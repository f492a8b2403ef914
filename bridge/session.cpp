/*
 * Handles the frames of one connection one at a time, building a job through a writer and
 * answering each frame with a reply, a committed job or an error. A frame passes the size limit
 * and the reader, then the checks it must meet on its own, then the checks against earlier
 * messages, and only then are its effects carried out. The sequencer holds the counts and byte
 * totals that decide whether a message fits, while the writer holds the files and the manifest.
 * Both number tiles and name files the same way, so they must be changed together. Sections and
 * tiles are checked as they arrive and once more in the finished manifest at commit.
 */
#include "bridge/session.hpp"

#include <fmt/format.h>

#include <cmath>
#include <set>

#include "bridge/last_seen.hpp"

namespace quillex::bridge {

namespace dc = document_contract;

namespace {

// Bounds the running estimate in manifestBytes, not the length of a manifest actually written.
constexpr std::uint64_t max_manifest_estimate = 4'194'304;
constexpr std::uint32_t max_tile_side = 32'768;
// Applies together with the side limit: 8000 by 8000 is exactly allowed, while 32768 by 32768
// passes the side limit and fails this one.
constexpr std::uint64_t max_tile_pixels = 64'000'000;

// The kind chosen here or in too_large decides the wire code, because bridge_error_from_contract
// turns too_large into TooLarge and the rest into BadMessage.
std::unexpected<dc::ContractError> invalid(std::string message) {
    return std::unexpected(dc::ContractError{dc::ContractError::Kind::invalid, std::move(message)});
}
std::unexpected<dc::ContractError> too_large(std::string message) {
    return std::unexpected(
        dc::ContractError{dc::ContractError::Kind::too_large, std::move(message)});
}

// Compares before adding, so the sum cannot wrap. A total that would overflow stays at the maximum
// and still fails the limit tests.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// NaN and infinity are refused as well as negative values; zero passes.
bool finite_not_negative(double v) { return std::isfinite(v) && v >= 0; }

// Copies only what the section message knows. Tiles and source stay empty until carry_out adds
// them, and the job id and seq are not part of a section.
JobSection section_of(const Section& m) {
    JobSection s;
    s.index = m.index;
    s.title = m.title;
    s.url = m.url;
    s.dpr = m.dpr;
    s.zoom = m.zoom;
    s.viewport = m.viewport;
    s.doc = m.doc;
    s.viewport_clip = m.viewportClip;
    s.doc_crop = m.docCrop;
    return s;
}

// Tiles, source chunks and layers all count towards this one total. Exactly 1 GiB is still
// accepted.
BridgeResult<void> add_job_bytes(JobSequencer& q, std::uint64_t bytes) {
    q.jobBytes = saturating_add(q.jobBytes, bytes);
    if (q.jobBytes > max_job_bytes) return fail(ErrorCode::TooLarge, "The job exceeds 1 GiB.");
    return {};
}

// Lets an oversize manifest be refused while the job is still arriving. The sum starts at 1024 on
// begin and grows by the JSON size of each section plus 512 and of each tile entry plus 1.
BridgeResult<void> add_manifest_bytes(JobSequencer& q, std::uint64_t bytes) {
    q.manifestBytes = saturating_add(q.manifestBytes, bytes);
    if (q.manifestBytes > max_manifest_estimate)
        return fail(ErrorCode::TooLarge, "The job manifest would exceed 4 MiB.");
    return {};
}

// Gives the decoded size without decoding, and is exact for canonical base64. "QUJDRA==" has 8
// characters, so 8 / 4 * 3 is 6, and the two padding signs bring it to 4.
std::uint64_t base64_estimate(std::string_view text) {
    std::uint64_t n = text.size() / 4 * 3;
    // Looks at no more than the last two characters. The test on n keeps a text shorter than four
    // characters, such as "=", from going below zero.
    for (std::size_t k = 0; k < 2 && k < text.size(); ++k)
        if (text[text.size() - 1 - k] == '=' && n > 0) --n;
    return n;
}

// Measures the layer by the JSON text of its two lists plus three bytes. The result is therefore
// above zero even for an empty layer, and sequence_message relies on that to tell that a layer has
// arrived.
std::uint64_t layer_count(const Layer& m) {
    return 1 + json::to_text(m.text).size() + 1 + json::to_text(m.links).size() + 1;
}

// Stage 2: what a message must satisfy on its own. The decoded payload of a
// tile or source comes back in `payload`.
BridgeResult<void> check_fields(const ExtensionMessage& message,
                                std::vector<std::uint8_t>& payload) {
    // Hello carries no job id, hence the test for null.
    if (const std::string* job = message_job(message); job && !dc::is_job_id(*job))
        return fail(ErrorCode::BadMessage, "Job id must be a lowercase hyphenated uuid.");
    if (const auto* m = std::get_if<Hello>(&message)) {
        // The version must match exactly; neither older nor newer ones are accepted.
        if (m->v != protocol_version)
            return fail(ErrorCode::Version,
                        fmt::format("Protocol version {} is not supported; this host speaks {}.",
                                    m->v, protocol_version));
        if (m->ext.empty() || m->ext.size() > 32)
            return fail(ErrorCode::BadMessage, "hello.ext must be a version string.");
    } else if (const auto* m = std::get_if<Begin>(&message)) {
        if (auto ok = dc::check_rfc3339(m->createdAt); !ok)
            return fail(ErrorCode::BadMessage, ok.error().message);
        // The lower bound matters later: commit looks at the last section, which exists because at
        // least one had to be declared.
        if (m->sections < 1 || m->sections > max_sections)
            return fail(ErrorCode::TooLarge,
                        fmt::format("A job has 1 to {} sections.", max_sections));
    } else if (const auto* m = std::get_if<Section>(&message)) {
        if (auto ok = check_section(section_of(*m)); !ok)
            return std::unexpected(bridge_error_from_contract(ok.error()));
    } else if (const auto* m = std::get_if<Tile>(&message)) {
        // A tile may start at 0 but must have a size, while a masked rectangle may be empty.
        // Whether the tile lies inside the document is tested later, once its section is known.
        bool ok = finite_not_negative(m->x) && finite_not_negative(m->y) && std::isfinite(m->w) &&
                  std::isfinite(m->h) && m->w > 0 && m->h > 0;
        for (const CssRect& r : m->masked)
            ok = ok && finite_not_negative(r.x) && finite_not_negative(r.y) &&
                 finite_not_negative(r.w) && finite_not_negative(r.h);
        if (!ok)
            return fail(ErrorCode::BadMessage,
                        "Tile geometry must be finite, positive and not empty.");
        if (m->masked.size() > max_masked)
            return fail(ErrorCode::TooLarge,
                        fmt::format("A tile has at most {} masked rectangles.", max_masked));
        // An empty string is valid base64 and decodes to no bytes, so it needs its own refusal.
        if (m->data.empty()) return fail(ErrorCode::BadMessage, "A tile carries image data.");
        auto decoded = decode_base64_data(m->data);
        if (!decoded) return std::unexpected(decoded.error());
        payload = std::move(*decoded);
    } else if (const auto* m = std::get_if<Source>(&message)) {
        if (m->total < 1 || m->total > max_source_bytes)
            return fail(ErrorCode::TooLarge,
                        fmt::format("A source has 1 to {} bytes.", max_source_bytes));
        // Tested on the estimate, so an oversize chunk is refused before memory is spent on
        // decoding it.
        if (base64_estimate(m->data) > max_source_chunk)
            return fail(ErrorCode::TooLarge, "A source chunk carries at most 16 MiB.");
        auto decoded = decode_base64_data(m->data);
        if (!decoded) return std::unexpected(decoded.error());
        payload = std::move(*decoded);
        // The offset comes from the message and may be close to the 64-bit maximum. A plain sum
        // could wrap to a small number and pass the comparison with the total.
        const std::uint64_t end = saturating_add(m->offset, payload.size());
        if (payload.empty() || end > m->total)
            return fail(ErrorCode::BadMessage,
                        "A source chunk must be non-empty and inside the declared total.");
        // Works both ways. With a total of 100 and an offset of 60, a chunk of 40 bytes must be
        // marked last, and one of 30 must not.
        if (m->last != (end == m->total))
            return fail(ErrorCode::BadMessage, "Only the chunk that reaches the total is last.");
        // carry_out reads the digest of the last chunk without testing for it, and this rule makes
        // that possible.
        if (m->last != m->sha256.has_value())
            return fail(ErrorCode::BadMessage, "sha256 is sent with the last chunk only.");
        if (m->sha256)
            if (auto ok = dc::check_sha256_hex(*m->sha256); !ok)
                return fail(ErrorCode::BadMessage, ok.error().message);
    } else if (const auto* m = std::get_if<Layer>(&message)) {
        // Unlike tiles, layer boxes may have negative positions and a width or height of zero.
        auto box_ok = [](const auto& b) {
            return std::isfinite(b.x) && std::isfinite(b.y) && finite_not_negative(b.w) &&
                   finite_not_negative(b.h);
        };
        for (const TextSpan& s : m->text)
            if (!box_ok(s))
                return fail(ErrorCode::BadMessage,
                            "Layer boxes must be finite with a non-negative size.");
        for (const LinkRect& l : m->links)
            if (!box_ok(l))
                return fail(ErrorCode::BadMessage,
                            "Layer boxes must be finite with a non-negative size.");
        // Runs after both box loops, so a layer with a bad box and a bad link is refused for the
        // box.
        for (const LinkRect& l : m->links)
            if (!dc::is_allowed_link_uri(l.uri))
                return fail(ErrorCode::BadMessage,
                            "Links must be absolute http, https or mailto URIs.");
    }
    return {};
}

// A source section is complete when its bytes reach the total, a tile section as soon as it has
// one tile. A layer alone does not complete a section.
bool section_complete(const SectionProgress& p) {
    return p.sourceStarted ? p.sourceReceived == p.sourceTotal : p.tiles > 0;
}

// The pointer leads into q.sections and holds only until the next section is pushed. Once a new
// section has begun, earlier ones can no longer be added to.
BridgeResult<SectionProgress*> last_section(JobSequencer& q, std::uint32_t section) {
    if (q.sections.empty() || q.sections.back().section.index != section)
        return fail(ErrorCode::Sequence, "Messages refer to the most recent section only.");
    return &q.sections.back();
}

// A section has at most one source, so the name needs no counter: section 3 gives
// "s003/source.bin".
std::string source_file_name(std::uint32_t section) {
    return fmt::format("s{:03}/source.bin", section);
}

// The finished manifest, tested as the app will test it on import.
BridgeResult<void> check_manifest(const JobManifest& m) {
    // Wraps a contract error so that each check below can return it as a bridge error.
    auto contract = [](const dc::ContractError& e) {
        return std::unexpected(bridge_error_from_contract(e));
    };
    if (!dc::is_job_id(m.id))
        return fail(ErrorCode::BadMessage, "Job id must be a lowercase hyphenated uuid.");
    if (auto ok = dc::check_rfc3339(m.created_at); !ok) return contract(ok.error());
    if (m.sections.empty() || m.sections.size() > max_sections)
        return fail(ErrorCode::TooLarge, fmt::format("A job has 1 to {} sections.", max_sections));
    // The limit is for the whole job, so the tiles of all sections are summed before the
    // comparison.
    std::size_t tiles = 0;
    for (const JobSection& s : m.sections) tiles += s.tiles.size();
    if (tiles > max_tiles)
        return fail(ErrorCode::TooLarge, fmt::format("A job has at most {} tiles.", max_tiles));
    // One set for the whole job: tiles, sources and layers share it, so no two entries of any sort
    // can name the same file.
    std::set<std::string, std::less<>> files;
    for (std::size_t k = 0; k < m.sections.size(); ++k) {
        const JobSection& s = m.sections[k];
        // Each section's index must equal its position, which rules out gaps, duplicates and
        // reordering in one test.
        if (s.index != k)
            return fail(ErrorCode::BadMessage, "Section indexes must count up from 0.");
        if (auto ok = check_section(s); !ok) return contract(ok.error());
        // The two sides are equal exactly when the section has both tiles and a source, or
        // neither, and both cases are refused.
        if (s.tiles.empty() == !s.source.has_value())
            return fail(ErrorCode::BadMessage, "A section has either tiles or a source.");
        for (const TileEntry& t : s.tiles) {
            if (auto ok = check_tile(s, t); !ok) return contract(ok.error());
            if (!files.insert(t.file).second)
                return fail(ErrorCode::BadMessage, "Job files must be unique.");
        }
        if (s.source) {
            if (auto ok = dc::check_file_reference(s.source->file); !ok)
                return contract(ok.error());
            if (auto ok = dc::check_sha256_hex(s.source->sha256); !ok) return contract(ok.error());
            if (s.source->bytes < 1 || s.source->bytes > max_source_bytes)
                return fail(ErrorCode::TooLarge,
                            fmt::format("A source has 1 to {} bytes.", max_source_bytes));
            if (s.source->role == SourceRole::vectorPdf && s.source->mime != SourceMime::pdf)
                return fail(ErrorCode::BadMessage, "A vectorPdf source must be application/pdf.");
            if (!files.insert(s.source->file).second)
                return fail(ErrorCode::BadMessage, "Job files must be unique.");
        }
        if (s.layer) {
            if (auto ok = dc::check_file_reference(*s.layer); !ok) return contract(ok.error());
            // insert reports false when the name is already taken, so this covers a layer on a
            // source section as well as a reused file name.
            if (s.source || !files.insert(*s.layer).second)
                return fail(ErrorCode::BadMessage, "Only tile sections carry a unique layer file.");
        }
    }
    return {};
}

}  // namespace

// Section 2, tile 17 as PNG gives "s002/t00017.png". sequence_message uses the name to check the
// entry and carry_out to write the file, so both must pass the same numbers.
std::string tile_file_name(std::uint32_t section, std::uint32_t tile, image::ImageFormat format) {
    return fmt::format("s{:03}/t{:05}.{}", section, tile, image::image_format_extension(format));
}

// Keeps the text and translates only the kind.
BridgeError bridge_error_from_contract(const dc::ContractError& error) {
    return {error.kind == dc::ContractError::Kind::too_large ? ErrorCode::TooLarge
                                                             : ErrorCode::BadMessage,
            error.message};
}

// Runs on the section message in check_fields and again on the manifest before commit. The first
// rule broken is the one reported.
ContractResult check_section(const JobSection& s) {
    // Counted in bytes, so text outside ASCII reaches the limit with fewer characters.
    constexpr std::size_t text_limit = 8192;
    if (s.title.size() > text_limit)
        return invalid(fmt::format("{} must be at most {} bytes.", "title", text_limit));
    if (s.url.size() > text_limit)
        return invalid(fmt::format("{} must be at most {} bytes.", "url", text_limit));
    if (!std::isfinite(s.dpr) || !(s.dpr > 0 && s.dpr <= 16))
        return invalid("dpr must be in (0, 16].");
    if (!std::isfinite(s.zoom) || !(s.zoom >= 0.1 && s.zoom <= 10))
        return invalid("zoom must be in [0.1, 10].");
    // Zero is refused and the limit itself is accepted. Only the document's height may go beyond
    // 32768.
    auto in_range = [](double v, double limit) { return std::isfinite(v) && v > 0 && v <= limit; };
    if (!in_range(s.viewport.w, 32768) || !in_range(s.viewport.h, 32768))
        return invalid(fmt::format("{} size is out of range.", "viewport"));
    if (!in_range(s.doc.w, 32768) || !in_range(s.doc.h, 32'766'000))
        return invalid(fmt::format("{} size is out of range.", "doc"));
    // The clip is measured against the viewport, the crop below against the whole document.
    if (const auto& c = s.viewport_clip)
        if (auto ok = dc::check_css_rect("viewportClip", c->x, c->y, c->w, c->h, s.viewport.w,
                                         s.viewport.h);
            !ok)
            return ok;
    if (const auto& c = s.doc_crop)
        if (auto ok = dc::check_css_rect("docCrop", c->x, c->y, c->w, c->h, s.doc.w, s.doc.h); !ok)
            return ok;
    return {};
}

// sequence_message calls this with the entry it is about to count, before any file is written, and
// check_manifest calls it again on the finished list.
ContractResult check_tile(const JobSection& s, const TileEntry& t) {
    if (auto ok = dc::check_file_reference(t.file); !ok) return ok;
    if (!t.file.ends_with(".png") && !t.file.ends_with(".jpg"))
        return invalid("Tile files must be .png or .jpg.");
    if (auto ok = dc::check_css_rect("tile", t.x, t.y, t.w, t.h, s.doc.w, s.doc.h); !ok) return ok;
    // One unit of difference is tolerated: for a clip 800 wide, tile widths from 799 to 801 pass.
    if (s.viewport_clip &&
        (std::abs(t.w - s.viewport_clip->w) > 1 || std::abs(t.h - s.viewport_clip->h) > 1))
        return invalid("With viewportClip, a tile has the clip's size.");
    if (t.masked.size() > max_masked)
        return too_large(fmt::format("A tile has at most {} masked rectangles.", max_masked));
    // With a clip, masked rectangles are bounded by the full viewport and not by the clipped tile.
    // Without one, the tile's own size is the bound.
    const double bound_w = s.viewport_clip ? s.viewport.w : t.w;
    const double bound_h = s.viewport_clip ? s.viewport.h : t.h;
    for (const CssRect& r : t.masked) {
        // Must come before the sums below, since a sum with NaN compares false and would pass as
        // inside.
        for (double v : {r.x, r.y, r.w, r.h})
            if (!finite_not_negative(v))
                return invalid(fmt::format("{} must be finite and not negative.", "masked"));
        if (r.x + r.w > bound_w + 1 || r.y + r.h > bound_h + 1)
            return invalid(fmt::format("{} must lie inside its bounds.", "masked"));
    }
    return {};
}

// Reads the size from the image's header and decodes no pixels, so success says nothing about the
// rest of the data. carry_out uses only whether it succeeded.
BridgeResult<std::pair<std::uint32_t, std::uint32_t>> check_tile_image(
    TileMime mime, std::span<const std::uint8_t> b) {
    // Neither reader tests its range, so callers must first make sure that the bytes exist.
    // Widening each byte before the shift keeps a high first byte out of the sign bit of an int.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
               (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
    };
    auto be16 = [&](std::size_t at) {
        return (std::uint32_t{b[at]} << 8) | std::uint32_t{b[at + 1]};
    };
    std::uint32_t width = 0, height = 0;
    if (tile_image_format(mime) == image::ImageFormat::png) {
        static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        if (b.size() < 8 || !std::equal(std::begin(signature), std::end(signature), b.begin()))
            return fail(ErrorCode::BadMessage, "Tile data does not match its mime.");
        // The first chunk must be IHDR with a length of 13. Its data starts at byte 16 with the
        // width, followed by the height at byte 20, hence the minimum of 24 bytes.
        static constexpr std::uint8_t ihdr[] = {0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'};
        if (b.size() < 24 || !std::equal(std::begin(ihdr), std::end(ihdr), b.begin() + 8))
            return fail(ErrorCode::BadMessage, "The PNG tile has no image header.");
        width = be32(16);
        height = be32(20);
    } else {
        if (b.size() < 3 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF)
            return fail(ErrorCode::BadMessage, "Tile data does not match its mime.");
        // Index 2 is the 0xFF of the first marker after the start of the image.
        std::size_t at = 2;
        bool found = false;
        // Walks from marker to marker until a frame header turns up. Leaving the loop in any other
        // way keeps found false, and the tile is refused below.
        while (!found) {
            if (at >= b.size() || b[at] != 0xFF) break;
            while (at < b.size() && b[at] == 0xFF) ++at;
            if (at >= b.size()) break;
            const std::uint8_t marker = b[at];
            // This is the index of the marker's code byte, after any 0xFF fill bytes. The offsets
            // below count from it.
            const std::size_t marker_at = at;
            // A second start, the end of the image or the start of the scan data means that no
            // frame header came before it.
            if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) break;
            // These markers stand alone with no length field, so the walk goes on right after
            // them.
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                at = marker_at + 1;
                continue;
            }
            if (marker_at + 2 >= b.size()) break;
            const std::uint32_t length = be16(marker_at + 1);
            // The length counts its own two bytes, so less than 2 is malformed. The segment must
            // also end inside the data.
            if (length < 2 || marker_at + 1 + length > b.size()) break;
            // Codes C0 to CF are frame headers, except C4, C8 and CC, which have other uses.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                marker != 0xCC) {
                // After the code come two length bytes, one precision byte, two of height and two
                // of width, so the last one needed is at marker_at + 7.
                if (marker_at + 8 > b.size()) break;
                height = be16(marker_at + 4);
                width = be16(marker_at + 6);
                found = true;
                break;
            }
            // Lands on the next marker's 0xFF. A segment with its code at 3 and a length of 16
            // leads to index 20.
            at = marker_at + 1 + length;
        }
        if (!found) return fail(ErrorCode::BadMessage, "The JPEG tile has no frame header.");
    }
    // A header may hold zero for a side, and such a tile is refused here.
    if (width == 0 || height == 0) return fail(ErrorCode::BadMessage, "The tile image is empty.");
    // At the full side of 32768, a second side of 1953 gives 63,995,904 pixels and passes, while
    // 1954 gives 64,028,672 and fails.
    if (width > max_tile_side || height > max_tile_side ||
        std::uint64_t{width} * height > max_tile_pixels)
        return fail(ErrorCode::TooLarge,
                    fmt::format("A tile image is at most {} px per side and {} px.", max_tile_side,
                                max_tile_pixels));
    return std::pair{width, height};
}

// Decides whether the message fits what came before, updates the counters and names the step for
// carry_out; it touches no files. It expects fields that are already checked and a matching job id
// and seq. Hello never gets here.
BridgeResult<SequenceStep> sequence_message(JobSequencer& q, const ExtensionMessage& message) {
    using Kind = SequenceStep::Kind;
    auto sequence = [](std::string m) { return fail(ErrorCode::Sequence, std::move(m)); };
    if (const auto* m = std::get_if<Begin>(&message)) {
        if (q.job) return sequence("begin is sent once.");
        q.job = m->job;
        q.declaredSections = m->sections;
        q.manifestBytes = 1024;
        return SequenceStep{Kind::Begin};
    }
    if (const auto* m = std::get_if<Section>(&message)) {
        // The index must equal the number of sections so far, so repeated and skipped sections
        // both fail.
        if (m->index != q.sections.size() || m->index >= q.declaredSections)
            return sequence("Sections arrive once each, in index order.");
        // An index above 0 has just been shown to equal the number of sections, so a last one
        // exists.
        if (m->index > 0 && !section_complete(q.sections.back()))
            return sequence("A section needs its tiles or its complete source.");
        JobSection section = section_of(*m);
        if (auto ok = add_manifest_bytes(q, json::to_text(section).size() + 512); !ok)
            return std::unexpected(ok.error());
        q.sections.push_back(SectionProgress{std::move(section)});
        return SequenceStep{Kind::Section, m->index};
    }
    if (const auto* m = std::get_if<Tile>(&message)) {
        if (q.tiles >= max_tiles)
            return fail(ErrorCode::TooLarge, fmt::format("A job has at most {} tiles.", max_tiles));
        auto p = last_section(q, m->section);
        if (!p) return std::unexpected(p.error());
        if ((*p)->sourceStarted) return sequence("A section has either tiles or a source.");
        // Taken before the counter rises, so tiles count from 0 in each section. The number goes
        // into both the file name and the step.
        const std::uint32_t n = (*p)->tiles;
        TileEntry entry{tile_file_name(m->section, n, tile_image_format(m->mime)),
                        m->x,
                        m->y,
                        m->w,
                        m->h,
                        m->masked};
        // Checked before the counters change, so a tile refused here is not counted.
        if (auto ok = check_tile((*p)->section, entry); !ok)
            return std::unexpected(bridge_error_from_contract(ok.error()));
        ++(*p)->tiles;
        ++q.tiles;
        if (auto ok = add_job_bytes(q, base64_estimate(m->data)); !ok)
            return std::unexpected(ok.error());
        if (auto ok = add_manifest_bytes(q, json::to_text(entry).size() + 1); !ok)
            return std::unexpected(ok.error());
        return SequenceStep{Kind::Tile, m->section, n};
    }
    if (const auto* m = std::get_if<Source>(&message)) {
        auto p = last_section(q, m->section);
        if (!p) return std::unexpected(p.error());
        SectionProgress& s = **p;
        // Tiles and sources exclude each other from both sides. A layer belongs to tile sections,
        // so even an empty one that came first rules out a source.
        if (s.tiles > 0 || s.layerBytes != 0)
            return sequence("A section has either tiles or a source.");
        const char* order = "Source chunks arrive in order with the same total, mime and role.";
        // The offset must be exactly the bytes received so far, which leaves no gaps, overlaps or
        // repeats. A source of 100 bytes sent as 60 and 40 uses offsets 0 and 60.
        if (m->offset != s.sourceReceived) return sequence(order);
        if (s.sourceStarted && (m->total != s.sourceTotal || s.sourceReceived == s.sourceTotal ||
                                m->role != s.sourceRole || m->mime != s.sourceMime))
            return sequence(order);
        if (m->role == SourceRole::vectorPdf && m->mime != SourceMime::pdf)
            return fail(ErrorCode::BadMessage, "A vectorPdf source must be application/pdf.");
        // Read before sourceStarted is set below; afterwards the first chunk could not be told
        // apart from the others.
        const bool first = !s.sourceStarted;
        // Equals the decoded size, since check_fields has already accepted the data as canonical
        // base64.
        const std::uint64_t chunk = base64_estimate(m->data);
        s.sourceStarted = true;
        s.sourceReceived += chunk;
        s.sourceTotal = m->total;
        s.sourceRole = m->role;
        s.sourceMime = m->mime;
        if (auto ok = add_job_bytes(q, chunk); !ok) return std::unexpected(ok.error());
        return SequenceStep{Kind::Source, m->section, 0, first, m->last};
    }
    if (const auto* m = std::get_if<Layer>(&message)) {
        auto p = last_section(q, m->section);
        if (!p) return std::unexpected(p.error());
        if ((*p)->sourceStarted) return sequence("Only tile sections carry a layer.");
        // Several layer messages may arrive for one section. Their sizes add up here, just as
        // carry_out joins their contents.
        const std::uint64_t count = layer_count(*m);
        (*p)->layerBytes = saturating_add((*p)->layerBytes, count);
        if ((*p)->layerBytes > max_layer_bytes)
            return fail(ErrorCode::TooLarge, "A section layer exceeds 16 MiB.");
        if (auto ok = add_job_bytes(q, count); !ok) return std::unexpected(ok.error());
        return SequenceStep{Kind::Layer, m->section};
    }
    if (const auto* m = std::get_if<Commit>(&message)) {
        // At least one section was declared, so after this test the list is not empty and back()
        // is valid.
        if (q.sections.size() != q.declaredSections)
            return sequence("commit follows every declared section.");
        if (!section_complete(q.sections.back()))
            return sequence("A section needs its tiles or its complete source.");
        // Compares the extension's own count with the tiles that arrived, over the whole job.
        if (m->tiles != q.tiles)
            return sequence(fmt::format("commit counts {} tiles, {} arrived.", m->tiles, q.tiles));
        // Set before the commit is carried out, so later messages are refused as finished even if
        // the commit fails.
        q.finished = true;
        return SequenceStep{Kind::Commit};
    }
    // Abort is the one kind left at this point. It is accepted at any stage of an open job,
    // however incomplete the sections are.
    q.finished = true;
    return SequenceStep{Kind::Abort};
}

namespace {

BridgeResult<CommittedJob> commit_job(JobSession& session) {
    // Out of the session first: whatever fails below, this writer's end
    // removes the job.
    JobWriter writer = std::move(*session.writer);
    // Moving out of the optional leaves it engaged, so it has to be emptied explicitly.
    session.writer.reset();
    // Layers are otherwise flushed when the next section starts, and the last section has no next
    // one. The manifest is read only after this.
    if (auto ok = writer.flush_section_layer(); !ok) return std::unexpected(ok.error());
    const JobManifest manifest = writer.manifest();
    if (auto ok = check_manifest(manifest); !ok) return std::unexpected(ok.error());
    return writer.commit(manifest);
}

// Performs the effects of a message that the sequencer has accepted. Begin places the writer in
// the session, and the cases from Section to Commit depend on it.
SessionOutcome carry_out(JobSession& session, const ExtensionMessage& message,
                         const SequenceStep& step, std::vector<std::uint8_t>& payload) {
    using Kind = SequenceStep::Kind;
    auto ack = [&]() -> SessionOutcome {
        return Response(AckReply{*message_job(message), message_seq(message)});
    };
    switch (step.kind) {
        case Kind::Hello: {
            const auto& m = std::get<Hello>(message);
            // Recording the visit is optional: its result is dropped, and a missing data folder
            // does not fail hello. That folder becomes an error only at begin.
            if (session.config->data_folder)
                (void)update_last_seen(*session.config->data_folder, m.browser, m.ext,
                                       session.now());
            return Response(HelloReply{session.config->app.has_value()});
        }
        case Kind::Begin: {
            const auto& m = std::get<Begin>(message);
            if (!session.config->data_folder)
                return BridgeError{ErrorCode::AppMissing, session.config->data_folder.error()};
            auto writer = JobWriter::begin(
                *session.config->data_folder,
                JobBegin{m.job, m.createdAt, m.output, m.source, m.engine}, session.now());
            if (!writer) return writer.error();
            session.writer.emplace(std::move(*writer));
            return ack();
        }
        case Kind::Section: {
            // The pending layer belongs to the section now ending, so it is flushed before the new
            // section becomes the last one.
            if (auto ok = session.writer->flush_section_layer(); !ok) return ok.error();
            session.writer->sections().push_back(section_of(std::get<Section>(message)));
            return ack();
        }
        case Kind::Tile: {
            const auto& m = std::get<Tile>(message);
            // Comes before the write, so data that is not a usable image never becomes a job file.
            if (auto ok = check_tile_image(m.mime, payload); !ok) return ok.error();
            const std::string file =
                tile_file_name(step.section, step.tile, tile_image_format(m.mime));
            if (auto ok = session.writer->write_job_file(file, payload); !ok) return ok.error();
            // The entry is added only after the file has been written, so the manifest does not
            // list a tile whose write failed.
            session.writer->sections().back().tiles.push_back(
                TileEntry{file, m.x, m.y, m.w, m.h, m.masked});
            return ack();
        }
        case Kind::Source: {
            const auto& m = std::get<Source>(message);
            JobWriter& w = *session.writer;
            // The file is opened by the first chunk and closed by the last. A source that fits in
            // one chunk does both in the same call.
            if (step.first)
                if (auto ok = w.start_source(source_file_name(step.section)); !ok)
                    return ok.error();
            if (auto ok = w.append_source(payload); !ok) return ok.error();
            if (step.last) {
                auto done = w.finish_source();
                if (!done) return done.error();
                // The section gets its source entry only when the digests match, and the
                // comparison is of the hex text itself.
                if (done->first != *m.sha256)
                    return BridgeError{ErrorCode::Checksum,
                                       "The source's SHA-256 does not match its bytes."};
                w.sections().back().source = SourceEntry{source_file_name(step.section), m.mime,
                                                         m.role, done->second, done->first};
            }
            return ack();
        }
        case Kind::Layer: {
            const auto& m = std::get<Layer>(message);
            // Layers are gathered in memory and reach a file only through flush_section_layer.
            PageLayer& pending = session.writer->pending_layer();
            pending.text.insert(pending.text.end(), m.text.begin(), m.text.end());
            pending.links.insert(pending.links.end(), m.links.begin(), m.links.end());
            return ack();
        }
        case Kind::Commit: {
            auto committed = commit_job(session);
            if (!committed) return committed.error();
            // A successful commit hands back the committed job itself where the other steps give
            // an ack.
            return std::move(*committed);
        }
        // Abort is answered with an error and not an ack, although the request was valid.
        case Kind::Abort:
            return BridgeError{ErrorCode::Aborted, "The extension aborted the job."};
    }
    return BridgeError{ErrorCode::AppFailed, "unreachable"};
}

}  // namespace

// Faults in a message's own fields are reported before faults of order, so a malformed message
// sent too early gets the field error.
SessionOutcome handle_message(JobSession& session, std::string_view frame) {
    if (frame.size() > max_message_bytes)
        return BridgeError{ErrorCode::TooLarge, "Message exceeds 32 MiB."};
    auto message = read_extension_message(frame);
    if (!message) return message.error();
    // Filled by check_fields for tiles and sources only, so that carry_out need not decode the
    // data again.
    std::vector<std::uint8_t> payload;
    if (auto ok = check_fields(*message, payload); !ok) return ok.error();

    JobSequencer& q = session.sequencer;
    if (q.finished) return BridgeError{ErrorCode::Sequence, "The job is already finished."};
    if (std::holds_alternative<Hello>(*message)) {
        if (q.helloSeen) return BridgeError{ErrorCode::Sequence, "hello is sent once, first."};
        q.helloSeen = true;
        // Returns before the seq handling below, since hello has no seq and does not advance the
        // count.
        return carry_out(session, *message, SequenceStep{SequenceStep::Kind::Hello}, payload);
    }
    if (!q.helloSeen) return BridgeError{ErrorCode::Sequence, "hello must come first."};
    // Hello has already returned, so the pointer is not null here.
    const std::string& job = *message_job(*message);
    if (!q.job) {
        if (!std::holds_alternative<Begin>(*message))
            return BridgeError{ErrorCode::Sequence, "begin must open the job."};
    } else if (job != *q.job) {
        return BridgeError{ErrorCode::Sequence, "One connection carries one job."};
    }
    // Repeated and skipped numbers are both refused.
    if (message_seq(*message) != q.nextSeq)
        return BridgeError{ErrorCode::Sequence, fmt::format("Expected seq {}, got {}.", q.nextSeq,
                                                            message_seq(*message))};
    auto step = sequence_message(q, *message);
    if (!step) return step.error();
    // Advances once the order is accepted, whether or not carrying out the step then succeeds.
    ++q.nextSeq;
    return carry_out(session, *message, *step, payload);
}

}  // namespace quillex::bridge
