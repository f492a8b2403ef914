/*
 * Checks how a job is handed to the app and how its reply is read, without running a real app. The
 * fixture builds a request folder in a temporary place and replaces the environment, the start and
 * the poll with functions the tests control; a fake app answers by writing response.json there.
 * The hand-offs pass no data folder, so they all take the route that starts the app. Since each
 * hand-off removes the request folder, tests that run several create it again in between. Other
 * tests cover the processing marker, by setting its time, and the inotify watch, by reading /proc.
 */
#include "bridge/hand_off.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
    // Parses the envelope the way a real reply is parsed; value() throws if the text of a case is
    // itself malformed, so a typing slip does not pass for an expected error.
    auto answer = [](std::string_view text) { return cli_ipc::parse_cli_response(text).value(); };
    EXPECT_EQ(
        read_app_answer(answer(R"({"status":"success","data":{"state":"accepted","documentId":")" +
                               document_id + "\"}}"))
            .value(),
        document_id);
    // An error without a code falls back to AppFailed. The ids fail for different reasons: 31
    // characters are one too few, and the other has the right length but uppercase letters. The id
    // "x" is never judged, because the missing or unknown state is found first.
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
    // The extra key `more` is refused because the record is closed. Only the code is compared, so
    // the wording may change.
    EXPECT_EQ(
        read_app_answer(
            answer(R"({"status":"success","data":{"documentId":"x","state":"accepted","more":1}})"))
            .error()
            .code,
        ErrorCode::AppFailed);
}

// Holds a request folder laid out as a committed job leaves it, and the options that stand between
// hand_off_job and the system. By default each environment variable reads as unset and the started
// app has whatever exit_status says.
class HandOffTest : public ::testing::Test {
  protected:
    HandOffTest() {
        fs::create_directories(request / "job");
        write_text(request / "request.json", R"({"command":"document_job","job":"job"})");
        options.environment = [](std::string_view) { return std::optional<std::string>(); };
        options.poll_app = [this](int) -> platform::IoResult<std::optional<std::uint32_t>> {
            // Empty means the app is still running; a number means it ended with that status.
            // Tests change the member between hand-offs, and the captured `this` makes the change
            // visible here.
            return exit_status;
        };
    }
    // The lock is left empty, since these tests take no job lock.
    CommittedJob job() { return CommittedJob{std::string(testing::job_id), request, {}}; }
    void answer_with(std::string text) {
        // The text is captured by value because the function is called later, from within
        // hand_off_job, when the argument is gone.
        options.start_app = [this,
                             text](const platform::SpawnOptions& spawn) -> platform::IoResult<int> {
            started = spawn;
            // An empty text stands for an app that starts but never answers.
            if (!text.empty()) write_text(request / "response.json", text);
            // A made-up process id. It only travels back to the poll function, which ignores it.
            return 4242;
        };
    }

    // Must stay above `request` and `app`, whose initialisers use its path; members are
    // initialised in order of declaration.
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
    // Without a data folder there is no socket to try, so the job goes straight to start_app.
    EXPECT_EQ(hand_off_job(job(), std::nullopt, app, 60s, options).value(), document_id);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->program, app);
    EXPECT_EQ(started->arguments, (std::vector<std::string>{"--background", "--cli-request",
                                                            request.filename().string()}));
    EXPECT_FALSE(fs::exists(request));
}

TEST_F(HandOffTest, AnAnswerWhoseDataRepeatsAKeyIsNotValid) {
    // The column is that of the repeated key's closing quote. In the first case 28 characters lead
    // into the data, the first id with its key and colon takes 47 more, then a comma and the 12
    // characters of the second key: 28 + 47 + 1 + 12 = 88.
    const struct {
        std::string response;
        BridgeError error;
    } cases[] = {
        {R"({"status":"success","data":{"documentId":")" + document_id + R"(","documentId":")" +
             document_id + R"(","state":"accepted"}})",
         {ErrorCode::AppFailed,
          "The app's answer is not valid: duplicate field `documentId` at line 1 column 88"}},
        {R"({"status":"success","data":{"documentId":")" + document_id +
             R"(","state":"accepted","state":"accepted"}})",
         {ErrorCode::AppFailed,
          "The app's answer is not valid: duplicate field `state` at line 1 column 102"}},
        // A repeat outside the data leaves no answer to read.
        {R"({"status":"success","status":"success","data":{"documentId":")" + document_id +
             R"(","state":"accepted"}})",
         {ErrorCode::AppFailed,
          "Could not read the app's answer: duplicate field `status` at line 1 column 28"}},
    };
    for (const auto& c : cases) {
        // The hand-off before this one removed the folder, and the fake app needs it to write its
        // answer.
        fs::create_directories(request);
        answer_with(c.response);
        EXPECT_EQ(hand_off_job(job(), std::nullopt, app, 60s, options).error(), c.error)
            << c.response;
        EXPECT_FALSE(fs::exists(request));
    }
}

