/*
 * Keeps the record of a captured document: its JSON form, the rules it must meet, and the paths by
 * which it is stored, loaded and deleted. `check_document_manifest` is the shared gate, run before
 * a manifest is written and again after one is parsed, so both sides hold to the same invariants.
 * References become paths through `resolve_document_path`, which refuses symbolic links. Failures
 * from the job contract and from the file system are translated into `DocumentError`, whose kind
 * maps to a short code. Deletion is the one operation here that takes the documents lock.
 */
#include "app/document/document_manifest.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <unordered_set>

#include "shared/document_contract/document_contract.hpp"

namespace quillex::document {

namespace fs = std::filesystem;
using Kind = DocumentError::Kind;

namespace {

constexpr std::size_t kTextLimit = 8192;

std::unexpected<DocumentError> fail(Kind kind, std::string message) {
    return std::unexpected(DocumentError{kind, std::move(message)});
}

bool ends_with(std::string_view s, std::string_view tail) { return s.ends_with(tail); }

// The limit counts bytes, not characters, so text outside ASCII reaches it sooner. An absent value
// passes, and so does one of exactly 8192 bytes.
DocResult<void> check_text(std::string_view key, const std::optional<std::string>& value) {
    if (value && value->size() > kTextLimit)
        return fail(Kind::Invalid, fmt::format("{} must be at most {} bytes.", key, kTextLimit));
    return {};
}

// The job contract's field rules serve the document manifest too: the same
// checks and texts on both sides of a job's import.
DocResult<void> contract_check(const document_contract::ContractResult& checked) {
    // Only the contract's too-large kind survives as such; its other kinds all become `Invalid`,
    // with the message kept unchanged.
    if (!checked)
        return fail(checked.error().kind == document_contract::ContractError::Kind::too_large
                        ? Kind::TooLarge
                        : Kind::Invalid,
                    checked.error().message);
    return {};
}

// The ELOOP code matters to callers: it is neither EINVAL nor ENOENT, so a refused link ends up as
// an `Io` error and not as an invalid reference or a missing file.
platform::IoError link_refused() {
    return platform::IoError::custom("Document path is a symbolic link.", ELOOP);
}

}  // namespace

const json::Enumeration<DocumentSource>& json_enum(json::For<DocumentSource>) {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The strings are what manifests on disk contain; changing one changes the file
    // format.
    static const json::Enumeration<DocumentSource> names("DocumentSource",
                                                         {{"pdf", DocumentSource::pdf},
                                                          {"image", DocumentSource::image},
                                                          {"scroll", DocumentSource::scroll},
                                                          {"pages", DocumentSource::pages},
                                                          {"browser", DocumentSource::browser}});
    return names;
}

const json::Record<SectionSource>& json_record(json::For<SectionSource>) {
    static const auto record = json::Record<SectionSource>("SectionSource")
                                   .field("file", &SectionSource::file)
                                   .field("mime", &SectionSource::mime)
                                   .field("role", &SectionSource::role)
                                   .closed();
    return record;
}

const json::Record<Section>& json_record(json::For<Section>) {
    // The JSON keys are spelled apart from the members, as `firstPage` for `first_page` shows. A
    // member can be renamed freely, a key cannot without affecting stored manifests.
    static const auto record = json::Record<Section>("Section")
                                   .field("title", &Section::title)
                                   .field("url", &Section::url)
                                   .field("firstPage", &Section::first_page)
                                   .field("source", &Section::source)
                                   .closed();
    return record;
}

const json::Record<PageEntry>& json_record(json::For<PageEntry>) {
    static const auto record = json::Record<PageEntry>("PageEntry")
                                   .field("file", &PageEntry::file)
                                   .field("width", &PageEntry::width)
                                   .field("height", &PageEntry::height)
                                   .field("dpi", &PageEntry::dpi)
                                   .field("layer", &PageEntry::layer)
                                   .field("section", &PageEntry::section)
                                   .field("continues", &PageEntry::continues)
                                   .closed();
    return record;
}

const json::Record<DocumentManifest>& json_record(json::For<DocumentManifest>) {
    static const auto record = json::Record<DocumentManifest>("DocumentManifest")
                                   .field("version", &DocumentManifest::version)
                                   .field("id", &DocumentManifest::id)
                                   .field("source", &DocumentManifest::source)
                                   .field("title", &DocumentManifest::title)
                                   .field("url", &DocumentManifest::url)
                                   .field("app", &DocumentManifest::app)
                                   .field("createdAt", &DocumentManifest::created_at)
                                   .field("sections", &DocumentManifest::sections)
                                   .field("pages", &DocumentManifest::pages)
                                   .closed();
    return record;
}

// Three kinds share the code "invalid", so a caller that must tell a bad version from malformed
// JSON has to look at the kind itself. `Io` leaves the switch and takes the final return.
std::string_view document_error_code(Kind kind) {
    switch (kind) {
        case Kind::TooLarge:
            return "too_large";
        case Kind::BadVersion:
        case Kind::Malformed:
        case Kind::Invalid:
            return "invalid";
        case Kind::NotFound:
            return "not_found";
        case Kind::Checksum:
            return "checksum";
        case Kind::Unsupported:
            return "unsupported";
        case Kind::Restricted:
            return "restricted";
        case Kind::PasswordRequired:
            return "password_required";
        case Kind::WrongPassword:
            return "wrong_password";
        case Kind::Io:
            break;
    }
    return "io";
}

// Besides fixing the form, this makes an id usable as a single folder name: no slash or dot can
// occur in it.
DocResult<void> check_document_id(std::string_view id) {
    bool ok = id.size() == 32;
    for (char c : id) ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!ok) return fail(Kind::Invalid, "Document id must be 32 lowercase hex characters.");
    return {};
}

