// The command line's recording requests: start (its options over a profile
// or the remembered audio), sources, status, pause, resume, mark, stop,
// save and discard. What they need of the app beside the recorder comes
// through RecordingCliHost; failures carry the recording's own kind, which
// the request server's error table turns into the tool's code.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/encoding/recording_options.hpp"
#include "app/recording/recorder.hpp"
#include "app/recording/take.hpp"
#include "shared/cli_ipc/request.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/json.hpp"

namespace quillex::recording {

// The argument errors of a command-line start.
inline constexpr i18n::TextId kSilenceOrAudioText = 109;
inline constexpr i18n::TextId kSystemAudioOrMicrophoneText = 110;
inline constexpr i18n::TextId kVideoOnlyOptionsText = 116;
// The sound server refused the microphone (encoding::kMicrophoneAccessCode).
inline constexpr i18n::TextId kMicrophoneAccessText = 98;

// A start's error in the command line's words: the microphone's code as its
// text in `language`, anything else unchanged.
std::string cli_start_error_text(std::string_view language, std::string message);

class RecordingCliHost {
  public:
    virtual ~RecordingCliHost() = default;
    virtual Recorder& recorder() = 0;
    // The interface language of the settings.
    virtual std::string language() = 0;
    // The saved recording profiles.
    virtual encoding::Profiles profiles() = 0;
    // What a start without a profile begins from.
    virtual encoding::RecordingOptions default_options() = 0;
    // A start's error as the command line shows it (a camera code in
    // words); other texts unchanged.
    virtual std::string start_error_text(std::string message) = 0;
    // The displays, audio inputs and FFmpeg's abilities, as JSON text.
    virtual Result<std::string> sources() = 0;
    // The upload of a stopped recording, waited for until `timeout_ms`
    // from `began`; nothing when the recording has none.
    virtual std::optional<json::Value> stop_upload(const std::filesystem::path& file, bool deferred,
                                                   std::chrono::steady_clock::time_point began,
                                                   std::optional<std::uint64_t> timeout_ms) = 0;
};

using CliAnswer = std::expected<json::Value, CliError>;

CliAnswer cli_recording_start(RecordingCliHost& host, const cli_ipc::RecordingStart& request);
CliAnswer cli_recording_sources(RecordingCliHost& host);
CliAnswer cli_recording_status(RecordingCliHost& host);
CliAnswer cli_recording_pause(RecordingCliHost& host);
CliAnswer cli_recording_resume(RecordingCliHost& host);
CliAnswer cli_recording_mark(RecordingCliHost& host);
CliAnswer cli_recording_stop(RecordingCliHost& host, const cli_ipc::RecordingStop& request);
CliAnswer cli_record_save(RecordingCliHost& host, const cli_ipc::RecordSave& request);
CliAnswer cli_record_discard(RecordingCliHost& host);

// `record save`: the pending take saved into the recording folder (and the
// history), then copied to `output` when one is named, which must be a new
// file with the take's extension in an existing folder.
std::expected<CliSaved, CliError> cli_save_pending(
    Recorder& recorder, const std::optional<std::filesystem::path>& output);
// `record discard`: the pending take and its parts removed.
std::expected<void, CliError> cli_discard_pending(Recorder& recorder);

// The first saved profile named `name`, white space at its ends left out;
// names are compared exactly.
const encoding::Profile* recording_profile_named(const encoding::Profiles& profiles,
                                                 std::string_view name);

// Options of a command-line start over `base`, or the request's argument
// error.
std::expected<encoding::RecordingOptions, CliError> cli_recording_options(
    const cli_ipc::RecordingStart& request, encoding::RecordingOptions base,
    std::string_view language);

}  // namespace quillex::recording
