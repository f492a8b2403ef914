// Tagging, deleting and exporting gallery items.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "app/library/library.hpp"
#include "app/library/tags.hpp"
#include "app/runtime/window_event_names.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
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

// The numbered name for `n`: "stem (n).ext", or "name (n)" without an extension.
std::string numbered_name(const std::string& name, unsigned n) {
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot != 0 && name != ".." &&
                               dot + 1 < name.size() &&
                               text::is_valid_utf8(std::string_view(name).substr(dot + 1));
    const std::string suffix = " (" + std::to_string(n) + ")";
    if (!has_extension) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace

CopyResult export_copy_file(const fs::path& folder, const fs::path& source) {
    using Kind = CopyResult::Kind;
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) return {errno == ENOENT ? Kind::missing : Kind::failed};
    const std::string name = source.filename().string();
    if (name.empty() || !text::is_valid_utf8(name) || S_ISDIR(st.st_mode)) return {};
    platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return {errno == ENOENT ? Kind::missing : Kind::failed};
    struct stat opened {};
    if (::fstat(in.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return {};

    fs::path target;
    platform::UniqueFd out;
    for (unsigned n = 1; n <= 10000 && !out; ++n) {
        target = folder / (n == 1 ? name : numbered_name(name, n));
        out = platform::UniqueFd(::open(target.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                        platform::user_file_mode()));
        if (!out && errno != EEXIST) return {};
    }
    if (!out) return {};

    const auto discard = [&] {
        out = platform::UniqueFd();
        ::unlink(target.c_str());
        return CopyResult{};
    };
    char block[8192];
    for (;;) {
        const ssize_t got = ::read(in.get(), block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return discard();
        if (got == 0) break;
        if (!platform::write_all(out.get(), std::string_view(block, std::size_t(got))))
            return discard();
    }
    if (::fsync(out.get()) != 0) return discard();
    return {Kind::copied, target};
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
        switch (export_copy_file(folder, *item).kind) {
            case CopyResult::Kind::copied:
                ++report.copied;
                break;
            case CopyResult::Kind::missing:
                ++report.missing;
                break;
            case CopyResult::Kind::failed:
                ++report.failed;
                break;
        }
    }
    return report;
}

std::string export_report_json(const ExportReport& report) {
    json::Writer w;
    w.begin_object()
        .field("copied", report.copied)
        .field("missing", report.missing)
        .field("failed", report.failed)
        .field("skipped", report.skipped)
        .end_object();
    return w.take();
}

}  // namespace quillex::library
