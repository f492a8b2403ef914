#include "app/shell/desktop_link.hpp"

#include "app/shell/command_args.hpp"
#include "app/shell/global_shortcuts.hpp"
#include "app/shell/native_dialogs.hpp"
#include "app/shell/native_status.hpp"

namespace quillex::shell {

namespace {

// A question is a sentence or two; a button a word or three.
constexpr std::size_t kQuestionLimit = 4'000;
constexpr std::size_t kButtonLimit = 100;

}  // namespace

Reply<NativeStatus> cmd_get_native_status(App& app, const Call&) {
    NativeStatus status = native_status(app);
    // The windows show only the shortcuts that work.
    status.refused_shortcuts = refused_shortcuts();
    return status;
}

Reply<bool> cmd_confirm_question(App& app, const Call& call, const ConfirmQuestionArgs& args) {
    if (args.message.empty() || args.message.size() > kQuestionLimit || args.confirm.empty() ||
        args.confirm.size() > kButtonLimit)
        return refusal("Invalid question.");
    auto answer = await_question(app, "quillex", args.message, args.confirm, app.native_text(75),
                                 call.window_label);
    if (!answer) return refusal(std::move(answer.error()));
    return *answer;
}

}  // namespace quillex::shell
