/*
 * Turns the bytes of library/index.json into a LibraryMap and back, and does the file work around
 * that. A load goes from the file through a version probe, then a full parse into StoredEntry
 * records, then a cleaning pass that yields LibraryEntry values. A save runs the other way,
 * through a compact writer and an atomic replace. Failures come back as message strings, and the
 * map is held by the caller, since nothing here remembers it between calls.
 */
#include "app/library/library_index.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "app/library/tags.hpp"
#include "app/settings/history_editable.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
#include "shared/json/record.hpp"
#include "shared/text/text.hpp"

namespace quillex::library {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotValid = "library/index.json is not valid: ";
// Far beyond any real index; a file this large is not ours.
constexpr std::uint64_t kMaxIndexBytes = std::uint64_t(1) << 31;

// Parsed before the entries, so a file of another version is refused by its number and not by a
// layout error further in. A missing and a null version both leave the optional empty and are
// reported as "none".
struct VersionOnly {
    std::optional<std::uint32_t> version;
};

const json::Record<VersionOnly>& json_record(json::For<VersionOnly>) {
    static const auto record =
        json::Record<VersionOnly>("VersionOnly").field("version", &VersionOnly::version, {true});
    return record;
}

// The entry as the file holds it; textOf is checked for its two numbers.
struct StoredEntry {
    std::vector<std::string> tags;
    bool favourite = false;
    std::optional<std::string> app;
    std::optional<std::string> title;
    std::optional<std::string> text;
    std::optional<std::vector<std::uint64_t>> text_of;
    json::Object other;
};

// Null means no value. A list of another length fails the whole parse, so [1] makes the index
// invalid and does not just drop that entry. library_index_parse relies on this when it takes
// elements 0 and 1 without a size check.
json::Status read_text_of(const json::Input& in, std::optional<std::vector<std::uint64_t>>& out) {
    if (in.is_null()) {
        out.reset();
        return {};
    }
    std::vector<std::uint64_t> pair;
    if (json::Status s = json::read_value(in, pair); !s) return s;
    if (pair.size() != 2)
        return std::unexpected(in.error(json::invalid_length(pair.size(), "an array of length 2")));
    out = std::move(pair);
    return {};
}

const json::Record<StoredEntry>& json_record(json::For<StoredEntry>) {
    using E = StoredEntry;
    // With a default on each key, {} parses and is dropped later as empty. Keys not listed here go
    // to "other", which carries them through a load and a save.
    static const auto record =
        json::Record<E>("LibraryEntry")
            .field("tags", &E::tags, {.has_default = true})
            .field("favourite", &E::favourite, {.has_default = true})
            .field("app", &E::app, {.has_default = true})
            .field("title", &E::title, {.has_default = true})
            .field("text", &E::text, {.has_default = true})
            .field("textOf", &E::text_of, {.has_default = true, .read = read_text_of})
            .keep_unknown(&E::other);
    return record;
}

}  // namespace

namespace {

struct IndexRecord {
    std::map<std::string, StoredEntry, std::less<>> entries;
};

const json::Record<IndexRecord>& json_record(json::For<IndexRecord>) {
    // Unlike an entry, the index record gathers no unknown keys: an extra top-level key is
    // accepted on load but is gone after the next save.
    static const auto record =
        json::Record<IndexRecord>("LibraryIndex").field("entries", &IndexRecord::entries, {true});
    return record;
}

// Normalised, fold-unique, at most 20: a damaged list still loads.
void clean_tags(std::vector<std::string>& tags) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> folds;
    for (const std::string& tag : tags) {
        // The limit counts kept tags, so refused and repeated ones use up no place.
        if (kept.size() == kMaxTags) break;
        NormalizedTag normalized = normalize_tag(tag);
        if (normalized.kind != NormalizedTag::Kind::tag) continue;
        // Folds decide what is a duplicate while the list keeps the spelling, so the first one
        // wins: "Work" then "work " leaves just "Work".
        if (folds.insert(search_fold(normalized.tag)).second)
            kept.push_back(std::move(normalized.tag));
    }
    tags = std::move(kept);
}

