// The built-in catalogue of document applications (doc_apps.json): which
// program shows a window, what kind of document it shows, whether it turns
// pages or serves DRM-protected books, how a file name is read from its
// window title, and which windows belong to the desktop shell. Parsed and
// checked once per process, then shared read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/json/record.hpp"
#include "shared/text_scan/regex.hpp"

namespace quillex::document_capture {

enum class AppClass : std::uint8_t {
    browser,
    pdfViewer,
    imageViewer,
    ebookReader,
    office,
    generic
};
enum class BrowserFamily : std::uint8_t {
    chrome,
    chromium,
    edge,
    firefox,
    brave,
    opera,
    vivaldi,
    arc,
    safari
};

std::string_view app_class_name(AppClass value);
std::string_view browser_family_name(BrowserFamily value);
const json::Enumeration<AppClass>& json_enum(json::For<AppClass>);
const json::Enumeration<BrowserFamily>& json_enum(json::For<BrowserFamily>);

struct AppMatch {
    std::vector<std::string> windows;
    std::vector<std::string> window_classes;
    std::vector<std::string> macos;
    // Executable file names of the Linux builds.
    std::vector<std::string> linux_names;
};

struct AppEntry {
    std::string id;
    std::string name;
    AppClass app_class = AppClass::generic;
    std::optional<BrowserFamily> family;
    bool paginated = false;
    bool drm_reader = false;
    std::optional<std::string> drm_reason;
    AppMatch match;
    std::vector<std::string> title_patterns;
};

struct WebReader {
    std::string id;
    std::string name;
    std::string drm_reason;
    std::vector<std::string> hosts;
    std::vector<std::string> path_prefixes;
    std::vector<std::string> title_patterns;
};

struct ShellList {
    std::vector<std::string> windows;
    std::vector<std::string> window_classes;
    std::vector<std::string> macos;
    std::vector<std::string> linux_names;
};

struct DocAppsFile {
    std::uint32_t version = 0;
    std::vector<std::string> about;
    std::vector<AppEntry> apps;
    std::vector<WebReader> web_readers;
    ShellList shell;
};

const json::Record<AppMatch>& json_record(json::For<AppMatch>);
const json::Record<AppEntry>& json_record(json::For<AppEntry>);
const json::Record<WebReader>& json_record(json::For<WebReader>);
const json::Record<ShellList>& json_record(json::For<ShellList>);
const json::Record<DocAppsFile>& json_record(json::For<DocAppsFile>);

// A compiled title pattern and the number of its `file` group (none for a
// web reader's pattern without one).
struct TitlePattern {
    text_scan::Regex regex;
    std::optional<std::uint32_t> file_group;
};

struct DocAppCatalog {
    std::vector<AppEntry> apps;
    // Lowercase executable names (Windows, Linux) and bundle ids → app index.
    std::unordered_map<std::string, std::size_t> executables;
    // Lowercase window classes → app index.
    std::unordered_map<std::string, std::size_t> window_classes;
    std::vector<std::vector<TitlePattern>> app_patterns;
    std::vector<WebReader> web_readers;
    std::vector<std::vector<TitlePattern>> reader_patterns;
    std::vector<std::string> shell_executables;
    std::vector<std::string> shell_window_classes;

    const AppEntry* find_executable(std::string_view exe_name) const;
    const AppEntry* find_window_class(std::string_view window_class) const;
    bool is_shell_executable(std::string_view exe_name) const;
    bool is_shell_window_class(std::string_view window_class) const;
};

// "(?i)" + pattern, compiled; the error is "<pattern>: <engine's text>".
std::expected<TitlePattern, std::string> compile_title_pattern(std::string_view pattern);

// Parses and checks a catalogue text; the error is the first failed check.
std::expected<DocAppCatalog, std::string> load_doc_app_catalog(std::string_view text);

// The built-in catalogue, loaded on first use. A load failure is a defect of
// the build and stops the program.
const DocAppCatalog& doc_app_catalog();

// The text of doc_apps.json as built into the program.
std::string_view built_in_doc_apps_text();

}  // namespace quillex::document_capture
