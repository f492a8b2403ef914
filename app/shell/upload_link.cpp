/*
 * Serves uploads along three paths that share the app's upload clients: command-line requests,
 * window commands and the automatic upload of a finished recording. Command-line handlers build a
 * short-lived host over App for each request, while window commands answer with a Reply and turn
 * errors into refusals. Destinations are read from a settings snapshot, or inside with_stable_copy
 * when saved credentials are read along with them. A recording goes through a pending entry keyed
 * by card number: the handoff services are installed first, then the entry is inserted, then the
 * upload starts, and a pool job finds the entry again by its card.
 */
#include "app/shell/upload_link.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include "app/config/assets.hpp"
#include "app/quick_access/overlay.hpp"
#include "app/runtime/periodic_thread.hpp"
#include "app/settings/settings_apply.hpp"
#include "app/shell/app.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/capture_handoff.hpp"
#include "app/shell/clipboard_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/quick_access_link.hpp"
#include "app/upload_profiles/credential_secret_store.hpp"
#include "app/upload_profiles/destination_check.hpp"
#include "app/upload_profiles/destination_file.hpp"
#include "app/upload_profiles/secret_resolution.hpp"
#include "app/uploads/upload_cli.hpp"
#include "app/uploads/upload_engine.hpp"
#include "app/uploads/upload_requests.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/text/text.hpp"

namespace quillex::shell {
namespace {

namespace up = upload_profiles;
using cli_ipc::CliError;
using cli_ipc::CliErrorCode;
using cli_ipc::CliOutcome;
using cli_ipc::CliRequest;
using cli_server::RequestContext;

// Lets the upload tools reach settings, clients and history without knowing App. It holds nothing
// but a borrowed reference, so one is built on the stack for each request and App has to outlive
// it.
class AppUploadCliHost final : public uploads::UploadCliHost {
  public:
    explicit AppUploadCliHost(App& app) : app_(app) {}
    uploads::UploadCliSettings settings() override {
        // One snapshot supplies all four values, so a save that lands in between cannot mix old
        // and new settings. The braces fill the result by position, so their order has to follow
        // the fields of UploadCliSettings.
        const settings::Settings current = app_settings_snapshot(app_.state());
        return {current.upload, current.format, current.jpeg_quality, current.auto_copy_link};
    }
    // Runs the caller's read inside with_stable_copy, so a save cannot change the destinations
    // while their credentials are looked up. Treat the list handed to the read as valid for that
    // call and return what is needed by value.
    up::Result<up::ResolvedDestination> with_stable_destinations(const StableRead& read) override {
        return app_.state().settings.with_stable_copy(
            [&](const settings::Settings& current) { return read(current.upload.destinations); });
    }
    uploads::UploadClients& clients() override { return app_upload_clients(app_); }
    bool copy_link(std::string_view link, bool copy) override {
        return copy_upload_link(app_.state().history, link, copy, nullptr);
    }
    // Stores a destination and its secrets as one settings change, so both pass through the same
    // pipeline and are accepted or refused together.
    std::expected<void, CliError> add_destination(up::UploadDestination destination,
                                                  up::Secrets secrets) override {
        settings::SettingsChange change;
        // The secrets are filed under the destination's id and moved, since nothing below needs
        // them. The destination itself is not moved, because the edit below still reads it.
        change.upload_secrets = up::UploadSecrets{{destination.id, std::move(secrets)}};
        // Edits whatever settings it is handed instead of a snapshot taken here. With no default
        // set, adding "a" makes "a" the default; adding "b" afterwards leaves "a" in place. The
        // destination is captured by reference, so the edit has to run before add_destination
        // returns.
        change.edit_stored = [&destination](settings::Settings& next) {
            if (!next.upload.default_destination) next.upload.default_destination = destination.id;
            next.upload.destinations.push_back(destination);
        };
        settings::SettingsContext context = app_.settings_context();
        // The pipeline tells a refused check (the user's input) from a
        // failure to apply or store the change.
        auto stored = settings::apply_settings_patch(
            context,
            [&](const settings::Settings&)
                -> std::expected<settings::SettingsChange, settings::ApplyFailure> {
                // Moves the prepared change out, so the callback can yield it once; a second call
                // would return a moved-from change. The settings passed in are ignored because
                // edit_stored does the work.
                return std::move(change);
            });
        // Braced initialisers run left to right: the message is moved out first, which leaves the
        // separate invalid flag readable for choosing the code.
        if (!stored)
            return std::unexpected(CliError{
                std::move(stored.error().message),
                stored.error().invalid ? CliErrorCode::invalid_arguments : CliErrorCode::failure});
        return {};
    }

