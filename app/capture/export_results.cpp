/*
 * Turns the body of an export message into an ExportRequest and supplies the tables by which JSON
 * is read into and written from the types involved. parse_export_message checks from the outside
 * in: length prefix, header, image sizes, then byte counts, and it copies image bytes only after
 * all of these pass. The header is read through the CaptureExportMeta table, which calls
 * read_center and read_styled for its two pair fields. The tables are function-local statics,
 * built on first use and shared as const.
 */
#include "app/capture/export_results.hpp"

#include <cstring>

namespace quillex::capture {
namespace {

// Reads into a local vector first, so a failed read leaves `out` as it was. JSON null clears it,
// and a length other than two is an error: [10.5, 20] is taken, [10.5] is refused.
json::Status read_center(const json::Input& in, std::optional<std::vector<double>>& out) {
    if (in.is_null()) {
        out.reset();
        return {};
    }
    std::vector<double> point;
    if (auto read = json::read_value(in, point); !read) return read;
    if (point.size() != 2)
        return std::unexpected(
            in.error(json::invalid_length(point.size(), "an array of 2 numbers")));
    out = std::move(point);
    return {};
}

json::Status read_styled(const json::Input& in, std::optional<std::vector<std::uint32_t>>& out) {
    if (in.is_null()) {
        out.reset();
        return {};
    }
    std::vector<std::uint32_t> size;
    if (auto read = json::read_value(in, size); !read) return read;
    if (size.size() != 2)
        return std::unexpected(
            in.error(json::invalid_length(size.size(), "an array of 2 numbers")));
    out = std::move(size);
    return {};
}

// Needs at least four bytes, which the caller checks. Going from the last byte to the first gives
// 258 for 02 01 00 00. The cast to unsigned char keeps a byte of 0x80 or more from being
// sign-extended into the bits above it.
std::uint32_t read_le32(std::string_view bytes) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return v;
}

std::vector<std::uint8_t> bytes_of(std::string_view part) {
    return {reinterpret_cast<const std::uint8_t*>(part.data()),
            reinterpret_cast<const std::uint8_t*>(part.data()) + part.size()};
}

}  // namespace

const json::Enumeration<SaveTarget>& json_enum(json::For<SaveTarget>) {
    static const json::Enumeration<SaveTarget> names("ImageDestination",
                                                     {{"folder", SaveTarget::folder},
                                                      {"ask", SaveTarget::ask},
                                                      {"clipboard", SaveTarget::clipboard}});
    return names;
}

// Field order is part of the format, because a header may also come as an array whose values are
// matched by position. The two fields marked has_default may be left out.
const json::Record<CaptureExportMeta>& json_record(json::For<CaptureExportMeta>) {
    using M = CaptureExportMeta;
    static const auto record =
        json::Record<M>("CaptureExportMeta")
            .field("action", &M::action)
            .field("captureId", &M::capture_id)
            .field("draft", &M::draft)
            .field("flattenedLength", &M::flattened_length)
            .field("sourceLength", &M::source_length, {.has_default = true})
            .field("sourceSameAsFlattened", &M::source_same_as_flattened, {.has_default = true})
            .field("annotations", &M::annotations)
            .field("center", &M::center, {.read = read_center})
            .field("automatic", &M::automatic)
            .field("target", &M::target)
            .field("destinationId", &M::destination_id)
            .field("confirmedTarget", &M::confirmed_target)
            .field("region", &M::region)
            .field("styled", &M::styled, {.read = read_styled});
    return record;
}

