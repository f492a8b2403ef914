/*
 * Checks when the store reads its index, what it does after a failed read, and how the map
 * operations treat entries that become empty. The store tests share a fixture whose host callbacks
 * count folder lookups and collect error reports, which makes a second read or report visible. The
 * map tests need no store and work on plain copies.
 */
#include "app/library/library_store.hpp"

#include <gtest/gtest.h>

#include "shared/file_names/testing_folder.hpp"

namespace quillex::library {
namespace {

namespace fs = std::filesystem;
using file_names::testing::read_text;
using file_names::testing::TestFolder;
using file_names::testing::write_text;

struct StoreFixture {
    TestFolder dir;
    LibraryStore store;
    std::vector<std::string> reports;
    int folder_calls = 0;

    void register_app() {
        // Both callbacks keep a pointer to the fixture, so it must stay in place while the store
        // can call them.
        store.library_register_app({[this]() -> std::expected<fs::path, std::string> {
                                        ++folder_calls;
                                        return dir.path();
                                    },
                                    [this](const std::string& m) { reports.push_back(m); }});
    }
};

TEST(LibraryStore, StaysUnloadedUntilAnAppIsRegistered) {
    StoreFixture f;
    write_text(library_index_path(f.dir.path()), R"({"version":1,"entries":{"ab":{"app":"x"}}})");
    // The temporary releases the store lock at the end of this statement; register_app() needs
    // that lock to load.
    EXPECT_FALSE(f.store.library_index_load().loaded());
    f.register_app();
    auto locked = f.store.library_index_load();
    ASSERT_TRUE(locked.loaded());
    EXPECT_EQ(locked.map().at("ab").app, "x");
}

TEST(LibraryStore, ACorruptIndexIsReportedOnceAndNeverReplaced) {
    // One input is cut off, the other is complete JSON with a version that is refused. Both must
    // end in the failed state.
    for (const std::string& bad :
         {std::string(R"({"version":1,"entries":{"ab":)"), std::string(R"({"version":7})")}) {
        StoreFixture f;
        const fs::path path = library_index_path(f.dir.path());
        write_text(path, bad);
        f.register_app();
        {
            auto locked = f.store.library_index_load();
            ASSERT_TRUE(locked.failed()) << bad;
            EXPECT_EQ(locked.unavailable_message(), f.reports.at(0));
        }
        const int reads = f.folder_calls;
        // The block above has released its lock, without which this call would wait on itself.
        EXPECT_TRUE(f.store.library_index_load().failed());
        EXPECT_EQ(f.reports.size(), 1u);
        EXPECT_EQ(f.folder_calls, reads);  // not read again
        EXPECT_EQ(read_text(path), bad);
    }
}

TEST(LibraryStore, FirstRegisteredHostStays) {
    StoreFixture f;
    f.register_app();
    TestFolder other;
    f.store.library_register_app(
        {[&]() -> std::expected<fs::path, std::string> { return other.path(); }, {}});
    EXPECT_EQ(f.store.data_folder(), f.dir.path());
}

TEST(LibraryMapOperations, CleanAndDropEmptyEntries) {
    LibraryMap map;
    map["01"].app = "only-app";
    map["02"].app = "app";
    map["02"].favourite = true;
    map["03"].title = "t";
    map["03"].text = "done";
    map["03"].text_of = std::array<std::uint64_t, 2>{1, 2};
    map["04"].tags = {"x"};
    map["04"].title = "t";

    LibraryMap apps = map;
    EXPECT_TRUE(library_forget_apps(apps));
    EXPECT_FALSE(apps.contains("01"));
    EXPECT_FALSE(apps.at("02").app);
    // A second pass finds nothing to clear and must answer false, since the job saves the index
    // only on a change.
    EXPECT_FALSE(library_forget_apps(apps));

    LibraryMap text = map;
    EXPECT_TRUE(library_forget_text(text));
    EXPECT_FALSE(text.contains("03"));
    EXPECT_EQ(text.at("04").tags, std::vector<std::string>{"x"});
    EXPECT_FALSE(text.at("04").title);
    EXPECT_FALSE(library_forget_text(text));

    LibraryMap pruned = map;
    // "zz" has no entry and is ignored, so of four entries only "02" is left.
    EXPECT_TRUE(library_prune_to_ids(pruned, {"02", "zz"}));
    EXPECT_EQ(pruned.size(), 1u);
    EXPECT_FALSE(library_prune_to_ids(pruned, {"02"}));
    EXPECT_TRUE(library_prune_to_ids(pruned, {}));
    EXPECT_TRUE(pruned.empty());
}

}  // namespace
}  // namespace quillex::library
