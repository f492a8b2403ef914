/*
 * Runs `document_job` on job folders written by the `BridgeJob` fixture, with lambdas in place of
 * the app's services. The first test goes through the handler and follows the answer, the start of
 * the output and a refused import. The second feeds contact files straight to
 * `latest_companion_browser`, and the third calls `run_document_job` itself to watch the marker
 * file. The lambdas hold references to locals of the test, so those locals must live as long as
 * the handlers that use them.
 */
#include "app/document_capture/document_job.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "platform/testing/scoped_temp_dir.hpp"
#include "tests/flow_support/bridge_job_testing.hpp"

namespace quillex::document_capture {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST(DocumentJobRequest, AnswersTheNewDocumentAndThenStartsTheOutputWithTheLatestBrowser) {
    BridgeJob f;
    f.section(1, {40, 30}, {40, 30});
    f.tile(rows_pattern(40, 30, 0), 0, 0, 40, 30);
    f.commit();
    fs::create_directories(f.data / "bridge");
    // Both entries are plain names, so the greater time text decides: the two texts first differ
    // in the day digits, and firefox has the larger ones.
    std::ofstream(f.data / "bridge" / "last-seen.json")
        << R"({"chrome":{"at":"2026-12-01T10:00:00Z","ext":"1"},)"
        << R"("firefox":{"at":"2026-12-27T10:00:00.5Z","ext":"1"}})";
    std::promise<ImportedJob> started;
    std::thread::id starter;
    DocumentJobServices services;
    services.documents_root = [&] { return std::optional(f.documents); };
    services.start_output = [&](ImportedJob job) {
        starter = std::this_thread::get_id();
        // A promise takes one value only; a second start of the output would throw here and fail
        // the test.
        started.set_value(std::move(job));
    };
    // The handler gets its own copy of the services, so the assignments made further down for the
    // failing job do not reach it.
    const auto handler = document_job_handler(services);
    const cli_server::RequestContext context{f.committed->request_folder, f.data};
    auto request = cli_ipc::decode_cli_request(R"({"command":"document_job","job":"job"})");
    ASSERT_TRUE(request);

