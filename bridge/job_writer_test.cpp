/*
 * Runs JobWriter, sweep_mailbox and is_processing_live against real temporary folders and checks
 * what they leave on disk. The fixture takes one `now` per test, so the ages given to leftover
 * folders and the time handed to the sweep count from the same instant. A test that needs a writer
 * calls begin_job, which takes the lock; a further begin_job in the same test probes whether that
 * lock is still held. Errors are compared by code and by wording, so a changed message fails here
 * too.
 */
#include "bridge/job_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "bridge/bridge_testing.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/file_names/testing_folder.hpp"

namespace quillex::bridge {
namespace {

namespace fs = std::filesystem;
using file_names::testing::read_text;
using file_names::testing::write_text;

class JobWriterTest : public ::testing::Test {
  protected:
    // Each call uses the same data folder and job id, so two live writers from one test compete
    // for one lock. The output, source and engine keep their defaults.
    BridgeResult<JobWriter> begin_job() {
        return JobWriter::begin(
            data(), JobBegin{std::string(testing::job_id), "2026-03-01T09:15:02Z"}, now);
    }
    fs::path data() const { return folder.path() / "data"; }
    fs::path mailbox() const { return data() / "cli"; }
    static std::span<const std::uint8_t> bytes(std::string_view s) {
        return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
    }
    // A leftover request folder, last changed `age` before now.
    fs::path leftover(std::string_view name, bool with_job, std::chrono::seconds age) {
        const fs::path p = mailbox() / name;
        fs::create_directories(with_job ? p / "job" : p);
        // Stamped last, because making `job` inside the folder renews the folder's own
        // modification time.
        set_age(p, age);
        return p;
    }
    // Sets access and modification time in whole seconds. The fraction of a second is lost, so the
    // ages in the tests stay at least a second away from the limit they probe. A negative age puts
    // the stamp in the future. A failed ASSERT leaves only this helper, not the test that called
    // it.
    void set_age(const fs::path& p, std::chrono::seconds age) {
        const auto when = std::chrono::system_clock::to_time_t(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(now - age));
        struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }

