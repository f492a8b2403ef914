// The finish of a stopped take: its last segment ended, its parts cut and
// joined into one file (the pending recording), then that file placed in
// the recording folder or where the user chose, entered in the history and
// its leftovers removed; or the take discarded. It reaches the app only
// through FinishServices, and knows nothing of the recorder's state.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/recording/recording_files.hpp"
#include "app/recording/take.hpp"
#include "quillex/platform/clock.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::recording {

// A take saved where the user chooses needs the main window to own the dialog.
inline constexpr i18n::TextId kMainWindowNotFoundText = 245;

// What the finish needs of the app.
struct FinishServices {
    // The recording folder of the settings and its name template.
    std::function<Result<std::filesystem::path>()> output_folder;
    std::function<std::string()> name_template;
    // Adds a history entry (kind "save") and answers its id.
    std::function<Result<std::string>(const std::string& location,
                                      std::optional<recording_timeline::Timeline> timeline)>
        add_history;
    // Puts the saved file on the clipboard.
    std::function<Result<void>(const std::filesystem::path&)> copy_to_clipboard;
    // Turns the raw input tracks of the recording folder, whose session
    // (the manifest's final name) matched the finished video, into the
    // history entry's tracks. Called once its history entry exists.
    std::function<void(const std::filesystem::path& folder, const std::string& session,
                       const std::filesystem::path& video, const std::filesystem::path& output,
                       const std::string& entry_id)>
        finish_input_tracks;
    // Joins the separate sound of an MP4 recording's segments into the
    // history entry's own files. Called once its history entry exists.
    std::function<Result<void>(const std::filesystem::path& folder,
                               const std::filesystem::path& pending,
                               const std::filesystem::path& output, const std::string& entry_id)>
        write_audio_sidecars;
};

// What a finish leaves: the pending recording, the error to show, whether
// the take's parts must be kept, and whether the pending file is still
// parts that wait for FFmpeg.
struct TakeOutcome {
    std::optional<std::filesystem::path> pending_path;
    std::optional<std::string> error;
    bool keep_source_files = false;
    bool awaiting_join = false;
};

class TakeFinish {
  public:
    // `services` and `clock` outlive the finish.
    TakeFinish(const FinishServices& services, std::filesystem::path data_folder,
               const platform::Clock& clock);

    std::filesystem::path recordings_folder() const;

    // Ends the running segment (within `stop_limit`), cuts what each
    // segment grabbed before its start and joins the segments: the take's
    // one file, noted as the pending recording. A failure keeps what was
    // recorded as the pending recording and says why. With `ended_alone`
    // FFmpeg ended by itself: a failed exit keeps what is left without
    // naming the exit, which the caller's message does.
    Result<std::filesystem::path> complete(ActiveRecording recording,
                                           std::optional<RunningSegment> segment,
                                           std::chrono::seconds stop_limit, TakeOutcome& outcome,
                                           bool ended_alone = false) const;
    // What is left of a take that cannot be finished becomes the pending
    // recording: its own file, its one segment, or its segments joined;
    // the error when they could not be joined.
    Result<std::filesystem::path> recover(const ActiveRecording& recording,
                                          TakeOutcome& outcome) const;
    // Joins the parts of a pending recording that waited for FFmpeg.
    Result<void> join_parts(const std::filesystem::path& ffmpeg,
                            const std::filesystem::path& pending) const;

    struct Placed {
        std::filesystem::path output;
        std::string entry_id;
    };
    // Places the pending file at `target`, or under the name template in
    // the recording folder, never over another file; then its history
    // entry, tracks and sound, and the take's leftovers removed unless
    // `keep`. A failed history entry puts the file back.
    Result<Placed> place(const std::filesystem::path& pending, bool keep,
                         const std::optional<std::filesystem::path>& target) const;
    struct Saved {
        std::string output;
        // The save happened, but the clipboard refused the file.
        std::optional<std::string> warning;
    };
    // Asks where to save a take (its suggested name, its extension): the
    // chosen file, or nothing when the user cancelled.
    using AskSavePath = std::function<Result<std::optional<std::filesystem::path>>(
        const std::string& name, const std::string& extension)>;
    // Places the pending file where `ask` answers, offering the take's own
    // name: the saved file, or nothing when cancelled (the take stays).
    // Without `ask` (no window to own the dialog) nothing is saved.
    Result<std::optional<std::filesystem::path>> save_as(const std::filesystem::path& pending,
                                                         bool keep, const AskSavePath& ask) const;
    // Places the pending file in the recording folder, then on the
    // clipboard for that destination.
    Result<Saved> save(const std::filesystem::path& pending, bool keep,
                       Destination destination) const;
    // Removes the pending recording (or the take that `pending` names) and
    // its parts.
    Result<void> discard(const std::optional<std::filesystem::path>& pending) const;

  private:
    const FinishServices& services_;
    std::filesystem::path data_folder_;
    const platform::Clock& clock_;
};

// Removes a discarded take's files (taking the manifest lock) and then the
// private stills of its session's timeline.
Result<void> discard_with_stills(const std::filesystem::path& data_folder,
                                 const std::optional<std::filesystem::path>& path);

}  // namespace quillex::recording
