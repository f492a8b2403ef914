/*
 * Turns a job folder into a stored document in four steps: the manifest is read, checked on its
 * own, planned against the headers of the files it names, and then written section by section into
 * a document spool. Each step relies on the one before, for planning divides by sizes and takes
 * first elements that only the manifest check has shown to be usable. Plan sections match manifest
 * sections by index. Image sources are prepared on worker threads that share one pool of pixel
 * buffers, but the spool is written in section order, and the first error ends the import.
 */
#include "app/document_capture/job_import.hpp"

#include <fmt/format.h>

#include <cmath>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>

#include "app/document/document_sections.hpp"
#include "app/document_capture/slice_writer.hpp"

namespace quillex::document_capture {

namespace dc = document_contract;
using document::DocResult;
using document::DocumentError;
using Kind = DocumentError::Kind;

namespace {

constexpr std::string_view kContext = "Job manifest";

std::unexpected<DocumentError> fail(Kind kind, std::string message) {
    return std::unexpected(DocumentError{kind, std::move(message)});
}

// Both broken JSON and JSON of the wrong shape end up here as Malformed; a wrong version has its
// own kind.
DocumentError job_io_error(std::string_view context, std::string_view error) {
    return {Kind::Malformed, fmt::format("{}: {}", context, error)};
}

// The manifest writes an absent title or url as an empty string, while the document functions take
// an optional.
std::optional<std::string> optional_text(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Accepts the 8-4-4-4-12 form in lowercase only. The hyphens fall on offsets 8, 13, 18 and 23, and
// the remaining 32 characters must be hex digits. The version and variant digits are not looked
// at.
bool is_hyphenated_uuid(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// NaN, infinity, zero and negative values all fail, so a value that passes can be used as a
// divisor.
bool positive_finite_at_most(double v, double max) { return std::isfinite(v) && v > 0 && v <= max; }

// Width has the same limit for both callers; the height limit is passed in because a document may
// have a different one from a viewport.
DocResult<void> check_size(const CssSize& size, std::string_view name, double max_h) {
    if (!positive_finite_at_most(size.w, dc::kMaxCssSide) ||
        !positive_finite_at_most(size.h, max_h))
        return fail(Kind::Invalid, fmt::format("{} size is out of range.", name));
    return {};
}

// Converting a double that does not fit an integer is undefined in C++, so huge products saturate
// at the ends of the 64-bit range and are caught by the range checks that follow.
std::int64_t round_to(double v) { return round_saturating(v, INT64_MIN, INT64_MAX); }

}  // namespace

// Reads the manifest in three stages, capped bytes, JSON value, typed struct, and checks only
// version and shape. The values in it are unchecked until check_document_job has run.
DocResult<JobManifest> read_job_manifest(const std::filesystem::path& job_folder) {
    auto path = document::resolve_document_path(job_folder, dc::kJobManifestFileName);
    if (!path) return std::unexpected(document::doc_error_from_io(path.error()));
    auto bytes = document::read_file_capped(*path, dc::kMaxJobManifestBytes);
    if (!bytes) return std::unexpected(bytes.error());
    auto value = json::parse(*bytes);
    if (!value) return std::unexpected(job_io_error(kContext, value.error().to_string()));
    // The version decides before the shape, so a later format is refused
    // for its version and not for what this build cannot read of it.
    const json::Value* version = value->is_object() ? value->find("version") : nullptr;
    // Requiring an unsigned integer here is what makes the as_u64 results below present. A missing
    // version, a version in a string and a manifest that is not an object all end as BadVersion.
    if (version == nullptr || version->kind() != json::Kind::unsigned_integer)
        return fail(Kind::BadVersion, fmt::format("{} has no numeric version.", kContext));
    if (*version->as_u64() != dc::kJobManifestVersion)
        return fail(Kind::BadVersion,
                    fmt::format("{} version {} is not supported.", kContext, *version->as_u64()));
    auto job = json::from_value<JobManifest>(*value);
    if (!job) return std::unexpected(job_io_error(kContext, job.error().to_string()));
    return std::move(*job);
}

// Checks the manifest without opening any of the files it names, and stops at the first fault.
// What passes gives planning its ground: at least one section, either tiles or a source in each,
// tile sizes above zero, and file names used once.
DocResult<void> check_document_job(const JobManifest& job) {
    if (!is_hyphenated_uuid(job.id))
        return fail(Kind::Invalid, "Job id must be a lowercase hyphenated uuid.");
    if (auto ok = document::check_rfc3339_timestamp(job.created_at); !ok)
        return std::unexpected(DocumentError{Kind::Invalid, ok.error().message});
    if (job.sections.empty() || job.sections.size() > dc::kMaxJobSections)
        return fail(Kind::TooLarge,
                    fmt::format("A job has 1 to {} sections.", dc::kMaxJobSections));
    // Tiles are counted over the whole job before the names are compared, because is_new searches
    // a plain list and its cost grows with the square of the number of names.
    std::size_t tiles = 0;
    for (const JobSection& s : job.sections) tiles += s.tiles.size();
    if (tiles > dc::kMaxJobTiles)
        return fail(Kind::TooLarge, fmt::format("A job has at most {} tiles.", dc::kMaxJobTiles));

    std::vector<std::string_view> names;
    // Answers and records in one step, so it must be called once per file; a second call with the
    // same name reports a duplicate. Names are compared as exact text. The list holds views into
    // job, which outlives it.
    const auto is_new = [&](std::string_view name) {
        for (std::string_view n : names)
            if (n == name) return false;
        names.push_back(name);
        return true;
    };
    for (std::size_t i = 0; i < job.sections.size(); ++i) {
        const JobSection& s = job.sections[i];
        // The index must equal the position, which lets warnings carry s.index while the plan is
        // addressed by position.
        if (s.index != i) return fail(Kind::Invalid, "Section indexes must count up from 0.");
        for (auto [name, text] :
             {std::pair<std::string_view, const std::string*>{"title", &s.title}, {"url", &s.url}})
            if (text->size() > dc::kMaxSectionTextBytes)
                return fail(Kind::Invalid, fmt::format("{} must be at most {} bytes.", name,
                                                       dc::kMaxSectionTextBytes));
        if (!positive_finite_at_most(s.dpr, dc::kMaxDevicePixelRatio))
            return fail(Kind::Invalid, "dpr must be in (0, 16].");
        if (!(std::isfinite(s.zoom) && s.zoom >= dc::kMinZoom && s.zoom <= dc::kMaxZoom))
            return fail(Kind::Invalid, "zoom must be in [0.1, 10].");
        if (auto ok = check_size(s.viewport, "viewport", dc::kMaxCssSide); !ok) return ok;
        if (auto ok = check_size(s.doc, "doc", dc::kMaxCssDocHeight); !ok) return ok;
        // The clip lies in viewport coordinates and the crop below in document coordinates, so
        // each is held against its own size.
        if (s.viewport_clip)
            if (auto ok =
                    check_css_rect(*s.viewport_clip, "viewportClip", s.viewport.w, s.viewport.h);
                !ok)
                return ok;
        if (s.doc_crop)
            if (auto ok = check_css_rect(*s.doc_crop, "docCrop", s.doc.w, s.doc.h); !ok) return ok;
        // Refuses both and neither: the two sides are equal when tiles and source are both missing
        // or both present.
        if (s.tiles.empty() == !s.source.has_value())
            return fail(Kind::Invalid, "A section has either tiles or a source.");
        for (const TileEntry& t : s.tiles) {
            if (auto ok = document::check_file_reference(t.file); !ok)
                return std::unexpected(ok.error());
            if (!t.file.ends_with(dc::kTilePngSuffix) && !t.file.ends_with(dc::kTileJpegSuffix))
                return fail(Kind::Invalid, "Tile files must be .png or .jpg.");
            // This also refuses empty tiles, and plan_tiles later divides by t.w.
            if (auto ok = check_css_rect({t.x, t.y, t.w, t.h}, "tile", s.doc.w, s.doc.h); !ok)
                return ok;
            // The clip is the part of each image that is kept, so it must be as large as the tile
            // it fills, within one CSS pixel. For a clip 1280 wide, a tile of 1280.8 passes and
            // one of 1282 does not.
            if (s.viewport_clip && (std::fabs(t.w - s.viewport_clip->w) > 1 ||
                                    std::fabs(t.h - s.viewport_clip->h) > 1))
                return fail(Kind::Invalid, "With viewportClip, a tile has the clip's size.");
            if (t.masked.size() > dc::kMaxTileMasks)
                return fail(Kind::TooLarge, fmt::format("A tile has at most {} masked rectangles.",
                                                        dc::kMaxTileMasks));
            // With a clip the image shows the whole viewport and masks are given in viewport
            // coordinates; without one they are relative to the tile. plan_tiles makes the same
            // distinction when it picks the origin to subtract.
            const double bw = s.viewport_clip ? s.viewport.w : t.w;
            const double bh = s.viewport_clip ? s.viewport.h : t.h;
            for (const CssRect& m : t.masked) {
                // Not check_css_rect, because that refuses empty rectangles. A mask without width
                // or height is allowed here and dropped when it is scaled to pixels.
                for (double v : {m.x, m.y, m.w, m.h})
                    if (!std::isfinite(v) || v < 0)
                        return fail(Kind::Invalid, "masked must be finite and not negative.");
                if (m.x + m.w > bw + 1 || m.y + m.h > bh + 1)
                    return fail(Kind::Invalid, "masked must lie inside its bounds.");
            }
            if (!is_new(t.file)) return fail(Kind::Invalid, "Job files must be unique.");
        }
        if (s.source) {
            const SourceEntry& src = *s.source;
            if (auto ok = document::check_file_reference(src.file); !ok)
                return std::unexpected(ok.error());
            if (auto ok = check_sha256_text(src.sha256); !ok) return ok;
            // This is the declared size; plan_source compares it with the size of the file.
            if (src.bytes < 1 || src.bytes > dc::kMaxSourceBytes)
                return fail(Kind::TooLarge,
                            fmt::format("A source has 1 to {} bytes.", dc::kMaxSourceBytes));
            // The rule holds in one direction only: a PDF with another role is accepted.
            if (src.role == document::SourceRole::vectorPdf &&
                src.mime != document::SourceMime::pdf)
                return fail(Kind::Invalid, "A vectorPdf source must be application/pdf.");
            if (!is_new(src.file)) return fail(Kind::Invalid, "Job files must be unique.");
        }
        if (s.layer) {
            if (auto ok = document::check_file_reference(*s.layer); !ok)
                return std::unexpected(ok.error());
            // The source test comes first, so a layer beside a source is refused without its name
            // being recorded.
            if (s.source || !is_new(*s.layer))
                return fail(Kind::Invalid, "Only tile sections carry a unique layer file.");
        }
    }
    return {};
}

namespace {

// Works out the pixel geometry of a tile section from the image headers. A first pass measures the
// files and adds to the job's running total, the first tile then fixes the section's scale, and a
// second pass places each tile on the canvas that this scale gives. s must have passed
// check_document_job.
DocResult<SectionPlan> plan_tiles(const std::filesystem::path& folder,
                                  const std::filesystem::path& canonical, const JobSection& s,
                                  std::uint64_t& total) {
    SectionPlan plan;
    for (const TileEntry& t : s.tiles) {
        auto file = resolve_job_file(folder, canonical, t.file);
        if (!file) return std::unexpected(file.error());
        // The manifest check admits two suffixes, so whatever is not JPEG is PNG. read_image_size
        // then refuses a file whose content disagrees with its suffix.
        const image::ImageFormat format = t.file.ends_with(dc::kTileJpegSuffix)
                                              ? image::ImageFormat::jpeg
                                              : image::ImageFormat::png;
        auto size = read_image_size(file->path, format);
        if (!size) return std::unexpected(size.error());
        total += file->size;
        plan.tiles.push_back(
            ResolvedTile{file->path, format, size->first, size->second, file->size});
    }
    if (s.layer) {
        auto file = resolve_job_file(folder, canonical, *s.layer);
        if (!file) return std::unexpected(file.error());
        if (file->size > dc::kMaxLayerBytes)
            return fail(Kind::TooLarge, fmt::format("{} exceeds 16 MiB.", *s.layer));
        total += file->size;
        plan.layer = std::move(*file);
    }
    // total spans the job: it starts with the declared bytes of the sources and grows with each
    // tile section, so this limit is not one per section.
    if (total > dc::kMaxJobBytes) return fail(Kind::TooLarge, "The job exceeds 1 GiB.");

    std::vector<double> scales;
    for (std::size_t i = 0; i < s.tiles.size(); ++i) {
        const TileEntry& t = s.tiles[i];
        const ResolvedTile& r = plan.tiles[i];
        // Image pixels per CSS pixel. With a clip the image covers the viewport, otherwise just
        // the tile: 2560 px over a viewport of 1280 gives 2.
        const double scale = s.viewport_clip ? r.width / s.viewport.w : r.width / t.w;
        const double ref_h = s.viewport_clip ? s.viewport.h : t.h;
        // The scale comes from the width, so the height is what tests it, with 1 % and one pixel
        // to spare. At scale 2 a reference height of 720 expects 1440 px and allows a difference
        // of 15.4, so 1455 passes and 1456 fails.
        if (!(std::isfinite(scale) && scale > 0) ||
            std::fabs(r.height - ref_h * scale) > ref_h * scale * 0.01 + 1)
            return fail(Kind::Invalid,
                        fmt::format("Tile {} is {} x {} px, which does not match its CSS size.",
                                    t.file, r.width, r.height));
        scales.push_back(scale);
    }
    // From here on the first tile's scale stands for the section. front() needs at least one tile,
    // which the manifest check ensures.
    const double s0 = scales.front();
    if (s0 > dc::kMaxTileScale) return fail(Kind::Invalid, "The tile scale is above 25.");
    // Tiles are compared with the first one and not with each other. Around a scale of 2, 2.01
    // passes and 2.03 does not.
    for (double sc : scales)
        if (std::fabs(sc - s0) > s0 * 0.01)
            return fail(Kind::Invalid,
                        "The tiles of one section differ in scale by more than 1 %.");
    plan.scale = s0;

    const std::int64_t canvas_w = round_to(s.doc.w * s0);
    const std::int64_t canvas_h = round_to(s.doc.h * s0);
    // The bound is the largest 32-bit value. It makes the narrowing casts of the page and crop
    // sizes below lossless, and it also catches products that round_to saturated.
    if (canvas_w > 4294967295 || canvas_h > 4294967295)
        return fail(Kind::TooLarge, "The section is too large.");
    // A tiny document can round to 0 px; it keeps one pixel so that only a crop can leave nothing.
    const std::int64_t cw = std::max<std::int64_t>(canvas_w, 1);
    const std::int64_t ch = std::max<std::int64_t>(canvas_h, 1);
    std::int64_t left = 0, top = 0, width = cw, height = ch;
    if (s.doc_crop) {
        const CssRect& c = *s.doc_crop;
        // Both edges are rounded and the width is their difference, so the crop ends on the pixel
        // its right edge falls on. At scale 1, x 10.4 and width 5.4 give 10 to 16, six pixels,
        // where rounding the width alone would give five.
        left = std::clamp<std::int64_t>(round_to(c.x * s0), 0, cw);
        top = std::clamp<std::int64_t>(round_to(c.y * s0), 0, ch);
        // The manifest check lets a crop overhang the document by one CSS pixel; the overhang is
        // cut off here. A crop lying wholly in that overhang ends with no width and is refused
        // below.
        const std::int64_t right = std::min<std::int64_t>(round_to((c.x + c.w) * s0), cw);
        const std::int64_t bottom = std::min<std::int64_t>(round_to((c.y + c.h) * s0), ch);
        width = std::max<std::int64_t>(right - left, 0);
        height = std::max<std::int64_t>(bottom - top, 0);
    }
    if (width == 0 || height == 0)
        return fail(Kind::Invalid, "docCrop leaves nothing of the section.");
    if (width > dc::kMaxPageWidth)
        return fail(Kind::TooLarge,
                    fmt::format("The section is {} px wide; pages are at most {} px wide.", width,
                                dc::kMaxPageWidth));
    // A page takes as many rows as the pixel limit allows at this width, up to the row limit. The
    // width is known to be above zero by now, so the division is defined.
    const std::int64_t rows = std::min<std::int64_t>(
        static_cast<std::int64_t>(dc::kMaxPagePixels) / width, dc::kMaxPageRows);
    // Division rounded up: 2500 rows in strips of 1000 give (2500 + 999) / 1000 = 3 pages, the
    // last one shorter.
    const std::int64_t pages = (height + rows - 1) / rows;
    if (pages > dc::kMaxDocumentPages)
        return fail(Kind::TooLarge,
                    fmt::format("The section needs {} pages; a document holds at most {}.", pages,
                                dc::kMaxDocumentPages));
    plan.page_width = static_cast<std::uint32_t>(width);
    plan.page_height = static_cast<std::uint32_t>(height);
    plan.crop_left = static_cast<std::uint32_t>(left);
    plan.crop_top = static_cast<std::uint32_t>(top);
    plan.strip_rows = static_cast<std::uint32_t>(rows);
    plan.page_count = static_cast<std::uint32_t>(pages);

    for (std::size_t i = 0; i < s.tiles.size(); ++i) {
        const TileEntry& t = s.tiles[i];
        const ResolvedTile& r = plan.tiles[i];
        TilePlan tp;
        tp.image_width = r.width;
        tp.image_height = r.height;
        if (s.viewport_clip) {
            const CssRect& c = *s.viewport_clip;
            // The clip is cut out of this tile's own pixels, so it uses the tile's own scale. Size
            // and position on the canvas use s0.
            const double sc = scales[i];
            const std::int64_t cl = std::clamp<std::int64_t>(round_to(c.x * sc), 0, r.width);
            const std::int64_t ct = std::clamp<std::int64_t>(round_to(c.y * sc), 0, r.height);
            const std::int64_t cr = std::min<std::int64_t>(round_to((c.x + c.w) * sc), r.width);
            const std::int64_t cb = std::min<std::int64_t>(round_to((c.y + c.h) * sc), r.height);
            // A clip can pass the manifest check and still be empty here. In a viewport 1280 wide,
            // a clip at x 1280 of width 1 maps to 2560 up to 2560 on an image of 2560 px.
            if (cr < 0 || cb < 0 || cl >= cr || ct >= cb)
                return fail(Kind::Invalid, "viewportClip leaves nothing of a tile.");
            tp.clipped = true;
            tp.clip = PixelRect{std::uint32_t(cl), std::uint32_t(ct), std::uint32_t(cr),
                                std::uint32_t(cb)};
        }
        // Sizing by s0 puts tiles whose own scales differ slightly on one common grid; the image
        // is fitted to this target size. A tile 1280 CSS pixels wide at 1.5 gets 1920 px.
        const std::int64_t tw = std::max<std::int64_t>(round_to(t.w * s0), 1);
        const std::int64_t th = std::max<std::int64_t>(round_to(t.h * s0), 1);
        // The width limit is applied to both sides before they are multiplied for the pixel limit.
        if (tw > dc::kMaxPageWidth || th > dc::kMaxPageWidth ||
            static_cast<std::uint64_t>(tw) * static_cast<std::uint64_t>(th) > dc::kMaxPagePixels)
            return fail(Kind::TooLarge, "A tile is larger than 64 MP.");
        tp.target_width = static_cast<std::uint32_t>(tw);
        tp.target_height = static_cast<std::uint32_t>(th);
        // Masks given in viewport coordinates are shifted by the clip's corner, since the target
        // holds only the clipped part.
        const double ox = s.viewport_clip ? s.viewport_clip->x : 0;
        const double oy = s.viewport_clip ? s.viewport_clip->y : 0;
        tp.masks = scale_rects_to_pixels(t.masked, ox, oy, s0, tp.target_width, tp.target_height);
        // Positions are on the whole canvas, with the crop not subtracted. For a crop at CSS x 100
        // and scale 2, a tile at x 0 stays at 0 while crop_left is 200.
        tp.x = round_to(t.x * s0);
        tp.y = round_to(t.y * s0);
        plan.tile_plans.push_back(std::move(tp));
    }
    return plan;
}

// Plans a source from its size and image header alone. The digest needs the whole content and is
// compared later, in prepare_source.
DocResult<SectionPlan> plan_source(const std::filesystem::path& folder,
                                   const std::filesystem::path& canonical, const SourceEntry& src) {
    SectionPlan plan;
    plan.is_source = true;
    auto file = resolve_job_file(folder, canonical, src.file);
    if (!file) return std::unexpected(file.error());
    if (file->size != src.bytes)
        return fail(Kind::Checksum, fmt::format("{} has {} bytes, not the declared {}.", src.file,
                                                file->size, src.bytes));
    using document::SourceMime;
    switch (src.mime) {
        case SourceMime::pdf:
            // The PDF is not opened for planning, so it counts as a single page, and the job's
            // page total is a lower bound when PDFs are among the sources.
            plan.page_count = 1;
            break;
        case SourceMime::png:
        case SourceMime::jpeg:
        case SourceMime::webp: {
            const image::ImageFormat format = src.mime == SourceMime::png ? image::ImageFormat::png
                                              : src.mime == SourceMime::jpeg
                                                  ? image::ImageFormat::jpeg
                                                  : image::ImageFormat::webp;
            auto size = read_image_size(file->path, format);
            if (!size) return std::unexpected(size.error());
            // The inner maximum matters for an image wider than the pixel limit: the quotient
            // would be 0 and the page count below would divide by it.
            const std::uint64_t rows = std::min<std::uint64_t>(
                std::max<std::uint64_t>(dc::kMaxPagePixels / size->first, 1), dc::kMaxPageRows);
            plan.page_count = static_cast<std::uint32_t>((size->second + rows - 1) / rows);
            break;
        }
        // The manifest may name these types; they are refused during planning, before a document
        // is begun.
        case SourceMime::bmp:
        case SourceMime::tiff:
            return fail(Kind::Unsupported,
                        fmt::format("{} images cannot be imported in this build.",
                                    src.mime == SourceMime::bmp ? "bmp" : "tiff"));
    }
    plan.source = std::move(*file);
    return plan;
}

}  // namespace

// Restates a tile section's plan in the terms of the composer. Nothing is computed here, but some
// names change their meaning on the way.
document_review::CompositionPlan composition_plan(const SectionPlan& plan) {
    document_review::CompositionPlan out;
    for (const TilePlan& t : plan.tile_plans) {
        document_review::TilePlan tile;
        for (const PixelRect& m : t.masks) tile.masks.push_back({m.left, m.top, m.right, m.bottom});
        tile.source_width = t.image_width;
        tile.source_height = t.image_height;
        tile.target_width = t.target_width;
        tile.target_height = t.target_height;
        tile.x = t.x;
        tile.y = t.y;
        // source_crop stays unset without a clip, which keeps a whole image apart from one cut to
        // a rectangle.
        if (t.clipped)
            tile.source_crop =
                document_review::TileRect{t.clip.left, t.clip.top, t.clip.right, t.clip.bottom};
        out.tiles.push_back(std::move(tile));
    }
    out.scale = plan.scale;
    out.crop_x = plan.crop_left;
    out.crop_y = plan.crop_top;
    out.crop_width = plan.page_width;
    out.crop_height = plan.page_height;
    // page_height means two things: in SectionPlan it is the height of the whole cropped section,
    // here it is the rows of one page. For 2500 rows in strips of 1000, crop_height is 2500 and
    // this is 1000.
    out.page_height = plan.strip_rows;
    out.page_count = plan.page_count;
    return out;
}

namespace {

// A source read whole, its digest compared, copied into the document and,
// for an image, decoded; each step's outcome kept so that the import reports
// them in their order.
struct PreparedSource {
    DocResult<std::string> bytes = std::string();
    // Also false when the reading failed, so bytes has to be looked at first; otherwise a read
    // error would be reported as a wrong digest.
    bool digest_matches = false;
    // The copy in the document folder, written and flushed.
    std::optional<DocResult<document::SourceCopy>> copy;
    // Empty for a PDF and when an earlier step failed. Once encoded is set, the image in here has
    // been moved from, and only the fact that decoding succeeded still counts.
    std::optional<DocResult<image::Image>> decoded;
    std::optional<double> dpi;
    // A source of one page is encoded here too, so that this page is
    // encoded while the one before it is written; its pixels are then given
    // back at once.
    std::optional<document::EncodedPage> encoded;
};

// The pixel memory of decoded sources, given back once their pages are
// stored: the next decode writes into it instead of zeroing and faulting in
// megabytes of fresh pages. It keeps no more buffers than are under way.
class DecodeBuffers {
  public:
    explicit DecodeBuffers(std::size_t keep) : keep_(keep) {}
    // Returns an empty image when the pool has none. A reused one still holds the size and pixels
    // of an earlier source until the decoder overwrites them.
    image::Image take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) return {};
        image::Image image = std::move(free_.back());
        free_.pop_back();
        return image;
    }
    // A buffer beyond the limit is not kept and is freed with the parameter.
    void give(image::Image image) {
        std::lock_guard lock(mutex_);
        if (free_.size() < keep_) free_.push_back(std::move(image));
    }

  private:
    // Guards free_, because workers take and give buffers while the importing thread gives back
    // its own.
    std::mutex mutex_;
    std::vector<image::Image> free_;
    std::size_t keep_;
};

// Needs p.bytes to hold a value. The span looks into that string, so the string must not change
// while this runs.
void decode_source(PreparedSource& p, DecodeBuffers& buffers) {
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(p.bytes->data()),
                                             p.bytes->size());
    // The format is taken from the bytes just read and not from the manifest's type.
    const auto format = image::detect_format(data);
    if (!format) {
        p.decoded = std::unexpected(
            DocumentError{Kind::Unsupported, std::string(image::unknown_format_message)});
        return;
    }
    image::Image decoded = buffers.take();
    // A buffer whose decoding failed is dropped and does not return to the pool.
    if (auto ok = image::decode_image_into(data, *format, decoded); !ok)
        p.decoded = std::unexpected(document::doc_error_from_image(ok.error()));
    else
        p.decoded = std::move(decoded);
    p.dpi = image_dpi_from_header(data);
}

// Runs on a worker or on the importing thread. It reports nothing itself: each step leaves its
// outcome in the result, and import_document_job turns the first failure into an error. It stops
// early when reading or the digest fails, leaving copy and decoded empty.
PreparedSource prepare_source(const SectionPlan& plan, const SourceEntry& src,
                              const std::filesystem::path& document_folder, std::uint32_t section,
                              DecodeBuffers& buffers) {
    PreparedSource p;
    // Digest, copy and decoding all work on this one reading, so a later change of the file on
    // disk cannot make them differ.
    p.bytes = document::read_file_capped(plan.source->path, dc::kMaxSourceBytes);
    if (!p.bytes) return p;
    p.digest_matches = sha256_hex(*p.bytes) == src.sha256;
    if (!p.digest_matches) return p;
    // Captures p by reference and may run on another thread. That works because decode_source only
    // reads p.bytes and writes other members, and because the future is declared after p: if
    // something throws, its destructor waits for the copy before p is gone.
    const auto copy = [&] {
        return document::write_source_copy(document_folder, section, *p.bytes, src.mime);
    };
    if (src.mime == document::SourceMime::pdf) {
        p.copy = copy();
        return p;
    }
    // The copy waits for the disk; the image is decoded meanwhile.
    std::future<DocResult<document::SourceCopy>> copying;
    try {
        // The launch policy demands a real thread, and std::async throws when none can be started.
        // The copy is then made here, before decoding.
        copying = std::async(std::launch::async, copy);
    } catch (const std::system_error&) {
        p.copy = copy();
        if (!*p.copy) return p;
    }
    decode_source(p, buffers);
    if (*p.decoded) {
        image::Image& decoded = **p.decoded;
        // A decoded image that fits one strip is encoded at once and its buffer goes back to the
        // pool. A taller one keeps its pixels, because import_document_job has yet to cut it into
        // strips.
        if (decoded.width > 0 && decoded.height > 0 &&
            decoded.height <= document::image_strip_rows(decoded.width)) {
            p.encoded = document::encode_page(decoded);
            buffers.give(std::move(decoded));
        }
    }
    // The future is valid only if the thread was started; otherwise p.copy was filled above.
    if (copying.valid()) p.copy = copying.get();
    return p;
}

// A section of two or more strips goes through the slice writer; a single
// strip is stored from this thread.
DocResult<CompositionNotes> import_tile_section(document::DocumentSpool& spool,
                                                const JobSection& section,
                                                const SectionPlan& plan) {
    std::optional<pdf::PageLayer> layer;
    // The layer is read and parsed before any page is composed, so a bad layer fails the section
    // before one of its pages is stored.
    if (plan.layer) {
        auto bytes = document::read_file_capped(plan.layer->path, dc::kMaxLayerBytes);
        if (!bytes) return std::unexpected(bytes.error());
        auto parsed = document::parse_page_layer(*bytes);
        if (!parsed) return std::unexpected(parsed.error());
        layer = std::move(*parsed);
    }
    // A CSS inch has 96 pixels, so a scale of 2 gives 192 dpi.
    const double dpi = 96 * plan.scale;
    const document_review::CompositionPlan composition = composition_plan(plan);
    // Tiles are decoded when the composer asks for them by index, so a section's images need not
    // all be in memory together. The loader refers to plan, which outlives both calls below.
    const document_review::TileLoader load = [&](std::size_t index) {
        return load_source_image(plan.tiles, index);
    };
    if (plan.page_count >= 2)
        return compose_with_slice_writer(spool, dpi, section.dpr, section.zoom, composition, load,
                                         layer);
    return document_review::compose_job_pages(
        section.dpr, section.zoom, composition, load, layer,
        [&](document_review::ComposedPage page) -> DocResult<void> {
            auto pushed =
                document::spool_push_page(spool, page.image, dpi, page.layer, page.continues);
            if (!pushed) return std::unexpected(pushed.error());
            return {};
        });
}

}  // namespace

