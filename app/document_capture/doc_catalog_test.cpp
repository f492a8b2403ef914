/*
 * Checks the built-in catalogue's content and the loader's error messages. The first test loads
 * the real text and pins its order, list sizes and some lookups. The others splice one change into
 * a small valid catalogue and compare the result, with whole messages for the loader's own checks
 * and only parts of messages that come from the JSON reader or the regex engine.
 */
#include "app/document_capture/doc_catalog.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillex::document_capture {
namespace {

TEST(DocAppCatalog, BuiltInCatalogueKeepsThePartsEntriesFirstAndAddsLinuxViewers) {
    // Calls the loader directly instead of doc_app_catalog, so a broken catalogue fails this test
    // with its message rather than aborting the test program.
    auto catalog = load_doc_app_catalog(built_in_doc_apps_text());
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    const char* parts_order[] = {
        "chrome",       "chromium",       "edge",        "firefox",
        "brave",        "opera",          "vivaldi",     "arc",
        "safari",       "acrobat",        "sumatrapdf",  "foxit",
        "pdf-xchange",  "preview",        "skim",        "windows-photos",
        "macos-photos", "irfanview",      "xnview",      "imageglass",
        "paint",        "kindle",         "apple-books", "adobe-digital-editions",
        "kobo",         "calibre-viewer", "thorium",     "word",
        "powerpoint",   "excel",          "pages",       "keynote",
        "numbers",      "libreoffice"};
    // Has to be an ASSERT, because the loop below indexes apps up to the length of this list. The
    // strict comparison also demands at least one entry after the listed ones, whose order is not
    // pinned.
    ASSERT_GT(catalog->apps.size(), std::size(parts_order));
    for (std::size_t i = 0; i < std::size(parts_order); ++i)
        EXPECT_EQ(catalog->apps[i].id, parts_order[i]) << i;
    // These sizes change with doc_apps.json: adding a shell name or a web reader there means
    // updating the number here.
    EXPECT_EQ(catalog->web_readers.size(), 2u);
    EXPECT_EQ(catalog->shell_window_classes.size(), 6u);
    // 7 Windows executables, 6 bundle ids and the Linux programs and panels.
    EXPECT_EQ(catalog->shell_executables.size(), 7u + 6u + 8u);

    struct Lookup {
        const char* key;
        bool by_class;
        const char* id;
    };
    // Covers keys in both cases, and an entry reached by two routes: "soffice.bin" as an
    // executable and "libreoffice-writer" as a window class both lead to libreoffice.
    const Lookup lookups[] = {
        {"ACROBAT.EXE", false, "acrobat"},
        {"acrobat.exe", false, "acrobat"},
        {"opusapp", true, "word"},
        {"firefox-esr", false, "firefox"},
        {"chromium", false, "chromium"},
        {"evince", false, "evince"},
        {"okular", false, "okular"},
        {"eog", false, "eog"},
        {"foliate", false, "foliate"},
        {"soffice.bin", false, "libreoffice"},
        {"libreoffice-writer", true, "libreoffice"},
    };
    for (const Lookup& l : lookups) {
        const AppEntry* e =
            l.by_class ? catalog->find_window_class(l.key) : catalog->find_executable(l.key);
        // Stops the test on a miss, since the next line dereferences e.
        ASSERT_NE(e, nullptr) << l.key;
        EXPECT_EQ(e->id, l.id) << l.key;
    }
    EXPECT_TRUE(catalog->is_shell_executable("quillex"));
    EXPECT_TRUE(catalog->is_shell_window_class("progman"));
}

// A small valid catalogue; each case below changes one part of it.
constexpr std::string_view kBase = R"({"version": 1, "about": [], "apps": [
  {"id": "viewer", "name": "Viewer", "class": "pdfViewer", "match": {"linux": ["viewer"]},
   "titlePatterns": ["^(?P<file>.+?) - Viewer"]}
  @APPS@],
  "webReaders": [{"id": "reader", "name": "Reader", "drmReason": "DRM.", "hosts": ["read.example"],
   "titlePatterns": ["^Reader\\b"] @READER@}],
  "shell": {"windows": [], "windowClasses": [], "macos": []}})";

// Fills the markers in kBase. Text for apps follows the viewer entry, so it must start with a
// comma; text for reader lands inside the web reader object and adds keys to it. Empty arguments
// just remove the markers.
std::string catalogue(std::string_view apps, std::string_view reader = {},
                      std::string_view version = "1") {
    std::string text(kBase);
    // The lengths 6, 8 and 12 are those of the replaced texts and must change with them. If a
    // marker were gone from kBase, find would return npos and replace would throw
    // std::out_of_range.
    text.replace(text.find("@APPS@"), 6, apps);
    text.replace(text.find("@READER@"), 8, reader);
    text.replace(text.find("\"version\": 1"), 12, "\"version\": " + std::string(version));
    return text;
}