    auto answer = handler(*request, context);
    ASSERT_TRUE(answer) << answer.error().message;
    const json::Value* id = answer->find("documentId");
    ASSERT_TRUE(id && id->is_string());
    EXPECT_EQ(answer->find("state")->as_string(), "accepted");
    // Handed over before the handler returns, on the serving thread: no
    // thread of its own outlives the app that queues it.
    auto output = started.get_future();
    // A wait of zero seconds gives a late callback no time: the future is ready only if
    // `start_output` ran inside the handler call.
    ASSERT_EQ(output.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(starter, std::this_thread::get_id());
    const ImportedJob job = output.get();
    EXPECT_EQ(job.document.id, id->as_string());
    // Shows that the name found in the contact file reaches the imported document through the
    // import options.
    EXPECT_EQ(job.document.app, "firefox");
    EXPECT_TRUE(fs::exists(f.documents / job.document.id / "manifest.json"));

    // A failed import answers its error and starts nothing.
    BridgeJob bad;
    bad.section(1, {40, 30}, {40, 60});
    bad.tile(rows_pattern(40, 30, 0), 0, 0, 40, 30);
    // The tile's entry now claims a height of 60 while its picture stays 40 x 30 px. The change
    // has to come before `commit` to be part of the job.
    bad.writer.sections().back().tiles.back().h = 60;
    bad.commit();
    bool ran = false;
    services.documents_root = [&] { return std::optional(bad.documents); };
    services.start_output = [&](ImportedJob) { ran = true; };
    auto refused = document_job_handler(services)(
        *request, cli_server::RequestContext{bad.committed->request_folder, bad.data});
    ASSERT_FALSE(refused);
    // `document_job_error` turns several kinds of bad job data into this one code and keeps the
    // message as it was.
    EXPECT_EQ(refused.error().code, cli_ipc::CliErrorCode::invalid_arguments);
    EXPECT_EQ(refused.error().message,
              "Tile s000/t00000.png is 40 x 30 px, which does not match its CSS size.");
    // A refused import must leave no entry behind in the documents folder.
    EXPECT_EQ(entries(bad.documents), 0u);
    EXPECT_FALSE(ran);
}

TEST(DocumentJobRequest, TheLatestBrowserIsTheGreatestContactTimeWithAPlainName) {
    struct Case {
        const char* name;
        const char* file;  // nullptr: no file
        std::optional<std::string> browser;
    };
    // The greatest time is chosen first and only the winner's name is checked. That is why
    // "Firefox" and the 33-letter key give nothing instead of falling back to chrome. The tie
    // works because keys are visited in ascending order and an equal time replaces the earlier
    // pick: brave, then edge.
    const Case cases[] = {
        {"newer wins",
         R"({"chrome":{"at":"2026-12-01T10:00:00Z"},"firefox":{"at":"2026-12-02T10:00:00Z"}})",
         "firefox"},
        {"a tie goes to the key that sorts last",
         R"({"edge":{"at":"2026-12-01T10:00:00Z"},"brave":{"at":"2026-12-01T10:00:00Z"}})", "edge"},
        {"times compare as text", R"({"chrome":{"at":"b"},"firefox":{"at":"a"}})", "chrome"},
        {"an upper-case newest key gives none",
         R"({"chrome":{"at":"2026-12-01T10:00:00Z"},"Firefox":{"at":"2026-12-02T10:00:00Z"}})",
         std::nullopt},
        {"a newest key over 32 bytes gives none",
         R"({"chrome":{"at":"1"},"abcdefghijklmnopqrstuvwxyzabcdefg":{"at":"2"}})", std::nullopt},
        {"32 letters pass", R"({"abcdefghijklmnopqrstuvwxyzabcdef":{"at":"2"}})",
         "abcdefghijklmnopqrstuvwxyzabcdef"},
        {"entries without an at string are passed over",
         R"({"opera":{"at":5},"vivaldi":"x","chrome":{"at":"1"}})", "chrome"},
        {"an array gives none", "[]", std::nullopt},
        {"no file gives none", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so the one without a file cannot find the file of an
        // earlier case.
        platform::testing::ScopedTempDir data;
        if (c.file) {
            fs::create_directories(data.path() / "bridge");
            std::ofstream(data.path() / "bridge" / "last-seen.json") << c.file;
        }
        EXPECT_EQ(latest_companion_browser(data.path()), c.browser);
    }
}

// The bridge gives up on a request whose marker has not been touched for
// half a minute: a long import keeps it fresh, and never brings back one
// that was deleted.
TEST(DocumentJobRequest, TheImportKeepsTheProcessingMarkerFreshWithoutRecreatingIt) {
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "marker present" : "marker deleted");
        BridgeJob f;
        f.section(1, {40, 30}, {40, 30});
        f.tile(rows_pattern(40, 30, 0), 0, 0, 40, 30);
        f.commit();
        const fs::path marker = f.committed->request_folder / "processing";
        // Both runs start without a marker, whatever the fixture left; removing a file that is not
        // there is no error.
        fs::remove(marker);
        if (present) {
            std::ofstream(marker).close();
            // Two hours is far older than the limit checked below, so only a touch made during the
            // job can pass it.
            fs::last_write_time(marker, fs::file_time_type::clock::now() - std::chrono::hours(2));
        }
        DocumentJobServices services;
        services.documents_root = [&] { return std::optional(f.documents); };
        // The resolution setting is read for each job, not once at start-up.
        int asked = 0;
        // The comma expression counts the call and then yields 200 as the resolution.
        services.render_dpi = [&] { return ++asked, 200u; };
        std::optional<ImportedJob> answered;
        // One minute back leaves room for coarse file times and still lies well after the marker's
        // old time.
        const auto before = fs::file_time_type::clock::now() - std::chrono::minutes(1);
        // Called without the handler, so the imported job stays in `answered` and no output is
        // started.
        auto answer = run_document_job(
            services, cli_server::RequestContext{f.committed->request_folder, f.data}, answered);
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(asked, 1);
        // The marker is opened without a create flag, so a deleted one must still be missing after
        // the import.
        ASSERT_EQ(fs::exists(marker), present);
        if (present) {
            EXPECT_GT(fs::last_write_time(marker), before);
        }
    }
}

}  // namespace
}  // namespace quillex::document_capture