std::expected<ExportRequest, std::string> parse_export_message(std::string_view body) {
    if (body.size() < 4) return std::unexpected(i18n::interface_text(kInvalidBinary));
    const std::uint32_t header_length = read_le32(body);
    // The size test above keeps body.size() - 4 from wrapping. A 20-byte body that announces 17
    // header bytes has only 16 left and is refused.
    if (header_length == 0 || header_length > kMaxExportHeader || body.size() - 4 < header_length)
        return std::unexpected(i18n::interface_text(kInvalidBinary));
    // Reading from text refuses a repeated key and anything after the object.
    auto meta = json::from_text<CaptureExportMeta>(body.substr(4, header_length));
    if (!meta) return std::unexpected(meta.error().to_string());

    const std::string_view images = body.substr(4 + std::size_t{header_length});
    // source_length is held to the limit even when the source is the same image and its length
    // goes unused.
    if (meta->flattened_length < 1 || meta->flattened_length > kMaxExportImage ||
        meta->source_length > kMaxExportImage)
        return std::unexpected(i18n::interface_text(kImageTooLarge));
    if (images.size() < meta->flattened_length)
        return std::unexpected(i18n::interface_text(kInvalidImageData));
    const bool separate_source = !meta->source_same_as_flattened && meta->source_length > 0;
    // The subtraction cannot wrap, since the flattened image is known to fit. With lengths 3 and
    // 2, four image bytes leave 1 for the source and fail; bytes beyond both images are ignored.
    if (separate_source && images.size() - meta->flattened_length < meta->source_length)
        return std::unexpected(i18n::interface_text(kInvalidImageData));

    ExportRequest request;
    request.flattened = bytes_of(images.substr(0, meta->flattened_length));
    // Annotations decide whether there is editable data: a separate source sent without them is
    // checked for length, then dropped. With annotations but no source, source_png stays empty.
    if (meta->annotations) {
        EditableData editable;
        editable.annotations = *meta->annotations;
        if (meta->source_same_as_flattened)
            editable.source_png = request.flattened;
        else if (separate_source)
            editable.source_png =
                bytes_of(images.substr(meta->flattened_length, meta->source_length));
        request.editable = std::move(editable);
    }
    // Moved last, because the lengths and flags used above are read from it.
    request.meta = std::move(*meta);
    return request;
}

const json::Record<CapturePdfResult>& json_record(json::For<CapturePdfResult>) {
    static const auto record = json::Record<CapturePdfResult>("CapturePdfResult")
                                   .field("path", &CapturePdfResult::path)
                                   .field("warnings", &CapturePdfResult::warnings);
    return record;
}

const json::Record<UploadOutcome>& json_record(json::For<UploadOutcome>) {
    static const auto record = json::Record<UploadOutcome>("UploadOutcome")
                                   .field("url", &UploadOutcome::link)
                                   .field("copied", &UploadOutcome::link_copied)
                                   .field("closed", &UploadOutcome::close_capture);
    return record;
}

const json::Enumeration<ExportWord>& json_enum(json::For<ExportWord>) {
    static const json::Enumeration<ExportWord> names(
        "ExportWord", {{"copied", ExportWord::copied}, {"pinned", ExportWord::pinned}});
    return names;
}

const json::Enumeration<EditorExportWord>& json_enum(json::For<EditorExportWord>) {
    static const json::Enumeration<EditorExportWord> names(
        "EditorExportWord", {{"applied", EditorExportWord::applied}});
    return names;
}

// Each tagged form is an object with that one key, and an empty optional is written as null under
// it.
const json::Union<ExportResult>& json_union(json::For<ExportResult>) {
    static const auto forms = json::Union<ExportResult>("ExportResult")
                                  .plain<ExportWord>()
                                  .tagged<std::optional<std::string>>("saved")
                                  .tagged<std::optional<CapturePdfResult>>("savedPdf")
                                  .tagged<UploadOutcome>("uploaded");
    return forms;
}

const json::Union<EditorExportResult>& json_union(json::For<EditorExportResult>) {
    static const auto forms = json::Union<EditorExportResult>("EditorExportResult")
                                  .plain<ExportResult>()
                                  .plain<EditorExportWord>();
    return forms;
}

}  // namespace quillex::capture