TEST(DocAppCatalog, LoadChecksRefuseBrokenEntriesWithTheirMessages) {
    struct Case {
        std::string text;
        std::string message;  // empty: the load passes
    };
    // The loader stops at its first failed check, so each broken case carries one fault that is
    // met before any other. The viewer is entry 0, which makes the added app entry 1. In the last
    // case the app takes the id "reader" first, and the duplicate is reported when the web reader
    // is checked. The pattern case uses the raw string delimiter j because its text contains a
    // parenthesis followed by a quote, which would end a plain raw string.
    const Case cases[] = {
        {catalogue(""), ""},
        {catalogue("", "", "2"), "unsupported catalog version 2"},
        {catalogue(R"(,{"id": " ", "name": "X", "class": "office", "match": {"linux": ["x"]}})"),
         "entry 1 needs an id and a name"},
        {catalogue(
             R"(,{"id": "viewer", "name": "X", "class": "office", "match": {"linux": ["x"]}})"),
         "duplicate entry id viewer"},
        {catalogue(R"(,{"id": "g", "name": "G", "class": "generic", "match": {"linux": ["g"]}})"),
         "g: class generic is implicit"},
        {catalogue(R"(,{"id": "b", "name": "B", "class": "browser", "match": {"linux": ["b"]}})"),
         "b: browsers, and only browsers, need a family"},
        {catalogue(
             R"(,{"id": "p", "name": "P", "class": "pdfViewer", "family": "chrome", "match": {"linux": ["p"]}})"),
         "p: browsers, and only browsers, need a family"},
        {catalogue(
             R"(,{"id": "k", "name": "K", "class": "ebookReader", "drmReader": true, "drmReason": "  ", "match": {"linux": ["k"]}})"),
         "k: drmReader and drmReason go together"},
        {catalogue(
             R"(,{"id": "k", "name": "K", "class": "ebookReader", "drmReason": " ", "match": {"linux": ["k"]}})"),
         ""},
        {catalogue(R"(,{"id": "s", "name": "S", "class": "office", "match": {"windows": [" "]}})"),
         "s: invalid app id \" \""},
        {catalogue(
             R"(,{"id": "s", "name": "S", "class": "office", "match": {"windows": ["bin/tool.exe"]}})"),
         "s: invalid app id \"bin/tool.exe\""},
        {catalogue(
             R"(,{"id": "t", "name": "T", "class": "office", "match": {"linux": ["VIEWER"]}})"),
         "t: app id VIEWER is listed twice"},
        {catalogue(R"(,{"id": "e", "name": "E", "class": "office", "match": {}})"),
         "e: no executable or bundle id"},
        {catalogue(
             R"(,{"id": "c", "name": "C", "class": "office", "match": {"linux": ["c"], "windowClasses": ["A", "a"]}})"),
         "c: window class a is listed twice"},
        {catalogue(
             R"j(,{"id": "n", "name": "N", "class": "office", "match": {"linux": ["n"]}, "titlePatterns": ["^(?P<name>.+)"]})j"),
         "n: pattern ^(?P<name>.+) has no 'file' group"},
        {catalogue("", R"(, "pathPrefixes": [""])"),
         "reader: hosts are bare lowercase names, paths start with /"},
        {catalogue(
             R"(,{"id": "reader", "name": "R", "class": "office", "match": {"linux": ["r"]}})"),
         "duplicate entry id reader"},
    };
    for (const Case& c : cases) {
        auto loaded = load_doc_app_catalog(c.text);
        if (c.message.empty()) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a loaded catalogue.
            EXPECT_TRUE(loaded.has_value()) << c.text << "\n" << loaded.error();
        } else {
            // A broken case that loads anyway is compared as "loaded", which avoids calling
            // error() on a value and shows plainly what happened.
            EXPECT_EQ(loaded.has_value() ? std::string("loaded") : loaded.error(), c.message)
                << c.text;
        }
    }
}

TEST(DocAppCatalog, FormatErrorsComeFromTheReader) {
    // The entry is valid apart from "icon", so the refusal comes from the closed AppEntry record,
    // before any check in the loader runs.
    const std::string unknown_key = catalogue(
        R"(,{"id": "i", "name": "I", "class": "office", "icon": "x", "match": {"linux": ["i"]}})");
    auto loaded = load_doc_app_catalog(unknown_key);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_NE(loaded.error().find("unknown field `icon`"), std::string::npos) << loaded.error();

    // match has no default, unlike titlePatterns, which this entry also omits without being
    // reported for it.
    loaded = load_doc_app_catalog(catalogue(R"(,{"id": "m", "name": "M", "class": "office"})"));
    ASSERT_FALSE(loaded.has_value());
    EXPECT_NE(loaded.error().find("missing field `match`"), std::string::npos) << loaded.error();

    // The group is never closed, so compiling fails. The message must begin with the pattern as
    // passed in, without the added "(?i)"; the engine's own wording after the colon is left open.
    auto unbalanced = compile_title_pattern("^(?P<file>.+");
    ASSERT_FALSE(unbalanced.has_value());
    EXPECT_TRUE(unbalanced.error().starts_with("^(?P<file>.+: ")) << unbalanced.error();
}

}  // namespace
}  // namespace quillex::document_capture