// Writes keys in a fixed order and leaves out unset ones. An optional that holds "" is set, so it
// is written and comes back equal after a load.
void write_entry(json::Writer& w, const LibraryEntry& e) {
    w.begin_object();
    if (!e.tags.empty()) {
        w.key("tags").begin_array();
        for (const std::string& tag : e.tags) w.value(tag);
        w.end_array();
    }
    if (e.favourite) w.field("favourite", true);
    if (e.app) w.field("app", *e.app);
    if (e.title) w.field("title", *e.title);
    if (e.text) w.field("text", *e.text);
    if (e.text_of) {
        w.key("textOf").begin_array();
        w.value((*e.text_of)[0]).value((*e.text_of)[1]);
        w.end_array();
    }
    for (const auto& [key, value] : e.other) w.field(key, value);
    w.end_object();
}

}  // namespace

bool is_history_id(std::string_view id) { return settings::is_valid_capture_id(id); }

fs::path library_index_path(const fs::path& data_folder) {
    return data_folder / "library" / "index.json";
}

std::expected<LibraryMap, std::string> library_index_parse(std::string_view bytes) {
    auto probe = json::from_text<VersionOnly>(bytes);
    if (!probe) return std::unexpected(std::string(kNotValid) + probe.error().to_string());
    // An empty optional compares unequal to 1, so a missing version is refused here too.
    if (probe->version != 1u)
        return std::unexpected(
            "library/index.json has an unsupported version (" +
            (probe->version ? std::to_string(*probe->version) : std::string("none")) + ").");
    auto index = json::from_text<IndexRecord>(bytes);
    if (!index) return std::unexpected(std::string(kNotValid) + index.error().to_string());

    LibraryMap cleaned;
    for (auto& [id, stored] : index->entries) {
        // A bad id costs that one entry; the rest of the index still loads.
        if (!is_history_id(id)) continue;
        LibraryEntry entry{std::move(stored.tags),  stored.favourite,       std::move(stored.app),
                           std::move(stored.title), std::move(stored.text), std::nullopt,
                           std::move(stored.other)};
        if (stored.text_of)
            entry.text_of =
                std::array<std::uint64_t, 2>{(*stored.text_of)[0], (*stored.text_of)[1]};
        clean_tags(entry.tags);
        // Must follow clean_tags: an entry that held nothing but unusable tags becomes empty only
        // there.
        if (entry.empty()) continue;
        cleaned.emplace(id, std::move(entry));
    }
    return cleaned;
}

std::expected<LibraryMap, std::string> library_index_read(const fs::path& path) {
    auto bytes = platform::read_file(path, kMaxIndexBytes);
    if (!bytes) {
        // Other read errors must stay errors. An empty map in their place could be saved over an
        // index that still exists.
        if (bytes.error().code == ENOENT) return LibraryMap{};
        return std::unexpected("library/index.json cannot be read: " + bytes.error().text());
    }
    return library_index_parse(*bytes);
}

std::string library_index_serialize(const LibraryMap& entries) {
    json::Writer w;
    w.begin_object().field("version", 1).key("entries").begin_object();
    // The map iterates in id order, so equal maps give equal bytes.
    for (const auto& [id, entry] : entries) {
        w.key(id);
        write_entry(w, entry);
    }
    w.end_object().end_object();
    return w.take();
}

std::expected<void, std::string> library_index_save(const fs::path& path,
                                                    const LibraryMap& entries) {
    const fs::path folder = path.parent_path();
    // A bare name such as "index.json" has an empty parent, which leaves no folder to create.
    if (folder.empty()) return std::unexpected(std::string("Missing library directory"));
    if (auto made = platform::create_folders(folder, 0700); !made)
        return std::unexpected(made.error().text());
    if (auto written = platform::write_file_atomic(path, library_index_serialize(entries));
        !written)
        return std::unexpected(written.error().text());
    return {};
}

void library_remove_temp_files(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    // A folder that is missing or cannot be opened is passed over silently.
    if (dir == nullptr) return;
    while (dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        // The bare name ".tmp" is exactly four characters long and qualifies.
        if (name.size() < 4 || !name.starts_with(".tmp") || !text::is_valid_utf8(name)) continue;
        const fs::path path = folder / std::string(name);
        if (!platform::is_regular_file_no_link(path)) continue;
        // A file that is already gone counts as removed. Other failures are logged and the loop
        // goes on to the next file.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            platform::diagnostic("Gallery library: ", platform::IoError::from_errno(errno).text());
    }
    ::closedir(dir);
}

}  // namespace quillex::library
