/*
 * Chooses the window to capture and describes it. detect_document_target lists the windows, turns
 * them into plain records, and takes either the one asked for or the first that
 * pick_document_target lets through. identify_document_window then joins the window's process and
 * class with a catalogue entry and reads a file name out of the title. Title text passes through
 * clean_file_name_candidate and classify_file_extension, whether a catalogue pattern or a
 * separator cut it out. The only state kept between calls is the two compiled patterns.
 */
#include "app/document_capture/doc_detect.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/capture/window_list.hpp"
#include "app/document/page_watch.hpp"
#include "shared/text/text.hpp"

namespace quillex::document_capture {
namespace {

// The two fixed patterns are constants: failing to compile them is a defect
// of the build.
text_scan::Regex fixed_pattern(std::string_view pattern) {
    auto compiled = text_scan::Regex::compile(pattern);
    if (!compiled) {
        std::fprintf(stderr, "valid regex: %s\n", compiled.error().c_str());
        std::abort();
    }
    return std::move(*compiled);
}

const text_scan::Regex& size_suffix_pattern() {
    static const text_scan::Regex regex = fixed_pattern(R"(\s*\(\d+\s*[×xX]\s*\d+\)\s*$)");
    return regex;
}

// Needs a space on both sides, so the hyphen in "my-file.pdf" does not split the name.
const text_scan::Regex& separator_pattern() {
    static const text_scan::Regex regex = fixed_pattern(" [-–—|·] ");
    return regex;
}

std::string_view trim(std::string_view text) { return text::trim_white_space(text); }

// The text after the last "\" or "/".
std::string_view base_name(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Takes at most one mark off the chosen end and tells whether it did, so the caller repeats it
// until it returns false. The cut goes by mark.size() because the curly quotes take three bytes
// each in UTF-8.
bool strip_quote_at(std::string_view& text, bool front) {
    static constexpr std::string_view kMarks[] = {"\"", "*", "\u201C", "\u201D"};
    for (std::string_view mark : kMarks) {
        if (front && text.starts_with(mark)) {
            text.remove_prefix(mark.size());
            return true;
        }
        if (!front && text.ends_with(mark)) {
            text.remove_suffix(mark.size());
            return true;
        }
    }
    return false;
}

// The negated test makes NaN give 0, like zero and negative values. Large values are held at
// 4294967295, since converting a double that does not fit the integer type is undefined.
std::uint32_t whole_pixels(double value) {
    if (!(value > 0)) return 0;
    const double rounded = std::round(value);
    if (rounded >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(rounded);
}

}  // namespace

// Goes by what follows the last dot, in lower case: "slides.PDF" is a pdf, while a name with no
// dot, or one that ends in a dot, is none.
DocFileKind classify_file_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return DocFileKind::none;
    const std::string ext = text::lower_ascii(name.substr(dot + 1));
    static constexpr std::pair<std::string_view, DocFileKind> kKinds[] = {
        {"pdf", DocFileKind::pdf},      {"png", DocFileKind::image},
        {"jpg", DocFileKind::image},    {"gif", DocFileKind::image},
        {"bmp", DocFileKind::image},    {"tif", DocFileKind::image},
        {"jpeg", DocFileKind::image},   {"jfif", DocFileKind::image},
        {"webp", DocFileKind::image},   {"tiff", DocFileKind::image},
        {"heic", DocFileKind::image},   {"heif", DocFileKind::image},
        {"avif", DocFileKind::image},   {"azw", DocFileKind::ebook},
        {"fb2", DocFileKind::ebook},    {"cbz", DocFileKind::ebook},
        {"cbr", DocFileKind::ebook},    {"epub", DocFileKind::ebook},
        {"mobi", DocFileKind::ebook},   {"azw3", DocFileKind::ebook},
        {"djvu", DocFileKind::ebook},   {"doc", DocFileKind::office},
        {"xls", DocFileKind::office},   {"ppt", DocFileKind::office},
        {"odt", DocFileKind::office},   {"ods", DocFileKind::office},
        {"odp", DocFileKind::office},   {"rtf", DocFileKind::office},
        {"key", DocFileKind::office},   {"docx", DocFileKind::office},
        {"xlsx", DocFileKind::office},  {"pptx", DocFileKind::office},
        {"pages", DocFileKind::office}, {"numbers", DocFileKind::office}};
    for (const auto& [e, kind] : kKinds)
        if (e == ext) return kind;
    return DocFileKind::none;
}

// Peels a piece of title down to a bare name: first the size suffix, which matches only at the
// end, then the marks, then the folders. "*notes.docx" becomes "notes.docx" and "C:\docs\b.pdf"
// becomes "b.pdf". Gives nothing when the rest is empty, too long or holds a refused character.
std::optional<std::string> clean_file_name_candidate(std::string_view text) {
    std::string_view view = trim(text);
    // A copy, because the suffix is erased in place. After the next trim, `view` points into this
    // string and no longer into `text`.
    std::string without_size(view);
    if (auto m = size_suffix_pattern().find(without_size))
        without_size.erase(m->start, m->end - m->start);
    view = trim(without_size);
    while (strip_quote_at(view, true)) {
    }
    while (strip_quote_at(view, false)) {
    }
    view = trim(base_name(trim(view)));
    // The limit counts characters, not bytes: 251 letters plus ".pdf" make 255 and pass, one
    // letter more is refused.
    if (view.empty() || text::scalar_count(view) > 255) return std::nullopt;
    // Runs after the folders are cut off, so a refused character in a folder name does no harm to
    // the file name. next_code_point moves `pos` on, which is why the loop has no step of its own.
    for (std::size_t pos = 0; pos < view.size();) {
        const char32_t cp = text::next_code_point(view, pos);
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == U'<' || cp == U'>' || cp == U'?' ||
            cp == U'|')
            return std::nullopt;
    }
    // Must be copied out: `view` points into the local `without_size`.
    return std::string(view);
}

// Tries the entry's patterns in their order, then the pieces between separators from left to
// right; the first acceptable name wins.
std::optional<std::pair<std::string, DocFileKind>> file_name_from_title(
    std::string_view title, std::span<const TitlePattern> patterns, bool browser) {
    for (const TitlePattern& pattern : patterns) {
        if (!pattern.file_group) continue;
        const auto m = pattern.regex.find_group(title, *pattern.file_group);
        if (!m || !m->group1) continue;
        const auto [start, end] = *m->group1;
        auto name = clean_file_name_candidate(title.substr(start, end - start));
        if (!name) continue;
        const DocFileKind kind = classify_file_extension(*name);
        // A browser's title can be any page title, so a match counts there only with a known
        // extension: "Weekly notes" is passed over. For other applications the name stands even
        // when its kind is none.
        if (!browser || kind != DocFileKind::none) return std::make_pair(std::move(*name), kind);
    }
    std::size_t piece_start = 0;
    // No pattern speaks for a piece, so it needs a known extension whatever `browser` says.
    const auto try_piece =
        [&](std::string_view piece) -> std::optional<std::pair<std::string, DocFileKind>> {
        auto name = clean_file_name_candidate(piece);
        if (!name) return std::nullopt;
        const DocFileKind kind = classify_file_extension(*name);
        if (kind == DocFileKind::none) return std::nullopt;
        return std::make_pair(std::move(*name), kind);
    };
    std::size_t offset = 0;
    // In "budget.xlsx · Viewer" the separator covers bytes 11 to 15, so the first piece is the 11
    // bytes before it and the next would start at 15.
    while (auto m = separator_pattern().find(title, offset)) {
        if (auto found = try_piece(title.substr(piece_start, m->start - piece_start))) return found;
        piece_start = m->end;
        // An empty match would be found again at the same place without end; one step further
        // keeps the loop moving.
        offset = m->end > m->start ? m->end : m->end + 1;
        if (offset > title.size()) break;
    }
    // The piece after the last separator, or the whole title when it has none, as with a bare
    // path.
    return try_piece(title.substr(std::min(piece_start, title.size())));
}

bool looks_blacked_out(std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> rgba) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    // A buffer shorter than the size calls for must stop here, because the copy below reads pixels
    // * 4 bytes. Extra bytes are ignored.
    if (pixels == 0 || rgba.size() < pixels * 4) return false;
    image::Image frame;
    frame.width = width;
    frame.height = height;
    frame.stride = std::size_t(width) * 4;
    frame.pixels.assign(rgba.begin(), rgba.begin() + std::ptrdiff_t(pixels * 4));
    return document::looks_blacked_out(frame);
}

