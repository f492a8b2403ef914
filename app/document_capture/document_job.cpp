#include "app/document_capture/document_job.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "app/document_capture/document_chooser.hpp"
#include "app/document_capture/pdf_source.hpp"
#include "app/runtime/periodic_thread.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::document_capture {

using cli_ipc::CliError;
using cli_ipc::CliErrorCode;
using Kind = document::DocumentError::Kind;

std::optional<std::string> latest_companion_browser(const std::filesystem::path& data_folder) {
    const auto contacts = read_last_seen(data_folder);
    if (!contacts) return std::nullopt;
    // The bridge's own time texts compared as text; on equal times the key
    // that sorts last wins (the map visits keys in ascending order).
    const std::string* latest = nullptr;
    const std::string* latest_at = nullptr;
    for (const auto& [key, member] : *contacts) {
        const json::Value* at = member.is_object() ? member.find("at") : nullptr;
        if (!at || !at->is_string()) continue;
        if (latest_at && at->as_string() < *latest_at) continue;
        latest = &key;
        latest_at = &at->as_string();
    }
    // Only a plain browser name travels into the document.
    if (!latest || latest->empty() || latest->size() > 32 ||
        !std::all_of(latest->begin(), latest->end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return std::nullopt;
    return *latest;
}

namespace {

constexpr auto kHeartbeatInterval = std::chrono::seconds(5);

// Freshens the last-write time of the request's `processing` marker, never
// creating it: the bridge takes a marker older than half a minute for an app
// that gave up, and a long import must not look like one.
void touch_marker(const std::filesystem::path& marker) {
    auto opened = platform::open_no_follow(marker, O_WRONLY | O_NONBLOCK);
    if (!opened) return;
    const platform::UniqueFd fd(*opened);
    const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    (void)::futimens(fd.get(), times);
}

}  // namespace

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
    // The marker is touched at once and then every few seconds until the
    // import ends.
    const std::filesystem::path marker = context.request_folder / "processing";
    touch_marker(marker);
    std::optional<runtime::PeriodicThread> heartbeat;
    try {
        heartbeat.emplace(nullptr, kHeartbeatInterval, [marker] { touch_marker(marker); });
    } catch (const std::system_error& error) {
        return std::unexpected(CliError{error.what()});
    }
    PdfSourceRenderState state{services.render_dpi ? services.render_dpi() : 150u, false};
    ImportOptions options;
    options.app = latest_companion_browser(context.data_folder);
    options.render_pdf_source = pdf_source_renderer(state, services.pdf_worker);
    auto imported = import_document_job(context.request_folder / "job", *root, options);
    heartbeat.reset();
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
        // The app queues the output where its shutdown waits for it.
        if (answered && services.start_output) services.start_output(std::move(*answered));
        return outcome;
    };
}

}  // namespace quillex::document_capture
