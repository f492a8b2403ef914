#include "app/media_review/ffmpeg_runner.hpp"

namespace quillex::media_review {

std::expected<FfmpegOutput, encoding::FfmpegError> run_review_ffmpeg(
    const encoding::FfmpegCommand& command, std::chrono::milliseconds limit) {
    auto run = encoding::run_ffmpeg_captured(command, limit);
    if (!run) return std::unexpected(std::move(run.error()));
    FfmpegOutput output;
    // A child ended by a signal has no exit code; it is reported as a
    // failing status so that no caller takes it for success.
    output.status = run->exit.kind == platform::ChildExit::Kind::exited
                        ? static_cast<std::uint32_t>(run->exit.code)
                        : 128u + static_cast<std::uint32_t>(run->exit.code);
    // Both outputs are collected; a stream the caller did not pipe yields
    // nothing, as it would had it gone elsewhere.
    if (command.stdout_mode == platform::StdioMode::pipe) output.stdout_bytes = std::move(run->out);
    if (command.stderr_mode == platform::StdioMode::pipe) output.stderr_bytes = std::move(run->err);
    return output;
}

}  // namespace quillex::media_review