std::optional<WindowProcessInfo> window_process_info(platform::WindowSystem& windows,
                                                     std::uint32_t window) {
    auto described = windows.describe(window);
    // A failed query, a window without a description and pid 0, which means no process is named,
    // all end the same way.
    if (!described || !*described || (*described)->pid == 0) return std::nullopt;
    WindowProcessInfo info;
    info.process_id = (*described)->pid;
    // Path and class are optional: a failed lookup leaves its string empty and the rest is still
    // returned.
    if (auto path = windows.process_path(info.process_id))
        info.executable_path = text::to_valid_utf8(*path);
    if (auto klass = windows.window_class(window)) info.class_name = text::to_valid_utf8(*klass);
    info.affinity = CaptureAffinity::none;
    return info;
}

// The executable decides first and the window class only when it is unknown, so a renamed viewer
// is still found by its class. When no process is named, the affinity stays `unknown`.
DocTarget identify_document_window(platform::WindowSystem& windows, const DocWindowRecord& record,
                                   const DocAppCatalog& catalog) {
    DocTarget target;
    target.title = record.title;
    target.window = record.window;
    std::string class_name;
    if (auto info = window_process_info(windows, record.window)) {
        target.exe_name = std::string(base_name(trim(info->executable_path)));
        class_name = info->class_name;
        target.affinity = info->affinity;
    } else if (auto klass = windows.window_class(record.window)) {
        // Plain X11 programs (MuPDF, Xpdf, feh) name no process; their
        // class still tells which viewer they are.
        class_name = text::to_valid_utf8(*klass);
    }
    const AppEntry* entry = catalog.find_executable(target.exe_name);
    if (!entry) entry = catalog.find_window_class(class_name);
    if (entry) {
        // Needs the find functions to point into catalog.apps, whose order app_patterns shares.
        const auto index = static_cast<std::size_t>(entry - catalog.apps.data());
        target.app_id = entry->id;
        target.app_class = entry->app_class;
        target.family = entry->family;
        target.paginated = entry->paginated;
        target.drm_reader = entry->drm_reader;
        target.drm_reason = entry->drm_reason;
        const bool browser = entry->app_class == AppClass::browser;
        if (auto file = file_name_from_title(record.title, catalog.app_patterns[index], browser)) {
            target.file_name = std::move(file->first);
            target.file_kind = file->second;
        }
        if (browser) {
            // The first reader with a matching pattern wins: `break` ends the inner loop, and the
            // set web_reader ends the outer one.
            for (std::size_t r = 0; r < catalog.web_readers.size() && !target.web_reader; ++r) {
                for (const TitlePattern& pattern : catalog.reader_patterns[r]) {
                    if (!pattern.regex.matches(record.title)) continue;
                    target.drm_reader = true;
                    target.drm_reason = catalog.web_readers[r].drm_reason;
                    target.web_reader = catalog.web_readers[r].id;
                    // Undoes the file name found above, so a reader page carries no file.
                    target.file_name.reset();
                    target.file_kind = DocFileKind::none;
                    break;
                }
            }
        }
    } else if (auto file = file_name_from_title(record.title, {}, true)) {
        // With no patterns given, this name came from a separator piece and has a known extension.
        target.file_name = std::move(file->first);
        target.file_kind = file->second;
    }
    if (entry) {
        target.display_name = entry->name;
    } else if (!text::is_blank(record.app_name)) {
        target.display_name = record.app_name;
    } else {
        // Last resort: "sheetview.exe" is shown as "sheetview". The name stays empty when no
        // process was found.
        std::string_view exe = target.exe_name;
        if (exe.size() >= 4 && (exe.ends_with(".exe") || exe.ends_with(".EXE")))
            exe.remove_suffix(4);
        target.display_name = std::string(exe);
    }
    return target;
}