  private:
    App& app_;
};

// Request handlers already run on the blocking pool, so they work in place.
template <class Payload, class F>
cli_server::CommandTable::Handler blocking_handler(App& app, F body) {
    // The handler is kept in the table after registration returns, so body is copied into it while
    // App is held by reference and must outlive the table. The copy is const inside the lambda, so
    // body needs a const call operator, as captureless lambdas have.
    return [&app, body](const CliRequest& request, const RequestContext& context) -> CliOutcome {
        const Payload* payload = request.as<Payload>();
        // A request that does not yield a Payload ends here as a plain failure, so the bodies can
        // take the payload by reference without a null check.
        if (payload == nullptr)
            return std::unexpected(
                CliError{"The upload request has no payload.", CliErrorCode::failure});
        AppUploadCliHost host(app);
        return body(host, *payload, context);
    };
}

}  // namespace

// Binds the five upload commands to their functions in app/uploads. The handlers keep a reference
// to App, so the table must not be used after App is gone.
void register_upload_requests(cli_server::CommandTable& table, App& app) {
    using cli_ipc::Command;
    // Listing destinations takes no payload, so it skips blocking_handler, which would refuse a
    // request without one.
    table.set(Command::upload_destinations, [&app](const CliRequest&, const RequestContext&) {
        AppUploadCliHost host(app);
        return uploads::cli_upload_destinations(host);
    });
    table.set(Command::upload_file,
              blocking_handler<cli_ipc::UploadFile>(
                  app, [](uploads::UploadCliHost& host, const cli_ipc::UploadFile& r,
                          const RequestContext& c) {
                      // Of the upload commands, this is the one that uses the request's context:
                      // the folder and owner travel with the file request. The others leave the
                      // parameter unnamed.
                      return uploads::cli_upload_file(host, r, {c.request_folder, c.owner});
                  }));
    table.set(Command::upload_test,
              blocking_handler<cli_ipc::UploadTest>(
                  app, [](uploads::UploadCliHost& host, const cli_ipc::UploadTest& r,
                          const RequestContext&) { return uploads::cli_upload_test(host, r); }));
    table.set(Command::upload_import,
              blocking_handler<cli_ipc::UploadImport>(
                  app, [](uploads::UploadCliHost& host, const cli_ipc::UploadImport& r,
                          const RequestContext&) { return uploads::cli_upload_import(host, r); }));
    table.set(Command::upload_export,
              blocking_handler<cli_ipc::UploadExport>(
                  app, [](uploads::UploadCliHost& host, const cli_ipc::UploadExport& r,
                          const RequestContext&) { return uploads::cli_upload_export(host, r); }));
}

// Tests a destination as it stands in the form, saved or not: parses the typed secrets, resolves
// the profile on the blocking pool, then uploads a generated PNG and answers with its link. A
// failure at any step returns a refusal at once.
Reply<std::string> cmd_test_upload_destination(App& app, const Call& call,
                                               const TestUploadDestinationArgs& args) {
    // Parsed before any work is queued, so malformed secrets are refused under their own argument
    // key without reading the credential store.
    auto typed = up::secrets_from_value(args.secrets);
    if (!typed) return refusal(invalid_args(call, "secrets", typed.error()));
    using Prepared = up::Result<up::ResolvedDestination>;
    // The result is assigned inside the try block but read after it, so it starts out as a failure
    // and holds a defined answer on each path.
    Prepared resolved = up::upload_failure("request");
    try {
        // The job captures locals by reference. That holds because get() waits for the job to end
        // before args, typed or call can go out of scope.
        resolved =
            app.blocking()
                .submit([&]() -> Prepared {
                    // Validation needs no settings, so it comes before with_stable_copy; a
                    // malformed profile is refused without holding up a save.
                    if (auto valid = up::validate_upload_destination(args.profile); !valid)
                        return std::unexpected(valid.error());
                    // No save may change the saved destination or
                    // delete its credentials while they are read.
                    return app.state().settings.with_stable_copy(
                        [&](const settings::Settings& current) {
                            up::CredentialSecretStore store;
                            // Moves the typed secrets into the call, so this callback may run
                            // once. The saved destinations and the store go in beside them, all
                            // read under the same stable copy.
                            return up::prepare_test_upload(args.profile, std::move(*typed),
                                                           current.upload.destinations, store);
                        });
                })
                .get();
    } catch (const std::exception&) {
        // An exception thrown by the job is rethrown by get() and lands here, so the page receives
        // an ordinary upload error instead of an escaping exception.
        resolved = up::upload_failure("request");
    }
    if (!resolved) return refusal(std::move(resolved.error()));
    auto image = uploads::test_upload_png();
    if (!image) return refusal(std::move(image.error()));
    // Runs after with_stable_copy has returned, so a slow server does not keep settings saves
    // waiting for the length of the transfer.
    auto link = uploads::upload_image_bytes(app_upload_clients(app), *resolved, *image, 0);
    if (!link) return refusal(std::move(link.error()));
    return std::move(*link);
}

Reply<std::vector<uploads::RecordingDestination>> cmd_recording_upload_destinations(App& app,
                                                                                    const Call&) {
    return uploads::recording_destinations_report(app_settings_snapshot(app.state()).upload);
}

}  // namespace quillex::shell

