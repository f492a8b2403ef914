// The request server's `document_job`: the bridge's job folder imported into
// a new document, answered with {"documentId", "state": "accepted"}, and the
// job's output action started only after the answer, without waiting for it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/cli_server/executor.hpp"
#include "app/document_capture/job_import.hpp"
#include "shared/pdf/pdf_worker_client.hpp"

namespace quillex::document_capture {

// The browser whose contact in `<data>/bridge/last-seen.json` is the latest
// (its "at" text greatest, the greater key on a tie), when that key is a
// plain name of 1 to 32 letters a-z; nothing otherwise.
std::optional<std::string> latest_companion_browser(const std::filesystem::path& data_folder);

cli_ipc::CliError document_job_error(const document::DocumentError& error);

struct DocumentJobServices {
    std::function<std::optional<std::filesystem::path>()> documents_root;
    // The document setting's resolution for PDF sources, read for each job
    // so that a changed setting applies to the next one; absent: 150.
    std::function<std::uint32_t()> render_dpi;
    pdf::WorkerProgram pdf_worker;
    // The document's text stays in the app: its PDF source withholds it.
    std::function<void(const std::string& document_id)> mark_text_restricted;
    // Queues the output action and returns at once; called on the serving
    // thread once the answer is final. The work belongs on a pool of the
    // app's, whose shutdown waits for it.
    std::function<void(ImportedJob job)> start_output;
};

// The handler body: imports `<request folder>/job`; `answered` receives the
// imported job to hand to `start_output` after the answer was written.
cli_server::CliOutcome run_document_job(const DocumentJobServices& services,
                                        const cli_server::RequestContext& context,
                                        std::optional<ImportedJob>& answered);

// A command-table handler over the services: the output is handed to
// `start_output` once the answer has been built.
cli_server::CommandTable::Handler document_job_handler(DocumentJobServices services);

}  // namespace quillex::document_capture
