#include "quillex/platform/dialogs.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/gui/webview_internal.hpp"

// glibc's count of catalogue changes: gettext keeps the translations it
// found until it moves, and a new LANGUAGE alone does not move it.
extern "C" int _nl_msg_cat_cntr;

namespace quillex::platform {

namespace {

std::mutex g_dialog_language_mutex;
std::function<std::string()> g_dialog_language_source;
// Main thread only: the choosers open now, and LANGUAGE before the first.
int g_dialog_language_depth = 0;
std::string g_language_before;
// The message locale before the first dialog, when it had to be changed.
std::optional<std::string> g_messages_before;

// Gettext's list for a language tag: "de-DE" is "de_DE:de", so a catalogue
// of the language without the region serves too; Chinese goes by script.
std::string gettext_languages(std::string_view tag) {
    if (tag == "zh-Hans") return "zh_CN";
    if (tag == "zh-Hant") return "zh_TW";
    const auto dash = tag.find('-');
    if (dash == std::string_view::npos) return std::string(tag);
    const std::string language(tag.substr(0, dash));
    return language + "_" + std::string(tag.substr(dash + 1)) + ":" + language;
}

}  // namespace

void set_dialog_language_source(std::function<std::string()> source) {
    std::lock_guard lock(g_dialog_language_mutex);
    g_dialog_language_source = std::move(source);
}

namespace detail {

DialogLanguage::DialogLanguage() {
    std::function<std::string()> source;
    {
        std::lock_guard lock(g_dialog_language_mutex);
        source = g_dialog_language_source;
    }
    const std::string tag = source ? source() : std::string();
    if (tag.empty()) return;
    if (g_dialog_language_depth++ == 0) {
        const char* before = std::getenv("LANGUAGE");
        g_language_before = before != nullptr ? before : "";
        // Under the C locale gettext ignores LANGUAGE and GTK stays English;
        // C.UTF-8 is the same locale in every other way and is built in.
        const char* messages = std::setlocale(LC_MESSAGES, nullptr);
        if (messages != nullptr &&
            (std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)) {
            g_messages_before = messages;
            std::setlocale(LC_MESSAGES, "C.UTF-8");
        }
    }
    ::setenv("LANGUAGE", gettext_languages(tag).c_str(), 1);
    ++_nl_msg_cat_cntr;
    entered_ = true;
}

DialogLanguage::~DialogLanguage() {
    if (!entered_ || --g_dialog_language_depth > 0) return;
    // An empty LANGUAGE counts as none, for gettext and for our own
    // language list, and keeps its place in the environment.
    ::setenv("LANGUAGE", g_language_before.c_str(), 1);
    if (g_messages_before) {
        std::setlocale(LC_MESSAGES, g_messages_before->c_str());
        g_messages_before.reset();
    }
    ++_nl_msg_cat_cntr;
}

}  // namespace detail

namespace detail {

void keep_window_above(GtkWindow* window, bool above) {
    gtk_window_set_keep_above(window, above ? TRUE : FALSE);
    g_object_set_data(G_OBJECT(window), kStaysAbove, above ? GINT_TO_POINTER(1) : nullptr);
}

GtkWindow* own_window(std::uint64_t id) {
    if (id == 0) return nullptr;
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != nullptr && found == nullptr; it = it->next) {
        GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(it->data));
        if (g != nullptr && GDK_IS_X11_WINDOW(g) && GDK_WINDOW_XID(g) == id)
            found = GTK_WINDOW(it->data);
    }
    g_list_free(windows);
    return found;
}

void give_dialog_to(GtkWindow* dialog, GtkWindow* parent) {
    gtk_window_set_transient_for(dialog, parent);
    if (parent != nullptr && g_object_get_data(G_OBJECT(parent), kStaysAbove) != nullptr)
        gtk_window_set_keep_above(dialog, TRUE);
}

}  // namespace detail

namespace {

thread_local std::uint64_t t_dialog_owner = 0;

struct Question {
    std::string title;
    std::string message;
    std::string confirm_label;  // empty: the stock OK and Cancel
    std::string cancel_label;
};

GtkWidget* make_question(const Question& q, std::uint64_t owner) {
    const bool own_buttons = !q.confirm_label.empty();
    // A confirming button alone is a message, not a question.
    const bool message = own_buttons && q.cancel_label.empty();
    // No parent but an owner's: the question may come while no window of the
    // app is shown.
    GtkWindow* parent = detail::own_window(owner);
    // The stock OK and Cancel are the toolkit's words, taken as it builds them.
    const detail::DialogLanguage language;
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GTK_DIALOG_MODAL, message ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
        own_buttons ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK_CANCEL, "%s", q.message.c_str());
    if (message)
        gtk_dialog_add_button(GTK_DIALOG(dialog), q.confirm_label.c_str(), GTK_RESPONSE_OK);
    else if (own_buttons)
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), q.cancel_label.c_str(), GTK_RESPONSE_CANCEL,
                               q.confirm_label.c_str(), GTK_RESPONSE_OK, nullptr);
    const std::string& title = q.title;
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    detail::give_dialog_to(GTK_WINDOW(dialog), parent);
    // Over the window that asks; in the middle of the screen when no window
    // of ours asks, or when a popup asks (a quick access card): the window
    // manager cannot stack a dialog above a popup, which would hide the
    // question and its buttons.
    const bool over_parent =
        parent != nullptr && gtk_window_get_window_type(parent) != GTK_WINDOW_POPUP;
    gtk_window_set_position(GTK_WINDOW(dialog),
                            over_parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    return dialog;
}

