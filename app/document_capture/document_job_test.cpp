#include "app/document_capture/document_job.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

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
    std::ofstream(f.data / "bridge" / "last-seen.json")
        << R"({"chrome":{"at":"2026-12-01T10:00:00Z","ext":"1"},)"
        << R"("firefox":{"at":"2026-12-27T10:00:00.5Z","ext":"1"}})";
    std::promise<ImportedJob> started;
    DocumentJobServices services;
    services.documents_root = [&] { return std::optional(f.documents); };
    services.start_output = [&](ImportedJob job) { started.set_value(std::move(job)); };
    const auto handler = document_job_handler(services);
    const cli_server::RequestContext context{f.committed->request_folder, f.data};
    auto request = cli_ipc::decode_cli_request(R"({"command":"document_job","job":"job"})");
    ASSERT_TRUE(request);

    auto answer = handler(*request, context);
    ASSERT_TRUE(answer) << answer.error().message;
    const json::Value* id = answer->find("documentId");
    ASSERT_TRUE(id && id->is_string());
    EXPECT_EQ(answer->find("state")->as_string(), "accepted");
    auto output = started.get_future();
    ASSERT_EQ(output.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const ImportedJob job = output.get();
    EXPECT_EQ(job.document.id, id->as_string());
    EXPECT_EQ(job.document.app, "firefox");
    EXPECT_TRUE(fs::exists(f.documents / job.document.id / "manifest.json"));

    // A failed import answers its error and starts nothing.
    BridgeJob bad;
    bad.section(1, {40, 30}, {40, 60});
    bad.tile(rows_pattern(40, 30, 0), 0, 0, 40, 30);
    bad.writer.sections().back().tiles.back().h = 60;
    bad.commit();
    bool ran = false;
    services.documents_root = [&] { return std::optional(bad.documents); };
    services.start_output = [&](ImportedJob) { ran = true; };
    auto refused = document_job_handler(services)(
        *request, cli_server::RequestContext{bad.committed->request_folder, bad.data});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, cli_ipc::CliErrorCode::invalid_arguments);
    EXPECT_EQ(refused.error().message,
              "Tile s000/t00000.png is 40 x 30 px, which does not match its CSS size.");
    EXPECT_EQ(entries(bad.documents), 0u);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quillex::document_capture
