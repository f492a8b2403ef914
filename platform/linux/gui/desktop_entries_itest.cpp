#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/desktop_entries.hpp"

namespace quillex::platform {
namespace {

namespace fs = std::filesystem;

// The desktop's own launcher (GIO) opens a link through the handler entry we
// wrote: the program gets the link as one argument, whatever it holds, and
// no shell ever sees it.
TEST(SchemeHandlerLaunch, LinkReachesTheProgramAsOneArgument) {
    testing::ScopedTempDir home;
    XdgFolders folders{home / "config", home / "data"};
    const fs::path record = home / "argv.txt";
    const fs::path witness = home / "shell-ran";
    // A program whose path needs quoting; it writes each argument on a line.
    // (No "%" in it: GIO looks the program up before it undoes "%%".)
    const fs::path program = home.write(
        "bin dir/it's \"q\" $x \\ `y`/quillex",
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() + "'\n");
    ::chmod(program.c_str(), 0755);
    ASSERT_TRUE(set_url_scheme_registration(
        {folders, [program]() -> IoResult<fs::path> { return program; }}, true));

    GDesktopAppInfo* info =
        g_desktop_app_info_new_from_filename(scheme_handler_entry_path(folders).c_str());
    ASSERT_NE(info, nullptr);
    const std::string link =
        "quillex://capture-area;touch '" + witness.string() + "' $(id) `id` extra words";
    GList* uris = g_list_append(nullptr, const_cast<char*>(link.c_str()));
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_uris(G_APP_INFO(info), uris, nullptr, &error);
    g_list_free(uris);
    g_object_unref(info);
    ASSERT_TRUE(launched) << (error ? error->message : "");

    std::string seen;
    for (int i = 0; i < 500 && seen.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = home.read("argv.txt");
    }
    EXPECT_EQ(seen, "--automation-url\n" + link + "\n");
    EXPECT_FALSE(fs::exists(witness));
}

}  // namespace
}  // namespace quillex::platform
