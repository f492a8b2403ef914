/*
 * Builds real folders with chosen write times, runs `run_document_sweep` on the test's thread and
 * looks at what is left. The first test covers the document folders with a fixed clock, the second
 * the thumbnails and then missing folders. Each entry that must stay differs from a removable one
 * in one respect, so a dropped check shows up as a missing entry.
 */
#include "app/document_capture/document_sweep.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::document_capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Valid document ids of 32 equal characters; their letters sort in the order in which the expected
// list names them.
const std::string kA(32, 'a'), kB(32, 'b'), kC(32, 'c'), kD(32, 'd'), kE(32, 'e'), kF(32, 'f');

// The write time is set after the temporary stream has closed, since writing would move it again.
void touch(const fs::path& path, fs::file_time_type when) {
    std::ofstream(path) << "{}";
    fs::last_write_time(path, when);
}

TEST(DocumentSweep, StaleAndBrokenFoldersGoOthersStayAndReviewForgetsTheRemoved) {
    platform::testing::ScopedTempDir dir;
    const fs::path docs = dir.path() / "documents";
    fs::create_directories(docs);
    const auto file_now = fs::file_time_type::clock::now();
    // The same instant on the system clock. Ages are then exact however long the test takes, which
    // the folder of exactly 24 hours depends on.
    const auto now = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(file_now));
    const auto folder = [&](const std::string& name) {
        fs::create_directories(docs / name);
        return docs / name;
    };
    touch(folder(kA) / "manifest.json", file_now - 25h);   // stale
    touch(folder(kB) / "manifest.json", file_now - 23h);   // fresh
    folder(kC);                                            // no manifest
    fs::create_directories(folder(kD) / "manifest.json");  // a directory
    touch(dir.path() / "elsewhere.json", file_now);
    // The link's target is fresh, so following it would keep the folder; it goes only because the
    // link itself is judged.
    fs::create_symlink(dir.path() / "elsewhere.json", folder(kE) / "manifest.json");
    touch(folder(kF) / "manifest.json", file_now + 2h);  // in the future
    // Exactly a day old is not more than a day.
    const std::string exact(32, '1');
    touch(folder(exact) / "manifest.json", file_now - 24h);
    // Not document ids, a plain file, and a link to a stale folder: left alone.
    const std::string upper(32, 'A'), short_id(31, 'a');
    // Old enough to be removed, so the name alone keeps it; the next two have no manifest and also
    // stay for their names.
    touch(folder(upper) / "manifest.json", file_now - 100h);
    folder(short_id);
    folder(".tmp-" + kA);
    // Both name and age would qualify here; it stays because it is not a directory.
    touch(docs / std::string(32, '2'), file_now - 100h);
    // This folder has no manifest, so it would count as broken if the sweep followed the link to
    // it.
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, docs / std::string(32, '3'));

    std::vector<std::string> forgotten;
    std::mutex lock;
    DocumentSweep sweep;
    sweep.documents = [&] { return std::optional(std::pair(docs, &lock)); };
    sweep.forget_document = [&](const std::string& id) { forgotten.push_back(id); };
    sweep.now = [&] {
        EXPECT_FALSE(lock.try_lock()) << "the time is read under the documents lock";
        return now;
    };
    run_document_sweep(sweep, false);

    // The order is fixed because the sweep sorts its ids; a directory listing promises none.
    EXPECT_EQ(forgotten, (std::vector<std::string>{kA, kC, kD, kE}));
    for (const std::string& gone : {kA, kC, kD, kE}) EXPECT_FALSE(fs::exists(docs / gone));
    // `symlink_status` looks at the entry itself, so the link is checked and not the folder behind
    // it.
    for (const std::string& kept :
         {kB, kF, exact, upper, short_id, ".tmp-" + kA, std::string(32, '2'), std::string(32, '3')})
        EXPECT_TRUE(fs::exists(fs::symlink_status(docs / kept))) << kept;
    EXPECT_TRUE(fs::exists(outside));
    // Removing a folder deletes the link inside it and leaves the link's target alone.
    EXPECT_TRUE(fs::exists(dir.path() / "elsewhere.json"));
}

TEST(DocumentSweep, ThumbnailsWithoutAHistoryEntryGoOnlyWhenTheHistoryLoaded) {
    platform::testing::ScopedTempDir dir;
    const fs::path thumbs = dir.path() / "document-thumbnails";
    fs::create_directories(thumbs);
    // The byte 0xE9 would have to open a longer UTF-8 sequence, but a plain "." follows, so the
    // name is not valid text.
    const std::string not_text = "caf\xe9.png";
    for (const std::string name :
         {"a.png", "b.png", "c.png", "notes.txt", ".png", not_text.c_str()})
        std::ofstream(thumbs / name) << "x";
    DocumentSweep sweep;
    sweep.data_folder = [&] { return std::optional(dir.path()); };
    sweep.history_ids = [] { return std::set<std::string>{"a", "b"}; };

    // Both callbacks are set and "c" is not in the history: the flag alone keeps c.png.
    run_document_sweep(sweep, false);
    EXPECT_TRUE(fs::exists(thumbs / "c.png"));

    run_document_sweep(sweep, true);
    for (const char* kept : {"a.png", "b.png", "notes.txt"})
        EXPECT_TRUE(fs::exists(thumbs / kept)) << kept;
    EXPECT_FALSE(fs::exists(thumbs / "c.png"));
    EXPECT_FALSE(fs::exists(thumbs / ".png")) << "no history entry has the empty id";
    EXPECT_TRUE(fs::exists(thumbs / not_text)) << "a name that is not UTF-8 stays";

    // Missing folders end each pass quietly.
    platform::testing::ScopedTempDir empty;
    std::mutex lock;
    sweep.documents = [&] { return std::optional(std::pair(empty.path() / "documents", &lock)); };
    sweep.data_folder = [&] { return std::optional(empty.path()); };
    // `forget_document` is still unset; a listing that cannot be opened yields no ids to pass on.
    run_document_sweep(sweep, true);
}

}  // namespace
}  // namespace quillex::document_capture