DocResult<void> check_rfc3339_timestamp(std::string_view text) {
    return contract_check(document_contract::check_rfc3339(text));
}

DocResult<void> check_page_size(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return fail(Kind::Invalid, "Pages must not be empty.");
    // Each side has its own limit, and the area limit is tighter than both together. A page 8000
    // by 8000 has exactly 64,000,000 pixels and passes; at full width of 32,768 the height can be
    // at most 1953.
    if (width > max_page_width || height > max_page_height ||
        std::uint64_t(width) * height > max_page_pixels) {
        return fail(Kind::TooLarge,
                    fmt::format("A page is at most {} px tall, {} px wide and {} pixels.",
                                max_page_height, max_page_width, max_page_pixels));
    }
    return {};
}

DocResult<void> check_file_reference(std::string_view reference) {
    return contract_check(document_contract::check_file_reference(reference));
}

DocResult<void> check_document_manifest(const DocumentManifest& m) {
    if (m.version != 1) return fail(Kind::BadVersion, "Unsupported document manifest version.");
    if (auto ok = check_document_id(m.id); !ok) return ok;
    if (auto ok = check_rfc3339_timestamp(m.created_at); !ok) return ok;
    for (auto [key, value] :
         {std::pair{"title", &m.title}, std::pair{"url", &m.url}, std::pair{"app", &m.app}}) {
        if (auto ok = check_text(key, *value); !ok) return ok;
    }
    if (m.pages.size() > max_pages)
        return fail(Kind::TooLarge, fmt::format("A document holds at most {} pages.", max_pages));
    // Both lists are empty or both are filled. The page walk below relies on this: when there is a
    // page, section 0 exists.
    if (m.pages.empty() != m.sections.empty())
        return fail(Kind::Invalid,
                    "A document with pages needs sections, and one without pages has none.");
    // One set covers section sources, page images and layers, so a file cannot serve two purposes.
    // It holds views into the manifest's own strings, which outlive it.
    std::unordered_set<std::string_view> files;
    auto unique = [&files](std::string_view file) { return files.insert(file).second; };
    for (std::size_t k = 0; k < m.sections.size(); ++k) {
        const Section& s = m.sections[k];
        // Starts must rise strictly and stay below the page count, which leaves no section empty.
        // For 6 pages, starts 0, 3, 5 give sections of 3, 2 and 1 pages; 0, 3, 3 is refused, and
        // so is a start of 6.
        const bool starts_ok =
            k == 0 ? s.first_page == 0
                   : s.first_page > m.sections[k - 1].first_page && s.first_page < m.pages.size();
        if (!starts_ok)
            return fail(Kind::Invalid,
                        "Sections must start at page 0 and each hold at least one page.");
        if (auto ok = check_text("title", s.title); !ok) return ok;
        if (auto ok = check_text("url", s.url); !ok) return ok;
        if (s.source) {
            if (auto ok = check_file_reference(s.source->file); !ok) return ok;
            if (s.source->role == SourceRole::vectorPdf && s.source->mime != SourceMime::pdf)
                return fail(Kind::Invalid, "A vectorPdf source must be application/pdf.");
            if (!unique(s.source->file))
                return fail(Kind::Invalid, "Document files must be unique.");
        }
    }
    std::size_t section = 0;
    for (std::size_t i = 0; i < m.pages.size(); ++i) {
        const PageEntry& p = m.pages[i];
        if (auto ok = check_file_reference(p.file); !ok) return ok;
        // The second test is needed because a name ending in ".thumb.png" also ends in ".png".
        if (!ends_with(p.file, ".png") || ends_with(p.file, ".thumb.png"))
            return fail(Kind::Invalid, "Page images must be .png files that are not thumbnails.");
        if (!unique(p.file)) return fail(Kind::Invalid, "Document files must be unique.");
        if (p.layer) {
            if (auto ok = check_file_reference(*p.layer); !ok) return ok;
            if (!ends_with(*p.layer, ".json") || !unique(*p.layer))
                return fail(Kind::Invalid, "Page layers must be unique .json files.");
        }
        if (auto ok = check_page_size(p.width, p.height); !ok) return ok;
        // An absent DPI is allowed. The condition is written as a negated requirement, so NaN is
        // refused along with zero, negative and too large values.
        if (p.dpi && !(std::isfinite(*p.dpi) && *p.dpi > 0 && *p.dpi <= 2400))
            return fail(Kind::Invalid, "Page DPI must be positive and at most 2400.");
        // Pages come in ascending order, so the section cursor only moves forward. With starts 0,
        // 3, 5 it stands at 0 for page 2, at 1 for page 3 and at 2 for page 5, and the number
        // stored in the page must agree.
        while (section + 1 < m.sections.size() && m.sections[section + 1].first_page <= i)
            ++section;
        if (p.section != section)
            return fail(Kind::Invalid,
                        fmt::format("Page {} must belong to section {}.", i, section));
        // The test for page 0 comes first because it guards the access to the page before. Heights
        // of joined slices may differ; only section and width must match.
        if (p.continues &&
            (i == 0 || m.pages[i - 1].section != p.section || m.pages[i - 1].width != p.width))
            return fail(Kind::Invalid,
                        "A continuing slice must follow a page of the same section and width.");
    }
    return {};
}

