// The real app and quillex-cli with their own data, runtime and home
// folders: three screenshots saved to the default folder become gallery
// items, which the gallery commands list, tag, filter, search, rename,
// export and delete, checked against the files on disk and the JSON output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/environment.hpp"
#include "quillex/platform/process.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_flow.hpp"

// X11 last: its macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli_testing::Outcome;
using Strings = std::vector<std::string>;

class GalleryFlow : public testing::CliFlow {
  protected:
    static Strings ids_of(const json::Value& list) {
        Strings ids;
        for (const json::Value& item : list.find("items")->as_array())
            ids.push_back(item.find("id")->as_string());
        return ids;
    }
};

TEST_F(GalleryFlow, ScreenshotsBecomeGalleryItemsThatTheCliManages) {
    // Three screenshots saved to the default folder, newest last.
    Strings paths;
    for (int i = 0; i < 3; ++i) {
        const json::Value shot =
            answer({"screenshot", "--region", std::to_string(10 * i) + ",0,32,24"});
        ASSERT_TRUE(shot.is_object());
        paths.push_back(shot.find("path")->as_string());
        ASSERT_TRUE(fs::is_regular_file(paths.back())) << paths.back();
    }

    const json::Value listed = answer({"gallery", "list"});
    ASSERT_EQ(listed.find("count")->as_u64(), 3u) << json::write_compact(listed);
    const Strings ids = ids_of(listed);
    const auto& items = listed.find("items")->as_array();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].find("location")->as_string(), paths[2 - i]);  // newest first
        EXPECT_EQ(items[i].find("kind")->as_string(), "save");
        EXPECT_TRUE(items[i].find("tags")->as_array().empty());
    }

    const json::Value view = answer({"gallery", "tag", ids[0], ids[2], "--add", "Work", "--add",
                                     "Trip", "--favourite", "true"});
    EXPECT_EQ(json::write_compact(*view.find("tags")), R"(["Trip","Work"])");
    EXPECT_EQ(json::write_compact(*view.find("entries")->find(ids[0])),
              R"({"favourite":true,"tags":["Work","Trip"]})");
    EXPECT_EQ(ids_of(answer({"gallery", "list", "--tag", "work"})), (Strings{ids[0], ids[2]}));
    EXPECT_EQ(ids_of(answer({"gallery", "list", "--favourite", "--limit", "1"})), Strings{ids[0]});
    const json::Value index = *json::parse([&] {
        std::ifstream in(data_folder() / "library/index.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    EXPECT_EQ(index.find("entries")->as_object().size(), 2u);

    const json::Value found = answer({"gallery", "search", ".PNG"});
    EXPECT_EQ(json::write_compact(*found.find("ids")),
              json::write_compact(json::Value(json::Array{ids[0], ids[1], ids[2]})));
    EXPECT_FALSE(found.find("textIndexed")->as_bool());

    const json::Value renamed = answer({"gallery", "rename", ids[1], "Quarterly"});
    const fs::path renamed_path = fs::path(paths[1]).parent_path() / "Quarterly.png";
    EXPECT_EQ(renamed.find("location")->as_string(), renamed_path.string());
    EXPECT_TRUE(fs::is_regular_file(renamed_path));
    EXPECT_FALSE(fs::exists(paths[1]));
    const Outcome taken = run_cli({"gallery", "rename", ids[0], "Quarterly"});
    EXPECT_EQ(taken.status, 6) << taken.err;
    EXPECT_NE(taken.err.find("Target file name already exists."), std::string::npos) << taken.err;

    const fs::path out = fs::canonical(dir / "out");
    const json::Value exported =
        answer({"gallery", "export", ids[0], ids[1], ids[2], "--out", out.string()});
    EXPECT_EQ(json::write_compact(exported), R"({"copied":3,"failed":0,"missing":0,"skipped":0})");
    std::set<std::string> copied;
    for (const auto& file : fs::directory_iterator(out)) copied.insert(file.path().filename());
    EXPECT_TRUE(copied.contains("Quarterly.png"));
    EXPECT_EQ(copied.size(), 3u);

    // A saved file that became a FIFO (the oldest) is refused at once and named with its
    // reason; the export fails though the other file was copied, and the app
    // still answers and quits (TearDown) after it.
    fs::create_directories(dir / "again");
    const fs::path again = fs::canonical(dir / "again");
    ASSERT_TRUE(fs::remove(paths[0]));
    ASSERT_EQ(::mkfifo(paths[0].c_str(), 0600), 0);
    const Outcome blocked =
        run_cli({"--timeout", "20", "gallery", "export", ids[2], ids[1], "--out", again.string()});
    EXPECT_EQ(blocked.status, 1) << blocked.err;
    EXPECT_NE(blocked.err.find("Copied 1 of 2 files."), std::string::npos) << blocked.err;
    EXPECT_NE(blocked.err.find(paths[0] + ": Not a regular file."), std::string::npos)
        << blocked.err;
    EXPECT_TRUE(fs::is_regular_file(again / "Quarterly.png"));

    EXPECT_EQ(json::write_compact(answer({"gallery", "delete", ids[2]})), R"({"deleted":1})");
    EXPECT_EQ(ids_of(answer({"gallery", "list"})), (Strings{ids[0], ids[1]}));
    EXPECT_TRUE(fs::exists(paths[0])) << "deleting an entry keeps its file";
    const json::Value gone = answer({"gallery", "get", ids[0]});
    EXPECT_TRUE(gone.find("favourite")->as_bool());
    const Outcome missing = run_cli({"gallery", "get", ids[2]});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("Gallery item was not found."), std::string::npos) << missing.err;
}

// A window of this test with a class and a title of its own, mapped under
// the display's window manager.
class ProbeWindow {
  public:
    ProbeWindow(const char* app_class, const std::string& title) {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return;
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const Window root = DefaultRootWindow(display_);
        window_ = XCreateSimpleWindow(display_, root, 300, 200, 260, 180, 0, 0, 0x336699);
        XClassHint hint{const_cast<char*>("probe"), const_cast<char*>(app_class)};
        XSetClassHint(display_, window_, &hint);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                        XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()),
                        static_cast<int>(title.size()));
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    ~ProbeWindow() {
        if (display_ == nullptr) return;
        if (window_ != 0) XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    ProbeWindow(const ProbeWindow&) = delete;
    ProbeWindow& operator=(const ProbeWindow&) = delete;

    Window id() const { return window_; }
    // Asks the window manager for the focus, as a pager would; true once
    // _NET_ACTIVE_WINDOW names this window.
    bool activate() {
        const Window root = DefaultRootWindow(display_);
        const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = active;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // from a pager: not refused as focus stealing
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XFlush(display_);
        return platform::testing::wait_until(
            [&] {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, left = 0;
                unsigned char* data = nullptr;
                bool ours = false;
                if (XGetWindowProperty(display_, root, active, 0, 1, False, XA_WINDOW, &type,
                                       &format, &count, &left, &data) == Success &&
                    data != nullptr && count == 1)
                    ours = *reinterpret_cast<Window*>(data) == window_;
                if (data != nullptr) XFree(data);
                return ours;
            },
            5s);
    }

  private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

// Command-line screenshots name their source in the library: the captured
// window for a window capture, the focused window for the others.
TEST_F(GalleryFlow, CliScreenshotsRecordTheirSourceApplication) {
    answer({"settings", "set", "rememberSourceApp", "true"});
    ProbeWindow probe("QuillexProbe", "Probe notes - QuillexProbe");
    ASSERT_NE(probe.id(), 0u) << "no X display";

    const json::Value windowed = answer({"screenshot", "--window", std::to_string(probe.id())});
    const std::string window_shot = windowed.find("path")->as_string();
    const auto items_of_probe = [&] {
        Strings locations;
        const json::Value listed = answer({"gallery", "list", "--app", "quillexprobe"});
        for (const json::Value& item : listed.find("items")->as_array()) {
            EXPECT_EQ(item.find("app")->as_string(), "QuillexProbe");
            locations.push_back(item.find("location")->as_string());
        }
        return locations;
    };
    EXPECT_EQ(items_of_probe(), Strings{window_shot});

    // Other tests on this display may take the focus between the activation
    // and the grab; the whole step is tried again then.
    std::string region_shot;
    const bool named = platform::testing::wait_until(
        [&] {
            if (!probe.activate()) return false;
            region_shot = answer({"screenshot", "--region", "0,0,32,24"}).find("path")->as_string();
            const Strings found = items_of_probe();
            return std::find(found.begin(), found.end(), region_shot) != found.end();
        },
        60s, 200ms);
    EXPECT_TRUE(named) << "the focused window was never recorded as the source";

    // A window of another class does not match the filter.
    EXPECT_TRUE(answer({"gallery", "list", "--app", "Nobody"}).find("items")->as_array().empty());
}

}  // namespace
}  // namespace quillex
