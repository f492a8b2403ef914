/*
 * Ties the members of the job manifest's structs to their JSON keys, with one record table per
 * struct. The tables nest as the structs do: the manifest holds an OutputSpec and a list of
 * sections, and a section holds sizes, rectangles, tiles and a source, each with a json_record
 * overload of its own. Each table is built on the first call and handed out by reference
 * afterwards. The tables carry names and member pointers; the contract's limits and field checks
 * are not applied here.
 */
#include "shared/document_contract/job_manifest.hpp"

namespace quillex::document_contract {

// `auto` deduces a value here, so the static owns the finished record and the returned reference
// stays good after the call. C++ also makes the first initialisation of a local static
// thread-safe.
const json::Record<CssSize>& json_record(json::For<CssSize>) {
    static const auto record =
        json::Record<CssSize>("CssSize").field("w", &CssSize::w).field("h", &CssSize::h).closed();
    return record;
}

const json::Record<CssRect>& json_record(json::For<CssRect>) {
    static const auto record = json::Record<CssRect>("CssRect")
                                   .field("x", &CssRect::x)
                                   .field("y", &CssRect::y)
                                   .field("w", &CssRect::w)
                                   .field("h", &CssRect::h)
                                   .closed();
    return record;
}

// This table alone links the camelCase keys to the members, such as folderPerTask to
// folder_per_task. A member can be renamed freely, but changing a key changes the format for the
// writer and the reader alike.
const json::Record<OutputSpec>& json_record(json::For<OutputSpec>) {
    static const auto record = json::Record<OutputSpec>("OutputSpec")
                                   .field("action", &OutputSpec::action)
                                   .field("combine", &OutputSpec::combine)
                                   .field("folderPerTask", &OutputSpec::folder_per_task)
                                   .field("revealFolder", &OutputSpec::reveal_folder)
                                   .closed();
    return record;
}

// masked is the one field marked has_default, so a tile without masks may leave it out.
const json::Record<TileEntry>& json_record(json::For<TileEntry>) {
    static const auto record = json::Record<TileEntry>("TileEntry")
                                   .field("file", &TileEntry::file)
                                   .field("x", &TileEntry::x)
                                   .field("y", &TileEntry::y)
                                   .field("w", &TileEntry::w)
                                   .field("h", &TileEntry::h)
                                   .field("masked", &TileEntry::masked, {.has_default = true})
                                   .closed();
    return record;
}

// mime and role travel as the texts that json_enum pairs with them, such as "application/pdf" and
// "vectorPdf".
const json::Record<SourceEntry>& json_record(json::For<SourceEntry>) {
    static const auto record = json::Record<SourceEntry>("SourceEntry")
                                   .field("file", &SourceEntry::file)
                                   .field("mime", &SourceEntry::mime)
                                   .field("role", &SourceEntry::role)
                                   .field("bytes", &SourceEntry::bytes)
                                   .field("sha256", &SourceEntry::sha256)
                                   .closed();
    return record;
}

// viewport_clip, doc_crop, source and layer are std::optional in the struct and carry no extra
// mark here, so how a missing one is treated rests on the record's handling of std::optional.
const json::Record<JobSection>& json_record(json::For<JobSection>) {
    static const auto record = json::Record<JobSection>("JobSection")
                                   .field("index", &JobSection::index)
                                   .field("title", &JobSection::title)
                                   .field("url", &JobSection::url)
                                   .field("dpr", &JobSection::dpr)
                                   .field("zoom", &JobSection::zoom)
                                   .field("viewport", &JobSection::viewport)
                                   .field("doc", &JobSection::doc)
                                   .field("viewportClip", &JobSection::viewport_clip)
                                   .field("docCrop", &JobSection::doc_crop)
                                   .field("tiles", &JobSection::tiles)
                                   .field("source", &JobSection::source)
                                   .field("layer", &JobSection::layer)
                                   .closed();
    return record;
}

// version is a field like the others: this table does not compare it with kJobManifestVersion.
const json::Record<JobManifest>& json_record(json::For<JobManifest>) {
    static const auto record = json::Record<JobManifest>("JobManifest")
                                   .field("version", &JobManifest::version)
                                   .field("id", &JobManifest::id)
                                   .field("source", &JobManifest::source)
                                   .field("engine", &JobManifest::engine)
                                   .field("createdAt", &JobManifest::created_at)
                                   .field("output", &JobManifest::output)
                                   .field("sections", &JobManifest::sections)
                                   .closed();
    return record;
}

}  // namespace quillex::document_contract
