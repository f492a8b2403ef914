// Small native dialogs of the desktop app (GTK message dialogs).
//
// Threading: `confirm` may be called from any thread. Off the main thread it
// shows the dialog through the main loop and waits for the user's answer; on
// the main thread it runs the dialog's own loop until the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quillex/platform/main_loop.hpp"

namespace quillex::platform {

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // A question with OK and Cancel; true for OK. Closing the dialog any
    // other way counts as Cancel.
    virtual GuiResult<bool> confirm(std::string_view title, std::string_view message) = 0;
    // The same question with its own texts on the confirming and the
    // cancelling button (the app's language, where the stock buttons follow
    // the process locale); without a cancelling text, a message with the
    // one button. A stand-in without buttons of its own asks plainly.
    virtual GuiResult<bool> ask(std::string_view title, std::string_view message,
                                std::string_view /*confirm_label*/,
                                std::string_view /*cancel_label*/) {
        return confirm(title, message);
    }
};

// The dialogs of this desktop; fails while the desktop is not set up.
Dialogs& system_dialogs();

// The language of the words the toolkit puts in its own dialogs: a file
// chooser's buttons and its sidebar of places. `source` answers the app's
// language as a tag ("de-DE", "zh-Hant") and is asked on the main thread
// each time a chooser is made, so a change of language reaches the next
// one. An empty answer, or no source, leaves those words to the locale the
// program started in.
void set_dialog_language_source(std::function<std::string()> source);

// While one lives, the dialogs this thread opens (questions and file
// choosers) belong to the window of ours with the native id `owner`, in
// place of any other parent: transient for it and, where it stays above
// other windows, above it too, so a pin's dialog is never hidden under the
// pin. An owner that is gone by then leaves the dialog as it would be.
class DialogOwner {
  public:
    explicit DialogOwner(std::uint64_t owner);
    ~DialogOwner();
    DialogOwner(const DialogOwner&) = delete;
    DialogOwner& operator=(const DialogOwner&) = delete;
    // This thread's owner; 0 for none.
    static std::uint64_t current();

  private:
    std::uint64_t previous_;
};

// Questions that end together. While a Scope lives, the questions its
// thread asks belong to the group; closing the group answers every one of
// them still waiting as Cancel (its dialog closes) and every later one so at
// once. An app closes its group as it ends: the answers of questions asked
// off the main thread need the main loop, which then no longer turns.
class QuestionGroup {
  public:
    QuestionGroup();
    ~QuestionGroup();
    QuestionGroup(const QuestionGroup&) = delete;
    QuestionGroup& operator=(const QuestionGroup&) = delete;

    // True when a question was still waiting.
    bool close();

    struct State;
    class Scope {
      public:
        explicit Scope(QuestionGroup& group);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        State* previous_;
    };

  private:
    std::shared_ptr<State> state_;
};

}  // namespace quillex::platform
