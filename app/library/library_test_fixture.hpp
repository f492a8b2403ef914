// A history over a fresh data folder wired to a library store, corpus and
// recorded events, for the library tests.
#pragma once

#include "app/library/library.hpp"
#include "app/settings/history_test_fixture.hpp"

namespace quillex::library::testing {

namespace fs = std::filesystem;
using settings::HistoryEntry;
using settings::testing::read_text;
using settings::testing::write_text;

class LibraryFixture : public settings::testing::HistoryFixture {
  protected:
    LibraryFixture() {
        settings::HistoryServices s = services();
        s.library_protected_ids = [this] { return library_protected_ids(*context); };
        s.library_forget = [this](const fs::path& data, std::span<const std::string_view> ids) {
            return library_forget_ids(*context, data, ids);
        };
        s.library_mark_stale = [this](const fs::path& data, std::span<const std::string_view> ids) {
            return library_mark_stale(*context, data, ids);
        };
        services_override = std::move(s);
    }

    // Loads `entries` as the history and `index` (when given) as the index,
    // then registers the store.
    void start(const std::vector<HistoryEntry>& entries, std::string_view index = {}) {
        write_history(entries);
        if (!index.empty()) write_text(index_path(), index);
        use_history(make_history());
    }

    // Builds the context over `history` and registers the store.
    void use_history(settings::History& history) {
        context.emplace(
            LibraryContext{history,
                           store,
                           corpus,
                           [this] { return library_settings; },
                           [this]() -> std::expected<fs::path, std::string> { return data(); },
                           services().emit,
                           {},
                           [this] { return now; },
                           {}});
        store.library_register_app(library_host(*context));
    }

    fs::path index_path() const { return library_index_path(data()); }
    LibraryMap stored_map() {
        auto locked = store.library_index_load();
        return locked.loaded() ? locked.map() : LibraryMap{};
    }
    std::vector<std::string> history_ids() {
        std::vector<std::string> ids;
        auto locked = history_->lock();
        for (const auto& e : locked.entries()) ids.push_back(e.id);
        return ids;
    }

    LibraryStore store;
    app_ocr::LibraryTextCache corpus;
    LibrarySettings library_settings;
    std::optional<LibraryContext> context;
};

}  // namespace quillex::library::testing