    file_names::testing::TestFolder folder;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

TEST_F(JobWriterTest, OneJobAtATimeAndNothingLeftAfterRelease) {
    auto first = begin_job();
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(cli_ipc::is_valid_cli_request_name(first->request_folder().filename().string()));
    EXPECT_TRUE(fs::is_directory(first->job_folder()));
    EXPECT_EQ(begin_job().error(),
              (BridgeError{ErrorCode::Busy, "Another capture is being handed to quillex."}));
    ASSERT_TRUE(first->write_job_file("s000/t00000.png", bytes("png")));
    // Takes the whole request folder with the file just written; the lock file stays, and only the
    // lock on it is given up.
    first->release();
    EXPECT_TRUE(fs::is_empty(mailbox()));
    EXPECT_TRUE(fs::exists(data() / "bridge/job.lock"));
    // The writer is a temporary here, so its job is removed again at the end of the statement.
    EXPECT_TRUE(begin_job());
}

TEST_F(JobWriterTest, JobFilesAreCreatedNewAndNeverReplaced) {
    auto writer = begin_job();
    ASSERT_TRUE(writer);
    EXPECT_FALSE(fs::exists(writer->job_folder() / "s000"));  // made with its first file
    ASSERT_TRUE(writer->write_job_file("s000/t00000.png", bytes("first")));
    auto again = writer->write_job_file("s000/t00000.png", bytes("second"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, ErrorCode::AppFailed);
    EXPECT_TRUE(again.error().message.starts_with("Could not write the job: "))
        << again.error().message;
    // The refused second write must not have truncated or altered the first file.
    EXPECT_EQ(read_text(writer->job_folder() / "s000/t00000.png"), "first");
    // This path would end at `x` inside the job folder, yet it is refused: the `..` itself counts,
    // not where the path leads.
    EXPECT_EQ(writer->write_job_file("s000/../x", bytes("x")).error().message,
              "Invalid job file: File reference must not contain '..'.");
}

TEST_F(JobWriterTest, RefusesALinkInPlaceOfItsFolders) {
    auto writer = begin_job();
    ASSERT_TRUE(writer);
    const fs::path elsewhere = folder.path() / "elsewhere";
    // A real folder, so that a write following the link would succeed and show up in the emptiness
    // check at the end.
    fs::create_directories(elsewhere);
    // A section folder that is a link.
    fs::create_directory_symlink(elsewhere, writer->job_folder() / "s001");
    auto section = writer->write_job_file("s001/t00000.png", bytes("x"));
    ASSERT_FALSE(section);
    EXPECT_TRUE(section.error().message.starts_with("Invalid job file")) << section.error().message;
    // The job folder itself replaced by a link.
    fs::rename(writer->job_folder(), folder.path() / "moved");
    // The link now stands at the very path the writer remembers from its start.
    fs::create_directory_symlink(elsewhere, writer->job_folder());
    auto job = writer->write_job_file("s000/t00000.png", bytes("x"));
    ASSERT_FALSE(job);
    EXPECT_TRUE(job.error().message.starts_with("Invalid job file")) << job.error().message;
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(JobWriterTest, CommitWritesManifestThenRequestAndHandsOverTheLock) {
    auto writer = begin_job();
    ASSERT_TRUE(writer);
    // The section comes first, since the flush stores the pending layer under the last section;
    // index 0 gives `s000`.
    writer->sections().push_back(JobSection{});
    writer->pending_layer().text.push_back(TextSpan{"a", 1, 2, 3, 4});
    ASSERT_TRUE(writer->flush_section_layer());
    EXPECT_EQ(writer->sections()[0].layer, "s000/layer.json");
    auto committed = writer->commit(writer->manifest());
    ASSERT_TRUE(committed) << committed.error().message;
    writer->release();  // spent: the job stays for the hand-off
    EXPECT_TRUE(fs::exists(committed->request_folder / "job/manifest.json"));
    EXPECT_EQ(read_text(committed->request_folder / "request.json"),
              R"({"command":"document_job","job":"job"})");
    // Still busy although the writer was released, because the lock moved into `committed`.
    EXPECT_EQ(begin_job().error().code, ErrorCode::Busy);
    committed->lock = platform::UniqueFd();
    EXPECT_TRUE(begin_job());
}

TEST_F(JobWriterTest, CommitRefusesAnOversizeManifestAndTheJobGoes) {
    auto writer = begin_job();
    ASSERT_TRUE(writer);
    JobManifest manifest = writer->manifest();
    // The filler alone is 4,194,304 bytes, exactly the limit; the JSON around it takes the
    // manifest over.
    manifest.created_at = std::string(max_manifest_bytes, 'x');
    EXPECT_EQ(writer->commit(manifest).error(),
              (BridgeError{ErrorCode::TooLarge, "The job manifest exceeds 4 MiB."}));
    // A refused commit leaves the job with the writer, so release still removes it.
    writer->release();
    EXPECT_TRUE(fs::is_empty(mailbox()));
}

TEST_F(JobWriterTest, SweepsOnlyAbandonedJobFolders) {
    fs::create_directories(mailbox());
    const auto hour = std::chrono::seconds(3600);
    // 3,605 seconds old, just past the hour, with a `job` folder and a full-length name:
    // everything the sweep asks for.
    const fs::path old_job =
        leftover("request-AAAAAAAAAAAAAAAAAAAA", true, hour + std::chrono::seconds(5));
    const fs::path young = leftover("request-BBBBBBBBBBBBBBBBBBBB", true, std::chrono::seconds(60));
    // Old enough, but without a `job` folder it is not a document job.
    const fs::path cli_request = leftover("request-CCCCCCCCCCCCCCCCCCCC", false, 2 * hour);
    const fs::path odd_name = leftover("request-short", true, 2 * hour);
    // A stamp an hour ahead of `now` must not pass for an hour of age.
    const fs::path future = leftover("request-DDDDDDDDDDDDDDDDDDDD", true, -hour);
    const fs::path importing = leftover("request-EEEEEEEEEEEEEEEEEEEE", true, 2 * hour);
    write_text(importing / "processing", "");
    set_age(importing / "processing", std::chrono::seconds(3));
    // Writing the marker renewed the folder's time, so the folder is aged again; otherwise its
    // youth would keep it and the marker would go untested.
    set_age(importing, 2 * hour);
    const fs::path stale_marker = leftover("request-FFFFFFFFFFFFFFFFFFFF", true, 2 * hour);
    write_text(stale_marker / "processing", "");
    // One second past the 30 that keep a marker live, so it no longer protects the folder.
    set_age(stale_marker / "processing", std::chrono::seconds(31));
    set_age(stale_marker, 2 * hour);

    sweep_mailbox(mailbox(), now);
    EXPECT_FALSE(fs::exists(old_job));
    EXPECT_FALSE(fs::exists(stale_marker));
    for (const fs::path& kept : {young, cli_request, odd_name, future, importing})
        EXPECT_TRUE(fs::exists(kept)) << kept;
}

TEST(ProcessingMarker, LiveForThirtySecondsNotInTheFuture) {
    file_names::testing::TestFolder folder;
    EXPECT_FALSE(is_processing_live(folder.path()));
    write_text(folder.path() / "processing", "");
    // Read after the stamp, so a slow write cannot age the marker.
    const auto now = std::chrono::system_clock::now();
    EXPECT_TRUE(is_processing_live(folder.path(), now + std::chrono::seconds(29)));
    EXPECT_FALSE(is_processing_live(folder.path(), now + std::chrono::seconds(31)));
    // Seen from five seconds before `now`, the marker's stamp can lie in the future, which does
    // not count as live.
    EXPECT_FALSE(is_processing_live(folder.path(), now - std::chrono::seconds(5)));
}

}  // namespace
}  // namespace quillex::bridge