namespace quillex::shell {
namespace {

// Runs `work` on the blocking pool; a job that ends abnormally gives `failure`.
template <class T, class F>
upload_profiles::Result<T> blocking_job(App& app, F work, std::string_view failure) {
    // Waits for the job, which is why callers may pass lambdas that capture their locals by
    // reference. An error returned by the work passes through unchanged; the failure key is used
    // just for exceptions.
    try {
        return app.blocking().submit(std::move(work)).get();
    } catch (...) {
        return upload_profiles::upload_failure(failure);
    }
}

}  // namespace

// Answers true when the file was written, false when no file was chosen, and a refusal on error.
Reply<bool> cmd_export_upload_destination(App& app, const Call&,
                                          const ExportUploadDestinationArgs& args) {
    // The text is built before the dialog opens, so a profile that cannot be written is refused
    // before the user has picked a place for it.
    auto text = upload_profiles::write_destination_file(args.profile);
    if (!text) return refusal(std::move(text.error()));
    platform::FileChoice choice;
    choice.mode = platform::FileChoice::Mode::save;
    choice.proposed_name = "quillex-destination.json";
    choice.filter_name = "Quillex JSON";
    choice.extensions = {"json"};
    auto chosen = await_file_choice(app, choice, upload_profiles::upload_error("fileWrite"));
    if (!chosen) return refusal(std::move(chosen.error()));
    // The outer level holds an error and the inner one an empty choice. An empty choice is an
    // ordinary answer, and once both are checked the double dereference below is valid.
    if (!*chosen) return false;
    auto written = blocking_job<void>(
        app, [&] { return upload_profiles::export_destination_path(**chosen, *text); },
        "fileWrite");
    if (!written) return refusal(std::move(written.error()));
    return true;
}

// Reads a chosen file and answers with a form for the page to fill in; no settings are saved here.
// Without a chosen file the answer is empty.
Reply<std::optional<upload_profiles::ImportedDestinationForm>> cmd_import_upload_destination(
    App& app, const Call&) {
    platform::FileChoice choice;
    choice.mode = platform::FileChoice::Mode::open;
    choice.filter_name = "Quillex / ShareX";
    choice.extensions = {"json", "sxcu"};
    auto chosen = await_file_choice(app, choice, upload_profiles::upload_error("fileRead"));
    if (!chosen) return refusal(std::move(chosen.error()));
    if (!*chosen) return std::nullopt;
    auto imported = blocking_job<upload_profiles::ImportedDestination>(
        app, [&] { return upload_profiles::import_destination_path(**chosen); }, "fileRead");
    if (!imported) return refusal(std::move(imported.error()));
    return upload_profiles::imported_destination_form(std::move(*imported));
}

// Asks whether recordings may be sent to a saved destination and answers with its id and
// fingerprint. Declining gives an empty answer, not an error.
Reply<std::optional<uploads::RecordingUploadConsent>> cmd_confirm_recording_upload(
    App& app, const Call& call, const ConfirmRecordingUploadArgs& args) {
    const settings::Settings snapshot = app_settings_snapshot(app.state());
    // Points into snapshot, so the snapshot has to stay a local that outlives each use of found.
    const upload_profiles::UploadDestination* found = nullptr;
    // Keeps the first match: if two entries had the id "a", found would stay on the earlier one.
    // consented_destination also settles on the first match, so both judge the same entry.
    for (const auto& d : snapshot.upload.destinations)
        if (d.id == args.destination) found = found ? found : &d;
    if (found == nullptr) return refusal(upload_profiles::upload_error("destinationMissing"));
    const std::string target = upload_profiles::destination_target(*found);
    // Taken from the same entry as the target shown, and before the question opens. If the
    // destination is edited while the question waits, the fingerprint no longer matches and
    // consented_destination later answers "destinationChanged".
    const std::string consent = uploads::destination_fingerprint(*found);
    const std::string question = i18n::replace_placeholder(app.native_text(78), "{target}", target);
    const std::string confirm_label = app.native_text(66);
    const std::string cancel_label = app.native_text(75);
    auto answer =
        await_question(app, "quillex", question, confirm_label, cancel_label, call.window_label);
    if (!answer) return refusal(std::move(answer.error()));
    if (!*answer) return std::nullopt;
    return uploads::RecordingUploadConsent{args.destination, consent};
}

}  // namespace quillex::shell