platform::IoResult<fs::path> resolve_document_path(const fs::path& folder,
                                                   std::string_view reference) {
    if (auto ok = check_file_reference(reference); !ok)
        return std::unexpected(platform::IoError::custom(ok.error().message, EINVAL));
    struct stat st {};
    // `lstat` reports on a link itself instead of its target. The folder must exist, since any
    // failure here is returned, and only its last component is examined, not the directories above
    // it.
    if (::lstat(folder.c_str(), &st) != 0)
        return std::unexpected(platform::IoError::from_errno(errno));
    if (S_ISLNK(st.st_mode)) return std::unexpected(link_refused());
    fs::path path = folder;
    std::size_t start = 0;
    // Walks the reference one component at a time: for "a/b.png" it examines `a` inside the
    // folder, then `a/b.png`. Checking only the full path would miss a link in the middle, because
    // the system follows those silently.
    for (;;) {
        const std::size_t end = reference.find('/', start);
        path /= std::string(reference.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (::lstat(path.c_str(), &st) != 0) {
            // A missing entry is accepted so that a caller can resolve a file it is about to
            // create. Other failures are returned, such as ENOTDIR when a plain file stands where
            // a directory is needed.
            if (errno != ENOENT) return std::unexpected(platform::IoError::from_errno(errno));
        } else if (S_ISLNK(st.st_mode)) {
            return std::unexpected(link_refused());
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return path;
}

DocumentError doc_error_from_io(const platform::IoError& error) {
    if (error.code == ENOENT) return {Kind::NotFound, error.text()};
    return {Kind::Io, error.text()};
}

DocResult<fs::path> document_resolve_file(const fs::path& folder, std::string_view reference) {
    auto path = resolve_document_path(folder, reference);
    if (!path) {
        // EINVAL is how a refused reference is told apart from a file system failure, so the code
        // set in `resolve_document_path` and this test must change together.
        if (path.error().code == EINVAL) return fail(Kind::Invalid, path.error().message);
        return std::unexpected(doc_error_from_io(path.error()));
    }
    return std::move(*path);
}

DocResult<void> remove_document_folder(const fs::path& documents, std::mutex& documents_lock,
                                       std::string_view id) {
    if (auto ok = check_document_id(id); !ok) return ok;
    auto folder = document_resolve_file(documents, id);
    if (!folder) return std::unexpected(folder.error());
    // Held from the type check to the end of the deletion. The caller must not already own this
    // mutex, as `std::mutex` cannot be locked twice by one thread.
    std::lock_guard lock(documents_lock);
    struct stat st {};
    if (::lstat(folder->c_str(), &st) != 0)
        return std::unexpected(doc_error_from_io(platform::IoError::from_errno(errno)));
    if (!S_ISDIR(st.st_mode)) return fail(Kind::NotFound, fmt::format("No document {}.", id));
    std::error_code ec;
    // Links found inside the folder are removed themselves, not followed. If this fails midway,
    // the entries already deleted are gone and the rest of the folder remains.
    fs::remove_all(*folder, ec);
    if (ec) return std::unexpected(doc_error_from_io(platform::IoError::from_errno(ec.value())));
    return {};
}

DocResult<void> write_document_manifest(const fs::path& folder, const DocumentManifest& manifest) {
    if (auto ok = check_document_manifest(manifest); !ok) return ok;
    const std::string body = json::to_text(manifest);
    // The reader applies the same limit, so a manifest that would be too large to load again is
    // refused before the existing file is touched.
    if (body.size() > max_manifest_bytes)
        return fail(Kind::TooLarge, "The document manifest exceeds 4 MiB.");
    const std::string_view parts[] = {body};
    platform::AtomicWrite how;
    how.temp_prefix = ".manifest-";
    how.temp_suffix = ".tmp";
    auto written = platform::write_file_atomic(folder / "manifest.json", parts, how);
    if (!written) {
        const platform::AtomicWriteError& failed = written.error();
        // A failed move is reported as `Io` whatever its error code; the translation below could
        // otherwise turn it into "not found".
        if (failed.step == platform::AtomicStep::move) return fail(Kind::Io, failed.error.text());
        // A temporary file that could not be made or filled is named.
        DocumentError error = doc_error_from_io(failed.error);
        error.message += fmt::format(" at path \"{}\"", failed.temp.string());
        return std::unexpected(std::move(error));
    }
    return {};
}

DocResult<DocumentManifest> load_document_manifest(const fs::path& documents, std::string_view id) {
    if (auto ok = check_document_id(id); !ok) return std::unexpected(ok.error());
    auto folder = resolve_document_path(documents, id);
    if (!folder) return std::unexpected(doc_error_from_io(folder.error()));
    auto file = resolve_document_path(*folder, "manifest.json");
    if (!file) return std::unexpected(doc_error_from_io(file.error()));
    struct stat st {};
    // Resolving accepts a missing last component, so this is where an absent manifest is noticed
    // and becomes `NotFound`.
    if (::lstat(file->c_str(), &st) != 0)
        return std::unexpected(doc_error_from_io(platform::IoError::from_errno(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(Kind::NotFound, fmt::format("{} is not a regular file.", file->string()));
    auto bytes = platform::read_file(*file, max_manifest_bytes);
    if (!bytes) {
        if (bytes.error().code == EFBIG)
            return fail(Kind::TooLarge,
                        fmt::format("{} exceeds {} bytes.", file->string(), max_manifest_bytes));
        return std::unexpected(doc_error_from_io(bytes.error()));
    }
    auto parsed = json::parse(*bytes);
    if (!parsed)
        return fail(Kind::Malformed,
                    fmt::format("Document manifest: {}", parsed.error().to_string()));
    // The version is read from the raw JSON before the record is decoded. A manifest of version 2
    // with different fields is thus reported as an unsupported version, not as malformed. A root
    // that is not an object counts as having no version.
    const json::Value* version = parsed->is_object() ? parsed->find("version") : nullptr;
    const std::optional<std::uint64_t> number =
        version ? version->as_u64() : std::optional<std::uint64_t>();
    if (!number) return fail(Kind::BadVersion, "Document manifest has no numeric version.");
    if (*number != 1)
        return fail(Kind::BadVersion,
                    fmt::format("Document manifest version {} is not supported.", *number));
    auto manifest = json::from_value<DocumentManifest>(*parsed);
    if (!manifest)
        return fail(Kind::Malformed,
                    fmt::format("Document manifest: {}", manifest.error().to_string()));
    if (auto ok = check_document_manifest(*manifest); !ok) return std::unexpected(ok.error());
    // Ties the content to its location: a folder copied or renamed to another valid id no longer
    // loads until its manifest agrees.
    if (manifest->id != id)
        return fail(Kind::Invalid, "The manifest id differs from its directory.");
    return std::move(*manifest);
}

DocResult<fs::path> documents_dir(const fs::path& data_folder) {
    const fs::path folder = data_folder / "documents";
    // An existing entry is no error yet, since EEXIST is also returned for a file or a link; the
    // check after it decides. Only this one level is created, so a missing data folder gives
    // `NotFound`. Mode 0700 keeps other users out of a newly created folder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(doc_error_from_io(platform::IoError::from_errno(errno)));
    if (!platform::is_directory_no_link(folder))
        return fail(Kind::Io, "The document spool path is not a plain directory.");
    return folder;
}

}  // namespace quillex::document
