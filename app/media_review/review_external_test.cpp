/*
 * Checks which history entries reach the opener, using a recording function in place of the
 * desktop. Four lookups cover a real file, a missing one, a folder and an unknown id, and only the
 * first may be opened.
 */
#include "app/media_review/review_external.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/media_review/media_lookup.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;

TEST(ReviewExternalTest, OpensOnlyAFileThatIsStillThere) {
    platform::testing::ScopedTempDir temp;
    settings::History history{settings::HistoryServices{
        .data_folder = [&]() -> std::expected<fs::path, std::string> { return temp.path(); },
    }};
    history.load_history();
    const fs::path clip = temp.path() / "clip.mp4";
    std::ofstream(clip) << "x";
    // Named like a video, so the extension alone cannot make it pass.
    fs::create_directory(temp.path() / "folder.mp4");
    auto entry = [](std::string id, fs::path location) {
        settings::HistoryEntry e;
        e.id = std::move(id);
        e.created_at = "2026-01-02T03:04:05Z";
        e.kind = "save";
        e.location = location.string();
        return e;
    };
    {
        // The inner block ends the lock's life before the calls below look into the history again.
        auto locked = history.lock();
        ASSERT_TRUE(locked.replace({entry("a", clip), entry("b", temp.path() / "gone.mp4"),
                                    entry("c", temp.path() / "folder.mp4")}));
    }
    std::vector<fs::path> opened;
    const PathOpener open = [&](const fs::path& file) -> std::expected<void, std::string> {
        opened.push_back(file);
        return {};
    };
    EXPECT_TRUE(open_review_external_impl(history, "a", open));
    EXPECT_EQ(open_review_external_impl(history, "b", open).error(), kMediaMoved);
    EXPECT_EQ(open_review_external_impl(history, "c", open).error(), kMediaMoved);
    // An id without an entry has its own message, distinct from a file that has gone.
    EXPECT_EQ(open_review_external_impl(history, "z", open).error(), kNotInHistory);
    EXPECT_EQ(opened, std::vector<fs::path>{clip});
    const PathOpener refuse = [](const fs::path&) -> std::expected<void, std::string> {
        return std::unexpected("no handler");
    };
    // The file exists, so the error can only be the opener's own, passed on unchanged.
    EXPECT_EQ(open_review_external_impl(history, "a", refuse).error(), "no handler");
}

}  // namespace
}  // namespace quillex::media_review