namespace quillex::shell {
namespace {

// A recording's upload failure, said on standard error.
class StandardErrorChannel final : public UploadProgressChannel {
  public:
    // The message goes through %s, so a percent sign inside it prints as it is.
    void send_failure(std::string message) override {
        std::fprintf(stderr, "Recording upload failed: %s\n", message.c_str());
    }
};

// Reads the card's upload cell every 250 ms and shows the percent when it
// changes, until the upload ends.
class PercentTicker {
  public:
    // The cell is shared, so it stays valid for the tick thread, while App is borrowed. The shown
    // value starts at 0 because send_recording has already posted 0 for the card.
    PercentTicker(App& app, std::uint64_t card, std::shared_ptr<uploads::UploadProgress> cell)
        : thread_("quillex-upl-tick", std::chrono::milliseconds(250),
                  [&app, card, cell = std::move(cell), shown = std::uint8_t{0}]() mutable {
                      const std::uint8_t percent = uploads::upload_percent(cell->sent, cell->total);
                      // Successive readings of 0, 25, 25 and 40 post 25 and 40 only. Once the cell
                      // is cancelled nothing more is posted, so a late percent does not follow a
                      // cancel.
                      if (percent != shown && !cell->cancelled) {
                          shown = percent;
                          post_quick_access_card_update(app, card, kCardUploading, percent);
                      }
                  }) {}

