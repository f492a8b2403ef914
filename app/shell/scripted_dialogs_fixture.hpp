// Stand-in dialogs for tests of commands that ask the user: each dialog
// answers what the test set and records what was asked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/native_dialogs.hpp"
#include "quillex/platform/dialogs.hpp"

namespace quillex::shell::testing {

// Answers every dialog with what the test set and records what was asked.
class ScriptedDialogs final : public NativeDialogs {
  public:
    DialogResult<std::optional<std::filesystem::path>> path_answer =
        std::optional<std::filesystem::path>();
    DialogResult<bool> ask_answer = false;
    std::function<void()> while_asking;    // runs while the question is open
    std::function<void()> while_choosing;  // runs while a file dialog is open

    std::vector<platform::FileChoice> files;
    std::vector<std::pair<std::string, std::filesystem::path>> folders;
    std::vector<std::vector<std::string>> questions;
    // The window each question would stay above (0: none), as asked.
    std::vector<std::uint64_t> question_owners;
    // The window each file or folder dialog would belong to (0: its default).
    std::vector<std::uint64_t> path_owners;

    DialogResult<std::optional<std::filesystem::path>> choose_file(
        const platform::FileChoice& choice) override {
        {
            std::lock_guard lock(mutex_);
            files.push_back(choice);
            path_owners.push_back(platform::DialogOwner::current());
        }
        if (while_choosing) while_choosing();
        return path_answer;
    }
    DialogResult<std::optional<std::filesystem::path>> choose_folder(
        std::string_view title, const std::filesystem::path& start) override {
        std::lock_guard lock(mutex_);
        folders.emplace_back(std::string(title), start);
        path_owners.push_back(platform::DialogOwner::current());
        return path_answer;
    }
    DialogResult<bool> ask(std::string_view title, std::string_view message,
                           std::string_view confirm_label, std::string_view cancel_label) override {
        {
            std::lock_guard lock(mutex_);
            questions.push_back({std::string(title), std::string(message),
                                 std::string(confirm_label), std::string(cancel_label)});
            question_owners.push_back(platform::DialogOwner::current());
        }
        if (while_asking) while_asking();
        return ask_answer;
    }

    // What the questions so far would stay above, read while others may ask.
    std::vector<std::uint64_t> owners_so_far() {
        std::lock_guard lock(mutex_);
        return question_owners;
    }

  private:
    std::mutex mutex_;
};

}  // namespace quillex::shell::testing