std::optional<std::size_t> pick_document_target(platform::WindowSystem& windows,
                                                std::span<const DocWindowRecord> records,
                                                const DocAppCatalog& catalog) {
    const std::uint32_t own = windows.own_process_id();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const DocWindowRecord& record = records[i];
        // A window that names no process gets empty information with pid 0 and can still be
        // picked.
        const WindowProcessInfo info =
            window_process_info(windows, record.window).value_or(WindowProcessInfo{});
        if (info.process_id == own) continue;
        // Sizes are already rounded here: 31.6 became 32 and passes, 31.4 became 31 and does not.
        if (record.width < 32 || record.height < 32) continue;
        if (catalog.is_shell_executable(base_name(trim(info.executable_path)))) continue;
        if (catalog.is_shell_window_class(info.class_name)) continue;
        return i;
    }
    return std::nullopt;
}

std::expected<DetectedTarget, DetectError> detect_document_target(
    platform::WindowSystem& windows, std::optional<std::uint32_t> window,
    const DocAppCatalog& catalog) {
    auto listed = capture::list_capturable_windows(windows, true, false);
    if (!listed) return std::unexpected(DetectError{DetectFailure::window_list, listed.error()});
    std::vector<DocWindowRecord> records;
    records.reserve(listed->size());
    for (const capture::WindowRecord& w : *listed)
        records.push_back(DocWindowRecord{w.app_name, w.title, whole_pixels(w.width),
                                          whole_pixels(w.height), w.id});
    // `records` follows the order of the list, so one index serves both. The bounds keep the
    // unrounded values.
    const auto bounds_of = [&](std::size_t i) {
        const capture::WindowRecord& w = (*listed)[i];
        return WindowBounds{w.x, w.y, w.width, w.height};
    };
    // A listed window that was asked for skips the tests of pick_document_target, so its size and
    // kind do not matter.
    if (window) {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].window == *window)
                return DetectedTarget{identify_document_window(windows, records[i], catalog),
                                      bounds_of(i)};
        // The window is not in the list; it is looked up with a blank title only to learn its
        // affinity. window_process_info reports nothing stronger than `none`, so here the search
        // goes on to the frontmost window.
        DocTarget named =
            identify_document_window(windows, DocWindowRecord{{}, {}, 1, 1, *window}, catalog);
        if (named.affinity == CaptureAffinity::monitor_only ||
            named.affinity == CaptureAffinity::excluded_from_capture)
            return DetectedTarget{std::move(named), WindowBounds{}};
    }
    if (auto picked = pick_document_target(windows, records, catalog))
        return DetectedTarget{identify_document_window(windows, records[*picked], catalog),
                              bounds_of(*picked)};
    return std::unexpected(DetectError{DetectFailure::no_target, {}});
}

}  // namespace quillex::document_capture
