/*
 * Turns the catalogue's JSON text into a DocAppCatalog and answers case-insensitive lookups on it.
 * The json_enum and json_record functions describe the JSON form, so that json::from_text can fill
 * a DocAppsFile; load_doc_app_catalog then checks the entries, builds lowercase maps and compiles
 * the title patterns. The maps hold indexes into apps, and the pattern lists run parallel to apps
 * and web_readers, so none of these vectors may be reordered after loading. doc_app_catalog does
 * this once for the built-in text and shares the result.
 */
#include "app/document_capture/doc_catalog.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "shared/json/json.hpp"
#include "shared/text/text.hpp"
#include "shared/text_scan/unicode_case.hpp"

namespace quillex::document_capture {

// The strings are the JSON spellings, and app_class_name reads the same table backwards, so
// "pdfViewer" is both what is parsed and what is printed. A new enumerator needs a row here.
const json::Enumeration<AppClass>& json_enum(json::For<AppClass>) {
    static const json::Enumeration<AppClass> names("AppClass",
                                                   {{"browser", AppClass::browser},
                                                    {"pdfViewer", AppClass::pdfViewer},
                                                    {"imageViewer", AppClass::imageViewer},
                                                    {"ebookReader", AppClass::ebookReader},
                                                    {"office", AppClass::office},
                                                    {"generic", AppClass::generic}});
    return names;
}

const json::Enumeration<BrowserFamily>& json_enum(json::For<BrowserFamily>) {
    static const json::Enumeration<BrowserFamily> names("BrowserFamily",
                                                        {{"chrome", BrowserFamily::chrome},
                                                         {"chromium", BrowserFamily::chromium},
                                                         {"edge", BrowserFamily::edge},
                                                         {"firefox", BrowserFamily::firefox},
                                                         {"brave", BrowserFamily::brave},
                                                         {"opera", BrowserFamily::opera},
                                                         {"vivaldi", BrowserFamily::vivaldi},
                                                         {"arc", BrowserFamily::arc},
                                                         {"safari", BrowserFamily::safari}});
    return names;
}

std::string_view app_class_name(AppClass value) {
    return json_enum(json::For<AppClass>{}).name_of(value);
}

std::string_view browser_family_name(BrowserFamily value) {
    return json_enum(json::For<BrowserFamily>{}).name_of(value);
}

namespace {
// Marks keys that may be left out: an absent list is read as empty, an absent flag as false. A
// field without such options must be present unless its member is std::optional.
constexpr json::FieldOptions<std::vector<std::string>> kEmptyList{.has_default = true};
constexpr json::FieldOptions<bool> kFalse{.has_default = true};
}  // namespace

// closed() turns an unknown key into an error, so a misspelled "window" fails the load instead of
// silently dropping its names.
const json::Record<AppMatch>& json_record(json::For<AppMatch>) {
    static const auto record = json::Record<AppMatch>("AppMatch")
                                   .field("windows", &AppMatch::windows, kEmptyList)
                                   .field("windowClasses", &AppMatch::window_classes, kEmptyList)
                                   .field("macos", &AppMatch::macos, kEmptyList)
                                   .field("linux", &AppMatch::linux_names, kEmptyList)
                                   .closed();
    return record;
}

// family and drmReason may be absent because their members are std::optional; load_doc_app_catalog
// decides which combinations are allowed. An entry without match already fails while parsing.
const json::Record<AppEntry>& json_record(json::For<AppEntry>) {
    static const auto record = json::Record<AppEntry>("AppEntry")
                                   .field("id", &AppEntry::id)
                                   .field("name", &AppEntry::name)
                                   .field("class", &AppEntry::app_class)
                                   .field("family", &AppEntry::family)
                                   .field("paginated", &AppEntry::paginated, kFalse)
                                   .field("drmReader", &AppEntry::drm_reader, kFalse)
                                   .field("drmReason", &AppEntry::drm_reason)
                                   .field("match", &AppEntry::match)
                                   .field("titlePatterns", &AppEntry::title_patterns, kEmptyList)
                                   .closed();
    return record;
}

const json::Record<WebReader>& json_record(json::For<WebReader>) {
    static const auto record = json::Record<WebReader>("WebReader")
                                   .field("id", &WebReader::id)
                                   .field("name", &WebReader::name)
                                   .field("drmReason", &WebReader::drm_reason)
                                   .field("hosts", &WebReader::hosts)
                                   .field("pathPrefixes", &WebReader::path_prefixes, kEmptyList)
                                   .field("titlePatterns", &WebReader::title_patterns)
                                   .closed();
    return record;
}

// Only linux may be left out; the other keys must be there, if only as empty lists.
const json::Record<ShellList>& json_record(json::For<ShellList>) {
    static const auto record = json::Record<ShellList>("ShellList")
                                   .field("windows", &ShellList::windows)
                                   .field("windowClasses", &ShellList::window_classes)
                                   .field("macos", &ShellList::macos)
                                   .field("linux", &ShellList::linux_names, kEmptyList)
                                   .closed();
    return record;
}

const json::Record<DocAppsFile>& json_record(json::For<DocAppsFile>) {
    static const auto record = json::Record<DocAppsFile>("DocAppsFile")
                                   .field("version", &DocAppsFile::version)
                                   .field("about", &DocAppsFile::about)
                                   .field("apps", &DocAppsFile::apps)
                                   .field("webReaders", &DocAppsFile::web_readers)
                                   .field("shell", &DocAppsFile::shell)
                                   .closed();
    return record;
}

namespace {

// The result points into apps, so it is valid only while that vector lives unchanged.
// "ACROBAT.EXE" is looked up as "acrobat.exe"; an empty or unknown key gives nullptr.
const AppEntry* find_in(const std::unordered_map<std::string, std::size_t>& map,
                        const std::vector<AppEntry>& apps, std::string_view key) {
    if (key.empty()) return nullptr;
    const auto it = map.find(text_scan::full_lowercase(key));
    return it == map.end() ? nullptr : &apps[it->second];
}

// Lowercases only the key, because the loader has already lowercased the list. Whole names are
// compared, not parts of them.
bool contains(const std::vector<std::string>& list, std::string_view key) {
    if (key.empty()) return false;
    const std::string lower = text_scan::full_lowercase(key);
    for (const auto& entry : list)
        if (entry == lower) return true;
    return false;
}

}  // namespace

// Expects a bare file name or a bundle id. The loader refuses names with a slash or backslash, so
// a full path finds nothing.
const AppEntry* DocAppCatalog::find_executable(std::string_view exe_name) const {
    return find_in(executables, apps, exe_name);
}

const AppEntry* DocAppCatalog::find_window_class(std::string_view window_class) const {
    return find_in(window_classes, apps, window_class);
}

bool DocAppCatalog::is_shell_executable(std::string_view exe_name) const {
    return contains(shell_executables, exe_name);
}

bool DocAppCatalog::is_shell_window_class(std::string_view window_class) const {
    return contains(shell_window_classes, window_class);
}

std::expected<TitlePattern, std::string> compile_title_pattern(std::string_view pattern) {
    auto regex = text_scan::Regex::compile(fmt::format("(?i){}", pattern));
    if (!regex) return std::unexpected(fmt::format("{}: {}", pattern, regex.error()));
    // The group number has to be read before the regex is moved from on the next line. A missing
    // group is no error here; the caller decides whether it needs one.
    const auto group = regex->group_number("file");
    return TitlePattern{std::move(*regex), group};
}

std::expected<DocAppCatalog, std::string> load_doc_app_catalog(std::string_view text) {
    auto file = json::from_text<DocAppsFile>(text);
    if (!file) return std::unexpected(file.error().to_string());
    // Parsing comes first, so a text of another version gets this message only if it still fits
    // the records above.
    if (file->version != 1)
        return std::unexpected(fmt::format("unsupported catalog version {}", file->version));

    DocAppCatalog catalog;
    std::vector<std::string> seen_ids;
    // Apps and web readers share this list, so an id is unique across both.
    const auto seen = [&](const std::string& id) {
        for (const auto& s : seen_ids)
            if (s == id) return true;
        return false;
    };

    for (std::size_t index = 0; index < file->apps.size(); ++index) {
        const AppEntry& app = file->apps[index];
        // The message gives the zero-based position, since a blank id could not name the entry.
        if (text::is_blank(app.id) || text::is_blank(app.name))
            return std::unexpected(fmt::format("entry {} needs an id and a name", index));
        if (seen(app.id)) return std::unexpected(fmt::format("duplicate entry id {}", app.id));
        seen_ids.push_back(app.id);
        if (app.app_class == AppClass::generic)
            return std::unexpected(fmt::format("{}: class generic is implicit", app.id));
        // Comparing the two booleans refuses both a browser without a family and any other class
        // with one.
        if (app.family.has_value() != (app.app_class == AppClass::browser))
            return std::unexpected(
                fmt::format("{}: browsers, and only browsers, need a family", app.id));
        // A blank reason counts as none: drmReader true with "  " fails, while drmReader false
        // with " " loads. The blank string stays in the entry, so test drm_reader, not the
        // presence of drm_reason.
        const bool has_reason = app.drm_reason && !text::is_blank(*app.drm_reason);
        if (app.drm_reader != has_reason)
            return std::unexpected(fmt::format("{}: drmReader and drmReason go together", app.id));
        // Executable names of every system and bundle ids share one map, so
        // a name belongs to one entry only.
        for (const auto* list : {&app.match.windows, &app.match.linux_names, &app.match.macos}) {
            for (const std::string& value : *list) {
                if (text::is_blank(value) || value.find_first_of("/\\") != std::string::npos)
                    return std::unexpected(
                        fmt::format("{}: invalid app id {}", app.id, json::quote(value)));
                // emplace leaves an existing key alone and reports false, so "VIEWER" clashes with
                // an earlier "viewer". The same name listed for two systems within one entry is
                // refused as well.
                if (!catalog.executables.emplace(text_scan::full_lowercase(value), index).second)
                    return std::unexpected(
                        fmt::format("{}: app id {} is listed twice", app.id, value));
            }
        }
        // Window classes alone are not enough to identify an entry.
        if (app.match.windows.empty() && app.match.linux_names.empty() && app.match.macos.empty())
            return std::unexpected(fmt::format("{}: no executable or bundle id", app.id));
        // Window classes have their own map, so one may equal an executable name, but "A" and "a"
        // clash.
        for (const std::string& value : app.match.window_classes)
            if (!catalog.window_classes.emplace(text_scan::full_lowercase(value), index).second)
                return std::unexpected(
                    fmt::format("{}: window class {} is listed twice", app.id, value));
        std::vector<TitlePattern> patterns;
        for (const std::string& pattern : app.title_patterns) {
            auto compiled = compile_title_pattern(pattern);
            if (!compiled) return std::unexpected(compiled.error());
            if (!compiled->file_group)
                return std::unexpected(
                    fmt::format("{}: pattern {} has no 'file' group", app.id, pattern));
            patterns.push_back(std::move(*compiled));
        }
        // Pushed even when the entry has no patterns, so that app_patterns[i] keeps belonging to
        // apps[i].
        catalog.app_patterns.push_back(std::move(patterns));
    }

    for (const WebReader& reader : file->web_readers) {
        if (seen(reader.id))
            return std::unexpected(fmt::format("duplicate entry id {}", reader.id));
        seen_ids.push_back(reader.id);
        if (text::is_blank(reader.drm_reason) || reader.hosts.empty() ||
            reader.title_patterns.empty())
            return std::unexpected(
                fmt::format("{}: needs drmReason, hosts and titlePatterns", reader.id));
        // Collects the result over hosts and prefixes, which share one message. Hosts are stored
        // as written, so "Read.Example" is refused rather than lowercased, and "read.example:80"
        // fails on its colon.
        bool bare = true;
        for (const std::string& host : reader.hosts)
            bare = bare && !host.empty() && host.find_first_of(" /:") == std::string::npos &&
                   host == text_scan::full_lowercase(host);
        // The empty check must come before front(), which is undefined on an empty string.
        for (const std::string& prefix : reader.path_prefixes)
            bare = bare && !prefix.empty() && prefix.front() == '/';
        if (!bare)
            return std::unexpected(
                fmt::format("{}: hosts are bare lowercase names, paths start with /", reader.id));
        std::vector<TitlePattern> patterns;
        for (const std::string& pattern : reader.title_patterns) {
            auto compiled = compile_title_pattern(pattern);
            if (!compiled) return std::unexpected(compiled.error());
            patterns.push_back(std::move(*compiled));
        }
        // As with apps, one list per reader keeps the indexes aligned. A pattern without a file
        // group is accepted here.
        catalog.reader_patterns.push_back(std::move(patterns));
    }

    // Names of all systems go into one list. Duplicates are kept, as they do not change the answer
    // of a lookup.
    for (const auto* list : {&file->shell.windows, &file->shell.linux_names, &file->shell.macos})
        for (const std::string& value : *list)
            catalog.shell_executables.push_back(text_scan::full_lowercase(value));
    for (const std::string& value : file->shell.window_classes)
        catalog.shell_window_classes.push_back(text_scan::full_lowercase(value));
    // Moved only now, because the loops above still read these vectors. A move keeps the element
    // order, so the indexes stored in the maps stay right.
    catalog.apps = std::move(file->apps);
    catalog.web_readers = std::move(file->web_readers);
    return catalog;
}

const DocAppCatalog& doc_app_catalog() {
    // The static's initializer runs once, and threads that call during it wait until it is done.
    // Callers have no error to handle, since a failed load ends the process here.
    static const DocAppCatalog catalog = [] {
        auto loaded = load_doc_app_catalog(built_in_doc_apps_text());
        if (!loaded) {
            std::fprintf(stderr, "doc_apps.json is valid: %s\n", loaded.error().c_str());
            std::abort();
        }
        // *loaded is an lvalue, so without the move the whole catalogue would be copied.
        return std::move(*loaded);
    }();
    return catalog;
}

}  // namespace quillex::document_capture
