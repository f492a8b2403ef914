// A whole conversation of the browser with the bridge from one input: the
// frames of standard input go through the session and the job writer as the
// bridge runs them. Every reply is a JSON object; a committed job's folder
// holds a manifest that reads back whole and names files that are there;
// and whatever ends the conversation, no job is left behind in the mailbox.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "bridge/session.hpp"
#include "quillex/platform/files.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/document_contract/job_manifest.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"
#include "tests/fuzz/frame_input.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/fuzz/scratch_folder.hpp"

using namespace quillex;
namespace fs = std::filesystem;

namespace {

void check_committed(const bridge::CommittedJob& job) {
    auto text = platform::read_file_no_follow(
        job.request_folder / bridge::job_folder_name / document_contract::kJobManifestFileName,
        document_contract::kMaxJobManifestBytes);
    QUILLEX_FUZZ_CHECK(text.has_value());
    auto manifest = json::from_text<document_contract::JobManifest>(*text);
    QUILLEX_FUZZ_CHECK(manifest.has_value(), *text);
    QUILLEX_FUZZ_CHECK(manifest->id == job.job, *text);
    std::error_code ec;
    const fs::path folder = job.request_folder / bridge::job_folder_name;
    for (const auto& section : manifest->sections) {
        for (const auto& tile : section.tiles)
            QUILLEX_FUZZ_CHECK(fs::is_regular_file(folder / tile.file, ec), tile.file);
        if (section.source)
            QUILLEX_FUZZ_CHECK(
                fs::file_size(folder / section.source->file, ec) == section.source->bytes,
                section.source->file);
    }
    QUILLEX_FUZZ_CHECK(fs::is_regular_file(job.request_folder / cli_ipc::request_file_name, ec));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path data_folder = fuzz::scratch_folder() / "data";
    static const bridge::BridgeConfig config{data_folder, std::unexpected(std::string("no app"))};
    const fs::path mailbox = data_folder / cli_ipc::cli_folder_name;
    {
        bridge::JobSession session(config);
        fuzz::each_input_event(data, size, [&](const bridge::InputEvent& event) {
            if (event.kind != bridge::InputEvent::Kind::message) return false;
            bridge::SessionOutcome outcome = bridge::handle_message(session, event.body);
            if (const auto* reply = std::get_if<bridge::Response>(&outcome)) {
                auto text = bridge::response_text(*reply);
                QUILLEX_FUZZ_CHECK(text.has_value());
                auto value = json::parse(*text);
                QUILLEX_FUZZ_CHECK(value && value->is_object(), *text);
                return true;
            }
            if (auto* job = std::get_if<bridge::CommittedJob>(&outcome)) {
                check_committed(*job);
                // What the hand-off does once the app has the job.
                std::error_code ec;
                fs::remove_all(job->request_folder, ec);
                QUILLEX_FUZZ_CHECK(!ec, ec.message());
            }
            return false;
        });
        session.writer.reset();
    }
    std::error_code ec;
    if (fs::exists(mailbox, ec))
        for (const auto& entry : fs::directory_iterator(mailbox, ec))
            fuzz::fail("a job was left in the mailbox", __FILE__, __LINE__,
                       entry.path().filename().string());
    return 0;
}
