// A review app for tests: a data folder of its own, windows and events
// recorded, blocking jobs queued until the test runs them.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/document_review/review_app.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::document_review::testing {

// Tests steer it through the public fields and read back what it recorded. The recording methods
// that can meet queued work take `lock_`, while the steering fields are read without it, so set
// them before the code under test runs.
class TestReviewApp : public ReviewApp {
  public:
    ReviewState state;
    platform::testing::ScopedTempDir dir;
    pdf::WorkerProgram worker;
    std::uint32_t dpi = 72;
    // When set, opening a window fails with this text and no label is recorded.
    std::optional<std::string> window_failure;
    std::optional<std::string> image_folder_failure;
    std::vector<std::string> windows_opened;  // labels, one per open or raise
    std::vector<std::string> windows_destroyed;
    std::vector<std::pair<std::string, std::string>> events;  // name, compact payload
    int next_id = 0;
    // Called with every event sent to the review window, outside the lock.
    std::function<void(std::string_view, const json::Value&)> on_event;
    ExportSettings settings{"png", 90, "Export", true, {}};
    // Three cases: an empty outer value is an error, an empty inner value is a success without a
    // path, and a full one is the path to save to.
    std::optional<std::optional<std::filesystem::path>> dialog_answer;  // none: dialog fails
    std::vector<std::string> dialogs_shown;                             // proposed names
    std::vector<std::filesystem::path> saved;

    ReviewState& review_state() override { return state; }
    std::expected<std::filesystem::path, std::string> data_folder() override {
        return dir.path() / "data";
    }
    std::expected<void, std::string> open_or_raise_window(
        const platform::WindowOptions& options) override {
        if (window_failure) return std::unexpected(*window_failure);
        std::lock_guard hold(lock_);
        windows_opened.push_back(options.label);
        return {};
    }
    void destroy_window(std::string_view label) override {
        std::lock_guard hold(lock_);
        windows_destroyed.emplace_back(label);
    }
    void emit_to(std::string_view label, std::string_view event,
                 std::string_view payload) override {
        // Events for other windows are dropped here: they are not recorded and do not reach the
        // callback.
        if (label != review_window_label) return;
        {
            // The inner block ends the lock before the callback, which may then call taken_events
            // or run_blocking; both take the same non-recursive mutex.
            std::lock_guard hold(lock_);
            events.emplace_back(event, payload);
        }
        if (on_event) on_event(event, json::parse(payload).value());
    }
    // Returns before the job has run, so a test can look at the state in between and then call
    // run_jobs.
    void run_blocking(std::function<void()> job) override {
        std::lock_guard hold(lock_);
        jobs_.push_back(std::move(job));
    }
    std::uint32_t document_dpi() override { return dpi; }
    pdf::PdfOptions pdf_options() override { return {}; }
    pdf::WorkerProgram pdf_worker_program() override { return worker; }
    std::string new_session_id() override {
        // Pads the counter to 32 characters: the first id is 31 times "a" and then "1", the tenth
        // 30 times "a" and then "10".
        std::string id = std::to_string(++next_id);
        return std::string(32 - id.size(), 'a') + id;
    }

    ExportSettings export_settings() override { return settings; }
    std::expected<std::filesystem::path, std::string> image_folder() override {
        if (image_folder_failure) return std::unexpected(*image_folder_failure);
        const auto folder = dir.path() / "Pictures";
        // Does nothing when the folder is there already, so repeated calls are fine and the caller
        // gets a folder that exists.
        std::filesystem::create_directories(folder);
        return folder;
    }
    std::expected<std::optional<std::filesystem::path>, ReviewError> choose_pdf_save_path(
        const std::string& proposed) override {
        // Recorded before the answer is looked at, so a failing dialog counts as shown too.
        dialogs_shown.push_back(proposed);
        if (!dialog_answer) return std::unexpected(ReviewError{"failure", "channel closed"});
        return *dialog_answer;
    }
    void record_saved(const std::filesystem::path& path,
                      const std::optional<image::Image>&) override {
        std::lock_guard hold(lock_);
        saved.push_back(path);
    }
    pdf::OcrRecognizer text_recognizer() override { return {}; }
    // Both clocks stand still, so names and times made from them are the same in each run.
    platform::LocalTime local_now() override { return {2026, 12, 28, 9, 30, 0}; }
    platform::SystemTime now() override {
        return platform::SystemTime(std::chrono::seconds(1798450200));
    }

    // Runs the queued jobs, and those they queue, in order.
    void run_jobs() {
        for (;;) {
            std::function<void()> job;
            {
                // The job is taken off the queue under the lock but run after its release. A job
                // can thus queue another one or send events without a deadlock, and the loop picks
                // up the new job before it ends.
                std::lock_guard hold(lock_);
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::vector<std::pair<std::string, std::string>> taken_events() {
        std::lock_guard hold(lock_);
        // Leaves an empty list behind, so each call returns just the events since the one before.
        return std::exchange(events, {});
    }

  private:
    std::mutex lock_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace quillex::document_review::testing
