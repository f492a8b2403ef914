#include "app/document_capture/document_job.hpp"

#include <thread>

#include "app/document_capture/document_chooser.hpp"
#include "app/document_capture/pdf_source.hpp"
#include "app/settings/history_time.hpp"

namespace quillex::document_capture {

using cli_ipc::CliError;
using cli_ipc::CliErrorCode;
using Kind = document::DocumentError::Kind;

std::optional<std::string> latest_companion_browser(const std::filesystem::path& data_folder) {
    const auto contacts = read_last_seen(data_folder);
    if (!contacts) return std::nullopt;
    std::optional<std::string> latest;
    std::optional<settings::TimePoint> latest_at;
    for (const auto& [key, member] : *contacts) {
        const json::Value* at = member.is_object() ? member.find("at") : nullptr;
        if (!at || !at->is_string()) continue;
        const auto when = settings::parse_rfc3339(at->as_string());
        if (!when || (latest_at && *when <= *latest_at)) continue;
        latest = key;
        latest_at = when;
    }
    return latest;
}

CliError document_job_error(const document::DocumentError& error) {
    switch (error.kind) {
        case Kind::TooLarge:
            return {error.message, CliErrorCode::too_large};
        case Kind::Unsupported:
            return {error.message, CliErrorCode::unsupported};
        case Kind::BadVersion:
        case Kind::Malformed:
        case Kind::Invalid:
        case Kind::Checksum:
            return {error.message, CliErrorCode::invalid_arguments};
        default:
            return {error.message, CliErrorCode::failure};
    }
}

cli_server::CliOutcome run_document_job(const DocumentJobServices& services,
                                        const cli_server::RequestContext& context,
                                        std::optional<ImportedJob>& answered) {
    const auto root = services.documents_root ? services.documents_root() : std::nullopt;
    if (!root) return std::unexpected(CliError{"The documents folder is not available."});
    PdfSourceRenderState state{services.render_dpi, false};
    ImportOptions options;
    options.app = latest_companion_browser(context.data_folder);
    options.render_pdf_source = pdf_source_renderer(state, services.pdf_worker);
    auto imported = import_document_job(context.request_folder / "job", *root, options);
    if (!imported) return std::unexpected(document_job_error(imported.error()));
    if (state.text_withheld && services.mark_text_restricted)
        services.mark_text_restricted(imported->document.id);
    json::Object accepted;
    accepted.emplace("documentId", json::Value(imported->document.id));
    accepted.emplace("state", json::Value("accepted"));
    answered = std::move(*imported);
    return json::Value(std::move(accepted));
}

cli_server::CommandTable::Handler document_job_handler(DocumentJobServices services) {
    return [services = std::move(services)](const cli_ipc::CliRequest&,
                                            const cli_server::RequestContext& context) {
        std::optional<ImportedJob> answered;
        cli_server::CliOutcome outcome = run_document_job(services, context, answered);
        if (answered && services.start_output) {
            try {
                std::thread([start = services.start_output, job = std::move(*answered)]() mutable {
                    start(std::move(job));
                }).detach();
            } catch (const std::system_error&) {
                // The document stays for review; only its action is lost.
            }
        }
        return outcome;
    };
}

}  // namespace quillex::document_capture