// Resolves each file the job names and fixes page counts before anything is written. job must have
// passed check_document_job. The sections come out in manifest order, one for each.
DocResult<JobPlan> plan_document_job(const std::filesystem::path& job_folder,
                                     const JobManifest& job) {
    JobPlan plan;
    std::error_code ec;
    // The resolved folder is the base against which resolve_job_file decides whether a file lies
    // inside the job.
    plan.canonical_folder = std::filesystem::canonical(job_folder, ec);
    if (ec)
        return std::unexpected(
            document::doc_error_from_io(platform::IoError::from_errno(ec.value())));
    std::uint64_t total = 0;
    // Declared sizes are added first, so an oversized job is refused before its files are opened.
    // plan_source later holds each file to its declared size, which makes this sum the real one.
    for (const JobSection& s : job.sections)
        if (s.source) total += s.source->bytes;
    if (total > dc::kMaxJobSourceBytes)
        return fail(Kind::TooLarge, "The job's sources exceed 1 GiB.");
    std::uint64_t pages = 0;
    for (const JobSection& s : job.sections) {
        auto section = s.source ? plan_source(job_folder, plan.canonical_folder, *s.source)
                                : plan_tiles(job_folder, plan.canonical_folder, s, total);
        if (!section) return std::unexpected(section.error());
        // The sum is capped at the largest 32-bit value, which is still enough to fail the limit
        // below.
        pages = std::min<std::uint64_t>(pages + section->page_count, 4294967295);
        plan.sections.push_back(std::move(*section));
    }
    if (pages > dc::kMaxDocumentPages)
        return fail(Kind::TooLarge,
                    fmt::format("The job needs {} pages; a document holds at most {}.", pages,
                                dc::kMaxDocumentPages));
    return plan;
}

