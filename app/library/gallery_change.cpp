// Tagging, deleting and exporting gallery items.
#include <fmt/format.h>

#include <cerrno>
#include <unordered_set>

#include "app/library/library.hpp"
#include "app/library/tags.hpp"
#include "app/runtime/window_event_names.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/name_template.hpp"
#include "shared/text/text.hpp"

namespace quillex::library {
namespace fs = std::filesystem;

LibraryHost library_host(const LibraryContext& context) {
    settings::History* history = &context.history;
    return {context.data_folder,
            [history](const std::string& message) { history->history_report_error(message); }};
}

std::expected<LibraryView, std::string> gallery_apply_change(LibraryContext& context,
                                                             const std::vector<std::string>& ids,
                                                             const LibraryChange& change) {
    if (ids.size() > kMaxIds) return std::unexpected(std::string(kTooManyIds));
    context.store.library_register_app(library_host(context));
    auto folder = context.data_folder();
    if (!folder) return std::unexpected(folder.error());

    auto history = context.history.lock();
    const bool index_text = context.settings().index_capture_text;
    std::set<std::string, std::less<>> in_history;
    for (const settings::HistoryEntry& entry : history.entries()) in_history.insert(entry.id);
    std::vector<std::string> targets;
    std::unordered_set<std::string> seen;
    for (const std::string& id : ids)
        if (in_history.contains(id) && seen.insert(id).second) targets.push_back(id);

    auto store = context.store.library_index_load();
    if (!store.loaded()) return std::unexpected(store.unavailable_message());
    LibraryMap copy = store.map();

    std::optional<std::vector<std::string>> add;
    std::optional<std::vector<std::string>> set;
    if (change.add_tags) {
        add = normalize_tag_list(*change.add_tags);
        if (!add) return std::unexpected(std::string(kBadTags));
    }
    if (change.set_tags) {
        set = normalize_tag_list(*change.set_tags);
        if (!set) return std::unexpected(std::string(kBadTags));
        if (targets.size() != 1) return std::unexpected(std::string(kOneEntryForSetTags));
    }
    std::unordered_set<std::string> removed;
    if (change.remove_tags)
        for (const std::string& tag : *change.remove_tags) removed.insert(search_fold(tag));

    for (const std::string& id : targets) {
        LibraryEntry entry;
        if (auto found = copy.find(id); found != copy.end()) entry = found->second;
        if (set) entry.tags = *set;
        if (add) {
            std::unordered_set<std::string> folds;
            for (const std::string& tag : entry.tags) folds.insert(search_fold(tag));
            for (const std::string& tag : *add)
                if (folds.insert(search_fold(tag)).second) entry.tags.push_back(tag);
            if (entry.tags.size() > kMaxTags) return std::unexpected(std::string(kBadTags));
        }
        if (change.remove_tags)
            std::erase_if(entry.tags, [&](const std::string& tag) {
                return removed.contains(search_fold(tag));
            });
        if (change.favourite) entry.favourite = *change.favourite;
        if (entry.empty())
            copy.erase(id);
        else
            copy.insert_or_assign(id, std::move(entry));
    }

    if (copy != store.map()) {
        if (auto saved = library_index_save(library_index_path(*folder), copy); !saved)
            return std::unexpected(saved.error());
        store.set_map(std::move(copy));
    }
    return build_library_view(store.map(), history.entries(), index_text);
}

std::expected<std::size_t, std::string> gallery_delete_entries(
    LibraryContext& context, const std::vector<std::string>& ids) {
    if (ids.size() > kMaxIds) return std::unexpected(std::string(kTooManyIds));
    const std::set<std::string, std::less<>> wanted(ids.begin(), ids.end());
    std::vector<settings::HistoryEntry> old_entries;
    std::vector<settings::HistoryEntry> kept;
    {
        auto history = context.history.lock();
        for (const settings::HistoryEntry& entry : history.entries())
            if (!wanted.contains(entry.id)) kept.push_back(entry);
        if (history.entries().empty() || kept.size() == history.entries().size()) return 0;
        auto replaced = history.replace(kept);
        if (!replaced) return std::unexpected(replaced.error());
        old_entries = std::move(*replaced);
    }
    const std::size_t removed = old_entries.size() - kept.size();
    auto purged = context.history.history_purge_entry_files(old_entries, kept);
    // The entries are gone either way: a failed event is only logged.
    if (auto sent = context.emit(runtime::event::history_changed, json::Value()); !sent)
        platform::diagnostic(settings::kHistoryLogPrefix, sent.error());
    if (purged) return std::unexpected(*purged);
    return removed;
}

std::vector<std::optional<fs::path>> export_collect_locations(
    const std::vector<settings::HistoryEntry>& history,
    const std::set<std::string, std::less<>>& ids) {
    std::vector<std::optional<fs::path>> items;
    for (const settings::HistoryEntry& entry : history) {
        if (!ids.contains(entry.id)) continue;
        const fs::path location(entry.location);
        if (entry.kind == "save" && location.is_absolute())
            items.emplace_back(location);
        else
            items.emplace_back(std::nullopt);
    }
    return items;
}

namespace {

// The numbered name for `n`: "stem (n).ext", or "name (n)" without an
// extension; the stem is cut so that the name stays a valid one.
std::string numbered_name(const std::string& name, unsigned n) {
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot != 0 && name != ".." &&
                               dot + 1 < name.size() &&
                               text::is_valid_utf8(std::string_view(name).substr(dot + 1));
    const std::string suffix = " (" + std::to_string(n) + ")";
    const std::string extension = has_extension ? name.substr(dot) : std::string();
    const std::string_view stem =
        std::string_view(name).substr(0, has_extension ? dot : name.size());
    const std::size_t around = suffix.size() + extension.size();
    if (around >= file_names::max_file_name_bytes) return {};
    return std::string(file_names::cut_file_stem(stem, file_names::max_file_name_bytes - around)) +
           suffix + extension;
}

}  // namespace

CopyResult export_copy_file(const fs::path& folder, const fs::path& source) {
    using Kind = CopyResult::Kind;
    const auto failed = [](std::string why) {
        return CopyResult{Kind::failed, {}, std::move(why)};
    };
    const std::string name = source.filename().string();
    if (name.empty() || !text::is_valid_utf8(name)) return failed(std::string(kInvalidFileName));
    // Non-blocking: a FIFO or a device put in the file's place is refused at
    // once instead of holding this thread until someone writes to it.
    auto in = platform::open_regular_file(source);
    if (!in) {
        const int code = in.error().code;
        if (code == ENOENT) return {Kind::missing, {}, in.error().text()};
        return failed(code == 0 ? std::string(kNotRegularFile) : in.error().text());
    }
    for (unsigned n = 1; n <= 10000; ++n) {
        const std::string candidate = n == 1 ? name : numbered_name(name, n);
        if (candidate.empty()) break;
        const fs::path target = folder / candidate;
        auto copied = platform::copy_to_new_file(*in, target, platform::user_file_mode(), true);
        if (copied) return {Kind::copied, target, {}};
        // The source opened; what failed is the copy in the target folder.
        if (copied.error().code != EEXIST)
            return failed(fmt::format("{}: {}", target.string(), copied.error().text()));
    }
    return failed(platform::IoError::from_errno(EEXIST).text());
}

ExportReport export_saved_files(settings::History& history,
                                const std::set<std::string, std::less<>>& ids,
                                const fs::path& folder) {
    std::vector<std::optional<fs::path>> items;
    {
        auto locked = history.lock();
        items = export_collect_locations(locked.entries(), ids);
    }
    ExportReport report;
    for (const auto& item : items) {
        if (!item) {
            ++report.skipped;
            continue;
        }
        CopyResult result = export_copy_file(folder, *item);
        switch (result.kind) {
            case CopyResult::Kind::copied:
                ++report.copied;
                continue;
            case CopyResult::Kind::missing:
                ++report.missing;
                break;
            case CopyResult::Kind::failed:
                ++report.failed;
                break;
        }
        report.failures.push_back({*item, std::move(result.error)});
    }
    return report;
}

namespace {
// Bytes that are not UTF-8 become U+FFFD, as the text must be valid.
fs::path path_as_text(const fs::path& path) { return text::to_valid_utf8(path.native()); }
bool no_failures(const std::vector<ExportFailure>& failures) { return failures.empty(); }
}  // namespace

const json::Record<ExportFailure>& json_record(json::For<ExportFailure>) {
    static const auto record =
        json::Record<ExportFailure>("ExportFailure")
            .field("path", &ExportFailure::source, {.written_as = path_as_text})
            .field("error", &ExportFailure::error);
    return record;
}

// `errors` only when a file was not copied.
const json::Record<ExportReport>& json_record(json::For<ExportReport>) {
    static const auto record =
        json::Record<ExportReport>("ExportReport")
            .field("copied", &ExportReport::copied)
            .field("missing", &ExportReport::missing)
            .field("failed", &ExportReport::failed)
            .field("skipped", &ExportReport::skipped)
            .field("errors", &ExportReport::failures, {.has_default = true, .skip = no_failures});
    return record;
}

json::Object export_report_object(const ExportReport& report) {
    return json::to_value(report).as_object();
}

std::string export_report_json(const ExportReport& report) { return json::to_text(report); }

}  // namespace quillex::library
