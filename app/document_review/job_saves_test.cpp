/*
 * Runs document saves against a test app and checks the written paths, the progress events, the
 * history and the folder modes. A shared helper spools a five page document in three sections and
 * rewrites its manifest on disk, where the save reads it from. The grouping function is also
 * tested alone, on a manifest built in memory.
 */
#include "app/document_review/job_saves.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app/document/document_spool.hpp"
#include "app/document_review/pdf_export_test_support.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/document_review/review_test_app.hpp"
#include "platform/testing/scoped_umask.hpp"

namespace quillex::document_review {
namespace {

namespace fs = std::filesystem;
using testing::TestReviewApp;

// Five pages in three sections: pages 0-1, 2-3 and 4.
std::string three_sections(TestReviewApp& app) {
    auto folder = documents_dir(app);
    auto spool = document::create_document_spool(*folder, document::DocumentSource::browser,
                                                 {"Job", std::nullopt, std::nullopt});
    EXPECT_TRUE(spool);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(document::spool_push_page(*spool, testing::plain_page(20, 30, 70), 96.0,
                                              std::nullopt, false));
    // Taken before the spool is moved into spool_finish.
    const std::string id = spool->manifest().id;
    auto manifest = document::spool_finish(std::move(*spool));
    EXPECT_TRUE(manifest);
    manifest->sections = {
        {"One", std::nullopt, 0, {}}, {"Two", std::nullopt, 2, {}}, {"Three", std::nullopt, 4, {}}};
    // Integer division gives sections 0, 0, 1, 1, 2, in step with the first pages 0, 2 and 4 set
    // above. The manifest must be written again afterwards, as the save loads its own copy from
    // disk.
    for (std::uint32_t i = 0; i < 5; ++i) manifest->pages[i].section = i / 2;
    EXPECT_TRUE(document::write_document_manifest(*folder / id, *manifest));
    return id;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

TEST(JobSaves, PagesGroupIntoRunsOfOneSection) {
    document::DocumentManifest manifest;
    for (std::uint32_t section : {0u, 0u, 1u, 1u, 2u}) {
        document::PageEntry page;
        page.section = section;
        manifest.pages.push_back(page);
    }
    using Groups = std::vector<std::vector<std::uint32_t>>;
    EXPECT_EQ(group_pages_by_section(manifest, {0, 1, 2, 3, 4}, true),
              (Groups{{0, 1}, {2, 3}, {4}}));
    // Pages 0, 2 and 1 lie in sections 0, 1 and 0, so section 0 is opened twice. 9 and 8 are both
    // out of range, count as equal and share a run.
    EXPECT_EQ(group_pages_by_section(manifest, {0, 2, 1, 9, 8}, true),
              (Groups{{0}, {2}, {1}, {9, 8}}));
    // Without splitting, the selection is passed on as it is, neither sorted nor cut.
    EXPECT_EQ(group_pages_by_section(manifest, {4, 0}, false), (Groups{{4, 0}}));
    // An empty selection gives no group at all, not one empty group.
    EXPECT_EQ(group_pages_by_section(manifest, {}, true), Groups{});
}

TEST(JobSaves, PdfFilesPerSectionOrOneWithHistoryAfterTheLastFile) {
    TestReviewApp app;
    const std::string doc = three_sections(app);
    std::atomic<bool> cancel{false};
    // Saves PDF files, one per section, without a task folder.
    JobSaveRequest request{doc, "job-1", &cancel, true, true, false};
    auto split = save_document_job_files(app, request);
    ASSERT_TRUE(split) << split.error().message;
    const fs::path pictures = *app.image_folder();
    EXPECT_EQ(split->paths,
              (std::vector<fs::path>{pictures / "Export-001.pdf", pictures / "Export-002.pdf",
                                     pictures / "Export-003.pdf"}));
    EXPECT_EQ(app.saved, split->paths);
    std::vector<std::string> done;
    for (const auto& [name, payload] : app.taken_events())
        if (name == "document-export-progress") done.push_back(payload);
    ASSERT_EQ(done.size(), 5u);
    // The third event is the first of the second file: offset 2 from the finished pages 0-1, plus
    // 0 done in this file. The total stays 5 for the whole job.
    EXPECT_EQ(done[2], R"({"id":"job-1","done":2,"total":5})");

    request.per_section = false;
    auto one = save_document_job_files(app, request);
    ASSERT_TRUE(one);
    // A single file carries no number, so it does not meet the three numbered ones from before.
    EXPECT_EQ(one->paths, std::vector<fs::path>{pictures / "Export.pdf"});

    // A cancel in the second file keeps the first one and records nothing.
    app.saved.clear();
    request.per_section = true;
    // The event with done 2 comes when the second file starts, so the first is complete by then.
    // The request holds a pointer to the flag, so setting it here reaches the running job.
    app.on_event = [&](std::string_view name, const json::Value& payload) {
        if (name == "document-export-progress" && payload.find("done")->as_u64() == 2u)
            cancel = true;
    };
    auto cancelled = save_document_job_files(app, request);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().code, "cancelled");
    EXPECT_TRUE(app.saved.empty());
    const auto left = names_in(pictures);
    // Three files by section, the single one and one from the cancelled job make five. The last
    // could only add to the count by getting a name of its own beside the earlier files.
    EXPECT_EQ(left.size(), 5u);  // the four earlier files and the cancelled job's first
    // A file left under the temporary prefix would mean that the cancelled export did not clean up
    // after itself.
    for (const std::string& name : left) EXPECT_FALSE(name.starts_with(".quillex-export-")) << name;
}

TEST(JobSaves, ImagesGoIntoAFolderOfTheTasksOwn) {
    TestReviewApp app;
    const std::string doc = three_sections(app);
    // Saves images into a task folder, with no cancel flag at all.
    JobSaveRequest request{doc, "job-2", nullptr, false, false, true};
    auto first = save_document_job_files(app, request);
    ASSERT_TRUE(first) << first.error().message;
    auto second = save_document_job_files(app, request);
    ASSERT_TRUE(second) << second.error().message;
    const fs::path pictures = *app.image_folder();
    ASSERT_EQ(first->paths.size(), 5u);
    EXPECT_EQ(first->paths[0], pictures / "Export" / "Export-001.png");
    // "Export" is taken by the first run, so the second moves on to "Export-1". Image numbers
    // start again at 001 there, since the new folder is empty.
    EXPECT_EQ(second->paths[4], pictures / "Export-1" / "Export-005.png");
    EXPECT_TRUE(first->warnings.empty());
    // Two runs of five pages, each image with its own history entry.
    EXPECT_EQ(app.saved.size(), 10u);
}

// The task's folder is the user's, as the pictures in it: its mode is what
// their umask leaves.
TEST(JobSaves, TheTasksFolderFollowsTheUmask) {
    // Mask 002 must give mode 0775 and mask 077 mode 0700. Two masks are needed, as a fixed mode
    // in the code could match one of them by chance.
    for (const mode_t mask : {mode_t(002), mode_t(077)}) {
        SCOPED_TRACE(mask);
        TestReviewApp app;
        const std::string doc = three_sections(app);
        // Set only after the document exists, so that the save alone runs under this mask.
        const platform::testing::ScopedUmask umask(mask);
        JobSaveRequest request{doc, "job-3", nullptr, false, false, true};
        auto saved = save_document_job_files(app, request);
        ASSERT_TRUE(saved) << saved.error().message;
        ASSERT_FALSE(saved->paths.empty());
        EXPECT_EQ(platform::testing::file_mode(saved->paths[0].parent_path().c_str()),
                  0777u & ~mask);
    }
}

}  // namespace
}  // namespace quillex::document_review
