/*
 * Runs dialog calls as jobs on the app's blocking pool and hands their answers back as plain
 * values or error strings. The awaiting functions find the asking window first, then pass a
 * closure to one shared template, which submits it, waits for it and flattens both kinds of dialog
 * error into text. The closures go through the app's current dialogs object, so a replacement set
 * on the app answers in the same way as the desktop class. Only the message box is started without
 * waiting for its answer.
 */
#include "app/shell/native_dialogs.hpp"

#include "app/shell/app.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/dialogs.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::shell {
namespace {

class DesktopDialogs final : public NativeDialogs {
  public:
    explicit DesktopDialogs(App& app) : app_(app) {}

    DialogResult<std::optional<std::filesystem::path>> choose_file(
        const platform::FileChoice& choice) override {
        platform::WebHost* web = main_window();
        // Three outcomes stay apart here: no window, a dialog that failed, and a success whose
        // optional is empty because the user cancelled.
        if (web == nullptr) return no_window();
        auto chosen = web->choose_file("main", choice);
        if (!chosen)
            return std::unexpected(DialogError{DialogError::Kind::lost, chosen.error().message});
        return *chosen;
    }

    DialogResult<std::optional<std::filesystem::path>> choose_folder(
        std::string_view title, const std::filesystem::path& start) override {
        platform::WebHost* web = main_window();
        if (web == nullptr) return no_window();
        auto chosen = web->choose_folder("main", title, start);
        if (!chosen)
            return std::unexpected(DialogError{DialogError::Kind::lost, chosen.error().message});
        return *chosen;
    }

    DialogResult<bool> ask(std::string_view title, std::string_view message,
                           std::string_view confirm_label, std::string_view cancel_label) override {
        // The scope has to be a named variable: it then lasts until the function returns, so the
        // whole question runs inside the group that `end_questions` closes. An unnamed temporary
        // would end before `ask` is called.
        const platform::QuestionGroup::Scope in(questions_);
        auto answer = platform::system_dialogs().ask(title, message, confirm_label, cancel_label);
        if (!answer)
            return std::unexpected(DialogError{DialogError::Kind::lost, answer.error().message});
        return *answer;
    }

    bool end_questions() override { return questions_.close(); }

  private:
    // Looked up again for each chooser, as the web host may be null and its "main" window may be
    // absent. The pointer is borrowed from the app.
    platform::WebHost* main_window() {
        platform::WebHost* web = app_.web();
        return web != nullptr && web->has_window("main") ? web : nullptr;
    }
    static std::unexpected<DialogError> no_window() {
        return std::unexpected(
            DialogError{DialogError::Kind::no_window, "Main window is unavailable."});
    }

    App& app_;
    // Off the main thread a question's answer needs the main loop.
    platform::QuestionGroup questions_;
};

}  // namespace

std::unique_ptr<NativeDialogs> make_desktop_dialogs(App& app) {
    return std::make_unique<DesktopDialogs>(app);
}

namespace {

// The native window of `asker` when it is one of ours; 0 (none) otherwise.
std::uint64_t owner_of(App& app, std::string_view asker) {
    if (platform::WebHost* web = app.web(); web != nullptr && !asker.empty())
        if (auto id = web->native_id(asker)) return *id;
    return 0;
}

// `show` runs on the blocking pool, its dialog owned by `owner` (0: the
// dialog's own default).
template <class T, class F>
std::expected<T, std::string> await_dialog(App& app, F show, std::string_view failure,
                                           std::string_view no_window = {},
                                           std::uint64_t owner = 0) {
    try {
        DialogResult<T> answer = app.blocking()
                                     .submit([&show, owner] {
                                         const platform::DialogOwner owned(owner);
                                         return show();
                                     })
                                     .get();
        // Tested before the general error below, which would also match. With `failure` "a" and
        // `no_window` "b", a missing window gives "b"; with an empty `no_window` it gives "a";
        // with both empty, the dialog's own message.
        if (!answer && answer.error().kind == DialogError::Kind::no_window && !no_window.empty())
            return std::unexpected(std::string(no_window));
        if (!answer)
            return std::unexpected(failure.empty() ? answer.error().message : std::string(failure));
        // A cancelled chooser and a declined question arrive here as successes, not as errors.
        return std::move(*answer);
    } catch (const std::exception& e) {
        return std::unexpected(failure.empty() ? std::string(e.what()) : std::string(failure));
    }
}

}  // namespace

std::expected<std::optional<std::filesystem::path>, std::string> await_file_choice(
    App& app, const platform::FileChoice& choice, std::string_view failure,
    std::string_view no_window, std::string_view asker) {
    return await_dialog<std::optional<std::filesystem::path>>(
        app, [&] { return app.dialogs().choose_file(choice); }, failure, no_window,
        owner_of(app, asker));
}

std::expected<std::optional<std::filesystem::path>, std::string> await_folder_choice(
    App& app, std::string_view title, const std::filesystem::path& start, std::string_view asker) {
    return await_dialog<std::optional<std::filesystem::path>>(
        app, [&] { return app.dialogs().choose_folder(title, start); }, {}, {},
        owner_of(app, asker));
}

std::expected<bool, std::string> await_question(App& app, std::string_view title,
                                                std::string_view message,
                                                std::string_view confirm_label,
                                                std::string_view cancel_label,
                                                std::string_view asker) {
    return await_dialog<bool>(
        app, [&] { return app.dialogs().ask(title, message, confirm_label, cancel_label); }, {}, {},
        owner_of(app, asker));
}

void show_message_later(App& app, std::string text, std::string prefix) {
    // The job can outlive this call, so it owns its strings, while `app` is only referenced and
    // must outlast the job. The OK label is fetched now, in the language in force at the call.
    app.blocking().spawn([&app, text = std::move(text), prefix = std::move(prefix),
                          ok = app.native_text(i18n::kTextOk)] {
        // Only a failed dialog falls back to the diagnostic; which button was taken doesn't
        // matter.
        if (auto shown = app.dialogs().ask("quillex", text, ok, {}); !shown)
            platform::diagnostic(prefix, text);
    });
}

}  // namespace quillex::shell