// The answer of a dialog shown for another thread.
struct Pending {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<bool> answer;
    GtkWidget* dialog = nullptr;  // the main thread's, while it is shown

    void settle(bool ok) {
        {
            std::lock_guard lock(mutex);
            if (answer) return;
            answer = ok;
        }
        changed.notify_all();
    }
    bool settled() {
        std::lock_guard lock(mutex);
        return answer.has_value();
    }
};

thread_local QuestionGroup::State* t_question_group = nullptr;

}  // namespace

struct QuestionGroup::State {
    std::mutex mutex;
    bool closed = false;
    std::vector<std::weak_ptr<Pending>> open;

    // False once the group is closed: the question is then not asked.
    bool join(const std::shared_ptr<Pending>& pending) {
        std::lock_guard lock(mutex);
        if (closed) return false;
        std::erase_if(open, [](const std::weak_ptr<Pending>& p) { return p.expired(); });
        open.push_back(pending);
        return true;
    }
};

namespace {

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    static_cast<Pending*>(data)->settle(response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

class GtkDialogs final : public Dialogs {
  public:
    GuiResult<bool> confirm(std::string_view title, std::string_view message) override {
        return run({std::string(title), std::string(message), {}, {}});
    }

    GuiResult<bool> ask(std::string_view title, std::string_view message,
                        std::string_view confirm_label, std::string_view cancel_label) override {
        return run({std::string(title), std::string(message), std::string(confirm_label),
                    std::string(cancel_label)});
    }

  private:
    GuiResult<bool> run(Question q) {
        if (!gui_ready()) return std::unexpected(GuiError{"The desktop is not available."});
        const std::uint64_t owner = DialogOwner::current();
        auto pending = std::make_shared<Pending>();
        if (QuestionGroup::State* group = t_question_group; group && !group->join(pending))
            return false;
        if (is_main_thread()) {
            GtkWidget* dialog = make_question(q, owner);
            const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
            gtk_widget_destroy(dialog);
            return response == GTK_RESPONSE_OK;
        }
        post_to_main([pending, owner, q = std::move(q)] {
            // Ended before the main loop came to it: nothing to show.
            if (pending->settled()) return;
            GtkWidget* dialog = make_question(q, owner);
            pending->dialog = dialog;
            // The dialog holds the answer until it is gone; a dialog destroyed
            // without a response (the app closing its windows) is a Cancel.
            auto* held = new std::shared_ptr<Pending>(pending);
            g_signal_connect(dialog, "response", G_CALLBACK(on_response), held->get());
            g_signal_connect_data(
                dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                    auto* pending = static_cast<Pending*>(data);
                    pending->dialog = nullptr;
                    pending->settle(false);
                }),
                held->get(), [](gpointer, GClosure*) {}, GConnectFlags(0));
            g_object_set_data_full(G_OBJECT(dialog), "quillex-pending", held, [](gpointer p) {
                delete static_cast<std::shared_ptr<Pending>*>(p);
            });
            gtk_widget_show_all(dialog);
            gtk_window_present(GTK_WINDOW(dialog));
        });
        std::unique_lock lock(pending->mutex);
        pending->changed.wait(lock, [&] { return pending->answer.has_value(); });
        return *pending->answer;
    }
};

}  // namespace

DialogOwner::DialogOwner(std::uint64_t owner) : previous_(std::exchange(t_dialog_owner, owner)) {}

DialogOwner::~DialogOwner() { t_dialog_owner = previous_; }

std::uint64_t DialogOwner::current() { return t_dialog_owner; }

QuestionGroup::QuestionGroup() : state_(std::make_shared<State>()) {}

QuestionGroup::~QuestionGroup() { close(); }

bool QuestionGroup::close() {
    std::vector<std::shared_ptr<Pending>> open;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        for (const auto& weak : state_->open)
            if (auto pending = weak.lock()) open.push_back(std::move(pending));
        state_->open.clear();
    }
    std::erase_if(open, [](const auto& pending) { return pending->settled(); });
    if (open.empty()) return false;
    for (const auto& pending : open) pending->settle(false);
    auto close_dialogs = [open] {
        for (const auto& pending : open)
            if (pending->dialog != nullptr) gtk_widget_destroy(pending->dialog);
    };
    if (is_main_thread())
        close_dialogs();
    else
        post_to_main(std::move(close_dialogs));
    return true;
}

QuestionGroup::Scope::Scope(QuestionGroup& group)
    : previous_(std::exchange(t_question_group, group.state_.get())) {}

QuestionGroup::Scope::~Scope() { t_question_group = previous_; }

Dialogs& system_dialogs() {
    static GtkDialogs dialogs;
    return dialogs;
}

}  // namespace quillex::platform