  private:
    runtime::PeriodicThread thread_;
};

// Runs as a job on the blocking pool. After the card is found, the work ends in one of three
// outcomes, uploaded, cancelled or failed, each handed to finish_card_upload.
void send_recording(App& app, std::uint64_t card, std::filesystem::path file,
                    upload_profiles::UploadDestination destination,
                    std::shared_ptr<UploadProgressChannel> progress) {
    // A card that is no longer pending ends the job quietly: nothing is sent and no status is
    // posted.
    auto held = pending_recording_uploads(app).find(card);
    if (!held) return;
    const std::shared_ptr<uploads::UploadProgress> cell = held->cell;
    post_quick_access_card_update(app, card, kCardUploading, 0);
    // Destinations and the copy preference come from one snapshot taken at the start, so switching
    // auto_copy_link during a long upload does not affect this one.
    const settings::Settings current = app_settings_snapshot(app.state());
    // Called on the spot so that each early return becomes the error in sent. Its scope also
    // bounds the ticker, which is destroyed before a final state is posted below; otherwise a late
    // percent could overwrite that state.
    auto sent = [&]() -> std::expected<std::string, std::string> {
        PercentTicker ticker(app, card, cell);
        upload_profiles::CredentialSecretStore store;
        // The id is looked up in the current list, while the target text comes from the
        // destination handed in at the start, so the two can be compared if the settings changed
        // in between.
        auto resolved = upload_profiles::resolve_confirmed_destination(
            current.upload.destinations, destination.id,
            upload_profiles::destination_target(destination), store);
        if (!resolved) return std::unexpected(resolved.error());
        std::string extension = file.extension().string();
        // extension() keeps the dot: ".mp4" has size 4 and passes, while "clip" gives an empty
        // string and "clip." gives "." with size 1, and both are refused.
        if (extension.size() <= 1 || !text::is_valid_utf8(extension))
            return std::unexpected(std::string("File extension is missing"));
        // Drops the dot and lowers the case, so ".MP4" is sent as "mp4".
        extension = text::lower_ascii(extension.substr(1));
        // Opened after the other checks, so their early returns have no descriptor to close. From
        // here this function owns it.
        auto fd = open_upload_file(file);
        if (!fd) return std::unexpected(fd.error());
        auto link = uploads::upload_file_with_progress(
            app_upload_clients(app), *resolved, std::nullopt, extension,
            std::string(config::content_type_for(file.string())), *fd, cell);
        ::close(*fd);
        return link;
    }();
    if (sent) {
        // The link is copied when the setting asks for it and the entry does not forbid it:
        // auto_copy_link true with no_copy true gives false. The call is made either way, because
        // it also takes the history.
        const bool copied = copy_upload_link(app.state().history, *sent,
                                             current.auto_copy_link && !held->no_copy, nullptr);
        finish_card_upload(app, card, {AutoUploadOutcome::State::uploaded, *sent}, copied ? 1 : 0);
        return;
    }
    // Looked at after success, so an upload that finished despite a late cancel still counts as
    // uploaded. It comes before the failure path, so a cancel is not reported as a failure on the
    // progress channel.
    if (cell->cancelled) {
        finish_card_upload(app, card, {AutoUploadOutcome::State::cancelled, sent.error()},
                           std::uint8_t(kCardUploadCancelled));
        return;
    }
    if (progress) progress->send_failure(sent.error());
    finish_card_upload(app, card, {AutoUploadOutcome::State::failed, sent.error()},
                       std::uint8_t(kCardUploadFailed));
}

// Supplies the handoff with the three functions it needs: the consent check, the start of an
// upload and the posting of a card's status.
void install_recording_handoff(App& app) {
    install_recording_handoff_services(app, [&app] {
        RecordingHandoffServices services;
        services.find_destination = consented_destination;
        services.start_upload = [](App& app, std::uint64_t card, std::filesystem::path file,
                                   upload_profiles::UploadDestination destination,
                                   std::shared_ptr<UploadProgressChannel> progress) {
            // Nobody waits for this job, so it owns its file, destination and channel instead of
            // referring to the caller's. It is mutable because the captures are moved on into
            // send_recording.
            app.blocking().submit([&app, card, file = std::move(file),
                                   destination = std::move(destination),
                                   progress = std::move(progress)]() mutable {
                send_recording(app, card, std::move(file), std::move(destination),
                               std::move(progress));
            });
        };
        services.post_status = [&app](std::uint64_t card, std::uint64_t state,
                                      std::uint8_t detail) {
            // Without a ready GUI there is no card to update, so the status is dropped; the upload
            // and its outcome do not depend on it.
            if (platform::gui_ready())
                quick_access::quick_access_post_upload_status(
                    app_quick_access(app), card, static_cast<quick_access::UploadStatus>(state),
                    detail);
        };
        return services;
    });
}

}  // namespace

uploads::UploadClients& app_upload_clients(App& app) { return app.services().upload_clients.get(); }

std::expected<int, std::string> open_upload_file(const std::filesystem::path& file) {
    // Never waits on a FIFO or a device put in the file's place.
    auto opened = platform::open_regular_file(file, O_NOFOLLOW);
    // O_NOFOLLOW makes a symbolic link in the last path component fail to open. An empty file is
    // refused with the same text, so callers see one error for both.
    if (!opened || opened->size == 0) return std::unexpected(std::string("File is unavailable"));
    // Gives up ownership of the descriptor; without the release it would be closed on return and
    // the caller would get a dead number.
    return opened->fd.release();
}

std::expected<upload_profiles::UploadDestination, std::string> consented_destination(
    const std::vector<upload_profiles::UploadDestination>& destinations, std::string_view id,
    std::string_view consent) {
    for (const auto& d : destinations) {
        if (d.id != id) continue;
        // The first entry with the id decides. A different fingerprint ends the search as
        // "destinationChanged" and does not go on to a later entry with the same id.
        if (uploads::destination_fingerprint(d) != consent)
            return std::unexpected(upload_profiles::upload_error("destinationChanged"));
        return d;
    }
    return std::unexpected(upload_profiles::upload_error("destinationMissing"));
}

void start_recording_auto_upload(App& app, const std::filesystem::path& file,
                                 const encoding::AutoUpload& choice, bool to_clipboard) {
    // Comes before the entry is inserted and the card started, since starting the upload relies on
    // these services.
    install_recording_handoff(app);
    // Recording uploads count their cards from the top, away from the
    // overlay's own small numbers.
    static std::atomic<std::uint64_t> next_card{std::uint64_t(1) << 62};
    // The first card is 4611686018427387904, the next one higher. The atomic increment gives
    // concurrent recordings different numbers.
    const std::uint64_t card = next_card++;
    PendingRecordingUpload entry;
    entry.file = file;
    // recording_stop_upload finds the upload by comparing this path, so it has to equal the path
    // the stop passes in.
    entry.recording = file;
    entry.name = file.filename().string();
    entry.kind = "recording";
    entry.destination_id = choice.destination;
    // Carries the consent text the user agreed to, not a description for display.
    entry.destination_summary = choice.consent;
    entry.no_copy = to_clipboard;
    entry.progress = std::make_shared<StandardErrorChannel>();
    // The entry must be in place before the card starts, because send_recording looks it up by
    // number and gives up without it.
    pending_recording_uploads(app).insert(card, std::move(entry));
    start_card_auto_upload(app, card);
}

std::optional<json::Value> recording_stop_upload(App& app, const std::filesystem::path& file,
                                                 bool deferred,
                                                 std::chrono::steady_clock::time_point began,
                                                 std::optional<std::uint64_t> timeout_ms) {
    // Only the lookup runs inside with. The shared pointer keeps the outcome channel alive, so the
    // wait below does not hold the entries and the upload can still reach its own.
    auto channel = pending_recording_uploads(app).with(
        [&](auto& entries) -> std::shared_ptr<AutoUploadChannel> {
            // The newest upload of the file is the one this stop started.
            for (auto it = entries.rbegin(); it != entries.rend(); ++it)
                if (it->second.recording == file) return it->second.outcome;
            return nullptr;
        });
    json::Object upload;
    if (!channel) {
        // Deferred matters only when no upload was found: true answers "afterSave", false answers
        // nothing. A found upload is reported whatever the flag says.
        if (!deferred) return std::nullopt;
        upload["status"] = json::Value("afterSave");
        return json::Value(std::move(upload));
    }
    // The budget and the deadline use the same instant, so time passing between two clock reads
    // cannot stretch the wait.
    const auto now = std::chrono::steady_clock::now();
    const AutoUploadOutcome outcome =
        channel->wait_final(now + uploads::auto_upload_wait_budget(began, timeout_ms, now));
    switch (outcome.state) {
        case AutoUploadOutcome::State::running:
            // The wait ran out before a final outcome. The upload is not stopped by this; the
            // answer just says it is still going.
            upload["status"] = json::Value("uploading");
            break;
        case AutoUploadOutcome::State::uploaded:
            upload["status"] = json::Value("uploaded");
            upload["link"] = json::Value(outcome.text);
            break;
        case AutoUploadOutcome::State::failed:
            upload["status"] = json::Value("failed");
            upload["error"] = json::Value(outcome.text);
            break;
        case AutoUploadOutcome::State::cancelled:
            upload["status"] = json::Value("cancelled");
            // Uses the fixed cancel error and not outcome.text, which holds whatever error the
            // interrupted transfer ended with.
            upload["error"] = json::Value(upload_profiles::upload_error("cancelled"));
            break;
    }
    return json::Value(std::move(upload));
}

}  // namespace quillex::shell
