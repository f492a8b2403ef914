// The app's native dialogs behind one seam: file and folder choosers owned
// by the main window and questions with their own button texts. The desktop
// form shows GTK dialogs; tests put a stand-in with fixed answers in place.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quillex/platform/webview.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::shell {

class App;

struct DialogError {
    enum class Kind { no_window, lost };
    Kind kind = Kind::lost;
    std::string message;
};

template <class T>
using DialogResult = std::expected<T, DialogError>;

class NativeDialogs {
  public:
    virtual ~NativeDialogs() = default;
    // A file to open or save, over the main window; none when cancelled.
    virtual DialogResult<std::optional<std::filesystem::path>> choose_file(
        const platform::FileChoice& choice) = 0;
    // A folder, opened in `start` when that is an existing folder.
    virtual DialogResult<std::optional<std::filesystem::path>> choose_folder(
        std::string_view title, const std::filesystem::path& start) = 0;
    // True when the user took the confirming button.
    virtual DialogResult<bool> ask(std::string_view title, std::string_view message,
                                   std::string_view confirm_label,
                                   std::string_view cancel_label) = 0;
    // The app's end: the questions still waiting for the user are answered
    // Cancel and their dialogs close, later ones are answered so at once.
    // True when one was open.
    virtual bool end_questions() { return false; }
};

// The title of the file dialog that opens a document for review.
inline constexpr i18n::TextId kOpenDocumentTitle = 270;

// GTK dialogs over the app's window labelled "main".
std::unique_ptr<NativeDialogs> make_desktop_dialogs(App& app);

// The app's dialogs awaited from a blocking job, so a command waiting for
// the user holds no task of the runtime. A dialog that could not be shown
// or lost its answer gives `failure`, or its own message when that is empty;
// a missing main window gives `no_window` when one is given. The dialog
// belongs to the window labelled `asker` when that is one of ours, else to
// the main window.
std::expected<std::optional<std::filesystem::path>, std::string> await_file_choice(
    App& app, const platform::FileChoice& choice, std::string_view failure,
    std::string_view no_window = {}, std::string_view asker = {});
std::expected<std::optional<std::filesystem::path>, std::string> await_folder_choice(
    App& app, std::string_view title, const std::filesystem::path& start,
    std::string_view asker = {});
// A question over the window labelled `asker` (transient for it) when it
// is one of ours; in the middle of the screen otherwise.
std::expected<bool, std::string> await_question(App& app, std::string_view title,
                                                std::string_view message,
                                                std::string_view confirm_label,
                                                std::string_view cancel_label,
                                                std::string_view asker = {});

// A message box titled "quillex" with an OK button, shown from the blocking
// pool so that nobody waits for it; where no box can show, the text goes to
// standard error after `prefix`.
void show_message_later(App& app, std::string text, std::string prefix);

}  // namespace quillex::shell
