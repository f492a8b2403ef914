/*
 * Drives the tray through `create_tray` and looks at the result from two sides. The first three
 * tests read the GTK menu back: `read_menu` turns the widgets into a tree of `Entry` values that
 * is compared with the expected tree, and activated entries report their ids through the fixture's
 * callback into `chosen`. The last two start a `FakeWatcher` on the session bus and read the
 * published item's properties over D-Bus. This thread's main loop serves that item, so it has to
 * keep turning while another thread does the reading.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/gui/gui_itest_support.hpp"
#include "platform/linux/gui/tray_internal.hpp"
#include "platform/linux/gui/tray_itest_bus.hpp"
#include "quillex/platform/tray.hpp"

namespace quillex::platform {
namespace {

// A menu entry as plain values, so that one EXPECT_EQ covers a whole menu: the defaulted
// comparison also descends into `children`.
struct Entry {
    std::string id;
    std::string label;
    bool sensitive;
    int checked;  // -1: not a check entry
    std::vector<Entry> children;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Calls itself for submenus, so the result nests as deeply as the menu does, with entries in menu
// order.
std::vector<Entry> read_menu(GtkWidget* menu) {
    std::vector<Entry> out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = children; l != nullptr; l = l->next) {
        GtkWidget* item = GTK_WIDGET(l->data);
        Entry e{detail::tray_item_id(item),
                gtk_menu_item_get_label(GTK_MENU_ITEM(item)),
                static_cast<bool>(gtk_widget_get_sensitive(item)),
                GTK_IS_CHECK_MENU_ITEM(item)
                    ? int(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)))
                    : -1,
                {}};
        if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
            e.children = read_menu(sub);
        out.push_back(std::move(e));
    }
    // The list is the caller's to free, but the widgets in it still belong to the menu.
    g_list_free(children);
    return out;
}

// The returned widget stays owned by the menu, so it is valid only while that menu exists. An
// index past the end gives nullptr.
GtkWidget* item_at(GtkWidget* menu, std::size_t index) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkWidget* item = GTK_WIDGET(g_list_nth_data(children, static_cast<guint>(index)));
    g_list_free(children);
    return item;
}

class TrayTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::require_gui(); }

    std::unique_ptr<Tray> make(std::vector<TrayItem> menu) {
        // The callback holds the fixture's address; the trays are locals of the test bodies and so
        // end before `chosen` does.
        auto tray =
            create_tray({"main-tray", "applets-screenshooter", "quillex - Screen capture",
                         std::move(menu), [this](const std::string& id) { chosen.push_back(id); }});
        EXPECT_TRUE(tray) << tray.error().message;
        // A failed creation is recorded above and returned as nullptr, which is why the tests
        // assert the pointer before they use it.
        return tray ? std::move(*tray) : nullptr;
    }
    std::vector<std::string> chosen;
};

// Covers the kinds of entry `read_menu` tells apart: plain, disabled, with a submenu, and
// checkable. A checked value of nullopt is read back as -1, false as 0 and true as 1.
const std::vector<TrayItem> kMenu = {
    {"capture", "Capture region", true, std::nullopt, {}},
    {"capture-after",
     "Capture after…",
     true,
     std::nullopt,
     {{"capture-delay-off", "Off", true, false, {}},
      {"capture-delay-three", "3 s", true, true, {}}}},
    {"pin-close-all", "Close all pins", false, std::nullopt, {}},
    {"quit", "Quit", true, std::nullopt, {}},
};

TEST_F(TrayTest, WithoutATrayHostTheMenuIsKeptButNotPublished) {
    // with-desktop has no StatusNotifierWatcher and no XEmbed tray.
    ASSERT_FALSE(tray_host_available());
    auto tray = make(kMenu);
    ASSERT_TRUE(tray);
    EXPECT_FALSE(tray->published());
    EXPECT_EQ(read_menu(GTK_WIDGET(detail::tray_menu_widget(*tray))),
              (std::vector<Entry>{
                  {"capture", "Capture region", true, -1, {}},
                  {"capture-after",
                   "Capture after…",
                   true,
                   -1,
                   {{"capture-delay-off", "Off", true, 0, {}},
                    {"capture-delay-three", "3 s", true, 1, {}}}},
                  {"pin-close-all", "Close all pins", false, -1, {}},
                  {"quit", "Quit", true, -1, {}},
              }));
    // Building the checked entry chose nothing.
    EXPECT_TRUE(chosen.empty());
}

TEST_F(TrayTest, ChoosingAnEntryGivesItsId) {
    auto tray = make(kMenu);
    ASSERT_TRUE(tray);
    GtkWidget* menu = GTK_WIDGET(detail::tray_menu_widget(*tray));
    gtk_menu_item_activate(GTK_MENU_ITEM(item_at(menu, 0)));
    // Index 1 is "capture-after", whose submenu starts with "capture-delay-off"; index 3 below is
    // "quit", after the disabled "pin-close-all".
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item_at(menu, 1)));
    gtk_menu_item_activate(GTK_MENU_ITEM(item_at(submenu, 0)));
    gtk_menu_item_activate(GTK_MENU_ITEM(item_at(menu, 3)));
    EXPECT_EQ(chosen, (std::vector<std::string>{"capture", "capture-delay-off", "quit"}));
}

TEST_F(TrayTest, MenuIsReplacedWholeAndOneEntryCanBeEnabledInPlace) {
    auto tray = make(kMenu);
    ASSERT_TRUE(tray);
    ASSERT_TRUE(tray->set_menu(
        {{"settings", "Ayarlar", true, std::nullopt, {}},
         {"restore-last-capture", "Son yakalamayı geri getir", false, std::nullopt, {}}}));
    // This entry was set disabled just above and is expected enabled below, while its label and
    // position stay the same.
    tray->set_item_enabled("restore-last-capture", true);
    // An unknown id must change nothing; the comparison of the whole menu would show it if it did.
    tray->set_item_enabled("no-such-entry", false);
    EXPECT_EQ(
        read_menu(GTK_WIDGET(detail::tray_menu_widget(*tray))),
        (std::vector<Entry>{{"settings", "Ayarlar", true, -1, {}},
                            {"restore-last-capture", "Son yakalamayı geri getir", true, -1, {}}}));
}

// A property of the published item, read from another thread while the
// main loop (which serves the item) turns.
std::string item_property(const testing::FakeWatcher::Item& item, const char* name) {
    // The lambda borrows `item` and `name`; `get()` below waits for the thread, so both outlive
    // it.
    auto read =
        std::async(std::launch::async, [&] { return testing::read_item_property(item, name); });
    // A wait of zero seconds only polls, so control returns to the main loop, which has to answer
    // the very call being waited for.
    testing::spin_until(
        [&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return read.get();
}

TEST_F(TrayTest, WithATrayHostTheIconIsPublishedWithItsIdAndTooltip) {
    testing::FakeWatcher watcher;
    ASSERT_TRUE(watcher.owns_name());
    ASSERT_TRUE(tray_host_available());
    auto tray = make(kMenu);
    ASSERT_TRUE(tray);
    EXPECT_TRUE(tray->published());
    // The registration is recorded on the watcher's thread, so it can arrive after `make` has
    // returned.
    ASSERT_TRUE(
        testing::spin_until([&] { return !watcher.items().empty(); }, std::chrono::seconds(10)));
    // A copy, because `items()` returns a temporary vector and a reference into it would dangle.
    const auto item = watcher.items().front();
    EXPECT_EQ(item_property(item, "Id"), "main-tray");
    EXPECT_EQ(item_property(item, "Title"), "quillex - Screen capture");
    tray->set_tooltip("quillex - Ekran yakalama");
    EXPECT_EQ(item_property(item, "Title"), "quillex - Ekran yakalama");
    EXPECT_FALSE(item_property(item, "Menu").empty());
}

TEST_F(TrayTest, ATrayHostThatStartsLaterGetsTheIconWithItsMenu) {
    // The host of an earlier test may still be leaving the bus.
    ASSERT_TRUE(
        testing::spin_until([] { return !tray_host_available(); }, std::chrono::seconds(10)));
    // Made before the watcher exists, so the icon can only appear through the tray noticing the
    // host's arrival.
    auto tray = make(kMenu);
    ASSERT_TRUE(tray);
    EXPECT_FALSE(tray->published());
    // Set while nothing is published: the later item must carry this title and not the one given
    // at creation.
    tray->set_tooltip("quillex - Bildschirmaufnahme");

    testing::FakeWatcher watcher;
    ASSERT_TRUE(watcher.owns_name());
    ASSERT_TRUE(
        testing::spin_until([&] { return !watcher.items().empty(); }, std::chrono::seconds(10)))
        << "the icon was never registered with the tray host";
    EXPECT_TRUE(tray->published());
    const auto item = watcher.items().front();
    EXPECT_EQ(item_property(item, "Id"), "main-tray");
    EXPECT_EQ(item_property(item, "Title"), "quillex - Bildschirmaufnahme");
    EXPECT_FALSE(item_property(item, "Menu").empty());
}

}  // namespace
}  // namespace quillex::platform
