/*
 * Drives real GTK message dialogs end to end: a worker thread asks through system_dialogs() and
 * blocks on the answer, while the test thread plays the user. The test thread finds the dialog by
 * its title among the process's toplevels, inspects it, responds to it, and then reads the
 * worker's future. Because the lookup knows only the title, a question has to be gone before the
 * next one with that title is asked. GTK calls stay on the test thread, which waits by polling in
 * spin_until.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <future>
#include <optional>
#include <string>

#include "platform/linux/gui/gui_itest_support.hpp"
#include "quillex/platform/dialogs.hpp"

// Xlib's macros after the other headers.
#include <gdk/gdkx.h>

namespace quillex::platform {
namespace {

using namespace std::chrono_literals;

// The open question dialog of this process titled `title`, if any.
GtkMessageDialog* open_question(const std::string& title) {
    // With several matches the last one in the list wins, so callers keep one visible question per
    // title.
    GtkMessageDialog* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    // Hidden dialogs are skipped, so a null result means that no question with this title is on
    // screen, even if its widget still exists.
    for (GList* it = windows; it != nullptr; it = it->next) {
        if (!GTK_IS_MESSAGE_DIALOG(it->data) || !gtk_widget_get_visible(GTK_WIDGET(it->data)))
            continue;
        // A window without a title gives null here, which must not reach the comparison with a
        // std::string.
        const gchar* shown = gtk_window_get_title(GTK_WINDOW(it->data));
        if (shown != nullptr && title == shown) found = GTK_MESSAGE_DIALOG(it->data);
    }
    // The list belongs to the caller but the windows in it do not, so just the list is freed.
    g_list_free(windows);
    return found;
}

// Reads the dialog's main text through its GObject property. g_object_get hands out a newly
// allocated string, so it is copied into a std::string and then freed; an unset text comes back as
// "".
std::string text_of(GtkMessageDialog* dialog) {
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

// Shared fixture: SetUp runs ahead of each test body, so the GUI requirement is dealt with before
// a test makes its first GTK call.
class ConfirmDialog : public ::testing::Test {
  protected:
    void SetUp() override { testing::require_gui(); }
};

// Goes through the three ways a user can end a confirmation. "close" destroys the widget instead
// of sending a response, and still has to reach the worker as a plain false, the same as "cancel".
TEST_F(ConfirmDialog, AnswersWhatTheUserChoseFromAnotherThread) {
    struct Case {
        const char* how;
        bool answer;
    };
    const Case cases[] = {{"ok", true}, {"cancel", false}, {"close", false}};
    for (const auto& c : cases) {
        // launch::async forces a thread of its own. A deferred task would run confirm only inside
        // get(), on the test thread, and no dialog would ever show up for the wait below.
        auto answer = std::async(std::launch::async, [] {
            return system_dialogs().confirm("quillex", "Start the recording?");
        });
        GtkMessageDialog* dialog = nullptr;
        // The predicate also stores the pointer, so once the wait succeeds dialog is the window
        // just found.
        ASSERT_TRUE(testing::spin_until([&] {
            return (dialog = open_question("quillex")) != nullptr;
        })) << c.how;
        EXPECT_EQ(text_of(dialog), "Start the recording?");
        // Nothing is answered before the user acts.
        EXPECT_EQ(answer.wait_for(0ms), std::future_status::timeout);
        if (std::string(c.how) == "ok") {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        } else if (std::string(c.how) == "cancel") {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        } else {
            gtk_widget_destroy(GTK_WIDGET(dialog));
        }
        // The future is polled with a zero wait because get() would block this thread, the one
        // that handles the dialog, until the answer came.
        ASSERT_TRUE(testing::spin_until([&] {
            return answer.wait_for(0ms) == std::future_status::ready;
        })) << c.how;
        auto got = answer.get();
        // This checks that an answer arrived, not what it was: a "no" is a value holding false and
        // passes here, while a failure carries an error message.
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, c.answer) << c.how;
        // The next round looks for the same title, so a dialog that lingered could be mistaken for
        // the new one.
        EXPECT_TRUE(testing::spin_until([] { return open_question("quillex") == nullptr; }))
            << c.how;
    }
}

// Checks that the caller's texts land on the right buttons and that pressing the confirming one
// gives true.
TEST_F(ConfirmDialog, AskShowsItsOwnButtonTexts) {
    auto answer = std::async(std::launch::async, [] {
        return system_dialogs().ask("quillex", "Upload this file to x?", "Upload", "Cancel");
    });
    GtkMessageDialog* dialog = nullptr;
    ASSERT_TRUE(
        testing::spin_until([&] { return (dialog = open_question("quillex")) != nullptr; }));
    // Buttons are looked up by response id, so the test does not depend on the order in which the
    // dialog lays them out.
    GtkWidget* confirm = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_NE(confirm, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(confirm)), "Upload");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(cancel)), "Cancel");
    // A click on the button itself also proves that it is wired to the OK response, which
    // gtk_dialog_response would bypass.
    gtk_button_clicked(GTK_BUTTON(confirm));
    ASSERT_TRUE(
        testing::spin_until([&] { return answer.wait_for(0ms) == std::future_status::ready; }));
    auto got = answer.get();
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_TRUE(*got);
}

// The stock OK and Cancel are the toolkit's words: they come in the app's
// language, not the one the program started in.
TEST_F(ConfirmDialog, StockButtonsSpeakTheAppsLanguage) {
    struct Case {
        const char* language;
        const char* cancel;
    };
    // The underscore marks the mnemonic letter and is part of the label GTK returns, so "A_nnuler"
    // is a button showing Annuler with n as its access key.
    for (const Case& c :
         {Case{"de-DE", "_Abbrechen"}, Case{"fr-FR", "A_nnuler"}, Case{"en-US", "_Cancel"}}) {
        // Set before the question is asked, since the labels are checked on the dialog that this
        // round opens.
        set_dialog_language_source([&] { return std::string(c.language); });
        auto answer = std::async(std::launch::async, [] {
            return system_dialogs().confirm("quillex", "Start the recording?");
        });
        GtkMessageDialog* dialog = nullptr;
        ASSERT_TRUE(
            testing::spin_until([&] { return (dialog = open_question("quillex")) != nullptr; }));
        GtkWidget* cancel =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        ASSERT_NE(cancel, nullptr);
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(cancel)), c.cancel) << c.language;
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        ASSERT_TRUE(
            testing::spin_until([&] { return answer.wait_for(0ms) == std::future_status::ready; }));
        auto got = answer.get();
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_FALSE(*got);
        EXPECT_TRUE(testing::spin_until([] { return open_question("quillex") == nullptr; }));
    }
    // The last source refers to the loop's c, which ended with the loop, so it is replaced before
    // anything can ask for the language again.
    set_dialog_language_source({});
}

// A question asked for a window of ours opens over that window, transient
// for it; a message with one button text has that button alone.
TEST_F(ConfirmDialog, AQuestionOpensOverTheWindowThatAsks) {
    // The asker is a real window of this process, kept open through both rounds, so the dialog can
    // be compared with a known GtkWindow.
    GtkWidget* asker = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(asker), "asker");
    gtk_window_set_default_size(GTK_WINDOW(asker), 400, 300);
    gtk_window_move(GTK_WINDOW(asker), 40, 40);
    gtk_widget_show_all(asker);
    // The X window id is read only after the window is mapped; before it is realized there is no
    // GdkWindow to take an id from.
    ASSERT_TRUE(testing::spin_until([&] { return gtk_widget_get_mapped(asker) != FALSE; }));
    const std::uint64_t owner = GDK_WINDOW_XID(gtk_widget_get_window(asker));
    struct Case {
        const char* what;
        const char* cancel;
        bool two_buttons;
    };
    for (const Case c : {Case{"a question", "Abbrechen", true}, Case{"a message", "", false}}) {
        SCOPED_TRACE(c.what);
        auto answer = std::async(std::launch::async, [&] {
            // The owner is declared on the thread that asks and stays in scope until ask has
            // returned.
            const DialogOwner owned(owner);
            return system_dialogs().ask("quillex", "Dieses Ergebnis endgültig löschen?", "Löschen",
                                        c.cancel);
        });
        GtkMessageDialog* dialog = nullptr;
        ASSERT_TRUE(
            testing::spin_until([&] { return (dialog = open_question("quillex")) != nullptr; }));
        // Only a numeric id was passed on, so this also shows that it was resolved back to the
        // very GtkWindow it came from.
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(asker));
        GtkWindowPosition position = GTK_WIN_POS_NONE;
        g_object_get(dialog, "window-position", &position, nullptr);
        EXPECT_EQ(position, GTK_WIN_POS_CENTER_ON_PARENT);
        GtkWidget* confirm =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        ASSERT_NE(confirm, nullptr);
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(confirm)), "Löschen");
        // Compares the presence of a Cancel button with what the case expects, so one check covers
        // both the button being there and its absence.
        EXPECT_EQ(
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL) != nullptr,
            c.two_buttons);
        gtk_button_clicked(GTK_BUTTON(confirm));
        ASSERT_TRUE(
            testing::spin_until([&] { return answer.wait_for(0ms) == std::future_status::ready; }));
        auto got = answer.get();
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_TRUE(*got);
        EXPECT_TRUE(testing::spin_until([] { return open_question("quillex") == nullptr; }));
    }
    // Both rounds use this window as the owner, so it goes only after the last answer has been
    // collected.
    gtk_widget_destroy(asker);
}

// A popup of ours (a quick access card in a screen corner) stays above
// every managed window, so a question it asks opens clear of it, where its
// text and buttons can be read and pressed.
TEST_F(ConfirmDialog, AQuestionAPopupAsksIsNotHiddenUnderIt) {
    // A popup window is not managed by the window manager, so the usual stacking of a dialog over
    // its parent does not apply to it.
    GtkWidget* card = gtk_window_new(GTK_WINDOW_POPUP);
    GdkRectangle screen{};
    gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
    // Places the card near the bottom right corner of the work area. With a work area of 1920x1080
    // at 0,0 it lies at 1684,936 and ends at 1908,1068, which leaves 12 pixels free on both sides.
    const GdkRectangle at{screen.x + screen.width - 236, screen.y + screen.height - 144, 224, 132};
    gtk_window_set_default_size(GTK_WINDOW(card), at.width, at.height);
    gtk_window_move(GTK_WINDOW(card), at.x, at.y);
    gtk_widget_show_all(card);
    ASSERT_TRUE(testing::spin_until([&] { return gtk_widget_get_mapped(card) != FALSE; }));
    const std::uint64_t owner = GDK_WINDOW_XID(gtk_widget_get_window(card));
    auto answer = std::async(std::launch::async, [&] {
        const DialogOwner owned(owner);
        return system_dialogs().ask("quillex", "Permanently delete this result?", "Delete",
                                    "Cancel");
    });
    GtkMessageDialog* dialog = nullptr;
    // Waits for the mapping as well as the title, because the frame extents below are read from
    // the dialog's GdkWindow.
    ASSERT_TRUE(testing::spin_until([&] {
        return (dialog = open_question("quillex")) != nullptr &&
               gtk_widget_get_mapped(GTK_WIDGET(dialog)) != FALSE;
    }));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(card));
    GdkRectangle shown{};
    // Position and size can settle after the mapping, so the extents are read anew on each try. A
    // width of 1 or less counts as not laid out yet, and shown keeps the last reading for the
    // failure message.
    const bool clear = testing::spin_until([&] {
        gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(dialog)), &shown);
        return shown.width > 1 && !gdk_rectangle_intersect(&shown, &at, nullptr);
    });
    EXPECT_TRUE(clear) << "the question lies at " << shown.x << "," << shown.y << " " << shown.width
                       << "x" << shown.height << ", under the card at " << at.x << "," << at.y;
    // The answer has to be in before the card is destroyed, since the card is the owner of the
    // open question.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(
        testing::spin_until([&] { return answer.wait_for(0ms) == std::future_status::ready; }));
    gtk_widget_destroy(card);
}

// An app's end answers the questions its threads still wait for: Cancel,
// while the main loop no longer turns, whether the dialog is up or the loop
// never came to it; a later one is answered at once, and no dialog stays.
// Questions outside the group are left alone.
TEST_F(ConfirmDialog, AClosedGroupAnswersItsQuestionsCancelWithoutTheMainLoop) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "dialog shown" : "dialog not shown yet");
        // A closed group stays closed, as the later question below shows, so each round needs a
        // fresh one.
        QuestionGroup group;
        const auto ask_in = [](QuestionGroup* in) {
            return std::async(std::launch::async, [in] {
                // The scope is optional so that one lambda serves both kinds of question: with a
                // group it is entered on the asking thread and lasts past ask, with null no group
                // is joined.
                std::optional<QuestionGroup::Scope> scope;
                if (in != nullptr) scope.emplace(*in);
                return system_dialogs().ask(in ? "quillex" : "other", "Close this document?",
                                            "Close", "Cancel");
            });
        };
        auto answer = ask_in(&group);
        auto outside = ask_in(nullptr);
        if (shown) {
            ASSERT_TRUE(testing::spin_until([] {
                return open_question("quillex") != nullptr && open_question("other") != nullptr;
            }));
        }
        // In the round without a dialog the worker may not have reached ask yet, so either result
        // is possible and only the shown round checks it.
        const bool ended_one = group.close();
        if (shown) {
            EXPECT_TRUE(ended_one) << "a question was open";
        }
        // Without a turn of the main loop.
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
        auto got = answer.get();
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_FALSE(*got);
        // The first close already ended the group's question, so a second one has nothing to
        // report.
        EXPECT_FALSE(group.close()) << "nothing is left open";

        // Asked after the close, this must come back as false by itself; nobody responds to a
        // dialog here.
        auto later = ask_in(&group);
        ASSERT_EQ(later.wait_for(10s), std::future_status::ready);
        auto later_answer = later.get();
        ASSERT_TRUE(later_answer) << later_answer.error().message;
        EXPECT_FALSE(*later_answer);

        // Whatever was posted for the question has run once this has.
        bool marker = false;
        // marker is captured by reference, which works because the wait below keeps it in scope
        // until the posted function has run.
        post_to_main([&marker] { marker = true; });
        ASSERT_TRUE(testing::spin_until([&] { return marker; }));
        EXPECT_EQ(open_question("quillex"), nullptr);

        // The other question still waits for its user.
        GtkMessageDialog* other = nullptr;
        ASSERT_TRUE(
            testing::spin_until([&] { return (other = open_question("other")) != nullptr; }));
        // A timeout shows that closing the group did not answer the question asked outside it.
        EXPECT_EQ(outside.wait_for(0ms), std::future_status::timeout);
        gtk_dialog_response(GTK_DIALOG(other), GTK_RESPONSE_OK);
        ASSERT_TRUE(testing::spin_until(
            [&] { return outside.wait_for(0ms) == std::future_status::ready; }));
        auto other_answer = outside.get();
        ASSERT_TRUE(other_answer) << other_answer.error().message;
        EXPECT_TRUE(*other_answer);
    }
}

}  // namespace
}  // namespace quillex::platform