TEST_F(HandOffTest, FailuresStillRemoveTheFolder) {
    EXPECT_EQ(
        hand_off_job(job(), std::nullopt, std::unexpected(std::string("missing app")), 60s, options)
            .error(),
        (BridgeError{ErrorCode::AppMissing, "missing app"}));
    EXPECT_FALSE(fs::exists(request));

    fs::create_directories(request);
    answer_with("");
    // A non-zero status with neither an answer nor a marker ends the wait at once, well before the
    // 60 s are over.
    exit_status = 1;
    EXPECT_EQ(hand_off_job(job(), std::nullopt, app, 60s, options).error(),
              (BridgeError{ErrorCode::AppMissing, "quillex could not start (exit code: 1)."}));
    EXPECT_FALSE(fs::exists(request));

    fs::create_directories(request);
    exit_status = 0;  // an app that handed the request on: waited for
    // The short wait is meant to run out: status 0 does not count as a failed start, and no answer
    // ever comes.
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
    // The answer is held back until the twentieth poll, so the 1 ms deadline has passed by then.
    // Only the marker, freshly written at the start and live for 30 s, keeps the wait going.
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

// Sets the marker's last write to `age` before now: still live for
// 30 s minus `age`.
void stamp_marker(const fs::path& request, std::chrono::seconds age) {
    write_text(request / "processing", "");
    const auto when = std::chrono::system_clock::now() - age;
    const auto since = when.time_since_epoch();
    // A timespec wants whole seconds and the remainder apart: 5.25 s becomes 5 and 250000000.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const struct timespec stamp {
        seconds.count(), static_cast<long>((since - seconds) / std::chrono::nanoseconds(1))
    };
    // The pair is access time and modification time; is_processing_live looks at the second only.
    const struct timespec times[2] = {stamp, stamp};
    ASSERT_EQ(::utimensat(AT_FDCWD, (request / "processing").c_str(), times, 0), 0);
}

TEST_F(HandOffTest, AStartedAppThatFailedIsReportedOnceItsMarkerIsNoLongerLive) {
    // The app took the request, stamped its marker and ended with status 1;
    // the marker goes stale 2 s later, long before the deadline.
    answer_with("");
    int polls = 0;
    options.poll_app = [&](int) -> platform::IoResult<std::optional<std::uint32_t>> {
        // Stamped during the first poll, that is, after the start and in the same call that
        // reports the exit. At 28 s old, the marker has 2 s left to live.
        if (++polls == 1) stamp_marker(request, 28s);
        return std::optional<std::uint32_t>(1);
    };
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(hand_off_job(job(), std::nullopt, app, 60s, options).error(),
              (BridgeError{ErrorCode::AppMissing, "quillex could not start (exit code: 1)."}));
    // The bound lies between the 2 s the marker lasts and the 60 s deadline, so a slow machine
    // still passes but a wait for the deadline does not.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 30s) << "waited for the deadline";
    EXPECT_EQ(polls, 1) << "an ended process is collected once";
    EXPECT_FALSE(fs::exists(request));

    // While the marker is live the wait goes on, and an answer still counts.
    fs::create_directories(request);
    polls = 0;
    options.poll_app = [&](int) -> platform::IoResult<std::optional<std::uint32_t>> {
        // The answer appears together with exit status 1 and a new marker. The hand-off must still
        // return the id, not report the failed process.
        if (++polls == 1) {
            stamp_marker(request, 0s);
            write_text(request / "response.json", R"({"status":"success","data":{"documentId":")" +
                                                      document_id + R"(","state":"accepted"}})");
        }
        return std::optional<std::uint32_t>(1);
    };
    EXPECT_EQ(hand_off_job(job(), std::nullopt, app, 60s, options).value(), document_id);
}

// The inotify watches of this process on the folder `folder`, as the
// kernel lists them: their event masks.
std::vector<std::uint32_t> watches_on(const fs::path& folder) {
    struct stat st {};
    // No folder, no watches: the caller's size check then fails instead of reading a wrong inode.
    if (::stat(folder.c_str(), &st) != 0) return {};
    std::vector<std::uint32_t> masks;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_error;
        // Linux shows an inotify descriptor as a link with this text, which picks them out from
        // the process's other open files.
        if (fs::read_symlink(fd.path(), link_error) != "anon_inode:inotify") continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            // fdinfo has one such line per watch, with fields such as "ino:" and "mask:". The
            // numbers are hexadecimal without a prefix, hence base 16 below: "ino:1f" is inode 31.
            if (!line.starts_with("inotify ")) continue;
            std::istringstream fields(line.substr(8));
            unsigned long inode = 0;
            std::uint32_t mask = 0;
            for (std::string field; fields >> field;) {
                if (field.starts_with("ino:")) inode = std::stoul(field.substr(4), nullptr, 16);
                if (field.starts_with("mask:")) mask = std::stoul(field.substr(5), nullptr, 16);
            }
            // An inotify descriptor may watch several folders, so only the lines with the inode of
            // the requested one count.
            if (inode == st.st_ino) masks.push_back(mask);
        }
    }
    return masks;
}

TEST_F(HandOffTest, TheWaitAfterAStartWatchesTheRequestFolder) {
    answer_with("");
    std::vector<std::uint32_t> seen;
    options.poll_app = [&](int) -> platform::IoResult<std::optional<std::uint32_t>> {
        // Looked at from inside the poll, because the watch exists only while the wait runs. The
        // answer written next then ends that wait.
        seen = watches_on(request);
        write_text(request / "response.json", R"({"status":"success","data":{"documentId":")" +
                                                  document_id + R"(","state":"accepted"}})");
        return std::nullopt;
    };
    EXPECT_EQ(hand_off_job(job(), std::nullopt, app, 60s, options).value(), document_id);
    ASSERT_EQ(seen.size(), 1u) << "the request folder is watched while the answer is awaited";
    // The answer comes as a new name (by a rename or a write); the marker's
    // stamps change its times.
    for (std::uint32_t event : {IN_CREATE, IN_MOVED_TO, IN_CLOSE_WRITE, IN_ATTRIB})
        EXPECT_NE(seen[0] & event, 0u) << std::hex << event;
}

}  // namespace
}  // namespace quillex::bridge