// Up to the creation of the spool nothing is written below documents_root, so faults in the
// manifest, the file headers or the limits leave no trace there. After that, sections are stored
// strictly in order.
DocResult<ImportedJob> import_document_job(const std::filesystem::path& job_folder,
                                           const std::filesystem::path& documents_root,
                                           const ImportOptions& options) {
    auto job = read_job_manifest(job_folder);
    if (!job) return std::unexpected(job.error());
    if (auto ok = check_document_job(*job); !ok) return std::unexpected(ok.error());
    auto plan = plan_document_job(job_folder, *job);
    if (!plan) return std::unexpected(plan.error());
    // Looks for a missing PDF renderer before the spool exists, not at the section that needs it.
    // source may be dereferenced because is_source is set only for sections that have one.
    for (std::size_t i = 0; i < plan->sections.size(); ++i)
        if (plan->sections[i].is_source &&
            job->sections[i].source->mime == document::SourceMime::pdf &&
            !options.render_pdf_source)
            return fail(Kind::Unsupported, "PDF sources: not available in this build");

    // The document takes its title and url from the first section; the manifest check has ensured
    // that there is one.
    auto spool = document::create_document_spool(
        documents_root, document::DocumentSource::browser,
        {optional_text(job->sections[0].title), optional_text(job->sections[0].url), options.app});
    if (!spool) return std::unexpected(spool.error());
    std::vector<SectionWarning> warnings;
    // The next image sources are read, copied into the document and decoded
    // while one is stored: decoding one takes about as long as storing one,
    // so two are under way.
    constexpr std::size_t kSourcesAhead = 2;
    // One buffer for each source ahead and one for the source being stored.
    DecodeBuffers buffers(kSourcesAhead + 1);
    // Image sources prepared ahead, in section order.
    std::deque<std::pair<std::size_t, std::future<PreparedSource>>> ahead;
    for (std::size_t i = 0; i < plan->sections.size(); ++i) {
        const JobSection& s = job->sections[i];
        if (auto begun =
                document::spool_begin_section(*spool, optional_text(s.title), optional_text(s.url));
            !begun)
            return std::unexpected(begun.error());
        if (!plan->sections[i].is_source) {
            auto notes = import_tile_section(*spool, s, plan->sections[i]);
            if (!notes) return std::unexpected(notes.error());
            for (const document_review::CompositionNote& note : *notes)
                warnings.push_back({note, s.index});
            continue;
        }
        const SourceEntry& src = *s.source;
        // The next sources are under way before this one is awaited, so that
        // the job's first source, prepared in turn, has them beside it too.
        const bool current_ahead = !ahead.empty() && ahead.front().first == i;
        // The current source does not count towards the number ahead. At section 0 nothing is
        // ahead, so 1 and 2 are started and 0 is prepared here. At section 1 the queue holds 1 and
        // 2, the limit rises to 3, and 3 is started.
        for (std::size_t j = ahead.empty() ? i + 1 : ahead.back().first + 1;
             ahead.size() < kSourcesAhead + (current_ahead ? 1 : 0) && j < plan->sections.size();
             ++j) {
            // The search stops at a tile section or PDF and does not skip it. The queue thus holds
            // consecutive sections, and its front is the current one whenever that was prepared
            // ahead.
            if (!plan->sections[j].is_source) break;
            if (job->sections[j].source->mime == document::SourceMime::pdf) break;
            try {
                // The worker refers to plan, job and buffers. All three are declared before ahead,
                // and a future from std::async waits in its destructor, so an early return lets
                // the workers finish before these objects are destroyed. The folder path is
                // copied.
                ahead.emplace_back(
                    j, std::async(std::launch::async, prepare_source, std::cref(plan->sections[j]),
                                  std::cref(*job->sections[j].source), spool->folder(),
                                  std::uint32_t(j), std::ref(buffers)));
            } catch (const std::system_error&) {
                // Without a thread the next source is prepared in its turn.
                break;
            }
        }
        PreparedSource prepared;
        if (current_ahead) {
            // Waits until the worker is done; an exception thrown there comes out here.
            prepared = ahead.front().second.get();
            ahead.pop_front();
        } else {
            prepared =
                prepare_source(plan->sections[i], src, spool->folder(), std::uint32_t(i), buffers);
        }
        // These checks must keep this order: copy is set only when the bytes were read and their
        // digest matched, and it is dereferenced without a test of its own.
        if (!prepared.bytes) return std::unexpected(prepared.bytes.error());
        const std::string& bytes = *prepared.bytes;
        if (!prepared.digest_matches)
            return fail(Kind::Checksum, fmt::format("{} does not match its SHA-256.", src.file));
        if (!*prepared.copy) return std::unexpected(prepared.copy->error());
        if (auto kept = document::spool_attach_source(*spool, **prepared.copy, src.mime,
                                                      src.role == document::SourceRole::vectorPdf);
            !kept)
            return std::unexpected(kept.error());
        if (src.mime == document::SourceMime::pdf) {
            // One rendered page may be taller than a stored page, so it goes through the same
            // strip cutting as an image.
            const PdfPageSink sink =
                [&](const image::Image& page, std::optional<double> dpi,
                    const std::optional<pdf::PageLayer>& layer) -> DocResult<void> {
                auto added = document::spool_add_image_strips(*spool, page, dpi, layer);
                if (!added) return std::unexpected(added.error());
                return {};
            };
            if (auto rendered = options.render_pdf_source(bytes, sink); !rendered)
                return std::unexpected(rendered.error());
            continue;
        }
        // Must come before the encoded page is used, and it tests success only, since the image
        // may already have been moved away.
        if (!prepared.decoded || !*prepared.decoded)
            return std::unexpected(prepared.decoded ? prepared.decoded->error()
                                                    : DocumentError{Kind::Io, "Not decoded."});
        // One page stores as spool_add_image_strips would store it.
        if (prepared.encoded) {
            if (auto added = document::spool_push_encoded_page(*spool, *prepared.encoded,
                                                               prepared.dpi, std::nullopt, false);
                !added)
                return std::unexpected(added.error());
            continue;
        }
        // Only images of more than one strip get this far with their pixels still in place.
        if (auto added = document::spool_add_image_strips(*spool, **prepared.decoded, prepared.dpi);
            !added)
            return std::unexpected(added.error());
        // The buffer goes back after the strips are stored, because their pixels are read from it
        // until then.
        buffers.give(std::move(**prepared.decoded));
    }
    // The spool is handed over here and must not be used afterwards. An earlier return leaves
    // without this call, so a failed import yields no finished document.
    auto finished = document::spool_finish(std::move(*spool));
    if (!finished) return std::unexpected(finished.error());
    return ImportedJob{std::move(*finished), std::move(warnings), job->output};
}

}  // namespace quillex::document_capture
