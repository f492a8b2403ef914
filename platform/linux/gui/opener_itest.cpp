/*
 * Checks that revealing a file sends its own URL to the file manager. A fake takes the file
 * manager's name on the session bus and records each ShowItems call, and the test compares that
 * record with what file_url gives for the same file.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/gui/tray_itest_bus.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/opener.hpp"

namespace quillex::platform {
namespace {

// Declares the one method that reveal_path calls; its types, a string list and a string, are what
// answer() unpacks.
constexpr const char* kFileManagerInterface = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" direction="in"/><arg type="s" direction="in"/>
    </method>
  </interface>
</node>)";

// A file manager on the session bus that keeps what it was asked to show.
class FakeFileManager {
  public:
    FakeFileManager()
        : bus_("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
               kFileManagerInterface,
               [this](const std::string& method, GVariant* parameters, const std::string&) {
                   return answer(method, parameters);
               }) {}
    bool owns_name() { return bus_.owns_name(); }
    std::vector<std::vector<std::string>> shown() {
        // The handler appends under the same lock, so the copy returned is a whole one.
        std::lock_guard lock(mutex_);
        return shown_;
    }

  private:
    GVariant* answer(const std::string& method, GVariant* parameters) {
        if (method != "ShowItems") return nullptr;
        GVariantIter* uris;
        const gchar* startup;
        // `as` yields an iterator that must be freed, while `&s` only borrows from `parameters`.
        // The second string is unpacked but not recorded.
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        std::vector<std::string> items;
        const gchar* uri;
        while (g_variant_iter_next(uris, "&s", &uri)) items.emplace_back(uri);
        g_variant_iter_free(uris);
        std::lock_guard lock(mutex_);
        shown_.push_back(std::move(items));
        // ShowItems declares no result, so there is no value to return.
        return nullptr;
    }

    // Members are built in this order and destroyed in reverse, so the lock and list are there for
    // as long as bus_ may call answer().
    std::mutex mutex_;
    std::vector<std::vector<std::string>> shown_;
    testing::FakeBusService bus_;
};

// A revealed file is shown selected in its folder, not only its folder
// opened: the file manager gets the file's own URL.
TEST(Reveal, TheFileManagerIsAskedToSelectTheFile) {
    FakeFileManager manager;
    ASSERT_TRUE(manager.owns_name()) << "a session bus is needed (run under with-desktop)";
    testing::ScopedTempDir dir;
    // The space and the percent sign must both be escaped: "a b%.pdf" becomes "a%20b%25.pdf".
    const std::filesystem::path file = dir.write("a b%.pdf", "pdf");
    auto revealed = reveal_path(file);
    ASSERT_TRUE(revealed) << revealed.error().message;
    const auto url = file_url(file);
    ASSERT_TRUE(url);
    EXPECT_NE(url->find("a%20b%25.pdf"), std::string::npos) << *url;
    // The outer list holds calls, the inner one the items of a call: one call with one URL. The
    // fallback to the folder would leave it empty.
    EXPECT_EQ(manager.shown(), (std::vector<std::vector<std::string>>{{*url}}));
}

}  // namespace
}  // namespace quillex::platform
