#include "bridge/hand_off.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/bridge_testing.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/file_names/testing_folder.hpp"

namespace quillex::bridge {
namespace {

namespace fs = std::filesystem;
using file_names::testing::write_text;
using namespace std::chrono_literals;

const std::string document_id = "0123456789abcdef0123456789abcdef";

TEST(ReadAppAnswer, MapsTheAppsCodesAndChecksItsData) {
    using cli_ipc::CliError;
    using cli_ipc::CliErrorCode;
    auto answer = [](std::string_view text) { return cli_ipc::parse_cli_response(text).value(); };
    EXPECT_EQ(
        read_app_answer(answer(R"({"status":"success","data":{"state":"accepted","documentId":")" +
                               document_id + "\"}}"))
            .value(),
        document_id);
    const struct {
        std::string response;
        BridgeError error;
    } cases[] = {
        {R"({"status":"error","data":{"error":"big","code":"too_large"}})",
         {ErrorCode::TooLarge, "big"}},
        {R"({"status":"error","data":{"error":"no"}})", {ErrorCode::AppFailed, "no"}},
        {R"({"status":"error","data":{"error":"gone","code":"app_unavailable"}})",
         {ErrorCode::AppMissing, "gone"}},
        {R"({"status":"error","data":{"error":"not available in this build","code":"unsupported"}})",
         {ErrorCode::Unsupported, "not available in this build"}},
        {R"({"status":"success","data":{"state":"accepted","documentId":")" + std::string(31, 'a') +
             "\"}}",
         {ErrorCode::AppFailed, "Document id must be 32 lowercase hex characters."}},
        {R"({"status":"success","data":{"state":"accepted","documentId":"0123456789ABCDEF0123456789abcdef"}})",
         {ErrorCode::AppFailed, "Document id must be 32 lowercase hex characters."}},
        {R"({"status":"success","data":{"documentId":"x"}})",
         {ErrorCode::AppFailed, "The app's answer is not valid: missing field `state`"}},
        {R"({"status":"success","data":{"documentId":"x","state":"queued"}})",
         {ErrorCode::AppFailed,
          "The app's answer is not valid: unknown variant `queued`, expected `accepted`"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_app_answer(answer(c.response)).error(), c.error) << c.response;
    EXPECT_EQ(
        read_app_answer(
            answer(R"({"status":"success","data":{"documentId":"x","state":"accepted","more":1}})"))
            .error()
            .code,
        ErrorCode::AppFailed);
}

class HandOffTest : public ::testing::Test {
  protected:
    HandOffTest() {
        fs::create_directories(request / "job");
        write_text(request / "request.json", R"({"command":"document_job","job":"job"})");
        options.environment = [](std::string_view) { return std::optional<std::string>(); };
        options.poll_app = [this](int) -> platform::IoResult<std::optional<std::uint32_t>> {
            return exit_status;
        };
    }
    CommittedJob job() { return CommittedJob{std::string(testing::job_id), request, {}}; }
    void answer_with(std::string text) {
        options.start_app = [this,
                             text](const platform::SpawnOptions& spawn) -> platform::IoResult<int> {
            started = spawn;
            if (!text.empty()) write_text(request / "response.json", text);
            return 4242;
        };
    }

    file_names::testing::TestFolder folder;
    fs::path request = folder.path() / "cli/request-AAAAAAAAAAAAAAAAAAAA";
    fs::path app = folder.path() / "quillex";
    HandOffOptions options;
    std::optional<platform::SpawnOptions> started;
    std::optional<std::uint32_t> exit_status;
};

TEST_F(HandOffTest, StartsTheAppWithTheRequestAndRemovesTheFolder) {
    answer_with(R"({"status":"success","data":{"documentId":")" + document_id +
                R"(","state":"accepted"}})");
    EXPECT_EQ(hand_off_job(job(), std::nullopt, app, 60s, options).value(), document_id);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->program, app);
    EXPECT_EQ(started->arguments, (std::vector<std::string>{"--background", "--cli-request",
                                                            request.filename().string()}));
    EXPECT_FALSE(fs::exists(request));
}

TEST_F(HandOffTest, FailuresStillRemoveTheFolder) {
    EXPECT_EQ(
        hand_off_job(job(), std::nullopt, std::unexpected(std::string("missing app")), 60s, options)
            .error(),
        (BridgeError{ErrorCode::AppMissing, "missing app"}));
    EXPECT_FALSE(fs::exists(request));

    fs::create_directories(request);
    answer_with("");
    exit_status = 1;
    EXPECT_EQ(hand_off_job(job(), std::nullopt, app, 60s, options).error(),
              (BridgeError{ErrorCode::AppMissing, "quillex could not start (exit code: 1)."}));
    EXPECT_FALSE(fs::exists(request));

    fs::create_directories(request);
    exit_status = 0;  // an app that handed the request on: waited for
    EXPECT_EQ(hand_off_job(job(), std::nullopt, app, 50ms, options).error(),
              (BridgeError{ErrorCode::Timeout, "quillex did not accept the job in time."}));
    EXPECT_FALSE(fs::exists(request));
}

TEST_F(HandOffTest, KeepsWaitingPastTheDeadlineWhileTheAppImports) {
    // The app stamps its marker; the answer comes only after the deadline.
    options.start_app = [this](const platform::SpawnOptions&) -> platform::IoResult<int> {
        write_text(request / "processing", "");
        return 4242;
    };
    int polls = 0;
    options.poll_app = [&](int) -> platform::IoResult<std::optional<std::uint32_t>> {
        if (++polls == 20)
            write_text(request / "response.json", R"({"status":"success","data":{"documentId":")" +
                                                      document_id + R"(","state":"accepted"}})");
        return std::nullopt;
    };
    EXPECT_EQ(hand_off_job(job(), std::nullopt, app, 1ms, options).value(), document_id);
    EXPECT_GE(polls, 20);
}

}  // namespace
}  // namespace quillex::bridge
