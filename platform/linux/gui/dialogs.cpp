#include "quillex/platform/dialogs.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quillex::platform {
namespace {

GtkWidget* make_question(const std::string& title, const std::string& message) {
    // No parent: the question may come while no window of the app is shown.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_OK_CANCEL, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    return dialog;
}

// The answer of a dialog shown for another thread.
struct Pending {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<bool> answer;

    void settle(bool ok) {
        {
            std::lock_guard lock(mutex);
            if (answer) return;
            answer = ok;
        }
        changed.notify_all();
    }
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    static_cast<Pending*>(data)->settle(response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

class GtkDialogs final : public Dialogs {
  public:
    GuiResult<bool> confirm(std::string_view title, std::string_view message) override {
        if (!gui_ready()) return std::unexpected(GuiError{"The desktop is not available."});
        std::string t(title);
        std::string m(message);
        if (is_main_thread()) {
            GtkWidget* dialog = make_question(t, m);
            const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
            gtk_widget_destroy(dialog);
            return response == GTK_RESPONSE_OK;
        }
        auto pending = std::make_shared<Pending>();
        post_to_main([pending, t = std::move(t), m = std::move(m)] {
            GtkWidget* dialog = make_question(t, m);
            // The dialog holds the answer until it is gone; a dialog destroyed
            // without a response (the app closing its windows) is a Cancel.
            auto* held = new std::shared_ptr<Pending>(pending);
            g_signal_connect(dialog, "response", G_CALLBACK(on_response), held->get());
            g_signal_connect_data(
                dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                    static_cast<Pending*>(data)->settle(false);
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

Dialogs& system_dialogs() {
    static GtkDialogs dialogs;
    return dialogs;
}

}  // namespace quillex::platform
